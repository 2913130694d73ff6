// The raw group file (GROUPS.MUD and its like): a file of fixed records that
// is no table, opened, read in group order and looked up by group number
// without the engine.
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

// --- Raw group files --------------------------------------------------------------------

std::vector<uint8_t> RawRecord(char kind, uint32_t group, uint32_t owner, const std::string& name) {
    std::vector<uint8_t> r(160, ' ');
    r[4] = static_cast<uint8_t>(kind);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", group);
    std::memcpy(&r[14], hex, 8);
    std::snprintf(hex, sizeof hex, "%08x", owner);
    std::memcpy(&r[22], hex, 8);
    const std::string quoted = "\"" + name + "\"";
    std::memcpy(&r[38], quoted.data(), quoted.size());
    std::memcpy(&r[90], "\"About it \"", 11);
    return r;
}

struct RawFile {
    std::vector<uint8_t> bytes;
    RawFile() {
        const struct {
            char kind;
            uint32_t group;
            const char* name;
        } records[] = {{'g', 9, "Nine"}, {'x', 7, "skip"}, {'g', 7, "Seven \x82"}, {'h', 1, "skip"}, {'g', 7, "Again"}};
        for (auto& r : records) {
            std::vector<uint8_t> b = RawRecord(r.kind, r.group, 0xAB, r.name);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
    }
};

// The groups layout of a raw file's field list.
Layout RawLayout() {
    DbfWriter none;
    Layout l(none);
    l.pseudo("GROUP_ID", 'N', 8, HOST_DOUBLE, 8).pseudo("OWNER_ID", 'N', 8, HOST_DOUBLE, 8);
    l.pseudo("NAME", 'C', 52, HOST_STRING, 52).pseudo("DESCRIPTION", 'C', 52, HOST_STRING, 52);
    return l;
}

TEST_F(ActReadTest, RawFileDeliversOnlyGroupRecords) {
    OpenRaw(table, dir.write("G.MUD", RawFile().bytes));
    Layout l = RawLayout();
    l.want(0, true, true).want(1).want(2, true, true).want(3);
    ASSERT_EQ(Init(l), DRV_OK);
    // By group number, the count asked for or not.
    std::vector<std::string> names;
    for (Read r = Flat(l); r.got == 1; r = Next(l)) {
        names.push_back(l.text(2));
        EXPECT_EQ(l.dbl(1), 171.0 * 100);
        EXPECT_EQ(l.text(3), "About it");
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Seven \xE9", "Again", "Nine"}));
    uint32_t count = 0;
    ASSERT_EQ(NRecurringRecordsToRead(&table.h, &count, message), DRV_OK);
    EXPECT_EQ(count, 3u);
    names.clear();
    for (Read r = Flat(l); r.got == 1; r = Next(l)) {
        names.push_back(l.text(2));
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Seven \xE9", "Again", "Nine"}));
    EXPECT_EQ(l.dbl(0), 900.0);
    EXPECT_EQ(l.rawDbl(0), 900.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(2))), "Nine");
}

TEST_F(ActReadTest, RawFileLookupByGroupNumber) {
    OpenRaw(table, dir.write("G.MUD", RawFile().bytes));
    Layout l = RawLayout();
    l.want(2);
    IndexList list(0, INDEX_RAW);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    EXPECT_EQ(table.h.rawIndexCount, 3);
    const double seven = 7, eight = 8;
    Read r = Lookup(l, &seven, 'N', true);
    EXPECT_EQ(r.answer, DRV_OK);
    ASSERT_EQ(r.got, 1);
    EXPECT_EQ(l.text(2), "Seven \xE9");
    EXPECT_EQ(Lookup(l, &seven, 'N', false).got, 0);
    EXPECT_EQ(Lookup(l, &eight, 'N', true).got, 0);
}

}  // namespace

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActRaw : public SessionTableTest {};

// --- Raw group files ----------------------------------------------------------------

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
TEST_P(ActRaw, GroupFilesAreReadInGroupOrderToTheirEnd) {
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

INSTANTIATE_TEST_SUITE_P(Bindings, ActRaw, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

// --- A whole database, through the exports linked and loaded -------------------------
namespace act_pull {
namespace {

class ActRawOverADatabase : public ActPullTest {};

TEST_P(ActRawOverADatabase, GroupInformationFileInGroupOrder) {
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(Path(db_->mudFile))) << p.message;
    EXPECT_EQ("groupInfo", p.tableName);
    ASSERT_EQ(0u, p.describe()) << p.message;
    ASSERT_EQ(4, p.fieldCount());
    p.want([](int i) { return i == 0 || i == 2; });
    ASSERT_EQ(0u, p.describeIndexes()) << p.message;

    // The groups sorted by number (records of other kinds are no groups).
    std::vector<ActGroupInfo> groups;
    for (const ActGroupInfo& g : db_->groupInfo)
        if (g.kind == 'g') groups.push_back(g);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ActGroupInfo& a, const ActGroupInfo& b) { return a.groupId < b.groupId; });
    uint32_t count = 0;
    ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_));
    EXPECT_EQ(groups.size(), count);
    uint16_t isTable = 9;
    ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
    EXPECT_EQ(0, isTable);

    size_t delivered = 0;
    for (Read r = p.first(); r.got == 1; r = p.next()) {
        ASSERT_EQ(0u, r.answer) << p.message;
        ASSERT_LT(delivered, groups.size());
        const ActGroupInfo& g = groups[delivered++];
        const Column* c = p.columns.data();
        EXPECT_EQ(g.groupId * 100.0, F64(p.recordAt(c[0]), 0));
        EXPECT_EQ(g.ownerId * 100.0, F64(p.recordAt(c[1]), 0));
        EXPECT_STREQ(TrimRight(Ansi(g.name)).c_str(), reinterpret_cast<const char*>(p.recordAt(c[2])));
        EXPECT_STREQ(TrimRight(Ansi(g.description)).c_str(), reinterpret_cast<const char*>(p.recordAt(c[3])));
        EXPECT_EQ(g.groupId * 100.0, F64(p.rawAt(c[0]), 0));
        EXPECT_EQ(g.name, std::string(reinterpret_cast<const char*>(p.rawAt(c[2]))).substr(0, g.name.size()));
    }
    EXPECT_EQ(groups.size(), delivered);
}

TEST_P(ActRawOverADatabase, GroupInformationByGroupNumber) {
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
        EXPECT_EQ(g.groupId * 100.0, F64(p.recordAt(p.columns[0]), 0));
        EXPECT_STREQ(TrimRight(Ansi(g.name)).c_str(), reinterpret_cast<const char*>(p.recordAt(p.columns[2])));
        r = p.lookup(&value, 'N', false);
        EXPECT_EQ(0u, r.answer);
        EXPECT_EQ(0, r.got);
    }
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActRawOverADatabase, BothBindings(), BindingName);

}  // namespace
}  // namespace act_pull
