// The page pool and path stack the three index families share (IPOOL), seen
// through its own interface with a family of pages held in memory, and what
// each family does with it, as one table over the families: the buffer counts
// and the engine stop that closes every index file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/FOX.h"
#include "c_all/IPOOL.h"
#include "c_all/MDX.h"
#include "c_all/NTX.h"

namespace {

// ---------------------------------------------------------------------------
// The pool alone, with pages in memory: page n is 16 bytes of n, pages in
// gBadPages fail their family's check.

constexpr int16_t kPageBytes = 16;
int gReads = 0;
std::set<int32_t> gBadPages;

int32_t ReadFake(IndexFile*, int32_t block, uint8_t* page) {
    ++gReads;
    std::memset(page, block & 0xFF, kPageBytes);
    if (gBadPages.count(block)) return XB_FAIL(XB_E_CORRUPTED);
    return XB_OK;
}

// The pool of a bare index record that no open made (no handle): the test
// frees it before the base's check.
struct PoolTest : EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
        gReads = 0;
        gBadPages.clear();
        std::memset(&file, 0, sizeof file);
        file.pageSize = kPageBytes;
        g_currentIndex = &file;
        g_currentTagSlot = 1;
    }
    void TearDown() override {
        PoolFree(&file);
        g_currentIndex = nullptr;
        EngineTest::TearDown();
    }
    // Loads `block` at `level` as the engine's page loaders do.
    int32_t Load(int32_t block, int32_t level = -1) {
        return PoolLoad(&file, family, PoolFind(&file, block), block, level);
    }
    std::vector<int32_t> Held() const {
        std::vector<int32_t> blocks;
        for (int i = 0; i < file.buffersInUse; ++i) blocks.push_back(file.buffers[i].pageRef);
        return blocks;
    }
    IndexFile file;
    PoolFamily family = {8, ReadFake, nullptr};
};

TEST_F(PoolTest, BuildGivesTheAreasAskedForWithinTheTable) {
    const struct {
        int16_t wanted, capacity, minimum;
        int16_t count, table;
    } rows[] = {
        {10, 0, 3, 10, 10},  // MDX and FoxPro: the table as large as the pool
        {3, 10, 3, 3, 10},   // NTX in direct mode: three areas in a table of ten
        {4, 4, 4, 4, 4},
    };
    for (const auto& r : rows) {
        SetLastResult(XB_W_FILE_LENGTH);
        ASSERT_EQ(PoolBuild(&file, r.wanted, r.capacity, r.minimum), XB_OK);
        EXPECT_EQ(GetLastResult(), XB_W_FILE_LENGTH) << "the last result stands";
        EXPECT_EQ(file.bufferCount, r.count);
        EXPECT_EQ(file.askedBuffers, r.count);
        EXPECT_EQ(file.tableCapacity, r.table);
        EXPECT_EQ(file.buffersInUse, 0);
        for (int i = 0; i < file.tableCapacity; ++i) {
            EXPECT_EQ(file.buffers[i].page != nullptr, i < r.count) << i;
            EXPECT_EQ(file.buffers[i].owner, kNoOwner) << i;
        }
        PoolFree(&file);
        EXPECT_EQ(file.buffers, nullptr);
        EXPECT_EQ(file.bufferCount + file.tableCapacity, 0);
    }
}

TEST_F(PoolTest, PagesAreKeptMostRecentlyUsedFirstAndReadOnce) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    for (int32_t b : {5, 6, 7}) ASSERT_EQ(Load(b), XB_OK);
    EXPECT_EQ(Held(), (std::vector<int32_t>{7, 6, 5}));
    EXPECT_EQ(gReads, 3);
    ASSERT_EQ(Load(5), XB_OK);
    EXPECT_EQ(gReads, 3) << "found in the pool: not read again";
    EXPECT_EQ(Held(), (std::vector<int32_t>{5, 7, 6}));
    EXPECT_EQ(g_currentPageRef, 5);
    EXPECT_EQ(g_currentPage, file.buffers[0].page);
    EXPECT_EQ(g_currentPage[0], 5);
    EXPECT_EQ(file.buffers[0].owner, 1) << "the slot that read it";
    // Pages of no known level: the least recently used goes, the pool does
    // not grow.
    ASSERT_EQ(Load(8), XB_OK);
    EXPECT_EQ(Held(), (std::vector<int32_t>{8, 5, 7}));
    EXPECT_EQ(file.bufferCount, 3);
}

TEST_F(PoolTest, RootAndUpperLevelsStayWhileTheDeepestPagesGo) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    family.limit = 3;  // no growth: the keep rule alone
    ASSERT_EQ(Load(1, 0), XB_OK);   // root
    ASSERT_EQ(Load(2, 1), XB_OK);   // interior
    ASSERT_EQ(Load(10, 2), XB_OK);  // leaf
    // Seeks to other leaves: each reads only its leaf.
    for (int32_t leaf = 11; leaf < 20; ++leaf) {
        const int before = gReads;
        ASSERT_EQ(Load(1, 0), XB_OK);
        ASSERT_EQ(Load(2, 1), XB_OK);
        ASSERT_EQ(Load(leaf, 2), XB_OK);
        EXPECT_EQ(gReads - before, 1) << leaf;
    }
    EXPECT_EQ(Held(), (std::vector<int32_t>{19, 2, 1}));
    // A page of no known level counts as deepest: it goes before the root.
    ASSERT_EQ(Load(30), XB_OK);
    ASSERT_EQ(Load(31, 2), XB_OK);
    EXPECT_EQ(Held(), (std::vector<int32_t>{31, 2, 1}));
}

TEST_F(PoolTest, TheCountAskedForIsAMinimumTheFamilyLimitTheMost) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    family.limit = 5;
    for (int32_t b = 1; b <= 7; ++b) ASSERT_EQ(Load(b, 1), XB_OK);
    EXPECT_EQ(file.bufferCount, 5) << "grown to the limit for pages of known level";
    EXPECT_EQ(file.askedBuffers, 3);
    EXPECT_GE(file.tableCapacity, 5);
    EXPECT_EQ(file.buffersInUse, 5);
    EXPECT_EQ(g_currentPageRef, 7);
    EXPECT_EQ(g_currentPage, file.buffers[0].page) << "the page held, not an area of a freed table";

    // A write-through file keeps the count it has.
    PoolFree(&file);
    file.flags = kIndexWriteThrough;
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    for (int32_t b = 1; b <= 7; ++b) ASSERT_EQ(Load(b, 1), XB_OK);
    EXPECT_EQ(file.bufferCount, 3);
}

TEST_F(PoolTest, APageThatFailsItsReadOrCheckIsNotKept) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    ASSERT_EQ(Load(1), XB_OK);
    ASSERT_EQ(Load(2), XB_OK);
    ASSERT_EQ(Load(3), XB_OK);
    gBadPages = {9};
    // Into a free buffer (none: the oldest page gives its area up).
    EXPECT_EQ(Load(9), XB_E_CORRUPTED);
    EXPECT_EQ(g_currentPage, nullptr);
    EXPECT_EQ(PoolFind(&file, 9), -1);
    EXPECT_EQ(Held(), (std::vector<int32_t>{3, 2})) << "the area read into holds nothing now";
    EXPECT_EQ(Load(9), XB_E_CORRUPTED) << "read again, fails again";
    gBadPages.clear();
    EXPECT_EQ(Load(9), XB_OK);
    EXPECT_EQ(Held(), (std::vector<int32_t>{9, 3, 2}));
}

TEST_F(PoolTest, ReleaseByOwnerForgetAllAndDrop) {
    ASSERT_EQ(PoolBuild(&file, 6, 0, 3), XB_OK);
    for (int32_t b : {1, 2, 3}) ASSERT_EQ(Load(b), XB_OK);
    g_currentTagSlot = 2;
    for (int32_t b : {4, 5}) ASSERT_EQ(Load(b), XB_OK);
    ASSERT_EQ(Load(1), XB_OK);  // found: keeps the owner that read it
    EXPECT_EQ(file.buffers[0].owner, 1);

    PoolReleaseOwner(&file, 1);
    EXPECT_EQ(Held(), (std::vector<int32_t>{5, 4}));
    EXPECT_EQ(g_currentPage, nullptr);
    for (int i = file.buffersInUse; i < file.bufferCount; ++i) {
        EXPECT_EQ(file.buffers[i].state, 0) << i;
        EXPECT_NE(file.buffers[i].page, nullptr) << "the area stays with the pool";
    }
    PoolDrop(&file, 1);
    EXPECT_EQ(Held(), (std::vector<int32_t>{5}));
    PoolForgetAll(&file);
    EXPECT_TRUE(Held().empty());
    EXPECT_EQ(file.bufferCount, 6);
    const int before = gReads;
    ASSERT_EQ(Load(5), XB_OK);
    EXPECT_EQ(gReads, before + 1) << "a forgotten page is read again";
}

TEST_F(PoolTest, SizingStepsKeepThePagesInPlace) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    for (int32_t b : {1, 2, 3}) ASSERT_EQ(Load(b), XB_OK);
    ASSERT_TRUE(PoolWidenTable(&file, 12));
    EXPECT_EQ(file.tableCapacity, 12);
    EXPECT_EQ(Held(), (std::vector<int32_t>{3, 2, 1}));
    ASSERT_TRUE(PoolAddBuffer(&file));
    EXPECT_EQ(file.bufferCount, 4);
    PoolRemoveLast(&file);  // the new, empty one
    PoolRemoveLast(&file);  // the least recently used page
    EXPECT_EQ(file.bufferCount, 2);
    EXPECT_EQ(Held(), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(file.buffers[2].page, nullptr);
}

// A pool with a lookup (the Clipper family's) gives up and keeps the same
// pages as one without, through the same sequence of loads (pages of every
// level, pages that fail their read), drops, releases by owner, forgetting
// and growth: the same reads, the same pages held; and every page it holds
// is found where it is, with its own bytes.
int gReadsOf[2] = {0, 0};
int32_t ReadCounted(IndexFile* f, int32_t block, uint8_t* page) {
    ++gReadsOf[f->lookup ? 1 : 0];
    return ReadFake(f, block, page);
}

TEST_F(PoolTest, APoolWithALookupKeepsThePagesOfOneWithout) {
    IndexFile plain;
    std::memset(&plain, 0, sizeof plain);
    plain.pageSize = kPageBytes;
    gReadsOf[0] = gReadsOf[1] = 0;
    ASSERT_EQ(PoolBuild(&plain, 4, 0, 3), XB_OK);
    ASSERT_EQ(PoolBuild(&file, 4, 0, 3), XB_OK);
    ASSERT_TRUE(PoolUseLookup(&file));
    const PoolFamily counted = {24, ReadCounted, nullptr};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    auto heldOf = [](const IndexFile& f) {
        std::multiset<int32_t> pages;
        for (int i = 0; i < f.buffersInUse; ++i) pages.insert(f.buffers[i].pageRef);
        return pages;
    };
    for (int op = 0; op < 20000; ++op) {
        SCOPED_TRACE(op);
        const uint32_t what = next(100);
        if (what < 90) {
            // A seek's path: the root, an upper level, or a page below them.
            const uint32_t kind = next(10);
            const int32_t level = kind == 0 ? 0 : kind < 3 ? 1 : kind < 6 ? 2 : kind < 9 ? 3 : -1;
            const int32_t block = level == 0 ? 1 : level == 1 ? 2 + static_cast<int32_t>(next(4))
                                  : level == 2 ? 10 + static_cast<int32_t>(next(20))
                                               : 100 + static_cast<int32_t>(next(300));
            gBadPages.clear();
            if (next(50) == 0) gBadPages.insert(block);
            g_currentTagSlot = static_cast<int16_t>(1 + next(2));
            g_currentIndex = &plain;
            const int32_t a = PoolLoad(&plain, counted, PoolFind(&plain, block), block, level);
            g_currentIndex = &file;
            const int32_t b = PoolLoad(&file, counted, PoolFind(&file, block), block, level);
            ASSERT_EQ(a, b);
            if (b == XB_OK) {
                ASSERT_EQ(g_currentPageRef, block);
                ASSERT_NE(g_currentPage, nullptr);
                EXPECT_EQ(g_currentPage[0], static_cast<uint8_t>(block & 0xFF));
            } else {
                EXPECT_EQ(g_currentPage, nullptr);
            }
        } else if (what < 94 && plain.buffersInUse > 0) {
            // The page of one entry given up (the same page in both).
            const int32_t block = plain.buffers[next(static_cast<uint32_t>(plain.buffersInUse))].pageRef;
            PoolDrop(&plain, PoolFind(&plain, block));
            const int found = PoolFind(&file, block);
            ASSERT_GE(found, 0);
            PoolDrop(&file, found);
        } else if (what < 97) {
            const int16_t slot = static_cast<int16_t>(1 + next(2));
            PoolReleaseOwner(&plain, slot);
            PoolReleaseOwner(&file, slot);
        } else if (what < 98) {
            PoolForgetAll(&plain);
            PoolForgetAll(&file);
        } else {
            // Room for more in both tables (the lookup grows with its table).
            const int32_t wider = plain.tableCapacity + 8;
            ASSERT_TRUE(PoolWidenTable(&plain, wider));
            ASSERT_TRUE(PoolWidenTable(&file, wider));
        }
        ASSERT_EQ(gReadsOf[0], gReadsOf[1]);
        ASSERT_EQ(heldOf(plain), heldOf(file));
        ASSERT_EQ(plain.bufferCount, file.bufferCount);
        for (int i = 0; i < file.buffersInUse; ++i) {
            ASSERT_EQ(PoolFind(&file, file.buffers[i].pageRef), i);
            ASSERT_EQ(file.buffers[i].page[0], static_cast<uint8_t>(file.buffers[i].pageRef & 0xFF));
        }
        for (int32_t absent : {0, 99, 5000}) ASSERT_EQ(PoolFind(&file, absent), -1);
    }
    EXPECT_GT(gReadsOf[0], 1000) << "pages came and went";
    EXPECT_EQ(file.bufferCount, 24) << "grown to the family's limit";
    PoolFree(&plain);
}

int gChecks = 0;
bool gChangeSeen = false;
int32_t FakeCheck(bool* changed) {
    ++gChecks;
    *changed = gChangeSeen;
    return XB_OK;
}

TEST_F(PoolTest, ADeferredHeaderCheckRunsOnceAtTheFirstRead) {
    for (bool pending : {false, true})
        for (bool change : {false, true}) {
            gChecks = 0;
            gChangeSeen = change;
            PoolDeferHeaderCheck(&file, pending);
            bool changed = true;
            ASSERT_EQ(PoolRunDeferredCheck(&file, FakeCheck, &changed), XB_OK);
            EXPECT_EQ(changed, pending && change);
            ASSERT_EQ(PoolRunDeferredCheck(&file, FakeCheck, &changed), XB_OK);
            EXPECT_FALSE(changed) << "once a step";
            EXPECT_EQ(gChecks, pending ? 1 : 0);
            EXPECT_EQ(PoolEndDeferredCheck(&file), pending && change);
            EXPECT_FALSE(PoolEndDeferredCheck(&file));
        }
}

TEST_F(PoolTest, ALoaderChecksTheHeaderOnlyBeforeAPageItMustRead) {
    ASSERT_EQ(PoolBuild(&file, 3, 0, 3), XB_OK);
    ASSERT_EQ(Load(4), XB_OK);
    for (bool change : {false, true}) {
        gChecks = 0;
        gChangeSeen = change;
        PoolDeferHeaderCheck(&file, true);
        int found = -1;
        bool changed = true;
        EXPECT_EQ(PoolFindForLoad(&file, 4, FakeCheck, &found, &changed), XB_OK) << "held: trusted";
        EXPECT_EQ(found, PoolFind(&file, 4));
        EXPECT_FALSE(changed);
        EXPECT_EQ(gChecks, 0);
        EXPECT_EQ(PoolFindForLoad(&file, 5, FakeCheck, &found, &changed), XB_OK);
        EXPECT_EQ(changed, change);
        EXPECT_EQ(found, -1);
        EXPECT_EQ(gChecks, 1);
        EXPECT_EQ(PoolEndDeferredCheck(&file), change);
    }
}

TEST_F(PoolTest, ADeferredHeaderCheckBelongsToItsFile) {
    IndexFile other;
    std::memset(&other, 0, sizeof other);
    gChecks = 0;
    gChangeSeen = true;
    PoolDeferHeaderCheck(&file, true);
    bool changed = true;
    ASSERT_EQ(PoolRunDeferredCheck(&other, FakeCheck, &changed), XB_OK);
    EXPECT_FALSE(changed);
    EXPECT_EQ(gChecks, 0) << "a read of another file does not run it";
    EXPECT_FALSE(PoolEndDeferredCheck(&other));
    ASSERT_EQ(PoolRunDeferredCheck(&file, FakeCheck, &changed), XB_OK);
    EXPECT_TRUE(changed);
    EXPECT_EQ(gChecks, 1);
    EXPECT_TRUE(PoolEndDeferredCheck(&file));
}

TEST(PathDepthTest, OneFormulaWithEachFamilysParameters) {
    const struct {
        const char* what;
        int32_t fanout, divisor;
        int16_t depth;
    } rows[] = {
        {"NTX key size 1: half page 45", 45, 46, 6},
        {"NTX key size 100: half page 4", 4, 5, 16},
        {"FoxPro key length 100: half page 2", 2, 2, 31},
        {"FoxPro key length 10: half page 20", 20, 20, 8},
        {"MDX max keys 0 or 1: fanout 2", 2, 2, 31},
        {"MDX half page 10: fanout 11", 11, 11, 9},
    };
    for (const auto& r : rows) EXPECT_EQ(PathDepth(r.fanout, r.divisor), r.depth) << r.what;
}

// ---------------------------------------------------------------------------
// The families over the pool.

struct Family {
    const char* name;
    // Opens a file of this family in `mode`: the file handle, and the handle
    // the buffer count takes.
    std::function<int32_t(const std::string& path, uint32_t mode, int32_t* file)> open;
    std::function<int32_t(int32_t handle, int32_t* count, int32_t command)> bufferCount;
    std::function<int32_t(int32_t file)> close;
    // Opens a tag of the file where the family has tags by name.
    std::function<void(int32_t file)> openTag;
    std::vector<uint8_t> bytes;
    int32_t defaultCount, fixedCount, minimum;
    uint32_t fixedMode;  // a mode whose pool keeps its count
};

MdxTagDef Tag() {
    MdxTagDef t;
    t.name = "NAME";
    t.keys = NumberedCharKeys(50, 10);
    return t;
}

std::vector<Family> Families() {
    FoxTagDef fox;
    fox.name = "KEY";
    fox.keyLength = 10;
    fox.entries.push_back({FoxCharKey("A", 10), 1});
    std::vector<NtxEntry> entries = {{"A", 1}, {"B", 2}};
    NtxOptions ntx;
    ntx.keySize = 10;
    return {
        {"MDX", [](const std::string& p, uint32_t m, int32_t* f) { return MdxOpen(f, p.c_str(), m); },
         [](int32_t h, int32_t* c, int32_t k) { return MdxSetBufferCount(h, c, k); }, MdxClose,
         [](int32_t f) {
             int32_t tag = 0;
             EXPECT_EQ(MdxOpenTag(&tag, f, "NAME"), XB_OK);
         },
         BuildMdx({Tag()}).bytes, 10, 3, 3, 0x300},
        {"NDX", [](const std::string& p, uint32_t m, int32_t* f) { return NdxOpen(f, p.c_str(), m); },
         [](int32_t h, int32_t* c, int32_t k) { return MdxSetBufferCount(h, c, k); }, MdxClose, [](int32_t) {},
         BuildNdx(Tag()).bytes, 10, 3, 3, 0x300},
        {"FoxPro", [](const std::string& p, uint32_t m, int32_t* f) { return FoxOpen(f, p.c_str(), m); },
         [](int32_t h, int32_t* c, int32_t k) { return FoxSetBufferCount(h, c, k); }, FoxClose,
         [](int32_t f) {
             int32_t tag = -1;
             EXPECT_EQ(FoxOpenTag(&tag, f, "KEY"), XB_OK);
         },
         FoxBuildCdx({fox}), 10, 4, 4, 0x300},
        {"NTX", [](const std::string& p, uint32_t m, int32_t* f) { return NtxOpen(f, p.c_str(), m); },
         [](int32_t h, int32_t* c, int32_t k) { return NtxBufferCount(h, c, k); }, NtxClose, [](int32_t) {},
         NtxWriter(ntx).build(NtxBalanced(entries, NtxWriter::MaxItems(10))), 10, 3, 3, 0x1500},
    };
}

struct FamilyTest : EngineTest {
    TempDir dir;
};

TEST_F(FamilyTest, BufferCountsAreAMinimumWithinEachFamilysBounds) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(std::string("POOL.") + f.name, f.bytes);
        int32_t handle = -1;
        ASSERT_GE(f.open(path, 0x500, &handle), 0);
        int32_t count = 0;
        ASSERT_EQ(f.bufferCount(handle, &count, 1), XB_OK);
        EXPECT_EQ(count, f.defaultCount);
        count = f.minimum - 1;
        EXPECT_EQ(f.bufferCount(handle, &count, 0), XB_E_INVALID_COMMAND);
        SetLastResult(XB_OK);
        count = 0;
        EXPECT_EQ(f.bufferCount(handle, &count, 7), XB_E_INVALID_COMMAND);
        SetLastResult(XB_OK);
        for (int32_t wanted : {f.minimum, 12, f.minimum + 1}) {
            count = wanted;
            ASSERT_EQ(f.bufferCount(handle, &count, 0), XB_OK) << wanted;
            count = 0;
            ASSERT_EQ(f.bufferCount(handle, &count, 1), XB_OK);
            EXPECT_EQ(count, wanted);
            const IndexFile* file = static_cast<const IndexFile*>(g_currentIndex);
            EXPECT_EQ(file->bufferCount, wanted);
            EXPECT_EQ(file->askedBuffers, wanted);
        }
        EXPECT_EQ(f.close(handle), XB_OK);

        // A write-through (direct) file keeps the pool it opened with.
        ASSERT_GE(f.open(path, f.fixedMode, &handle), 0);
        count = 8;
        EXPECT_EQ(f.bufferCount(handle, &count, 0), XB_OK);
        count = 0;
        ASSERT_EQ(f.bufferCount(handle, &count, 1), XB_OK);
        EXPECT_EQ(count, f.fixedCount);
        EXPECT_EQ(f.close(handle), XB_OK);
    }
}

TEST_F(FamilyTest, EngineStopClosesOpenIndexFiles) {
    const std::vector<Family> families = Families();
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(std::string("STOP.") + f.name, f.bytes);
        int32_t a = -1, b = -1;
        ASSERT_GE(f.open(path, 0x500, &a), 0);
        ASSERT_GE(f.open(path, 0x500, &b), 0);
        f.openTag(b);
        EXPECT_EQ(UsedHandleCount(), 2);
        StopEngine();  // the sanitizer build reports anything left unfreed
        EXPECT_EQ(UsedHandleCount(), 0);
        EXPECT_EQ(MemLiveCount(), blocksAtStart_) << "every pool, tag and record freed";
        RestartEngine();
    }
}

}  // namespace
