// What the report engine asks for, read the way it reads it: the built
// library loaded by name, the exports taken with GetProcAddress, the shared
// records at their byte offsets. Each table is opened with the index kind
// the report engine chooses, over files written for the test: lookups that
// deliver every note group and only the records of the value sought, ranges
// on descending indexes read once and again, raw group files whose reading
// ends, and the chosen-index open's notes flag, names and failures.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

// Index kinds as the report engine names them.
constexpr uint16_t kNdx = 1, kMdx = 2, kNtx = 3, kIdx = 4, kCdx = 5;

const char* KindName(uint16_t kind) {
    switch (kind) {
        case kNdx: return "NDX";
        case kMdx: return "MDX";
        case kNtx: return "NTX";
        case kIdx: return "IDX";
        default: return "CDX";
    }
}

// One stored index entry: the key's bytes (exactly the key length) and its
// record.
struct Entry {
    std::string key;
    uint32_t record;
};

// An index file of `kind` holding `stored` in the order the file keeps them
// (a descending FoxPro index keeps its keys ascending). MDX and CDX files
// have one tag, KEY. `numeric`: the keys are numbers in the kind's own form.
std::vector<uint8_t> IndexFile(uint16_t kind, const std::vector<Entry>& stored, int keyLength, bool descending,
                               const std::string& expression, bool numeric = false, int decimals = 0) {
    switch (kind) {
        case kNdx:
        case kMdx: {
            MdxTagDef tag;
            tag.name = "KEY";
            tag.keyLength = keyLength;
            tag.expression = expression;
            if (numeric) tag.type = 'N';
            if (descending) tag.switches = 0x18;
            for (const Entry& e : stored)
                tag.keys.push_back({std::vector<uint8_t>(e.key.begin(), e.key.end()), e.record});
            return kind == kNdx ? BuildNdx(tag, numeric).bytes : BuildMdx({tag}).bytes;
        }
        case kNtx: {
            NtxOptions o;
            o.keySize = static_cast<uint16_t>(keyLength);
            o.decimals = static_cast<uint16_t>(decimals);
            o.descending = descending;
            o.expression = expression;
            std::vector<NtxEntry> entries;
            for (const Entry& e : stored) entries.push_back({e.key, e.record});
            return NtxWriter(o).build(NtxBalanced(entries, 2));
        }
        default: {
            FoxTagDef def;
            def.name = "KEY";
            def.expression = expression;
            def.keyLength = keyLength;
            def.descending = descending;
            if (numeric) def.pad = '\0';
            for (const Entry& e : stored) def.entries.push_back({e.key, e.record});
            return kind == kIdx ? FoxBuildIdx(def) : FoxBuildCdx({def});
        }
    }
}

// A blank-padded text key.
std::string TextKey(const std::string& text, int length) {
    std::string k = text;
    k.resize(static_cast<size_t>(length), ' ');
    return k;
}

// The numeric key of `value` as `kind` stores it (NTX: the digits, zero
// padded, with `decimals`; NDX: a double; IDX: FoxPro's ordered double).
std::string NumberKey(uint16_t kind, double value, int length, int decimals) {
    if (kind == kNtx) {
        char text[64];
        std::snprintf(text, sizeof text, "%0*.*f", length, decimals, value);
        return text;
    }
    if (kind == kNdx) {
        std::vector<uint8_t> k = DoubleKey(value);
        return std::string(k.begin(), k.end());
    }
    return FoxNumKey(value);
}

// The ACT! key of a contact number: 12 characters, right-aligned.
std::string ContactKey(int contact) {
    char key[16];
    std::snprintf(key, sizeof key, "%12d", contact);
    return key;
}

// A whole number delivered as a long or as hundredths in a double.
int64_t Number(const Pull& p, int field) {
    const Column& c = p.columns[static_cast<size_t>(field)];
    return c.hostType == kHostLong ? I32(p.recordAt(c), 0) : static_cast<int64_t>(F64(p.recordAt(c), 0) / 100.0);
}

// The index entry of a list (`at` the entry's number).
uint8_t* ListEntry(void* list, int at) {
    return static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + static_cast<size_t>(at) * kIndexDescSize;
}

// One range case: bounds as text, the ids delivered in the walk's order.
struct RangeCase {
    const char* start;
    uint16_t startInclusive;
    const char* end;
    uint16_t endInclusive;
    std::vector<int64_t> ids;
};

class ActReading : public DriverSessionTest {
protected:

    // The table `name` of `w` in its own directory beside `companion`, the
    // bytes of an index of `kind`; the report engine's list comes from the
    // same table described with an MDX companion (tag KEY over `expression`),
    // its entry 0 chosen with `kind`. Opens `p` by choice with that list.
    // Defined beside the range tests.
    void ReadRangesTwice(const std::vector<uint16_t>& kinds, bool descending, const std::vector<Entry>& stored,
                         const std::vector<Entry>& rising, const std::vector<RangeCase>& cases);

    void OpenChosen(Pull& describer, Pull& p, const TempDir& data, const DbfWriter& w, const std::string& name,
                    const std::string& companion, uint16_t kind, const std::vector<uint8_t>& index,
                    const std::string& expression) {
        w.write(describeDir_, name);
        describeDir_.write(companion, IndexFile(kMdx, {{TextKey("X", 4), 1}}, 4, false, expression));
        ASSERT_EQ(0u, describer.openRecognised(describeDir_.file(name))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        ASSERT_EQ(1, U16(describer.indexes, kIndexListCount));
        ChooseIndex(describer.indexes, 0);
        PutU16(ListEntry(describer.indexes, 0), kIndexKind, kind);
        const std::string path = w.write(data, name);
        data.write(companion, index);
        ASSERT_EQ(0u, p.openChosen(path, describer.indexes)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
    }

    TempDir describeDir_;
};

// --- Lookups ----------------------------------------------------------------------

// A notes table: CONT_ID, NOTE_ID, LENGTH, GROUP_NO, TEXT, NOTE_DATE,
// NOTE_TIME and six more fields (13 in all; "SortNotes" makes 14). Contact 42
// has the groups 5, 5, 5, 8 (records 1, 2, 4, 5).
struct NoteRow {
    int contact, id, group;
    const char* text;
};
const NoteRow kNoteRows[] = {
    {42, 1, 5, "aa"}, {42, 2, 5, "bb"}, {43, 3, 1, "zz"}, {42, 4, 5, "cc"}, {42, 5, 8, "dd"}, {41, 6, 2, "ee"},
};

DbfWriter NotesTable() {
    DbfWriter w;
    w.field("CONT_ID", 'N', 6).field("NOTE_ID", 'N', 6).field("LENGTH", 'N', 4).field("GROUP_NO", 'N', 4);
    w.field("TEXT", 'C', 60).field("NOTE_DATE", 'D', 8).field("NOTE_TIME", 'N', 6);
    for (int i = 7; i < 13; ++i) w.field("F" + std::to_string(i), 'C', 2);
    for (const NoteRow& r : kNoteRows)
        w.record({std::to_string(r.contact), std::to_string(r.id), std::to_string(std::strlen(r.text)),
                  std::to_string(r.group), r.text, "19970315", "7"});
    return w;
}

// Every note group is delivered, as its last entry with the texts of the
// whole group, whether or not the record buffer wants the note text, on a
// notes index of every kind.
TEST_P(ActReading, NoteLookupsDeliverEveryGroupWhateverTheWantedFields) {
    const DbfWriter w = NotesTable();
    // The index over the contact number, in key order.
    std::vector<Entry> stored = {{ContactKey(41), 6}, {ContactKey(42), 1}, {ContactKey(42), 2},
                                 {ContactKey(42), 4}, {ContactKey(42), 5}, {ContactKey(43), 3}};
    const struct {
        int contact;
        std::vector<int64_t> ids;
        std::vector<std::string> texts;
    } cases[] = {
        {42, {4, 5}, {"ccbbaa", "dd"}},
        {41, {6}, {"ee"}},
        {43, {3}, {"zz"}},
        {44, {}, {}},
    };
    for (uint16_t kind : {kNdx, kMdx, kNtx, kIdx, kCdx}) {
        for (bool wantText : {true, false}) {
            SCOPED_TRACE(std::string(KindName(kind)) + (wantText ? " with the note text" : " without the note text"));
            TempDir data;
            Pull describer(driver_), p(driver_);
            OpenChosen(describer, p, data, w, "N.NDB", "N.ndx", kind, IndexFile(kind, stored, 12, false, "CONT_ID"),
                       "CONT_ID");
            ASSERT_EQ(14, p.fieldCount());
            p.want([](int) { return false; }, [wantText](int i) { return wantText || i != 4; });
            ASSERT_EQ(0u, p.initLookups(describer.indexes)) << p.message;
            // The tags take the contact number, the single indexes its key text.
            const bool byNumber = kind == kMdx || kind == kCdx;
            for (const auto& c : cases) {
                SCOPED_TRACE(c.contact);
                const double number = c.contact;
                std::string text = ContactKey(c.contact);
                const void* key = byNumber ? static_cast<const void*>(&number) : text.c_str();
                const char type = byNumber ? 'N' : 'C';
                std::vector<int64_t> ids;
                std::vector<std::string> texts;
                Read r = p.lookup(key, type, true);
                for (; r.got == 1; r = p.lookup(key, type, false)) {
                    ASSERT_EQ(0u, r.answer) << p.message;
                    ids.push_back(Number(p, 1));
                    if (wantText) {
                        bool fetched = false;
                        texts.push_back(p.persistentMemo(U32(p.recordAt(p.columns[4]), 0), &fetched));
                    }
                    ASSERT_LE(ids.size(), 6u);
                }
                EXPECT_EQ(0u, r.answer) << p.message;
                EXPECT_EQ(c.ids, ids);
                if (wantText) {
                    EXPECT_EQ(c.texts, texts);
                }
            }
        }
    }
}

// A following lookup delivers only records whose whole key is the value
// sought: a text key over its key length (wider than 12 characters), a
// number key by its value; NDX, NTX and IDX alike.
TEST_P(ActReading, LookupsMatchTheWholeKey) {
    DbfWriter w;
    w.field("NAME", 'C', 25).field("AMOUNT", 'N', 14, 2).field("ID", 'N', 4);
    w.record({"Smithsonian Institute", "123.45", "1"});
    w.record({"Smithsonian Museum", "123.99", "2"});
    w.record({"Smithsonian Institute", "123.45", "3"});
    w.record({"Smith", "7.00", "4"});
    const struct {
        const char* what;
        bool byNumber;
        std::string text;
        double number;
        std::vector<int64_t> ids;
    } cases[] = {
        {"the first of two texts alike over 12 characters", false, "Smithsonian Institute", 0, {1, 3}},
        {"the second", false, "Smithsonian Museum", 0, {2}},
        {"a text that begins the others", false, "Smith", 0, {4}},
        {"the beginning of a key alone", false, "Smithsonian", 0, {}},
        {"a number alike in its first 12 characters", true, "", 123.45, {1, 3}},
        {"the other", true, "", 123.99, {2}},
        {"a short number", true, "", 7, {4}},
    };
    for (uint16_t kind : {kNdx, kNtx, kIdx}) {
        for (bool byNumber : {false, true}) {
            SCOPED_TRACE(std::string(KindName(kind)) + (byNumber ? " AMOUNT" : " NAME"));
            std::vector<Entry> stored;
            int length = 25;
            if (byNumber) {
                length = kind == kNtx ? 14 : 8;
                for (const auto& e : std::vector<std::pair<double, uint32_t>>{{7, 4}, {123.45, 1}, {123.45, 3}, {123.99, 2}})
                    stored.push_back({NumberKey(kind, e.first, length, 2), e.second});
            } else {
                for (const auto& e : std::vector<std::pair<const char*, uint32_t>>{
                         {"Smith", 4}, {"Smithsonian Institute", 1}, {"Smithsonian Institute", 3}, {"Smithsonian Museum", 2}})
                    stored.push_back({TextKey(e.first, 25), e.second});
            }
            TempDir data;
            Pull describer(driver_), p(driver_);
            const char* field = byNumber ? "AMOUNT" : "NAME";
            OpenChosen(describer, p, data, w, "T.DBF", "T.mdx", kind,
                       IndexFile(kind, stored, length, false, field, byNumber, 2), field);
            // The description gives the single index's key length.
            ASSERT_EQ(0u, p.describeIndexes()) << p.message;
            EXPECT_EQ(length, U16(ListEntry(p.indexes, 0), kIndexKeyLength));
            p.want([](int) { return false; });
            ASSERT_EQ(0u, p.initLookups(describer.indexes)) << p.message;
            for (const auto& c : cases) {
                if (c.byNumber != byNumber) continue;
                SCOPED_TRACE(c.what);
                std::vector<char> text(c.text.begin(), c.text.end());
                text.push_back('\0');
                const void* key = byNumber ? static_cast<const void*>(&c.number) : text.data();
                const char type = byNumber ? 'N' : 'C';
                std::vector<int64_t> ids;
                Read r = p.lookup(key, type, true);
                for (; r.got == 1; r = p.lookup(key, type, false)) {
                    ASSERT_EQ(0u, r.answer) << p.message;
                    ids.push_back(Number(p, 2));
                    ASSERT_LE(ids.size(), 4u);
                }
                EXPECT_EQ(0u, r.answer) << p.message;
                EXPECT_EQ(c.ids, ids);
            }
        }
    }
}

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
void ActReading::ReadRangesTwice(const std::vector<uint16_t>& kinds, bool descending, const std::vector<Entry>& stored,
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
TEST_P(ActReading, RangesOnDescendingIndexesReadTwice) {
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
TEST_P(ActReading, RangesOnAscendingIndexesReadTwice) {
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

// --- Raw group files ----------------------------------------------------------------

std::vector<uint8_t> RawRecord(char kind, uint32_t group, const std::string& name) {
    std::vector<uint8_t> r(160, ' ');
    r[4] = static_cast<uint8_t>(kind);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", group);
    std::memcpy(&r[14], hex, 8);
    std::memcpy(&r[22], "000000AB", 8);
    const std::string quoted = "\"" + name + "\"";
    std::memcpy(&r[38], quoted.data(), quoted.size());
    return r;
}

// Groups 9, 7 and 7 (and two records of other kinds) in file order.
std::string WriteGroupFile(const TempDir& dir) {
    std::vector<uint8_t> bytes;
    const struct {
        char kind;
        uint32_t group;
        const char* name;
    } records[] = {{'g', 9, "Nine"}, {'x', 7, "skip"}, {'g', 7, "Seven"}, {'h', 1, "skip"}, {'g', 7, "Again"}};
    for (const auto& r : records) {
        std::vector<uint8_t> b = RawRecord(r.kind, r.group, r.name);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return dir.write("G.MUD", bytes);
}

std::vector<std::string> GroupNames(Pull& p) {
    std::vector<std::string> names;
    Read r = p.first();
    for (; r.got == 1; r = p.next()) {
        EXPECT_EQ(0u, r.answer) << p.message;
        names.push_back(reinterpret_cast<const char*>(p.recordAt(p.columns[2])));
        if (names.size() > 10) break;  // a reading that does not end
    }
    EXPECT_EQ(0u, r.answer) << p.message;
    return names;
}

// A group file is read in group order whatever the caller asked before, and
// its reading ends, prepared for lookups or for flat reading.
TEST_P(ActReading, GroupFilesAreReadInGroupOrderToTheirEnd) {
    TempDir dir;
    const std::string path = WriteGroupFile(dir);
    const std::vector<std::string> inGroupOrder = {"Seven", "Again", "Nine"};
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(path)) << p.message;
    ASSERT_EQ(0u, p.describe()) << p.message;
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;
    p.want([](int) { return false; });
    // Prepared for lookups, then read flat.
    ASSERT_EQ(0u, p.initLookups(p.indexes)) << p.message;
    EXPECT_EQ(inGroupOrder, GroupNames(p));
    ASSERT_EQ(0u, p.term());
    // Prepared for flat reading twice, the count never asked for.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        EXPECT_EQ(0, isTable);
        EXPECT_EQ(inGroupOrder, GroupNames(p));
        ASSERT_EQ(0u, p.term());
    }
}

// --- The chosen-index open ------------------------------------------------------------

DbfWriter SmallTable() {
    DbfWriter w;
    w.field("NAME", 'C', 10).field("ID", 'N', 4).field("A", 'C', 2).field("B", 'C', 2).field("TEXT", 'C', 20);
    w.record({"Smith", "1", "", "", "a text"});
    return w;
}

// The field list of a table whose directory is named like a notes table
// is the same whichever open made it: the notes layout follows the
// extension test that matched the table.
TEST_P(ActReading, ADirectoryNamedLikeANotesTableMakesNoNotesTable) {
    TempDir dir;
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "A.NDB");
    const DbfWriter w = SmallTable();
    const std::string path = w.write(dir, "A.NDB/CONTACT.DBF");
    dir.write("A.NDB/CONTACT.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    Pull recognised(driver_), chosen(driver_);
    ASSERT_EQ(0u, recognised.openRecognised(path)) << recognised.message;
    EXPECT_EQ("contact", recognised.tableName);
    ASSERT_EQ(0u, recognised.describe()) << recognised.message;
    ASSERT_EQ(0u, recognised.describeIndexes()) << recognised.message;
    ASSERT_EQ(0u, chosen.openChosen(path, recognised.indexes)) << chosen.message;
    ASSERT_EQ(0u, chosen.describe()) << chosen.message;
    ASSERT_EQ(5, recognised.fieldCount());
    ASSERT_EQ(recognised.fieldCount(), chosen.fieldCount());
    for (int i = 0; i < chosen.fieldCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(Text(recognised.desc(i), kFieldName), Text(chosen.desc(i), kFieldName));
        EXPECT_EQ(U16(recognised.desc(i), kFieldHostType), U16(chosen.desc(i), kFieldHostType));
    }
    EXPECT_EQ(kHostString, U16(chosen.desc(4), kFieldHostType));
}

// The index file name the description handed out stays readable until the
// list is released: kept when the chosen open derives the same name, kept
// beside the new one when it derives another.
TEST_P(ActReading, TheChosenOpenLeavesTheCallersNameValid) {
    const DbfWriter w = SmallTable();
    const std::vector<uint8_t> mdx = IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME");
    TempDir a, b;
    const std::string first = w.write(a, "T.DBF");
    a.write("T.mdx", mdx);
    const std::string same = w.write(b, "T.DBF");
    b.write("T.mdx", mdx);
    const std::string other = w.write(b, "U.DBF");
    b.write("U.mdx", mdx);
    Pull describer(driver_);
    ASSERT_EQ(0u, describer.openRecognised(first)) << describer.message;
    ASSERT_EQ(0u, describer.describe()) << describer.message;
    ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
    uint8_t* entry = ListEntry(describer.indexes, 0);
    const char* held = Text(entry, kIndexFile);
    ASSERT_STREQ("T.mdx", held);
    {
        Pull p(driver_);
        ASSERT_EQ(0u, p.openChosen(same, describer.indexes)) << p.message;
        EXPECT_EQ(held, Text(entry, kIndexFile)) << "the same name is kept";
    }
    {
        Pull p(driver_);
        ASSERT_EQ(0u, p.openChosen(other, describer.indexes)) << p.message;
        EXPECT_STREQ("U.mdx", Text(entry, kIndexFile));
        EXPECT_NE(held, Text(entry, kIndexFile));
    }
    EXPECT_STREQ("T.mdx", held) << "the text the caller holds";
}

// The chosen-index open of a file that is no table fails with a message:
// there is no record the caller could take for one.
TEST_P(ActReading, TheChosenOpenOfAMissingOrNonTableFileFails) {
    const DbfWriter w = SmallTable();
    TempDir dir;
    const std::string path = w.write(dir, "T.DBF");
    dir.write("T.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    const std::string garbage = dir.write("G.DBF", std::string("this is no table at all, only text"));
    Pull describer(driver_);
    ASSERT_EQ(0u, describer.openRecognised(path)) << describer.message;
    ASSERT_EQ(0u, describer.describe()) << describer.message;
    ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
    for (const std::string& file : {dir.file("MISSING.DBF"), garbage, dir.file("NONE.MUD")}) {
        SCOPED_TRACE(file);
        Pull p(driver_);
        EXPECT_EQ(1u, p.openChosen(file, describer.indexes));
        EXPECT_STRNE("", p.message);
        EXPECT_EQ(0u, p.slot) << "no record is handed out";
    }
}

// --- Descriptions ------------------------------------------------------------------

// A compound index shows its expression in one form whatever its length
// (upper case, blanks removed, as the engine keeps it), and the key fields
// come from that form.
TEST_P(ActReading, CompoundExpressionsInOneFormWhateverTheirLength) {
    const DbfWriter w = SmallTable();
    std::string longer = "upper(name) + str(id, 4)";
    while (longer.size() <= 120) longer += " + space(1)";
    for (const std::string& written : {std::string("name + id"), longer}) {
        SCOPED_TRACE(written.size());
        std::string shown;
        for (char c : written)
            if (c != ' ') shown += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        FoxTagDef tag;
        tag.name = "KEY";
        tag.expression = written;
        tag.keyLength = 10;
        tag.entries = {{FoxCharKey("Smith", 10), 1}};
        TempDir dir;
        const std::string path = w.write(dir, "T.DBF");
        dir.write("T.mdx", FoxBuildCdx({tag}));
        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(path)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        const uint8_t* entry = ListEntry(p.indexes, 0);
        EXPECT_EQ(kCdx, U16(entry, kIndexKind));
        EXPECT_STREQ((shown + " (T.mdx)").c_str(), Text(entry, kIndexExpression));
        ASSERT_EQ(2, U16(entry, kIndexKeyCount));
        EXPECT_EQ(0, U16(Ptr(entry, kIndexKeys), 0));
        EXPECT_EQ(1, U16(Ptr(entry, kIndexKeys), 2));
    }
}

// A memo slot of host type 13 holds the memo's block number, which needs no
// memo file: a table whose memo file is too short for either layout (opened
// without one) delivers its records with the block number, and the memo
// then has no text.
TEST_P(ActReading, AMemoBlockNumberWithoutAMemoFile) {
    TempDir dir;
    DbfWriter w;
    w.field("NAME", 'C', 10).field("NOTES", 'M', 10);
    w.record({"Smith", "3"});
    const std::string path = w.write(dir, "T.DBF");
    dir.write("T.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    dir.write("T.dbt", std::string("short"));
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(path)) << p.message;
    EXPECT_EQ(0u, U32(SlotPtr(p.slot), 16)) << "no memo file";
    ASSERT_EQ(0u, p.describe()) << p.message;
    p.want([](int) { return false; });
    ASSERT_EQ(kHostMemo, p.columns[1].hostType);
    uint16_t isTable = 9;
    ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
    Read r = p.first();
    ASSERT_EQ(0u, r.answer) << p.message;
    ASSERT_EQ(1, r.got);
    EXPECT_EQ(3u, U32(p.recordAt(p.columns[1]), 0));
    bool fetched = true;
    uint32_t answer = 9;
    EXPECT_EQ("", p.persistentMemo(3, &fetched, &answer));
    EXPECT_FALSE(fetched);
    EXPECT_EQ(0u, answer);
}

// --- Names outside ASCII and in another letter case --------------------------------

// The name the file system holds for an ANSI name of the Latin-1 letters:
// the same bytes on Windows, UTF-8 on Linux.
std::string OnDisk(const std::string& ansi) {
#if defined(_WIN32)
    return ansi;
#else
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
#endif
}

// Writes a file by its narrow name as the system takes it (no path
// conversion on the way).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void MakeDirectory(const std::string& path) {
#if defined(_WIN32)
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
#else
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
#endif
}

// A contact-shaped table with a memo field, a dBASE memo file and an MDX
// whose tag name and expression hold a letter outside ASCII (OEM in the
// file, as dBASE writes it): GR\x99SSE over the field GR\x99SSE.
DbfWriter MemoTable() {
    DbfWriter w;
    w.version(0x83);
    w.field("NAME", 'C', 10).field("ID", 'N', 4).field("GR\x99SSE", 'C', 6).field("B", 'C', 2).field("NOTES", 'M', 10);
    w.record({"Smith", "1", "XL", "", "1"});
    return w;
}

std::vector<uint8_t> MemoTableIndex() {
    MdxTagDef tag;
    tag.name = "GR\x99SSE";
    tag.expression = "GR\x99SSE";
    tag.keyLength = 6;
    tag.keys = {{CharKey("XL", 6), 1}};
    return BuildMdx({tag}).bytes;
}

std::vector<uint8_t> MemoTableMemos() {
    MemoWriter memo(MemoWriter::Layout::Dbase3);
    memo.add("the memo text");
    return memo.bytes();
}

// Opens `path` (ANSI) by recognition, then by choice with the description's
// own entry, and reads its record with the memo each time.
// `indexName`: the companion's name as the description shows it (ANSI).
void ExpectReadable(DriverLibrary& driver, const std::string& path, const std::string& indexName) {
    Pull recognised(driver), chosen(driver);
    ASSERT_EQ(0u, recognised.openRecognised(path)) << recognised.message;
    ASSERT_EQ(1, recognised.recognised);
    ASSERT_EQ(0u, recognised.describe()) << recognised.message;
    ASSERT_EQ(0u, recognised.describeIndexes()) << recognised.message;
    // The description in ANSI: the tag and the expression with their letter.
    const uint8_t* entry = ListEntry(recognised.indexes, 0);
    EXPECT_STREQ(indexName.c_str(), Text(entry, kIndexFile));
    EXPECT_STREQ("GR\xD6SSE", Text(entry, kIndexTag));
    EXPECT_EQ(0, std::strncmp("GR\xD6SSE", Text(entry, kIndexExpression), 6)) << Text(entry, kIndexExpression);
    ASSERT_EQ(1, U16(entry, kIndexKeyCount));
    EXPECT_EQ(2, U16(Ptr(entry, kIndexKeys), 0));
    // Handed back as it is, the tag opens again.
    ChooseIndex(recognised.indexes, 0);
    PutU16(ListEntry(recognised.indexes, 0), kIndexKind, kMdx);
    ASSERT_EQ(0u, chosen.openChosen(path, recognised.indexes)) << chosen.message;
    ASSERT_EQ(0u, chosen.describe()) << chosen.message;
    for (Pull* p : {&recognised, &chosen}) {
        SCOPED_TRACE(p == &chosen ? "chosen" : "recognised");
        p->want([](int) { return false; });
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p->init(nullptr, &isTable)) << p->message;
        Read r = p->first();
        ASSERT_EQ(0u, r.answer) << p->message;
        ASSERT_EQ(1, r.got);
        EXPECT_STREQ("Smith", reinterpret_cast<const char*>(p->recordAt(p->columns[0])));
        const Column& memo = p->columns[4];
        ASSERT_EQ(kHostMemo, memo.hostType);
        bool fetched = false;
        uint32_t answer = 9;
        EXPECT_EQ("the memo text", p->persistentMemo(U32(p->recordAt(memo), 0), &fetched, &answer));
        EXPECT_EQ(0u, answer) << p->message;
    }
}

// A table, its index and its memo file in a directory and under names with
// letters outside ASCII: the caller names them in ANSI, and the driver opens
// the files it named.
TEST_P(ActReading, NamesWithLettersOutsideAscii) {
    TempDir dir;
    const std::string folder = dir.path() + "/K\xFCndendaten \xFC";  // Kündendaten ü
    MakeDirectory(OnDisk(folder));
    const std::string name = folder + "/Stra\xDF" "e \xE9\xF1";  // Straße éñ
    WriteFile(OnDisk(name + ".DBF"), MemoTable().bytes());
    WriteFile(OnDisk(name + ".mdx"), MemoTableIndex());
    WriteFile(OnDisk(name + ".dbt"), MemoTableMemos());
    ExpectReadable(driver_, name + ".DBF", "Stra\xDF" "e \xE9\xF1.mdx");
    // A group file there too.
    WriteFile(OnDisk(folder + "/Gr\xFCppen.MUD"), RawRecord('g', 7, "Seven"));
    Pull raw(driver_);
    ASSERT_EQ(0u, raw.openRecognised(folder + "/Gr\xFCppen.MUD")) << raw.message;
    EXPECT_EQ(1, raw.recognised);
    ASSERT_EQ(0u, raw.describe()) << raw.message;
    raw.want([](int) { return false; });
    uint16_t isTable = 9;
    ASSERT_EQ(0u, raw.init(nullptr, &isTable)) << raw.message;
    Read r = raw.first();
    ASSERT_EQ(1, r.got);
    EXPECT_STREQ("Seven", reinterpret_cast<const char*>(raw.recordAt(raw.columns[2])));
}

// The files of a table copied with every name in capitals, as a Windows disk
// may hold them: the companions the driver derives (T.mdx, T.dbt) are found
// whatever the letter case, as Windows finds them.
TEST_P(ActReading, CompanionFilesInAnotherLetterCase) {
    TempDir dir;
    const std::string path = MemoTable().write(dir, "CONTACT.DBF");
    dir.write("CONTACT.MDX", MemoTableIndex());
    dir.write("CONTACT.DBT", MemoTableMemos());
    ExpectReadable(driver_, path, "CONTACT.mdx");
    // Only the letter case is ignored.
    TempDir other;
    MemoTable().write(other, "CONTACT.DBF");
    other.write("CONTACT.MDXX", MemoTableIndex());
    Pull p(driver_);
    EXPECT_EQ(1u, p.openRecognised(other.file("CONTACT.DBF")));
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActReading, BothBindings(), BindingName);

}  // namespace
