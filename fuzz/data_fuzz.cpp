// libFuzzer target: the input through exercise::Data (see Exercise.h).
#include "Target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunTarget(exercise::Data, data, size);
}
