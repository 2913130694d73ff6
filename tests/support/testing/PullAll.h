// Reading a whole table as the report engine does, for the tests that run
// the report engine's sequence over and over.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DriverLibrary.h"

// Reads to the end, every memo slot (host type 13) fetched as a persistent
// memo and released; each answer must be 0. Answers the records delivered;
// *memos counts the memo texts handed out. Stops after 100,000 records, so
// that a read that never ends fails rather than hangs.
inline size_t ReadAllWithMemos(Pull& p, size_t* memos) {
    size_t delivered = 0;
    for (Read r = p.first(); r.got == 1; r = p.next()) {
        EXPECT_EQ(0u, r.answer) << p.message;
        ++delivered;
        for (const Column& c : p.columns) {
            if (c.hostType != kHostMemo || c.type != 'M') continue;
            bool fetched = false;
            uint32_t answer = 9;
            p.persistentMemo(U32(p.recordAt(c), 0), &fetched, &answer);
            EXPECT_EQ(0u, answer) << p.message;
            *memos += fetched;
        }
        if (delivered > 100000) break;
    }
    return delivered;
}

// Looks every contact up (first and following calls while the key matches);
// answers the records delivered. With `notes` (the notes table), the note
// text of each record is fetched and released. At most 1,000 records a
// contact, so that a lookup that never ends fails rather than hangs.
inline size_t LookUpContacts(Pull& p, const std::vector<uint32_t>& contacts, bool notes) {
    size_t delivered = 0;
    for (uint32_t id : contacts) {
        const double value = id;
        size_t matches = 0;
        for (Read r = p.lookup(&value, 'N', true); r.got == 1; r = p.lookup(&value, 'N', false)) {
            EXPECT_EQ(0u, r.answer) << p.message;
            ++delivered;
            if (notes) {
                bool fetched = false;
                p.persistentMemo(U32(p.recordAt(p.columns[4]), 0), &fetched);
                EXPECT_TRUE(fetched);
            }
            if (++matches > 1000) break;
        }
    }
    return delivered;
}
