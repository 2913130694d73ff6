// Every data file written by other xBase programs (tests/fixtures) read
// record by record and field by field against the values their writers read
// back (TABLE.records.tsv beside each table).
//
// Two ground-truth dialects:
//   harbour/  header line starts with '#'; C with its trailing blanks; a memo
//             field as three columns NAME.len, NAME.head40, NAME.md5.
//   dbase/    C without trailing blanks; N as the stored text trimmed; a memo
//             field as one column "length:crc32".
// In both, N is empty when blank, D is YYYYMMDD or empty, L is T/F or empty
// (except that Harbour reads a blank number as 0 and a blank logical as F),
// and bytes outside printable ASCII are written \xNN (\\ for a backslash).
// Memo texts belong to the memo reader's tests; here a memo field's block
// number is checked against whether the memo has any text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "TempDir.h"
#include "c_all/DATA.h"

namespace {

namespace fs = std::filesystem;

struct Table {
    std::string dbf;    // the data file, relative to the fixtures
    std::string truth;  // its records.tsv, relative to the fixtures
    bool harbour;
};

std::vector<Table> FixtureTables() {
    std::vector<Table> tables;
    for (const std::string sub : {"harbour", "dbase"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(FixturePath(sub), ec)) {
            std::string name = entry.path().filename().string();
            const std::string suffix = ".records.tsv";
            if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            std::string base = name.substr(0, name.size() - suffix.size());
            // One of the two spellings (both name the same file where names
            // ignore case).
            for (const char* ext : {".dbf", ".DBF"}) {
                if (fs::exists(entry.path().parent_path() / (base + ext))) {
                    tables.push_back(Table{sub + "/" + base + ext, sub + "/" + name, sub == "harbour"});
                    break;
                }
            }
        }
    }
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.dbf < b.dbf; });
    return tables;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? std::string() : TrimRight(s.substr(a));
}

struct FixturesData : EngineTest {
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(SetDateFormat(15), XB_OK);
    }
};

TEST_F(FixturesData, EveryTableIsThere) {
    // The fixtures README names ten tables; all must be found and read below.
    std::vector<Table> tables = FixtureTables();
    EXPECT_EQ(tables.size(), 10u);
}

struct FixtureTable : FixturesData, ::testing::WithParamInterface<Table> {};

TEST_P(FixtureTable, EveryRecordMatchesItsWriter) {
    const Table& table = GetParam();
    TempDir dir;
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, table.dbf, fs::path(table.dbf).filename().string(), &path));
    ASSERT_TRUE(FixtureExists(table.truth));

    const RecordsTruth truth = ReadRecordsTruth(FixturePath(table.truth));
    const std::vector<std::string>& header = truth.header;
    ASSERT_FALSE(header.empty()) << table.truth;
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    ASSERT_EQ(header[0], "recno");
    ASSERT_EQ(header[1], "deleted");

    int32_t handle = -1;
    ASSERT_EQ(DataOpen(&handle, path.c_str(), 0x0501, nullptr), XB_OK);
    DataRecordInformation rec = {};
    ASSERT_EQ(DataRecordInfo(handle, &rec), XB_OK);
    std::vector<DataFieldInformation> fields(static_cast<size_t>(rec.fieldCount));
    int32_t longest = 0;
    ASSERT_EQ(DataFieldInfo(handle, &longest, fields.data()), XB_OK);
    std::vector<uint8_t> out(static_cast<size_t>(longest) + 16);

    int32_t records = 0;
    for (const auto& [number, row] : truth.rows) {
        ASSERT_EQ(row.size(), header.size()) << "record " << number;
        const int32_t n = static_cast<int32_t>(number);
        ASSERT_EQ(n, ++records);
        SCOPED_TRACE("record " + row[0]);
        EXPECT_EQ(GotoRecord(handle, n), row[1] == "1" ? XB_W_DELETED : XB_OK);

        for (int32_t f = 0; f < rec.fieldCount; ++f) {
            const DataFieldInformation& field = fields[static_cast<size_t>(f)];
            const std::string name = field.name;
            SCOPED_TRACE(name);
            std::fill(out.begin(), out.end(), 0xEE);
            const int32_t rc = GetField(handle, f, out.data());

            if (field.type == 'M') {
                int32_t block = -1;
                std::memcpy(&block, out.data(), 4);
                std::string length = column.count(name + ".len") ? row[column[name + ".len"]]
                                                                  : Split(row[column.at(name)], ':')[0];
                if (length == "0") {
                    EXPECT_EQ(rc, XB_W_FIELD_CUT);
                    EXPECT_EQ(block, 0);
                } else {
                    EXPECT_EQ(rc, XB_OK);
                    EXPECT_GT(block, 0);
                }
                continue;
            }

            ASSERT_TRUE(column.count(name)) << "no column for the field";
            const std::string truth = Unescape(row[column[name]]);
            switch (field.type) {
                case 'C': {
                    std::string text(reinterpret_cast<char*>(out.data()), static_cast<size_t>(field.length));
                    EXPECT_EQ(out[static_cast<size_t>(field.length)], 0);
                    if (table.harbour) {
                        EXPECT_EQ(text, truth);
                    } else {
                        EXPECT_EQ(TrimRight(text), truth);
                    }
                    EXPECT_EQ(rc, TrimRight(text).empty() ? XB_W_FIELD_CUT : XB_OK);
                    break;
                }
                case 'N':
                case 'F': {
                    double value = -1;
                    std::memcpy(&value, out.data(), 8);
                    std::vector<char> text(static_cast<size_t>(field.length) + 1);
                    EXPECT_EQ(GetFieldText(handle, f, text.data()), rc);
                    if (rc == XB_W_FIELD_CUT) {
                        // Blank: 0.0 here; Harbour itself reads a blank number as 0.
                        EXPECT_EQ(value, 0.0);
                        EXPECT_TRUE(truth.empty() || (table.harbour && std::strtod(truth.c_str(), nullptr) == 0.0))
                            << truth;
                    } else {
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_FALSE(truth.empty());
                        EXPECT_EQ(value, std::strtod(truth.c_str(), nullptr)) << truth;
                        EXPECT_EQ(Trim(text.data()), truth);
                    }
                    break;
                }
                case 'D': {
                    std::string text(reinterpret_cast<char*>(out.data()));
                    if (truth.empty()) {
                        EXPECT_EQ(rc, XB_W_FIELD_CUT);
                        EXPECT_EQ(text, "        ");
                    } else {
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_EQ(text, truth);
                    }
                    break;
                }
                case 'L': {
                    char stored = 0;
                    ASSERT_EQ(GetFieldRaw(handle, f, &stored), XB_OK);
                    if (stored == ' ') {
                        // Blank: '?' here; Harbour itself reads a blank logical as F.
                        EXPECT_EQ(rc, XB_W_FIELD_CUT);
                        EXPECT_EQ(out[0], '?');
                        EXPECT_TRUE(truth.empty() || (table.harbour && truth == "F")) << truth;
                    } else {
                        EXPECT_EQ(rc, XB_OK);
                        EXPECT_EQ(out[0], truth == "T" ? 1 : 0) << truth;
                        EXPECT_TRUE(truth == "T" || truth == "F") << truth;
                    }
                    break;
                }
                default:
                    ADD_FAILURE() << "unexpected type " << field.type;
            }
        }
    }
    int32_t count = -1;
    EXPECT_EQ(DataRecordCount(handle, &count), XB_OK);
    EXPECT_EQ(count, records);
    EXPECT_EQ(GotoRecord(handle, records + 1), XB_E_REPOSITION);
    EXPECT_EQ(DataClose(handle), XB_OK);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTable, ::testing::ValuesIn(FixtureTables()),
                         [](const ::testing::TestParamInfo<Table>& info) {
                             std::string name = fs::path(info.param.dbf).filename().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
