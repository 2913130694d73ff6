// libFuzzer target: the input through exercise::Ntx (see Exercise.h).
#include "Target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunTarget(exercise::Ntx, data, size);
}
