// Faults found so far, kept as regression cases that every build replays.
//
// - Numeric fields of 16 digits and more: the plain decimal reader multiplied
//   every digit into a 64-bit accumulator before checking its 15-digit
//   limit, a signed overflow (undefined behaviour) from 19 digits on. The
//   value was then replaced by strtod's, so only the asan build can see the
//   fault; every other build checks the values.
// - tests/fixtures/regress/READER-what.bin: the minimised inputs of findings
//   (of the fuzz targets and of earlier reviews), replayed through the same
//   calls as the fuzz target of READER (fuzz/Exercise.h): no crash, no
//   sanitizer report, every close answers 0 and nothing stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "EngineTest.h"
#include "Fixtures.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "fuzz/Exercise.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Long numeric fields, in every form a caller reads them.

struct LongNumber {
    const char* what;
    uint8_t length;
    uint8_t decimals;
    const char* text;  // as stored, right-aligned by the writer
};

const LongNumber kLongNumbers[] = {
    {"15 digits, the plain reader's limit", 20, 0, "123456789012345"},
    {"16 digits", 20, 0, "1234567890123456"},
    {"19 digits", 20, 0, "1234567890123456789"},
    {"20 digits", 20, 0, "12345678901234567890"},
    {"20 nines, negative", 21, 0, "-99999999999999999999"},
    {"19 digits above the 64-bit limit", 20, 0, "9223372036854775808"},
    {"20 digits with 4 decimals", 25, 4, "1234567890123456.7890"},
    {"decimals past the limit", 30, 10, "1234567890123.4567890123"},
    {"30 digits", 30, 0, "123456789012345678901234567890"},
    {"a whole 254-digit field", 254, 0, nullptr},
};

class LongNumberFields : public EngineTest {
protected:
    TempDir dir;
};

TEST_F(LongNumberFields, ReadInEveryFormGiveTheDecimalValueOfTheText) {
    DbfWriter w;
    std::vector<std::string> texts;
    int n = 0;
    for (const LongNumber& c : kLongNumbers) {
        w.field("F" + std::to_string(n++), 'N', c.length, c.decimals);
        texts.push_back(c.text ? c.text : std::string(c.length, '7'));
    }
    w.record(texts);
    const std::string path = w.write(dir, "LONG.DBF");
    int32_t h = -1;
    ASSERT_EQ(DataOpen(&h, path.c_str(), 0x0501, nullptr), XB_OK);
    ASSERT_EQ(GotoRecord(h, 1), XB_OK);
    for (size_t i = 0; i < texts.size(); ++i) {
        const LongNumber& c = kLongNumbers[i];
        SCOPED_TRACE(c.what);
        const int32_t f = static_cast<int32_t>(i);
        const std::string name = "F" + std::to_string(i);
        const double expected = std::strtod(texts[i].c_str(), nullptr);

        double value = -1;
        ASSERT_EQ(GetField(h, f, &value), XB_OK);
        EXPECT_EQ(value, expected);
        value = -1;
        ASSERT_EQ(GetFieldByName(h, name.c_str(), &value), XB_OK);
        EXPECT_EQ(value, expected);

        std::vector<char> text(c.length + 1u, '\x55');
        ASSERT_EQ(GetFieldText(h, f, text.data()), XB_OK);
        EXPECT_EQ(std::string(text.data()), std::string(c.length - texts[i].size(), ' ') + texts[i]);
        std::vector<char> byName(c.length + 1u, '\x55');
        ASSERT_EQ(GetFieldTextByName(h, name.c_str(), byName.data()), XB_OK);
        EXPECT_STREQ(byName.data(), text.data());

        std::vector<char> raw(c.length, '\x55');
        ASSERT_EQ(GetFieldRaw(h, f, raw.data()), XB_OK);
        EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string(text.data()));
        ASSERT_EQ(GetFieldRawByName(h, name.c_str(), raw.data()), XB_OK);
        EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string(text.data()));
    }
    // And the whole record at once (the record image holds each field's
    // natural form).
    std::vector<uint8_t> image(4096);
    ASSERT_EQ(GetRecord(h, image.data(), 1), XB_OK);
    EXPECT_EQ(DataClose(h), XB_OK);
}

// ---------------------------------------------------------------------------
// Replayed findings.

struct Finding {
    std::string file;  // relative to the fixtures
    std::string reader;
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.file; }

std::vector<Finding> Findings() {
    std::vector<Finding> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FixturePath("regress"), ec)) {
        const std::string name = entry.path().filename().string();
        const size_t dash = name.find('-');
        if (dash == std::string::npos || entry.path().extension() != ".bin") continue;
        // The driver-level findings are replayed by driver_regress_test.
        if (name.substr(0, dash) == "driver") continue;
        found.push_back({"regress/" + name, name.substr(0, dash)});
    }
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.file < b.file; });
    return found;
}

TEST(RegressFindings, AreThere) {
    // The README of tests/fixtures names the findings kept; at least the two
    // that came before the fuzz targets.
    EXPECT_GE(Findings().size(), 2u);
}

class RegressFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(RegressFinding, ReplaysWithoutABrokenRule) {
    const Finding& f = GetParam();
    ASSERT_TRUE(FixtureExists(f.file));
    const std::vector<uint8_t> bytes = ReadWholeFile(FixturePath(f.file));
    TempDir dir;
    exercise::Problems problems;
    if (f.reader == "data") {
        problems = exercise::Run(exercise::Data, dir.path(), bytes.data(), bytes.size());
    } else if (f.reader == "mdx") {
        problems = exercise::Run(exercise::Mdx, dir.path(), bytes.data(), bytes.size());
    } else if (f.reader == "fox") {
        problems = exercise::Run(exercise::Fox, dir.path(), bytes.data(), bytes.size());
    } else if (f.reader == "ntx") {
        problems = exercise::Run(exercise::Ntx, dir.path(), bytes.data(), bytes.size());
    } else {
        FAIL() << "no reader named " << f.reader;
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_EQ(UsedHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RegressFinding, ::testing::ValuesIn(Findings()),
                         [](const ::testing::TestParamInfo<Finding>& info) {
                             std::string name = fs::path(info.param.file).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
