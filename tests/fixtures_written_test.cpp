// Tables written by other programs, read through the engine as they were
// written, every record, field and memo against what an independent reader
// (python3-dbfread) read from them: the tables of four general-purpose DBF
// writers (tests/fixtures/written) and the real tables of public DBF
// readers' test suites (tests/fixtures/real). Their headers carry the dates
// their writers gave them (years from 1904 to 2026, some two-digit), and
// some tables carry forms the others do not: a FoxPro 2 header with the
// 263-byte area after its terminator, numbers written as asterisks for "no
// value", dates written as zeros, logicals written as '?'.
//
// The engine's answers for what the reader calls null: a blank or an
// all-asterisk number is the blank answer (212, 0.0); a blank date is 212
// with eight blanks and a date of zeros is -215 (Invalid date); a blank
// logical is 212 with '?', a stored '?' is no value at all (0 or 1 are not
// written).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "Fixtures.h"
#include "RealTables.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/MEMO.h"

namespace {

namespace fs = std::filesystem;

std::string TrimStored(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : TrimStored(s.substr(a));
}

bool AllOf(const std::string& s, char c) { return !s.empty() && s.find_first_not_of(c) == std::string::npos; }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The ISO date "YYYY-MM-DD" as the engine's format 15 gives it.
std::string Digits(const std::string& iso) { return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2); }

struct WrittenTables : EngineTestWithParam<RealTable> {
    void SetUp() override {
        EngineTestWithParam<RealTable>::SetUp();
        ASSERT_EQ(SetDateFormat(15), XB_OK);
    }
    TempDir dir;
};

TEST(WrittenTablesThere, EveryWriterAndEveryRealTable) {
    // Nine tables of four writers and six real ones (the README of each
    // folder lists them); all must be found, with their data files.
    std::vector<RealTable> tables = RealTables();
    ASSERT_EQ(tables.size(), 15u);
    int withMemo = 0, fox = 0;
    for (const RealTable& t : tables) {
        EXPECT_FALSE(t.data.empty()) << t.truth;
        withMemo += !t.memo.empty();
        fox += t.fpt;
    }
    EXPECT_EQ(withMemo, 8);
    EXPECT_EQ(fox, 3);
}

TEST_P(WrittenTables, EveryRecordFieldAndMemoMatchesTheReader) {
    const RealTable& t = GetParam();
    std::string path, memoPath;
    ASSERT_TRUE(CopyFixture(dir, t.data, fs::path(t.data).filename().string(), &path));
    if (!t.memo.empty()) {
        ASSERT_TRUE(CopyFixture(dir, t.memo, fs::path(t.memo).filename().string(), &memoPath));
    }
    std::string error;
    const std::vector<TruthRecord> truth = ReadTruthLines(FixturePath(t.truth), &error);
    ASSERT_FALSE(truth.empty()) << error;
    StoredTable stored;
    ASSERT_TRUE(ReadStoredTable(path, &stored)) << path;

    int32_t data = -1, memoFlag = 0;
    ASSERT_EQ(DataOpen(&data, path.c_str(), 0x0501, &memoFlag), XB_OK);
    DataRecordInformation rec = {};
    ASSERT_EQ(DataRecordInfo(data, &rec), XB_OK);
    std::vector<DataFieldInformation> fields(static_cast<size_t>(rec.fieldCount));
    int32_t longest = 0;
    ASSERT_EQ(DataFieldInfo(data, &longest, fields.data()), XB_OK);
    ASSERT_EQ(fields.size(), stored.fields.size());
    // Each field's value in the reader's record, found by name. The reader
    // gives a record as a mapping by name, so where two fields share a name
    // it kept the value of the later one only: the earlier one has no
    // expected value (one field of real/dbase_03.dbf).
    std::vector<int> truthAt(fields.size(), -1);
    size_t unnamed = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(std::string(fields[f].name), Upper(stored.fields[f].name));
        EXPECT_EQ(fields[f].length, static_cast<int32_t>(stored.fields[f].length)) << fields[f].name;
        bool later = false;
        for (size_t g = f + 1; g < fields.size(); ++g) later = later || stored.fields[g].name == stored.fields[f].name;
        for (size_t k = 0; k < truth[0].fields.size() && !later; ++k)
            if (truth[0].fields[k].first == stored.fields[f].name) truthAt[f] = static_cast<int>(k);
        if (later) ++unnamed;
        else EXPECT_GE(truthAt[f], 0) << fields[f].name << " has no expected value";
    }
    EXPECT_EQ(truth[0].fields.size() + unnamed, fields.size());
    int32_t count = -1;
    ASSERT_EQ(DataRecordCount(data, &count), XB_OK);
    ASSERT_EQ(static_cast<size_t>(count), truth.size());

    // The memo file, opened as the driver opens it: dBASE IV when the data
    // file says so (bit 0x08 of its version byte), else dBASE III; FoxPro.
    int32_t memo = -1;
    if (!t.memo.empty()) {
        const int32_t rc = t.fpt ? FptOpen(&memo, memoPath.c_str(), 0x0500)
                                 : DbtOpen(&memo, memoPath.c_str(), memoFlag ? 0x0502 : 0x0501);
        ASSERT_EQ(rc, XB_OK) << memoPath;
    }

    std::vector<uint8_t> out(static_cast<size_t>(longest) + 32);
    int memos = 0;
    for (const TruthRecord& r : truth) {
        SCOPED_TRACE("record " + std::to_string(r.recno));
        ASSERT_EQ(GotoRecord(data, static_cast<int32_t>(r.recno)), r.deleted ? XB_W_DELETED : XB_OK);
        for (int32_t f = 0; f < rec.fieldCount; ++f) {
            const DataFieldInformation& field = fields[static_cast<size_t>(f)];
            const int at = truthAt[static_cast<size_t>(f)];
            if (at < 0) continue;
            const TruthValue& want = r.fields[static_cast<size_t>(at)].second;
            const std::string raw = stored.field(r.recno, static_cast<size_t>(f));
            SCOPED_TRACE(std::string(field.name) + " stored \"" + raw + "\"");
            std::fill(out.begin(), out.end(), 0xEE);
            const int32_t rc = GetField(data, f, out.data());
            const bool blank = AllOf(raw, ' ');
            switch (field.type) {
                case 'C': {
                    ASSERT_EQ(want.kind, TruthValue::Text);
                    const std::string text(reinterpret_cast<char*>(out.data()), static_cast<size_t>(field.length));
                    EXPECT_EQ(out[static_cast<size_t>(field.length)], 0);
                    EXPECT_EQ(text, raw);
                    EXPECT_EQ(TrimStored(text), want.text);
                    EXPECT_EQ(rc, blank ? XB_W_FIELD_CUT : XB_OK);
                    break;
                }
                case 'N':
                case 'F': {
                    double value = -1;
                    std::memcpy(&value, out.data(), sizeof value);
                    if (want.kind == TruthValue::Null) {
                        // Blanks, or asterisks across the field: no value.
                        EXPECT_TRUE(blank || AllOf(Trim(raw), '*'));
                        EXPECT_EQ(rc, XB_W_FIELD_CUT);
                        EXPECT_EQ(value, 0.0);
                    } else {
                        ASSERT_EQ(want.kind, TruthValue::Number);
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_EQ(value, std::strtod(want.text.c_str(), nullptr)) << want.text;
                    }
                    break;
                }
                case 'D': {
                    const std::string text(reinterpret_cast<char*>(out.data()));
                    if (want.kind == TruthValue::Null && blank) {
                        EXPECT_EQ(rc, XB_W_FIELD_CUT);
                        EXPECT_EQ(text, "        ");
                    } else if (want.kind == TruthValue::Null) {
                        // A date of zeros is no date.
                        EXPECT_TRUE(AllOf(TrimStored(raw), '0'));
                        EXPECT_EQ(rc, XB_E_INVALID_DATE);
                    } else {
                        ASSERT_EQ(want.kind, TruthValue::Text);
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_EQ(text, Digits(want.text));
                    }
                    break;
                }
                case 'L': {
                    if (want.kind == TruthValue::Bool) {
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_EQ(out[0], want.boolean ? 1 : 0);
                    } else {
                        ASSERT_EQ(want.kind, TruthValue::Null);
                        EXPECT_EQ(rc, blank ? XB_W_FIELD_CUT : XB_OK);
                        EXPECT_EQ(out[0], blank ? '?' : 0xEE) << "an unknown logical holds no value";
                    }
                    break;
                }
                case 'M': {
                    int32_t block = -1;
                    std::memcpy(&block, out.data(), sizeof block);
                    ASSERT_GE(block, 0);
                    if (block == 0) {
                        EXPECT_EQ(rc, blank ? XB_W_FIELD_CUT : XB_OK);
                        EXPECT_TRUE(want.kind == TruthValue::Null || want.text.empty());
                        break;
                    }
                    EXPECT_EQ(rc, XB_OK);
                    ASSERT_EQ(want.kind, TruthValue::Text);
                    ASSERT_GE(memo, 0) << "a memo without its memo file";
                    char* text = nullptr;
                    uint32_t length = 0;
                    const uint32_t b = static_cast<uint32_t>(block);
                    ASSERT_EQ(t.fpt ? FptGetTextAndLength(memo, b, &text, &length, 0xFFFFFFFFu, 0)
                                    : DbtGetTextAndLength(memo, b, &text, &length, 0),
                              XB_OK);
                    ASSERT_NE(text, nullptr);
                    EXPECT_EQ(std::string(text, length), want.text);
                    MemFree(text);
                    ++memos;
                    break;
                }
                default:
                    ADD_FAILURE() << "a field type the tables do not hold: " << field.type;
            }
        }
    }
    EXPECT_EQ(memos > 0, !t.memo.empty()) << "every memo file has memos to read";
    EXPECT_EQ(GotoRecord(data, count + 1), XB_E_REPOSITION);
    if (memo >= 0) {
        EXPECT_EQ(t.fpt ? FptClose(memo) : DbtClose(memo), XB_OK);
    }
    EXPECT_EQ(DataClose(data), XB_OK);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WrittenTables, ::testing::ValuesIn(RealTables()),
                         [](const ::testing::TestParamInfo<RealTable>& info) {
                             return RealTableTestName(info.param.data);
                         });

// The forms outside what the engine reads are refused by their version
// byte, whatever their header date: a Visual FoxPro table (0x30) and a
// dBASE 7 table (0x8C).
using WrittenTablesRefused = EngineTest;

TEST_F(WrittenTablesRefused, VisualFoxProAndDbase7) {
    for (const char* name : {"real/cp1251.dbf", "real/dbase_8c.dbf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string path;
        ASSERT_TRUE(CopyFixture(dir, name, "TABLE.DBF", &path));
        int32_t data = 77;
        EXPECT_EQ(DataOpen(&data, path.c_str(), 0x0501, nullptr), XB_E_VERSION);
        EXPECT_EQ(data, -1);
    }
}

}  // namespace
