// The date library: the date-format table and the conversions between date
// texts and year, month, day.
#pragma once

#include "ENGINE.h"

// The name of a date-format code ("" for codes without a format, and for
// codes outside 0-19).
const char* DateFormatName(int32_t code);

// Sets the February entry of the days-per-month table for `year`; 1 when the
// year is a leap year, else 0.
int32_t DateLeapAdjust(int32_t year);
// The days of `month` (1-12) after the last DateLeapAdjust; 0 outside 1-12.
int32_t DateDaysInMonth(int32_t month);
// Parses `text` written in date format `format` into year, month and day.
// 0, 202 for a blank date, -215 invalid date, -212 bad format, -221 null out.
int32_t DateParse(int32_t* year, int32_t* month, int32_t* day, const char* text, int32_t format);
// Writes year, month and day in date format `format` into `out` (room for 11
// bytes). 0, -215 invalid date, -212 bad format, -221 null out.
int32_t DateFormatText(char* out, int32_t format, int32_t year, int32_t month, int32_t day);
