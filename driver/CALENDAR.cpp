// The report engine's calendar (see CALENDAR.h).
#include "CALENDAR.h"

bool CalendarLeapYear(int32_t year) {
    if (year < 1582) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t CalendarDayNumber(int32_t year, int32_t month, int32_t day) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The calendar's range; beyond it the arithmetic would overflow.
    if (year < -4713 || year > 9999) return -1;
    if (month < 1 || month > 12) return -1;
    const int32_t length = month == 2 && CalendarLeapYear(year) ? 29 : kDays[month - 1];
    if (day < 1 || day > length) return -1;
    if (year < 0) ++year;
    if (month <= 2) {
        --year;
        month += 12;
    }
    // Gregorian from 15 October 1582 on: the century correction. The
    // classic formula's factors 30.6001 and 365.25 in whole numbers; the
    // divisions truncate toward zero as the floating-point form did (a year
    // before 1 AD counts negative here), and give the same day number for
    // every date from 4713 BC to 9999 AD.
    int32_t b = 0;
    if ((year * 100 + month) * 100 + day >= 15821015) {
        const int32_t a = year / 100;
        b = a / 4 - a + 2;
    }
    return (month + 1) * 306001 / 10000 + year * 1461 / 4 + b + day + 1720994;
}

void CalendarDate(int32_t dayNumber, int16_t* year, int16_t* month, int16_t* day) {
    int32_t z = dayNumber + 1;
    if (z >= 2299161) {
        // Divided, not multiplied by the reciprocal: on some days the
        // quotient is a whole number (exactly 15 on 1 March 1900), and the
        // product with the rounded reciprocal fell just below it, which made
        // that day 29 February 1900, a date that does not exist.
        const int32_t a = static_cast<int32_t>((z - 1867216.25) / 36524.25);
        z = z + 1 + a - a / 4;
    }
    const int32_t b = z > 1721423 ? z + 1524 : z + 1158;
    const int32_t c = static_cast<int32_t>((b - 122.1) * 0.0027378507871321013);
    const int32_t d = static_cast<int32_t>(c * 365.25);
    const int32_t e = static_cast<int32_t>((b - d) * 0.03267963176590926);
    const int32_t dd = b - static_cast<int32_t>(30.6001 * e) - d;
    const int32_t mm = e < 13.5 ? e - 1 : e - 13;
    const int32_t yy = mm > 2.5 ? c - 4716 : c - 4715;
    *year = static_cast<int16_t>(yy);
    *month = static_cast<int16_t>(mm);
    *day = static_cast<int16_t>(dd);
}
