// The driver pulled end to end the way the report engine pulls it: the built
// library loaded by name, every export taken with GetProcAddress, the shared
// records filled and read at their byte offsets, over a whole ACT!-shaped
// database whose writer answers what it wrote. Every delivered value is
// compared with that answer after the conversions the report engine expects
// (text trimmed and in ANSI, numbers as long or as hundredths, dates as day
// numbers, memo texts with their soft breaks resolved).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "ExpectedValues.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "TempDir.h"

namespace {

// The number of contacts WriteActDatabase is asked to write; the other tables' records are
// whatever the writer makes around them, so the tests only ever count them from the returned
// ActDatabase.
constexpr int kContacts = 30;
constexpr uint32_t kSeed = 11;
// Column 74 is where the tests read the RecordNo pseudo-field. The describe check gives a 74-field
// table one extra field, so its index is one past the last real field, and ExpectRecord expects
// the record number there.
constexpr int kRecordNoField = 74;
// Column index of the note text field, which a plain read leaves at zero and which a lookup fills
// with a memo block to fetch.
constexpr int kNotesTextField = 4;
// Column index of the notes table's 48-byte sort key, which ExpectRecord rebuilds with
// NotesSortKey rather than taking from the writer's values.
constexpr int kNotesSortField = 13;

// --- The writer's answer in the report engine's forms -------------------------

using expected::Ansi;
using expected::DayNumber;
using expected::MemoAnsi;
using expected::Oem;
using expected::TrimRight;

// An empty value counts as 0. Otherwise the text is parsed and rounded to the nearest hundredth,
// e.g. "12.5" gives 1250 and "-3.07" gives -307, since llround absorbs the double's error in
// -306.999….
int64_t Hundredths(const std::string& number) {
    return number.empty() ? 0 : std::llround(std::strtod(number.c_str(), nullptr) * 100.0);
}

// The notes table's 48-character sort key of record n.
std::string NotesSortKey(const ActTable& t, uint32_t n) {
    // Each numeric part is parsed as a double and printed zero-padded to a fixed width, e.g.
    // CONT_ID "42" with "%012.0f" becomes "000000000042". The parts are 12 + 8 + 12 + 4 + 12 = 48
    // characters.
    auto number = [&](const char* field, const char* format) {
        char text[64];
        std::snprintf(text, sizeof text, format, std::strtod(t.value(n, field).c_str(), nullptr));
        return std::string(text);
    };
    std::string date = t.value(n, "NOTE_DATE");
    // A blank date still fills its eight places, so the later parts keep their offsets in the
    // 48-byte key.
    if (date.empty()) date = std::string(8, ' ');
    return number("CONT_ID", "%012.0f") + date + number("NOTE_TIME", "%012.0f") + number("GROUP_NO", "%04.0f") +
           number("NOTE_ID", "%012.0f");
}

// A whole number delivered as a long or as hundredths in a double.
int64_t Number(const Pull& p, const Column& c) {
    // A long column holds the number itself; any other column is read as a double of hundredths,
    // e.g. 4200.0 gives 42.
    return c.hostType == kHostLong ? I32(p.recordAt(c), 0) : std::llround(F64(p.recordAt(c), 0) / 100.0);
}

// --- The database, written once -------------------------------------------------

class ActPull : public DriverSessionTest {
protected:
    // Writes the database once before the suite's tests, into a temporary directory that every
    // test shares. Tests that need a different index therefore copy the table into a ContactCopy
    // instead of touching these files.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        db_ = new ActDatabase(WriteActDatabase({dir_->path(), kSeed, kContacts}));
    }
    // The database is deleted before the directory it was written into, and both pointers go back
    // to null so a later SetUpTestSuite starts from nothing.
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
        db_ = nullptr;
        dir_ = nullptr;
    }

    // The full path of a file of the shared database directory.
    static std::string Path(const std::string& name) { return dir_->file(name); }

    // Owned by the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
    static TempDir* dir_;
    // The writer's answer for every table, index and note group, read by all tests as the truth.
    static ActDatabase* db_;
};
TempDir* ActPull::dir_ = nullptr;
ActDatabase* ActPull::db_ = nullptr;

// Compares every wanted value of the buffers with record n of `t`; reads the
// memos through FetchPersistentMemoField when `memos` is set.
void ExpectRecord(Pull& p, const ActTable& t, uint32_t n, bool notes, bool memos) {
    // Each failure message names the table file and record, and then the field, through the nested
    // traces.
    SCOPED_TRACE(t.file + " record " + std::to_string(n));
    for (const Column& c : p.columns) {
        const uint8_t* v = p.recordAt(c);
        const uint8_t* raw = p.rawAt(c);
        SCOPED_TRACE("field " + std::to_string(c.field));
        // The byte just past each host value must still hold 0xCC, so a delivery longer than
        // hostLength shows up here for every column.
        EXPECT_EQ(0xCC, v[c.hostLength]) << "written past the value";
        // Outside the notes table, the pseudo-field carries the 1-based record number, as an
        // unsigned 32-bit value in the record buffer and as a double in the raw buffer.
        if (c.field == kRecordNoField && !notes) {
            EXPECT_EQ(n, U32(v, 0));
            if (c.raw) {
                EXPECT_EQ(static_cast<double>(n), F64(raw, 0));
            }
            continue;
        }
        // The notes sort key is compared over all 48 bytes, with no terminator expected.
        if (notes && c.field == kNotesSortField) {
            EXPECT_EQ(NotesSortKey(t, n), std::string(reinterpret_cast<const char*>(v), 48));
            continue;
        }
        // Records are numbered from 1, so record n is element n - 1 of the writer's list. Values
        // are indexed by field number.
        const std::string& truth = t.records[n - 1].values[static_cast<size_t>(c.field)];
        // Each column's null flag is found through its own recordFlag index, not through its field
        // number.
        const uint16_t null = p.recordNulls[static_cast<size_t>(c.recordFlag)];
        // In a plain read the note text's record value is 0, because only a lookup gathers a note.
        // The raw buffer still holds the stored field blank-padded to its width.
        if (notes && c.field == kNotesTextField) {
            EXPECT_EQ(0u, U32(v, 0)) << "no note gathered in a plain read";
            if (c.raw) {
                std::string padded = truth;
                padded.resize(c.width, ' ');
                EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(raw), c.width));
            }
            continue;
        }
        if (c.raw) {
            // The raw null flag is expected clear for every remaining column, including blank
            // logicals, whose record null flag is set.
            EXPECT_EQ(0, p.rawNulls[static_cast<size_t>(c.rawFlag)]);
        }
        switch (c.type) {
            case 'C': {
                // Text arrives converted to ANSI with trailing blanks cut. Every byte after it, up
                // to hostLength, must be zero.
                const std::string expected = TrimRight(Ansi(truth));
                const char* text = reinterpret_cast<const char*>(v);
                EXPECT_EQ(expected, std::string(text, strnlen(text, c.hostLength)));
                // ASSERT leaves ExpectRecord at the first non-zero byte, so one bad tail reports
                // once rather than once per byte.
                for (size_t k = expected.size(); k < c.hostLength; ++k) ASSERT_EQ(0, v[k]) << "byte " << k;
                EXPECT_EQ(0, null);
                if (c.raw) {
                    // The raw copy is the stored text unconverted, padded with blanks to the field
                    // width and followed by a zero byte.
                    std::string padded = truth;
                    padded.resize(c.width, ' ');
                    EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(raw), c.width));
                    EXPECT_EQ(0, raw[c.width]);
                }
                break;
            }
            case 'N':
                // A long column must equal the integer parse of the text. A double column holds
                // hundredths, e.g. "12.5" is expected as 1250.0.
                if (c.hostType == kHostLong) EXPECT_EQ(std::strtol(truth.c_str(), nullptr, 10), I32(v, 0));
                else EXPECT_EQ(Hundredths(truth), std::llround(F64(v, 0)));
                EXPECT_EQ(0, null);
                if (c.raw) {
                    // Unlike the record buffer, the raw double holds the plain number, so it is
                    // scaled by 100 before the comparison.
                    EXPECT_EQ(Hundredths(truth), std::llround(F64(raw, 0) * 100.0));
                }
                break;
            case 'D':
                // Dates arrive as day numbers. The raw copy is the stored YYYYMMDD text, or eight
                // blanks for an empty date.
                EXPECT_EQ(DayNumber(truth), I32(v, 0));
                EXPECT_EQ(0, null);
                if (c.raw) {
                    EXPECT_EQ(truth.empty() ? std::string(8, ' ') : truth,
                              std::string(reinterpret_cast<const char*>(raw), 8));
                }
                break;
            case 'L':
                // Only "T" reads as 1. An empty value reads as 0 with the null flag set, and its
                // raw byte is '?'.
                EXPECT_EQ(truth == "T" ? 1 : 0, U16(v, 0));
                EXPECT_EQ(truth.empty() ? 1 : 0, null);
                if (c.raw) {
                    EXPECT_EQ(truth.empty() ? '?' : truth == "T" ? 1 : 0, raw[0]);
                }
                break;
            case 'M': {
                // A memo field's text is its block number. Both buffers hold that number as an
                // unsigned 32-bit value.
                const uint32_t block = static_cast<uint32_t>(std::strtoul(truth.c_str(), nullptr, 10));
                ASSERT_EQ(kHostMemo, c.hostType);
                EXPECT_EQ(block, U32(v, 0));
                if (c.raw) {
                    EXPECT_EQ(block, U32(raw, 0));
                }
                if (!memos) break;
                bool fetched = false;
                // Starting the answer at 9 makes a call that never writes it fail the check below.
                uint32_t answer = 9;
                const std::string text = p.persistentMemo(block, &fetched, &answer);
                EXPECT_EQ(0u, answer) << p.message;
                // Block 0 means the record has no memo, so nothing may be fetched. Any other block
                // must come back as the writer's memo text in its ANSI form.
                if (block == 0) {
                    EXPECT_FALSE(fetched);
                } else {
                    EXPECT_EQ(MemoAnsi(t.memos.at(block)), text);
                }
                break;
            }
            default:
                ADD_FAILURE() << "type " << c.type;
        }
    }
}

// --- The whole pull of every table -----------------------------------------------

struct TableCase {
    // The file opened, the table name the driver must report for it, and a member pointer to the
    // writer's matching table.
    const char* file;
    const char* tableName;
    ActTable ActDatabase::*table;
};

// Each pair of the six tables on one line. Note that NOTES.NDB is expected to report "note", not
// "notes".
const TableCase kTables[] = {
    {"CONTACT.DBF", "contact", &ActDatabase::contact}, {"ACTIVITY.ADB", "activity", &ActDatabase::activity},
    {"HISTORY.HDB", "history", &ActDatabase::history}, {"EMAIL.EDB", "email", &ActDatabase::email},
    {"GROUPS.GRP", "groups", &ActDatabase::groups},    {"NOTES.NDB", "note", &ActDatabase::notes},
};

// For every table this runs the whole report-engine sequence: a recognised open, then describe,
// choice of raw fields, describe indexes, record count, init, first and next until nothing is
// left, and term. Every delivered record is checked against the writer.
TEST_P(ActPull, EveryTableFromFirstRecordToEnd) {
    for (const TableCase& tc : kTables) {
        SCOPED_TRACE(tc.file);
        const ActTable& t = db_->*tc.table;
        const bool notes = t.file == "NOTES.NDB";
        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(Path(tc.file))) << p.message;
        EXPECT_EQ(1, p.recognised);
        EXPECT_EQ(tc.tableName, p.tableName);

        ASSERT_EQ(0u, p.describe()) << p.message;
        // The driver adds one pseudo-field to the notes table and to a 74-field table; every other
        // table is described with exactly its own fields.
        const size_t pseudo = notes || t.fields.size() == 74 ? 1 : 0;
        ASSERT_EQ(t.fields.size() + pseudo, p.fieldCount());
        for (size_t i = 0; i < t.fields.size(); ++i) {
            EXPECT_STREQ(Ansi(t.fields[i].name).c_str(), Text(p.desc(static_cast<int>(i)), kFieldName));
            // The note text field is described with type 0 rather than its stored letter.
            const uint16_t letter = notes && i == kNotesTextField ? 0 : t.fields[i].type;
            EXPECT_EQ(letter, U16(p.desc(static_cast<int>(i)), kFieldType)) << i;
            EXPECT_EQ(t.fields[i].decimals, U16(p.desc(static_cast<int>(i)), kFieldDecimals)) << i;
        }
        // Every field in the record buffer; every other field, the note text
        // and the pseudo-field also in the raw buffer.
        p.want([&](int i) { return i % 2 == 0 || (notes && i == kNotesTextField) || i >= int(t.fields.size()); });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        EXPECT_GE(U16(p.indexes, kIndexListCount), 1);

        uint32_t count = 0;
        // The count of records to read must include the deleted ones, because t.records holds
        // deleted records too.
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(t.records.size(), count);
        // Preset to 9 so that init must actually write 0 or 1. The table files here answer 1, and
        // the group information file answers 0.
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        EXPECT_EQ(1, isTable);

        // The live records in record order; the deleted ones after the first
        // live record are counted by the recurring reads.
        std::vector<uint32_t> live;
        // E.g. with records deleted, live, deleted, live: live is {2, 4} and deletedAfterFirst is
        // 1. The deleted record before the first live one is passed by first(), whose skipped
        // count is never added.
        uint32_t deletedAfterFirst = 0;
        for (uint32_t n = 1; n <= t.records.size(); ++n) {
            if (!t.records[n - 1].deleted) live.push_back(n);
            else if (!live.empty()) ++deletedAfterFirst;
        }
        ASSERT_FALSE(live.empty());
        Read r = p.first();
        ASSERT_EQ(0u, r.answer) << p.message;
        ASSERT_EQ(1, r.got);
        ExpectRecord(p, t, live[0], notes, true);
        uint32_t skipped = 0;
        size_t delivered = 1;
        for (;;) {
            r = p.next();
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            if (r.got == 0) break;
            ASSERT_EQ(1, r.got);
            // This stops indexing past live when the driver delivers more records than the writer
            // kept.
            ASSERT_LT(delivered, live.size());
            ExpectRecord(p, t, live[delivered++], notes, true);
        }
        EXPECT_EQ(live.size(), delivered);
        EXPECT_EQ(deletedAfterFirst, skipped);
        EXPECT_EQ(0u, p.term());
    }
}

// The group information file reads as a non-table. Only its records of kind 'g' are delivered, one
// per group, in ascending group number.
TEST_P(ActPull, GroupInformationFileInGroupOrder) {
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path(db_->mudFile))) << p.message;
    EXPECT_EQ("groupInfo", p.tableName);
    ASSERT_EQ(0u, p.describe()) << p.message;
    ASSERT_EQ(4, p.fieldCount());
    // Fields 0 and 2 are also wanted in the raw buffer, which the checks of rawAt below rely on.
    p.want([](int i) { return i == 0 || i == 2; });
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;

    // The groups sorted by number (records of other kinds are no groups).
    std::vector<ActGroupInfo> groups;
    for (const ActGroupInfo& g : db_->groupInfo)
        if (g.kind == 'g') groups.push_back(g);
    // The stable sort keeps groups with equal numbers in file order, which is the order the driver
    // is expected to deliver them in.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ActGroupInfo& a, const ActGroupInfo& b) { return a.groupId < b.groupId; });
    uint32_t count = 0;
    ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_));
    EXPECT_EQ(groups.size(), count);
    uint16_t isTable = 9;
    ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
    EXPECT_EQ(0, isTable);

    size_t delivered = 0;
    // The loop ends on the first read that delivers nothing. The answer is checked only for reads
    // that delivered a record.
    for (Read r = p.first(); r.got == 1; r = p.next()) {
        ASSERT_EQ(0u, r.answer) << p.message;
        ASSERT_LT(delivered, groups.size());
        const ActGroupInfo& g = groups[delivered++];
        const Column* c = p.columns.data();
        // Group and owner numbers arrive as hundredths in a double, e.g. group 7 as 700.0.
        EXPECT_EQ(g.groupId * 100.0, F64(p.recordAt(c[0]), 0));
        EXPECT_EQ(g.ownerId * 100.0, F64(p.recordAt(c[1]), 0));
        EXPECT_STREQ(TrimRight(Ansi(g.name)).c_str(), reinterpret_cast<const char*>(p.recordAt(c[2])));
        EXPECT_STREQ(TrimRight(Ansi(g.description)).c_str(), reinterpret_cast<const char*>(p.recordAt(c[3])));
        // Here the raw number is also in hundredths, unlike the raw numbers of the table files.
        EXPECT_EQ(g.groupId * 100.0, F64(p.rawAt(c[0]), 0));
        // Only the first name.size() raw bytes are compared, so whatever follows the name in the
        // raw buffer does not matter.
        EXPECT_EQ(g.name, std::string(reinterpret_cast<const char*>(p.rawAt(c[2]))).substr(0, g.name.size()));
    }
    EXPECT_EQ(groups.size(), delivered);
}

// --- Ranges through each index kind ----------------------------------------------

// An index built here over one contact field, in index order (equal keys in
// record order).
std::vector<uint32_t> ContactOrder(const ActTable& t, const char* field, bool numeric) {
    // Record numbers run from 1 to the table's size, including deleted records, since an index
    // holds those too.
    std::vector<uint32_t> order;
    for (uint32_t n = 1; n <= t.records.size(); ++n) order.push_back(n);
    // Numeric fields compare by their parsed value, so an empty value counts as 0. Text compares
    // byte by byte. Because the sort is stable, equal keys stay in record order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (numeric) return std::strtod(t.value(a, field).c_str(), nullptr) < std::strtod(t.value(b, field).c_str(), nullptr);
        return t.value(a, field) < t.value(b, field);
    });
    return order;
}

// CREATED (every contact has one) as an NDX of dates.
std::vector<uint8_t> CreatedNdx(const ActTable& t) {
    // Builds an 8-byte date key per contact in CREATED order. Each key is the double one above the
    // day number DayNumber gives for that date.
    MdxTagDef tagDef;
    tagDef.keyLength = 8;
    tagDef.expression = "CREATED";
    for (uint32_t n : ContactOrder(t, "CREATED", false)) {
        const double jd = DayNumber(t.value(n, "CREATED")) + 1.0;
        tagDef.keys.push_back({DoubleKey(jd), n});
    }
    return BuildNdx(tagDef, true).bytes;
}

// EMPLOYEES as a FoxPro single index of numbers.
std::vector<uint8_t> EmployeesIdx(const ActTable& t) {
    // Builds 8-byte numeric keys padded with zero bytes, in ascending EMPLOYEES order with ties in
    // record order.
    FoxTagDef def;
    def.name = "EMPLOYEES";
    def.expression = "EMPLOYEES";
    def.keyLength = 8;
    def.pad = '\0';
    for (uint32_t n : ContactOrder(t, "EMPLOYEES", true))
        def.entries.push_back({FoxNumKey(std::strtod(t.value(n, "EMPLOYEES").c_str(), nullptr)), n});
    return FoxBuildIdx(def);
}

std::vector<uint32_t> TagOrder(const ActTag& tag) {
    // The record numbers of the tag's entries, in the order the tag holds them.
    std::vector<uint32_t> order;
    for (const ActTag::Entry& e : tag.entries) order.push_back(e.record);
    return order;
}

// A directory holding the contact table with `index` as its companion index.
struct ContactCopy {
    // A fresh directory that is removed with the copy, so each case's index lives only for that
    // case.
    TempDir dir;
    std::string path;
    // The table and its memo file are copied, and the index is always written as CONTACT.mdx
    // whatever its kind. That is the file name the chosen list entry is expected to show, and the
    // kind written into that entry is the only thing that tells the cases apart.
    ContactCopy(const std::string& from, const std::vector<uint8_t>& index) {
        path = dir.copy(from + "CONTACT.DBF", "CONTACT.DBF");
        dir.copy(from + "CONTACT.dbt", "CONTACT.dbt");
        dir.write("CONTACT.mdx", index);
    }
};

// The kinds follow the case names: 1 is NDX, 2 is MDX, 3 is NTX and 4 is IDX.
struct RangeCase {
    const char* name;
    uint32_t kind;
    int entry;                 // of the contact's index list (its first key field is the range's)
    const char* field;         // that first key field
    uint16_t type;             // host type of the bounds
    std::string start, end;    // text; a date YYYYMMDD; a number
    uint16_t startInclusive, endInclusive;
};

// For each index kind this builds the order the index holds and works out which records a range
// over it must deliver. It then opens the contact table with that index chosen and checks the
// records and the skipped count.
TEST_P(ActPull, RangesOnEveryIndexKind) {
    const ActTable& t = db_->contact;
    const ActIndex& mdx = t.indexes.at(0);
    const ActIndex& ntx = t.indexes.at(1);
    // The MDX cases use tag positions 1 and 3, so the test first confirms that those tags are the
    // ones the cases mean.
    ASSERT_EQ(std::string("NAME"), mdx.tags.at(1).name);
    ASSERT_EQ(std::string("REVENUE"), mdx.tags.at(3).name);
    const RangeCase cases[] = {
        {"MDX NAME", 2, 1, "LASTNAME", kHostString, "B", "Jensen", 1, 1},
        {"MDX REVENUE", 2, 3, "REVENUE", kHostDouble, "-1000", "500000000", 1, 0},
        {"NTX LASTNAME", 3, 1, "LASTNAME", kHostString, "C", "Rossi", 1, 0},
        {"NDX CREATED", 1, 5, "CREATED", kHostDate, "19920101", "19951231", 1, 1},
        {"IDX EMPLOYEES", 4, 4, "EMPLOYEES", kHostLong, "50", "500", 0, 1},
    };
    for (const RangeCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // The order the index holds; the copy of the table to open with it.
        std::vector<uint32_t> order;
        std::unique_ptr<ContactCopy> copy;
        const std::string base = dir_->path() + "/";
        // The MDX cases read the shared table with its own index. Every other kind gets a copy
        // with a built or copied companion index.
        switch (rc.kind) {
            case 2:
                order = TagOrder(mdx.tags.at(static_cast<size_t>(rc.entry)));
                break;
            case 3:
                order = TagOrder(ntx.tags.at(0));
                copy.reset(new ContactCopy(base, ReadWholeFile(Path("CONTACT.ntx"))));
                break;
            case 1:
                order = ContactOrder(t, "CREATED", false);
                copy.reset(new ContactCopy(base, CreatedNdx(t)));
                break;
            default:
                order = ContactOrder(t, "EMPLOYEES", true);
                copy.reset(new ContactCopy(base, EmployeesIdx(t)));
                break;
        }

        // The expected records: from the first whose value reaches the start,
        // while the value has not passed the end; deleted ones skipped.
        const std::string startOem = Oem(rc.start), endOem = Oem(rc.end);
        const int width = t.fields[static_cast<size_t>(t.field(rc.field))].length;
        // For the start bound, text is blank-padded and cut to the bound's length, making it a
        // prefix test: "Baker" against "B" compares equal. The end bound compares the whole stored
        // value. Dates compare as YYYYMMDD text, which sorts like the dates. Numbers compare
        // parsed.
        auto compare = [&](uint32_t n, const std::string& bound, bool start) {
            const std::string& v = t.value(n, rc.field);
            if (rc.type == kHostString) {
                std::string padded = v;
                padded.resize(static_cast<size_t>(width), ' ');
                const std::string& value = start ? padded.substr(0, bound.size()) : v;
                return value < bound ? -1 : value == bound ? 0 : 1;
            }
            if (rc.type == kHostDate) return v < bound ? -1 : v == bound ? 0 : 1;
            const double a = std::strtod(v.c_str(), nullptr), b = std::strtod(bound.c_str(), nullptr);
            return a < b ? -1 : a == b ? 0 : 1;
        };
        std::vector<uint32_t> expected;
        uint32_t skippedExpected = 0;
        size_t k = 0;
        // Passes every entry before the start, deleted or not. It stops at the first value above
        // the start, or equal to it when the start is inclusive.
        while (k < order.size()) {
            const int c = compare(order[k], startOem, true);
            if (c > 0 || (c == 0 && rc.startInclusive)) break;
            ++k;
        }
        // Deleted records are skipped (and counted) before the end test.
        bool firstSeen = false;
        // A deleted entry never reaches the end test. So a deleted record lying between the last
        // match and the first live record past the end is still expected in the skipped count.
        for (; k < order.size(); ++k) {
            if (t.records[order[k] - 1].deleted) {
                if (firstSeen) ++skippedExpected;
                continue;
            }
            const int c = compare(order[k], endOem, false);
            // The driver compares text as the system does: the bounds are
            // chosen where that order agrees with the bytes'.
            const int system = rc.type == kHostString
                                   ? lstrcmpA(TrimRight(t.value(order[k], rc.field)).c_str(), endOem.c_str())
                                   : c;
            ASSERT_EQ(c < 0 ? -1 : c > 0, system < 0 ? -1 : system > 0);
            if (c > 0 || (c == 0 && !rc.endInclusive)) break;
            firstSeen = true;
            expected.push_back(order[k]);
        }
        // Fewer than three records would make the range too weak a test, so such a case fails
        // rather than passing vacuously.
        ASSERT_GE(expected.size(), 3u) << "a range worth reading";

        // The report engine's list from the recognised open, the entry chosen
        // with the kind of the index it lays beside the table.
        Pull describer(driver_);
        ASSERT_EQ(0u, describer.openRecognised(Path("CONTACT.DBF"))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        ASSERT_GT(U16(list, kIndexListCount), rc.entry);
        uint8_t* entry = static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + rc.entry * kIndexDescSize;
        ASSERT_EQ(t.field(rc.field), U16(Ptr(entry, kIndexKeys), 0));
        ChooseIndex(list, rc.entry);
        PutU16(entry, kIndexKind, static_cast<uint16_t>(rc.kind));

        Pull p(driver_);
        // The chosen open reads from the copy when one was made, and from the shared table for
        // MDX.
        ASSERT_EQ(0u, p.openChosen(copy ? copy->path : Path("CONTACT.DBF"), list)) << p.message;
        EXPECT_STREQ("CONTACT.mdx", Text(entry, kIndexFile));
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 5 == 0; });

        // Bounds take the host type's form: long through atoi, double in hundredths (e.g. "-1000"
        // becomes -100000.0), a date as its day number, and text as the C string itself.
        int32_t startLong = std::atoi(rc.start.c_str()), endLong = std::atoi(rc.end.c_str());
        double startDouble = std::strtod(rc.start.c_str(), nullptr) * 100, endDouble = std::strtod(rc.end.c_str(), nullptr) * 100;
        const bool dates = rc.type == kHostDate;
        int32_t startDay = dates ? DayNumber(rc.start) : 0, endDay = dates ? DayNumber(rc.end) : 0;
        const void* bounds[2] = {rc.start.c_str(), rc.end.c_str()};
        if (rc.type == kHostLong) bounds[0] = &startLong, bounds[1] = &endLong;
        if (rc.type == kHostDouble) bounds[0] = &startDouble, bounds[1] = &endDouble;
        if (rc.type == kHostDate) bounds[0] = &startDay, bounds[1] = &endDay;
        RangeBytes range(rc.type, bounds[0], rc.startInclusive, bounds[1], rc.endInclusive);
        uint16_t isTable = 9;
        // Preset to 9 so that initWith must write the value.
        ASSERT_EQ(0u, p.initWith(list, range.bytes, &isTable)) << p.message;

        std::vector<uint32_t> got;
        uint32_t skipped = 0;
        Read r = p.first();
        for (; r.got == 1; r = p.next()) {
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            // Each delivered record is identified by its RecordNo pseudo-field, column 74.
            const uint32_t n = U32(p.recordAt(p.columns[kRecordNoField]), 0);
            got.push_back(n);
            // This ends the loop if the driver runs past the expected records, instead of reading
            // on without end.
            ASSERT_LE(got.size(), expected.size());
            ExpectRecord(p, t, n, false, false);
        }
        // r is now the read that delivered nothing. Its answer must be 0, and its skipped count
        // still belongs to the total.
        ASSERT_EQ(0u, r.answer) << p.message;
        skipped += r.skipped;
        EXPECT_EQ(expected, got);
        EXPECT_EQ(skippedExpected, skipped);
    }
}

// --- Lookups ----------------------------------------------------------------------

// The records a lookup of `key` delivers: the entries of `order` whose key
// matches, from the first, up to the first deleted one (which ends the
// matches).
std::vector<uint32_t> LeadingLive(const ActTable& t, const std::vector<uint32_t>& order,
                                  const std::function<bool(uint32_t)>& matches) {
    // E.g. order entries 3, 4 and 5 match and the record at entry 4 is deleted: only the record at
    // entry 3 is expected.
    std::vector<uint32_t> out;
    size_t k = 0;
    while (k < order.size() && !matches(order[k])) ++k;
    for (; k < order.size() && matches(order[k]); ++k) {
        if (t.records[order[k] - 1].deleted) break;
        out.push_back(order[k]);
    }
    return out;
}

// Runs one lookup sequence; answers the records delivered, each checked.
std::vector<uint32_t> LookUp(Pull& p, const ActTable& t, const void* key, char type,
                             const std::function<uint32_t(Pull&)>& recordOf) {
    // The first lookup passes true and each later one false, until a lookup delivers nothing.
    std::vector<uint32_t> got;
    Read r = p.lookup(key, type, true);
    for (; r.got == 1; r = p.lookup(key, type, false)) {
        EXPECT_EQ(0u, r.answer) << p.message;
        const uint32_t n = recordOf(p);
        got.push_back(n);
        ExpectRecord(p, t, n, false, false);
        // A lookup that keeps delivering is cut off once it has delivered more records than the
        // table holds.
        if (got.size() > t.records.size()) break;
    }
    EXPECT_EQ(0u, r.answer) << p.message;
    return got;
}

// The record number of a delivered record of a table without RecordNo: the
// one whose first two fields (numbers that together tell the records apart)
// match.
std::function<uint32_t(Pull&)> ByLeadingNumbers(const ActTable& t) {
    // The table is captured by reference, so it must outlive the returned function. The writer's
    // tables do. The result is 0 when no record has both numbers.
    return [&t](Pull& p) -> uint32_t {
        const int64_t v[2] = {Number(p, p.columns[0]), Number(p, p.columns[1])};
        for (uint32_t n = 1; n <= t.records.size(); ++n)
            if (std::strtoll(t.records[n - 1].values[0].c_str(), nullptr, 10) == v[0] &&
                std::strtoll(t.records[n - 1].values[1].c_str(), nullptr, 10) == v[1])
                return n;
        return 0;
    };
}

TEST_P(ActPull, LookupsOfContactsThroughMdxAndCompoundTags) {
    // For each table, every known contact number is looked up through the table's lookup tag. The
    // delivered records must be the leading live matches in tag order.
    struct Case {
        const char* file;
        ActTable ActDatabase::*table;
        bool chosen;  // an MDX tag is open only through the chosen-index open
    } cases[] = {
        {"HISTORY.HDB", &ActDatabase::history, true},
        {"GROUPS.GRP", &ActDatabase::groups, true},
        {"ACTIVITY.ADB", &ActDatabase::activity, false},
        {"EMAIL.EDB", &ActDatabase::email, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.file);
        const ActTable& t = db_->*tc.table;
        const ActIndex& index = t.indexes.at(0);
        const ActTag& tag = index.tags.at(static_cast<size_t>(index.lookupTag));
        Pull describer(driver_), chosen(driver_);
        ASSERT_EQ(0u, describer.openRecognised(Path(tc.file))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        ASSERT_EQ(1, U16(describer.indexes, kIndexListCount));
        Pull* p = &describer;
        if (tc.chosen) {
            ChooseIndex(describer.indexes, 0);
            ASSERT_EQ(0u, chosen.openChosen(Path(tc.file), describer.indexes)) << chosen.message;
            ASSERT_EQ(0u, chosen.describe()) << chosen.message;
            p = &chosen;
        }
        // Only field 1 is also wanted raw.
        p->want([](int i) { return i == 1; });  // every field, one raw
        ASSERT_EQ(0u, p->initLookups(describer.indexes)) << p->message;

        std::vector<uint32_t> contacts = db_->contactIds;
        contacts.push_back(1);  // no such contact
        size_t found = 0;
        for (uint32_t id : contacts) {
            SCOPED_TRACE(id);
            const std::string number = std::to_string(id);
            // The expected records are read off the writer's tag order: the matches from the first
            // one, ending at the first deleted match.
            const std::vector<uint32_t> expected =
                LeadingLive(t, TagOrder(tag), [&](uint32_t n) { return t.value(n, "CONT_ID") == number; });
            // Contact numbers are passed as a double with type 'N'.
            const double value = id;
            EXPECT_EQ(expected, LookUp(*p, t, &value, 'N', ByLeadingNumbers(t)));
            found += expected.size();
        }
        // At least one lookup must deliver a record, so the comparisons are not all of empty
        // lists.
        EXPECT_GT(found, 0u);
    }
}

TEST_P(ActPull, NotesOfEachContactGatheredIntoOneMemo) {
    const ActTable& t = db_->notes;
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path("NOTES.NDB"))) << p.message;
    ASSERT_EQ(0u, p.describe()) << p.message;
    // No field is wanted raw; lookups of the notes table gather each note's text.
    p.want([](int) { return false; });
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;
    ASSERT_EQ(0u, p.initLookups(p.indexes)) << p.message;
    size_t multi = 0;
    for (uint32_t id : db_->contactIds) {
        SCOPED_TRACE(id);
        std::vector<uint32_t> records;
        std::vector<std::string> texts;
        const double value = id;
        Read r = p.lookup(&value, 'N', true);
        for (; r.got == 1; r = p.lookup(&value, 'N', false)) {
            ASSERT_EQ(0u, r.answer) << p.message;
            // Column 1 is NOTE_ID.
            const uint32_t n = static_cast<uint32_t>(Number(p, p.columns[1]));  // NOTE_ID is record n
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, t.records.size());
            ASSERT_EQ(std::to_string(n), t.value(n, "NOTE_ID"));
            records.push_back(n);
            bool fetched = false;
            uint32_t answer = 9;
            // The note text column holds a memo block number, and every gathered note must be
            // fetched through it.
            texts.push_back(p.persistentMemo(U32(p.recordAt(p.columns[kNotesTextField]), 0), &fetched, &answer));
            EXPECT_EQ(0u, answer) << p.message;
            EXPECT_TRUE(fetched);
            EXPECT_EQ(NotesSortKey(t, n), std::string(reinterpret_cast<const char*>(p.recordAt(p.columns[kNotesSortField])), 48));
            ASSERT_LE(records.size(), t.records.size());
        }
        EXPECT_EQ(0u, r.answer) << p.message;
        // Each note of the contact arrives as its last record, with the
        // texts of all its records joined.
        std::vector<uint32_t> expectedRecords;
        std::vector<std::string> expectedTexts;
        // The writer's note groups for this contact, in their order, give one expected record per
        // note: its last record, carrying the note's ANSI text.
        for (const ActNote& note : db_->noteGroups) {
            if (note.contact != id) continue;
            expectedRecords.push_back(note.records.back());
            expectedTexts.push_back(Ansi(note.text));
            if (note.records.size() > 1) ++multi;
        }
        EXPECT_EQ(expectedRecords, records);
        EXPECT_EQ(expectedTexts, texts);
    }
    // At least one note must span several records, so joining the texts is actually exercised.
    EXPECT_GT(multi, 0u) << "notes spanning several records";
}

// Every group information record is looked up by its number, including those of other kinds, which
// must deliver nothing. A group delivers exactly one record, and the second lookup for it delivers
// none.
TEST_P(ActPull, GroupInformationByGroupNumber) {
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path(db_->mudFile))) << p.message;
    ASSERT_EQ(0u, p.describe()) << p.message;
    p.want([](int) { return false; });
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;
    ASSERT_EQ(0u, p.initLookups(p.indexes)) << p.message;
    for (const ActGroupInfo& g : db_->groupInfo) {
        SCOPED_TRACE(g.groupId);
        const double value = g.groupId;
        Read r = p.lookup(&value, 'N', true);
        EXPECT_EQ(0u, r.answer) << p.message;
        if (g.kind != 'g') {
            EXPECT_EQ(0, r.got) << "only groups are looked up";
            continue;
        }
        ASSERT_EQ(1, r.got);
        // Group numbers arrive as hundredths, as in the full read.
        EXPECT_EQ(g.groupId * 100.0, F64(p.recordAt(p.columns[0]), 0));
        EXPECT_STREQ(TrimRight(Ansi(g.name)).c_str(), reinterpret_cast<const char*>(p.recordAt(p.columns[2])));
        r = p.lookup(&value, 'N', false);
        EXPECT_EQ(0u, r.answer);
        EXPECT_EQ(0, r.got);
    }
}

// Lookups by text (NTX), number (IDX) and date (NDX) through indexes chosen
// for the contact table.
TEST_P(ActPull, LookupsByTextNumberAndDate) {
    // Each case builds its own index copy and chosen list, as in the range test. It then looks up
    // every distinct value of the field and checks the leading live matches in index order.
    const ActTable& t = db_->contact;
    const std::string base = dir_->path() + "/";
    struct Case {
        const char* name;
        uint32_t kind;
        int entry;
        const char* field;
        char type;
    } cases[] = {
        {"NTX by text", 3, 1, "LASTNAME", 'C'},
        {"IDX by number", 4, 4, "EMPLOYEES", 'N'},
        {"NDX by date", 1, 5, "CREATED", 'D'},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<uint32_t> order;
        std::unique_ptr<ContactCopy> copy;
        if (tc.kind == 3) {
            order = TagOrder(t.indexes.at(1).tags.at(0));
            copy.reset(new ContactCopy(base, ReadWholeFile(Path("CONTACT.ntx"))));
        } else if (tc.kind == 4) {
            order = ContactOrder(t, "EMPLOYEES", true);
            copy.reset(new ContactCopy(base, EmployeesIdx(t)));
        } else {
            order = ContactOrder(t, "CREATED", false);
            copy.reset(new ContactCopy(base, CreatedNdx(t)));
        }
        Pull describer(driver_), p(driver_);
        ASSERT_EQ(0u, describer.openRecognised(Path("CONTACT.DBF"))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        uint8_t* entry = static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + tc.entry * kIndexDescSize;
        ChooseIndex(list, tc.entry);
        PutU16(entry, kIndexKind, static_cast<uint16_t>(tc.kind));
        ASSERT_EQ(0u, p.openChosen(copy->path, list)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int) { return false; });
        ASSERT_EQ(0u, p.initLookups(list)) << p.message;

        // The set holds each distinct value once, plus one more key beyond the table's values. The
        // expected list for any key is computed from the data, so it may be empty.
        std::set<std::string> values;
        for (uint32_t n = 1; n <= t.records.size(); ++n) values.insert(t.value(n, tc.field));
        values.insert(tc.type == 'C' ? "Nobody" : tc.type == 'D' ? "18000101" : "-7");
        size_t found = 0;
        for (const std::string& v : values) {
            SCOPED_TRACE(v);
            // An empty value is never looked up.
            if (v.empty()) continue;
            std::function<bool(uint32_t)> matches;
            std::vector<char> text;  // the lookup trims a text key in place
            const void* key = nullptr;
            // Parsed for every type, but only the numeric case passes it as the key.
            double number = std::strtod(v.c_str(), nullptr);
            if (tc.type == 'C') {
                // Text keys match over the whole key: the records whose
                // value is the text sought, trailing blanks aside.
                const std::string ansi = Ansi(v);
                text.assign(ansi.begin(), ansi.end());
                text.push_back('\0');
                key = text.data();
                matches = [&t, &tc, v](uint32_t r) { return TrimRight(t.value(r, tc.field)) == TrimRight(v); };
            } else if (tc.type == 'N') {
                key = &number;
                matches = [&t, &tc, number](uint32_t r) {
                    return std::strtod(t.value(r, tc.field).c_str(), nullptr) == number;
                };
            } else {
                // Dates are passed as their YYYYMMDD text and must match the stored text exactly.
                key = v.c_str();
                matches = [&t, &tc, v](uint32_t r) { return t.value(r, tc.field) == v; };
            }
            const std::vector<uint32_t> expected = LeadingLive(t, order, matches);
            const std::vector<uint32_t> got =
                LookUp(p, t, key, tc.type, [](Pull& q) { return U32(q.recordAt(q.columns[kRecordNoField]), 0); });
            EXPECT_EQ(expected, got);
            found += got.size();
        }
        // Across all keys, at least half of the table's records must have been delivered.
        EXPECT_GE(found, t.records.size() / 2);
    }
}

// Every TEST_P of the suite runs once for each parameter of BothBindings(), named by BindingName.
INSTANTIATE_TEST_SUITE_P(Bindings, ActPull, BothBindings(), BindingName);

}  // namespace
