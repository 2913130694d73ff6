// The raw group file (GROUPS.MUD and its like): a file of fixed records
// that is no table, opened, read in group order and looked up by group number
// without the engine.
#include <gtest/gtest.h>

#include "SessionTables.h"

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
