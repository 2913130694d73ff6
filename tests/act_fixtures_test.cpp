// Files written by other xBase programs read through the driver's exports,
// as the report engine reads them (the library loaded by name, the records
// at their byte offsets): every table from its first record to its end, and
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

namespace {

namespace fs = std::filesystem;

// The fixture directory: the one place that names where the fixtures lie.
std::string FixtureDirectory() { return FixturePath(""); }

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

std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

// A one-tag MDX on a character field, without keys.
std::vector<uint8_t> OneTagMdx(const std::string& field) {
    MdxTagDef tag;
    tag.name = field;
    tag.expression = field;
    tag.keyLength = 20;
    return BuildMdx({tag}).bytes;
}

// Copies the table into `dir` under the names the driver derives; `index`
// (a fixture file) becomes the companion index when given, else the table's
// own, else a one-tag MDX. Answers the data file's path.
std::string Lay(const TempDir& dir, const Fixture& f, const std::string& index = "") {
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

std::string TruthPath(const Fixture& f) {
    return FixtureDirectory() + fs::path(f.data).parent_path().string() + "/" + Stem(f.data) + ".records.tsv";
}

// Compares every value the record buffer holds with record n of the truth;
// memos are fetched (kept in OEM) and compared by length, head and checksum.
void ExpectRow(Pull& p, const Truth& truth, uint32_t n, bool fpt) {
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

class ActFixtures : public DriverSessionTest {
protected:
};

constexpr uint32_t kKeepMemoOem = 0x0008;

TEST_P(ActFixtures, EveryTableFromFirstRecordToEnd) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.data);
        const Truth truth = ReadRecordsTruth(TruthPath(f));
        ASSERT_FALSE(truth.header.empty());
        TempDir dir;
        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(Lay(dir, f), kKeepMemoOem)) << p.message;
        ASSERT_EQ(1, p.recognised);
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 2 == 1; });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        uint32_t count = 0;
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(truth.rows.size(), count);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;

        std::vector<uint32_t> live;
        uint32_t deletedAfterFirst = 0;
        for (const auto& [n, row] : truth.rows) {
            if (!truth.deleted(n)) live.push_back(n);
            else if (!live.empty()) ++deletedAfterFirst;
        }
        const bool fpt = !f.memo.empty() && fs::path(f.memo).extension() == ".fpt";
        size_t delivered = 0;
        uint32_t skipped = 0;
        Read r = p.first();
        for (; r.got == 1; r = p.next()) {
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            ASSERT_LT(delivered, live.size());
            ExpectRow(p, truth, live[delivered++], fpt);
        }
        EXPECT_EQ(0u, r.answer) << p.message;
        skipped += r.skipped;
        EXPECT_EQ(live.size(), delivered);
        EXPECT_EQ(deletedAfterFirst, skipped);
    }
}

// --- Ranges ------------------------------------------------------------------------

struct RangeCase {
    const char* name;
    size_t fixture;       // in kFixtures
    uint32_t kind;
    const char* index;    // the index file laid beside the table
    const char* order;    // its ground truth
    const char* start;
    const char* end;
    uint16_t startInclusive, endInclusive;
};

const RangeCase kRanges[] = {
    {"MDX tag", 6, 2, "dbase/XB4SMALL.MDX", "dbase/XB4SMALL.LNAME.order.tsv", "C", "Hall", 1, 1},
    {"NDX", 8, 1, "dbase/XB3LNAME.NDX", "dbase/XB3LNAME.NDX.order.tsv", "D", "H", 1, 0},
    {"NTX", 0, 3, "harbour/pn_last.ntx", "harbour/pn_last.ntx.PN_LAST.order.tsv", "B", "K", 0, 1},
    {"IDX", 1, 4, "harbour/pc_last.idx", "harbour/pc_last.idx.PC_LAST.order.tsv", "Ab", "M", 1, 1},
};

TEST_P(ActFixtures, RangesOnEveryIndexKind) {
    for (const RangeCase& rc : kRanges) {
        SCOPED_TRACE(rc.name);
        const Fixture& f = kFixtures[rc.fixture];
        const Truth truth = ReadRecordsTruth(TruthPath(f));
        const std::vector<OrderEntry> order = ReadOrderTruth(FixtureDirectory() + rc.order).entries;
        ASSERT_FALSE(order.empty());

        // Expected: from the first key that reaches the start, while the key
        // has not passed the end; deleted records skipped (and counted once
        // a record has been delivered) before the end test.
        const std::string start = Oem(rc.start), end = Oem(rc.end);
        size_t k = 0;
        for (; k < order.size(); ++k) {
            const int c = order[k].key.compare(0, start.size(), start);
            if (c > 0 || (c == 0 && rc.startInclusive)) break;
        }
        std::vector<uint32_t> expected;
        uint32_t skippedExpected = 0;
        for (; k < order.size(); ++k) {
            const uint32_t n = order[k].record;
            if (truth.deleted(n)) {
                if (!expected.empty()) ++skippedExpected;
                continue;
            }
            const std::string key = TrimRight(order[k].key);
            const int c = key.compare(end);
            // The driver compares text as the system does: the bounds are
            // chosen where that order agrees with the bytes'.
            const int system = lstrcmpA(key.c_str(), end.c_str());
            ASSERT_EQ(c < 0 ? -1 : c > 0, system < 0 ? -1 : system > 0) << key;
            if (c > 0 || (c == 0 && !rc.endInclusive)) break;
            expected.push_back(n);
        }
        ASSERT_GE(expected.size(), 5u) << "a range worth reading";

        // The index list from the table with a one-tag MDX on the key field;
        // its entry chosen with the kind of the fixture's index.
        TempDir listDir, readDir;
        Fixture plain = f;
        plain.index.clear();
        Pull describer(driver_);
        ASSERT_EQ(0u, describer.openRecognised(Lay(listDir, plain), kKeepMemoOem)) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        ASSERT_EQ(1, U16(list, kIndexListCount));
        uint8_t* entry = static_cast<uint8_t*>(Ptr(list, kIndexListEntries));
        ChooseIndex(list, 0);
        PutU16(entry, kIndexKind, static_cast<uint16_t>(rc.kind));

        Pull p(driver_);
        ASSERT_EQ(0u, p.openChosen(Lay(readDir, f, rc.index), list, kKeepMemoOem)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int) { return true; });
        RangeBytes range(kHostString, rc.start, rc.startInclusive, rc.end, rc.endInclusive);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.initWith(list, range.bytes, &isTable)) << p.message;

        const bool fpt = !f.memo.empty() && fs::path(f.memo).extension() == ".fpt";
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
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActFixtures, BothBindings(), BindingName);

}  // namespace
