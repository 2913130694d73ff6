// The date library: the date-format table and the conversions between date
// texts and year, month, day.
#include "DATE.h"

#include <cstring>

namespace {

const char* const kFormatNames[20] = {
    "",
    "",
    "Gregorian (mm/dd/yy)",
    "Gregorian (mm/dd/yyyy)",
    "ENSI (yy.mm.dd)",
    "ENSI (yyyy.mm.dd)",
    "German (dd.mm.yy)",
    "German (dd.mm.yyyy)",
    "British (dd/mm/yy)",
    "British (dd/mm/yyyy)",
    "French (dd/mm/yy)",
    "French (dd/mm/yyyy)",
    "Italian (dd-mm-yy)",
    "Italian (dd-mm-yyyy)",
    "",
    "dBASE (yyyymmdd)",
    "DMY (ddmmyy)",
    "",
    "",
    "Julian (yyyy/ddd)",
};

// The order in which a format writes its fields.
enum FieldOrder : uint8_t {
    kNone,  // no shape
    kMDY,
    kYMD,
    kDMY,
    kYD,  // year, day of the year
};

struct Shape {
    FieldOrder order;
    char separator;  // 0: none
    uint8_t yearDigits;
};

// Code   written as          order  separator  year digits
//  2     %02d/%02d/%02d      m d y  /          2
//  3     %02d/%02d/%04d      m d y  /          4
//  4     %02d.%02d.%02d      y m d  .          2
//  5     %04d.%02d.%02d      y m d  .          4
//  6     %02d.%02d.%02d      d m y  .          2
//  7     %02d.%02d.%04d      d m y  .          4
//  8,10  %02d/%02d/%02d      d m y  /          2
//  9,11  %02d/%02d/%04d      d m y  /          4
// 12     %02d-%02d-%02d      d m y  -          2
// 13     %02d-%02d-%04d      d m y  -          4
// 15     %04d%02d%02d        y m d  none       4
// 16     %02d%02d%02d        d m y  none       2
// 19     %04d/%03d           y doy  /          4
// Two-digit years are written as the year modulo 100.
const Shape kShapes[20] = {
    {kNone, 0, 0}, {kNone, 0, 0},
    {kMDY, '/', 2}, {kMDY, '/', 4},
    {kYMD, '.', 2}, {kYMD, '.', 4},
    {kDMY, '.', 2}, {kDMY, '.', 4},
    {kDMY, '/', 2}, {kDMY, '/', 4},
    {kDMY, '/', 2}, {kDMY, '/', 4},
    {kDMY, '-', 2}, {kDMY, '-', 4},
    {kNone, 0, 0},
    {kYMD, 0, 4},
    {kDMY, 0, 2},
    {kNone, 0, 0}, {kNone, 0, 0},
    {kYD, '/', 4},
};

// Days per month of a common year, entry 0 unused (February of a leap year: 29).
constexpr int8_t kDaysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

const Shape* ShapeOf(int32_t code) {
    if (code < 0 || code >= 20 || kShapes[code].order == kNone) return nullptr;
    return &kShapes[code];
}

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads [p, end) as a decimal integer the way the C library's atoi does:
// leading white space, an optional sign, digits up to the first non-digit; no
// digits give 0. The value saturates instead of overflowing (no date text is
// long enough to reach the limit with a meaningful value).
int32_t ReadInt(const char* p, const char* end) {
    while (p < end && IsWhite(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Copies `text` without its blanks into `out` (room for n + 1 bytes), turning
// backslashes into '/' when asked; answers the length copied.
size_t CopyWithoutBlanks(char* out, const char* text, size_t n, bool backslashToSlash) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        if (backslashToSlash && c == '\\') c = '/';
        out[k++] = c;
    }
    out[k] = '\0';
    return k;
}

// Writes `value` (0 <= value) as exactly `digits` decimal digits.
char* PutDigits(char* out, int32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

bool ValidDate(int32_t year, int32_t month, int32_t day) {
    if (year < 0 || year > 9999) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

}  // namespace

const char* DateFormatName(int32_t code) {
    return (code >= 0 && code < 20) ? kFormatNames[code] : "";
}

int32_t IsLeapYear(int32_t year) {
    return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : kDaysPerMonth[month];
}

int32_t DateParse(int32_t* year, int32_t* month, int32_t* day, const char* text, int32_t format) {
    if (!year || !month || !day || !text) return XB_FAIL(XB_E_NULL);
    *year = *month = *day = 0;

    const char* first = text;
    while (*first == ' ') ++first;
    if (*first == '\0') return SetLastResult(XB_W_EMPTY);
    const size_t length = std::strlen(text);  // leading blanks included

    const Shape* shape = ShapeOf(format);
    if (!shape) return XB_FAIL(XB_E_INVALID_COMMAND);

    if (format == 15 || format == 16) {
        // Fixed positions, no separator: yyyymmdd (15) or ddmmyy (16).
        if (length != (format == 15 ? 8u : 6u)) return XB_FAIL(XB_E_INVALID_DATE);
        if (format == 15) {
            *year = ReadInt(text, text + 4);
            *month = ReadInt(text + 4, text + 6);
            *day = ReadInt(text + 6, text + 8);
        } else {
            *day = ReadInt(text, text + 2);
            *month = ReadInt(text + 2, text + 4);
            *year = ReadInt(text + 4, text + 6);
        }
    } else if (format == 19) {
        // yyyy/ddd: the day of the year is walked through the months.
        if (length != 8) return XB_FAIL(XB_E_INVALID_DATE);
        char copy[9];
        size_t n = CopyWithoutBlanks(copy, text, length, true);
        if (n == 1 && copy[0] == '/') return SetLastResult(XB_W_EMPTY);
        const char* slash = static_cast<const char*>(std::memchr(copy, '/', n));
        if (!slash) return XB_FAIL(XB_E_INVALID_DATE);
        *year = ReadInt(copy, slash);
        int32_t dayOfYear = ReadInt(slash + 1, copy + n);
        int32_t m = 1;
        while (m <= 12 && dayOfYear > DaysInMonth(*year, m)) dayOfYear -= DaysInMonth(*year, m++);
        *month = m;
        *day = dayOfYear;
    } else {
        // Codes 2-13: three fields between two separators.
        const bool twoDigitYear = shape->yearDigits == 2;
        const size_t shortest = twoDigitYear ? 6 : 8;
        if (length < shortest || length > shortest + 2) return XB_FAIL(XB_E_INVALID_DATE);
        char copy[11];
        size_t n = CopyWithoutBlanks(copy, text, length, format == 2 || format == 3);
        const char sep = shape->separator;
        if (n == 2 && copy[0] == sep && copy[1] == sep) return SetLastResult(XB_W_EMPTY);
        const char* end = copy + n;
        const char* sep1 = static_cast<const char*>(std::memchr(copy, sep, n));
        if (!sep1) return XB_FAIL(XB_E_INVALID_DATE);
        const char* sep2 = static_cast<const char*>(std::memchr(sep1 + 1, sep, end - (sep1 + 1)));
        if (!sep2) return XB_FAIL(XB_E_INVALID_DATE);
        int32_t a = ReadInt(copy, sep1);
        int32_t b = ReadInt(sep1 + 1, sep2);
        int32_t c = ReadInt(sep2 + 1, end);
        switch (shape->order) {
            case kMDY: *month = a, *day = b, *year = c; break;
            case kYMD: *year = a, *month = b, *day = c; break;
            default: *day = a, *month = b, *year = c; break;
        }
    }

    // Two-digit years (the even codes) are years of the 1900s.
    if (format % 2 == 0 && *year >= 0 && *year <= 99) *year += 1900;

    if (!ValidDate(*year, *month, *day)) return XB_FAIL(XB_E_INVALID_DATE);
    return SetLastResult(XB_OK);
}

int32_t DateFormatText(char* out, int32_t format, int32_t year, int32_t month, int32_t day) {
    if (!out) return XB_FAIL(XB_E_NULL);
    if (!ValidDate(year, month, day)) return XB_FAIL(XB_E_INVALID_DATE);
    const Shape* shape = ShapeOf(format);
    if (!shape) return XB_FAIL(XB_E_INVALID_COMMAND);

    const int32_t y = shape->yearDigits == 2 ? year % 100 : year;
    const int yd = shape->yearDigits;
    const char sep = shape->separator;
    char* p = out;
    switch (shape->order) {
        case kMDY:
            p = PutDigits(p, month, 2), *p++ = sep;
            p = PutDigits(p, day, 2), *p++ = sep;
            p = PutDigits(p, y, yd);
            break;
        case kYMD:
            p = PutDigits(p, y, yd);
            if (sep) *p++ = sep;
            p = PutDigits(p, month, 2);
            if (sep) *p++ = sep;
            p = PutDigits(p, day, 2);
            break;
        case kDMY:
            p = PutDigits(p, day, 2);
            if (sep) *p++ = sep;
            p = PutDigits(p, month, 2);
            if (sep) *p++ = sep;
            p = PutDigits(p, y, yd);
            break;
        default: {  // kYD
            int32_t dayOfYear = day;
            for (int32_t m = 1; m < month; ++m) dayOfYear += DaysInMonth(year, m);
            p = PutDigits(p, y, 4), *p++ = sep;
            p = PutDigits(p, dayOfYear, 3);
            break;
        }
    }
    *p = '\0';
    return SetLastResult(XB_OK);
}

// Day numbers: days from 0001-01-01 (day 1) plus the day number of the day
// before it, 1721425.
namespace {
constexpr int32_t kDayBeforeYearOne = kFirstDayNumber - 1;
}  // namespace

int32_t DateToDayNumber(int32_t year, int32_t month, int32_t day) {
    int32_t y = year - 1;
    int32_t days = 365 * y + y / 4 - y / 100 + y / 400 + day;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += DaysInMonth(year, m);
    return days + kDayBeforeYearOne;
}

void DateFromDayNumber(int32_t number, int32_t* year, int32_t* month, int32_t* day) {
    int32_t n = number - kFirstDayNumber;  // days since 0001-01-01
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
    int32_t dayOfYear = n + 1;
    int32_t m = 1;
    while (m < 12 && dayOfYear > DaysInMonth(*year, m)) dayOfYear -= DaysInMonth(*year, m++);
    *month = m;
    *day = dayOfYear;
}

// ---------------------------------------------------------------------------
// The engine-wide date format setting (StartEngine sets it from its options).

namespace {
int32_t g_dateFormat = 2;
}  // namespace

int32_t SetDateFormat(int32_t code) {
    if (code < 1 || code > 19) return XB_FAIL(XB_E_INVALID_COMMAND);
    g_dateFormat = code;
    return SetLastResult(XB_OK);
}

int32_t GetDateFormat(int32_t* code, char* name) {
    if (!code || !name) return XB_FAIL(XB_E_NULL);
    *code = g_dateFormat;
    std::strcpy(name, DateFormatName(g_dateFormat));
    return SetLastResult(XB_OK);
}

int32_t CurrentDateFormat() { return g_dateFormat; }
