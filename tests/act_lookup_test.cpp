// Lookups through LookupMatchingRecurringRecVer15 on each index kind: the
// matches of a key delivered one by one, dates, numbers and whole texts as
// keys, and the requests that cannot be answered.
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
#include "SessionTables.h"

namespace {

using namespace act_read;

// --- Lookups ---------------------------------------------------------------------------

// A table of contacts' history: field 0 the contact number (the index key),
// field 1 the entry's own number.
struct History {
    // Records 1 to 6 carry contacts 42, 7, 42, 1000, 42 and 7. The second argument of record() is
    // true only for record 5 (i == 4), the deleted record that the cases rely on.
    DbfWriter w;
    std::vector<IndexedKey> keys;  // 12-character keys in index order
    History() {
        w.field("CONTACT", 'N', 6).field("ID", 'N', 4).field("WHEN", 'D', 8).field("WHAT", 'C', 6);
        const int contacts[] = {42, 7, 42, 1000, 42, 7};
        // ID is i + 1, so it equals the record number. WHEN runs from 19970101 to 19970106, and
        // WHAT is "w" followed by the contact.
        for (int i = 0; i < 6; ++i)
            w.record({std::to_string(contacts[i]), std::to_string(i + 1), "1997010" + std::to_string(i + 1),
                      "w" + std::to_string(contacts[i])},
                     i == 4);
        // Keys are grouped by contact in the order 7, 42, 1000, and by record within a contact. So
        // contact 42 lists records 1, 3 and 5, and record 5 comes last.
        for (int c : {7, 42, 1000})
            for (int i = 0; i < 6; ++i)
                if (contacts[i] == c) {
                    char key[16];
                    // %12d right-aligns the number in 12 characters, so 42 becomes ten blanks
                    // followed by "42". The 16-byte buffer leaves room for the terminator.
                    std::snprintf(key, sizeof key, "%12d", c);
                    keys.push_back({key, static_cast<uint32_t>(i + 1)});
                }
    }
};

// Writes one index over the given keys in the chosen format and returns its path. MDX and CDX get
// a tag named CONTACT, NDX and IDX hold one unnamed key, and NTX goes through NtxBalanced(entries,
// 2). length sets the key width in every format, apart from the 12 characters of the key texts.
std::string WriteKeyIndex(const TempDir& dir, uint32_t kind, const std::vector<IndexedKey>& keys, int length) {
    if (kind == INDEX_MDX) {
        MdxTagDef tagDef;
        tagDef.name = "CONTACT";
        tagDef.keyLength = length;
        for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, length), k.record});
        return dir.write("H.MDX", BuildMdx({tagDef}).bytes);
    }
    if (kind == INDEX_NDX) {
        MdxTagDef tagDef;
        tagDef.keyLength = length;
        for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, length), k.record});
        return dir.write("H.NDX", BuildNdx(tagDef).bytes);
    }
    if (kind == INDEX_NTX) {
        NtxOptions o;
        o.keySize = static_cast<uint16_t>(length);
        std::vector<NtxEntry> entries;
        for (const IndexedKey& k : keys) entries.push_back({k.key, k.record});
        return dir.write("H.NTX", NtxWriter(o).build(NtxBalanced(entries, 2)));
    }
    // Any other kind falls through to the FoxPro writers: INDEX_CDX gets the named tag in a CDX
    // file, and every other value gets an IDX.
    FoxTagDef def;
    def.name = "CONTACT";
    def.keyLength = length;
    for (const IndexedKey& k : keys) def.entries.push_back({FoxCharKey(k.key, length), k.record});
    return dir.write(kind == INDEX_CDX ? "H.CDX" : "H.IDX", kind == INDEX_CDX ? FoxBuildCdx({def}) : FoxBuildIdx(def));
}

class ActLookupTest : public ActReadTest, public ::testing::WithParamInterface<uint32_t> {};

// Contact numbers as 12-character keys: MDX and CDX tags take the number,
// the other kinds the key text itself.
TEST_P(ActLookupTest, DeliversEachMatchThenEnds) {
    const uint32_t kind = GetParam();
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    // The index is written with key length 14 while the texts have 12 characters. The 42 case
    // sends a 14-character text with two trailing blanks and the others send 12, so both widths
    // are looked up.
    OpenIndex(table, kind, WriteKeyIndex(dir, kind, h.keys, 14), "CONTACT");
    Layout l(h.w);
    l.want(1);
    IndexList list(0, kind);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK) << message;
    EXPECT_EQ(table.h.reading->keyLength, 13u);
    EXPECT_EQ(table.h.flatReading, 0);
    const bool byNumber = kind == INDEX_MDX || kind == INDEX_CDX;
    // Each case holds the key both ways: a double for MDX and CDX, a text for the rest. Contact 42
    // stops after records 1 and 3 because record 5 comes next in key order. Contact 8 falls
    // between keys, and the last case expects nothing.
    struct Case {
        double number;
        const char* text;
        std::vector<int32_t> records;
    } cases[] = {
        {42, "          42  ", {1, 3}},  // record 5, deleted, ends the matches
        {7, "           7", {2, 6}},
        {1000, "        1000", {4}},
        {8, "           8", {}},
        {0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<int32_t> got;
        // The lookup takes an untyped key whose meaning the type letter gives: a pointer to a
        // double with 'N', a pointer to characters with 'C'.
        const void* key = byNumber ? static_cast<const void*>(&c.number) : c.text;
        const char type = byNumber ? 'N' : 'C';
        // The first call (true) starts the search and each later call (false) asks for the next
        // match. The loop ends once got is no longer 1.
        for (Read r = Lookup(l, key, type, true); r.got == 1; r = Lookup(l, key, type, false)) {
            EXPECT_EQ(r.answer, DRV_OK) << message;
            // Field 1 is ID, which equals the record number, so the list reads as record numbers.
            got.push_back(l.i32(1));
            // Caps the loop so that a lookup which never ends fails the case instead of hanging;
            // no case expects more than two records.
            ASSERT_LT(got.size(), 10u);
        }
        EXPECT_EQ(got, c.records);
    }
}

// Runs the whole case once for each of the five index kinds.
INSTANTIATE_TEST_SUITE_P(Kinds, ActLookupTest,
                         ::testing::Values(INDEX_NDX, INDEX_MDX, INDEX_NTX, INDEX_IDX, INDEX_CDX));

TEST_F(ActReadTest, LookupsOfDatesAndNumbersOnNtxAndIdx) {
    History h;
    // The data file is written once and reopened for each kind and type pair. The Close at the end
    // of each pass lets the next OpenData start afresh.
    const std::string dbf = h.w.write(dir, "H.HDB");
    for (uint32_t kind : {INDEX_NTX, INDEX_IDX}) {
        for (char type : {'D', 'N'}) {
            SCOPED_TRACE(testing::Message() << kind << type);
            // The index over WHEN (type D) or ID (type N): records 3 and 6
            // share their key.
            std::string path;
            // Sorting the index values of records 1 to 6 (1, 2, 3, 5, 6, 3) gives the keys 1, 2,
            // 3, 3, 5, 6. So records 3 and 6 sit next to each other in this order.
            const uint32_t order[] = {1, 2, 3, 6, 4, 5};
            // Slot 0 is unused because records count from 1.
            const int value[] = {0, 1, 2, 3, 5, 6, 3};  // by record number
            if (kind == INDEX_NTX) {
                NtxOptions o;
                o.keySize = 8;
                std::vector<NtxEntry> entries;
                for (uint32_t r : order) {
                    char key[16];
                    // Records 3 and 6 both get the key 19970103, the date sought below, although
                    // record 6's own WHEN is 19970106. The lookup goes by the index alone.
                    if (type == 'D') std::snprintf(key, sizeof key, "1997010%d", value[r]);
                    else std::snprintf(key, sizeof key, "%08d", value[r]);  // Clipper: zero-padded
                    entries.push_back({key, r});
                }
                path = dir.write(type == 'D' ? "D.NTX" : "N.NTX", NtxWriter(o).build(NtxBalanced(entries, 3)));
            } else {
                // IDX keys are 8 bytes from FoxNumKey, taking the day number for dates or the
                // value itself for numbers, with pad set to a zero byte.
                FoxTagDef def;
                def.keyLength = 8;
                def.pad = '\0';
                for (uint32_t r : order)
                    def.entries.push_back(
                        {FoxNumKey(type == 'D' ? DateToDayNumber(1997, 1, value[r]) : value[r]), r});
                path = dir.write(type == 'D' ? "D.IDX" : "N.IDX", FoxBuildIdx(def));
            }
            OpenData(table, dbf);
            OpenIndex(table, kind, path);
            Layout l(h.w);
            l.want(1);
            // In History's field order, field 2 is WHEN and field 1 is ID, matching the index
            // built above.
            IndexList list(type == 'D' ? 2 : 1, kind);
            ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
            const char* date = "19970103";
            const double number = 3;
            // A date key is passed as its eight-character text, a number key as a double.
            const void* key = type == 'D' ? static_cast<const void*>(date) : &number;
            std::vector<int32_t> got;
            for (Read r = Lookup(l, key, type, true); r.got == 1; r = Lookup(l, key, type, false)) {
                got.push_back(l.i32(1));
                ASSERT_LT(got.size(), 10u);
            }
            // Record 5, the deleted one, has value 6, so neither key reaches it and both matches
            // come back.
            EXPECT_EQ(got, (std::vector<int32_t>{3, 6}));
            Close(table);
        }
    }
}

TEST_F(ActReadTest, TextLookupsCompareWithTheSoughtText) {
    DbfWriter w;
    w.field("NAME", 'C', 10).field("ID", 'N', 4);
    w.record({"Smith", "1"}).record({"Smithers", "2"}).record({"Smith", "3"}).record({"Jones", "4"});
    OpenData(table, w.write(dir, "N.DBF"));
    NtxOptions o;
    o.keySize = 10;
    // Entries are in key order. Smith and Smithers share their first five characters, so record 2
    // is left out only if the lookup compares the whole 10-character key.
    std::vector<NtxEntry> entries = {{"Jones", 4}, {"Smith", 1}, {"Smith", 3}, {"Smithers", 2}};
    OpenIndex(table, INDEX_NTX, dir.write("N.NTX", NtxWriter(o).build(NtxBalanced(entries, 2))));
    Layout l(w);
    l.want(1);
    IndexList list(0, INDEX_NTX);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    // The sought text is blank-padded to the NAME field's width of 10.
    char key[] = "Smith     ";
    std::vector<int32_t> got;
    for (Read r = Lookup(l, key, 'C', true); r.got == 1; r = Lookup(l, key, 'C', false)) {
        got.push_back(l.i32(1));
        ASSERT_LT(got.size(), 10u);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{1, 3}));
    EXPECT_STREQ(key, "Smith     ");  // the caller's text is left as it was
}


TEST_F(ActReadTest, AFirstMatchThatIsDeletedEndsTheLookup) {
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    // Only record 5 (deleted) and record 6 carry the key 99.
    OpenIndex(table, INDEX_MDX, WriteKeyIndex(dir, INDEX_MDX, {{"          99", 5}, {"          99", 6}}, 12),
              "CONTACT");
    Layout l(h.w);
    l.want(1);
    IndexList list(0, INDEX_MDX);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    const double key = 99;
    // Record 5 is both the first entry under 99 and deleted. So the first call answers DRV_OK with
    // nothing delivered, and record 6 is never reached.
    Read r = Lookup(l, &key, 'N', true);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
}

TEST_F(ActReadTest, LookupWithoutAnOpenTagIsAnInvalidRequest) {
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    // The MDX is opened without naming a tag, unlike the other MDX cases, which pass CONTACT.
    OpenIndex(table, INDEX_MDX, WriteKeyIndex(dir, INDEX_MDX, h.keys, 12));
    Layout l(h.w);
    l.want(1);
    IndexList list(0, INDEX_MDX);
    // Init refuses and leaves no reading behind: reading stays null and flatReading stays 0.
    EXPECT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_INVALID);
    EXPECT_EQ(table.h.reading, nullptr);
    EXPECT_EQ(table.h.flatReading, 0);
}


}  // namespace

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActLookup : public SessionTableTest {};

// A following lookup delivers only records whose whole key is the value
// sought: a text key over its key length (wider than 12 characters), a
// number key by its value; NDX, NTX and IDX alike.
TEST_P(ActLookup, LookupsMatchTheWholeKey) {
    DbfWriter w;
    // NAME is 25 wide, so the Smithsonian texts of 21 and 18 characters fit whole. Both begin with
    // the same 12 characters, "Smithsonian " with its blank, so only the rest of the key tells
    // them apart.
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
    // Each of the three kinds is tried with a text index over NAME and a number index over AMOUNT.
    // Only the cases of the matching key type run in each pass.
    for (uint16_t kind : {kNdx, kNtx, kIdx}) {
        for (bool byNumber : {false, true}) {
            SCOPED_TRACE(std::string(KindName(kind)) + (byNumber ? " AMOUNT" : " NAME"));
            std::vector<Entry> stored;
            int length = 25;
            if (byNumber) {
                // NTX number keys take AMOUNT's width of 14, while NDX and IDX number keys are 8
                // wide. NumberKey is given 2 as the decimals.
                length = kind == kNtx ? 14 : 8;
                // Stored in key order, with 123.45 on records 1 and 3. Text keys are padded to 25
                // by TextKey.
                for (const auto& e : std::vector<std::pair<double, uint32_t>>{{7, 4}, {123.45, 1}, {123.45, 3}, {123.99, 2}})
                    stored.push_back({NumberKey(kind, e.first, length, 2), e.second});
            } else {
                for (const auto& e : std::vector<std::pair<const char*, uint32_t>>{
                         {"Smith", 4}, {"Smithsonian Institute", 1}, {"Smithsonian Institute", 3}, {"Smithsonian Museum", 2}})
                    stored.push_back({TextKey(e.first, 25), e.second});
            }
            TempDir data;
            // describer supplies the index list that p's lookups are set up from.
            Pull describer(driver_), p(driver_);
            const char* field = byNumber ? "AMOUNT" : "NAME";
            OpenChosen(describer, p, data, w, "T.DBF", "T.mdx", kind,
                       IndexFile(kind, stored, length, false, field, byNumber, 2), field);
            // The description gives the single index's key length.
            ASSERT_EQ(0u, p.describeIndexes()) << p.message;
            EXPECT_EQ(length, U16(ListEntry(p.indexes, 0), kIndexKeyLength));
            // No field is taken raw.
            p.want([](int) { return false; });
            ASSERT_EQ(0u, p.initLookups(describer.indexes)) << p.message;
            for (const auto& c : cases) {
                if (c.byNumber != byNumber) continue;
                SCOPED_TRACE(c.what);
                // A fresh, writable, NUL-terminated copy is made for each case, so the case's own
                // text stays as written whatever the lookup does to its key.
                std::vector<char> text(c.text.begin(), c.text.end());
                text.push_back('\0');
                const void* key = byNumber ? static_cast<const void*>(&c.number) : text.data();
                const char type = byNumber ? 'N' : 'C';
                std::vector<int64_t> ids;
                // The loop ends when got is not 1. The answer of that last call must still be 0,
                // so an empty result is not an error.
                Read r = p.lookup(key, type, true);
                for (; r.got == 1; r = p.lookup(key, type, false)) {
                    ASSERT_EQ(0u, r.answer) << p.message;
                    // Field 2 is ID.
                    ids.push_back(Number(p, 2));
                    // There are four records at most; more would mean the lookup never ended.
                    ASSERT_LE(ids.size(), 4u);
                }
                EXPECT_EQ(0u, r.answer) << p.message;
                EXPECT_EQ(c.ids, ids);
            }
        }
    }
}

// Each case runs once linked into the program and once through the library loaded by name.
INSTANTIATE_TEST_SUITE_P(Bindings, ActLookup, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

// --- A whole database, through the exports linked and loaded -------------------------
namespace act_pull {
namespace {

class ActLookupOverADatabase : public ActPullTest {};

TEST_P(ActLookupOverADatabase, LookupsOfContactsThroughMdxAndCompoundTags) {
    struct Case {
        const char* file;
        // A pointer to member picks which table of the database a case checks.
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
        // The lookups go through the tag that index.lookupTag selects among the index's tags.
        const ActTag& tag = index.tags.at(static_cast<size_t>(index.lookupTag));
        Pull describer(driver_), chosen(driver_);
        ASSERT_EQ(0u, describer.openRecognised(Path(tc.file))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        // Each table's description must list exactly one index.
        ASSERT_EQ(1, U16(describer.indexes, kIndexListCount));
        Pull* p = &describer;
        // For HISTORY and GROUPS the index is marked chosen and the file is reopened by a second
        // Pull, whose lookups then run. The other tables look up through describer itself.
        if (tc.chosen) {
            ChooseIndex(describer.indexes, 0);
            ASSERT_EQ(0u, chosen.openChosen(Path(tc.file), describer.indexes)) << chosen.message;
            ASSERT_EQ(0u, chosen.describe()) << chosen.message;
            p = &chosen;
        }
        p->want([](int i) { return i == 1; });  // every field, one raw
        ASSERT_EQ(0u, p->initLookups(describer.indexes)) << p->message;

        std::vector<uint32_t> contacts = db_->contactIds;
        // Contact 1 is added as one with no records, so an empty result is checked too.
        contacts.push_back(1);  // no such contact
        size_t found = 0;
        for (uint32_t id : contacts) {
            SCOPED_TRACE(id);
            const std::string number = std::to_string(id);
            const std::vector<uint32_t> expected =
                LeadingLive(t, TagOrder(tag), [&](uint32_t n) { return t.value(n, "CONT_ID") == number; });
            const double value = id;
            // The key is the contact number as a double with type 'N'. ByLeadingNumbers(t) is what
            // LookUp is given to read each delivered record.
            EXPECT_EQ(expected, LookUp(*p, t, &value, 'N', ByLeadingNumbers(t)));
            found += expected.size();
        }
        // At least one contact must have matches, so the case cannot pass on empty results alone.
        EXPECT_GT(found, 0u);
    }
}

// Lookups by text (NTX), number (IDX) and date (NDX) through indexes chosen
// for the contact table.
TEST_P(ActLookupOverADatabase, LookupsByTextNumberAndDate) {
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
        // NTX uses the database's own CONTACT.ntx, while the IDX and NDX are built from the table.
        // order is the record order each index holds, and ContactCopy's path is what p opens.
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
        // The entry's address is the list's entries pointer plus entry times kIndexDescSize. Its
        // kind is overwritten after choosing, so the open reads the index in the case's format.
        uint8_t* entry = static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + tc.entry * kIndexDescSize;
        ChooseIndex(list, tc.entry);
        PutU16(entry, kIndexKind, static_cast<uint16_t>(tc.kind));
        ASSERT_EQ(0u, p.openChosen(copy->path, list)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int) { return false; });
        ASSERT_EQ(0u, p.initLookups(list)) << p.message;

        // Every distinct value of the field is looked up once, plus one value no record holds for
        // the type.
        std::set<std::string> values;
        for (uint32_t n = 1; n <= t.records.size(); ++n) values.insert(t.value(n, tc.field));
        values.insert(tc.type == 'C' ? "Nobody" : tc.type == 'D' ? "18000101" : "-7");
        size_t found = 0;
        for (const std::string& v : values) {
            SCOPED_TRACE(v);
            // Empty values are skipped.
            if (v.empty()) continue;
            std::function<bool(uint32_t)> matches;
            std::vector<char> text;  // the lookup trims a text key in place
            const void* key = nullptr;
            // Parsed for every type, but used only by the number case.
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
                // Numbers match by parsed value, so any field text with the same value counts.
                matches = [&t, &tc, number](uint32_t r) {
                    return std::strtod(t.value(r, tc.field).c_str(), nullptr) == number;
                };
            } else {
                key = v.c_str();
                // Dates match by the field's exact text.
                matches = [&t, &tc, v](uint32_t r) { return t.value(r, tc.field) == v; };
            }
            const std::vector<uint32_t> expected = LeadingLive(t, order, matches);
            const std::vector<uint32_t> got =
                LookUp(p, t, key, tc.type, [](Pull& q) { return U32(q.recordAt(q.columns[kRecordNoField]), 0); });
            EXPECT_EQ(expected, got);
            found += got.size();
        }
        // Across all values, at least half the table's records must be delivered, so lookups that
        // find nothing cannot pass.
        EXPECT_GE(found, t.records.size() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActLookupOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull
