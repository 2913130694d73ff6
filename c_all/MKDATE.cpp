// dBASE keys: dates to and from date keys (MDX date tags and NDX keys of
// dates).
//
// A date key is the date's day number as an IEEE double, 8 bytes,
// little-endian: the astronomical Julian Day Number of the Gregorian date
// (2000-01-01 is 2451545). A blank date is the double 1e100.
//
// The day number is counted with the Gregorian leap rule over every year.
// Counting (year - 1) * 365.25 days before a year instead gives the same
// numbers from 1900-03-01 to 2100-02-28 only; dBASE files written by other
// programs hold the true day number outside that span too (for example
// 2396903 for 1850-05-25).
#include <cstring>

#include "DATE.h"
#include "MINT.h"

namespace {

constexpr double kBlankDate = 1e100;

}  // namespace

int32_t MdxDateToKey(uint8_t* key, const char* date, int32_t format) {
    SetLastResult(XB_OK);
    if (!key || !date) return XB_FAIL(XB_E_NULL);
    int32_t year = 0, month = 0, day = 0;
    int32_t rc = DateParse(&year, &month, &day, date, format);
    if (rc < 0) return XB_TRACE(rc);
    double number = kBlankDate;
    if (rc != XB_W_EMPTY) number = static_cast<double>(DateToDayNumber(year, month, day));
    std::memcpy(key, &number, sizeof number);
    return SetLastResult(XB_OK);
}

int32_t MdxKeyToDate(char* text, int32_t format, const uint8_t* key) {
    SetLastResult(XB_OK);
    if (!text || !key) return XB_FAIL(XB_E_NULL);
    double number = 0;
    std::memcpy(&number, key, sizeof number);
    // Blank: 1e100, or a day count (truncated) not above 0 (NaN included).
    if (number == kBlankDate || !(number >= kFirstDayNumber)) {
        int32_t rc = DateFormatText(text, format, 1, 1, 1);
        if (rc < 0) return XB_TRACE(rc);
        for (char* p = text; *p; ++p)
            if (*p >= '0' && *p <= '9') *p = ' ';
        return SetLastResult(XB_OK);
    }
    if (!(number < kLastDayNumber + 1.0)) return XB_FAIL(XB_E_INVALID_DATE);
    int32_t year = 0, month = 0, day = 0;
    DateFromDayNumber(static_cast<int32_t>(number), &year, &month, &day);
    int32_t rc = DateFormatText(text, format, year, month, day);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
