// Engine start-up, the handle table, the last result, the date format setting
// and the error trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "c_all/ENGINE.h"

namespace {

// A control-block size for handles the tests take themselves.
constexpr uint32_t kBlockSize = 64;

// Every test ends with the engine stopped. Before the stop, every block the
// test left live is the control block of a handle it still holds (a handle
// given back gave its block back); the stop then frees those: the engine's
// live-block count is back to where it was before the test.
struct EngineTest : ::testing::Test {
    int32_t blocksBefore = MemLiveCount();
    int32_t handlesBefore = UsedHandleCount();
    void TearDown() override {
        EXPECT_EQ(MemLiveCount() - blocksBefore, UsedHandleCount() - handlesBefore)
            << "live blocks that belong to no handle in use";
        StopEngine();
        EXPECT_EQ(MemLiveCount(), blocksBefore) << "control blocks left after the stop";
    }
};

TEST_F(EngineTest, StartSizesTheTablesAndTakesTheDateFormatFromTheLowByte) {
    struct Case {
        int32_t handles, options;
        int32_t slots, dateFormat;
    } cases[] = {
        {255, 0x100, 250, 2},   // the driver's start
        {255, 0x0107, 250, 2},  // 7 is outside 2-5
        {255, 0x0103, 250, 3},
        {20, 0x0005, 15, 5},
        {5, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handles);
        ASSERT_EQ(StartEngine(c.handles, c.options), XB_OK);
        EXPECT_EQ(HandleSlotCount(), c.slots);
        EXPECT_EQ(LockCapacity(), 2 * c.slots);
        EXPECT_EQ(CurrentDateFormat(), c.dateFormat);
        EXPECT_EQ(GetLastResult(), XB_OK);
    }
}

TEST_F(EngineTest, StartWithTooFewHandlesAllocatesNothing) {
    EXPECT_EQ(StartEngine(4, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(GetLastResult(), XB_E_INVALID_HANDLE);
    EXPECT_EQ(HandleSlotCount(), 0);
    EXPECT_EQ(LockCapacity(), 0);
    int32_t h = 7;
    void* block = nullptr;
    EXPECT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_E_NO_HANDLES);
    EXPECT_EQ(h, -1);
}

TEST_F(EngineTest, AllocHandleCheckingOrder) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    int32_t h = 0;
    void* block = nullptr;
    EXPECT_EQ(AllocHandle(nullptr, XB_TYPE_DATA, kBlockSize, &block), XB_E_NULL);
    EXPECT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, nullptr), XB_E_NULL);
    for (int32_t type : {0, 9, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(AllocHandle(&h, type, kBlockSize, &block), XB_E_UNKNOWN_SWITCH);
        EXPECT_EQ(GetLastResult(), XB_E_UNKNOWN_SWITCH);
    }
    // A control block of no bytes is refused as an unknown type is.
    EXPECT_EQ(AllocHandle(&h, XB_TYPE_DATA, 0, &block), XB_E_UNKNOWN_SWITCH);
    EXPECT_EQ(UsedHandleCount(), 0);
}

TEST_F(EngineTest, EveryTypeGetsAZeroFilledBlockInTheFirstFreeSlot) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    for (int32_t type = 1; type <= 8; ++type) {
        SCOPED_TRACE(type);
        int32_t h = -5;
        void* block = nullptr;
        ASSERT_EQ(AllocHandle(&h, type, kBlockSize, &block), XB_OK);
        EXPECT_EQ(h, type - 1);
        ASSERT_NE(block, nullptr);
        std::vector<uint8_t> zero(kBlockSize, 0);
        EXPECT_EQ(std::memcmp(block, zero.data(), zero.size()), 0);
        EXPECT_EQ(HandleBlock(h, type), block);
    }
    EXPECT_EQ(UsedHandleCount(), 8);
    // A freed slot is the next one given out.
    FreeHandle(3);
    EXPECT_EQ(UsedHandleCount(), 7);
    int32_t h = 0;
    void* block = nullptr;
    ASSERT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_OK);
    EXPECT_EQ(h, 3);
}

TEST_F(EngineTest, HandleValidationChecksRangeAndType) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    int32_t h = 0;
    void* block = nullptr;
    ASSERT_EQ(AllocHandle(&h, XB_TYPE_DBT, kBlockSize, &block), XB_OK);
    EXPECT_EQ(HandleBlock(h, XB_TYPE_DBT), block);
    for (auto [handle, type] : {std::pair{h, XB_TYPE_DATA}, {-1, XB_TYPE_DBT}, {250, XB_TYPE_DBT}, {1, XB_TYPE_FREE}}) {
        SetLastResult(XB_OK);
        EXPECT_EQ(HandleBlock(handle, type), nullptr);
        EXPECT_EQ(GetLastResult(), XB_E_INVALID_HANDLE);
    }
}

TEST_F(EngineTest, The251stHandleIsRefused) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    int32_t h = 0;
    void* block = nullptr;
    for (int i = 0; i < 250; ++i) ASSERT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_OK);
    EXPECT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_E_NO_HANDLES);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(UsedHandleCount(), 250);
}

std::vector<int32_t> g_closed;
void RecordClose(int32_t handle) {
    g_closed.push_back(handle);
    EXPECT_EQ(GetLastResult(), XB_OK);  // cleared before each close
    SetLastResult(XB_E_CLOSE);
    FreeHandle(handle);
}
// A close that fails and leaves its slot taken.
void FailingClose(int32_t handle) {
    g_closed.push_back(handle);
    SetLastResult(XB_E_CLOSE);
}

// Stop (and a second start, which ends the first) calls the close routine of
// each open handle once, in slot order, and frees the block of every slot
// still taken afterwards: a type without a close routine, or a close that
// failed.
TEST_F(EngineTest, StopAndASecondStartCloseEveryHandleAndFreeEveryBlock) {
    struct Case {
        const char* name;
        bool secondStart;
    } cases[] = {{"stop", false}, {"second start", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t blocks = MemLiveCount();
        ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
        RegisterCloseRoutine(XB_TYPE_2, RecordClose);
        RegisterCloseRoutine(XB_TYPE_6, FailingClose);
        int32_t h = 0;
        void* block = nullptr;
        ASSERT_EQ(AllocHandle(&h, XB_TYPE_2, kBlockSize, &block), XB_OK);
        ASSERT_EQ(AllocHandle(&h, XB_TYPE_6, kBlockSize, &block), XB_OK);
        ASSERT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_OK);  // no routine: not called
        ASSERT_EQ(AllocHandle(&h, XB_TYPE_2, kBlockSize, &block), XB_OK);
        EXPECT_EQ(MemLiveCount(), blocks + 4);
        g_closed.clear();
        SetLastResult(XB_E_READ);
        if (c.secondStart) {
            ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
            EXPECT_EQ(HandleSlotCount(), 250);
        } else {
            StopEngine();
            EXPECT_EQ(HandleSlotCount(), 0);
        }
        EXPECT_EQ(g_closed, (std::vector<int32_t>{0, 1, 3}));
        EXPECT_EQ(GetLastResult(), XB_OK);
        EXPECT_EQ(UsedHandleCount(), 0);
        EXPECT_EQ(MemLiveCount(), blocks);
        EXPECT_EQ(HandleBlock(0, XB_TYPE_2), nullptr);
        StopEngine();
    }
}

// A second start with too few handles still ends the first start whole.
TEST_F(EngineTest, AFailedSecondStartStillFreesTheFirstStartsHandles) {
    const int32_t blocks = MemLiveCount();
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    int32_t h = 0;
    void* block = nullptr;
    ASSERT_EQ(AllocHandle(&h, XB_TYPE_DATA, kBlockSize, &block), XB_OK);
    EXPECT_EQ(StartEngine(4, 0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(GetLastResult(), XB_E_INVALID_HANDLE);
    EXPECT_EQ(HandleSlotCount(), 0);
    EXPECT_EQ(UsedHandleCount(), 0);
    EXPECT_EQ(MemLiveCount(), blocks);
}

TEST_F(EngineTest, LastResultSetterReturnsTheCode) {
    EXPECT_EQ(SetLastResult(XB_W_DELETED), XB_W_DELETED);
    EXPECT_EQ(GetLastResult(), XB_W_DELETED);
    EXPECT_EQ(SetLastResult(XB_OK), XB_OK);
}

TEST_F(EngineTest, DateFormatSettingAcceptsOneToNineteen) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    EXPECT_EQ(SetDateFormat(15), XB_OK);
    for (int32_t bad : {20, 0, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SetDateFormat(bad), XB_E_INVALID_COMMAND);
        EXPECT_EQ(CurrentDateFormat(), 15);
    }
    int32_t code = 0;
    char name[32] = {};
    ASSERT_EQ(GetDateFormat(&code, name), XB_OK);
    EXPECT_EQ(code, 15);
    EXPECT_STREQ(name, "dBASE (yyyymmdd)");
    EXPECT_EQ(SetDateFormat(1), XB_OK);  // accepted, though it has no name
    ASSERT_EQ(GetDateFormat(&code, name), XB_OK);
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(GetDateFormat(nullptr, name), XB_E_NULL);
    EXPECT_EQ(GetDateFormat(&code, nullptr), XB_E_NULL);
}

TEST_F(EngineTest, EngineVersion) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetEngineVersion(buffer), XB_OK);
    EXPECT_STREQ(buffer, "4.00 Revision F");
    EXPECT_EQ(GetEngineVersion(nullptr), XB_E_NULL);
}

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(EngineTest, TraceWritesSourceLineAndCodeForEachFailure) {
    TempDir dir;
    // A name longer than the 30 characters a fixed buffer would hold: the
    // trace must go to exactly this file.
    std::string trace = dir.file("a-trace-file-with-a-long-name-of-many-characters.txt");
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    SetLastResult(XB_W_EMPTY);
    EXPECT_EQ(SetTrace(1, trace.c_str()), XB_W_EMPTY);  // answers the last result

    FileHandle file = 0;
    uint32_t flags = 0;
    EXPECT_EQ(FileOpen(&file, dir.file("missing.dbf").c_str(), 0x500, &flags), XB_E_OPEN);
    EXPECT_EQ(FileOpen(&file, "", 0x500, &flags), XB_E_INVALID_FILENAME);

    std::string text = ReadText(trace);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    size_t first = text.find('\n');
    for (auto [line, code] : {std::pair{text.substr(0, first), std::string("-246")},
                              {text.substr(first + 1, text.size() - first - 2), std::string("-214")}}) {
        SCOPED_TRACE(line);
        // "c_win32/FILEW32.cpp", a TAB, the line number, a TAB, the code.
        ASSERT_EQ(line.rfind("c_win32/FILEW32.cpp\t", 0), 0u);
        size_t tab = line.find('\t', 20);
        ASSERT_NE(tab, std::string::npos);
        EXPECT_GT(std::stoi(line.substr(20, tab - 20)), 0);
        EXPECT_EQ(line.substr(tab + 1), code);
    }

    // Off again: nothing more is written.
    SetTrace(0, nullptr);
    FileOpen(&file, dir.file("missing.dbf").c_str(), 0x500, &flags);
    EXPECT_EQ(ReadText(trace), text);
}

TEST_F(EngineTest, StartSwitchesTheTraceOff) {
    TempDir dir;
    std::string trace = dir.file("t.txt");
    SetTrace(1, trace.c_str());
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    FileHandle file = 0;
    uint32_t flags = 0;
    FileOpen(&file, dir.file("missing").c_str(), 0x500, &flags);
    EXPECT_TRUE(ReadWholeFile(trace).empty());
}

}  // namespace
