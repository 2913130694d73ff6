// The notes table: the notes' sort key, the note-list file and the joining of
// a note group's texts, the gathering of a note's entries in a lookup, and
// the note groups of a whole ACT! database gathered into one memo.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ActPullDatabase.h"
#include "ActReadTable.h"
#include "SessionTables.h"

namespace {

using namespace act_read;

// --- Notes --------------------------------------------------------------------------------

// A notes table: 13 fields as ACT! keeps them; field 0 the contact, 1 the
// note's number, 2 the text's length, 3 the group, 4 the text, 5 a date,
// 6 a number.
struct Notes {
    DbfWriter w;
    Notes() {
        w.field("CONTACT", 'N', 6).field("NUMBER", 'N', 6).field("LENGTH", 'N', 4).field("GROUP", 'N', 4);
        w.field("TEXT", 'C', 200).field("WHEN", 'D', 8).field("USER", 'N', 6);
        for (int i = 7; i < 13; ++i) w.field("F" + std::to_string(i), 'C', 2);
    }
    void add(int contact, int number, int length, int group, const std::string& text, bool deleted = false) {
        w.record({std::to_string(contact), std::to_string(number), std::to_string(length), std::to_string(group),
                  text, "19970315", "7"},
                 deleted);
    }
};

Layout NotesLayout(const DbfWriter& w) {
    Layout l(w);
    l.fields[4].typeLetter = 0;
    l.host(4, HOST_MEMO, 4);
    l.pseudo("SortNotes", 'C', 48, HOST_STRING, 48);
    return l;
}

TEST_F(ActReadTest, NotesSortKey) {
    Notes n;
    n.w.record({"42", "1001", "3", "12", "abc", "19970315", "7"});
    n.w.record({"", "", "", "", "", "", ""});
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    Layout l = NotesLayout(n.w);
    l.want(0).want(13, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(13)), 48),
              "000000000042" "19970315" "000000000007" "0012" "000000001001");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(13)), 48),
              "000000000042" "19970315" "000000000007" "0012" "000000001001");
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(13)), 48),
              "000000000000" "        " "000000000000" "0000" "000000000000");
}

// Each number of the key as the C library's "%012.0f" and "%04.0f" write
// it: whole numbers, fractions (rounded half to even), signs, -0, and
// numbers too long for their place (their first characters).
TEST_F(ActReadTest, NotesSortKeyNumbersAsTheCLibraryWritesThem) {
    DbfWriter w;
    w.field("CONTACT", 'N', 16, 1).field("NUMBER", 'N', 16, 1).field("LENGTH", 'N', 4).field("GROUP", 'N', 16, 1);
    w.field("TEXT", 'C', 20).field("WHEN", 'D', 8).field("USER", 'N', 16, 1);
    for (int i = 7; i < 13; ++i) w.field("F" + std::to_string(i), 'C', 2);
    const std::vector<std::string> values = {"0",          "7",           "9999",       "12345",      "2.5",
                                             "3.5",        "0.5",         "-5",         "-0",         "-2.5",
                                             "4294967295", "4294967296",  "999999999999", "1000000000000",
                                             "12345678901234"};
    for (const std::string& v : values) w.record({v, v, "", v, "t", "19970315", v});
    OpenData(table, w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    Layout l = NotesLayout(w);
    l.want(13, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    for (size_t r = 0; r < values.size(); ++r) {
        ASSERT_EQ(r == 0 ? Flat(l).got : Next(l).got, 1);
        const double v = std::strtod(values[r].c_str(), nullptr);
        char wide[64], narrow[64];
        std::snprintf(wide, sizeof wide, "%012.0f", v);
        std::snprintf(narrow, sizeof narrow, "%04.0f", v);
        const std::string twelve(wide, 12);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(13)), 48),
                  twelve + "19970315" + twelve + std::string(narrow, 4) + twelve)
            << values[r];
    }
}

TEST_F(ActReadTest, NoteListsInTheNoteFile) {
    Notes n;
    for (int i = 1; i <= 10; ++i) n.add(1, i, 3, 1, "r" + std::to_string(i));
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    HGLOBAL a = NewNoteList(7);
    ASSERT_NE(a, nullptr);
    for (uint32_t r = 8; r < 30; ++r) ASSERT_TRUE(AppendNoteList(&a, r));  // grows past its first 10 words
    HGLOBAL b = NewNoteList(3);
    EXPECT_EQ(WriteNoteList(&table.h, a), 4u);
    EXPECT_EQ(WriteNoteList(&table.h, b), 4u + 4 + 4 * 23);
    const std::string path = NoteFilePath(&table.h);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 4u + 4 + 4 * 23 + 8);
    HGLOBAL back = ReadNoteList(&table.h, 4);
    ASSERT_NE(back, nullptr);
    const uint32_t* words = static_cast<const uint32_t*>(GlobalLock(back));
    EXPECT_EQ(words[0], 23u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[23], 29u);
    GlobalUnlock(back);
    EXPECT_EQ(ReadNoteList(&table.h, 6), nullptr);    // no list starts there whole
    EXPECT_EQ(ReadNoteList(&table.h, 5000), nullptr);
    DriverGlobalFree(a);
    DriverGlobalFree(b);
    DriverGlobalFree(back);
    EXPECT_EQ(TermDataFileForReading(&table.h, message), DRV_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(table.h.noteFile, 0u);
}


TEST_F(ActReadTest, NoteListFileInATemporaryDirectoryOfAnyLength) {
    std::string deep = dir.path();
    while (deep.size() < 200) deep += "/abcdefghijklmnopqrstuvwxyz";
    std::filesystem::create_directories(deep);
    Notes n;
    n.add(1, 1, 1, 1, "a");
    OpenData(table, n.w.write(dir, "N.NDB"));
    {
#if defined(_WIN32)
        ScopedEnvironment tmp("TMP", deep);
#else
        ScopedEnvironment tmp("TMPDIR", deep);
#endif
        HGLOBAL list = NewNoteList(1);
        EXPECT_EQ(WriteNoteList(&table.h, list), 4u);
        EXPECT_EQ(WriteNoteList(&table.h, list), 12u);
        DriverGlobalFree(list);
    }
    const std::string path = NoteFilePath(&table.h);
    EXPECT_GT(path.size(), sizeof table.h.notePath.text);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Windows gives the directory back in its own spelling (backslashes), so
    // the two are compared in the portable one. Compared as names, not with
    // std::filesystem::equivalent: under Wine that asks the volume's identity
    // of Wine's device service, a second process the test need not wait on.
    EXPECT_EQ(std::filesystem::path(path).parent_path().generic_string(),
              std::filesystem::path(deep).generic_string());
    HGLOBAL back = ReadNoteList(&table.h, 12);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(GlobalLock(back))[1], 1u);
    GlobalUnlock(back);
    DriverGlobalFree(back);
    EXPECT_EQ(TermDataFileForReading(&table.h, message), DRV_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
}

struct JoinCase {
    const char* what;
    std::vector<uint32_t> list;
    std::string joined;  // empty: no text
};

TEST_F(ActReadTest, JoinsTheNotesOfAListLastEntryFirst) {
    Notes n;
    const std::string long_note(180, 'L');
    // Records 1-9: 7 "abc" (3), 9 "de" (2), 2 "xy" with length 5, 3 length 0,
    // 4 deleted, 5 a long note, 6 "pqrs" cut to 2.
    n.add(1, 1, 1, 1, "z");
    n.add(1, 2, 5, 1, std::string("xy\0zz", 5));
    n.add(1, 3, 0, 1, "nothing");
    n.add(1, 4, 3, 1, "del", true);
    n.add(1, 5, 180, 1, long_note);
    n.add(1, 6, 2, 1, "pqrs");
    n.add(1, 7, 3, 1, "abc");
    n.add(1, 8, 1, 1, "q");
    n.add(1, 9, 2, 1, "de");
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    const JoinCase cases[] = {
        {"7 then 9", {7, 9}, "deabc"},
        {"a short note does not cut the rest", {7, 2, 9}, "dexyabc"},
        {"a length of 0 adds nothing", {3, 7}, "abc"},
        {"a deleted note is left out", {7, 4, 9}, "deabc"},
        {"a note beyond the list's table", {7, 99, 9}, "deabc"},
        {"long notes whole", {5, 1}, "z" + long_note},
        {"cut to the length field", {6}, "pq"},
        {"nothing readable", {3, 4}, ""},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL list = NewNoteList(c.list[0]);
        for (size_t i = 1; i < c.list.size(); ++i) ASSERT_TRUE(AppendNoteList(&list, c.list[i]));
        const uint32_t offset = WriteNoteList(&table.h, list);
        DriverGlobalFree(list);
        ASSERT_NE(offset, 0u);
        char* text = nullptr;
        ASSERT_EQ(FetchPersistentMemoField(&table.h, &offset, &text, message), DRV_OK);
        EXPECT_EQ(std::string(text ? text : ""), c.joined);
        uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        EXPECT_EQ(FreePersistentMemoField(&table.h, &slot, message), DRV_OK);
        EXPECT_EQ(slot, 0u);
    }
}

// The notes of contacts 41 to 44 on a compound tag whose key is the contact
// number (12 characters) followed by the note's number. Contact 41's group
// begins the tag and contact 44's ends it, so that a group also ends at
// either end of the tag.
TEST_F(ActReadTest, LookupsGatherTheEntriesOfANote) {
    Notes n;
    struct Entry {
        int contact, number, group;
        const char* text;
        bool deleted;
    } entries[] = {
        {42, 1, 5, "aa", false}, {42, 2, 5, "bb", false}, {43, 3, 2, "other", false},
        {42, 3, 5, "cc", false}, {42, 4, 8, "dd", false}, {41, 9, 8, "be", false},
        {44, 1, 3, "xx", false}, {44, 2, 3, "yy", false}, {41, 10, 8, "fore", false},
    };
    for (const Entry& e : entries)
        n.add(e.contact, e.number, static_cast<int>(std::strlen(e.text)), e.group, e.text, e.deleted);
    const std::string dbf = n.w.write(dir, "N.NDB");
    // Per contact: the note numbers delivered and their joined texts, for an
    // ascending and a descending tag. The group is delivered as its last
    // entry with the texts joined last entry first; a descending tag gives
    // the same groups from the other end.
    const struct {
        double contact;
        std::vector<int32_t> numbers, numbersDescending;
        std::vector<std::string> texts, textsDescending;
    } cases[] = {
        {42, {3, 4}, {4, 1}, {"ccbbaa", "dd"}, {"dd", "aabbcc"}},
        {44, {2}, {1}, {"yyxx"}, {"xxyy"}},
        {41, {10}, {9}, {"forebe"}, {"before"}},
    };
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        FoxTagDef def;
        def.name = "CONTACT";
        def.keyLength = 16;
        def.descending = descending;
        // Stored in ascending order; a descending tag is walked backwards.
        const uint32_t order[] = {6, 9, 1, 2, 4, 5, 3, 7, 8};
        for (uint32_t r : order) {
            const Entry& e = entries[r - 1];
            char key[32];
            std::snprintf(key, sizeof key, "%12d%04d", e.contact, e.number);
            def.entries.push_back({key, r});
        }
        OpenData(table, dbf);
        table.h.notesTable = 1;
        OpenIndex(table, INDEX_CDX, dir.write("N.CDX", FoxBuildCdx({def})), "CONTACT");
        Layout l = NotesLayout(n.w);
        l.want(1).want(4);
        IndexList list(0, INDEX_CDX, !descending);
        ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK) << message;
        EXPECT_EQ(table.h.reading->ascending, descending ? 0 : 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.contact);
            std::vector<int32_t> numbers;
            std::vector<std::string> texts;
            for (Read r = Lookup(l, &c.contact, 'N', true); r.got == 1; r = Lookup(l, &c.contact, 'N', false)) {
                EXPECT_EQ(r.answer, DRV_OK) << message;
                numbers.push_back(l.i32(1));
                const uint32_t value = l.u32(4);
                char* text = nullptr;
                ASSERT_EQ(FetchPersistentMemoField(&table.h, &value, &text, message), DRV_OK);
                texts.push_back(text ? text : "");
                uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
                FreePersistentMemoField(&table.h, &slot, message);
                ASSERT_LT(numbers.size(), 10u);
            }
            EXPECT_EQ(numbers, descending ? c.numbersDescending : c.numbers);
            EXPECT_EQ(texts, descending ? c.textsDescending : c.texts);
            EXPECT_EQ(table.h.pendingNotes, 0u);
        }
        Close(table);
    }
}

}  // namespace

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActNotes : public SessionTableTest {};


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
TEST_P(ActNotes, NoteLookupsDeliverEveryGroupWhateverTheWantedFields) {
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

INSTANTIATE_TEST_SUITE_P(Bindings, ActNotes, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

// --- A whole database, through the exports linked and loaded -------------------------
namespace act_pull {
namespace {

class ActNotesOverADatabase : public ActPullTest {};

TEST_P(ActNotesOverADatabase, NotesOfEachContactGatheredIntoOneMemo) {
    const ActTable& t = db_->notes;
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path("NOTES.NDB"))) << p.message;
    ASSERT_EQ(0u, p.describe()) << p.message;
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
            const uint32_t n = static_cast<uint32_t>(Number(p, p.columns[1]));  // NOTE_ID is record n
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, t.records.size());
            ASSERT_EQ(std::to_string(n), t.value(n, "NOTE_ID"));
            records.push_back(n);
            bool fetched = false;
            uint32_t answer = 9;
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
        for (const ActNote& note : db_->noteGroups) {
            if (note.contact != id) continue;
            expectedRecords.push_back(note.records.back());
            expectedTexts.push_back(Ansi(note.text));
            if (note.records.size() > 1) ++multi;
        }
        EXPECT_EQ(expectedRecords, records);
        EXPECT_EQ(expectedTexts, texts);
    }
    EXPECT_GT(multi, 0u) << "notes spanning several records";
}

// A note's text fetched long after its delivery: the text is fetched right
// after each delivery, as the report engine does, and once more for every
// note after the last lookup, the last note first. Each value still gives
// the same whole text, so a list is found by its own value whatever was
// written after it.
TEST_P(ActNotesOverADatabase, EveryNoteTextFetchedAgainAfterTheLookups) {
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path("NOTES.NDB"))) << p.message;
    ASSERT_EQ(0u, p.describe()) << p.message;
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;
    p.want([](int) { return false; });
    ASSERT_EQ(0u, p.initLookups(p.indexes)) << p.message;
    struct Delivered {
        uint32_t value;
        std::string text;
    };
    std::vector<Delivered> notes;
    size_t joined = 0;  // notes of more than one entry
    for (uint32_t contact : db_->contactIds) {
        const double value = contact;
        Read r = p.lookup(&value, 'N', true);
        for (; r.got == 1; r = p.lookup(&value, 'N', false)) {
            ASSERT_EQ(0u, r.answer) << p.message;
            const uint32_t list = U32(p.recordAt(p.columns[kNotesTextField]), 0);
            ASSERT_NE(0u, list) << "contact " << contact;
            bool fetched = false;
            uint32_t answer = 0;
            const std::string text = p.persistentMemo(list, &fetched, &answer);
            ASSERT_EQ(0u, answer) << p.message;
            notes.push_back({list, text});
        }
        ASSERT_EQ(0u, r.answer) << p.message;
    }
    for (const ActNote& n : db_->noteGroups) joined += n.records.size() > 1 ? 1 : 0;
    ASSERT_GT(notes.size(), 20u);
    ASSERT_GT(joined, 5u) << "the database has notes of several entries";
    std::set<uint32_t> values;
    for (const Delivered& n : notes) values.insert(n.value);
    EXPECT_EQ(notes.size(), values.size()) << "each note its own list";
    for (auto n = notes.rbegin(); n != notes.rend(); ++n) {
        SCOPED_TRACE(n->value);
        bool fetched = false;
        uint32_t answer = 0;
        EXPECT_EQ(n->text, p.persistentMemo(n->value, &fetched, &answer));
        EXPECT_EQ(0u, answer) << p.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActNotesOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull
