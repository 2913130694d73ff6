// FetchDataFileInfo and FetchDataFileIndexInfo: the field list and the
// index list the report engine is given for an open table.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include "SessionTables.h"

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActDescribe : public SessionTableTest {};

// --- Descriptions ------------------------------------------------------------------

// A compound index shows its expression in one form whatever its length
// (upper case, blanks removed, as the engine keeps it), and the key fields
// come from that form.
TEST_P(ActDescribe, CompoundExpressionsInOneFormWhateverTheirLength) {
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

INSTANTIATE_TEST_SUITE_P(Bindings, ActDescribe, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables
