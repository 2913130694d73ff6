// Numbers and dates as the output formats write them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "include/actdrv.h"

namespace actdump {

template <class S>
void AppendInteger(S& out, int64_t v) {
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Divisions of 64 bits are calls on a 32-bit machine: the digits that
    // fit 32 bits are made with 32-bit ones.
    while (u > 0xFFFFFFFFu) {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    uint32_t w = static_cast<uint32_t>(u);
    do {
        *--p = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w);
    if (negative) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

// A number with `decimals` places; whole numbers without decimals as integers.
// `hundredths`, when known, is the value x 100 that `v` was divided from.
template <class S>
void AppendReal(S& out, double v, int decimals, double hundredths = NAN) {
    if (decimals == 0 && std::fabs(v) < 9e15) {
        // Most numbers are whole and fit 32 bits: a conversion tells.
        if (std::fabs(v) < 2147483647.0) {
            const int32_t i = static_cast<int32_t>(v);
            if (static_cast<double>(i) == v) return AppendInteger(out, i);
        }
        const double r = std::nearbyint(v);
        if (r == v) return AppendInteger(out, static_cast<int64_t>(r));
    }
    // A whole number of hundredths h below 1e9: v is the double nearest to
    // h / 100, within far less than half the last of 1 to 6 decimals of it,
    // so "%.*f" prints h / 100 exactly when it has no more decimals than
    // asked. It is written without printf. A negative zero keeps printf's
    // sign.
    if (decimals >= 1 && decimals <= 6 && std::fabs(hundredths) < 1e9 && hundredths == std::trunc(hundredths) &&
        !(hundredths == 0 && std::signbit(hundredths))) {
        const int32_t h = static_cast<int32_t>(hundredths);
        const uint32_t u = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
        if (decimals >= 2 || u % 10 == 0) {
            if (h < 0) out += '-';
            AppendInteger(out, static_cast<int64_t>(u / 100));
            const char tail[8] = {'.', static_cast<char>('0' + u / 10 % 10), static_cast<char>('0' + u % 10),
                                  '0', '0', '0', '0', '0'};
            out.append(tail, static_cast<size_t>(decimals) + 1);
            return;
        }
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
    if (n > 0) out.append(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

// A day number as an ISO date. The driver's calendar counts the years before
// 1 AD from -1; ISO counts them from 0 (1 BC is year 0000).
template <class S>
void AppendIsoDate(S& out, int32_t dayNumber) {
    // Dates repeat: the last text of each of 16384 slots is kept, so that
    // the days of 44 years in a row never take each other's slot.
    struct Slot {
        int32_t day = -1;
        char text[10];
    };
    static Slot slots[16384];
    Slot& slot = slots[static_cast<uint32_t>(dayNumber) % 16384];
    if (slot.day == dayNumber && dayNumber >= 0) {
        out.append(slot.text, sizeof slot.text);
        return;
    }
    int16_t y = 0, m = 0, d = 0;
    ActdrvDate(dayNumber, &y, &m, &d);
    const int32_t year = y < 0 ? y + 1 : y;
    if (year >= 0 && year <= 9999) {
        char text[10] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10), '-',
                         static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                         static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
        out.append(text, sizeof text);
        slot.day = dayNumber;
        std::memcpy(slot.text, text, sizeof text);
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%05d-%02d-%02d", static_cast<int>(year), static_cast<int>(m),
                  static_cast<int>(d));
    out += text;
}

// The day number of an ISO date; -1 when the text is not a date that exists.
inline int32_t DayNumber(const std::string& iso) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return -1;
    // ISO's year 0 is 1 BC, the calendar's -1: years below 0 move by one.
    if (y < -4712 || y > 9999) return -1;
    return ActdrvDayNumber(y < 0 ? y - 1 : y, m, d);
}

}  // namespace actdump
