// The date library: format names, parse, format and the leap-year rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "c_all/DATE.h"

namespace {

TEST(DateNames, EveryCodeHasItsExactName) {
    const char* const expected[20] = {
        "", "", "Gregorian (mm/dd/yy)", "Gregorian (mm/dd/yyyy)", "ENSI (yy.mm.dd)",
        "ENSI (yyyy.mm.dd)", "German (dd.mm.yy)", "German (dd.mm.yyyy)", "British (dd/mm/yy)",
        "British (dd/mm/yyyy)", "French (dd/mm/yy)", "French (dd/mm/yyyy)", "Italian (dd-mm-yy)",
        "Italian (dd-mm-yyyy)", "", "dBASE (yyyymmdd)", "DMY (ddmmyy)", "", "", "Julian (yyyy/ddd)",
    };
    for (int code = 0; code < 20; ++code) EXPECT_STREQ(DateFormatName(code), expected[code]) << code;
    EXPECT_STREQ(DateFormatName(-1), "");
    EXPECT_STREQ(DateFormatName(20), "");
}

// The cases cover each branch of the rule. 1996 is divisible by 4 and 1997 is not. 1900 and 2100
// are divisible by 100 but not by 400, while 2000 and 2400 are divisible by 400. Year 0 counts as
// divisible by 400 and so is leap.
TEST(DateLeap, GregorianRuleGivesFebruary) {
    struct Case { int32_t year, leap; };
    const Case cases[] = {{1996, 1}, {1997, 0}, {1900, 0}, {2000, 1}, {2100, 0}, {2400, 1}, {0, 1}, {1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        // February's length must agree with IsLeapYear for the same year, which ties both
        // functions to one rule.
        EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
    EXPECT_EQ(DaysInMonth(1997, 1), 31);
    EXPECT_EQ(DaysInMonth(1997, 11), 30);
    // A month outside 1 to 12, including a negative one, gives 0 days rather than an error code.
    EXPECT_EQ(DaysInMonth(1997, 0), 0);
    EXPECT_EQ(DaysInMonth(1997, 13), 0);
    EXPECT_EQ(DaysInMonth(1996, -1), 0);
}

// Summing the twelve lengths checks the whole month table at once. A common year must total 365
// and a leap year 366, so a single wrong entry fails both its own check and the total.
TEST(DateLeap, EveryMonthOfCommonAndLeapYears) {
    const int32_t common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years 1 and 9999 are the ends of the range that DateFormatText accepts, and 1900 and 2000
    // exercise the century rule.
    for (int32_t year : {1, 1900, 1997, 2000, 2024, 9999}) {
        int32_t total = 0;
        for (int32_t m = 1; m <= 12; ++m) {
            const int32_t expected = (m == 2 && IsLeapYear(year)) ? 29 : common[m - 1];
            EXPECT_EQ(DaysInMonth(year, m), expected) << year << "-" << m;
            total += DaysInMonth(year, m);
        }
        EXPECT_EQ(total, IsLeapYear(year) ? 366 : 365) << year;
    }
}

TEST(DateLeap, AnAnswerDependsOnlyOnItsOwnYear) {
    // Asking about one year leaves the answer for another as it was.
    EXPECT_EQ(DaysInMonth(1996, 2), 29);
    EXPECT_EQ(DaysInMonth(1997, 2), 28);
    EXPECT_EQ(DaysInMonth(1996, 2), 29);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    // A date check of a leap year between the two leaves it alone too.
    int32_t y = 0, m = 0, d = 0;
    // A successful parse of a leap day must not leave February at 29 days for the common year
    // asked next. Likewise, the failed parse of 1999-02-29 must not shorten 2000's February.
    EXPECT_EQ(DateParse(&y, &m, &d, "20000229", 15), XB_OK);
    EXPECT_EQ(DaysInMonth(1999, 2), 28);
    EXPECT_EQ(DateParse(&y, &m, &d, "19990229", 15), XB_E_INVALID_DATE);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

// The leap-year helpers must not touch the shared last result, not even for the out-of-range
// month. The value is seeded with a warning these calls have no reason to set, then reset to XB_OK
// so later tests start from a known state.
TEST(DateLeap, LeavesTheLastResultAlone) {
    SetLastResult(XB_W_DELETED);
    IsLeapYear(2000);
    DaysInMonth(2000, 2);
    DaysInMonth(2000, 13);
    EXPECT_EQ(GetLastResult(), XB_W_DELETED);
    SetLastResult(XB_OK);
}

// A parse case holds the input text and format code, the return value expected both from the call
// and from GetLastResult, and the three outputs.
struct ParseCase {
    const char* text;
    int32_t code;
    int32_t rc;
    int32_t year, month, day;  // what the outputs hold afterwards
};

// The rows show two kinds of failure. Text of the wrong length or with the wrong separator leaves
// all three outputs at 0. Text of the right shape holding an impossible date still stores what was
// read, so "19970229" gives 1997, 2, 29 with XB_E_INVALID_DATE. Two-digit years get 1900 added, so
// "02/29/00" becomes 1900-02-29 and fails because 1900 is not leap. In the Julian code, "1997/366"
// runs one day past December and lands on month 13, day 1. Only codes 2, 3 and 19 also take a
// backslash as separator.
const ParseCase kParseCases[] = {
    // dBASE yyyymmdd
    {"19970229", 15, XB_E_INVALID_DATE, 1997, 2, 29},
    {"19960229", 15, XB_OK, 1996, 2, 29},
    {"20000229", 15, XB_OK, 2000, 2, 29},
    {"19000229", 15, XB_E_INVALID_DATE, 1900, 2, 29},
    {"19971131", 15, XB_E_INVALID_DATE, 1997, 11, 31},
    {"00010101", 15, XB_OK, 1, 1, 1},
    {"99991231", 15, XB_OK, 9999, 12, 31},
    {"1997 2 5", 15, XB_OK, 1997, 2, 5},
    {"1997020", 15, XB_E_INVALID_DATE, 0, 0, 0},
    {"199702051", 15, XB_E_INVALID_DATE, 0, 0, 0},
    {"        ", 15, XB_W_EMPTY, 0, 0, 0},
    {"", 15, XB_W_EMPTY, 0, 0, 0},
    {"19970100", 15, XB_E_INVALID_DATE, 1997, 1, 0},
    {"19971301", 15, XB_E_INVALID_DATE, 1997, 13, 1},
    // Gregorian mm/dd/yy: length 6 to 8 counting leading blanks
    {"12/31/97", 2, XB_OK, 1997, 12, 31},
    {" 12/31/97", 2, XB_E_INVALID_DATE, 0, 0, 0},
    {"12/ 3/97", 2, XB_OK, 1997, 12, 3},
    {"1/2/97", 2, XB_OK, 1997, 1, 2},
    {"1/2/7", 2, XB_E_INVALID_DATE, 0, 0, 0},
    {"  /  /  ", 2, XB_W_EMPTY, 0, 0, 0},
    {"12\\31\\97", 2, XB_OK, 1997, 12, 31},
    {"12-31-97", 2, XB_E_INVALID_DATE, 0, 0, 0},
    {"12/3197", 2, XB_E_INVALID_DATE, 0, 0, 0},
    {"01/01/00", 2, XB_OK, 1900, 1, 1},
    {"02/29/00", 2, XB_E_INVALID_DATE, 1900, 2, 29},
    {"1/1/100", 2, XB_OK, 100, 1, 1},
    {"13/01/97", 2, XB_E_INVALID_DATE, 1997, 13, 1},
    {"ab/cd/ef", 2, XB_E_INVALID_DATE, 1900, 0, 0},
    // Gregorian mm/dd/yyyy: length 8 to 10; four-digit codes never add 1900
    {"12/31/1997", 3, XB_OK, 1997, 12, 31},
    {"12\\31\\1997", 3, XB_OK, 1997, 12, 31},
    {"12/31/0097", 3, XB_OK, 97, 12, 31},
    {"1/1/199", 3, XB_E_INVALID_DATE, 0, 0, 0},
    {"  /  /    ", 3, XB_W_EMPTY, 0, 0, 0},
    // ENSI, German, British, French, Italian
    {"97.02.05", 4, XB_OK, 1997, 2, 5},
    {"1997.02.05", 5, XB_OK, 1997, 2, 5},
    {"05.02.97", 6, XB_OK, 1997, 2, 5},
    {"05.02.1997", 7, XB_OK, 1997, 2, 5},
    {"31/12/97", 8, XB_OK, 1997, 12, 31},
    {"31\\12\\97", 8, XB_E_INVALID_DATE, 0, 0, 0},
    {"31/12/1997", 9, XB_OK, 1997, 12, 31},
    {"31\\12\\1997", 9, XB_E_INVALID_DATE, 0, 0, 0},
    {"31/12/97", 10, XB_OK, 1997, 12, 31},
    {"31\\12\\97", 10, XB_E_INVALID_DATE, 0, 0, 0},
    {"31/12/1997", 11, XB_OK, 1997, 12, 31},
    {"31-12-97", 12, XB_OK, 1997, 12, 31},
    {"31\\12\\97", 12, XB_E_INVALID_DATE, 0, 0, 0},
    {"  -  -  ", 12, XB_W_EMPTY, 0, 0, 0},
    {"31-12-1997", 13, XB_OK, 1997, 12, 31},
    {"  .  .  ", 6, XB_W_EMPTY, 0, 0, 0},
    // DMY ddmmyy
    {"050297", 16, XB_OK, 1997, 2, 5},
    {"0502971", 16, XB_E_INVALID_DATE, 0, 0, 0},
    {"010100", 16, XB_OK, 1900, 1, 1},
    // Julian yyyy/ddd
    {"1997/365", 19, XB_OK, 1997, 12, 31},
    {"1996/366", 19, XB_OK, 1996, 12, 31},
    {"1997/366", 19, XB_E_INVALID_DATE, 1997, 13, 1},
    {"1997/036", 19, XB_OK, 1997, 2, 5},
    {"1996/060", 19, XB_OK, 1996, 2, 29},
    {"1997\\060", 19, XB_OK, 1997, 3, 1},
    {"1997/000", 19, XB_E_INVALID_DATE, 1997, 1, 0},
    {"1997/36", 19, XB_E_INVALID_DATE, 0, 0, 0},
    {"19970036", 19, XB_E_INVALID_DATE, 0, 0, 0},
    {"    /   ", 19, XB_W_EMPTY, 0, 0, 0},
    // codes without a shape
    {"19970101", 1, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", 14, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", 17, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", 18, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", 20, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", 0, XB_E_INVALID_COMMAND, 0, 0, 0},
    {"19970101", -3, XB_E_INVALID_COMMAND, 0, 0, 0},
};

// The outputs start at -7 and the last result at XB_E_READ, values no case expects. Each row
// therefore proves that DateParse wrote all three outputs and set the last result itself, even
// when it failed.
TEST(DateParse, EveryRule) {
    for (const ParseCase& c : kParseCases) {
        int32_t y = -7, m = -7, d = -7;
        SetLastResult(XB_E_READ);
        int32_t rc = DateParse(&y, &m, &d, c.text, c.code);
        // The trace is added after the call, but it still labels every EXPECT that follows with
        // the input text and the code.
        SCOPED_TRACE(std::string("\"") + c.text + "\" code " + std::to_string(c.code));
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(GetLastResult(), c.rc);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

// The outputs are left uninitialised because the test never reads them; each null pointer alone
// must be rejected with XB_E_NULL.
TEST(DateParse, NullArgumentsFail) {
    int32_t y, m, d;
    EXPECT_EQ(DateParse(nullptr, &m, &d, "19970101", 15), XB_E_NULL);
    EXPECT_EQ(DateParse(&y, nullptr, &d, "19970101", 15), XB_E_NULL);
    EXPECT_EQ(DateParse(&y, &m, nullptr, "19970101", 15), XB_E_NULL);
    EXPECT_EQ(DateParse(&y, &m, &d, nullptr, 15), XB_E_NULL);
    // Only the last call's result is read back, which shows that rejecting a null also sets the
    // last result.
    EXPECT_EQ(GetLastResult(), XB_E_NULL);
}

// A format case; text is nullptr in the failing rows, which skips the comparison of the output.
struct FormatCase {
    int32_t code;
    int32_t year, month, day;
    int32_t rc;
    const char* text;  // expected output when rc is 0
};

// Two-digit codes write the year modulo 100, so 2005 gives "05" and 1900 gives "00". Code 19
// writes the day of the year in three digits, so 1997-02-05 is 31 + 5 = "036". Years outside 1 to
// 9999 and impossible days fail. The last row shows that the date is judged before an unshaped
// code.
const FormatCase kFormatCases[] = {
    {2, 1997, 2, 5, XB_OK, "02/05/97"},
    {3, 1997, 2, 5, XB_OK, "02/05/1997"},
    {4, 1997, 2, 5, XB_OK, "97.02.05"},
    {5, 1997, 2, 5, XB_OK, "1997.02.05"},
    {6, 1997, 2, 5, XB_OK, "05.02.97"},
    {7, 1997, 2, 5, XB_OK, "05.02.1997"},
    {8, 1997, 2, 5, XB_OK, "05/02/97"},
    {9, 1997, 2, 5, XB_OK, "05/02/1997"},
    {10, 1997, 2, 5, XB_OK, "05/02/97"},
    {11, 1997, 2, 5, XB_OK, "05/02/1997"},
    {12, 1997, 2, 5, XB_OK, "05-02-97"},
    {13, 1997, 2, 5, XB_OK, "05-02-1997"},
    {15, 1997, 2, 5, XB_OK, "19970205"},
    {16, 1997, 2, 5, XB_OK, "050297"},
    {19, 1997, 2, 5, XB_OK, "1997/036"},
    {19, 1996, 12, 31, XB_OK, "1996/366"},
    {19, 1997, 12, 31, XB_OK, "1997/365"},
    {19, 1, 1, 1, XB_OK, "0001/001"},
    {15, 1, 1, 1, XB_OK, "00010101"},
    {15, 9999, 12, 31, XB_OK, "99991231"},
    {2, 2005, 11, 30, XB_OK, "11/30/05"},
    {16, 1900, 1, 1, XB_OK, "010100"},
    {15, 1997, 2, 29, XB_E_INVALID_DATE, nullptr},
    {15, 1996, 2, 30, XB_E_INVALID_DATE, nullptr},
    {15, 1997, 13, 1, XB_E_INVALID_DATE, nullptr},
    {15, 1997, 0, 1, XB_E_INVALID_DATE, nullptr},
    {15, 1997, 1, 0, XB_E_INVALID_DATE, nullptr},
    {15, 10000, 1, 1, XB_E_INVALID_DATE, nullptr},
    {15, -1, 1, 1, XB_E_INVALID_DATE, nullptr},
    {1, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    {14, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    {17, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    {18, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    {20, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    {0, 1997, 2, 5, XB_E_INVALID_COMMAND, nullptr},
    // the date is checked before the format
    {14, 1997, 2, 30, XB_E_INVALID_DATE, nullptr},
};

// The 16-byte buffer is filled with '#', so any write past the 11 bytes a caller must supply shows
// up at index 11. The longest shape, "02/05/1997", needs 10 characters plus the terminator.
TEST(DateFormat, EveryShape) {
    for (const FormatCase& c : kFormatCases) {
        char out[16];
        std::memset(out, '#', sizeof out);
        int32_t rc = DateFormatText(out, c.code, c.year, c.month, c.day);
        SCOPED_TRACE("code " + std::to_string(c.code) + " " + std::to_string(c.year) + "-" +
                     std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(GetLastResult(), c.rc);
        if (c.text) {
            EXPECT_STREQ(out, c.text);
            EXPECT_EQ(out[11], '#');  // never beyond the 11 bytes promised
        }
    }
    // A null output buffer fails with XB_E_NULL.
    EXPECT_EQ(DateFormatText(nullptr, 15, 1997, 1, 1), XB_E_NULL);
}

// Formatting and then parsing with the same code must give back the original date. All the dates
// fall in 1900 to 1999 because two-digit codes parse back by adding 1900. 1904-03-01 and
// 1996-02-29 check leap handling in the Julian code.
TEST(DateFormat, ParseReadsBackWhatFormatWrote) {
    const int32_t shaped[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 19};
    struct Ymd { int32_t y, m, d; };
    const Ymd dates[] = {{1900, 1, 1}, {1996, 2, 29}, {1999, 12, 31}, {1950, 7, 15}, {1904, 3, 1}};
    for (int32_t code : shaped) {
        for (const Ymd& date : dates) {
            // Exactly 11 bytes, the size that DateFormatText's output is held to.
            char text[11];
            ASSERT_EQ(DateFormatText(text, code, date.y, date.m, date.d), XB_OK);
            int32_t y, m, d;
            ASSERT_EQ(DateParse(&y, &m, &d, text, code), XB_OK) << text << " code " << code;
            EXPECT_EQ(y, date.y) << text;
            EXPECT_EQ(m, date.m) << text;
            EXPECT_EQ(d, date.d) << text;
        }
    }
}

// Tracing is switched off before the file is read back, so both parses have finished writing to
// it.
TEST(DateTrace, FailureNamesThisModule) {
    TempDir dir;
    std::string traceFile = dir.file("trace.txt");
    SetTrace(1, traceFile.c_str());
    int32_t y, m, d;
    EXPECT_EQ(DateParse(&y, &m, &d, "19970229", 15), XB_E_INVALID_DATE);
    EXPECT_EQ(DateParse(&y, &m, &d, "        ", 15), XB_W_EMPTY);  // a warning is not traced
    SetTrace(0, nullptr);
    std::vector<uint8_t> bytes = ReadWholeFile(traceFile);
    std::string trace(bytes.begin(), bytes.end());
    // rfind at position 0 tests for a prefix: the line must start with the module path followed by
    // a tab.
    EXPECT_EQ(trace.rfind("c_all/DATE.cpp\t", 0), 0u) << trace;
    // The line must end with a tab, the error number and a newline, six bytes in all counted from
    // that tab.
    EXPECT_EQ(trace.size() - trace.find("\t-215\n"), 6u) << trace;
    // The one newline, at the very end, shows that only the failure was traced.
    EXPECT_EQ(trace.find('\n'), trace.size() - 1) << "one line only: " << trace;
}

}  // namespace
