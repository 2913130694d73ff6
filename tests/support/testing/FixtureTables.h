// Files written by other xBase programs (tests/fixtures) read through a
// DriverSession (linked or loaded), as the report engine reads them (the
// records at their byte offsets), for the suites of reads and ranges: every table from its first record to its end, and
// ranges on an MDX tag, an NDX, an NTX and an IDX, compared with the ground
// truth their writers read back (TABLE.records.tsv, INDEX.TAG.order.tsv)
// after the driver's conversions.
//
// The driver finds a table's index and memo under the companion names it
// derives (NAME.mdx, NAME.dbt, NAME.fpt), so each table is copied into a
// temporary directory under those names. A table that comes without an MDX
// or compound index gets a one-tag MDX written here: its recognising open
// wants one, and its description gives the report engine an index entry to
// choose another index kind with.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "DriverLibrary.h"
#include "DriverSession.h"
#include "ExpectedValues.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "MdxWriter.h"
#include "TempDir.h"

namespace fixture_tables {

namespace fs = std::filesystem;

// The fixture directory: the one place that names where the fixtures lie.
inline std::string FixtureDirectory() { return FixturePath(""); }

using expected::Ansi;
using expected::DayNumber;
using expected::Oem;
using expected::TrimRight;

// --- Ground truth ------------------------------------------------------------------
// TABLE.records.tsv and INDEX.TAG.order.tsv, read by GroundTruth.h.

using Truth = RecordsTruth;

// --- The tables ---------------------------------------------------------------------

struct Fixture {
    std::string data;    // relative to the fixture directory
    std::string memo;    // "" for none
    std::string index;   // its own MDX or compound index, "" for none
    std::string keyField;  // the field of the one-tag MDX written when it has none
};

const Fixture kFixtures[] = {
    {"harbour/people_ntx.dbf", "harbour/people_ntx.dbt", "", "LAST"},
    {"harbour/people_cdx.dbf", "harbour/people_cdx.fpt", "harbour/people_cdx.cdx", "LAST"},
    {"harbour/memos_dbt.dbf", "harbour/memos_dbt.dbt", "", "KIND"},
    {"harbour/memos_fpt.dbf", "harbour/memos_fpt.fpt", "", "KIND"},
    {"harbour/empty_ntx.dbf", "harbour/empty_ntx.dbt", "", "NAME"},
    {"harbour/empty_cdx.dbf", "harbour/empty_cdx.fpt", "harbour/empty_cdx.cdx", "NAME"},
    {"dbase/XB4SMALL.DBF", "dbase/XB4SMALL.DBT", "dbase/XB4SMALL.MDX", "LNAME"},
    {"dbase/TD4BIG.DBF", "dbase/TD4BIG.dbt", "dbase/TD4BIG.mdx", "LNAME"},
    {"dbase/XB3BIG.DBF", "dbase/XB3BIG.DBT", "", "LNAME"},
    {"dbase/XB3PLAIN.DBF", "", "", "LNAME"},
};

inline std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

// A one-tag MDX on a character field, without keys.
inline std::vector<uint8_t> OneTagMdx(const std::string& field) {
    MdxTagDef tag;
    tag.name = field;
    tag.expression = field;
    tag.keyLength = 20;
    return BuildMdx({tag}).bytes;
}

// Copies the table into `dir` under the names the driver derives; `index`
// (a fixture file) becomes the companion index when given, else the table's
// own, else a one-tag MDX. Answers the data file's path.
inline std::string Lay(const TempDir& dir, const Fixture& f, const std::string& index = "") {
    const std::string from = FixtureDirectory();
    const std::string stem = Stem(f.data);
    const std::string path = dir.copy(from + f.data, fs::path(f.data).filename().string());
    if (!f.memo.empty()) {
        const std::string ext = fs::path(f.memo).extension().string();
        dir.copy(from + f.memo, stem + (ext == ".fpt" || ext == ".FPT" ? ".fpt" : ".dbt"));
    }
    if (!index.empty()) dir.copy(from + index, stem + ".mdx");
    else if (!f.index.empty()) dir.copy(from + f.index, stem + ".mdx");
    else dir.write(stem + ".mdx", OneTagMdx(f.keyField));
    return path;
}

inline std::string TruthPath(const Fixture& f) {
    return FixtureDirectory() + fs::path(f.data).parent_path().string() + "/" + Stem(f.data) + ".records.tsv";
}

// Compares every value the record buffer holds with record n of the truth;
// memos are fetched (kept in OEM) and compared by length, head and checksum.
inline void ExpectRow(Pull& p, const Truth& truth, uint32_t n, bool fpt) {
    SCOPED_TRACE("record " + std::to_string(n));
    const std::vector<std::string>& row = truth.rows.at(n);
    for (const Column& c : p.columns) {
        const char* name = Text(p.desc(c.field), kFieldName);
        SCOPED_TRACE(name);
        const int at = truth.column(name);
        ASSERT_GE(at, 0);
        const std::string value = Unescape(row.at(static_cast<size_t>(at)));
        const uint8_t* v = p.recordAt(c);
        const uint16_t null = p.recordNulls[static_cast<size_t>(c.recordFlag)];
        EXPECT_EQ(0xCC, v[c.hostLength]) << "written past the value";
        switch (c.type) {
            case 'C': {
                const char* text = reinterpret_cast<const char*>(v);
                EXPECT_EQ(TrimRight(Ansi(value)), std::string(text, strnlen(text, c.hostLength)));
                break;
            }
            case 'N':
            case 'F':
                if (c.hostType == kHostLong) {
                    EXPECT_EQ(std::strtol(value.c_str(), nullptr, 10), I32(v, 0));
                } else {
                    EXPECT_EQ(std::llround(std::strtod(value.c_str(), nullptr) * 100.0), std::llround(F64(v, 0)));
                }
                break;
            case 'D':
                EXPECT_EQ(DayNumber(value), I32(v, 0));
                EXPECT_EQ(0, null);
                break;
            case 'L':
                EXPECT_EQ(value == "T" ? 1 : 0, U16(v, 0));
                if (value.empty()) {
                    EXPECT_EQ(1, null);
                }
                break;
            case 'M': {
                const uint32_t block = U32(v, 0);
                uint32_t answer = 9;
                bool fetched = false;
                const std::string text = block ? p.persistentMemo(block, &fetched, &answer) : std::string();
                if (block) {
                    EXPECT_EQ(0u, answer) << p.message;
                }
                const size_t length = std::strtoul(value.c_str(), nullptr, 10);
                // The texts of the memo reads are cut at 65535 bytes (FoxPro)
                // and, being zero-terminated, at a zero byte.
                const size_t most = fpt ? std::min<size_t>(length, 65535) : length;
                EXPECT_LE(text.size(), most);
                if (truth.harbour) {
                    std::string head = expected::HardBreaks(Unescape(row.at(static_cast<size_t>(at) + 1)));
                    const bool zero = head.find('\0') != std::string::npos;
                    head = head.substr(0, head.find('\0'));
                    EXPECT_EQ(head, text.substr(0, head.size()));
                    if (!zero && length <= head.size()) {
                        EXPECT_EQ(head, text);
                    }
                    if (!zero && length == 0) {
                        EXPECT_TRUE(text.empty());
                    }
                } else {
                    // dBASE truth: "length:crc32".
                    const uint32_t crc = static_cast<uint32_t>(std::strtoul(value.substr(value.find(':') + 1).c_str(), nullptr, 16));
                    EXPECT_EQ(length, text.size());
                    if (text.find("\r\n") == std::string::npos) {
                        EXPECT_EQ(crc, Crc32(text));
                    }
                }
                break;
            }
            default:
                break;
        }
    }
}

class FixtureTableTest : public DriverSessionTest {
protected:
};

constexpr uint32_t kKeepMemoOem = 0x0008;

// Reads to the end from ReadFlatRecordVer15 on: the records delivered are
// `expected` (record numbers, in that order), each compared with its row of
// `truth`, and the records skipped on the way number `skippedExpected`.
inline void ExpectRows(Pull& p, const Truth& truth, const std::vector<uint32_t>& expected, uint32_t skippedExpected,
                       bool fpt) {
    size_t delivered = 0;
    uint32_t skipped = 0;
    Read r = p.first();
    for (; r.got == 1; r = p.next()) {
        ASSERT_EQ(0u, r.answer) << p.message;
        skipped += r.skipped;
        ASSERT_LT(delivered, expected.size());
        ExpectRow(p, truth, expected[delivered++], fpt);
    }
    EXPECT_EQ(0u, r.answer) << p.message;
    skipped += r.skipped;
    EXPECT_EQ(expected.size(), delivered);
    EXPECT_EQ(skippedExpected, skipped);
}

}  // namespace fixture_tables
