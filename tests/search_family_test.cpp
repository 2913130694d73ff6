// The search operations run once for the three index families (IndexMove in
// c_all/INDEX.h); what each family answers differently by design is a field
// of its SearchFamily. A movement in a direction outside the four shows the
// one field a handle that is no open index can tell apart: the dBASE reader
// refuses the direction before it looks at the handle, the FoxPro reader
// looks at the handle first, and the Clipper reader ignores the direction
// and answers the handle. One row per family, no file needed. A refused
// argument is traced from the family's own module.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineTest.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/NTX.h"

namespace {

struct UnknownMoveCase {
    const char* family;
    const char* module;  // where the family's refusals are traced from
    int32_t (*move)(int32_t handle, uint8_t* key, int32_t direction);
    int32_t answer;  // to a handle that is no open index, direction 7
};

void PrintTo(const UnknownMoveCase& c, std::ostream* os) { *os << c.family; }

uint32_t g_record = 0;

int32_t Dbase(int32_t handle, uint8_t* key, int32_t direction) {
    return MdxMove((1 << 16) | handle, key, &g_record, direction);
}
int32_t FoxPro(int32_t handle, uint8_t* key, int32_t direction) {
    return FoxMove(handle, key, reinterpret_cast<int32_t*>(&g_record), direction);
}
int32_t Clipper(int32_t handle, uint8_t* key, int32_t direction) {
    return NtxMove(handle, reinterpret_cast<char*>(key), reinterpret_cast<int32_t*>(&g_record), direction);
}

class UnknownMoveTest : public EngineTestWithParam<UnknownMoveCase> {
protected:
};

TEST_P(UnknownMoveTest, OnAHandleThatIsNoIndex) {
    const UnknownMoveCase& c = GetParam();
    uint8_t key[101] = {};
    constexpr int32_t kNotOpen = 7;
    EXPECT_EQ(c.move(kNotOpen, key, 7), c.answer);
    EXPECT_EQ(GetLastResult(), c.answer);
    // A known direction on the same handle answers the handle in every family.
    EXPECT_EQ(c.move(kNotOpen, key, kMoveNext), XB_E_INVALID_HANDLE);
}

// A null key area is refused by every family before it looks at the
// handle, and the trace names the family's own module.
TEST_P(UnknownMoveTest, ANullAreaIsTracedFromTheFamilysModule) {
    const UnknownMoveCase& c = GetParam();
    TempDir dir;
    const std::string trace = dir.file("trace.txt");
    SetTrace(1, trace.c_str());
    EXPECT_EQ(c.move(7, nullptr, kMoveNext), XB_E_NULL);
    SetTrace(0, nullptr);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().rfind(std::string(c.module) + "\t", 0), 0u) << text.str();
}

INSTANTIATE_TEST_SUITE_P(Families, UnknownMoveTest,
                         ::testing::Values(UnknownMoveCase{"dBASE", "c_all/MKSEARCH.cpp", Dbase, XB_E_INVALID_COMMAND},
                                           UnknownMoveCase{"FoxPro", "c_all/OKSEARCH.cpp", FoxPro, XB_E_INVALID_HANDLE},
                                           UnknownMoveCase{"Clipper", "c_all/CKSEARCH.cpp", Clipper, XB_E_INVALID_HANDLE}),
                         [](const ::testing::TestParamInfo<UnknownMoveCase>& info) {
                             return std::string(info.param.family);
                         });

}  // namespace
