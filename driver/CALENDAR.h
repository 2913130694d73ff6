// The report engine's calendar: day numbers are the astronomical Julian Day
// Number minus one (1 January 2000 is 2451544), dates before 15 October 1582
// are Julian-calendar dates, and years before 1 AD count back from -1 (there
// is no year 0 among the years CalendarDate gives; CalendarDayNumber takes
// year 0 as the year before 1 AD). Pure functions of their arguments, shared
// by the driver and the tools.
#pragma once

#include <cstdint>

// The day number of a date; -1 for a date that does not exist (month, day,
// or a year outside -4713 to 9999).
int32_t CalendarDayNumber(int32_t year, int32_t month, int32_t day);
// The date of a day number.
void CalendarDate(int32_t dayNumber, int16_t* year, int16_t* month, int16_t* day);
// Leap years of this calendar: every fourth year before 1582, the Gregorian
// rule from then on (the engine's own date code counts Gregorian years only).
bool CalendarLeapYear(int32_t year);
