// A note's text fetched long after its delivery. The lookups of every
// contact's notes deliver each note with the value of its list in the
// note-list file; the text is fetched right after the delivery, as the
// report engine does, and once more for every note after the last lookup,
// the last note first: each value still gives the same whole text, so a
// list is found by its own value whatever was written after it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "TempDir.h"

namespace {

TEST(ActNoteLater, EveryNoteTextFetchedAgainAfterTheLookups) {
    DriverLibrary d;
    ASSERT_TRUE(d.load());
    char message[256];
    ASSERT_EQ(0u, d.InitPhysicalDatabase(message)) << message;
    TempDir dir;
    const ActDatabase db = WriteActDatabase({dir.path(), 11, 60});
    {
        Pull p(d);
        ASSERT_EQ(0u, p.openRecognised(db.directory + "/" + db.notes.file)) << p.message;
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
        for (uint32_t contact : db.contactIds) {
            const double value = contact;
            Read r = p.lookup(&value, 'N', true);
            for (; r.got == 1; r = p.lookup(&value, 'N', false)) {
                ASSERT_EQ(0u, r.answer) << p.message;
                const uint32_t list = U32(p.recordAt(p.columns[4]), 0);
                ASSERT_NE(0u, list) << "contact " << contact;
                bool fetched = false;
                uint32_t answer = 0;
                const std::string text = p.persistentMemo(list, &fetched, &answer);
                ASSERT_EQ(0u, answer) << p.message;
                notes.push_back({list, text});
            }
            ASSERT_EQ(0u, r.answer) << p.message;
        }
        for (const ActNote& n : db.noteGroups) joined += n.records.size() > 1 ? 1 : 0;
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
    EXPECT_EQ(0u, d.TermPhysicalDatabase(message));
}

}  // namespace
