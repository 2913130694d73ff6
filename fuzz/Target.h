// What the fuzz targets share: the scratch directory the exercise writes its
// files into, and stopping on a broken rule.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Exercise.h"

namespace fuzz {

// One directory per process, made on first use in $TMPDIR (or /dev/shm when
// it exists: the exercise writes a file for every input).
inline const std::string& ScratchDirectory() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base && *base ? base : "/tmp";
        if (!base) {
            if (FILE* probe = std::fopen("/dev/shm/.actdrv-fuzz-probe", "wb")) {
                std::fclose(probe);
                std::remove("/dev/shm/.actdrv-fuzz-probe");
                root = "/dev/shm";
            }
        }
        std::string pattern = root + "/actdrv-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pattern;
    }();
    return dir;
}

// Runs the reader's exercise; a broken rule is printed and stops the run, so
// that libFuzzer keeps the input as a finding.
template <typename Reader>
int RunTarget(Reader reader, const uint8_t* data, size_t size) {
    const exercise::Problems problems = exercise::Run(reader, ScratchDirectory(), data, size);
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "broken rule: %s\n", p.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace fuzz
