// The date library: the date-format table, the conversions between date
// texts and year, month, day, and the engine-wide date format setting
// (SetDateFormat, GetDateFormat, CurrentDateFormat, declared in ENGINE.h).
//
// Date-format codes run from 2 to 19; the codes with a text shape are 2-13,
// 15, 16 and 19 (see DATE.cpp for the table). Codes 0, 1, 14, 17 and 18 and
// every code outside 0-19 have no shape: parse and format reject them.
#pragma once

#include "ENGINE.h"

// The name of a date-format code ("" for codes without a format, and for
// codes outside 0-19).
const char* DateFormatName(int32_t code);

// 1 when `year` is a leap year by the Gregorian rule (applied to every
// year), else 0. A plain answer, not a result code: the last result is
// untouched.
int32_t IsLeapYear(int32_t year);
// The days of `month` (1-12) of `year`: 28 to 31; 0 for a month outside
// 1-12. A plain answer: the last result is untouched, and no state is kept
// between calls.
int32_t DaysInMonth(int32_t year, int32_t month);

// Parses `text` written in date format `format` into year, month and day.
// The three outputs are set to 0 first and keep what was read up to a failure.
// Two-digit years are taken as 1900-1999 (no century window).
// 0; 202 for a blank date (not a failure); -215 invalid date; -212 a format
// without a shape; -221 a null output or text.
int32_t DateParse(int32_t* year, int32_t* month, int32_t* day, const char* text, int32_t format);

// Writes year, month and day in date format `format` into `out`, which needs
// room for 11 bytes (ten characters and the zero byte). The date is checked
// before the format. 0; -215 invalid date; -212 a format without a shape;
// -221 a null output.
int32_t DateFormatText(char* out, int32_t format, int32_t year, int32_t month, int32_t day);

// The astronomical Julian Day Number of a Gregorian date (2000-01-01 is
// 2451545), counted with the Gregorian leap rule over every year, as index
// files of other programs store it.
int32_t DateToDayNumber(int32_t year, int32_t month, int32_t day);
// First and last day numbers that name a date: 0001-01-01 and 9999-12-31.
constexpr int32_t kFirstDayNumber = 1721426;
constexpr int32_t kLastDayNumber = 5373484;
// The Gregorian date of a day number from kFirstDayNumber to kLastDayNumber.
void DateFromDayNumber(int32_t number, int32_t* year, int32_t* month, int32_t* day);
