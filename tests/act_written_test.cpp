// Tables written by other programs (tests/fixtures/written and
// tests/fixtures/real) read through the loaded driver library as the report
// engine reads an ACT! database: each laid out under the names an ACT!
// database gives its tables (CONTACT.DBF, ACTIVITY.ADB, HISTORY.HDB,
// EMAIL.EDB, GROUPS.GRP) with the memo file under the name the driver
// derives, opened by the recognising open, described, counted and read
// from its first record to its end, every value in the record buffer
// compared with what an independent reader (python3-dbfread) read.
//
// The recognising open wants the table's companion index; these writers
// write none, so a one-tag MDX on the first character field is laid beside
// each table. Texts are kept as stored (options 0x0004 and 0x0008), so
// they compare byte for byte with the reader's.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "DriverLibrary.h"
#include "DriverSession.h"
#include "Fixtures.h"
#include "MdxWriter.h"
#include "RealTables.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kKeepTextsAsStored = 0x0004 | 0x0008;

struct ActName {
    const char* data;
    const char* index;  // the companion index name the driver derives
};

const ActName kActNames[] = {
    {"CONTACT.DBF", "CONTACT.mdx"}, {"ACTIVITY.ADB", "ACTIVITY.adx"}, {"HISTORY.HDB", "HISTORY.hdx"},
    {"EMAIL.EDB", "EMAIL.edx"},     {"GROUPS.GRP", "GROUPS.grx"},
};

std::string TrimStored(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

bool AllBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The value truncated toward zero into 32 bits, as the driver gives a long.
int32_t Truncated(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Lays the table in `dir` under an ACT! name; answers the data file's path.
std::string Lay(const TempDir& dir, const RealTable& t, const ActName& act, const StoredTable& stored) {
    const std::string from = FixturePath("");
    const std::string path = dir.copy(from + t.data, act.data);
    const std::string stem = fs::path(act.data).stem().string();
    if (!t.memo.empty()) dir.copy(from + t.memo, stem + (t.fpt ? ".fpt" : ".dbt"));
    std::string keyField = stored.fields.empty() ? "NAME" : stored.fields[0].name;
    for (const StoredField& f : stored.fields)
        if (f.type == 'C') {
            keyField = f.name;
            break;
        }
    MdxTagDef tag;
    tag.name = keyField.substr(0, 10);
    tag.expression = keyField;
    tag.keyLength = 20;
    dir.write(act.index, BuildMdx({tag}).bytes);
    return path;
}

// Each table read once through the linked exports and once through the
// loaded library.
class ActWritten : public ::testing::TestWithParam<std::tuple<RealTable, Binding>> {
protected:
    ActWritten() : session_(std::get<1>(GetParam())) {}
    void SetUp() override { ASSERT_TRUE(session_.start()); }
    void TearDown() override { session_.finish(); }
    const RealTable& table() const { return std::get<0>(GetParam()); }

    DriverSession session_;
    DriverLibrary& driver_ = session_.driver;
    char* const message_ = session_.message;
};

// One record of the record buffer against the reader's record `want` and
// the stored bytes of record n.
void ExpectRecord(Pull& p, const StoredTable& stored, const TruthRecord& want, const std::vector<int>& truthAt,
                  bool fpt) {
    SCOPED_TRACE("record " + std::to_string(want.recno));
    for (const Column& c : p.columns) {
        const int at = truthAt[static_cast<size_t>(c.field)];
        if (at < 0) continue;
        const TruthValue& v = want.fields[static_cast<size_t>(at)].second;
        const std::string raw = stored.field(want.recno, static_cast<size_t>(c.field));
        SCOPED_TRACE(stored.fields[static_cast<size_t>(c.field)].name + " stored \"" + raw + "\"");
        const uint8_t* value = p.recordAt(c);
        const uint16_t null = p.recordNulls[static_cast<size_t>(c.recordFlag)];
        EXPECT_EQ(0xCC, value[c.hostLength]) << "written past the value";
        switch (c.type) {
            case 'C': {
                ASSERT_EQ(v.kind, TruthValue::Text);
                const char* text = reinterpret_cast<const char*>(value);
                EXPECT_EQ(TrimStored(v.text), std::string(text, strnlen(text, c.hostLength)));
                EXPECT_EQ(0, null);
                break;
            }
            case 'N':
            case 'F': {
                // No value: blanks are the blank number 0; asterisks across
                // the field are 0 and null.
                const double number = v.kind == TruthValue::Null ? 0.0 : std::strtod(v.text.c_str(), nullptr);
                if (c.hostType == kHostLong) EXPECT_EQ(Truncated(number), I32(value, 0));
                else EXPECT_EQ(std::llround(number * 100.0), std::llround(F64(value, 0)));
                EXPECT_EQ(v.kind == TruthValue::Null && !AllBlank(raw) ? 1 : 0, null);
                break;
            }
            case 'D':
                if (v.kind == TruthValue::Null) {
                    // A blank date is -1; a date of zeros is no date: -1 and null.
                    EXPECT_EQ(-1, I32(value, 0));
                    EXPECT_EQ(AllBlank(raw) ? 0 : 1, null);
                } else {
                    EXPECT_EQ(IsoDayNumber(v.text), I32(value, 0)) << v.text;
                    EXPECT_EQ(0, null);
                }
                break;
            case 'L':
                if (v.kind == TruthValue::Null) {
                    EXPECT_EQ(0, U16(value, 0));
                    EXPECT_EQ(1, null) << "an unknown logical is null";
                } else {
                    EXPECT_EQ(v.boolean ? 1 : 0, U16(value, 0));
                    EXPECT_EQ(0, null);
                }
                break;
            case 'M': {
                const uint32_t block = U32(value, 0);
                if (block == 0) {
                    EXPECT_TRUE(v.kind == TruthValue::Null || v.text.empty());
                    break;
                }
                ASSERT_EQ(v.kind, TruthValue::Text);
                uint32_t answer = 9;
                bool fetched = false;
                const std::string text = p.persistentMemo(block, &fetched, &answer);
                EXPECT_EQ(0u, answer) << p.message;
                // The driver's memo texts end at a zero byte; a FoxPro one
                // is cut at 65535 bytes.
                std::string expected = v.text.substr(0, v.text.find('\0'));
                if (fpt && expected.size() > 65535) expected.resize(65535);
                EXPECT_EQ(expected, text);
                break;
            }
            default:
                ADD_FAILURE() << "a field type the tables do not hold: " << c.type;
        }
        if (!c.raw) continue;
        // The raw buffer: the engine's natural forms, as stored.
        const uint8_t* natural = p.rawAt(c);
        // A stored date that is no date (zeros) keeps its characters and
        // is marked null; every other natural value is a value.
        const bool noDate = c.type == 'D' && v.kind == TruthValue::Null && !AllBlank(raw);
        EXPECT_EQ(noDate ? 1 : 0, p.rawNulls[static_cast<size_t>(c.rawFlag)]);
        switch (c.type) {
            case 'C':
                EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(natural), raw.size()));
                EXPECT_EQ(0, natural[raw.size()]);
                break;
            case 'N':
            case 'F':
                EXPECT_EQ(v.kind == TruthValue::Null ? 0.0 : std::strtod(v.text.c_str(), nullptr), F64(natural, 0));
                break;
            case 'D':
                EXPECT_EQ(noDate                         ? raw
                          : v.kind == TruthValue::Null ? std::string(8, ' ')
                                                       : v.text.substr(0, 4) + v.text.substr(5, 2) + v.text.substr(8, 2),
                          std::string(reinterpret_cast<const char*>(natural), 8));
                break;
            case 'L':
                if (v.kind == TruthValue::Bool) EXPECT_EQ(v.boolean ? 1 : 0, natural[0]);
                else EXPECT_GT(natural[0], 1) << "an unknown logical has no value";
                break;
            default:
                break;
        }
    }
}

TEST_P(ActWritten, EveryRecordFromFirstToEndUnderAnActName) {
    const RealTable& t = table();
    std::string error;
    const std::vector<TruthRecord> truth = ReadTruthLines(FixturePath(t.truth), &error);
    ASSERT_FALSE(truth.empty()) << error;
    StoredTable stored;
    ASSERT_TRUE(ReadStoredTable(FixturePath(t.data), &stored)) << t.data;

    // Each field's expected value by name (see fixtures_written_test.cpp:
    // of two fields with one name only the later has one).
    std::vector<int> truthAt(stored.fields.size(), -1);
    for (size_t f = 0; f < stored.fields.size(); ++f) {
        bool later = false;
        for (size_t g = f + 1; g < stored.fields.size(); ++g) later = later || stored.fields[g].name == stored.fields[f].name;
        for (size_t k = 0; k < truth[0].fields.size() && !later; ++k)
            if (truth[0].fields[k].first == stored.fields[f].name) truthAt[f] = static_cast<int>(k);
    }

    // The table under every ACT! name in turn, the index kept as written.
    for (const ActName& act : kActNames) {
        SCOPED_TRACE(act.data);
        TempDir dir;
        Pull p(driver_);
        const uint32_t opened = p.openRecognised(Lay(dir, t, act, stored), kKeepTextsAsStored);
        if (!p.recognised) p.slot = 0;  // nothing was opened
        ASSERT_EQ(0u, opened) << p.message;
        ASSERT_EQ(1, p.recognised);
        ASSERT_EQ(0u, p.describe()) << p.message;
        ASSERT_EQ(stored.fields.size(), p.fieldCount());
        p.want([](int i) { return i % 2 == 1; });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        uint32_t count = 0;
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(truth.size(), count);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        EXPECT_EQ(1, isTable);

        std::vector<size_t> live;
        uint32_t deletedAfterFirst = 0;
        for (size_t i = 0; i < truth.size(); ++i) {
            if (!truth[i].deleted) live.push_back(i);
            else if (!live.empty()) ++deletedAfterFirst;
        }
        size_t delivered = 0;
        uint32_t skipped = 0;
        Read r = p.first();
        for (; r.got == 1; r = p.next()) {
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            ASSERT_LT(delivered, live.size());
            ExpectRecord(p, stored, truth[live[delivered++]], truthAt, t.fpt);
        }
        EXPECT_EQ(0u, r.answer) << p.message;
        skipped += r.skipped;
        EXPECT_EQ(live.size(), delivered);
        EXPECT_EQ(deletedAfterFirst, skipped);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ActWritten, ::testing::Combine(::testing::ValuesIn(RealTables()), BothBindings()),
                         [](const ::testing::TestParamInfo<std::tuple<RealTable, Binding>>& info) {
                             return RealTableTestName(std::get<0>(info.param).data) +
                                    (std::get<1>(info.param) == Binding::Linked ? "_Linked" : "_Loaded");
                         });

// ogr2ogr writes a null date as "00000000". Wanted in the record buffer it
// is no date (-1, null); wanted in the raw buffer it must not end the read
// either: the read answers 0 and marks the value null.
TEST(ActWrittenZeroDate, InTheRawBufferIsNoValue) {
    DriverLibrary driver;
    ASSERT_TRUE(driver.load());
    char message[256] = "";
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;
    {
        RealTable t;
        t.data = "written/gdal/contact.dbf";
        StoredTable stored;
        ASSERT_TRUE(ReadStoredTable(FixturePath(t.data), &stored));
        ASSERT_EQ("BORN", stored.fields.at(1).name);
        ASSERT_EQ("00000000", stored.field(7, 1));  // record 7: every value null
        TempDir dir;
        Pull p(driver);
        const uint32_t opened = p.openRecognised(Lay(dir, t, kActNames[0], stored), kKeepTextsAsStored);
        if (!p.recognised) p.slot = 0;
        ASSERT_EQ(0u, opened) << p.message;
        ASSERT_EQ(1, p.recognised);
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i == 1; }, [](int i) { return i == 0; });
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        Read r = p.first();
        for (int n = 2; n <= 7 && r.got == 1 && r.answer == 0; ++n) r = p.next();
        EXPECT_EQ(0u, r.answer) << p.message;
        ASSERT_EQ(1, r.got);
        const char* name = reinterpret_cast<const char*>(p.recordAt(p.columns[0]));
        EXPECT_EQ("", std::string(name, strnlen(name, p.columns[0].hostLength)));  // the blank NAME
        EXPECT_EQ(1, p.rawNulls[0]) << "a date of zeros is no date";
    }
    driver.TermPhysicalDatabase(message);
}

// The forms the driver does not read, laid as an ACT! contact table with its
// index: not recognised (answer 0, recognised 0), so the report engine may
// offer the path to another driver.
TEST(ActWrittenRefused, VisualFoxProAndDbase7AreNotRecognised) {
    DriverLibrary driver;
    ASSERT_TRUE(driver.load());
    char message[256] = "";
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;
    for (const char* name : {"real/cp1251.dbf", "real/dbase_8c.dbf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.copy(FixturePath(name), "CONTACT.DBF");
        MdxTagDef tag;
        tag.name = "NAME";
        dir.write("CONTACT.mdx", BuildMdx({tag}).bytes);
        Pull p(driver);
        p.recognised = 9;
        EXPECT_EQ(0u, p.openRecognised(path)) << p.message;
        EXPECT_EQ(0, p.recognised);
        if (!p.recognised) p.slot = 0;  // nothing was opened
    }
    driver.TermPhysicalDatabase(message);
}

}  // namespace
