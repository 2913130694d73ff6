// Ranges on each index kind: string, numeric, date and logical bounds,
// inclusive and exclusive, descending indexes, read once and again; over
// tables written for the test, a whole ACT! database and the files of other
// xBase programs.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include "ActPullDatabase.h"
#include "ActReadTable.h"
#include "FixtureTables.h"
#include "SessionTables.h"

namespace {

using namespace act_read;

// --- Ranges --------------------------------------------------------------------------

// Ten records; the index holds the keys B, C, C, D of records 4, 2, 9, 1.
struct RangeTable {
    DbfWriter w;
    RangeTable() {
        w.field("KEY", 'C', 2).field("ID", 'N', 4).field("AMOUNT", 'N', 8, 2).field("DAY", 'D', 8).field("OK", 'L', 1);
        const char* keys[] = {"D", "C", "Z", "B", "Z", "Z", "Z", "Z", "C", "Z"};
        for (int i = 0; i < 10; ++i) w.record({keys[i], std::to_string(i + 1), "1.00", "20000101", "F"});
    }
};

const std::vector<IndexedKey> kIndexed = {{"B", 4}, {"C", 2}, {"C", 9}, {"D", 1}};

// The index file of `kind` over the keys (key length 2), as `name`.
std::string WriteCharIndex(const TempDir& dir, uint32_t kind, const std::vector<IndexedKey>& keys, bool descending,
                           const char* name) {
    switch (kind) {
        case INDEX_NDX:
        case INDEX_MDX: {
            MdxTagDef tagDef;
            tagDef.name = "KEY";
            tagDef.keyLength = 2;
            tagDef.expression = "KEY";
            for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, 2), k.record});
            return dir.write(name, kind == INDEX_NDX ? BuildNdx(tagDef).bytes : BuildMdx({tagDef}).bytes);
        }
        case INDEX_NTX: {
            NtxOptions o;
            o.keySize = 2;
            o.expression = "KEY";
            o.descending = descending;
            std::vector<NtxEntry> entries;
            for (const IndexedKey& k : keys) entries.push_back({k.key, k.record});
            return dir.write(name, NtxWriter(o).build(NtxBalanced(entries, 2)));
        }
        default: {
            FoxTagDef def;
            def.name = "KEY";
            def.keyLength = 2;
            def.descending = descending;
            for (const IndexedKey& k : keys) def.entries.push_back({FoxCharKey(k.key, 2), k.record});
            return dir.write(name, kind == INDEX_IDX ? FoxBuildIdx(def) : FoxBuildCdx({def}));
        }
    }
}

struct RangeCase {
    const char* what;
    const char* start;
    uint16_t startInclusive;
    const char* end;
    uint16_t endInclusive;
    std::vector<int32_t> records;
};
const RangeCase kStringRanges[] = {
    {"C to C", "C", 1, "C", 1, {2, 9}},
    {"after C to D", "C", 0, "D", 1, {1}},
    {"C to before D", "C", 1, "D", 0, {2, 9}},
    {"absent start", "BB", 1, "C", 1, {2, 9}},
    {"start before every key", "A", 1, "C", 1, {4, 2, 9}},
    {"no end", "C", 1, nullptr, 0, {2, 9, 1}},
    {"no start", nullptr, 0, "B", 1, {4}},
    {"start after every key", "E", 1, nullptr, 0, {}},
    {"exclusive start at the last key", "D", 0, nullptr, 0, {}},
    {"empty", "C", 1, "B", 1, {}},
};

RangeSpec MakeRange(uint16_t type, const void* start, uint16_t startInclusive, const void* end, uint16_t endInclusive) {
    RangeSpec r{};
    r.type = type;
    r.start = start;
    r.startInclusive = startInclusive;
    r.end = end;
    r.endInclusive = endInclusive;
    r.present = 1;
    return r;
}

class ActRangeTest : public ActReadTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ActRangeTest, StringRanges) {
    const uint32_t kind = GetParam();
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    const std::string index = WriteCharIndex(dir, kind, kIndexed, false, "R.IX");
    for (const RangeCase& c : kStringRanges) {
        SCOPED_TRACE(c.what);
        OpenData(table, dbf);
        OpenIndex(table, kind, index, "KEY");
        Layout l(data.w);
        l.want(1);
        IndexList list(0, kind);
        RangeSpec range = MakeRange(HOST_STRING, c.start, c.startInclusive, c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 1);
        EXPECT_EQ(ReadAll(l, 1), c.records);
        Close(table);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ActRangeTest, ::testing::Values(INDEX_NDX, INDEX_MDX, INDEX_NTX, INDEX_IDX));

TEST_F(ActReadTest, DescendingIndexSwapsTheBounds) {
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    const std::vector<IndexedKey> stored = {{"D", 1}, {"C", 9}, {"C", 2}, {"B", 4}};
    const std::string index = WriteCharIndex(dir, INDEX_NTX, stored, true, "R.NTX");
    struct Case {
        const char* start;
        uint16_t startInclusive;
        const char* end;
        uint16_t endInclusive;
        std::vector<int32_t> records;
    } cases[] = {
        {"B", 1, "C", 1, {9, 2, 4}},
        {"B", 0, "D", 1, {1, 9, 2}},
        {"B", 1, "C", 0, {4}},
        {nullptr, 0, "C", 1, {9, 2, 4}},
    };
    for (const Case& c : cases) {
        OpenData(table, dbf);
        OpenIndex(table, INDEX_NTX, index);
        Layout l(data.w);
        l.want(1);
        IndexList list(0, INDEX_NTX, false);
        RangeSpec range = MakeRange(HOST_STRING, c.start, c.startInclusive, c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(ReadAll(l, 1), c.records) << (c.start ? c.start : "-") << " " << c.end;
        Close(table);
    }
}

// Numeric and date ranges: the keys of field `field` of records 1-6 hold
// 6, 2, 5, 1, 4, 3 (numbers) or the days 2000-01-06 ... (dates).
struct TypedRange {
    const char* what;
    uint32_t kind;
    uint16_t type;  // host type of the bounds
};
const TypedRange kTypedRanges[] = {
    {"long on NTX", INDEX_NTX, HOST_LONG},   {"double on NTX", INDEX_NTX, HOST_DOUBLE},
    {"long on IDX", INDEX_IDX, HOST_LONG},   {"double on MDX", INDEX_MDX, HOST_DOUBLE},
    {"long on NDX", INDEX_NDX, HOST_LONG},   {"date on NDX", INDEX_NDX, HOST_DATE},
    {"date on MDX", INDEX_MDX, HOST_DATE},   {"date on NTX", INDEX_NTX, HOST_DATE},
    {"date on IDX", INDEX_IDX, HOST_DATE},
};

TEST_F(ActReadTest, NumericAndDateRanges) {
    const int values[] = {6, 2, 5, 1, 4, 3};
    DbfWriter w;
    w.field("ID", 'N', 4).field("NUM", 'N', 8, 2).field("DAY", 'D', 8);
    for (int i = 0; i < 6; ++i) {
        char day[16];
        std::snprintf(day, sizeof day, "200001%02d", values[i]);
        w.record({std::to_string(i + 1), std::to_string(values[i]) + ".00", day});
    }
    const std::string dbf = w.write(dir, "N.DBF");
    for (const TypedRange& c : kTypedRanges) {
        SCOPED_TRACE(c.what);
        const bool date = c.type == HOST_DATE;
        // Index entries in value order.
        std::vector<std::pair<int, uint32_t>> order;
        for (int v = 1; v <= 6; ++v)
            for (int i = 0; i < 6; ++i)
                if (values[i] == v) order.push_back({v, static_cast<uint32_t>(i + 1)});
        const int32_t day0 = DateToDayNumber(2000, 1, 0 + 1) - 1;  // the engine's number of 2000-01-00
        std::string path;
        if (c.kind == INDEX_NTX) {
            NtxOptions o;
            o.keySize = date ? 8 : 8;
            o.decimals = date ? 0 : 2;
            std::vector<NtxEntry> entries;
            for (auto& e : order) {
                char key[16];
                if (date) std::snprintf(key, sizeof key, "200001%02d", e.first);
                else std::snprintf(key, sizeof key, "%08.2f", static_cast<double>(e.first));  // Clipper: zero-padded
                entries.push_back({key, e.second});
            }
            path = dir.write("N.NTX", NtxWriter(o).build(NtxBalanced(entries, 2)));
        } else if (c.kind == INDEX_IDX) {
            FoxTagDef def;
            def.name = "NUM";
            def.keyLength = 8;
            def.pad = '\0';
            for (auto& e : order) def.entries.push_back({FoxNumKey(date ? day0 + e.first : e.first), e.second});
            path = dir.write("N.IDX", FoxBuildIdx(def));
        } else {
            MdxTagDef tagDef;
            tagDef.name = "NUM";
            tagDef.expression = date ? "DAY" : "NUM";
            if (c.kind == INDEX_MDX && !date) {
                tagDef.type = 'N';
                tagDef.keyLength = 12;
                for (auto& e : order) {
                    std::vector<uint8_t> key(12);
                    MdxNumberToKey(key.data(), e.first);
                    tagDef.keys.push_back({key, e.second});
                }
            } else {
                tagDef.type = c.kind == INDEX_MDX ? 'D' : 'N';
                tagDef.keyLength = 8;
                for (auto& e : order) tagDef.keys.push_back({DoubleKey(date ? day0 + e.first : e.first), e.second});
            }
            path = dir.write("N.IX", c.kind == INDEX_NDX ? BuildNdx(tagDef, true).bytes : BuildMdx({tagDef}).bytes);
        }
        OpenData(table, dbf);
        OpenIndex(table, c.kind, path, "NUM");
        Layout l(w);
        l.want(0);
        IndexList list(date ? 2 : 1, c.kind);
        // From 2 (exclusive) to 5 (inclusive): the records of 3, 4 and 5.
        int32_t longs[2] = {2, 5};
        double doubles[2] = {200.0, 500.0};
        int32_t days[2] = {CalendarDayNumber(2000, 1, 2), CalendarDayNumber(2000, 1, 5)};
        const void* start = date ? static_cast<const void*>(&days[0])
                                 : c.type == HOST_LONG ? static_cast<const void*>(&longs[0]) : &doubles[0];
        const void* end = date ? static_cast<const void*>(&days[1])
                               : c.type == HOST_LONG ? static_cast<const void*>(&longs[1]) : &doubles[1];
        RangeSpec range = MakeRange(c.type, start, 0, end, 1);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 1);
        EXPECT_EQ(ReadAll(l, 0), (std::vector<int32_t>{6, 5, 3}));
        Close(table);
    }
}

TEST_F(ActReadTest, LogicalRangeOrdersFalseBeforeTrue) {
    DbfWriter w;
    w.field("ID", 'N', 4).field("OK", 'L', 1);
    const char* flags[] = {"T", "F", "T", "F"};
    for (int i = 0; i < 4; ++i) w.record({std::to_string(i + 1), flags[i]});
    const std::string dbf = w.write(dir, "L.DBF");
    NtxOptions o;
    o.keySize = 1;
    o.expression = "OK";
    const std::string ntx = dir.write("L.NTX", NtxWriter(o).build(NtxLeaf({{"F", 2}, {"F", 4}, {"T", 1}, {"T", 3}})));
    struct Case {
        int32_t start, end;
        uint16_t startInclusive, endInclusive;
        std::vector<int32_t> records;
    } cases[] = {
        {0, 0, 1, 1, {2, 4}},
        {0, 1, 1, 1, {2, 4, 1, 3}},
        {0, 1, 0, 1, {1, 3}},
        {0, 1, 1, 0, {2, 4}},
        {1, 1, 1, 1, {1, 3}},
    };
    for (const Case& c : cases) {
        OpenData(table, dbf);
        OpenIndex(table, INDEX_NTX, ntx);
        Layout l(w);
        l.want(0);
        IndexList list(1, INDEX_NTX);
        RangeSpec range = MakeRange(HOST_LONG, &c.start, c.startInclusive, &c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(ReadAll(l, 0), c.records) << c.start << c.startInclusive << c.end << c.endInclusive;
        Close(table);
    }
}

TEST_F(ActReadTest, ARangeThatCannotBePositionedIsIgnored) {
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    struct Case {
        const char* what;
        uint32_t kind;
        const char* tag;
        uint16_t type;
    } cases[] = {
        {"compound index", INDEX_CDX, "KEY", HOST_STRING},
        {"MDX without its tag", INDEX_MDX, nullptr, HOST_STRING},
        {"bound of no known type", INDEX_NTX, nullptr, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenData(table, dbf);
        OpenIndex(table, c.kind, WriteCharIndex(dir, c.kind, kIndexed, false, "R.IX"), c.tag);
        Layout l(data.w);
        l.want(1);
        IndexList list(0, c.kind);
        RangeSpec range = MakeRange(c.type, "C", 1, "C", 1);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 0);
        EXPECT_EQ(ReadAll(l, 1), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        Close(table);
    }
}


}  // namespace

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActRange : public SessionTableTest {
protected:
    void ReadRangesTwice(const std::vector<uint16_t>& kinds, bool descending, const std::vector<Entry>& stored,
                         const std::vector<Entry>& rising, const std::vector<RangeCase>& cases);
};

// --- Ranges -------------------------------------------------------------------------

// Ten records whose KEY holds D, C, Z, B, Z, Z, Z, Z, C, Z; the index holds
// records 4 (B), 2 and 9 (C) and 1 (D). A descending index is read D, C, C,
// B: records 1, 9, 2, 4.
DbfWriter RangeTable() {
    DbfWriter w;
    w.field("KEY", 'C', 2).field("ID", 'N', 4);
    const char* keys[] = {"D", "C", "Z", "B", "Z", "Z", "Z", "Z", "C", "Z"};
    for (int i = 0; i < 10; ++i) w.record({keys[i], std::to_string(i + 1)});
    return w;
}

// The records a pass over the range delivers, from ReadFlatRecordVer15 on.
std::vector<int64_t> Pass(Pull& p) {
    std::vector<int64_t> ids;
    Read r = p.first();
    for (; r.got == 1; r = p.next()) {
        EXPECT_EQ(0u, r.answer) << p.message;
        ids.push_back(Number(p, 1));
        if (ids.size() > 10) break;
    }
    EXPECT_EQ(0u, r.answer) << p.message;
    return ids;
}

// Reads every case on an index of every kind in `kinds` holding `stored`
// (`rising` for the kinds that keep a descending index ascending), each
// range twice: a second pass starts the range again at its start. The index
// is described, and handed back, in its own direction.
void ActRange::ReadRangesTwice(const std::vector<uint16_t>& kinds, bool descending, const std::vector<Entry>& stored,
                                 const std::vector<Entry>& rising, const std::vector<RangeCase>& cases) {
    const DbfWriter w = RangeTable();
    for (uint16_t kind : kinds) {
        SCOPED_TRACE(KindName(kind));
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(std::string(c.start ? c.start : "-") + (c.startInclusive ? "[" : "(") + ".." +
                         (c.end ? c.end : "-") + (c.endInclusive ? "]" : ")"));
            TempDir data;
            Pull describer(driver_), p(driver_);
            OpenChosen(describer, p, data, w, "R.DBF", "R.mdx", kind,
                       IndexFile(kind, kind == kIdx ? rising : stored, 2, descending, "KEY"), "KEY");
            ASSERT_EQ(0u, p.describeIndexes()) << p.message;
            EXPECT_EQ(descending ? 0 : 1, U16(ListEntry(p.indexes, 0), kIndexAscending));
            p.want([](int i) { return i == 0; });
            RangeBytes range(kHostString, c.start, c.startInclusive, c.end, c.endInclusive);
            uint16_t isTable = 9;
            ASSERT_EQ(0u, p.init(range.bytes, &isTable)) << p.message;
            EXPECT_EQ(c.ids, Pass(p)) << "first pass";
            EXPECT_EQ(c.ids, Pass(p)) << "second pass";
        }
    }
}

// Every descending index kind (an NDX file has no descending form). The
// dBASE and Clipper files keep D, C, C, B; FoxPro keeps its keys ascending
// and reads a descending index backwards.
TEST_P(ActRange, RangesOnDescendingIndexesReadTwice) {
    const std::vector<Entry> falling = {{"D ", 1}, {"C ", 9}, {"C ", 2}, {"B ", 4}};
    const std::vector<Entry> rising = {{"B ", 4}, {"C ", 2}, {"C ", 9}, {"D ", 1}};
    ReadRangesTwice({kMdx, kNtx, kIdx}, true, falling, rising,
                    {
                        {"B", 1, "C", 1, {9, 2, 4}},
                        {"B", 0, "D", 1, {1, 9, 2}},
                        {"B", 1, "C", 0, {4}},
                        {"B", 1, "D", 0, {9, 2, 4}},
                        {"C", 1, "C", 1, {9, 2}},
                        {"C", 0, "C", 1, {}},
                        {nullptr, 0, "C", 1, {9, 2, 4}},
                        {"C", 1, nullptr, 0, {1, 9, 2}},
                        {"A", 1, nullptr, 0, {1, 9, 2, 4}},
                        {"A", 1, "BB", 1, {4}},  // an end (the walk's start) that no key holds
                        {"A", 1, "CC", 1, {9, 2, 4}},
                        {"BB", 1, "CC", 0, {9, 2}},
                        {"E", 1, "F", 1, {}},  // above every key
                        {"A", 1, "A", 1, {}},  // below every key
                    });
}

// Every ascending index kind: the walk goes forward from the start.
TEST_P(ActRange, RangesOnAscendingIndexesReadTwice) {
    const std::vector<Entry> rising = {{"B ", 4}, {"C ", 2}, {"C ", 9}, {"D ", 1}};
    ReadRangesTwice({kNdx, kMdx, kNtx, kIdx}, false, rising, rising,
                    {
                        {"B", 1, "C", 1, {4, 2, 9}},
                        {"B", 0, "D", 1, {2, 9, 1}},
                        {"B", 1, "C", 0, {4}},
                        {"C", 0, nullptr, 0, {1}},
                        {nullptr, 0, "C", 1, {4, 2, 9}},
                        {"BB", 1, "CC", 1, {2, 9}},  // bounds that no key holds
                        {"E", 1, "F", 1, {}},        // above every key
                    });
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActRange, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

// --- A whole database, through the exports linked and loaded -------------------------
namespace act_pull {
namespace {

class ActRangeOverADatabase : public ActPullTest {};

struct RangeCase {
    const char* name;
    uint32_t kind;
    int entry;                 // of the contact's index list (its first key field is the range's)
    const char* field;         // that first key field
    uint16_t type;             // host type of the bounds
    std::string start, end;    // text; a date YYYYMMDD; a number
    uint16_t startInclusive, endInclusive;
};

TEST_P(ActRangeOverADatabase, RangesOnEveryIndexKind) {
    const ActTable& t = db_->contact;
    const ActIndex& mdx = t.indexes.at(0);
    const ActIndex& ntx = t.indexes.at(1);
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
        while (k < order.size()) {
            const int c = compare(order[k], startOem, true);
            if (c > 0 || (c == 0 && rc.startInclusive)) break;
            ++k;
        }
        // Deleted records are skipped (and counted) before the end test.
        bool firstSeen = false;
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
        ASSERT_EQ(0u, p.openChosen(copy ? copy->path : Path("CONTACT.DBF"), list)) << p.message;
        EXPECT_STREQ("CONTACT.mdx", Text(entry, kIndexFile));
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 5 == 0; });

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
        ASSERT_EQ(0u, p.initWith(list, range.bytes, &isTable)) << p.message;

        std::vector<uint32_t> got;
        uint32_t skipped = 0;
        Read r = p.first();
        for (; r.got == 1; r = p.next()) {
            ASSERT_EQ(0u, r.answer) << p.message;
            skipped += r.skipped;
            const uint32_t n = U32(p.recordAt(p.columns[kRecordNoField]), 0);
            got.push_back(n);
            ASSERT_LE(got.size(), expected.size());
            ExpectRecord(p, t, n, false, false);
        }
        ASSERT_EQ(0u, r.answer) << p.message;
        skipped += r.skipped;
        EXPECT_EQ(expected, got);
        EXPECT_EQ(skippedExpected, skipped);
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActRangeOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull

// --- Files written by other xBase programs, through the exports linked and loaded ----
namespace fixture_tables {
namespace {

class ActRangeOfFixtures : public FixtureTableTest {};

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

TEST_P(ActRangeOfFixtures, RangesOnEveryIndexKind) {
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
        ExpectRows(p, truth, expected, skippedExpected, fpt);
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActRangeOfFixtures, BothBindings(), BindingName);

}  // namespace
}  // namespace fixture_tables
