// Reading records through the block buffer and taking fields in their
// natural forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "DbfWriter.h"
#include "EngineTest.h"
#include "TempDir.h"
#include "c_all/DATA.h"

namespace {

// Handles opened with this mode share the file, so the tests can patch bytes on disk while a
// handle is still open; it is also the default mode of Open.
constexpr uint32_t kDriverMode = 0x0501;  // read-only, shared, code 1
// Used where the file does not need to change underneath the handle, and to show that an unshared
// handle keeps the record count it read at open.
constexpr uint32_t kAloneMode = 0x0101;   // read-only, not shared

// Each test builds its tables with DbfWriter in its own TempDir and opens them through the public
// calls, then reads engine state through Control.
struct RecordTest : EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
        // Date format 15 makes a stored date come back as its eight digits, e.g. "19970205"; the
        // date cases in kFieldCases rely on it.
        ASSERT_EQ(SetDateFormat(15), XB_OK);
    }

    // Any non-negative result counts as an open, so warnings pass. If the open fails, the handle
    // stays -1, and later calls on it fail with XB_E_INVALID_HANDLE.
    int32_t Open(const std::string& path, uint32_t mode = kDriverMode) {
        int32_t handle = -1;
        int32_t rc = DataOpen(&handle, path.c_str(), mode, nullptr);
        EXPECT_GE(rc, 0) << path;
        return handle;
    }
    // Gives direct access to the handle's control block, so tests can check currentRecord,
    // blockFirst and blockCount instead of only return codes.
    DataFile* Control(int32_t handle) { return static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA)); }

    // A table of `n` records whose field A holds the record number.
    std::string Numbered(int n, const std::string& name = "NUM.DBF") {
        DbfWriter w;
        // A is six characters wide, so record numbers up to six digits fit. B (r % 7) is only
        // there to give each record a second field.
        w.field("A", 'C', 6).field("B", 'N', 4);
        for (int r = 1; r <= n; ++r) w.record({std::to_string(r), std::to_string(r % 7)});
        return w.write(dir, name);
    }
    // Field A of the current record as a number.
    int CurrentA(int32_t handle) {
        // Six characters of field A plus the zero byte that GetField writes after a C field's
        // text.
        char text[7] = {};
        EXPECT_GE(GetField(handle, 0, text), 0);
        // atoi stops at the blanks that pad the field, so "5     " gives 5.
        return std::atoi(text);
    }

    // Every table of a test lives here, and files written under the same name replace each other.
    TempDir dir;
};

TEST_F(RecordTest, RecordNumbersOutsideTheFileFail) {
    // A table with no records at all: even record 1 and record 0 lie outside it.
    std::string empty = Numbered(0, "EMPTY.DBF");
    std::string three = Numbered(3);
    int32_t e = Open(empty), t = Open(three);
    EXPECT_EQ(GotoRecord(e, 1), XB_E_REPOSITION);
    EXPECT_EQ(GotoRecord(e, 0), XB_E_REPOSITION);
    ASSERT_EQ(GotoRecord(t, 2), XB_OK);
    // Zero, negatives, one past the last record and both int32 extremes must all fail the range
    // check the same way.
    for (int32_t n : {0, -1, 4, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(GotoRecord(t, n), XB_E_REPOSITION) << n;
        EXPECT_EQ(GetLastResult(), XB_E_REPOSITION);
        // A failed move leaves the position at record 2, the last record reached.
        EXPECT_EQ(Control(t)->currentRecord, 2);
    }
    // t was opened last, so t + 1 is expected to name no open handle.
    EXPECT_EQ(GotoRecord(t + 1, 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(GotoRecord(-1, 1), XB_E_INVALID_HANDLE);
}

TEST_F(RecordTest, BlockStartsAtTheRecordAskedForAndEndsAtTheLastRecord) {
    int32_t h = Open(Numbered(25));
    // Holds ten records of eleven bytes each (one flag byte, six for A, four for B).
    int32_t capacity = 10;
    ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);
    DataFile* d = Control(h);

    // The record asked for, then the first record and the record count the block must hold
    // afterwards.
    struct Step { int32_t n; int32_t first; uint32_t count; };
    // Tracing 25 records with a capacity of 10: 21 loads 21..25 (only 5 remain). 19 lies before
    // that block, so the block is refilled as 19..25. 25 is inside 19..25 and causes no new read.
    // 1 loads 1..10 and 10 is held. 11 loads 11..20. 5 loads 5..14. 16 lies past 14, so it loads
    // 16..25.
    const Step steps[] = {
        {21, 21, 5},   // the last block is read short
        {19, 19, 7},   // reading backwards refills from the record asked for
        {25, 19, 7},   // already held
        {1, 1, 10},
        {10, 1, 10},
        {11, 11, 10},
        {5, 5, 10},
        {16, 16, 10},  // 16..25
    };
    for (const Step& s : steps) {
        ASSERT_EQ(GotoRecord(h, s.n), XB_OK) << s.n;
        EXPECT_EQ(d->currentRecord, s.n);
        EXPECT_EQ(d->blockFirst, s.first) << s.n;
        EXPECT_EQ(d->blockCount, s.count) << s.n;
        // The field read from the block must belong to the record moved to, not to the first
        // record of the block.
        EXPECT_EQ(CurrentA(h), s.n);
    }
}

TEST_F(RecordTest, RecordInTheBlockCostsNoFileRead) {
    std::string path = Numbered(20);
    int32_t h = Open(path, kDriverMode);  // shared, so that the file can be changed meanwhile
    ASSERT_EQ(GotoRecord(h, 3), XB_OK);  // block of 3..(3 + capacity - 1)
    // Makes sure record 5 lies inside the block loaded at record 3, so the patch below hits a
    // record already held in memory.
    ASSERT_GE(Control(h)->blockCount, 5u);
    // Another program changes record 5 on disk; the block still holds the old one.
    DbfWriter w;
    w.field("A", 'C', 6).field("B", 'N', 4);
    // The true argument writes record 5 with a deletion mark, which the later read reports as
    // XB_W_DELETED.
    PatchFile(path, w.RecordOffset(5), w.encode({"999"}, true));
    EXPECT_EQ(GotoRecord(h, 5), XB_OK);
    // Served from the block, so the old value 5 comes back although the disk now holds 999.
    EXPECT_EQ(CurrentA(h), 5);
    EXPECT_EQ(GotoRecord(h, 3), XB_OK);
    // Moving within the block, from 3 back to 5, still reads nothing from disk.
    EXPECT_EQ(GotoRecord(h, 5), XB_OK);
    EXPECT_EQ(CurrentA(h), 5);
    // A block read from record 5 on sees the change.
    EXPECT_EQ(GotoRecord(h, 1), XB_OK);
    EXPECT_EQ(GotoRecord(h, 5), XB_W_DELETED);
    EXPECT_EQ(CurrentA(h), 999);
}

TEST_F(RecordTest, SharedFileRefreshesItsCountBeforeEachRead) {
    DbfWriter w;
    w.field("A", 'C', 6).field("B", 'N', 4);
    // Six records are written, but the header claims four, so records 5 and 6 are in the file yet
    // not counted.
    for (int r = 1; r <= 6; ++r) w.record({std::to_string(r)});
    w.recordCount(4);
    std::string path = w.write(dir, "GROW.DBF");
    int32_t shared = Open(path, kDriverMode);
#ifndef _WIN32
    // A file opened without sharing cannot be changed by others on Windows;
    // elsewhere it can, and its count stays the one of the open.
    int32_t alone = Open(path, kAloneMode);
#endif
    // Record 5 exists in the file, but the count of 4 in the header puts it out of range.
    EXPECT_EQ(GotoRecord(shared, 5), XB_E_REPOSITION);
    EXPECT_EQ(GotoRecord(shared, 4), XB_OK);
    EXPECT_EQ(Control(shared)->blockCount, 1u);  // the block stops at the fourth record
    // Header bytes 4..7 hold the record count as a little-endian 32-bit number. Setting them to 6
    // counts the two extra records, and the shared handle sees this before its next read.
    PatchFile(path, 4, {6, 0, 0, 0});            // another program adds two records
    EXPECT_EQ(GotoRecord(shared, 5), XB_OK);
    EXPECT_EQ(CurrentA(shared), 5);
    EXPECT_EQ(GotoRecord(shared, 6), XB_OK);
#ifndef _WIN32
    // The unshared handle still uses the count of 4 that it read at open.
    EXPECT_EQ(GotoRecord(alone, 5), XB_E_REPOSITION);
#endif
    // Shrinking the count to 2 makes record 3 unreachable, although the handle read it before.
    PatchFile(path, 4, {2, 0, 0, 0});
    EXPECT_EQ(GotoRecord(shared, 3), XB_E_REPOSITION);
}

TEST_F(RecordTest, DeletedRecordsComeBackWithWarning201) {
    DbfWriter w;
    w.field("A", 'C', 6).field("B", 'N', 4);
    // Records 2 and 3 are written with the deletion mark. Record 4 is written live, and its flag
    // byte is changed below. Records 3 and 5 leave field B blank.
    w.record({"1", "1"}).record({"2", "2"}, true).record({"3", ""}, true).rawRecord(w.encode({"4"})).record({"5"});
    std::vector<uint8_t> bytes = w.bytes();
    // The record offset points at the flag byte that begins the record.
    bytes[w.RecordOffset(4)] = 0;  // any byte but a blank marks a deleted record
    std::string path = dir.write("DEL.DBF", bytes);
    int32_t h = Open(path);
    const int32_t expected[] = {XB_OK, XB_W_DELETED, XB_W_DELETED, XB_W_DELETED, XB_OK};
    for (int32_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(GotoRecord(h, n), expected[n - 1]) << n;
        EXPECT_EQ(GetLastResult(), expected[n - 1]);
        EXPECT_EQ(Control(h)->currentRecord, n);
        // A deletion warning still moves to the record and fills the buffer, so its fields read
        // normally.
        EXPECT_EQ(CurrentA(h), n);  // delivered all the same
    }
    // A whole-record read keeps 201 although field B of record 3 is blank,
    // and gives 0 for a live record whose fields are blank.
    uint8_t image[64];
    EXPECT_EQ(GetRecord(h, image, 3), XB_W_DELETED);
    // The first byte of the image is the record's flag byte as stored.
    EXPECT_EQ(image[0], '*');
    EXPECT_EQ(GetRecord(h, image, 5), XB_OK);
    EXPECT_EQ(image[0], ' ');
}

TEST_F(RecordTest, CutOffFileServesEveryWholeRecord) {
    // The header counts 24 records, the file holds 20 and half of the 21st.
    DbfWriter w;
    // Without the end-of-file byte, cutting the file's tail cuts into record 21 itself.
    w.field("A", 'C', 6).field("B", 'N', 4).recordCount(24).endOfFileByte(false);
    for (int r = 1; r <= 21; ++r) w.record({std::to_string(r)});
    std::vector<uint8_t> bytes = w.bytes();
    // Records are 11 bytes, so dropping 5 bytes leaves 6 of record 21's 11 bytes in the file.
    bytes.resize(bytes.size() - 5);
    std::string path = dir.write("CUT.DBF", bytes);
    // Both the block-buffered path and the direct path must treat the cut the same way.
    for (uint32_t mode : {kDriverMode, kDriverMode | XB_OPEN_DIRECT}) {
        int32_t h = Open(path, mode);
        int32_t capacity = 8;
        if (!(mode & XB_OPEN_DIRECT)) {
            // Eight records per block, set only on the buffered path.
            ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);
        }
        for (int32_t n = 1; n <= 20; ++n) {
            ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
            EXPECT_EQ(CurrentA(h), n);
        }
        for (int32_t n = 21; n <= 24; ++n) {
            // Records 21..24 are counted but cannot be read whole. Each fails with XB_E_READ and
            // keeps record 20 as the current record.
            EXPECT_EQ(GotoRecord(h, n), XB_E_READ) << n;
            EXPECT_EQ(Control(h)->currentRecord, 20);
            if (!(mode & XB_OPEN_DIRECT)) {
                // After a failed read the buffered path holds no records in its block.
                EXPECT_EQ(Control(h)->blockCount, 0u);
            }
        }
        EXPECT_EQ(GotoRecord(h, 17), XB_OK);  // 17..24 short: record 17 alone
        EXPECT_EQ(CurrentA(h), 17);
        // 9..16 lie wholly in the file, so the buffered block fills to its capacity of 8.
        EXPECT_EQ(GotoRecord(h, 9), XB_OK);  // a whole block again
        if (!(mode & XB_OPEN_DIRECT)) {
            EXPECT_EQ(Control(h)->blockCount, 8u);
        }
        // Closed before the other mode reopens the same file.
        EXPECT_EQ(DataClose(h), XB_OK);
    }
}

TEST_F(RecordTest, ThePlaceOfARecordThatCouldNotBeRead) {
    // The header counts 24 records, the file holds 20 and half of the 21st.
    DbfWriter w;
    // One six-character field gives 7-byte records, so removing 3 bytes leaves 4 bytes of record
    // 21.
    w.field("A", 'C', 6).recordCount(24).endOfFileByte(false);
    for (int r = 1; r <= 21; ++r) w.record({std::to_string(r)});
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(bytes.size() - 3);
    int32_t h = Open(dir.write("CUT.DBF", bytes));
    struct Case {
        uint32_t n;
        RecordPlace want;
    };
    // pastEnd counts the counted records, from n through the last counted one, that lie beyond the
    // file's whole records. For 21 that is 21..24, which gives 4; for 24 it gives 1; for a record
    // held whole it gives 0. A record past the count sets pastCount instead.
    const Case cases[] = {
        {20, {false, true, 0}},   // whole in the file
        {21, {false, false, 4}},  // cut short: it and the three after it lie past the end
        {24, {false, false, 1}},  // the last counted
        {25, {true, true, 0}},    // past the count held
    };
    for (const Case& c : cases) {
        // Starts from values opposite to every expected answer, so each field of the result must
        // be written by the call.
        RecordPlace place = {true, false, 99};
        ASSERT_EQ(DataRecordPlace(h, c.n, &place), XB_OK) << c.n;
        EXPECT_EQ(place.pastCount, c.want.pastCount) << c.n;
        EXPECT_EQ(place.inFile, c.want.inFile) << c.n;
        EXPECT_EQ(place.pastEnd, c.want.pastEnd) << c.n;
    }
    RecordPlace place;
    EXPECT_EQ(DataRecordPlace(h + 1, 1, &place), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataClose(h), XB_OK);
}

TEST_F(RecordTest, RecordBeyondTheSeekRangeFails) {
    DbfWriter w;
    // A field of 99 characters gives 100-byte records, and a header count of 0x7FFFFFFF promises
    // far more data than the file holds.
    w.field("A", 'C', 99).recordCount(0x7FFFFFFF);
    w.record({"first"});
    std::string path = w.write(dir, "HUGE.DBF");
    int32_t h = -1;
    // Called directly rather than through Open, because the open must return this exact warning
    // for the count that does not match the file's length.
    ASSERT_EQ(DataOpen(&h, path.c_str(), kDriverMode, nullptr), XB_W_FILE_LENGTH);
    EXPECT_EQ(GotoRecord(h, 1), XB_OK);
    // (1000 − 1) × 100 bytes is about 100 KB: a valid seek that reads past the end.
    EXPECT_EQ(GotoRecord(h, 1000), XB_E_READ);             // within reach, past the end
    // (30000000 − 1) × 100 is about 3,000,000,000 bytes, which is above 2^31 − 1.
    EXPECT_EQ(GotoRecord(h, 30000000), XB_E_SEEK);         // 3 GB: beyond a 32-bit seek
    // (42949674 − 1) × 100 = 4,294,967,300 is 4 more than 2^32. Cut to 32 bits, it would point
    // just past the header, so the offset must be checked before it is narrowed.
    EXPECT_EQ(GotoRecord(h, 42949674), XB_E_SEEK);         // wraps to a small offset on 32 bits
    // Neither kind of failure moves the position away from record 1.
    EXPECT_EQ(Control(h)->currentRecord, 1);
}

// ---------------------------------------------------------------------------
// Fields.

struct FieldCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    // A letter type or a small binary type code, as the table uses both.
    uint8_t type;
    uint16_t length;
    std::string stored;       // exact stored bytes (padded with blanks to length)
    // The code that both GetField and GetLastResult must report.
    int32_t rc;
    // Exactly the bytes GetField must write. Its length is also where the check for a write past
    // the end begins.
    std::vector<uint8_t> out;  // expected output bytes
};

// Raw bytes with no terminating zero.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Text(const std::string& s) {  // with its zero byte
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// The double in the machine's own byte order, as GetField writes it.
std::vector<uint8_t> DoubleBytes(double x) {
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &x, 8);
    return v;
}
// The int32 in the machine's own byte order, as GetField writes it.
std::vector<uint8_t> LongBytes(int32_t x) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &x, 4);
    return v;
}

// Each case puts one field X between two 2-byte C fields and reads it with GetField. A blank field
// gives XB_W_FIELD_CUT with a type-specific filler. N and F read a leading number, like strtod,
// after skipping blanks. M and B give an int32 that saturates at its limits. D is checked as a
// real date and is cut to ten characters. L maps known bytes to 1 or 0 and writes nothing for
// others. G and type 12 write nothing.
const FieldCase kFieldCases[] = {
    {"C keeps trailing blanks", 'C', 10, "ABC", XB_OK, Text("ABC       ")},
    {"C blank", 'C', 10, "", XB_W_FIELD_CUT, Text("          ")},
    {"C leading blank", 'C', 5, " ab", XB_OK, Text(" ab  ")},
    {"C with a zero byte", 'C', 4, std::string("a\0b", 3), XB_OK, Bytes(std::string("a\0b \0", 5))},
    {"C of length 0 is never blank", 'C', 0, "", XB_OK, Text("")},
    {"D in format 15", 'D', 8, "19970205", XB_OK, Text("19970205")},
    {"D blank", 'D', 8, "", XB_W_FIELD_CUT, Text("        ")},
    {"D 31 November", 'D', 8, "19971131", XB_E_INVALID_DATE, Text("19971131")},
    {"D not digits", 'D', 8, "ABCDEFGH", XB_E_INVALID_DATE, Text("ABCDEFGH")},
    {"D partly blank", 'D', 8, "1997    ", XB_E_INVALID_DATE, Text("1997    ")},
    {"D of zero bytes", 'D', 8, std::string(8, '\0'), XB_E_INVALID_DATE, Text(std::string(8, '\0'))},
    {"D year 1", 'D', 8, "00010101", XB_OK, Text("00010101")},
    {"D of length 6", 'D', 6, "970205", XB_E_INVALID_DATE, Text("970205")},
    {"D of length 12 is cut to 10", 'D', 12, "199702051234", XB_E_INVALID_DATE, Text("1997020512")},
    {"N blank", 'N', 8, "", XB_W_FIELD_CUT, DoubleBytes(0.0)},
    {"N after blanks", 'N', 7, "  12.50", XB_OK, DoubleBytes(12.5)},
    {"N negative", 'N', 4, "  -3", XB_OK, DoubleBytes(-3.0)},
    {"N stops at a non-digit", 'N', 6, "12a.50", XB_OK, DoubleBytes(12.0)},
    {"N not a number", 'N', 4, "abcd", XB_OK, DoubleBytes(0.0)},
    {"N of asterisks holds no value", 'N', 6, "******", XB_W_FIELD_CUT, DoubleBytes(0.0)},
    {"N of asterisks between blanks", 'N', 8, " *****  ", XB_W_FIELD_CUT, DoubleBytes(0.0)},
    {"F of asterisks", 'F', 4, "****", XB_W_FIELD_CUT, DoubleBytes(0.0)},
    {"N with a '*' after a digit", 'N', 5, " 1*23", XB_OK, DoubleBytes(1.0)},
    {"N with a '*' before a digit", 'N', 5, " *123", XB_OK, DoubleBytes(0.0)},
    {"N of length 0", 'N', 0, "", XB_OK, DoubleBytes(0.0)},
    {"F", 'F', 10, " 1.5e3", XB_OK, DoubleBytes(1500.0)},
    {"N longer than 103 bytes", 'N', 200, std::string(195, ' ') + "12.25", XB_OK, DoubleBytes(12.25)},
    {"N of 255 bytes", 'N', 255, std::string(250, ' ') + "-7.75", XB_OK, DoubleBytes(-7.75)},
    {"M block number", 'M', 10, "        12", XB_OK, LongBytes(12)},
    {"M blank", 'M', 10, "", XB_W_FIELD_CUT, LongBytes(0)},
    {"M with a sign", 'M', 10, "  -5      ", XB_OK, LongBytes(-5)},
    {"M too large saturates", 'M', 12, "999999999999", XB_OK, LongBytes(INT32_MAX)},
    {"M far too negative saturates", 'M', 12, "-99999999999", XB_OK, LongBytes(INT32_MIN)},
    {"M no digits", 'M', 10, "abc", XB_OK, LongBytes(0)},
    {"M longer than 103 bytes", 'M', 150, std::string(140, ' ') + "77", XB_OK, LongBytes(77)},
    {"B", 'B', 10, "       300", XB_OK, LongBytes(300)},
    {"L y", 'L', 1, "y", XB_OK, {1}},
    {"L Y", 'L', 1, "Y", XB_OK, {1}},
    {"L T", 'L', 1, "T", XB_OK, {1}},
    {"L t", 'L', 1, "t", XB_OK, {1}},
    {"L byte 1", 'L', 1, "\x01", XB_OK, {1}},
    {"L n", 'L', 1, "n", XB_OK, {0}},
    {"L N", 'L', 1, "N", XB_OK, {0}},
    {"L F", 'L', 1, "F", XB_OK, {0}},
    {"L f", 'L', 1, "f", XB_OK, {0}},
    {"L byte 0", 'L', 1, std::string(1, '\0'), XB_OK, {0}},
    {"L blank", 'L', 1, "", XB_W_FIELD_CUT, {'?'}},
    {"L unknown byte writes nothing", 'L', 1, "?", XB_OK, {}},
    {"L of length 0 writes nothing", 'L', 0, "", XB_OK, {}},
    {"L looks at the first byte only", 'L', 3, "Tx ", XB_OK, {1}},
    {"type 1", 1, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", XB_OK, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"type 1 blank", 1, 8, "", XB_W_FIELD_CUT, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"type 1 shorter than 8", 1, 3, "\x09\x08\x07", XB_OK, {9, 8, 7}},
    {"type 2", 2, 4, "\x01\x02\x03\x04", XB_OK, {1, 2, 3, 4}},
    {"type 2 longer than 4", 2, 6, "\x01\x02\x03\x04\x05\x06", XB_OK, {1, 2, 3, 4}},
    {"type 3", 3, 4, "\xFF\xFE\xFD\xFC", XB_OK, {0xFF, 0xFE, 0xFD, 0xFC}},
    {"type 4 blank", 4, 4, "", XB_W_FIELD_CUT, {0, 0, 0, 0}},
    {"type 5", 5, 2, "\x34\x12", XB_OK, {0x34, 0x12}},
    {"type 6 blank", 6, 2, "", XB_W_FIELD_CUT, {0, 0}},
    {"G writes nothing", 'G', 10, "         1", XB_OK, {}},
    {"G blank writes nothing", 'G', 10, "", XB_W_FIELD_CUT, {}},
    {"type 12 writes nothing", 12, 4, "abcd", XB_OK, {}},
};

TEST_F(RecordTest, GetFieldGivesEachNaturalForm) {
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(c.what);
        DbfWriter w;
        // Non-empty neighbours on both sides show any misplaced field offset or any read past the
        // field's length.
        w.field("LEAD", 'C', 2).field("X", c.type, c.length).field("TAIL", 'C', 2);
        // Padding with blanks makes a stored string shorter than the field a blank-padded value.
        // Byte 0, the flag byte, stays blank, so the record is live.
        std::vector<uint8_t> record(w.naturalRecordLength(), ' ');
        // Offset 3 skips the flag byte and the two bytes of LEAD.
        std::memcpy(&record[3], c.stored.data(), c.stored.size());
        // LEAD is made non-blank, so a blank test that strayed into the field before X would not
        // find blanks.
        record[1] = record[2] = 'L';
        w.rawRecord(record);
        std::string path = w.write(dir, "F.DBF");
        int32_t h = Open(path);
        ASSERT_EQ(GotoRecord(h, 1), XB_OK);

        // 300 bytes is more than the longest field used (255). 0xEE marks every byte that GetField
        // has not written.
        std::vector<uint8_t> out(300, 0xEE);
        EXPECT_EQ(GetField(h, 1, out.data()), c.rc);
        EXPECT_EQ(GetLastResult(), c.rc);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.out.size()), c.out);
        EXPECT_EQ(out[c.out.size()], 0xEE) << "written beyond the natural form";
        // Closed each time because the next case writes F.DBF again.
        EXPECT_EQ(DataClose(h), XB_OK);
    }
}

TEST_F(RecordTest, NumbersReadExactlyAsTheCLibraryReadsThem) {
    // Plain decimals are read without strtod; every text must still give
    // strtod's double, bit for bit (the sign of zero included).
    std::vector<std::string> texts = {
        "0", "-0", "-0.00", "+7", ".5", "5.", "-.25", "1e5", "1E-2", "0x1A", "12a.50", "1 2", "-", ".", "+.",
        "inf", "nan", "999999999999999", "9999999999999999", "0.0001", "0.00001", "123456789012.345",
        "12345678901.2345", "1234567890.12345", "000000000000012", "-9007199254740993", "4503599627370497.5",
        "0.1", "0.3", "2.675", "1.005", "-1234.5678", "\t12", "12\t", " 1", std::string("12\0 5", 5),
    };
    // A fixed seed makes the 4000 generated texts the same on every run.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 4000; ++i) {
        // Shifting by 8 drops the low bits, which cycle quickly in a power-of-two linear
        // congruential generator. This gives 1..17 digits and 0..6 decimals.
        const int digits = 1 + static_cast<int>(next() >> 8) % 17;
        const int decimals = static_cast<int>(next() >> 8) % 7;
        std::string t;
        for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + (next() >> 8) % 10);
        // The point is inserted only when there are fewer decimals than digits. For example,
        // "12345" with 2 decimals becomes "123.45", while 3 digits with 5 decimals stay a whole
        // number.
        if (decimals > 0 && decimals < digits) t.insert(t.size() - static_cast<size_t>(decimals), ".");
        if (next() & 0x100) t = "-" + t;
        texts.push_back(t);
    }
    DbfWriter w;
    // Twenty characters hold the longest text, "4503599627370497.5" (18), as well as a sign, 17
    // digits and a point (19).
    w.field("N", 'N', 20, 4);
    for (const std::string& t : texts) w.record({t});
    int32_t h = Open(w.write(dir, "NUMS.DBF"), kAloneMode);
    for (size_t i = 0; i < texts.size(); ++i) {
        // Texts such as "-" or "." may come with a warning; only a failure stops the loop.
        ASSERT_GE(GotoRecord(h, static_cast<int32_t>(i + 1)), 0);
        double got = 0;
        ASSERT_GE(GetField(h, 0, &got), 0);
        // GetFieldRaw writes no terminating zero, so the zeroed 21st byte ends the string for
        // strtod.
        char stored[21] = {};
        ASSERT_EQ(GetFieldRaw(h, 0, stored), XB_OK);
        // strtod skips the leading blanks and stops at the trailing ones. It also stops at a zero
        // byte, as in "12\0 5".
        const double expected = std::strtod(stored, nullptr);
        // Bits are compared rather than values, so 0 and −0 differ and a NaN is still checked.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "\"" << stored << "\" gives " << got << ", strtod " << expected;
    }
}

TEST_F(RecordTest, BlankDateTakesThePictureOfTheCurrentFormat) {
    struct Case { int32_t code; std::string blank; std::string date; };
    // The date code, the picture a blank date gives under it, and how 5 February 1997 is shown.
    const Case cases[] = {
        {2, "  /  /  ", "02/05/97"},     {3, "  /  /    ", "02/05/1997"}, {4, "  .  .  ", "97.02.05"},
        {5, "    .  .  ", "1997.02.05"}, {6, "  .  .  ", "05.02.97"},     {7, "  .  .    ", "05.02.1997"},
        {8, "  /  /  ", "05/02/97"},     {9, "  /  /    ", "05/02/1997"}, {10, "  /  /  ", "05/02/97"},
        {11, "  /  /    ", "05/02/1997"}, {12, "  -  -  ", "05-02-97"},   {13, "  -  -    ", "05-02-1997"},
        {15, "        ", "19970205"},     {16, "      ", "050297"},         {19, "    /   ", "1997/036"},
    };
    DbfWriter w;
    w.field("D", 'D', 8);
    w.record({""}).record({"19970205"});
    int32_t h = Open(w.write(dir, "D.DBF"));
    for (const Case& c : cases) {
        ASSERT_EQ(SetDateFormat(c.code), XB_OK);
        char out[16];
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(GotoRecord(h, 1), XB_OK);
        // A blank date warns and writes the blank picture of the current format.
        EXPECT_EQ(GetField(h, 0, out), XB_W_FIELD_CUT) << c.code;
        // The picture must be followed by its zero byte, with the next byte untouched.
        EXPECT_EQ(std::string(out, c.blank.size() + 2), c.blank + '\0' + '#') << c.code;
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(GotoRecord(h, 2), XB_OK);
        EXPECT_EQ(GetField(h, 0, out), XB_OK) << c.code;
        EXPECT_EQ(std::string(out, c.date.size() + 1), c.date + '\0') << c.code;
        // For forms shorter than nine characters, only byte 9 is checked, so bytes between the
        // terminator and byte 9 may be written. Code 16 puts "050297" and its zero in bytes 0..6.
        EXPECT_EQ(out[c.date.size() < 9 ? 9 : c.date.size() + 1], '#') << c.code;
    }
    // Codes without a shape: a blank date writes nothing, a stored one fails
    // with -212 and leaves its characters.
    for (int32_t code : {1, 14, 17, 18}) {
        ASSERT_EQ(SetDateFormat(code), XB_OK);
        char out[16];
        std::memset(out, '#', sizeof out);
        ASSERT_EQ(GotoRecord(h, 1), XB_OK);
        EXPECT_EQ(GetField(h, 0, out), XB_W_FIELD_CUT);
        // Not even the terminating zero is written.
        EXPECT_EQ(out[0], '#');
        ASSERT_EQ(GotoRecord(h, 2), XB_OK);
        EXPECT_EQ(GetField(h, 0, out), XB_E_INVALID_COMMAND) << code;
        // The stored eight digits come back with their zero byte, even though the call fails.
        EXPECT_STREQ(out, "19970205");
    }
}

TEST_F(RecordTest, TextRawAndByNameSiblings) {
    DbfWriter w;
    w.field("NAME", 'C', 6).field("AMOUNT", 'N', 7, 2).field("BORN", 'D', 8).field("FLAG", 'L', 1);
    w.record({"Ann", "12.50", "19970205", "T"}).record({"", "", "", ""});
    int32_t h = Open(w.write(dir, "S.DBF"));
    ASSERT_EQ(GotoRecord(h, 1), XB_OK);

    char out[32];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetFieldText(h, 1, out), XB_OK);
    // GetFieldText returns an N field as its stored text, leading blanks included, rather than as
    // a double.
    EXPECT_STREQ(out, "  12.50");
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetFieldRaw(h, 2, out), XB_OK);
    // A raw read copies the eight stored bytes and adds no zero byte, so the ninth byte is still
    // '#'.
    EXPECT_EQ(std::string(out, 9), "19970205#");
    std::memset(out, '#', sizeof out);
    // "flag", "Name" and "amount" all find their fields, so names are matched without regard to
    // case.
    EXPECT_EQ(GetFieldTextByName(h, "flag", out), XB_OK);
    EXPECT_STREQ(out, "T");
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetFieldRawByName(h, "Name", out), XB_OK);
    // Raw C bytes keep their trailing blanks, and nothing follows them.
    EXPECT_EQ(std::string(out, 7), "Ann   #");
    double amount = 0;
    EXPECT_EQ(GetFieldByName(h, "amount", &amount), XB_OK);
    EXPECT_EQ(amount, 12.5);

    ASSERT_EQ(GotoRecord(h, 2), XB_OK);
    std::memset(out, '#', sizeof out);
    // A blank field read as text still writes its blanks and a zero, along with the warning.
    EXPECT_EQ(GetFieldText(h, 1, out), XB_W_FIELD_CUT);
    EXPECT_STREQ(out, "       ");
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(GetFieldRaw(h, 1, out), XB_OK);  // no blank test for raw bytes
    EXPECT_EQ(std::string(out, 8), "       #");
    // A blank logical field gives '?' through the by-name call too, as in the L blank case.
    EXPECT_EQ(GetFieldByName(h, "FLAG", out), XB_W_FIELD_CUT);
    EXPECT_EQ(out[0], '?');

    struct Fault { const char* what; int32_t rc; int32_t got; };
    // Each call is made while the array is built; only the codes are compared afterwards. Indexes
    // start at 0, so 4 is past the fourth field. "NAM" and "NAMES" fail because a name must match
    // whole, not by prefix.
    const Fault faults[] = {
        {"GetField -1", XB_E_FIELD_COUNT, GetField(h, -1, out)},
        {"GetField past the last", XB_E_FIELD_COUNT, GetField(h, 4, out)},
        {"GetFieldText past the last", XB_E_FIELD_COUNT, GetFieldText(h, 4, out)},
        {"GetFieldRaw -1", XB_E_FIELD_COUNT, GetFieldRaw(h, -1, out)},
        {"GetField no output", XB_E_NULL, GetField(h, 0, nullptr)},
        {"GetFieldText no output", XB_E_NULL, GetFieldText(h, 0, nullptr)},
        {"GetFieldRaw no output", XB_E_NULL, GetFieldRaw(h, 0, nullptr)},
        {"GetField bad handle", XB_E_INVALID_HANDLE, GetField(h + 1, 0, out)},
        {"GetFieldByName unknown", XB_E_FIELD_NAME, GetFieldByName(h, "NOPE", out)},
        {"GetFieldTextByName unknown", XB_E_FIELD_NAME, GetFieldTextByName(h, "NAM", out)},
        {"GetFieldRawByName unknown", XB_E_FIELD_NAME, GetFieldRawByName(h, "NAMES", out)},
        {"GetFieldByName no name", XB_E_NULL, GetFieldByName(h, nullptr, out)},
        {"GetFieldByName bad handle", XB_E_INVALID_HANDLE, GetFieldByName(-1, "NAME", out)},
    };
    for (const Fault& f : faults) EXPECT_EQ(f.got, f.rc) << f.what;
}

TEST_F(RecordTest, RecordImageSlotsAreFixedByType) {
    DbfWriter w;
    w.field("C", 'C', 10).field("D", 'D', 8).field("N", 'N', 8, 2).field("L", 'L', 1).field("M", 'M', 10);
    w.record({"ABC", "19970205", "-1.25", "y", "42"});
    int32_t h = Open(w.write(dir, "IMG.DBF"));
    // The flag byte comes first. C 10 takes 11 bytes (text plus zero), ending at 12. D takes 11
    // (ten characters plus zero). N takes a double (8). L takes one byte, and M takes an int32,
    // ending at 36.
    const int32_t expectedStarts[] = {1, 12, 23, 31, 32};
    int32_t start = 1;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(start, expectedStarts[i]);
        // The letter picks the type of field i, in the order the fields were declared.
        start += DataImageSlotWidth(static_cast<uint8_t>("CDNLM"[i]), w.fields()[i].length);
    }
    EXPECT_EQ(start, 36);

    std::vector<uint8_t> image(64, 0xEE);
    ASSERT_EQ(GetRecord(h, image.data(), 1), XB_OK);
    EXPECT_EQ(image[0], ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[1])), "ABC       ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[12])), "19970205");
    double n = 0;
    std::memcpy(&n, &image[23], 8);
    EXPECT_EQ(n, -1.25);
    EXPECT_EQ(image[31], 1);
    int32_t m = 0;
    std::memcpy(&m, &image[32], 4);
    EXPECT_EQ(m, 42);
    // Nothing is written past the last slot.
    for (size_t i = 36; i < image.size(); ++i) ASSERT_EQ(image[i], 0xEE) << i;
    // GetRecord also moves the position to the record it read.
    EXPECT_EQ(Control(h)->currentRecord, 1);
}

TEST_F(RecordTest, RecordImageFailsOnABadDateAndStillReadsTheRecord) {
    DbfWriter w;
    // The C slot is 4 bytes (1..4), so the D slot starts at byte 5 and the N slot at 16.
    w.field("C", 'C', 3).field("D", 'D', 8).field("N", 'N', 3);
    w.record({"abc", "19971131", "7"});
    int32_t h = Open(w.write(dir, "BADD.DBF"));
    std::vector<uint8_t> image(64, 0xEE);
    EXPECT_EQ(GetRecord(h, image.data(), 1), XB_E_INVALID_DATE);
    // The invalid date's characters are still copied into its slot.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[5])), "19971131");
    EXPECT_EQ(image[16], 0xEE);  // the loop stopped at the date
    EXPECT_EQ(Control(h)->currentRecord, 1);
}

TEST_F(RecordTest, RecordImageNeverSpillsPastShortSlots) {
    // B of length 2 (its 32-bit value is cut to the slot), L of length 0
    // and a binary type 1 of length 3, all at the end of the image.
    DbfWriter w;
    // Each of these slots is narrower than the natural form of its type would be elsewhere.
    w.field("A", 'C', 2).field("L0", 'L', 0).field("BIN", 1, 3).field("B", 'B', 2);
    // The flag byte, "xy" for A, nothing for L0, bytes 7 8 9 for BIN, and "12" for B.
    w.rawRecord({' ', 'x', 'y', 7, 8, 9, '1', '2'});
    int32_t h = Open(w.write(dir, "SHORT.DBF"));
    std::vector<uint8_t> image(32, 0xEE);
    ASSERT_EQ(GetRecord(h, image.data(), 1), XB_OK);
    // 1 flag + 3 (C) + 0 (L) + 3 (type 1) + 2 (B) = 9 bytes.
    const std::vector<uint8_t> expected = {' ', 'x', 'y', 0, 7, 8, 9, 12, 0};
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 9), expected);
    for (size_t i = 9; i < image.size(); ++i) ASSERT_EQ(image[i], 0xEE) << i;
}

// Before any record is read, the record buffer holds blanks only.
TEST_F(RecordTest, FieldsOfTheBlankRecordBufferBeforeAnyRead) {
    DbfWriter w;
    w.field("A", 'C', 3).field("N", 'N', 5);
    w.record({"abc", "5"});
    int32_t h = Open(w.write(dir, "B.DBF"));
    double x = 1;
    // Reading field N of that buffer gives the blank warning and 0.0, not record 1's 5.
    EXPECT_EQ(GetField(h, 1, &x), XB_W_FIELD_CUT);
    EXPECT_EQ(x, 0.0);
}

// g_currentDataFile is the control block of whichever handle a call last selected. Field reads
// select their handle too, not only moves.
TEST_F(RecordTest, CurrentDataFileFollowsTheSelection) {
    int32_t a = Open(Numbered(3, "A.DBF"));
    int32_t b = Open(Numbered(5, "B.DBF"));
    ASSERT_EQ(GotoRecord(a, 2), XB_OK);
    EXPECT_EQ(g_currentDataFile, Control(a));
    ASSERT_EQ(GotoRecord(b, 4), XB_OK);
    EXPECT_EQ(g_currentDataFile, Control(b));
    // Reading a field through handle a selects a again, and a keeps its own position, 2.
    EXPECT_EQ(CurrentA(a), 2);
    EXPECT_EQ(g_currentDataFile, Control(a));
    EXPECT_EQ(GotoRecord(99, 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(g_currentDataFile, Control(a));  // a failed selection keeps the current file
    ASSERT_EQ(DataClose(a), XB_OK);
    // Closing the selected file leaves no file selected, rather than falling back to b.
    EXPECT_EQ(g_currentDataFile, nullptr);
    // b still answers from its own position, 4, once it is named again.
    EXPECT_EQ(CurrentA(b), 4);
}

}  // namespace

namespace {

// A number field's text read the quick way (a plain whole number, a plain
// decimal) gives what the general reading of the text gives, and any other
// text is left to that reading.
TEST_F(RecordTest, PlainNumbersReadTheQuickWayAsTheGeneralReadingDoes) {
    const struct {
        // Each text fills the 12-byte field exactly, so no padding changes it.
        const char* text;  // the field's 12 bytes
        // True only for unsigned digits, at most 9 of them, between blanks, optionally with a
        // point and zero decimals. "      12.   " and "5.00" qualify; "5.50", the 10-digit
        // "1234567890", the 12-digit "000000000012" and "-5" do not.
        bool whole;        // a plain whole number of at most 9 digits
    } rows[] = {
        {"           7", true},  {"  123456789 ", true},  {" 0          ", true},  {"      12.   ", true},
        {"       5.00 ", true},  {"       5.50 ", false}, {"1234567890  ", false}, {"4294967296  ", false},
        {"000000000012", false}, {"      -5    ", false}, {"     +5     ", false}, {"            ", false},
        {"   ***      ", false}, {"    1.0e3   ", false}, {"   123.4567 ", false}, {"   -0.3     ", false},
        {"  0.1       ", false}, {"  9.99999   ", false}, {" 12 34      ", false}, {"   5*       ", false},
    };
    DbfWriter w;
    w.field("N", 'N', 12, 4);
    for (const auto& r : rows) w.record({r.text});
    const int32_t handle = Open(w.write(dir, "NUMBERS.DBF"));
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::string text = rows[i].text;
        SCOPED_TRACE("'" + text + "'");
        ASSERT_EQ(GotoRecord(handle, static_cast<int32_t>(i + 1)), XB_OK);
        // A view of the current record's bytes, used here only by ViewWholeNumber.
        RecordView view{};
        ASSERT_EQ(DataRecordView(handle, &view), XB_OK);
        // All bits are set, so a result left unwritten can never equal a small parsed number.
        uint32_t whole = 0xFFFFFFFF;
        EXPECT_EQ(ViewWholeNumber(view, 0, &whole), rows[i].whole);
        double value = -1;
        const int32_t rc = GetField(handle, 0, &value);
        if (rows[i].whole) {
            EXPECT_EQ(rc, XB_OK);
            // The quick reading must give the same double that GetField gives.
            EXPECT_EQ(static_cast<double>(whole), value);
        }
        // Text that is a number as the C library reads it, up to the blanks.
        const char* begin = text.c_str();
        char* end = nullptr;
        const double standard = std::strtod(begin, &end);
        // Compared only when strtod reads a number and nothing but blanks follows it. " 12 34", "
        // 5*", the all-blank field and "***" are skipped.
        if (end != begin && text.find_first_not_of(' ', static_cast<size_t>(end - begin)) == std::string::npos) {
            EXPECT_EQ(rc, XB_OK);
            EXPECT_EQ(standard, value) << "the quick reading differs from the standard one";
        }
    }
    // Closing checks that the handle stayed valid through every read.
    EXPECT_EQ(DataClose(handle), XB_OK);
}

}  // namespace
