// Clipper NTX index: open and its header checks, the page pool, header
// refresh, information, expression, and numbers and dates as keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Bytes.h"
#include "EngineTest.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/IPOOL.h"
#include "c_all/NTX.h"

namespace {

// Per the mode-flag rows below, this mode opens the index read-only and shared, marks the header
// stale and gets ten page buffers.
constexpr uint32_t kReadShared = 0x0500;
// Compared with kReadShared, the added 0x1000 bit brings the write-through flag and three buffers,
// and makes NtxInfo report flag 4.
constexpr uint32_t kReadSharedDirect = 0x1500;

// Each test owns one temporary directory, and every Open writes t.ntx there again. That replaces
// the previous bytes on disk and overwrites `handle`, so a test that opens twice must close the
// first handle itself.
struct NtxTest : EngineTest {

    // A one-page index of key size `keySize` with the keys A, B, C.
    std::vector<uint8_t> Small(NtxOptions o = {}) {
        // The writer puts the header in bytes 0 to 1023 and the single leaf at 1024, so the file
        // is 2048 bytes; the tests below rely on both offsets.
        return NtxWriter(o).build(NtxLeaf({{"A", 1}, {"B", 2}, {"C", 3}}));
    }
    int32_t Open(const std::vector<uint8_t>& bytes, uint32_t mode = kReadShared) {
        path = dir.write("t.ntx", bytes);
        // The handle is preset to a value no open returns, so the failure cases can prove that a
        // refused open writes -1 back rather than leaving the argument untouched.
        handle = 12345;
        return NtxOpen(&handle, path.c_str(), mode);
    }
    // The cast is only meaningful while `handle` is open with the NTX type; after NtxClose the
    // returned block must not be used.
    NtxFile* File() { return static_cast<NtxFile*>(HandleBlock(handle, XB_TYPE_NTX)); }
    // Overwrites bytes of the open file on disk (another program's change).
    void Patch(uint32_t at, const std::vector<uint8_t>& bytes) { PatchFile(path, at, bytes); }

    TempDir dir;
    std::string path;
    // -1 is also what a failed open writes back, so a test that never opens sees the same value as
    // one whose open was refused.
    int32_t handle = -1;
};

// ---------------------------------------------------------------------------
// Header checks, one row per header.

struct HeaderPatch {
    // Byte offset inside the header: 4 holds the root, 12 the item size, 14 the key size, 18 the
    // maximum item count and 20 the half page.
    uint32_t at;
    uint8_t width;  // 2 or 4
    // For width 2 the value is narrowed to 16 bits before it is written.
    uint32_t value;
};

struct HeaderCase {
    const char* what;
    uint16_t keySize;
    std::vector<HeaderPatch> patches;
    // The code Open must return, and for failures also the last result it must leave.
    int32_t expected;
};

// Rows with two patches break two fields at once, so only the field checked first can be reported;
// that pins the order key size, item size, root, maximum items, half page. The valid rows show the
// derived values: key size 10 gives item 18, max 50 and half 25; key size 1 gives max 90 and half
// 45; key size 100 gives max 8 and half 4.
TEST_F(NtxTest, HeaderChecksInTheirOrder) {
    // In "key size 101" the item size is also patched to 109 (101 + 8), so that only the key size
    // is out of range. 1536 is inside the file but not a multiple of 1024. 2048 equals the length
    // of the two-page file.
    const HeaderCase cases[] = {
        {"key size 10, item 18, max 50, half 25", 10, {}, XB_OK},
        {"key size 1: max 90, half 45", 1, {}, XB_OK},
        {"key size 100: max 8, half 4", 100, {}, XB_OK},
        {"max items 48", 10, {{18, 2, 48}}, XB_E_MAX_KEYS},
        {"half page 24", 10, {{20, 2, 24}}, XB_E_MIN_KEYS},
        {"key size 0", 10, {{14, 2, 0}}, XB_E_KEY_LENGTH},
        {"key size 101", 10, {{14, 2, 101}, {12, 2, 109}}, XB_E_KEY_LENGTH},
        {"item size 17 with key size 10", 10, {{12, 2, 17}}, XB_E_ITEM_LENGTH},
        {"root 1536, not on a page", 10, {{4, 4, 1536}}, XB_E_ROOT_PAGE},
        {"root 0", 10, {{4, 4, 0}}, XB_E_ROOT_PAGE},
        {"root at the file size", 10, {{4, 4, 2048}}, XB_E_ROOT_PAGE},
        {"key size checked before item size", 10, {{14, 2, 0}, {12, 2, 3}}, XB_E_KEY_LENGTH},
        {"item size checked before root", 10, {{12, 2, 3}, {4, 4, 0}}, XB_E_ITEM_LENGTH},
        {"root checked before max items", 10, {{4, 4, 0}, {18, 2, 2}}, XB_E_ROOT_PAGE},
        {"max items checked before half page", 10, {{18, 2, 2}, {20, 2, 0}}, XB_E_MAX_KEYS},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        NtxOptions o;
        o.keySize = c.keySize;
        // The index is built with the row's key size before patching, so every field a row does
        // not patch stays consistent with that key size.
        std::vector<uint8_t> bytes = Small(o);
        for (const HeaderPatch& p : c.patches) {
            if (p.width == 2) PutU16(bytes, p.at, static_cast<uint16_t>(p.value));
            else PutU32(bytes, p.at, p.value);
        }
        EXPECT_EQ(Open(bytes), c.expected);
        if (c.expected == XB_OK) {
            EXPECT_GE(handle, 0);
            EXPECT_EQ(NtxClose(handle), XB_OK);
        } else {
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(GetLastResult(), c.expected);
        }
        // Checked after every row, successful ones included, because those are closed just above.
        EXPECT_EQ(UsedHandleCount(), 0) << "a failed open leaves nothing behind";
        // Clears the error left by a failing row so the next row starts from XB_OK.
        SetLastResult(XB_OK);
    }
}

TEST_F(NtxTest, ExpressionWithoutTerminatorIsRefused) {
    std::vector<uint8_t> bytes = Small();
    // The expression field starts at offset 22. Filling 256 bytes leaves no zero among them.
    std::memset(&bytes[22], 'A', 256);
    EXPECT_EQ(Open(bytes), XB_E_KEY_EXPRESSION);
    EXPECT_EQ(handle, -1);
    // 255 characters and the zero still fit.
    bytes[22 + 255] = 0;
    // A zero at 22 + 255 leaves a 255-character expression, which is accepted.
    EXPECT_EQ(Open(bytes), XB_OK);
}

TEST_F(NtxTest, OpenFailuresOfTheFileAndMode) {
    int32_t h = 0;
    EXPECT_EQ(NtxOpen(nullptr, "x.ntx", kReadShared), XB_E_NULL);
    EXPECT_EQ(NtxOpen(&h, nullptr, kReadShared), XB_E_NULL);
    // The missing file still writes -1 through the handle pointer, although h started at 0.
    EXPECT_EQ(NtxOpen(&h, dir.file("missing.ntx").c_str(), kReadShared), XB_E_OPEN);
    EXPECT_EQ(h, -1);
    // In the mode word, low byte 7 is refused while 5 and 6 open normally.
    EXPECT_EQ(Open(Small(), 0x0507), XB_E_VERSION);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Open(Small(), 0x0505), XB_OK);
    EXPECT_EQ(NtxClose(handle), XB_OK);
    EXPECT_EQ(Open(Small(), 0x0506), XB_OK);
    EXPECT_EQ(NtxClose(handle), XB_OK);
    // Shorter than the header.
    std::vector<uint8_t> bytes = Small();
    // 200 bytes do not even cover the 1024-byte header block, so the read fails and no handle slot
    // stays in use.
    bytes.resize(200);
    EXPECT_EQ(Open(bytes), XB_E_READ);
    EXPECT_EQ(UsedHandleCount(), 0);
}

TEST_F(NtxTest, FileLengthNotOnAPageBoundaryOpensWithWarning) {
    // Header, a leaf, two more pages, 10 bytes: 3 x 1024 + 10.
    std::vector<uint8_t> bytes = Small();
    // 3082 bytes is not a multiple of 1024. The extra zero pages are never reached from the root,
    // so the leaf at 1024 still serves NtxFirst.
    bytes.resize(3 * 1024 + 10, 0);
    EXPECT_EQ(Open(bytes), XB_W_FILE_LENGTH);
    ASSERT_GE(handle, 0);
    char key[11];
    int32_t record = 0;
    // Clears the warning that Open left, so NtxFirst runs from a clean result.
    SetLastResult(XB_OK);
    EXPECT_EQ(NtxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 1);
    EXPECT_EQ(NtxClose(handle), XB_OK);
}

TEST_F(NtxTest, FlagsFromTheModeWord) {
    struct Row {
        uint32_t mode;
        uint32_t flags;
        int16_t buffers;
    } rows[] = {
        {0x0500, kIndexReadOnly | kIndexShared | kIndexHeaderStale, 10},
        {0x0100, kIndexReadOnly, 10},
        {0x1500, kIndexReadOnly | kIndexShared | kIndexHeaderStale | kIndexWriteThrough, 3},
        {0x0700, kIndexReadOnly | kIndexShared | kIndexHeaderStale | kIndexWriteThrough, 3},
        // The locking option adds write-through and shared, and is dropped
        // again for a read-only open.
        {0x0900, kIndexReadOnly | kIndexShared | kIndexHeaderStale | kIndexWriteThrough, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(Open(Small(), r.mode), XB_OK);
        EXPECT_EQ(File()->index.flags, r.flags);
        EXPECT_EQ(File()->index.bufferCount, r.buffers);
        // The writeThrough field follows only the 0x0200 and 0x0800 bits. For 0x1500 it is
        // therefore 0, even though the flags word carries kIndexWriteThrough and three buffers are
        // used.
        EXPECT_EQ(File()->index.writeThrough, (r.mode & 0x0200) || (r.mode & 0x0800) ? 1 : 0);
        EXPECT_EQ(NtxClose(handle), XB_OK);
    }
}

TEST_F(NtxTest, KeyRecordFromTheHeader) {
    NtxOptions o;
    o.keySize = 20;
    o.decimals = 3;
    o.unique = true;
    o.descending = true;
    o.keyType = 'N';
    ASSERT_EQ(Open(Small(o)), XB_OK);
    const IndexTag* k = File()->index.tags[0];
    ASSERT_NE(k, nullptr);
    // 1024 is where Small placed the only page. endRef below is the file length, 2048.
    EXPECT_EQ(k->rootRef, 1024);
    EXPECT_EQ(k->keyLength, 20);
    // Key size 20 gives item 28, max 32 and half 16, as in the header-check rows.
    EXPECT_EQ(k->itemLength, 28);
    EXPECT_EQ(k->maxKeys, 32);
    EXPECT_EQ(k->halfPage, 16);
    EXPECT_EQ(k->tagFlags, kTagUnique | kTagDescending);
    EXPECT_EQ(k->keyType, 'N');
    // -1 means no search path has been built yet.
    EXPECT_EQ(k->currentLevel, -1);
    EXPECT_EQ(File()->keyDecimals, 3);
    EXPECT_EQ(File()->changeCounter, 1);
    EXPECT_EQ(File()->index.endRef, 2048);
}

TEST_F(NtxTest, PathStackDepthFollowsTheHalfPage) {
    const struct {
        uint16_t keySize;
        int16_t depth;
    } rows[] = {{1, 6}, {10, 7}, {100, 16}};
    for (const auto& r : rows) {
        NtxOptions o;
        o.keySize = r.keySize;
        ASSERT_EQ(Open(Small(o)), XB_OK);
        EXPECT_EQ(File()->index.tags[0]->pathDepth, r.depth) << r.keySize;
        NtxClose(handle);
    }
}

// ---------------------------------------------------------------------------
// Information and expression.

TEST_F(NtxTest, ExpressionIsNormalised) {
    NtxOptions o;
    o.expression = "upper( name )+ first";
    ASSERT_EQ(Open(Small(o)), XB_OK);
    char text[256];
    // A warning is preset so the check below proves NtxExpression stores XB_OK on success.
    SetLastResult(XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(NtxExpression(handle, text), XB_OK);
    EXPECT_EQ(GetLastResult(), XB_OK);
    // Spaces are dropped and the letters are upper-cased; operators and parentheses are kept.
    EXPECT_STREQ(text, "UPPER(NAME)+FIRST");
    EXPECT_EQ(NtxExpression(handle, nullptr), XB_E_NULL);
    // handle + 1 is not an open handle, because only one file is open.
    EXPECT_EQ(NtxExpression(handle + 1, text), XB_E_INVALID_HANDLE);
}

TEST_F(NtxTest, InformationRecord) {
    NtxOptions o;
    o.keySize = 12;
    o.decimals = 2;
    o.unique = true;
    o.expression = "amount";
    ASSERT_EQ(Open(Small(o)), XB_OK);
    NtxInfoRecord info;
    // The 0x5A filler makes any field NtxInfo leaves unwritten show up as a wrong value.
    std::memset(&info, 0x5A, sizeof info);
    info.flags = 0x80000000u | 4;  // the caller's bits; 4 (direct) is not so here
    EXPECT_EQ(NtxInfo(handle, &info), XB_OK);
    EXPECT_STREQ(info.name, path.c_str());
    // The caller's high bit survives, bit 4 is cleared because the mode has no 0x1000 bit, and
    // bits 1 and 2 come from this read-only shared open.
    EXPECT_EQ(info.flags, 0x80000000u | 1 | 2);
    EXPECT_EQ(info.keyLength, 12);
    // The key type was not set in the options, and NtxInfo reports '?' for it.
    EXPECT_EQ(info.keyType, '?');
    EXPECT_EQ(info.keyFlags, kTagUnique);
    EXPECT_EQ(info.keyDecimals, 2);
    EXPECT_EQ(info.lockState, 0);
    // The length counts the stored expression "amount", 6 characters, which is returned
    // upper-cased.
    EXPECT_EQ(info.expressionLength, 6);
    EXPECT_STREQ(info.expression, "AMOUNT");
    EXPECT_EQ(NtxInfo(handle, nullptr), XB_E_NULL);
}

TEST_F(NtxTest, InformationOfDirectModeAndLongExpression) {
    NtxOptions o;
    o.expression = std::string(120, 'x');
    ASSERT_EQ(Open(Small(o), kReadSharedDirect), XB_OK);
    NtxInfoRecord info{};
    ASSERT_EQ(NtxInfo(handle, &info), XB_OK);
    // With kReadSharedDirect, bit 4 is added to bits 1 and 2.
    EXPECT_EQ(info.flags, 1u | 2 | 4);
    EXPECT_EQ(info.expressionLength, 120);
    // The length field keeps the full 120, but only the first 100 characters are copied,
    // upper-cased, and no zero follows them.
    EXPECT_EQ(std::string(info.expression, 100), std::string(100, 'X')) << "first 100, no terminator";
}

TEST_F(NtxTest, DescendExpressionReportsDescendingButSearchesAscending) {
    NtxOptions o;
    o.expression = "descend(name)";
    ASSERT_EQ(Open(Small(o)), XB_OK);
    NtxInfoRecord info{};
    ASSERT_EQ(NtxInfo(handle, &info), XB_OK);
    // Only the expression requests descending order, yet NtxInfo reports the descending flag.
    EXPECT_EQ(info.keyFlags, kTagDescending);
    char key[11];
    int32_t record = 0;
    std::strcpy(key, "B");
    // The search runs in ascending order: B is found as record 2, and the next key is C, record 3.
    EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 2);
    EXPECT_EQ(NtxNext(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 3);
}

// ---------------------------------------------------------------------------
// The page pool.

// An index of `pages` leaf pages under one root (keys K00, K01, ...).
std::vector<uint8_t> ManyPages(int leaves, NtxWriter* writer) {
    std::vector<NtxNode> children;
    std::vector<NtxEntry> separators;
    for (int i = 0; i < leaves; ++i) {
        char k[16];
        std::snprintf(k, sizeof k, "K%02da", i);
        children.push_back(NtxLeaf({{k, static_cast<uint32_t>(2 * i + 1)}}));
        std::snprintf(k, sizeof k, "K%02db", i);
        if (i + 1 < leaves) separators.push_back({k, static_cast<uint32_t>(2 * i + 2)});
    }
    // The separators are passed to the inner root node, which lies above all leaves.
    return writer->build(NtxInner(children, separators));
}

TEST_F(NtxTest, BufferCountSetAndGet) {
    ASSERT_EQ(Open(Small()), XB_OK);
    int32_t count = 0;
    // Mode 1 reads the count, mode 0 sets it and any other mode is refused, as 7 is below.
    EXPECT_EQ(NtxBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 10);
    count = 2;
    // A count of 2 is refused, while 4 and 14 are accepted.
    EXPECT_EQ(NtxBufferCount(handle, &count, 0), XB_E_INVALID_COMMAND);
    SetLastResult(XB_OK);  // as the driver does after every failure
    count = 4;
    EXPECT_EQ(NtxBufferCount(handle, &count, 0), XB_OK);
    EXPECT_EQ(File()->index.bufferCount, 4);
    // Shrinking from 10 to 4 buffers drops the pages in slots 4 to 9.
    for (int i = 4; i < 10; ++i) EXPECT_EQ(File()->index.buffers[i].page, nullptr) << "page " << i << " released";
    count = 0;
    EXPECT_EQ(NtxBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 4);
    // Growing past the table's capacity makes a larger table.
    count = 14;
    EXPECT_EQ(NtxBufferCount(handle, &count, 0), XB_OK);
    EXPECT_EQ(File()->index.bufferCount, 14);
    EXPECT_EQ(File()->index.tableCapacity, 14);
    EXPECT_EQ(NtxBufferCount(handle, &count, 7), XB_E_INVALID_COMMAND);
    EXPECT_EQ(NtxBufferCount(handle, nullptr, 1), XB_E_NULL);
    EXPECT_EQ(NtxBufferCount(handle + 1, &count, 1), XB_E_INVALID_HANDLE);
    // A 32-bit count is read as 16-bit signed: 0x10002 is 2.
    count = 0x10002;
    EXPECT_EQ(NtxBufferCount(handle, &count, 0), XB_E_INVALID_COMMAND);
}

TEST_F(NtxTest, PagesAreKeptMostRecentlyUsedFirstAndReadOnce) {
    NtxWriter writer;
    // 12 leaves give 13 pages, and loading leaves 1 to 10 fills all ten default buffers.
    ASSERT_EQ(Open(ManyPages(12, &writer)), XB_OK);
    const std::vector<uint32_t>& pages = writer.pageOffsets();  // root, then leaves
    ASSERT_EQ(pages.size(), 13u);
    ASSERT_NE(NtxSelect(handle), nullptr);
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(NtxLoadPage(pages[i]), XB_OK);
    IndexFile* f = &File()->index;
    EXPECT_EQ(f->buffersInUse, 10);
    // The pool keeps the order of use per level (these pages' level is not
    // known: one order for all), newest first.
    ASSERT_NE(f->lookup, nullptr);
    // Walks the chain from the newest entry of the last level slot through the `older` links until
    // the index turns negative.
    auto useOrder = [f] {
        std::vector<int32_t> order;
        for (int i = f->lookup->newest[kPoolLevelSlots - 1]; i >= 0; i = f->buffers[i].older)
            order.push_back(f->buffers[i].pageRef);
        return order;
    };
    std::vector<int32_t> expected;
    // Load order was pages[1] to pages[10], so the newest-first order is pages[10] down to
    // pages[1].
    for (int i = 10; i >= 1; --i) expected.push_back(static_cast<int32_t>(pages[i]));
    EXPECT_EQ(useOrder(), expected);
    // Found again: becomes the newest, nothing read (a change on disk is not seen).
    Patch(pages[3] + 8, {'Z'});
    ASSERT_EQ(NtxLoadPage(pages[3]), XB_OK);
    EXPECT_EQ(useOrder().front(), static_cast<int32_t>(pages[3]));
    // The pooled buffer is the one made current; no second copy is made.
    EXPECT_EQ(f->buffers[PoolFind(f, static_cast<int32_t>(pages[3]))].page, g_currentPage);
    EXPECT_EQ(g_currentPageRef, static_cast<int32_t>(pages[3]));
    EXPECT_NE(g_currentPage[le16(g_currentPage + 2) + 8], 'Z');
    // A new page replaces the least recently used one (pages[1]).
    ASSERT_EQ(NtxLoadPage(pages[11]), XB_OK);
    EXPECT_EQ(f->buffersInUse, 10);
    EXPECT_EQ(PoolFind(f, static_cast<int32_t>(pages[1])), -1);
}

TEST_F(NtxTest, ShrunkBuffersNoLongerHoldTheirPages) {
    NtxWriter writer;
    ASSERT_EQ(Open(ManyPages(12, &writer)), XB_OK);
    const std::vector<uint32_t>& pages = writer.pageOffsets();
    ASSERT_NE(NtxSelect(handle), nullptr);
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(NtxLoadPage(pages[i]), XB_OK);
    int32_t count = 4;
    // Shrinking keeps 4 buffers. pages[1] was the oldest and no longer has one, while the newest
    // page, pages[10], is still held, as the checks below show.
    ASSERT_EQ(NtxBufferCount(handle, &count, 0), XB_OK);
    EXPECT_EQ(File()->index.buffersInUse, 4);
    // pages[1] sat in a removed buffer: it is read again and the change seen.
    const uint32_t firstItem = le16(std::vector<uint8_t>(ReadWholeFile(path)).data() + pages[1] + 2);
    Patch(pages[1] + firstItem + 8, {'Z'});
    ASSERT_EQ(NtxLoadPage(pages[1]), XB_OK);
    EXPECT_EQ(g_currentPage[firstItem + 8], 'Z');
    // pages[10] is still held: the change is not seen.
    Patch(pages[10] + firstItem + 8, {'Z'});
    ASSERT_EQ(NtxLoadPage(pages[10]), XB_OK);
    // The held copy still has the original first key letter 'K'.
    EXPECT_EQ(g_currentPage[firstItem + 8], 'K');
}

TEST_F(NtxTest, PageOffsetsOutsideTheFileAreRefusedBeforeAnyRead) {
    ASSERT_EQ(Open(Small()), XB_OK);  // header and one page: 2048 bytes
    ASSERT_NE(NtxSelect(handle), nullptr);
    // Rejected offsets: 0 is the header, 512, 1000 and 1536 are not multiples of 1024, 2048 and
    // 4096 are at or past the end of the 2048-byte file, and 0xFFFFFC00 is aligned but far beyond
    // it.
    for (uint32_t offset : {0u, 512u, 1000u, 1536u, 2048u, 4096u, 0xFFFFFC00u}) {
        EXPECT_EQ(NtxLoadPage(offset), XB_E_REPOSITION) << offset;
    }
    SetLastResult(XB_OK);
    EXPECT_EQ(NtxLoadPage(1024), XB_OK);
}

// Damaged pages, one row per fault: the bytes written at an offset of the
// leaf page.
struct PageFault {
    const char* what;
    // Byte offset inside the leaf page, which starts at file offset 1024.
    uint32_t at;
    std::vector<uint8_t> bytes;
};

TEST_F(NtxTest, DamagedPagesAreRefusedWhenLoaded) {
    // Key size 10: item size 18, maximum 50 items.
    const PageFault faults[] = {
        {"item count 51 above the maximum 50", 0, {51, 0}},
        {"item count 0xFFFF", 0, {0xFF, 0xFF}},
        {"item 0 beyond the page", 2, {0x00, 0x04}},
        {"item 1 reaching past the end (1007 + 18 > 1024)", 4, {0xEF, 0x03}},
        {"item n (the last child slot) beyond the page", 8, {0xFF, 0xFF}},
        {"item 0 inside the item count", 2, {0x01, 0x00}},
    };
    for (const PageFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        std::vector<uint8_t> bytes = Small();
        // Copies the damaged bytes into the leaf at 1024 + at. The header stays intact, so the
        // open itself succeeds.
        std::copy(fault.bytes.begin(), fault.bytes.end(), bytes.begin() + 1024 + fault.at);
        ASSERT_EQ(Open(bytes), XB_OK);
        ASSERT_NE(NtxSelect(handle), nullptr);
        EXPECT_EQ(NtxLoadPage(1024), XB_E_CORRUPTED);
        EXPECT_EQ(File()->index.buffersInUse, 0) << "a damaged page is not kept";
        char key[11];
        int32_t record = 0;
        // Navigation reaches the same page and reports the same error instead of returning keys.
        EXPECT_EQ(NtxFirst(handle, key, &record), XB_E_CORRUPTED);
        std::strcpy(key, "B");
        EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_E_CORRUPTED);
        // Clears the stored error so that closing and the next row are not affected by it.
        SetLastResult(XB_OK);
        EXPECT_EQ(NtxClose(handle), XB_OK);
    }
    // Item 1 ending exactly at the page end is fine.
    std::vector<uint8_t> bytes = Small();
    // 1024 - 18 = 1006, so item 1 ends exactly at byte 1024 and is accepted.
    PutU16(bytes, 1024 + 4, 1024 - 18);
    ASSERT_EQ(Open(bytes), XB_OK);
    ASSERT_NE(NtxSelect(handle), nullptr);
    EXPECT_EQ(NtxLoadPage(1024), XB_OK);
}

TEST_F(NtxTest, DamageIsTracedWhereItIsFound) {
    std::vector<uint8_t> bytes = Small();
    PutU16(bytes, 1024, 51);  // item count above the maximum
    ASSERT_EQ(Open(bytes), XB_OK);
    const std::string trace = dir.file("trace.txt");
    SetTrace(1, trace.c_str());
    char key[11];
    int32_t record = 0;
    EXPECT_EQ(NtxFirst(handle, key, &record), XB_E_CORRUPTED);
    SetTrace(0, nullptr);
    const std::vector<uint8_t> text = ReadWholeFile(trace);
    // Only the first trace line is checked: it is the entry written where the damaged page was
    // found.
    const std::string first(text.begin(), std::find(text.begin(), text.end(), '\n'));
    EXPECT_EQ(first.rfind("c_all/COPEN.cpp\t", 0), 0u) << first;
    EXPECT_NE(first.find("\t-206"), std::string::npos) << first;
}

TEST_F(NtxTest, RefreshHeaderRereadsRootCountersAndSize) {
    NtxWriter writer;
    std::vector<uint8_t> bytes = ManyPages(3, &writer);
    ASSERT_EQ(Open(bytes), XB_OK);
    ASSERT_NE(NtxSelect(handle), nullptr);
    // The 10 little-endian bytes from offset 2 are the 16-bit counter 7, then the 32-bit root
    // 0x400 and the 32-bit next-free offset 0x800.
    Patch(2, {7, 0, 0, 4, 0, 0, 0, 8, 0, 0});  // counter 7, root 1024, next free 2048
    AppendToFile(path, std::vector<uint8_t>(1024, 0));  // and grows it by a page
    ASSERT_EQ(NtxRefreshHeader(), XB_OK);
    EXPECT_EQ(File()->changeCounter, 7);
    EXPECT_EQ(File()->index.tags[0]->rootRef, 1024);
    EXPECT_EQ(File()->index.firstFreeRef, 2048u);
    // endRef follows the new file length, one page more than the bytes written at open.
    EXPECT_EQ(File()->index.endRef, static_cast<int32_t>(bytes.size() + 1024));
}

TEST_F(NtxTest, SharedFileRereadsTheRootBeforeEverySearch) {
    // Two single-leaf trees in one file; the header names the first.
    NtxWriter writer;
    std::vector<uint8_t> a = writer.build(NtxLeaf({{"A", 1}}));
    std::vector<uint8_t> b = writer.build(NtxLeaf({{"B", 2}}));
    // Appends b's leaf after a's, so the file has a's leaf at 1024 and b's leaf at 2048, with a's
    // header naming 1024.
    a.insert(a.end(), b.begin() + 1024, b.end());
    ASSERT_EQ(Open(a), XB_OK);
    char key[11];
    int32_t record = 0;
    ASSERT_EQ(NtxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 1);
    // 0x00, 0x08 little-endian is 2048. The next NtxFirst finds record 2, so the shared open read
    // the new root from disk.
    Patch(4, {0x00, 0x08, 0, 0});  // root 2048
    ASSERT_EQ(NtxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 2);
}

TEST_F(NtxTest, ReleasePagesOnlyForSharedDirectFiles) {
    for (uint32_t mode : {kReadShared, kReadSharedDirect, 0x1100u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Open(Small(), mode), XB_OK);
        char key[11] = "B";
        int32_t record = 0;
        ASSERT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_OK);
        // Only 0x1500 forgets. 0x1100 lacks the 0x0400 bit of 0x1500, and kReadShared lacks the
        // 0x1000 bit, so both keep the leaf and the search level 0.
        const bool forget = mode == kReadSharedDirect;
        EXPECT_EQ(File()->index.buffersInUse, forget ? 0 : 1);
        EXPECT_EQ(File()->index.tags[0]->currentLevel, forget ? -1 : 0);
        EXPECT_EQ(NtxClose(handle), XB_OK);
    }
}

TEST_F(NtxTest, CloseFreesTheSlotAndRefusesOtherHandles) {
    ASSERT_EQ(Open(Small()), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 1);
    EXPECT_EQ(NtxClose(handle), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 0);
    // The slot is free after the first close, so a second close of the same number is refused.
    EXPECT_EQ(NtxClose(handle), XB_E_INVALID_HANDLE);
    EXPECT_EQ(NtxClose(-1), XB_E_INVALID_HANDLE);
}

TEST_F(NtxTest, EngineShutdownClosesOpenFiles) {
    ASSERT_EQ(Open(Small()), XB_OK);
    int32_t second = -1;
    // The same file opened twice takes two handle slots, and StopEngine closes both.
    ASSERT_EQ(NtxOpen(&second, path.c_str(), kReadShared), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 2);
    StopEngine();
    EXPECT_EQ(UsedHandleCount(), 0);
}

// ---------------------------------------------------------------------------
// Numbers as keys.

struct NumberCase {
    uint16_t keySize;
    uint16_t decimals;
    // The value is converted using the key size and key decimals of the index built for each row.
    double value;
    const char* key;
    int32_t expected;
};

TEST_F(NtxTest, NumbersToKeys) {
    // Negative keys store each digit d as the character ',' - d (0 to ',', 4 to '(', 9 to '#') and
    // keep the point. For example, -42 in 5 places is 00042, which becomes ",,,(*". Larger
    // magnitudes get lower characters, so they sort first. 41.5 and 42.5 both round down. 99999.6
    // rounds to 100000, keeps its low five digits "00000" and warns, while 123456 keeps "23456"
    // with no warning. In "250", with key size 3 and 3 decimals, only the decimals appear.
    const NumberCase cases[] = {
        // Key decimals 0: integer digits, an exact half is not rounded up.
        {5, 0, 42, "00042", XB_OK},
        {5, 0, 41.5, "00041", XB_OK},
        {5, 0, 42.5, "00042", XB_OK},
        {5, 0, 42.51, "00043", XB_OK},
        {5, 0, 42.7, "00043", XB_OK},
        {5, 0, 99999.6, "00000", XB_W_ROUNDED},
        {5, 0, 123456, "23456", XB_OK},
        {5, 0, -42, ",,,(*", XB_OK},
        {5, 0, -42.7, ",,,()", XB_OK},
        {5, 0, 0, "00000", XB_OK},
        {6, 0, -494, ",,,(#(", XB_OK},
        {1, 0, 7, "7", XB_OK},
        {21, 0, 123456789012345678901.0, "123456789012345683968", XB_OK},
        // Key decimals: digits, the point and the decimals.
        {10, 2, 355, "0000355.00", XB_OK},
        {10, 2, 0.01, "0000000.01", XB_OK},
        {10, 2, -999999.99, ",######.##", XB_OK},
        {10, 2, -6980.47, ",,,&#$,.(%", XB_OK},
        {10, 2, 9999999.99, "9999999.99", XB_OK},
        {10, 2, 12.345, "0000012.34", XB_OK},  // 12.3449999... in binary
        {10, 2, 12.3451, "0000012.35", XB_OK},
        {10, 2, 99999999.999, "0000000.00", XB_W_ROUNDED},
        {6, 3, 1.5, "01.500", XB_OK},
        {3, 3, 0.25, "250", XB_OK},
        // Zero is zero whatever its sign.
        {5, 0, -0.0, "00000", XB_OK},
        {5, 0, -0.4, "00000", XB_OK},
        {10, 2, -0.001, "0000000.00", XB_OK},
        // Keys wider than the value's text take leading zeros.
        {25, 0, 42, "0000000000000000000000042", XB_OK},
        {25, 0, -42, ",,,,,,,,,,,,,,,,,,,,,,,(*", XB_OK},
        // Values of 1e21 and more keep their low-order digits.
        {5, 0, 1e21, "00000", XB_OK},
        {5, 0, 1234567e21, "16480", XB_OK},  // exactly 1234567000000000059485716480
        {5, 0, 1e21 + 131072.0 * 100, "07200", XB_OK},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keySize << "," << c.decimals << " " << c.value);
        NtxOptions o;
        o.keySize = c.keySize;
        o.decimals = c.decimals;
        ASSERT_EQ(Open(Small(o)), XB_OK);
        // keySize + 1 bytes of 'x' mean the string comparison below only stops at a zero the call
        // wrote itself.
        std::vector<char> key(c.keySize + 1, 'x');
        // A warning is preset, so the check below proves the call stores its own result.
        SetLastResult(XB_W_KEY_NOT_FOUND);
        EXPECT_EQ(NtxNumberToKey(handle, key.data(), c.value), c.expected);
        EXPECT_EQ(GetLastResult(), c.expected);
        EXPECT_EQ(std::string(key.data()), c.key);
        NtxClose(handle);
    }
}

TEST_F(NtxTest, NumbersToKeysNeverLeaveTheirArea) {
    const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e20, 9.99999999999999e20, 1e21, -1e21, 1e22, 1e300,
                             -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, -5e-324, 123.456, -98765.4321};
    const uint16_t sizes[] = {1, 2, 8, 20, 21, 22, 38, 39, 40, 41, 64, 100};
    const uint16_t decimalCounts[] = {0, 1, 2, 16, 17, 18, 30, 99, 100, 65535};
    for (uint16_t size : sizes) {
        for (uint16_t decimals : decimalCounts) {
            NtxOptions o;
            o.keySize = size;
            o.decimals = decimals;
            ASSERT_EQ(Open(Small(o)), XB_OK);
            for (double v : values) {
                // Guard bytes on both sides of the key area.
                std::vector<char> area(size + 1 + 32, '#');
                char* key = area.data() + 16;
                const int32_t rc = NtxNumberToKey(handle, key, v);
                EXPECT_TRUE(rc == XB_OK || rc == XB_W_ROUNDED) << size << "," << decimals << " " << v;
                // The length equals the size only if the zero is at key[size] and no earlier byte
                // is zero.
                EXPECT_EQ(std::strlen(key), size);
                for (int i = 0; i < size; ++i) {
                    const char ch = key[i];
                    // '#' to ',' are the negative digit characters, from 9 to 0.
                    const bool digit = (ch >= '0' && ch <= '9') || (ch >= '#' && ch <= ',') || ch == '.';
                    EXPECT_TRUE(digit) << size << "," << decimals << " " << v << ": " << key;
                }
                EXPECT_EQ(std::string(area.data(), 16), std::string(16, '#'));
                EXPECT_EQ(std::string(key + size + 1, 16), std::string(16, '#'));
            }
            NtxClose(handle);
        }
    }
}

TEST_F(NtxTest, NumbersWithoutDigitsAreRefused) {
    ASSERT_EQ(Open(Small()), XB_OK);
    char key[11];
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        std::memset(key, 'x', sizeof key);
        EXPECT_EQ(NtxNumberToKey(handle, key, v), XB_E_BAD_DATA) << v;
        // A refused value still writes a zero into the first key byte.
        EXPECT_STREQ(key, "");
    }
    EXPECT_EQ(NtxNumberToKey(handle, nullptr, 1.0), XB_E_NULL);
    EXPECT_EQ(NtxNumberToKey(handle + 1, key, 1.0), XB_E_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------
// Dates as keys.

TEST_F(NtxTest, DatesToKeys) {
    const struct {
        const char* text;
        int32_t format;
        const char* key;
        int32_t expected;
    } cases[] = {
        {"19980307", 15, "19980307", XB_OK},
        {"00010101", 15, "00010101", XB_OK},
        {"99991231", 15, "99991231", XB_OK},
        {"        ", 15, "        ", XB_OK},
        {"", 15, "        ", XB_OK},
        {"03/07/98", 2, "19980307", XB_OK},
        {"19981332", 15, "", XB_E_INVALID_DATE},
        {"19980230", 15, "", XB_E_INVALID_DATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The key starts empty, so a row that wrongly succeeded without writing would still fail
        // the comparison.
        char key[9] = "";
        SetLastResult(XB_W_KEY_NOT_FOUND);
        EXPECT_EQ(NtxDateToKey(key, c.text, c.format), c.expected);
        if (c.expected == XB_OK) {
            EXPECT_EQ(GetLastResult(), XB_OK);
            EXPECT_STREQ(key, c.key);
        }
    }
    char key[9];
    EXPECT_EQ(NtxDateToKey(nullptr, "19980307", 15), XB_E_NULL);
    EXPECT_EQ(NtxDateToKey(key, nullptr, 15), XB_E_NULL);
}

}  // namespace
