// dBASE III NDX keys: a numeric key is the IEEE double itself, 8 bytes,
// little-endian (the byte order of both builds' hosts).
#include <cstring>

#include "MINT.h"

int32_t NdxNumberToKey(uint8_t* key, double value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    std::memcpy(key, &value, sizeof value);
    return SetLastResult(XB_OK);
}

int32_t NdxKeyToNumber(double* value, const uint8_t* key) {
    if (!key || !value) return XB_FAIL(XB_E_NULL);
    std::memcpy(value, key, sizeof *value);
    return SetLastResult(XB_OK);
}
