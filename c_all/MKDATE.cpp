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
// Day number of 0001-01-00 (the day before 0001-01-01).
constexpr int32_t kDayOffset = 1721425;
// Day counts past 9999-12-31 are no date.
constexpr int32_t kLastDay = 3652059;

// Days from 0001-01-01 (day 1) to year-month-day.
int32_t DaysFromYearOne(int32_t year, int32_t month, int32_t day) {
    int32_t y = year - 1;
    int32_t days = 365 * y + y / 4 - y / 100 + y / 400 + day;
    DateLeapAdjust(year);
    for (int32_t m = 1; m < month; ++m) days += DateDaysInMonth(m);
    return days;
}

// Year and day of year (1-based) of day count `days` (day 1 = 0001-01-01).
void YearOfDays(int32_t days, int32_t* year, int32_t* dayOfYear) {
    int32_t n = days - 1;
    int32_t n400 = n / 146097;
    n %= 146097;
    int32_t n100 = n / 36524;
    if (n100 == 4) n100 = 3;  // the last day of a 400-year cycle
    n -= n100 * 36524;
    int32_t n4 = n / 1461;
    n %= 1461;
    int32_t n1 = n / 365;
    if (n1 == 4) n1 = 3;  // the last day of a 4-year cycle
    n -= n1 * 365;
    *year = 400 * n400 + 100 * n100 + 4 * n4 + n1 + 1;
    *dayOfYear = n + 1;
}

}  // namespace

int32_t MdxDateToKey(uint8_t* key, const char* date, int32_t format) {
    SetLastResult(XB_OK);
    if (!key || !date) return XB_FAIL(XB_E_NULL);
    int32_t year = 0, month = 0, day = 0;
    int32_t rc = DateParse(&year, &month, &day, date, format);
    if (rc < 0) return XB_TRACE(rc);
    double number = kBlankDate;
    if (rc != XB_W_EMPTY) number = static_cast<double>(DaysFromYearOne(year, month, day)) + kDayOffset;
    std::memcpy(key, &number, sizeof number);
    return SetLastResult(XB_OK);
}

int32_t MdxKeyToDate(char* text, int32_t format, const uint8_t* key) {
    SetLastResult(XB_OK);
    if (!text || !key) return XB_FAIL(XB_E_NULL);
    double number = 0;
    std::memcpy(&number, key, sizeof number);
    // Blank: 1e100, or a day count (truncated) not above 0 (NaN included).
    if (number == kBlankDate || !(number >= kDayOffset + 1.0)) {
        int32_t rc = DateFormatText(text, format, 1, 1, 1);
        if (rc < 0) return XB_TRACE(rc);
        for (char* p = text; *p; ++p)
            if (*p >= '0' && *p <= '9') *p = ' ';
        return SetLastResult(XB_OK);
    }
    if (!(number < static_cast<double>(kDayOffset) + kLastDay + 1.0)) return XB_FAIL(XB_E_INVALID_DATE);
    int32_t days = static_cast<int32_t>(number) - kDayOffset;
    int32_t year = 0, dayOfYear = 0;
    YearOfDays(days, &year, &dayOfYear);
    DateLeapAdjust(year);
    int32_t month = 1;
    while (month < 12 && dayOfYear > DateDaysInMonth(month)) {
        dayOfYear -= DateDaysInMonth(month);
        ++month;
    }
    int32_t rc = DateFormatText(text, format, year, month, dayOfYear);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
