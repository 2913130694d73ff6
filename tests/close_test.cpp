// Every close starts from a clean last result. The file layer answers the
// last result on success, so a close that took over a failure left by an
// earlier operation (a seek with a null key, a page that read short) would
// read it as its own: it answered the old code and kept its handle slot,
// and a second close and the engine's shutdown then failed with -213 and
// never freed the file's memory. One row per kind of file.
//
// What a close frees shows in the engine's live-block count: the memory a
// file's open took (its control block, page pool, tags, buffers) is counted
// there until its close frees it. Each test compares that count and the
// handles in use with their values before the open, after the close and
// again before the engine stops: the stop frees whatever control block is
// still taken, so a check after it could not see a close that forgot one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbfWriter.h"
#include "EngineTest.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"

namespace {

struct CloseCase {
    const char* name;
    const char* file;
    std::vector<uint8_t> (*bytes)();
    int32_t (*open)(int32_t* handle, const char* path);
    int32_t (*close)(int32_t handle);
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> DataBytes() {
    DbfWriter w;
    w.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2);
    w.record({"SMITH", "12.50"});
    return w.bytes();
}

std::vector<uint8_t> Memo(MemoWriter::Layout layout, uint32_t blockSize, uint32_t headerBytes) {
    MemoWriter w(layout, blockSize, headerBytes);
    w.add("a memo text");
    return w.bytes();
}

FoxTagDef FoxTag(const std::string& name) {
    FoxTagDef t;
    t.name = name;
    t.entries = {{FoxCharKey("A", t.keyLength), 1}, {FoxCharKey("B", t.keyLength), 2}};
    return t;
}

MdxTagDef MdxTag() {
    MdxTagDef t;
    t.name = "NAME";
    t.keys = NumberedCharKeys(3, t.keyLength);
    return t;
}

const CloseCase kCases[] = {
    {"Data", "t.dbf", DataBytes,
     [](int32_t* h, const char* p) { return DataOpen(h, p, 0x0501, nullptr); }, DataClose},
    {"Dbase3Memo", "t.dbt", [] { return Memo(MemoWriter::Layout::Dbase3, 512, 512); },
     [](int32_t* h, const char* p) { return DbtOpen(h, p, 0x0501); }, DbtClose},
    {"Dbase4Memo", "t.dbt", [] { return Memo(MemoWriter::Layout::Dbase4, 512, 512); },
     [](int32_t* h, const char* p) { return DbtOpen(h, p, 0x0501); }, DbtClose},
    {"FoxMemo", "t.fpt", [] { return Memo(MemoWriter::Layout::Fox, 64, 512); },
     [](int32_t* h, const char* p) { return FptOpen(h, p, 0x0500); }, FptClose},
    {"Mdx", "t.mdx", [] { return BuildMdx({MdxTag()}).bytes; },
     [](int32_t* h, const char* p) { return MdxOpen(h, p, 0x0500); }, MdxClose},
    {"Ndx", "t.ndx", [] { return BuildNdx(MdxTag()).bytes; },
     [](int32_t* h, const char* p) { return NdxOpen(h, p, 0x0500); }, MdxClose},
    {"Cdx", "t.cdx", [] { return FoxBuildCdx({FoxTag("NAME"), FoxTag("CITY")}); },
     [](int32_t* h, const char* p) { return FoxOpen(h, p, 0x0500); }, FoxClose},
    {"Idx", "t.idx", [] { return FoxBuildIdx(FoxTag("")); },
     [](int32_t* h, const char* p) { return FoxOpen(h, p, 0x0500); }, FoxClose},
    {"Ntx", "t.ntx", [] { return NtxWriter().build(NtxLeaf({{"A", 1}, {"B", 2}})); },
     [](int32_t* h, const char* p) { return NtxOpen(h, p, 0x0500); }, NtxClose},
};

struct CloseTest : EngineTestWithParam<CloseCase> {
    void SetUp() override {
        EngineTestWithParam<CloseCase>::SetUp();
        const CloseCase& c = GetParam();
        const std::string path = dir.write(c.file, c.bytes());
        ASSERT_EQ(c.open(&handle, path.c_str()), XB_OK);
        ASSERT_EQ(UsedHandleCount(), handlesAtStart_ + 1);
        ASSERT_GT(MemLiveCount(), blocksAtStart_) << "the open's memory is counted";
    }
    // Every test ends with its file closed by its own close: nothing is
    // closed for it, and the base finds nothing the open took left before
    // the stop.
    void CloseLeftOpen() override {}
    // The close answers 0, gives the slot back and frees every block the
    // open took; a second close answers -213 (the handle names nothing any
    // more) and frees nothing more.
    void ExpectCleanClose() {
        const CloseCase& c = GetParam();
        EXPECT_EQ(c.close(handle), XB_OK);
        EXPECT_EQ(GetLastResult(), XB_OK);
        EXPECT_EQ(UsedHandleCount(), handlesAtStart_);
        EXPECT_EQ(MemLiveCount(), blocksAtStart_) << "blocks the close did not free";
        EXPECT_EQ(c.close(handle), XB_E_INVALID_HANDLE);
        EXPECT_EQ(UsedHandleCount(), handlesAtStart_);
        EXPECT_EQ(MemLiveCount(), blocksAtStart_);
    }

    TempDir dir;
    int32_t handle = -1;
};

TEST_P(CloseTest, CloseAfterNoFailureAnswersZeroAndFreesTheSlot) {
    ExpectCleanClose();
}

TEST_P(CloseTest, AFailureLeftByAnEarlierOperationIsNotTheCloses) {
    for (int32_t stale : {XB_E_READ, XB_E_NULL, XB_E_CORRUPTED}) {
        SCOPED_TRACE(stale);
        if (UsedHandleCount() == handlesAtStart_) {
            ASSERT_EQ(GetParam().open(&handle, dir.file(GetParam().file).c_str()), XB_OK);
        }
        SetLastResult(stale);
        ExpectCleanClose();
    }
}

// The stop closes the file through its kind's close routine, with a stale
// failure standing as the last result. The stop frees a control block
// whatever its close did; the rest of the file's memory (pool, tags,
// buffers) only the close frees, and the live-block count shows whether it
// did. A kind whose open takes its control block alone (the memo files)
// leaves this count nothing to show.
TEST_P(CloseTest, ShutdownAfterAStaleFailureClosesEverything) {
    const int32_t controlBlock = 1;
    if (MemLiveCount() == blocksAtStart_ + controlBlock) {
        EXPECT_EQ(GetParam().close(handle), XB_OK);
        GTEST_SKIP() << "the open took its control block alone, which the stop frees whatever the close does";
    }
    SetLastResult(XB_E_READ);
    StopEngine();
    EXPECT_EQ(MemLiveCount(), blocksAtStart_) << "blocks the close left behind at shutdown";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CloseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

// The failures that led to the finding, through the NTX operations
// themselves: a seek without a key, and a root page that reads short.
// The test's own close frees what the open and the failed operation took:
// nothing is closed for it before the base's check.
struct NtxCloseAfterFailure : EngineTest {
    void CloseLeftOpen() override {}
    TempDir dir;
};

TEST_F(NtxCloseAfterFailure, ASeekWithANullKey) {
    const std::string path = dir.write("t.ntx", NtxWriter().build(NtxLeaf({{"A", 1}, {"B", 2}})));
    int32_t handle = -1, record = 0;
    ASSERT_EQ(NtxOpen(&handle, path.c_str(), 0x0500), XB_OK);
    ASSERT_EQ(NtxSeek(handle, nullptr, &record, kSeekEqual), XB_E_NULL);
    EXPECT_EQ(NtxClose(handle), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 0);
    EXPECT_EQ(NtxClose(handle), XB_E_INVALID_HANDLE);
}

TEST_F(NtxCloseAfterFailure, ARootPageThatReadsShort) {
    // Header page, then the root page cut after 100 bytes: the header checks
    // pass (the root lies inside the file) and the first walk reads short.
    std::vector<uint8_t> bytes = NtxWriter().build(NtxLeaf({{"A", 1}, {"B", 2}}));
    ASSERT_EQ(bytes.size(), 2048u);
    bytes.resize(1024 + 100);
    const std::string path = dir.write("t.ntx", bytes);
    int32_t handle = -1, record = 0;
    ASSERT_EQ(NtxOpen(&handle, path.c_str(), 0x0500), XB_W_FILE_LENGTH);
    char key[11] = {};
    ASSERT_LT(NtxFirst(handle, key, &record), 0);
    EXPECT_EQ(NtxClose(handle), XB_OK);
    EXPECT_EQ(UsedHandleCount(), 0);
    EXPECT_EQ(NtxClose(handle), XB_E_INVALID_HANDLE);
}

}  // namespace
