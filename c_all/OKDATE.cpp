// FoxPro key conversion: dates to keys and back.
//
// A date key is the numeric key (big-endian double, bit 0x80 of the first
// byte set) of the date number: days = ((year - 1) * 1461) / 4 + day + the
// days of the months before, date number = days + 1721410. From 1900-03-01
// on this is the Julian Day Number that other FoxPro writers store. A blank
// date is the key of 0.0: 0x80 and seven zero bytes.
#include <cstring>

#include "DATE.h"
#include "OINT.h"

namespace {

constexpr int32_t kDateBase = 1721410;

}  // namespace

int32_t FoxDateToKey(uint8_t* key, const char* text, int32_t format) {
    if (!key || !text) return XB_FAIL(XB_E_NULL);
    int32_t year = 0, month = 0, day = 0;
    int32_t rc = DateParse(&year, &month, &day, text, format);
    if (rc < 0) return XB_TRACE(rc);
    if (rc == XB_W_EMPTY) {
        std::memset(key, 0, 8);
        key[0] = 0x80;
        return SetLastResult(XB_OK);
    }
    DateLeapAdjust(year);
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DateDaysInMonth(month))
        return XB_FAIL(XB_E_INVALID_DATE);
    int32_t days = ((year - 1) * 1461) / 4 + day;
    for (int32_t m = 1; m < month; ++m) days += DateDaysInMonth(m);
    uint8_t bytes[8];
    double number = static_cast<double>(days + kDateBase);
    std::memcpy(bytes, &number, sizeof bytes);
    for (int i = 0; i < 8; ++i) key[i] = bytes[7 - i];
    key[0] ^= 0x80;
    return SetLastResult(XB_OK);
}

// The year is found as q + 1 with q = (4 * D - 1) / 1461 for the day count
// D: December 31 of every fourth year has 4 * D a multiple of 1461, where
// (4 * D) / 1461 would name the next year and day 0 of it.
int32_t FoxKeyToDate(char* text, int32_t format, const uint8_t* key) {
    if (!text || !key) return XB_FAIL(XB_E_NULL);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = key[7 - i];
    bytes[7] ^= 0x80;
    double number = 0;
    std::memcpy(&number, bytes, sizeof number);
    // Only a number a 32-bit integer holds can be truncated (NaN fails too).
    if (!(number > -2147483649.0 && number < 2147483648.0)) return XB_FAIL(XB_E_INVALID_DATE);
    int64_t count = static_cast<int64_t>(static_cast<int32_t>(number)) - kDateBase;
    int64_t q = count > 0 ? (4 * count - 1) / 1461 : (4 * count) / 1461;
    int64_t dayOfYear = (4 * count - 1461 * q + 3) / 4;
    int64_t year = q + 1;
    if (year < 0 || year > 9999) return XB_FAIL(XB_E_INVALID_DATE);
    DateLeapAdjust(static_cast<int32_t>(year));
    int32_t month = 1;
    while (month < 12 && dayOfYear > DateDaysInMonth(month)) dayOfYear -= DateDaysInMonth(month++);
    int32_t rc = DateFormatText(text, format, static_cast<int32_t>(year), month, static_cast<int32_t>(dayOfYear));
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
