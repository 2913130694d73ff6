// The date helpers of include/actdrv.h, which a host compiles, give the
// driver's own calendar: every day number from 1 January 4713 BC to
// 31 December 9999 turns into the same date, and every date of those years
// (and impossible ones around them) into the same day number.
#include <gtest/gtest.h>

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

}  // namespace
