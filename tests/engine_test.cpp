// Engine start-up, the handle table, the last result and the error trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TempDir.h"
#include "c_all/ENGINE.h"

namespace {

struct EngineTest : ::testing::Test {
    void TearDown() override { StopEngine(); }
};

TEST_F(EngineTest, DriverStartGivesTwoHundredFiftySlots) {
    ASSERT_EQ(StartEngine(255, 0x100), XB_OK);
    EXPECT_EQ(HandleSlotCount(), 250);
    EXPECT_EQ(LockCapacity(), 500);
    EXPECT_EQ(CurrentDateFormat(), 2);
}

}  // namespace
