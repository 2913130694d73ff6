// The notes table: its note groups gathered into one memo, its sort key,
// and lookups that deliver every group.
#include <gtest/gtest.h>

#include "ActPullDatabase.h"
#include "SessionTables.h"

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

INSTANTIATE_TEST_SUITE_P(Bindings, ActNotesOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull
