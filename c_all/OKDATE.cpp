// FoxPro key conversion: dates to keys and back.
//
// A date key is the numeric key (big-endian double, bit 0x80 of the first
// byte set) of the date's astronomical Julian Day Number, counted with the
// Gregorian leap rule over every year, as other FoxPro writers store it.
// (Counting every fourth year as a leap year gives the same numbers only from
// 1901-01-01 to 2100-02-28.) A blank date is the key of 0.0: 0x80 and seven
// zero bytes.
#include <cstring>

#include "DATE.h"
#include "OINT.h"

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
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return XB_FAIL(XB_E_INVALID_DATE);
    uint8_t bytes[8];
    double number = static_cast<double>(DateToDayNumber(year, month, day));
    std::memcpy(bytes, &number, sizeof bytes);
    for (int i = 0; i < 8; ++i) key[i] = bytes[7 - i];
    key[0] ^= 0x80;
    return SetLastResult(XB_OK);
}

// A number that names no date from 0001-01-01 to 9999-12-31 gives -215.
int32_t FoxKeyToDate(char* text, int32_t format, const uint8_t* key) {
    if (!text || !key) return XB_FAIL(XB_E_NULL);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = key[7 - i];
    bytes[7] ^= 0x80;
    double number = 0;
    std::memcpy(&number, bytes, sizeof number);
    // The day number truncated; NaN fails the range test too.
    if (!(number >= kFirstDayNumber && number < kLastDayNumber + 1.0)) return XB_FAIL(XB_E_INVALID_DATE);
    int32_t year = 0, month = 0, day = 0;
    DateFromDayNumber(static_cast<int32_t>(number), &year, &month, &day);
    int32_t rc = DateFormatText(text, format, year, month, day);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
