// The platform layer: file open, read, seek, size, end test, region locks,
// memory blocks, the clock and the byte-order helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"

namespace {

// Fixture for the platform tests: a temporary directory and at most one open file, which TearDown
// closes only when `file` still holds a handle.
struct PlatformTest : EngineTest {
    TempDir dir;
    FileHandle file = kNoFile;
    void TearDown() override {
        if (file != kNoFile) FileClose(file);
        EngineTest::TearDown();
    }
    // Opens a new file of `size` bytes (values 0, 1, 2, ...) read-only and shared.
    void OpenSized(uint32_t size) {
        std::vector<uint8_t> bytes(size);
        // The cast wraps each value at 256, so in a 300-byte file byte 299 holds 43; the tests
        // check only bytes below 256.
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
        uint32_t flags = 0;
        ASSERT_EQ(FileOpen(&file, dir.write("f.dat", bytes).c_str(), 0x500, &flags), XB_OK);
    }
};

TEST_F(PlatformTest, OpenRefusalsAndTheirCodes) {
    std::string dirPath = dir.path();
    struct Case {
        const char* what;
        const char* name;
        int32_t code;
    } cases[] = {
        {"empty name", "", XB_E_INVALID_FILENAME},
        {"missing file", "no-such-file.dbf", XB_E_OPEN},
        {"a directory", dirPath.c_str(), XB_E_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a non-empty handle so the check below proves a refused open resets it to
        // kNoFile.
        FileHandle h = 12345;
        uint32_t flags = 0;
        // The directory case stores dirPath's own pointer, so this pointer comparison picks it
        // out; it and the empty name are passed as they are, and any other name is placed in the
        // temporary directory.
        std::string name = c.name[0] && c.name != dirPath.c_str() ? dir.file(c.name) : c.name;
        EXPECT_EQ(FileOpen(&h, name.c_str(), 0x500, &flags), c.code);
        EXPECT_EQ(GetLastResult(), c.code);
        EXPECT_EQ(h, kNoFile);
    }
    uint32_t flags = 0;
    FileHandle h = 0;
    // Each of the three pointer arguments is checked for null on its own.
    EXPECT_EQ(FileOpen(nullptr, "x", 0x500, &flags), XB_E_NULL);
    EXPECT_EQ(FileOpen(&h, nullptr, 0x500, &flags), XB_E_NULL);
    EXPECT_EQ(FileOpen(&h, "x", 0x500, nullptr), XB_E_NULL);
}

TEST_F(PlatformTest, OpenSetsOnlyItsOwnFlagBits) {
    std::string path = dir.write("f.dat", std::string("abc"));
    struct Case {
        // flagsBefore seeds bits that FileOpen must keep; flagsAfter shows that only the read-only
        // and shared bits are set or cleared, so 0x100, 2 and 8 survive while a stale shared bit
        // is dropped in the third case.
        uint32_t mode, flagsBefore, flagsAfter;
    } cases[] = {
        {0x0500, 0x100, 0x100 | XB_FILE_READ_ONLY | XB_FILE_SHARED},
        {0x0501, 0, XB_FILE_READ_ONLY | XB_FILE_SHARED},
        {0x0100, XB_FILE_SHARED | 2, XB_FILE_READ_ONLY | 2},
        {0x0400, XB_FILE_READ_ONLY | 8, XB_FILE_SHARED | 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FileHandle h = kNoFile;
        uint32_t flags = c.flagsBefore;
        ASSERT_EQ(FileOpen(&h, path.c_str(), c.mode, &flags), XB_OK);
        EXPECT_EQ(flags, c.flagsAfter);
        EXPECT_EQ(FileClose(h), XB_OK);
    }
}

TEST_F(PlatformTest, ShortReadKeepsTheDeliveredCount) {
    OpenSized(40);
    uint8_t buffer[100] = {};
    uint16_t delivered = 0;
    EXPECT_EQ(FileRead(file, buffer, 100, &delivered), XB_E_READ);
    EXPECT_EQ(delivered, 40);
    EXPECT_EQ(buffer[39], 39);
    // A successful step answers the last result unchanged.
    EXPECT_EQ(FileSeek(file, 0), XB_E_READ);
    // Cleared so the next call's XB_E_READ comes from its own short read, not from the one above.
    SetLastResult(XB_OK);
    EXPECT_EQ(FileReadLong(file, buffer, 100, &delivered), XB_E_READ);
    EXPECT_EQ(delivered, 65535);
    SetLastResult(XB_OK);
    ASSERT_EQ(FileSeek(file, 10), XB_OK);
    EXPECT_EQ(FileRead(file, buffer, 5, &delivered), XB_OK);
    EXPECT_EQ(delivered, 5);
    EXPECT_EQ(buffer[0], 10);
    // With the count argument left out, a null buffer still fails with XB_E_NULL.
    EXPECT_EQ(FileRead(file, nullptr, 5), XB_E_NULL);
}

TEST_F(PlatformTest, PositionedReadLeavesThePositionAfterIt) {
    OpenSized(40);
    uint8_t buffer[8] = {};
    uint16_t delivered = 0;
    ASSERT_EQ(FileSeek(file, 2), XB_OK);
    // The earlier seek to 2 does not matter: the read starts at 30 and leaves the position at 30 +
    // 4 = 34.
    EXPECT_EQ(FileReadAt(file, 30, buffer, 4, &delivered), XB_OK);
    EXPECT_EQ(buffer[0], 30);
    EXPECT_EQ(delivered, 4);
    uint32_t position = 0;
    ASSERT_EQ(FileTell(file, &position), XB_OK);
    EXPECT_EQ(position, 34u);
    // Asks for 8 bytes at 36 of 40, so only bytes 36 to 39 arrive; the partial count is kept and
    // the result is still XB_E_READ.
    EXPECT_EQ(FileReadAt(file, 36, buffer, 8, &delivered), XB_E_READ);
    EXPECT_EQ(delivered, 4);
    EXPECT_EQ(buffer[3], 39);
    // A read at or past the end delivers nothing, on every system.
    for (uint32_t offset : {40u, 41u, 4000u}) {
        SCOPED_TRACE(offset);
        // 0xFFFF is preset so a call that leaves the count untouched would be caught.
        delivered = 0xFFFF;
        SetLastResult(XB_OK);
        EXPECT_EQ(FileReadAt(file, offset, buffer, 8, &delivered), XB_E_READ);
        EXPECT_EQ(delivered, 0);
    }
    SetLastResult(XB_OK);
    EXPECT_EQ(FileReadAt(file, 0, nullptr, 1), XB_E_NULL);
}

TEST_F(PlatformTest, WriteToAReadOnlyFileFails) {
    OpenSized(10);
    uint8_t byte = 1;
    // OpenSized opens with the read-only flag, so even a one-byte write is refused.
    EXPECT_EQ(FileWrite(file, &byte, 1, 1), XB_E_WRITE);
    EXPECT_EQ(FileWrite(file, nullptr, 1, 0), XB_E_NULL);
    EXPECT_EQ(FileFlush(kNoFile), XB_E_INVALID_HANDLE);
}

TEST_F(PlatformTest, WriteThenReadBack) {
    std::string path = dir.write("w.dat", std::string("0123456789"));
    uint32_t flags = 0;
    // Mode 0x0400 gives the shared flag without the read-only one, as the flag test shows, so
    // writing is allowed.
    ASSERT_EQ(FileOpen(&file, path.c_str(), 0x0400, &flags), XB_OK);
    ASSERT_EQ(FileSeek(file, 3), XB_OK);
    // Overwrites bytes 3 to 5 in place; the file keeps its 10-byte length.
    EXPECT_EQ(FileWrite(file, "abc", 3, 1), XB_OK);
    EXPECT_EQ(FileClose(file), XB_OK);
    // Cleared so TearDown does not close the handle a second time.
    file = kNoFile;
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "012abc6789");
}

TEST_F(PlatformTest, SizeLeavesThePositionAndAtEndComparesWithIt) {
    OpenSized(0);
    uint32_t size = 99;
    ASSERT_EQ(FileSize(file, &size), XB_OK);
    EXPECT_EQ(size, 0u);
    // Closed by hand because OpenSized reuses `file`; TearDown closes only the second handle.
    FileClose(file);

    OpenSized(300);
    ASSERT_EQ(FileSeek(file, 120), XB_OK);
    ASSERT_EQ(FileSize(file, &size), XB_OK);
    EXPECT_EQ(size, 300u);
    uint32_t position = 0;
    ASSERT_EQ(FileTell(file, &position), XB_OK);
    EXPECT_EQ(position, 120u);

    struct Case {
        int32_t at;
        uint8_t atEnd;
    } cases[] = {{0, 0}, {299, 0}, {300, 1}, {5000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_EQ(FileSeek(file, c.at), XB_OK);
        // Preset to 7 so the test sees FileAtEnd write exactly 0 or 1.
        uint8_t atEnd = 7;
        EXPECT_EQ(FileAtEnd(file, &atEnd), XB_OK);
        EXPECT_EQ(atEnd, c.atEnd);
    }
    EXPECT_EQ(FileSize(file, nullptr), XB_E_NULL);
    EXPECT_EQ(FileTell(file, nullptr), XB_E_NULL);
    EXPECT_EQ(FileAtEnd(file, nullptr), XB_E_NULL);
}

TEST_F(PlatformTest, SeekBeforeTheStartFails) {
    OpenSized(10);
    EXPECT_EQ(FileSeek(file, -1), XB_E_SEEK);
    EXPECT_EQ(GetLastResult(), XB_E_SEEK);
}

TEST_F(PlatformTest, LockTableKeepsOrderRemovesFirstMatchAndRefusesWhenFull) {
    OpenSized(10);
    ASSERT_EQ(LockCapacity(), 500);
    // A second argument of 0 adds a lock and 1 removes one, as the counts below show.
    EXPECT_EQ(FileLockRegion(file, 0, 100, 10), XB_OK);
    EXPECT_EQ(FileLockRegion(file, 0, 200, 10), XB_OK);
    EXPECT_EQ(LockCount(), 2);
    EXPECT_EQ(FileRegionLocked(file, 100, 10), 1);
    // A query must match the offset and length of an entry; one more byte gives 0 even though it
    // covers the locked region.
    EXPECT_EQ(FileRegionLocked(file, 100, 11), 0);
    // The same region cannot be locked twice: the system refuses the overlap.
    EXPECT_EQ(FileLockRegion(file, 0, 105, 2), XB_E_LOCK_REFUSED);
    EXPECT_EQ(LockCount(), 2);
    // The refused lock left its code as the last result.
    SetLastResult(XB_OK);

    // Removing the entry at 100 leaves the entry at 200 in place, so the table keeps the order of
    // the others.
    EXPECT_EQ(FileLockRegion(file, 1, 100, 10), XB_OK);
    EXPECT_EQ(LockCount(), 1);
    EXPECT_EQ(FileRegionLocked(file, 100, 10), 0);
    EXPECT_EQ(FileRegionLocked(file, 200, 10), 1);

    // Fill the table; the next lock fails before touching the file.
    for (uint32_t i = 1; i < 500; ++i) ASSERT_EQ(FileLockRegion(file, 0, 1000 + 10 * i, 5), XB_OK) << i;
    EXPECT_EQ(LockCount(), 500);
    // Even with no valid handle the call reports a full table.
    EXPECT_EQ(FileLockRegion(kNoFile, 0, 0, 1), XB_E_LOCK_TABLE_FULL);
    SetLastResult(XB_OK);
    // Unlocking is still allowed when the table is full.
    EXPECT_EQ(FileLockRegion(file, 1, 200, 10), XB_OK);  // an unlock still works
    EXPECT_EQ(LockCount(), 499);
    for (uint32_t i = 1; i < 500; ++i) ASSERT_EQ(FileLockRegion(file, 1, 1000 + 10 * i, 5), XB_OK) << i;
    EXPECT_EQ(LockCount(), 0);
}

TEST_F(PlatformTest, RegionsAboveTwoGigabytesCanBeLocked) {
    OpenSized(10);
    // As a signed 32-bit offset this value would be negative; the lock lies far past the end of
    // the 10-byte file and still succeeds.
    EXPECT_EQ(FileLockRegion(file, 0, 0xEFFFFFFEu, 1), XB_OK);
    EXPECT_EQ(FileRegionLocked(file, 0xEFFFFFFEu, 1), 1);
    EXPECT_EQ(FileLockRegion(file, 1, 0xEFFFFFFEu, 1), XB_OK);
    EXPECT_EQ(LockCount(), 0);
}

TEST_F(PlatformTest, MemoryBlocksAreZeroFilledAndKeepContentsWhenResized) {
    uint8_t* block = nullptr;
    ASSERT_EQ(MemAlloc(&block, 64), XB_OK);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    std::memset(block, 0x5A, 64);
    // Growing to 4096 keeps the first 64 bytes; the shrink to 16 below keeps the first 16.
    ASSERT_EQ(MemResize(&block, 4096), XB_OK);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0x5A);
    ASSERT_EQ(MemResize(&block, 16), XB_OK);
    EXPECT_EQ(block[15], 0x5A);

    // A request the system cannot meet keeps the caller's variable and block.
    uint8_t* kept = block;
    EXPECT_EQ(MemResize(&block, 0xFFFFFFF0u), XB_E_MEMORY);
    EXPECT_EQ(block, kept);
    EXPECT_EQ(block[0], 0x5A);
    uint8_t* none = nullptr;
    EXPECT_EQ(MemAlloc(&none, 0xFFFFFFF0u), XB_E_MEMORY);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MemFree(block), XB_OK);
    // Freeing a null block is accepted.
    EXPECT_EQ(MemFree(nullptr), XB_OK);
    EXPECT_EQ(MemAlloc(nullptr, 4), XB_E_NULL);
}

TEST_F(PlatformTest, TodayIsTheLocalCalendarDate) {
    int32_t year = 0, month = 0, day = 0, weekday = 0;
    // Preset to an error so the check at the end shows that TodayDate sets the last result to
    // XB_OK.
    SetLastResult(XB_E_READ);
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(TodayDate(&year, &month, &day, &weekday), XB_OK);
    // Copied at once because localtime returns shared static storage that the second call
    // overwrites.
    std::tm local = *std::localtime(&before);
    // Tolerates the date turning over between the two readings.
    bool same = year == local.tm_year + 1900 && month == local.tm_mon + 1 && day == local.tm_mday &&
                weekday == local.tm_wday;
    std::time_t after = std::time(nullptr);
    std::tm later = *std::localtime(&after);
    // Accepts the date read after the call in case midnight passed; the weekday is compared only
    // against the first reading.
    bool next = year == later.tm_year + 1900 && month == later.tm_mon + 1 && day == later.tm_mday;
    EXPECT_TRUE(same || next);
    EXPECT_EQ(GetLastResult(), XB_OK);
    EXPECT_EQ(TodayDate(&year, &month, nullptr, &weekday), XB_E_NULL);
}

TEST(ByteOrder, SwapsReverseTheBytes) {
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
    const uint8_t four[4] = {1, 2, 3, 4};
    uint8_t out4[4];
    SwapCopy4(out4, four);
    EXPECT_EQ(std::vector<uint8_t>(out4, out4 + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out8[8];
    SwapCopy8(out8, eight);
    EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    uint8_t inPlace[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and destination are the same array here, and all eight bytes still come out reversed.
    SwapCopy8(inPlace, inPlace);
    EXPECT_EQ(inPlace[0], 8);
    EXPECT_EQ(inPlace[7], 1);
}

}  // namespace
