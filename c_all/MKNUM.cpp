// dBASE keys: numbers to and from MDX numeric keys, and the binary keys.
//
// MDX numeric key (12 bytes):
//   OFFSET SIZE DESCRIPTION
//   0      1    exponent: 52 + digits before the decimal point; below 1:
//               52 - zeros between the point and the first other digit
//   1      1    1, plus 0x80 for a negative value (other writers put a digit
//               count beside the sign bit: only the sign bit is read)
//   2      10   up to 20 decimal digits, most significant first, two per
//               byte, the first of each pair in the high half-byte
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MINT.h"

namespace {

constexpr int kNumericKeyLength = 12;
constexpr int kMaxDigits = 20;
constexpr uint8_t kExponentBase = 52;
constexpr uint8_t kNegative = 0x80;

void PutDigit(uint8_t* key, int index, int digit) {
    uint8_t nibble = static_cast<uint8_t>(digit & 0x0F);
    key[2 + index / 2] |= (index % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : nibble;
}

int GetDigit(const uint8_t* key, int index) {
    uint8_t b = key[2 + index / 2];
    return (index % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

// Packs the characters of [from, to) as digits after `*count` digits.
void PackDigits(uint8_t* key, const char* from, const char* to, int* count) {
    for (const char* p = from; p < to && *count < kMaxDigits; ++p) PutDigit(key, (*count)++, *p);
}

template <typename T>
int32_t CopyBytes(void* dest, const void* source) {
    if (!dest || !source) return XB_FAIL(XB_E_NULL);
    std::memcpy(dest, source, sizeof(T));
    return SetLastResult(XB_OK);
}

}  // namespace

int32_t MdxNumberToKey(uint8_t* key, double value) {
    if (!key) return XB_FAIL(XB_E_NULL);
    char text[400];  // "%lf" of the largest double: 309 digits, point, 6 decimals
    std::snprintf(text, sizeof text, "%lf", value);

    std::memset(key, 0, kNumericKeyLength);
    key[1] = 1;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '-') {
        key[1] |= kNegative;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    while (*p == '0') ++p;

    int count = 0;
    const char* point = std::strchr(p, '.');
    const char* end = p + std::strlen(p);
    int exponent;
    if (!point) {
        PackDigits(key, p, end, &count);
        exponent = kExponentBase + static_cast<int>(end - p);
    } else if (point != p) {
        PackDigits(key, p, point, &count);
        PackDigits(key, point + 1, end, &count);
        exponent = kExponentBase + static_cast<int>(point - p);
    } else {
        const char* q = point + 1;
        while (*q == '0') ++q;
        PackDigits(key, q, end, &count);
        exponent = kExponentBase - static_cast<int>(q - (point + 1));
    }
    key[0] = static_cast<uint8_t>(exponent);
    return SetLastResult(XB_OK);
}

int32_t MdxKeyToNumber(double* value, const uint8_t* key) {
    if (!value || !key) return XB_FAIL(XB_E_NULL);
    // Sign, up to 20 integer digits, point, zeros and digits: 12 digits (or
    // places after the point) in all, never fewer than the integer part.
    char text[2 * kMaxDigits + 64];
    char* out = text;
    *out++ = (key[1] & kNegative) ? '-' : '+';
    int exponent = key[0];
    int next = 0;
    if (exponent >= kExponentBase) {
        int whole = exponent - kExponentBase;
        if (whole > kMaxDigits) whole = kMaxDigits;
        for (; next < whole; ++next) *out++ = static_cast<char>('0' + GetDigit(key, next));
        *out++ = '.';
        for (; next < 12; ++next) *out++ = static_cast<char>('0' + GetDigit(key, next));
    } else {
        *out++ = '.';
        int places = 0;
        for (int z = kExponentBase - exponent; z > 0 && places < 12; --z, ++places) *out++ = '0';
        for (; places < 12; ++places, ++next) *out++ = static_cast<char>('0' + GetDigit(key, next));
    }
    *out = '\0';
    *value = std::strtod(text, nullptr);
    return SetLastResult(XB_OK);
}

int32_t MdxDoubleToKey(uint8_t* key, double value) { return CopyBytes<double>(key, &value); }
int32_t MdxKeyToDouble(double* value, const uint8_t* key) { return CopyBytes<double>(value, key); }
int32_t MdxFloatToKey(uint8_t* key, float value) { return CopyBytes<float>(key, &value); }
int32_t MdxKeyToFloat(float* value, const uint8_t* key) { return CopyBytes<float>(value, key); }
int32_t MdxLongToKey(uint8_t* key, int32_t value) { return CopyBytes<int32_t>(key, &value); }
int32_t MdxKeyToLong(int32_t* value, const uint8_t* key) { return CopyBytes<int32_t>(value, key); }
int32_t MdxULongToKey(uint8_t* key, uint32_t value) { return CopyBytes<uint32_t>(key, &value); }
int32_t MdxKeyToULong(uint32_t* value, const uint8_t* key) { return CopyBytes<uint32_t>(value, key); }
int32_t MdxShortToKey(uint8_t* key, int16_t value) { return CopyBytes<int16_t>(key, &value); }
int32_t MdxKeyToShort(int16_t* value, const uint8_t* key) { return CopyBytes<int16_t>(value, key); }
int32_t MdxUShortToKey(uint8_t* key, uint16_t value) { return CopyBytes<uint16_t>(key, &value); }
int32_t MdxKeyToUShort(uint16_t* value, const uint8_t* key) { return CopyBytes<uint16_t>(value, key); }
