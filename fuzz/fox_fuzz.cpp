// libFuzzer target: the input through exercise::Fox (see Exercise.h).
#include "Target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunTarget(exercise::Fox, data, size);
}
