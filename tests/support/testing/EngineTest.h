// The fixture of the engine's suites: the engine started as the driver starts
// it, and at the end of every test the proof that the closes gave back what
// the opens took.
//
// SetUp starts the engine and takes its live-block count (MemLiveCount) and
// its handles in use. TearDown closes each file the test left open through
// its own kind's close routine (DataClose, DbtClose, FptClose, MdxClose,
// NtxClose, FoxClose) and then, BEFORE the stop, compares both counts with
// those taken at the start: StopEngine frees every control block whatever
// the closes did, so a comparison after it could never fail.
//
//   struct DbfTest : EngineTest { ... };
//   struct CloseTest : EngineTestWithParam<CloseCase> { ... };
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"

// The engine's start as the driver makes it.
constexpr int32_t kEngineHandles = 255;
constexpr int32_t kEngineOptions = 0x100;

template <class Base>
class EngineFixture : public Base {
protected:
    void SetUp() override { StartCounted(kEngineHandles, kEngineOptions); }

    void TearDown() override {
        CloseLeftOpen();
        ExpectNothingLeft("at the end of the test");
        StopEngine();
    }

    // Ends this start (with the same check as TearDown) and starts the
    // engine again with these arguments; the counts are taken afresh.
    void RestartEngine(int32_t handles = kEngineHandles, int32_t options = kEngineOptions) {
        CloseLeftOpen();
        ExpectNothingLeft("before the restart");
        StopEngine();
        StartCounted(handles, options);
    }

    // Closes every handle still open through its kind's close routine, in
    // slot order (a data file's close may close its memo file with it).
    // A suite whose tests take handles of their own overrides it.
    virtual void CloseLeftOpen() {
        for (int32_t h = 0; h < HandleSlotCount(); ++h) {
            struct Kind {
                int32_t type;
                int32_t (*close)(int32_t);
            };
            static const Kind kKinds[] = {
                {XB_TYPE_DATA, DataClose}, {XB_TYPE_DBT, DbtClose}, {XB_TYPE_FPT, FptClose},
                {XB_TYPE_MDX, MdxClose},   {XB_TYPE_NTX, NtxClose}, {XB_TYPE_FOX, FoxClose},
            };
            for (const Kind& k : kKinds) {
                const int32_t last = GetLastResult();
                const bool open = HandleBlock(h, k.type) != nullptr;
                SetLastResult(last);  // the look-up leaves -213 behind for a slot of another kind
                if (open) {
                    EXPECT_EQ(k.close(h), XB_OK) << "closing handle " << h << " of type " << k.type;
                }
            }
        }
    }

    // The handles and blocks in use are those of the start.
    void ExpectNothingLeft(const char* when) {
        EXPECT_EQ(UsedHandleCount(), handlesAtStart_) << "handles left taken " << when;
        EXPECT_EQ(MemLiveCount(), blocksAtStart_) << "blocks the closes did not free " << when;
    }

    int32_t blocksAtStart_ = 0;
    int32_t handlesAtStart_ = 0;

private:
    void StartCounted(int32_t handles, int32_t options) {
        ASSERT_EQ(StartEngine(handles, options), XB_OK);
        blocksAtStart_ = MemLiveCount();
        handlesAtStart_ = UsedHandleCount();
    }
};

using EngineTest = EngineFixture<::testing::Test>;
template <class T>
using EngineTestWithParam = EngineFixture<::testing::TestWithParam<T>>;
