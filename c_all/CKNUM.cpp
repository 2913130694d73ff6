// Clipper index: numbers to keys.
//
// A numeric key is the number's decimal text, right-aligned and zero-padded
// in the key size: with key decimals 0 the integer digits only (42 in 5 gives
// "00042"); with decimals d the integer digits, the point and d decimals (355
// in a key of 10 with 2 decimals gives "0000355.00"), which is how Clipper
// writers store keys of fields with decimals. A negative value has each digit
// d replaced by the byte 44 - d ("," for 0, "#" for 9; the point stays), so
// every negative key sorts below every positive one and larger magnitudes
// first: -999999.99 in 10 with 2 decimals is ",######.##".
//
// The value is first written with "%+040.17lf":
//   OFFSET SIZE DESCRIPTION
//      0     1  sign
//      1    21  integer digits, zero-padded
//     22     1  decimal point
//     23    17  decimals
// The key is the key size characters ending at the last integer digit
// (decimals 0) or at the last decimal kept; the digit right after it decides
// the rounding.
#include <cmath>
#include <cstdio>

#include "NTX.h"

namespace {

constexpr int kSign = 0;
constexpr int kLastInteger = 21;
constexpr int kPoint = 22;
constexpr int kTextLength = 40;
// Later digits looked at for an exact half end here (the last two decimals of
// the text are not trusted).
constexpr int kLastRoundingDigit = 37;

// The character at `index` of the value's text taken as extended with zeros
// to the left of its integer digits and to the right of its decimals; the
// sign position reads as a zero too. Any index is safe.
char TextAt(const char* text, int index) {
    if (index <= kSign || index >= kTextLength) return '0';
    return text[index];
}

// Whether the digits after `roundIndex` (the rounding digit) call for
// rounding up: above 5, or exactly 5 with a non-zero digit after it up to
// kLastRoundingDigit. An exact half is not rounded up.
bool RoundsUp(const char* text, int roundIndex) {
    const char digit = TextAt(text, roundIndex);
    if (digit > '5') return true;
    if (digit < '5') return false;
    for (int i = roundIndex + 1; i <= kLastRoundingDigit; ++i)
        if (TextAt(text, i) != '0') return true;
    return false;
}

// Adds 1 to the key's last digit and carries leftwards over the point; true
// when a carry is left after the first character.
bool AddOne(char* key, int length) {
    for (int i = length - 1; i >= 0; --i) {
        if (key[i] == '.') continue;
        if (key[i] != '9') {
            ++key[i];
            return false;
        }
        key[i] = '0';
    }
    return true;
}

}  // namespace

int32_t NtxNumberToKey(int32_t handle, char* key, double value) {
    NtxFile* f = NtxSelect(handle);
    if (!f) return XB_TRACE(XB_E_INVALID_HANDLE);
    if (!key) return XB_FAIL(XB_E_NULL);
    const int length = f->index.tags[0]->keyLength;
    const int decimals = f->keyDecimals;

    key[0] = '\0';
    if (!std::isfinite(value)) return XB_FAIL(XB_E_BAD_DATA);
    // Digits above the 21st cannot appear in the key window of a key of 21
    // or fewer characters; dropping them keeps the text at 40 characters.
    // The remainder is exact, so the digits that stay are the value's own.
    if (std::fabs(value) >= 1e21) value = std::fmod(value, 1e21);

    char text[64];
    if (std::snprintf(text, sizeof text, "%+040.17lf", value) != kTextLength)
        return XB_FAIL(XB_E_BAD_DATA);

    const int last = decimals == 0 ? kLastInteger : kPoint + decimals;
    const int first = last - length + 1;
    for (int i = 0; i < length; ++i) key[i] = TextAt(text, first + i);
    key[length] = '\0';

    int32_t result = XB_OK;
    const int roundIndex = decimals == 0 ? kPoint + 1 : last + 1;
    if (RoundsUp(text, roundIndex) && AddOne(key, length)) result = XB_W_ROUNDED;

    bool zero = true;
    for (int i = 0; i < length; ++i) zero = zero && (key[i] == '0' || key[i] == '.');
    // A value that gives a key of zeros is zero: -0.0 and -0.001 in two
    // decimals are keyed as 0.00, not as the mapped ",,,,,,,.,,".
    if (text[kSign] == '-' && !(zero && result == XB_OK)) {
        for (int i = 0; i < length; ++i)
            if (key[i] != '.') key[i] = static_cast<char>(92 - key[i]);
    }
    return SetLastResult(result);
}
