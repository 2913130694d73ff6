// The date helpers of include/actdrv.h, which a host compiles, give the
// driver's own calendar: every day number from 1 January 4713 BC to
// 31 December 9999 turns into the same date, and every date of those years
// (and impossible ones around them) into the same day number. The day
// number the driver's tests expect (ExpectedValues.h) is the driver's for
// every date of the years 1 to 9999.
#include <gtest/gtest.h>

#include "ExpectedValues.h"
#include "driver/CALENDAR.h"
#include "include/actdrv.h"

namespace {

TEST(PublicHeaderDates, EveryDayNumberGivesTheDriversDate) {
    const int32_t first = CalendarDayNumber(-4713, 1, 1), last = CalendarDayNumber(9999, 12, 31);
    ASSERT_GT(last - first, 5000000);
    for (int32_t n = first; n <= last; ++n) {
        int16_t y1, m1, d1, y2, m2, d2;
        CalendarDate(n, &y1, &m1, &d1);
        ActdrvDate(n, &y2, &m2, &d2);
        ASSERT_EQ(y1, y2) << n;
        ASSERT_EQ(m1, m2) << n;
        ASSERT_EQ(d1, d2) << n;
        ASSERT_EQ(ActdrvDayNumber(y2, m2, d2), CalendarDayNumber(y1, m1, d1)) << y2 << "-" << m2 << "-" << d2;
    }
}

TEST(PublicHeaderDates, EveryDateOfTheYearsGivesTheDriversDayNumber) {
    for (int32_t y = -4715; y <= 10001; ++y)
        for (int32_t m = 0; m <= 13; ++m)
            for (int32_t d = 0; d <= 32; ++d)
                ASSERT_EQ(ActdrvDayNumber(y, m, d), CalendarDayNumber(y, m, d)) << y << "-" << m << "-" << d;
}

TEST(PublicHeaderDates, KnownDays) {
    EXPECT_EQ(ActdrvDayNumber(2000, 1, 1), 2451544);
    EXPECT_EQ(ActdrvDayNumber(1582, 10, 15), ActdrvDayNumber(1582, 10, 4) + 1);  // the Gregorian reform
    EXPECT_EQ(ActdrvDayNumber(1900, 2, 29), -1);
    EXPECT_NE(ActdrvDayNumber(1500, 2, 29), -1);  // a Julian leap year
    int16_t y, m, d;
    ActdrvDate(2451544, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
    ActdrvDate(2415079, &y, &m, &d);  // not 29 February: 1900 is no leap year
    EXPECT_EQ(y * 10000 + m * 100 + d, 19000301);
}

// The tests compare what the driver delivers with the day numbers of
// ExpectedValues.h, worked out by another formula: the two agree on every
// date the driver counts, on both sides of the Gregorian reform.
TEST(PublicHeaderDates, TheTestsExpectedDayNumberIsTheDriversForEveryDate) {
    int32_t dates = 0;
    for (long y = 1; y <= 9999; ++y)
        for (long m = 1; m <= 12; ++m)
            for (long d = 1; d <= 31; ++d) {
                const int32_t driver = CalendarDayNumber(y, m, d);
                if (driver < 0) continue;
                ASSERT_EQ(expected::DayNumber(y, m, d), driver) << y << "-" << m << "-" << d;
                ++dates;
            }
    EXPECT_EQ(dates, CalendarDayNumber(9999, 12, 31) - CalendarDayNumber(1, 1, 1) + 1 + 10)
        << "every date, the ten October days of 1582 that never were among them";
    EXPECT_EQ(expected::DayNumber("15821015"), expected::DayNumber("15821004") + 1);
    EXPECT_EQ(expected::DayNumber("20000101"), 2451544);
    EXPECT_EQ(expected::DayNumber(""), -1);
}

}  // namespace
