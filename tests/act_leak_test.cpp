// Nothing outlives a reading: after a whole pull of an ACT! database (every
// table with its memos, the group file, ranges, lookups on every index kind
// and gathered note groups) the driver's heap blocks, the engine's memory
// blocks, the engine handles and the global blocks of note lists and joined
// note texts are back where they were. White-box: the exports are called as
// linked into this program, so that the driver's own counters can be read.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "LinkedDriver.h"
#include "PullAll.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "driver/DRIVER.h"

namespace {


// Reads to the end with every memo fetched and released; answers the
// records delivered.
size_t ReadAll(Pull& p) {
    size_t memos = 0;
    return ReadAllWithMemos(p, &memos);
}

TEST(ActLeakTest, AWholePullLeavesNothingBehind) {
    TempDir dir;
    const ActDatabase db = WriteActDatabase({dir.path(), 5, 40});
    DriverLibrary driver;
    BindLinked(driver);
    char message[256] = "";
    const HeldCounts start = HeldCounts::Linked();
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;
    const HeldCounts session = HeldCounts::Linked();

    // Every table, flat, with its memos.
    for (const char* file : {"CONTACT.DBF", "ACTIVITY.ADB", "HISTORY.HDB", "EMAIL.EDB", "GROUPS.GRP", "NOTES.NDB",
                             "GROUPS.MUD"}) {
        SCOPED_TRACE(file);
        Pull p(driver);
        ASSERT_EQ(0u, p.openRecognised(dir.file(file))) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 3 == 0; });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        uint32_t count = 0;
        ASSERT_EQ(0u, driver.NRecurringRecordsToRead(p.slot, &count, message));
        uint16_t isTable = 0;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        EXPECT_GT(ReadAll(p), 0u);
        EXPECT_EQ(0u, p.term());
    }

    // Lookups: compound tags (with the note groups), MDX tags through the
    // chosen-index open, the group file.
    for (const char* file : {"ACTIVITY.ADB", "EMAIL.EDB", "NOTES.NDB", "HISTORY.HDB", "GROUPS.GRP"}) {
        SCOPED_TRACE(file);
        const bool mdx = std::string(file) == "HISTORY.HDB" || std::string(file) == "GROUPS.GRP";
        Pull describer(driver), chosen(driver);
        ASSERT_EQ(0u, describer.openRecognised(dir.file(file))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        Pull* p = &describer;
        if (mdx) {
            ChooseIndex(describer.indexes, 0);
            ASSERT_EQ(0u, chosen.openChosen(dir.file(file), describer.indexes)) << chosen.message;
            ASSERT_EQ(0u, chosen.describe()) << chosen.message;
            p = &chosen;
        }
        p->want([](int i) { return i == 2; });
        ASSERT_EQ(0u, p->initLookups(describer.indexes)) << p->message;
        EXPECT_GT(LookUpContacts(*p, db.contactIds, std::string(file) == "NOTES.NDB"), 0u);
    }
    {
        Pull p(driver);
        ASSERT_EQ(0u, p.openRecognised(dir.file("GROUPS.MUD"))) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int) { return true; });
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        ASSERT_EQ(0u, p.initLookups(p.indexes)) << p.message;
        for (const ActGroupInfo& g : db.groupInfo) {
            const double value = g.groupId;
            EXPECT_EQ(g.kind == 'g' ? 1 : 0, p.lookup(&value, 'N', true).got);
        }
    }

    // A range on the contacts' NAME tag, and one through the NTX chosen as
    // the companion index of a copy of the table.
    TempDir ntxDir;
    const std::string ntxContact = ntxDir.copy(dir.file("CONTACT.DBF"), "CONTACT.DBF");
    ntxDir.copy(dir.file("CONTACT.dbt"), "CONTACT.dbt");
    ntxDir.copy(dir.file("CONTACT.ntx"), "CONTACT.mdx");
    for (uint32_t kind : {2u, 3u}) {
        SCOPED_TRACE(kind);
        Pull describer(driver), p(driver);
        ASSERT_EQ(0u, describer.openRecognised(dir.file("CONTACT.DBF"))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        ChooseIndex(list, 1);
        PutU16(static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + kIndexDescSize, kIndexKind,
               static_cast<uint16_t>(kind));
        ASSERT_EQ(0u, p.openChosen(kind == 2 ? dir.file("CONTACT.DBF") : ntxContact, list)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i % 4 == 0; });
        RangeBytes range(kHostString, "A", 1, "R", 1);
        uint16_t isTable = 0;
        ASSERT_EQ(0u, p.initWith(list, range.bytes, &isTable)) << p.message;
        EXPECT_GT(ReadAll(p), 0u);
    }

    EXPECT_TRUE(NothingLeftBehind(session, HeldCounts::Linked()));
    EXPECT_EQ(0u, driver.TermPhysicalDatabase(message));
    // The end of the session gives back what its start took.
    const HeldCounts end = HeldCounts::Linked();
    EXPECT_EQ(start.driverBlocks, end.driverBlocks);
    EXPECT_EQ(start.globalBlocks, end.globalBlocks);
    EXPECT_EQ(start.engineBlocks, end.engineBlocks);
}

}  // namespace
