// Opening data files: header and descriptor checks, the control record, the
// information queries, the block-buffer size, the record count and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "DbfWriter.h"
#include "EngineTest.h"
#include "TempDir.h"
#include "c_all/DATA.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The low byte is the compatibility code. FlagsFollowTheOpenMode shows that 0x0100 gives
// kDataReadOnly and 0x0400 gives kDataShared with kDataRefresh.
constexpr uint32_t kDriverMode = 0x0501;  // read-only, shared, code 1

// The number the next opened file descriptor gets: a file left open by a
// failed open would take it.
int NextFreeDescriptor() {
#ifndef _WIN32
    // POSIX open always returns the lowest unused descriptor, so opening and closing /dev/null
    // reveals the next free number. If that number grows across a failed DataOpen, a file was left
    // open. On Windows the value is constant, so the comparison always holds.
    int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
#else
    return 0;
#endif
}

// Each test gets its own TempDir for the files it writes, on top of EngineTest's setup.
struct DbfTest : EngineTest {

    // NAME C(10), AMOUNT N(8,2), BORN D(8), FLAG L(1), NOTES M(10): header
    // length 193, record length 38, two records.
    static DbfWriter People() {
        // The header is 32 bytes, plus five 32-byte descriptors, plus the terminator byte: 32 +
        // 160 + 1 = 193. The record is one deletion byte plus 10 + 8 + 8 + 1 + 10 = 38.
        DbfWriter w;
        w.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8);
        w.field("FLAG", 'L', 1).field("NOTES", 'M', 10);
        w.record({"Smith", "12.50", "19970131", "T", "1"});
        w.record({"Jones", "-3", "", "F", ""});
        return w;
    }

    TempDir dir;
};

TEST_F(DbfTest, OpensAWellFormedFile) {
    std::string path = People().write(dir, "PEOPLE.DBF");
    int32_t handle = -5, memo = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, &memo), XB_OK);
    EXPECT_EQ(GetLastResult(), XB_OK);
    EXPECT_GE(handle, 0);
    // memo reports the version byte, which the writer's default leaves at 0 even though NOTES is
    // an M field; hasMemo further down is set from the field types instead.
    EXPECT_EQ(memo, 0);
    EXPECT_EQ(UsedHandleCount(), 1);

    DataRecordInformation rec = {};
    ASSERT_EQ(DataRecordInfo(handle, &rec), XB_OK);
    EXPECT_EQ(rec.recordLength, 38);
    EXPECT_EQ(rec.fieldCount, 5);
    ASSERT_NE(rec.recordBuffer, nullptr);
    // Before any record is read, the record buffer holds 38 blanks.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.recordBuffer), 38), std::string(38, ' '));

    int32_t longest = 0;
    DataFieldInformation fields[5];
    ASSERT_EQ(DataFieldInfo(handle, &longest, fields), XB_OK);
    // longest is the greatest field length, the 10 shared by NAME and NOTES.
    EXPECT_EQ(longest, 10);
    const struct { const char* name; int32_t type, length, decimals; } expected[5] = {
        {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}, {"FLAG", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].type, expected[i].type);
        EXPECT_EQ(fields[i].length, expected[i].length);
        EXPECT_EQ(fields[i].decimals, expected[i].decimals);
    }

    // The control record: offsets and lengths in descriptor bytes 12-15.
    auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
    ASSERT_NE(d, nullptr);
    // Each offset is the one before it plus that field's length, starting at 1 after the deletion
    // byte: 1, 1 + 10, 11 + 8, 19 + 8, 27 + 1.
    const int32_t offsets[5] = {1, 11, 19, 27, 28};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(DataFieldOffset(d, i), offsets[i]);
        EXPECT_EQ(DataFieldLength(d, i), expected[i].length);
    }
    EXPECT_EQ(d->flags, kDataReadOnly | kDataShared | kDataRefresh);
    EXPECT_EQ(d->compatibility, 1);
    EXPECT_EQ(d->hasMemo, 1);
    EXPECT_EQ(d->recordOwned, 1);
    EXPECT_EQ(d->blockCapacity, 13u);  // 8 x 38 is below 512: 512 / 38
    // The block holds whole records, 13 x 38 = 494 bytes. Slot i starts at i x 38, and no record
    // is loaded yet.
    EXPECT_EQ(d->blockSize, 13u * 38);
    EXPECT_EQ(d->blockCount, 0u);
    for (uint32_t i = 0; i < d->blockCapacity; ++i) EXPECT_EQ(d->offsets[i], i * 38);
    EXPECT_STREQ(d->fileName, path.c_str());

    EXPECT_EQ(DataClose(handle), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 0);
    // The first close frees the slot, so the same handle number is then invalid.
    EXPECT_EQ(DataClose(handle), XB_E_INVALID_HANDLE);
}

// The header is 32 + 2 x 32 + 1 = 97 bytes and the record is 1 + 10 + 20 = 31 bytes. The size
// passes if it is exact, has one end byte, or has exactly one record more. Any other size, even
// one byte short, gives XB_W_FILE_LENGTH but still opens.
TEST_F(DbfTest, FileSizeMayCarryAnEndByteOrOneRecordMore) {
    // Header length 97 (two fields of 10 and 20), record length 31.
    struct Case { int extra; int32_t rc; };
    const Case cases[] = {{0, XB_OK}, {1, XB_OK}, {31, XB_OK}, {2, XB_W_FILE_LENGTH},
                          {30, XB_W_FILE_LENGTH}, {32, XB_W_FILE_LENGTH}, {-1, XB_W_FILE_LENGTH}};
    for (const Case& c : cases) {
        DbfWriter w;
        // Without an end byte the file is exactly header plus records, so each case adds or
        // removes bytes from a known size.
        w.updated(96, 12, 31).field("A", 'C', 10).field("B", 'C', 20).endOfFileByte(false);
        for (int r = 0; r < 3; ++r) w.record({"a", "b"});
        std::vector<uint8_t> bytes = w.bytes();
        ASSERT_EQ(bytes.size(), 97u + 3 * 31);
        // Extra bytes are filled with 0x1A. An extra of -1 wraps in the unsigned sum and so cuts
        // the last byte.
        bytes.resize(bytes.size() + c.extra, 0x1A);
        std::string path = dir.write("SIZE.DBF", bytes);
        int32_t handle = -5;
        EXPECT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), c.rc) << "extra " << c.extra;
        ASSERT_GE(handle, 0);  // a length warning keeps the file open
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

// One damaged header or descriptor per row, applied to People().
struct Damage {
    // Each patch sets one byte of People()'s file. Offset 0 is the version, 1 to 3 the update
    // date, 4 the record count, 8 and 9 the header length and 10 and 11 the record length.
    // Descriptors start at 32 and repeat every 32 bytes, with the type at +11, the length at +16
    // and the high length byte of a C field at +17.
    const char* what;
    std::vector<std::pair<uint32_t, uint8_t>> patches;
    uint32_t mode;
    int32_t rc;
    int truncateTo = -1;  // cut the file to this many bytes
};

// Header length 195 leaves 195 % 32 = 3 and has no terminator. Length 129 keeps three descriptors,
// 1 + 10 + 8 + 8 = 27, which is not 38. Length 0x0C80 points past the file. Bytes 165 to 170 fill
// NOTES's name to 11 bytes. The rows with two faults fix the order of the checks: code, then
// version, header length, name, type and record length.
const Damage kDamages[] = {
    {"version 0x30", {{0, 0x30}}, kDriverMode, XB_E_VERSION},
    {"version 0x04", {{0, 0x04}}, kDriverMode, XB_E_VERSION},
    {"version 0x00", {{0, 0x00}}, kDriverMode, XB_E_VERSION},
    {"header length remainder 3, no terminator", {{8, 195}, {192, 'X'}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"header length 64, no terminator, remainder 0: one descriptor", {{8, 64}}, kDriverMode,
     XB_E_RECORD_LENGTH},
    {"header length cuts the descriptors", {{8, 129}}, kDriverMode, XB_E_RECORD_LENGTH},
    {"header length 31", {{8, 31}, {9, 0}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"header length 34: no descriptor", {{8, 34}, {9, 0}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"header length 0 ", {{8, 0}, {9, 0}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"header length 0x8021: negative", {{8, 0x21}, {9, 0x80}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"header length 0xFFE0: negative", {{8, 0xE0}, {9, 0xFF}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"descriptors beyond the end", {{8, 0x80}, {9, 0x0C}}, kDriverMode, XB_E_READ},
    {"file shorter than a header", {}, kDriverMode, XB_E_READ, 20},
    {"name of 11 bytes", {{32, 'A'}, {33, 'B'}, {34, 'C'}, {35, 'D'}, {36, 'E'}, {37, 'F'}, {38, 'G'},
                          {39, 'H'}, {40, 'I'}, {41, 'J'}, {42, 'K'}}, kDriverMode, XB_E_FIELD_NAME},
    {"last name of 11 bytes", {{165, 'S'}, {166, 'X'}, {167, 'Y'}, {168, 'Z'}, {169, 'W'}, {170, 'V'}},
     kDriverMode, XB_E_FIELD_NAME},
    {"type I", {{43, 'I'}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type Y", {{75, 'Y'}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type T", {{107, 'T'}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type P", {{139, 'P'}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type E", {{171, 'E'}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type byte 0", {{43, 0}}, kDriverMode, XB_E_FIELD_TYPE},
    {"type byte 7", {{43, 7}}, kDriverMode, XB_E_FIELD_TYPE},
    {"name checked before type", {{32, 'A'}, {33, 'B'}, {34, 'C'}, {35, 'D'}, {36, 'E'}, {37, 'F'},
                                  {38, 'G'}, {39, 'H'}, {40, 'I'}, {41, 'J'}, {42, 'K'}, {43, 'I'}},
     kDriverMode, XB_E_FIELD_NAME},
    {"record length one short", {{10, 37}}, kDriverMode, XB_E_RECORD_LENGTH},
    {"record length 0", {{10, 0}, {11, 0}}, kDriverMode, XB_E_RECORD_LENGTH},
    {"record length negative", {{10, 0x26}, {11, 0x80}}, kDriverMode, XB_E_RECORD_LENGTH},
    {"C length high byte", {{49, 1}}, kDriverMode, XB_E_RECORD_LENGTH},
    {"M without 0xF5 in code 4", {}, 0x0504, XB_E_VERSION},
    {"M without 0xF5 in code 8", {}, 0x0508, XB_E_VERSION},
    {"code 10", {}, 0x050A, XB_E_INVALID_COMMAND},
    {"code 255", {}, 0x05FF, XB_E_INVALID_COMMAND},
    {"code 10 before the version", {{0, 0x30}}, 0x050A, XB_E_INVALID_COMMAND},
    {"version before header length", {{0, 0x30}, {8, 195}}, kDriverMode, XB_E_VERSION},
    {"header length before descriptors", {{8, 31}, {9, 0}, {43, 'I'}}, kDriverMode, XB_E_HEADER_LENGTH},
    {"type before record length", {{43, 'I'}, {10, 37}}, kDriverMode, XB_E_FIELD_TYPE},
};

// The handle starts at 5 and must come back as -1. A failed open must leave no slot in use and no
// descriptor open.
TEST_F(DbfTest, DamagedHeadersFailAndLeaveNothingBehind) {
    for (const Damage& c : kDamages) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = People().bytes();
        for (const auto& [offset, value] : c.patches) bytes[offset] = value;
        if (c.truncateTo >= 0) bytes.resize(static_cast<size_t>(c.truncateTo));
        std::string path = dir.write("DAMAGED.DBF", bytes);

        const int freeBefore = NextFreeDescriptor();
        int32_t handle = 5;
        EXPECT_EQ(DataOpen(&handle, path.c_str(), c.mode, nullptr), c.rc);
        EXPECT_EQ(GetLastResult(), c.rc);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(UsedHandleCount(), 0);
        EXPECT_EQ(NextFreeDescriptor(), freeBefore) << "the file was left open";
    }
}

// These variants must open. The date bytes are never checked, whatever values they hold. Codes 4
// and 8 accept an M field only under version 0xF5. Bytes 14, 15 and 28 are only reported, and a
// lower-case type is allowed.
TEST_F(DbfTest, AcceptedHeaderVariants) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint8_t>> patches;
        uint32_t mode;
    };
    const Case cases[] = {
        {"version 0x02", {{0, 0x02}}, kDriverMode},
        {"version 0x83", {{0, 0x83}}, kDriverMode},
        {"version 0x8B", {{0, 0x8B}}, kDriverMode},
        {"version 0xF5", {{0, 0xF5}}, kDriverMode},
        // The date of the last update is information: writers store the
        // year as year - 1900 (126 for 2026) or as two digits (26, 4, 5).
        {"year 2026 as year - 1900", {{1, 126}}, kDriverMode},
        {"year 2020", {{1, 120}}, kDriverMode},
        {"year 2024", {{1, 124}}, kDriverMode},
        {"two-digit year 26", {{1, 26}}, kDriverMode},
        {"two-digit year 4", {{1, 4}}, kDriverMode},
        {"year byte 0", {{1, 0}}, kDriverMode},
        {"year 1979", {{1, 79}}, kDriverMode},
        {"year byte 0x80", {{1, 0x80}}, kDriverMode},
        {"year byte 0xFF", {{1, 0xFF}}, kDriverMode},
        {"year 2019", {{1, 119}}, kDriverMode},
        {"year 1980", {{1, 80}}, kDriverMode},
        {"month 12 day 31", {{2, 12}, {3, 31}}, kDriverMode},
        {"February 31", {{2, 2}, {3, 31}}, kDriverMode},
        {"month 0 day 0", {{2, 0}, {3, 0}}, kDriverMode},
        {"month 13 day 32", {{2, 13}, {3, 32}}, kDriverMode},
        {"month and day 0xFF", {{2, 0xFF}, {3, 0xFF}}, kDriverMode},
        {"M with 0xF5 in code 4", {{0, 0xF5}}, 0x0504},
        {"M with 0xF5 in code 8", {{0, 0xF5}}, 0x0508},
        {"M without 0xF5 in code 3", {}, 0x0503},
        {"code 0", {}, 0x0500},
        {"code 9", {}, 0x0509},
        {"MDX, transaction and encryption bytes", {{28, 1}, {14, 1}, {15, 1}}, kDriverMode},
        {"lower-case type", {{43, 'c'}}, kDriverMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = People().bytes();
        for (const auto& [offset, value] : c.patches) bytes[offset] = value;
        std::string path = dir.write("GOOD.DBF", bytes);
        int32_t handle = -5;
        EXPECT_EQ(DataOpen(&handle, path.c_str(), c.mode, nullptr), XB_OK);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

// The descriptors end at the terminator; whatever the header holds after it
// (a padding byte, FoxPro 2's 263-byte area) is skipped, and the records
// start at the header length.
TEST_F(DbfTest, HeaderMayRunPastItsTerminator) {
    // zeros is the number of zero bytes after the terminator. A 32- or 48-byte tail reports
    // kCompatTerminatorSlot, while the other tails keep kCompatDbase3.
    struct Case { const char* what; size_t zeros; int32_t compatibility; };
    const Case cases[] = {
        {"terminator alone", 0, kCompatDbase3},
        {"terminator and a zero byte", 1, kCompatDbase3},
        {"terminator and two zero bytes", 2, kCompatDbase3},
        {"a whole slot for the terminator", 31, kCompatTerminatorSlot},
        {"a slot and a half", 47, kCompatTerminatorSlot},
        {"FoxPro 2's 263-byte area", 263, kCompatDbase3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> after(c.zeros + 1, 0);
        after[0] = 0x0D;
        DbfWriter w = People();
        w.afterDescriptors(after);
        std::string path = w.write(dir, "LONG.DBF");
        int32_t handle = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
        DataRecordInformation rec = {};
        ASSERT_EQ(DataRecordInfo(handle, &rec), XB_OK);
        EXPECT_EQ(rec.fieldCount, 5);
        DataFileInformation info = {};
        ASSERT_EQ(DataInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.compatibility, c.compatibility);
        // Record 2's first field, "Jones" padded to 10, can only be read correctly if records
        // start at the header length whatever the tail holds.
        ASSERT_EQ(GotoRecord(handle, 2), XB_OK);
        char name[11] = {};
        ASSERT_EQ(GetField(handle, 0, name), XB_OK);
        EXPECT_STREQ(name, "Jones     ");
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

// Month 13 and day 0 are reported as stored, showing that the update date is never validated.
TEST_F(DbfTest, TheDateOfTheLastUpdateIsReportedAsStored) {
    std::string path = People().updated(126, 13, 0).write(dir, "DATED.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    DataFileInformation info = {};
    ASSERT_EQ(DataInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.updated[0], 126);
    EXPECT_EQ(info.updated[1], 13);
    EXPECT_EQ(info.updated[2], 0);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, CharacterLengthsCannotWrapTheRecordLength) {
    // Lengths 0x9000 and 0x7010 add up to 16 on 16 bits: taken as 16-bit
    // signed values they would match a record length of 17 and place the
    // second field before the record.
    DbfWriter w;
    // The true record length is 0x9000 + 0x7010 + 1 = 0x10011. The writer is forced to store its
    // low 16 bits, 17, and the open must refuse the file.
    w.field("A", 'C', 0x9000).field("B", 'C', 0x7010).recordLength(17).endOfFileByte(false);
    std::string path = w.write(dir, "WRAP.DBF");
    int32_t handle = 5;
    EXPECT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_E_RECORD_LENGTH);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(UsedHandleCount(), 0);
}

// The header is 32 + 2 x 32 + a 32-byte terminator slot = 128. The slot must not count as a field,
// and the file reports compatibility 9.
TEST_F(DbfTest, TerminatorSlotIsNoField) {
    DbfWriter w;
    std::vector<uint8_t> slot(32, 0);
    slot[0] = 0x0D;
    w.field("A", 'C', 10).field("B", 'N', 5).afterDescriptors(slot);
    w.record({"x", "1"});
    std::string path = w.write(dir, "SLOT.DBF");
    ASSERT_EQ(w.headerSize(), 128u);
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    DataRecordInformation rec = {};
    ASSERT_EQ(DataRecordInfo(handle, &rec), XB_OK);
    EXPECT_EQ(rec.fieldCount, 2);
    DataFileInformation info = {};
    ASSERT_EQ(DataInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.compatibility, 9);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, FileWithoutFieldsOpens) {
    // Header length 64 whose one slot is the terminator: no field, record
    // length 1.
    DbfWriter w;
    std::vector<uint8_t> slot(32, 0);
    slot[0] = 0x0D;
    w.afterDescriptors(slot);
    w.rawRecord({' '}).rawRecord({'*'});
    std::string path = w.write(dir, "NOFIELD.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    DataRecordInformation rec = {};
    ASSERT_EQ(DataRecordInfo(handle, &rec), XB_OK);
    EXPECT_EQ(rec.fieldCount, 0);
    EXPECT_EQ(rec.recordLength, 1);
    int32_t count = 5;
    // A one-byte record gets the 512-byte minimum block, 512 / 1 = 512 records.
    EXPECT_EQ(DataBufferSize(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 512);
    EXPECT_EQ(GotoRecord(handle, 1), XB_OK);
    // The second raw record starts with '*', so positioning on it returns the XB_W_DELETED
    // warning.
    EXPECT_EQ(GotoRecord(handle, 2), XB_W_DELETED);
    double value = 0;
    // With no fields, field 0 is already out of range.
    EXPECT_EQ(GetField(handle, 0, &value), XB_E_FIELD_COUNT);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

// Length 300 is 0x012C. Its low byte 0x2C sits at +16, and its high byte 0x01 takes the decimals
// byte at +17, which is why decimals also reads 1.
TEST_F(DbfTest, LongCharacterFieldTakesItsHighByteFromDecimals) {
    DbfWriter w;
    w.field("ID", 'N', 6).field("LONGC", 'C', 300).field("TAIL", 'C', 2);
    std::vector<uint8_t> bytes = w.bytes();
    EXPECT_EQ(bytes[DbfWriter::DescriptorOffset(1) + 16], 0x2C);
    EXPECT_EQ(bytes[DbfWriter::DescriptorOffset(1) + 17], 0x01);
    std::string path = dir.write("LONG.DBF", bytes);
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    int32_t longest = 0;
    DataFieldInformation fields[3];
    ASSERT_EQ(DataFieldInfo(handle, &longest, fields), XB_OK);
    EXPECT_EQ(longest, 300);
    EXPECT_EQ(fields[1].length, 300);
    EXPECT_EQ(fields[1].decimals, 1);
    auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
    // TAIL starts at 1 + 6 + 300 = 307, which shows that the high byte counts in the offsets.
    EXPECT_EQ(DataFieldOffset(d, 2), 307);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

// Names and types are upper-cased on open, and byte 0x81 is not an ASCII letter so it stays. A
// lookup ignores ASCII case but must match the whole name. A failed lookup returns field 3, the
// field count.
TEST_F(DbfTest, NamesAndTypesAreUpperCasedAndFoundIgnoringCase) {
    DbfWriter w;
    w.field("name", 'c', 10).field("Amount", 'n', 5).field("x\x81y", 'C', 3);
    std::string path = w.write(dir, "LOWER.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    int32_t longest = 0;
    DataFieldInformation fields[3];
    ASSERT_EQ(DataFieldInfo(handle, &longest, fields), XB_OK);
    EXPECT_STREQ(fields[0].name, "NAME");
    EXPECT_EQ(fields[0].type, 'C');
    EXPECT_STREQ(fields[1].name, "AMOUNT");
    EXPECT_EQ(fields[1].type, 'N');
    EXPECT_STREQ(fields[2].name, "X\x81Y");  // only ASCII letters change

    struct Case { const char* name; int32_t rc; int32_t field; };
    const Case cases[] = {{"Name", XB_OK, 0}, {"NAME", XB_OK, 0}, {"amount", XB_OK, 1}, {"x\x81Y", XB_OK, 2},
                          {"NAM", XB_E_FIELD_NAME, 3}, {"NAMES", XB_E_FIELD_NAME, 3}, {"", XB_E_FIELD_NAME, 3}};
    for (const Case& c : cases) {
        int32_t field = -9;
        EXPECT_EQ(DataFieldNumber(handle, &field, c.name), c.rc) << c.name;
        EXPECT_EQ(field, c.field) << c.name;
    }
    int32_t field = 0;
    EXPECT_EQ(DataFieldNumber(handle, nullptr, "NAME"), XB_E_NULL);
    EXPECT_EQ(DataFieldNumber(handle, &field, nullptr), XB_E_NULL);
    // handle + 1 is not open here, so the lookup fails on the handle.
    EXPECT_EQ(DataFieldNumber(handle + 1, &field, "NAME"), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, FirstBlockSizeFollowsTheRecordLength) {
    struct Case { uint16_t recordLength; uint32_t capacity; };
    // 16384 / 4000 = 4; 512 / 30 = 17; 8 x 100 lies between; a record longer
    // than 16384 bytes still gets a block of one.
    const Case cases[] = {{4000, 4}, {30, 17}, {100, 8}, {2048, 8}, {2049, 7}, {64, 8}, {63, 8}, {20000, 1}, {32767, 1}};
    for (const Case& c : cases) {
        DbfWriter w;
        // The record length is the field length plus the deletion byte.
        w.field("A", 'C', static_cast<uint16_t>(c.recordLength - 1));
        w.record({"x"});
        std::string path = w.write(dir, "BLOCK.DBF");
        int32_t handle = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK) << c.recordLength;
        int32_t count = 0;
        EXPECT_EQ(DataBufferSize(handle, &count, 1), XB_OK);
        EXPECT_EQ(static_cast<uint32_t>(count), c.capacity) << c.recordLength;
        auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
        EXPECT_EQ(d->blockSize, c.capacity * c.recordLength);
        EXPECT_EQ(GotoRecord(handle, 1), XB_OK);
        // Reading the one field back through the block checks that a long record is held whole,
        // "x" followed by blanks.
        std::vector<char> text(c.recordLength - 1u);
        EXPECT_EQ(GetFieldRaw(handle, 0, text.data()), XB_OK);
        EXPECT_EQ(text[0], 'x');
        EXPECT_EQ(text.back(), ' ');
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

TEST_F(DbfTest, BufferSizeSetsAndReports) {
    std::string path = People().write(dir, "P.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));

    struct Case { int32_t set; int32_t capacity; };
    // A count of 0 or less becomes 1, and 16383 / 38 = 431 is accepted. After each set, the
    // offsets table must be rebuilt for the new capacity.
    const Case cases[] = {{0, 1}, {-4, 1}, {431, 431}, {3, 3}, {16383 / 38, 431}};
    for (const Case& c : cases) {
        int32_t count = c.set;
        EXPECT_EQ(DataBufferSize(handle, &count, 0), XB_OK);
        EXPECT_EQ(count, c.capacity);
        int32_t got = 0;
        EXPECT_EQ(DataBufferSize(handle, &got, 1), XB_OK);
        EXPECT_EQ(got, c.capacity);
        EXPECT_EQ(d->blockSize, static_cast<uint32_t>(c.capacity) * 38);
        for (int32_t i = 0; i < c.capacity; ++i) ASSERT_EQ(d->offsets[i], static_cast<uint32_t>(i) * 38);
    }
    // Records held beyond a smaller capacity are dropped from the block.
    int32_t count = 10;
    ASSERT_EQ(DataBufferSize(handle, &count, 0), XB_OK);
    ASSERT_EQ(GotoRecord(handle, 1), XB_OK);
    // The file has two records, so a 10-record block holds both after positioning on record 1.
    // Shrinking to 1 keeps one.
    EXPECT_EQ(d->blockCount, 2u);
    count = 1;
    ASSERT_EQ(DataBufferSize(handle, &count, 0), XB_OK);
    EXPECT_EQ(d->blockCount, 1u);

    // A block that no 32-bit size holds is refused like missing memory.
    count = 0x7FFFFFFF;
    // 0x7FFFFFFF x 38 overflows 32 bits. The call warns XB_W_NOT_BUFFERED and falls back to one
    // record.
    EXPECT_EQ(DataBufferSize(handle, &count, 0), XB_W_NOT_BUFFERED);
    EXPECT_EQ(count, 1);

    count = 5;
    // Only commands 0 (set) and 1 (report) exist, and a null count is rejected.
    EXPECT_EQ(DataBufferSize(handle, &count, 2), XB_E_INVALID_COMMAND);
    EXPECT_EQ(DataBufferSize(handle, nullptr, 1), XB_E_NULL);
    EXPECT_EQ(DataBufferSize(handle + 1, &count, 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, DirectReadingHasNoBlock) {
    std::string path = People().write(dir, "P.DBF");
    // 0x1000 asks for direct reading. 0x0200 and 0x0800 set write-through, and 0x0800 also asks
    // for locking.
    const uint32_t modes[] = {0x1501, 0x0701, 0x0D01};  // direct; write-through; locking (adds 0x0600)
    for (uint32_t mode : modes) {
        int32_t handle = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), mode, nullptr), XB_OK) << mode;
        int32_t count = 7;
        EXPECT_EQ(DataBufferSize(handle, &count, 0), XB_OK);
        // A direct file reports 0 whether setting or asking, and it keeps a single 38-byte slot
        // without a block.
        EXPECT_EQ(count, 0);
        count = 7;
        EXPECT_EQ(DataBufferSize(handle, &count, 1), XB_OK);
        EXPECT_EQ(count, 0);
        DataFileInformation info = {};
        ASSERT_EQ(DataInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.flags & kInfoDirect, kInfoDirect);
        auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
        EXPECT_EQ(d->block, nullptr);
        EXPECT_EQ(d->blockCapacity, 1u);
        EXPECT_EQ(d->blockCount, 1u);
        EXPECT_EQ(d->blockSize, 38u);
        EXPECT_EQ(d->writeThrough, (mode & 0x0200) || (mode & 0x0800) ? 1 : 0);
        EXPECT_EQ(d->flags & kDataLocking8, 0u) << "locking option dropped for read-only";
        EXPECT_EQ(GotoRecord(handle, 2), XB_OK);
        char name[11];
        EXPECT_EQ(GetField(handle, 0, name), XB_OK);
        EXPECT_STREQ(name, "Jones     ");
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

// 0x0100 gives read-only and 0x0400 gives shared with refresh. 0x0800 gives direct and
// kDataLocking8, and 0x4000 gives kDataOption64. kDataLocking16 from 0x2000 is kept only alongside
// sharing, since 0x2101 drops it.
TEST_F(DbfTest, FlagsFollowTheOpenMode) {
    std::string path = People().write(dir, "P.DBF");
    struct Case { uint32_t mode; uint32_t flags; };
    const Case cases[] = {
        {0x0501, kDataReadOnly | kDataShared | kDataRefresh},
        {0x0101, kDataReadOnly},
        {0x0401, kDataShared | kDataRefresh},
        {0x0C01, kDataShared | kDataRefresh | kDataDirect | kDataLocking8},
        {0x2501, kDataReadOnly | kDataShared | kDataRefresh | kDataLocking16},
        {0x2101, kDataReadOnly},
        {0x4501, kDataReadOnly | kDataShared | kDataRefresh | kDataOption64},
    };
    for (const Case& c : cases) {
        int32_t handle = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), c.mode, nullptr), XB_OK) << std::hex << c.mode;
        auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
        EXPECT_EQ(d->flags, c.flags) << std::hex << c.mode;
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
    // The 0x4000 option is dropped for records shorter than 4 bytes.
    DbfWriter w;
    w.field("A", 'C', 2);
    std::string small = w.write(dir, "SMALL.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, small.c_str(), 0x4501, nullptr), XB_OK);
    auto* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
    EXPECT_EQ(d->flags & kDataOption64, 0u);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, InfoReportsHeaderBytesAndKeepsOtherFlagBits) {
    DbfWriter w = People();
    w.version(0x8B).headerByte(28, 0xFF).headerByte(14, 7).headerByte(15, 9);
    std::string path = w.write(dir, "INFO.DBF");
    int32_t handle = -5, memo = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, &memo), XB_OK);
    // The memo output is 8 because version 0x8B has bit 0x08 set.
    EXPECT_EQ(memo, 8);
    DataFileInformation info = {};
    info.flags = 0x100 | kInfoDirect;
    ASSERT_EQ(DataInfo(handle, &info), XB_OK);
    // Bit 0x100, which DataInfo does not report, is kept from the caller's value. kInfoDirect is
    // cleared because this file is buffered.
    EXPECT_EQ(info.flags, 0x100u | kInfoReadOnly | kInfoShared);
    EXPECT_STREQ(info.fileName, path.c_str());
    EXPECT_EQ(info.compatibility, 1);
    EXPECT_EQ(info.hasMemo, 1);
    // Header byte 28, 0xFF, is reported as the signed value -1.
    EXPECT_EQ(info.mdxFlag, -1);
    EXPECT_EQ(info.transaction, 7);
    EXPECT_EQ(info.encryption, 9);
    EXPECT_EQ(info.lockState, 0);
    EXPECT_EQ(info.lockCount, 0);
    EXPECT_EQ(DataInfo(handle, nullptr), XB_E_NULL);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, MemoFlagComesFromVersionBit8) {
    struct Case { uint8_t version; int32_t memo; };
    // memo is version & 0x08: 0x8B and 0x0B give 8, while 0x03, 0x83 and 0xF5 give 0.
    const Case cases[] = {{0x03, 0}, {0x83, 0}, {0x8B, 8}, {0xF5, 0}, {0x0B, 8}};
    for (const Case& c : cases) {
        DbfWriter w = People();
        w.version(c.version);
        std::string path = w.write(dir, "V.DBF");
        int32_t handle = -5, memo = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, &memo), XB_OK);
        EXPECT_EQ(memo, c.memo) << std::hex << int(c.version);
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

TEST_F(DbfTest, MemoFieldTypesSetTheMemoFlag) {
    struct Case { uint8_t type; int32_t hasMemo; };
    // Only M, B and G set hasMemo. Control-byte types are still accepted on open and leave it at
    // 0.
    const Case cases[] = {{'M', 1}, {'B', 1}, {'G', 1}, {'C', 0}, {'N', 0}, {'L', 0}, {'D', 0}, {'F', 0},
                          {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {12, 0}, {14, 0}};
    for (const Case& c : cases) {
        DbfWriter w;
        w.field("A", 'C', 3).field("X", c.type, 10);
        std::string path = w.write(dir, "T.DBF");
        int32_t handle = -5;
        ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK) << int(c.type);
        DataFileInformation info = {};
        ASSERT_EQ(DataInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.hasMemo, c.hasMemo) << int(c.type);
        EXPECT_EQ(DataClose(handle), XB_OK);
    }
}

TEST_F(DbfTest, OpenArgumentsAndNames) {
    std::string path = People().write(dir, "P.DBF");
    int32_t handle = 5;
    EXPECT_EQ(DataOpen(nullptr, path.c_str(), kDriverMode, nullptr), XB_E_NULL);
    EXPECT_EQ(DataOpen(&handle, nullptr, kDriverMode, nullptr), XB_E_NULL);
    // An empty name counts as an invalid filename, while a missing file is an open error. Both set
    // the handle to -1.
    EXPECT_EQ(DataOpen(&handle, "", kDriverMode, nullptr), XB_E_INVALID_FILENAME);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(DataOpen(&handle, dir.file("MISSING.DBF").c_str(), kDriverMode, nullptr), XB_E_OPEN);
    EXPECT_EQ(handle, -1);
    // A name longer than the control record holds is refused, not cut.
    std::string longName = dir.path() + "/" + std::string(kDataFileNameSize, 'a') + ".DBF";
    EXPECT_EQ(DataOpen(&handle, longName.c_str(), kDriverMode, nullptr), XB_E_INVALID_FILENAME);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(UsedHandleCount(), 0);

    // The longest name that fits is kept whole.
    std::string deep = dir.path() + "/";
    // The b's are counted so that the whole path has kDataFileNameSize - 1 characters, leaving
    // room for the terminator.
    deep += std::string(kDataFileNameSize - 1 - deep.size() - 4, 'b') + ".DBF";
    ASSERT_EQ(deep.size(), kDataFileNameSize - 1);
    // The test file is copied under the long name so that the open reaches the name check and then
    // succeeds.
    dir.copy(path, deep.substr(dir.path().size() + 1));
    ASSERT_EQ(DataOpen(&handle, deep.c_str(), kDriverMode, nullptr), XB_OK);
    DataFileInformation info = {};
    ASSERT_EQ(DataInfo(handle, &info), XB_OK);
    EXPECT_EQ(std::string(info.fileName), deep);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

TEST_F(DbfTest, NoSlotLeftFailsWith208) {
    RestartEngine(7, 0);  // two slots
    std::string path = People().write(dir, "P.DBF");
    int32_t a = -5, b = -5, c = 5;
    ASSERT_EQ(DataOpen(&a, path.c_str(), kDriverMode, nullptr), XB_OK);
    ASSERT_EQ(DataOpen(&b, path.c_str(), kDriverMode, nullptr), XB_OK);
    const int freeBefore = NextFreeDescriptor();
    // With both slots taken, the third open must fail without holding the file open.
    EXPECT_EQ(DataOpen(&c, path.c_str(), kDriverMode, nullptr), XB_E_NO_HANDLES);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(NextFreeDescriptor(), freeBefore);
    EXPECT_EQ(UsedHandleCount(), 2);
}

TEST_F(DbfTest, FieldCheckBounds) {
    std::string path = People().write(dir, "P.DBF");
    int32_t handle = -5;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), kDriverMode, nullptr), XB_OK);
    struct Case { int32_t field; int32_t rc; };
    // Field numbers are 0-based, so 0 to 4 are valid for five fields.
    const Case cases[] = {{-1, XB_E_FIELD_COUNT}, {0, XB_OK}, {4, XB_OK}, {5, XB_E_FIELD_COUNT}, {65536, XB_E_FIELD_COUNT}};
    for (const Case& c : cases) EXPECT_EQ(DataFieldCheck(handle, c.field), c.rc) << c.field;
    // Handle numbers that are negative or not open are rejected whatever the field number.
    EXPECT_EQ(DataFieldCheck(-1, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataFieldCheck(249, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataFieldCheck(250, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

// The header claims 2 records but the file holds 5, so every open warns XB_W_FILE_LENGTH. Code 5
// counts from the file size, (size - 193) / 38 = 5, with integer division dropping any trailing
// byte.
TEST_F(DbfTest, RecordCountIsRefreshedForSharedFiles) {
    DbfWriter w = People();
    w.record({"Third"}).record({"Fourth"}).record({"Fifth"}).recordCount(2);
    std::string path = w.write(dir, "P.DBF");
    int32_t shared = -5, bySize = -5;
    ASSERT_EQ(DataOpen(&shared, path.c_str(), 0x0501, nullptr), XB_W_FILE_LENGTH);
    ASSERT_EQ(DataOpen(&bySize, path.c_str(), 0x0505, nullptr), XB_W_FILE_LENGTH);
    struct Case { int32_t handle; int32_t count; };
    std::vector<Case> cases = {{shared, 4}, {bySize, 5}};  // code 5: (size - header) / record length
#ifndef _WIN32
    // A file opened without sharing cannot be changed by others on Windows;
    // elsewhere it can, and its count is not refreshed.
    int32_t alone = -5;
    ASSERT_EQ(DataOpen(&alone, path.c_str(), 0x0101, nullptr), XB_W_FILE_LENGTH);
    cases.push_back({alone, 2});
#endif

    // The record count at offset 4 becomes 4, little-endian. The shared handle must reread it,
    // while the unshared one keeps its 2.
    PatchFile(path, 4, {4, 0, 0, 0});  // another program adds records
    for (const Case& c : cases) {
        int32_t count = -1;
        EXPECT_EQ(DataRecordCount(c.handle, &count), XB_OK);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(DataRecordCount(shared, nullptr), XB_E_NULL);
    // A null count is rejected before the handle is looked at.
    EXPECT_EQ(DataRecordCount(-3, nullptr), XB_E_NULL);
    int32_t count = 0;
    EXPECT_EQ(DataRecordCount(-3, &count), XB_E_INVALID_HANDLE);
}

// StopEngine must close both files, which returns the descriptor number and empties every handle
// slot.
TEST_F(DbfTest, EngineStopClosesOpenFiles) {
    std::string path = People().write(dir, "P.DBF");
    const int freeBefore = NextFreeDescriptor();
    int32_t a = -5, b = -5;
    ASSERT_EQ(DataOpen(&a, path.c_str(), kDriverMode, nullptr), XB_OK);
    ASSERT_EQ(DataOpen(&b, path.c_str(), kDriverMode, nullptr), XB_OK);
    StopEngine();
    EXPECT_EQ(NextFreeDescriptor(), freeBefore);
    EXPECT_EQ(UsedHandleCount(), 0);
}

// The version failure writes no trace, while the header-length failure writes a line that starts
// with the opening module's path.
TEST_F(DbfTest, TraceNamesTheCheckThatFailed) {
    std::vector<uint8_t> bytes = People().bytes();
    bytes[8] = 195;    // header length remainder 3
    bytes[192] = 'X';  // and no terminator: traced
    std::string bad = dir.write("BAD.DBF", bytes);
    bytes = People().bytes();
    bytes[0] = 0x30;  // version: not traced
    std::string version = dir.write("VER.DBF", bytes);
    std::string traceFile = dir.file("trace.txt");
    SetTrace(1, traceFile.c_str());
    int32_t handle;
    EXPECT_EQ(DataOpen(&handle, version.c_str(), kDriverMode, nullptr), XB_E_VERSION);
    EXPECT_TRUE(ReadWholeFile(traceFile).empty());
    EXPECT_EQ(DataOpen(&handle, bad.c_str(), kDriverMode, nullptr), XB_E_HEADER_LENGTH);
    SetTrace(0, nullptr);
    std::vector<uint8_t> trace = ReadWholeFile(traceFile);
    std::string text(trace.begin(), trace.end());
    EXPECT_EQ(text.rfind("c_all/DOPEN.cpp\t", 0), 0u) << text;
    EXPECT_NE(text.find("\t-219\n"), std::string::npos) << text;
}

}  // namespace
