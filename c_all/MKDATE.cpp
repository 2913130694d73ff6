// dBASE keys: dates to and from date keys (MDX date tags and NDX keys of
// dates).
//
// A date key is the date number as an IEEE double, 8 bytes, little-endian:
// days = trunc((year - 1) * 365.25) + day + the lengths of the months before,
// date number = days + 1721410. A blank date is the double 1e100.
#include <cstring>

#include "DATE.h"
#include "MINT.h"

namespace {

constexpr double kBlankDate = 1e100;
constexpr int32_t kDayOffset = 1721410;
// Day counts at or above this would overflow 4 * days; they are no date.
constexpr double kDayLimit = 536870912.0;

}  // namespace

int32_t MdxDateToKey(uint8_t* key, const char* date, int32_t format) {
    SetLastResult(XB_OK);
    if (!key || !date) return XB_FAIL(XB_E_NULL);
    int32_t year = 0, month = 0, day = 0;
    int32_t rc = DateParse(&year, &month, &day, date, format);
    if (rc < 0) return XB_TRACE(rc);
    double number = kBlankDate;
    if (rc != XB_W_EMPTY) {
        DateLeapAdjust(year);
        int32_t days = static_cast<int32_t>((year - 1) * 365.25) + day;
        for (int32_t m = 1; m < month; ++m) days += DateDaysInMonth(m);
        number = static_cast<double>(days) + kDayOffset;
    }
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
    if (!(number < kDayOffset + kDayLimit)) return XB_FAIL(XB_E_INVALID_DATE);
    int32_t days = static_cast<int32_t>(number) - kDayOffset;
    int32_t q = (4 * days) / 1461;
    int32_t year = q + 1;
    int32_t dayOfYear = (4 * days - 1461 * q + 3) / 4;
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
