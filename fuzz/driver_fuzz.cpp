// libFuzzer target: the report engine's whole sequence through the driver's
// exports over a damaged ACT! directory (see DriverExercise.h). Each input
// gets a fresh directory, removed again afterwards; a file the driver leaves
// in it is a broken rule too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DriverExercise.h"
#include "Target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string dir = fuzz::ScratchDirectory() + "/input-XXXXXX";
    if (!mkdtemp(&dir[0])) {
        std::perror("mkdtemp");
        std::abort();
    }
    exercise::Problems problems = driver_exercise::Run(dir, data, size);
    if (rmdir(dir.c_str()) != 0) problems.push_back("the directory is not empty after the sequence");
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "broken rule: %s\n", p.c_str());
        std::abort();
    }
    return 0;
}
