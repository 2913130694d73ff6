// What the driver should hand the report engine for a value a table's
// writer wrote: the conversions of the driver's tests, in one place.
// Header-only; for the test programs that reach the driver.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace expected {

// The text without its trailing blanks (the driver trims C fields).
inline std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A table's OEM text as the driver gives it in ANSI, and back.
inline std::string Ansi(std::string oem) {
    if (!oem.empty()) OemToCharA(&oem[0], &oem[0]);
    return oem;
}
inline std::string Oem(std::string ansi) {
    if (!ansi.empty()) CharToOemA(&ansi[0], &ansi[0]);
    return ansi;
}

// A memo text with its soft breaks (8D 0A) made hard (0D 0A), as the memo
// fetches hand it out.
inline std::string HardBreaks(std::string text) {
    for (size_t at = text.find("\x8d\n"); at != std::string::npos; at = text.find("\x8d\n", at + 2)) text[at] = '\r';
    return text;
}

// A memo as FetchPersistentMemoField hands it out: breaks made hard, then
// in ANSI.
inline std::string MemoAnsi(const std::string& text) { return Ansi(HardBreaks(text)); }

// The report engine's day number of a date: the Julian Day Number minus one,
// in the Julian calendar before 15 October 1582 and the Gregorian from then
// on, as the driver's calendar counts (Fliegel and Van Flandern's integer
// formula for the Gregorian calendar, the matching one for the Julian).
// Years 1 to 9999.
inline int32_t DayNumber(long y, long m, long d) {
    long jdn;
    if ((y * 100 + m) * 100 + d < 15821015) {
        jdn = 367 * y - (7 * (y + 5001 + (m - 9) / 7)) / 4 + (275 * m) / 9 + d + 1729777;
    } else {
        const long a = (m - 14) / 12;
        jdn = (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 - (3 * ((y + 4900 + a) / 100)) / 4 + d -
              32075;
    }
    return static_cast<int32_t>(jdn - 1);
}

// The same of a YYYYMMDD date; -1 for a blank one.
inline int32_t DayNumber(const std::string& date) {
    if (date.empty()) return -1;
    return DayNumber(std::atol(date.substr(0, 4).c_str()), std::atol(date.substr(4, 2).c_str()),
                     std::atol(date.substr(6, 2).c_str()));
}

}  // namespace expected
