// The driver-level fuzz target's sequence (fuzz/DriverExercise.h), replayed
// in every build: over whole ACT! directories the database writer makes,
// over the same directories with one file cut short, and over the minimised
// inputs of its findings kept as tests/fixtures/regress/driver-*.bin. Each
// run ends with the driver's and the engine's counters back where they were
// and no broken rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "TempDir.h"
#include "fuzz/ActSeeds.h"
#include "fuzz/DriverExercise.h"

namespace {

namespace fs = std::filesystem;
using act_container::ActChoices;
using Files = std::vector<std::pair<size_t, std::vector<uint8_t>>>;

// Runs the sequence over a container of `files` in a directory of its own.
driver_exercise::Tally Replay(const ActChoices& choices, const Files& files) {
    const std::vector<uint8_t> input = act_container::Build(choices, files);
    TempDir dir;
    driver_exercise::Tally tally;
    const exercise::Problems problems = driver_exercise::Run(dir.path(), input.data(), input.size(), &tally);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(dir.path(), ec)) << "the sequence left a file behind";
    return tally;
}

class DriverSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        db_ = new ActDatabase(WriteActDatabase({dir_->path(), 5, 12}));
    }
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
        db_ = nullptr;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static ActDatabase* db_;
};
TempDir* DriverSequence::dir_ = nullptr;
ActDatabase* DriverSequence::db_ = nullptr;

TEST_F(DriverSequence, AWholeDirectoryIsReadRangedLookedUpAndLeftAsItWas) {
    for (const auto& [flags, text] : {std::pair<uint8_t, bool>{0x0F, false}, {0x8A | 0x40, true}, {0x2D, false}}) {
        SCOPED_TRACE("choices " + std::to_string(flags) + (text ? ", text lookup" : ""));
        const driver_exercise::Tally t = Replay(act_container::ChoicesFor(*db_, flags, text),
                                                act_container::FilesOf(*db_));
        EXPECT_EQ(7, t.tables);
        EXPECT_GT(t.records, 12);
        EXPECT_GT(t.ranged, 0);
        // MDX and compound tags take the value as a number whatever its
        // type: a text finds nothing there.
        if (!text) {
            EXPECT_GT(t.looked, 0);
        }
        EXPECT_GT(t.memos, 0);
    }
}

TEST_F(DriverSequence, EveryIndexKindChosenLeavesNothingBehind) {
    for (uint8_t kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        ActChoices choices = act_container::ChoicesFor(*db_, 0x0F, false);
        choices.bytes[14] = kind;
        const driver_exercise::Tally t = Replay(choices, act_container::FilesOf(*db_));
        EXPECT_EQ(7, t.tables);
        EXPECT_GT(t.records, 12);
    }
}

TEST_F(DriverSequence, AnyOneFileCutShortLeavesNothingBehind) {
    const ActChoices choices = act_container::ChoicesFor(*db_, 0x0F, false);
    const Files whole = act_container::FilesOf(*db_);
    for (size_t i = 0; i < whole.size(); ++i) {
        for (size_t keep : {size_t{0}, size_t{100}, whole[i].second.size() / 2}) {
            SCOPED_TRACE(std::string(act_container::kActFileNames[whole[i].first]) + " cut to " +
                         std::to_string(keep) + " bytes");
            Files cut = whole;
            cut[i].second.resize(std::min(keep, cut[i].second.size()));
            Replay(choices, cut);
        }
    }
}

TEST(DriverContainer, NamesOnlyTheFixedFilesAndCutsWhatRunsPastTheEnd) {
    // Two files: name 200 (200 modulo the list's length), then name 0 with a
    // length past the end.
    std::vector<uint8_t> input(1 + act_container::kChoiceBytes, 0);
    input[0] = 2;
    input.insert(input.end(), {200, 3, 0, 0, 'a', 'b', 'c', 0, 0xFF, 0xFF, 0xFF, 'x'});
    const act_container::Container c = act_container::Parse(input.data(), input.size());
    ASSERT_EQ(2u, c.files.size());
    EXPECT_EQ(200 % act_container::kNameCount, c.files[0].name);
    EXPECT_EQ(3u, c.files[0].size);
    EXPECT_EQ(0u, c.files[1].name);
    EXPECT_EQ(1u, c.files[1].size);
    EXPECT_EQ('x', c.files[1].data[0]);
}

// --- Findings -------------------------------------------------------------------

std::vector<std::string> DriverFindings() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FixturePath("regress"), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("driver-", 0) == 0 && entry.path().extension() == ".bin") found.push_back("regress/" + name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

class DriverFinding : public ::testing::TestWithParam<std::string> {};

TEST_P(DriverFinding, ReplaysWithTheCountersBack) {
    ASSERT_TRUE(FixtureExists(GetParam()));
    const std::vector<uint8_t> bytes = ReadWholeFile(FixturePath(GetParam()));
    TempDir dir;
    const exercise::Problems problems = driver_exercise::Run(dir.path(), bytes.data(), bytes.size());
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_EQ(0, UsedHandleCount());
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriverFinding);
INSTANTIATE_TEST_SUITE_P(Fixtures, DriverFinding, ::testing::ValuesIn(DriverFindings()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
