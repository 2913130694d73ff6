// FoxPro key conversion: numbers to keys and back.
//
// A FoxPro numeric key is the value's bytes in big-endian order, changed so
// that plain unsigned byte comparison gives numeric order: an IEEE value
// (sign and magnitude) with its sign clear gets bit 0x80 of its first byte
// set; with its sign set, every byte is complemented. A signed integer (two's
// complement) only has its sign bit flipped: complementing a negative
// integer would put -2 above -1. Unsigned integers are big-endian only.
#include <cstring>

#include "OINT.h"

namespace {

// Writes `width` value bytes (native little-endian) big-endian into `key`.
void BigEndian(uint8_t* key, const void* value, int width) {
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    for (int i = 0; i < width; ++i) key[i] = bytes[width - 1 - i];
}

void NativeOrder(void* value, const uint8_t* key, int width) {
    uint8_t* bytes = static_cast<uint8_t*>(value);
    for (int i = 0; i < width; ++i) bytes[i] = key[width - 1 - i];
}

// IEEE value bytes to key.
void FloatingToKey(uint8_t* key, const void* value, int width) {
    BigEndian(key, value, width);
    if (key[0] & 0x80) {
        for (int i = 0; i < width; ++i) key[i] = static_cast<uint8_t>(~key[i]);
    } else {
        key[0] |= 0x80;
    }
}

void KeyToFloating(void* value, const uint8_t* key, int width) {
    uint8_t bytes[8];
    std::memcpy(bytes, key, static_cast<size_t>(width));
    if (bytes[0] & 0x80) {
        bytes[0] &= 0x7F;
    } else {
        for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
    }
    NativeOrder(value, bytes, width);
}

void SignedToKey(uint8_t* key, const void* value, int width) {
    BigEndian(key, value, width);
    key[0] ^= 0x80;
}

void KeyToSigned(void* value, const uint8_t* key, int width) {
    uint8_t bytes[4];
    std::memcpy(bytes, key, static_cast<size_t>(width));
    bytes[0] ^= 0x80;
    NativeOrder(value, bytes, width);
}

}  // namespace

int32_t FoxNumberToKey(uint8_t* key, double value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    FloatingToKey(key, &value, 8);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToNumber(double* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    KeyToFloating(value, key, 8);
    return SetLastResult(XB_OK);
}

int32_t FoxDoubleToKey(uint8_t* key, double value) { return FoxNumberToKey(key, value); }

int32_t FoxKeyToDouble(double* value, const uint8_t* key) { return FoxKeyToNumber(value, key); }

int32_t FoxFloatToKey(uint8_t* key, float value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    FloatingToKey(key, &value, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToFloat(float* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    KeyToFloating(value, key, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxLongToKey(uint8_t* key, int32_t value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    SignedToKey(key, &value, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToLong(int32_t* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    KeyToSigned(value, key, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxULongToKey(uint8_t* key, uint32_t value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    BigEndian(key, &value, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToULong(uint32_t* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    NativeOrder(value, key, 4);
    return SetLastResult(XB_OK);
}

int32_t FoxShortToKey(uint8_t* key, int16_t value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    SignedToKey(key, &value, 2);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToShort(int16_t* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    KeyToSigned(value, key, 2);
    return SetLastResult(XB_OK);
}

int32_t FoxUShortToKey(uint8_t* key, uint16_t value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    BigEndian(key, &value, 2);
    return SetLastResult(XB_OK);
}

int32_t FoxKeyToUShort(uint16_t* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    NativeOrder(value, key, 2);
    return SetLastResult(XB_OK);
}
