// Reading ACT! tables: record delivery from the first record to the end,
// every field conversion, the day-number calendar; whole ACT! databases and
// the files of other xBase programs read against their writers' answers.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include "ActPullDatabase.h"
#include "ActReadTable.h"
#include "FixtureTables.h"

namespace {

using namespace act_read;

// --- Record delivery ---------------------------------------------------------------

TEST_F(ActReadTest, DeliversLiveRecordsInOrderAndSkipsDeletedOnes) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    w.record({"1"}).record({"2"}, true).record({"3"}).record({"4"}, true).record({"5"}, true).record({"6"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    uint32_t count = 0;
    ASSERT_EQ(NRecurringRecordsToRead(&table.h, &count, message), DRV_OK);
    EXPECT_EQ(count, 6u);
    uint32_t skipped = 0;
    EXPECT_EQ(ReadAll(l, 0, &skipped), (std::vector<int32_t>{1, 3, 6}));
    EXPECT_EQ(skipped, 3u);
    // A flat read after delivered records starts again at record 1.
    Read r = Flat(l);
    EXPECT_EQ(r.got, 1);
    EXPECT_EQ(l.i32(0), 1);
}

TEST_F(ActReadTest, RecordsPastTheEndOfAFileShorterThanItsCountAreSkippedTogether) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    w.record({"1"}).record({"2"}, true).record({"3"}).record({"4"}, true).record({"5"}, true).record({"6"});
    w.recordCount(200000);  // the count names far more records than the file holds
    OpenData(table, w.write(dir, "T.DBF"), XB_W_FILE_LENGTH);
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    const uint32_t reads = FileCallCounts().reads;
    uint32_t skipped = 0;
    EXPECT_EQ(ReadAll(l, 0, &skipped), (std::vector<int32_t>{1, 3, 6}));
    EXPECT_EQ(skipped, 3u + (200000u - 6u));
    // Not read one by one: a handful of reads for the whole table.
    EXPECT_LT(FileCallCounts().reads - reads, 20u);
}

TEST_F(ActReadTest, EndOfAnEmptyTableIsNoFailure) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    Read r = Flat(l);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
    r = Next(l);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
    EXPECT_EQ(r.skipped, 0u);
}

struct Conversion {
    const char* what;
    uint8_t type;
    uint16_t length;
    uint8_t decimals;
    std::string stored;     // written as raw field bytes
    uint16_t hostType;      // 0: the field list's
    std::string expected;   // bytes at the pick's offset
    uint16_t null;
};

std::string Bytes32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Bytes16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string BytesDouble(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

const Conversion kConversions[] = {
    {"text trimmed", 'C', 10, 0, "Smith     ", 0, std::string("Smith\0\0\0\0\0\0", 11), 0},
    {"text full", 'C', 5, 0, "ABCDE", 0, std::string("ABCDE\0", 6), 0},
    {"blank text", 'C', 4, 0, "    ", 0, std::string("\0\0\0\0\0", 5), 0},
    {"OEM text to ANSI", 'C', 3, 0, "\x82t\x81", 0, std::string("\xE9t\xFC\0", 4), 0},
    {"date", 'D', 8, 0, "19970101", 0, Bytes32(2450449), 0},
    {"date 2000", 'D', 8, 0, "20000101", 0, Bytes32(2451544), 0},
    {"blank date", 'D', 8, 0, "        ", 0, Bytes32(0xFFFFFFFFu), 0},
    {"invalid date", 'D', 8, 0, "19971340", 0, Bytes32(0xFFFFFFFFu), 1},
    {"number as double", 'N', 6, 1, "  12.5", 0, BytesDouble(1250.0), 0},
    {"number as long", 'N', 6, 1, "  12.5", HOST_LONG, Bytes32(12), 0},
    {"negative as long", 'N', 6, 1, " -12.9", HOST_LONG, Bytes32(static_cast<uint32_t>(-12)), 0},
    {"long beyond 32 bits", 'N', 12, 0, " 99999999999", HOST_LONG, Bytes32(0x7FFFFFFF), 0},
    {"float", 'F', 8, 2, "   -3.25", 0, BytesDouble(-325.0), 0},
    {"blank number", 'N', 5, 0, "     ", 0, Bytes32(0), 0},
    // Asterisks are a number that did not fit (or a writer's null): no value.
    {"asterisks", 'N', 5, 0, "*****", 0, Bytes32(0), 1},
    {"asterisks as double", 'N', 8, 2, "********", 0, BytesDouble(0), 1},
    {"asterisks between blanks as long", 'N', 7, 2, " ***** ", HOST_LONG, Bytes32(0), 1},
    {"float of asterisks", 'F', 6, 2, "  ****", 0, BytesDouble(0), 1},
    {"a '*' after a digit", 'N', 5, 0, " 1*23", 0, Bytes32(1), 0},
    {"zero", 'N', 5, 0, "    0", 0, Bytes32(0), 0},
    {"true", 'L', 1, 0, "T", 0, Bytes16(1), 0},
    {"yes", 'L', 1, 0, "y", 0, Bytes16(1), 0},
    {"false", 'L', 1, 0, "F", 0, Bytes16(0), 0},
    {"blank logical", 'L', 1, 0, " ", 0, Bytes16(0), 1},
    {"unknown logical byte", 'L', 1, 0, "X", 0, Bytes16(0), 1},
    {"memo block number", 'M', 10, 0, "        17", 0, Bytes32(17), 0},
};

TEST_F(ActReadTest, ConvertsEveryFieldType) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.what);
        DbfWriter w;
        w.field("F", c.type, c.length, c.decimals);
        std::vector<uint8_t> rec(c.stored.size() + 1, ' ');  // a live record: the flag, then the field
        std::memcpy(rec.data() + 1, c.stored.data(), c.stored.size());
        w.rawRecord(rec);
        Table t;
        OpenData(t, w.write(dir, "C.DBF"));
        Layout l(w);
        if (c.hostType) l.host(0, c.hostType, c.hostType == HOST_LONG ? 4 : 8);
        l.want(0);
        std::swap(t, table);
        ASSERT_EQ(Init(l), DRV_OK);
        Read r = Flat(l);
        EXPECT_EQ(r.answer, DRV_OK) << message;
        EXPECT_EQ(r.got, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(0)), c.expected.size()), c.expected);
        EXPECT_EQ(l.recordNull(0), c.null);
        Close(table);
        std::swap(t, table);
    }
}

TEST_F(ActReadTest, TextStaysOemWhenTheReportEngineAsksForIt) {
    DbfWriter w;
    w.field("F", 'C', 3);
    w.record({"\x82t\xE9"});
    OpenData(table, w.write(dir, "T.DBF"));
    table.h.convertFields = 0;
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.text(0), "\x82t\xE9");
}

TEST_F(ActReadTest, NullFlagsOfTheRecordBufferAreSetNeverClearedThoseOfTheRawBufferCleared) {
    DbfWriter w;
    w.field("OK", 'L', 1).field("BAD", 'L', 1).field("NAME", 'C', 4);
    w.record({"T", "?", "ab"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0, true, true).want(1, true, true).want(2, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    l.recordNull(0) = 1;
    l.rawNull(0) = l.rawNull(1) = l.rawNull(2) = 1;
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.u16(0), 1);
    EXPECT_EQ(l.recordNull(0), 1);  // left as the report engine set it
    EXPECT_EQ(l.recordNull(1), 1);
    EXPECT_EQ(l.recordNull(2), 0);
    EXPECT_EQ(l.rawNull(0) + l.rawNull(1) + l.rawNull(2), 0);
    // The raw buffer holds the natural forms.
    EXPECT_EQ(l.rawAt(0)[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(2))), "ab  ");
}

TEST_F(ActReadTest, RecordNoIsTheRecordNumberAndEndsTheRecordBuffer) {
    DbfWriter w;
    for (int i = 0; i < 74; ++i) w.field("F" + std::to_string(i), 'C', 1);
    w.record({"a"}, true).record({"b"}).record({"c"});
    OpenData(table, w.write(dir, "CONTACT.DBF"));
    Layout l(w);
    l.pseudo("RecordNo", 'N', 12, HOST_LONG, 4);
    l.want(0, true, true).want(74, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.text(0), "b");
    EXPECT_EQ(l.u32(74), 2u);
    EXPECT_EQ(l.rawDbl(74), 2.0);
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(l.u32(74), 3u);
}

TEST_F(ActReadTest, AFieldListLongerThanTheTableNeedsVerifying) {
    DbfWriter w;
    w.field("A", 'C', 2).field("B", 'C', 2);
    w.record({"x", "y"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.pseudo("Extra", 'C', 2, HOST_STRING, 3).want(0);
    uint16_t isTable = 0;
    EXPECT_EQ(InitDataFileForReadingVer11(&table.h, l.Info(), nullptr, nullptr, &isTable, message), DRV_FAILED);
    EXPECT_NE(std::string(message).find("table"), std::string::npos) << message;
    EXPECT_EQ(table.h.reading, nullptr);
}

// --- Calendar ------------------------------------------------------------------------

struct CalendarCase {
    int32_t year, month, day;
    int32_t number;
};
const CalendarCase kCalendar[] = {
    {1997, 1, 1, 2450449},  {2000, 1, 1, 2451544},  {1582, 10, 15, 2299160}, {1582, 10, 4, 2299159},
    {1500, 2, 29, 2268991}, {1, 1, 1, 1721423},      {2001, 2, 29, -1},
    {1900, 2, 29, -1},      {2000, 2, 29, 2451603},  {1999, 13, 1, -1},       {1999, 0, 1, -1},
    {1999, 4, 31, -1},      {1999, 4, 0, -1},        {-4714, 1, 1, -1},       {9999, 12, 31, 5373483},
    {10000, 1, 1, -1},      {INT32_MAX, 12, 31, -1}, {INT32_MIN, 1, 1, -1},
};

TEST(ActCalendarTest, DayNumbersOfDates) {
    for (const CalendarCase& c : kCalendar) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(CalendarDayNumber(c.year, c.month, c.day), c.number);
    }
}

TEST(ActCalendarTest, DatesOfDayNumbersAcrossTheCalendarChange) {
    int16_t y, m, d;
    CalendarDate(2299159, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1582, 10, 4}));
    CalendarDate(2299160, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1582, 10, 15}));
    // Every day number names a date that gives it back, from the first day
    // of the count to 31 December 9999. (1 March 1900, the first day of a
    // century that is no leap year, once came out as 29 February.)
    for (int32_t n = 0; n <= 5373483; ++n) {
        CalendarDate(n, &y, &m, &d);
        ASSERT_EQ(CalendarDayNumber(y, m, d), n) << n << " gave " << y << "-" << m << "-" << d;
    }
    CalendarDate(2415079, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1900, 3, 1}));
    CalendarDate(5373483, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{9999, 12, 31}));
    // Dates after the change agree with the engine's Gregorian count.
    for (int32_t n = 2299160; n < 2600000; n += 1231) {
        CalendarDate(n, &y, &m, &d);
        ASSERT_EQ(DateToDayNumber(y, m, d), n + 1) << n;
    }
}


}  // namespace

// --- A whole database, through the exports linked and loaded -------------------------
namespace act_pull {
namespace {

class ActReadOverADatabase : public ActPullTest {};

struct TableCase {
    const char* file;
    const char* tableName;
    ActTable ActDatabase::*table;
};

const TableCase kTables[] = {
    {"CONTACT.DBF", "contact", &ActDatabase::contact}, {"ACTIVITY.ADB", "activity", &ActDatabase::activity},
    {"HISTORY.HDB", "history", &ActDatabase::history}, {"EMAIL.EDB", "email", &ActDatabase::email},
    {"GROUPS.GRP", "groups", &ActDatabase::groups},    {"NOTES.NDB", "note", &ActDatabase::notes},
};

TEST_P(ActReadOverADatabase, EveryTableFromFirstRecordToEnd) {
    for (const TableCase& tc : kTables) {
        SCOPED_TRACE(tc.file);
        const ActTable& t = db_->*tc.table;
        const bool notes = t.file == "NOTES.NDB";
        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(Path(tc.file))) << p.message;
        EXPECT_EQ(1, p.recognised);
        EXPECT_EQ(tc.tableName, p.tableName);

        ASSERT_EQ(0u, p.describe()) << p.message;
        const size_t pseudo = notes || t.fields.size() == 74 ? 1 : 0;
        ASSERT_EQ(t.fields.size() + pseudo, p.fieldCount());
        for (size_t i = 0; i < t.fields.size(); ++i) {
            EXPECT_STREQ(Ansi(t.fields[i].name).c_str(), Text(p.desc(static_cast<int>(i)), kFieldName));
            const uint16_t letter = notes && i == kNotesTextField ? 0 : t.fields[i].type;
            EXPECT_EQ(letter, U16(p.desc(static_cast<int>(i)), kFieldType)) << i;
            EXPECT_EQ(t.fields[i].decimals, U16(p.desc(static_cast<int>(i)), kFieldDecimals)) << i;
        }
        // Every field in the record buffer; every other field, the note text
        // and the pseudo-field also in the raw buffer.
        p.want([&](int i) { return i % 2 == 0 || (notes && i == kNotesTextField) || i >= int(t.fields.size()); });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        EXPECT_GE(U16(p.indexes, kIndexListCount), 1);

        uint32_t count = 0;
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(t.records.size(), count);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        EXPECT_EQ(1, isTable);

        // The live records in record order; the deleted ones after the first
        // live record are counted by the recurring reads.
        std::vector<uint32_t> live;
        uint32_t deletedAfterFirst = 0;
        for (uint32_t n = 1; n <= t.records.size(); ++n) {
            if (!t.records[n - 1].deleted) live.push_back(n);
            else if (!live.empty()) ++deletedAfterFirst;
        }
        ASSERT_FALSE(live.empty());
        Read r = p.first();
        ASSERT_EQ(0u, r.answer) << p.message;
        ASSERT_EQ(1, r.got);
        ExpectRecord(p, t, live[0], notes, true);
        uint32_t skipped = 0;
        size_t delivered = 1;
        for (;;) {
            r = p.next();
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            if (r.got == 0) break;
            ASSERT_EQ(1, r.got);
            ASSERT_LT(delivered, live.size());
            ExpectRecord(p, t, live[delivered++], notes, true);
        }
        EXPECT_EQ(live.size(), delivered);
        EXPECT_EQ(deletedAfterFirst, skipped);
        EXPECT_EQ(0u, p.term());
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActReadOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull

// --- Files written by other xBase programs, through the exports linked and loaded ----
namespace fixture_tables {
namespace {

class ActReadOfFixtures : public FixtureTableTest {};

TEST_P(ActReadOfFixtures, EveryTableFromFirstRecordToEnd) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.data);
        const Truth truth = ReadRecordsTruth(TruthPath(f));
        ASSERT_FALSE(truth.header.empty());
        TempDir dir;
        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(Lay(dir, f), kKeepMemoOem)) << p.message;
        ASSERT_EQ(1, p.recognised);
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 2 == 1; });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        uint32_t count = 0;
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(truth.rows.size(), count);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;

        std::vector<uint32_t> live;
        uint32_t deletedAfterFirst = 0;
        for (const auto& [n, row] : truth.rows) {
            if (!truth.deleted(n)) live.push_back(n);
            else if (!live.empty()) ++deletedAfterFirst;
        }
        const bool fpt = !f.memo.empty() && fs::path(f.memo).extension() == ".fpt";
        ExpectRows(p, truth, live, deletedAfterFirst, fpt);
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActReadOfFixtures, BothBindings(), BindingName);

}  // namespace
}  // namespace fixture_tables
