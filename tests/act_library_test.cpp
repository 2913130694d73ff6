// The open, description and close exports as the report engine meets them:
// the built library loaded at run time, each export taken by name, and every
// shared record read and written at its byte offsets.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "TempDir.h"

namespace {

class ActLibrary : public DriverSessionTest {
protected:
    TempDir dir_;
};

// A contact table of 74 fields with a memo field, its dBASE memo file and an
// MDX of three tags, the second numeric.
std::string WriteContact(const TempDir& dir) {
    DbfWriter w;
    w.version(0x83);
    w.field("LASTNAME", 'C', 20).field("FIRSTNAME", 'C', 15).field("COUNT", 'N', 9).field("NOTES", 'M', 10);
    for (int i = 4; i < 74; ++i) w.field("F" + std::to_string(i), 'C', 1);
    w.record({"SMITH", "JOHN", "12", "1"});
    std::vector<MdxTagDef> tags(3);
    tags[0].name = "NAME";
    tags[0].expression = "LASTNAME+FIRSTNAME";
    tags[0].keyLength = 35;
    tags[0].keys = {{CharKey("SMITH", 35), 1}};
    tags[1].name = "COUNTNUM";
    tags[1].expression = "COUNT";
    tags[1].type = 'N';
    tags[1].keyLength = 12;
    tags[1].keys = {{std::vector<uint8_t>(12, 0x34), 1}};
    tags[2].name = "LAST";
    tags[2].expression = "UPPER(LASTNAME)";
    tags[2].keyLength = 20;
    tags[2].switches = 0x18;  // descending
    tags[2].keys = {{CharKey("SMITH", 20), 1}};
    dir.write("CONTACT.mdx", BuildMdx(tags).bytes);
    MemoWriter memo(MemoWriter::Layout::Dbase3);
    memo.add("memo");
    dir.write("CONTACT.dbt", memo.bytes());
    return w.write(dir, "CONTACT.DBF");
}

TEST_P(ActLibrary, OpenDescribeChooseAndClose) {
    std::string path = WriteContact(dir_);
    uint16_t recognised = 0;
    uint32_t slot = 0;  // options 0: convert everything to ANSI
    char table[32] = "";
    char* tableBuffer = table;
    ASSERT_EQ(0u, driver_.OpenDataFileIfRecognizedVer14(path.c_str(), 0, &recognised, &slot, 1, &tableBuffer, message_)) << message_;
    EXPECT_EQ(1, recognised);
    EXPECT_STREQ("contact", table);
    ASSERT_NE(0u, slot);
    const void* record = reinterpret_cast<const void*>(static_cast<uintptr_t>(slot));
    EXPECT_EQ(2u, U32(record, 4));   // index kind: MDX
    EXPECT_EQ(1u, U32(record, 12));  // memo kind: .DBT
    EXPECT_EQ(0, U16(record, 20));   // the record owns its index name
    EXPECT_STREQ("CONTACT.mdx", Text(record, 22));
    EXPECT_EQ(1, U16(record, 60));
    EXPECT_EQ(1, U16(record, 62));

    // Fields: 74 and "RecordNo".
    void* fields = nullptr;
    ASSERT_EQ(0u, driver_.FetchDataFileInfo(slot, 0, &fields, message_)) << message_;
    ASSERT_NE(nullptr, fields);
    EXPECT_EQ(1, U16(fields, 0));
    ASSERT_EQ(75, U16(fields, 8));
    const uint8_t* fieldArray = static_cast<const uint8_t*>(Ptr(fields, 10));
    const uint8_t* count = fieldArray + 2 * kFieldDescSize;
    EXPECT_STREQ("COUNT", Text(count, 0));
    EXPECT_EQ(4, U16(count, 4));   // long
    EXPECT_EQ(4, U16(count, 6));
    EXPECT_EQ('N', U16(count, 16));
    EXPECT_EQ(35, U16(count, 18));  // after 20 + 15
    EXPECT_EQ(9, U16(count, 20));
    const uint8_t* notes = fieldArray + 3 * kFieldDescSize;
    EXPECT_EQ(13, U16(notes, 4));  // memo
    EXPECT_EQ(4, U16(notes, 20));
    const uint8_t* recordNo = fieldArray + 74 * kFieldDescSize;
    EXPECT_STREQ("RecordNo", Text(recordNo, 0));
    EXPECT_EQ(20 + 15 + 9 + 4 + 70, U16(recordNo, 18));
    EXPECT_EQ(12, U16(recordNo, 20));
    EXPECT_EQ(1, U16(recordNo, 14));

    // Indexes: the three tags.
    void* indexes = nullptr;
    ASSERT_EQ(0u, driver_.FetchDataFileIndexInfo(slot, fields, &indexes, message_)) << message_;
    ASSERT_NE(nullptr, indexes);
    ASSERT_EQ(3, U16(indexes, 0));
    const uint8_t* entries = static_cast<const uint8_t*>(Ptr(indexes, 2));
    const struct {
        const char* tag;
        const char* expression;
        uint16_t keyLength;
        uint16_t ascending;
        std::vector<uint16_t> keys;
    } expected[] = {
        {"NAME", "LASTNAME+FIRSTNAME (CONTACT.mdx)", 35, 1, {0, 1}},
        {"COUNTNUM", "COUNT (CONTACT.mdx)", 8, 1, {2}},
        {"LAST", "UPPER(LASTNAME) (CONTACT.mdx)", 20, 0, {0}},
    };
    for (int i = 0; i < 3; ++i) {
        const uint8_t* e = entries + i * kIndexDescSize;
        EXPECT_STREQ(expected[i].tag, Text(e, 24)) << i;
        EXPECT_STREQ(expected[i].expression, Text(e, 8)) << i;
        EXPECT_EQ(expected[i].keyLength, U16(e, 12)) << i;
        EXPECT_EQ(2, U16(e, 14)) << i;
        EXPECT_EQ(0, U16(e, 16)) << i;
        EXPECT_EQ(0, U16(e, 18)) << i;
        EXPECT_STREQ("CONTACT.mdx", Text(e, 20)) << i;
        EXPECT_EQ(expected[i].ascending, U16(e, 28)) << i;
        EXPECT_EQ(1, U16(e, 30)) << i;
        ASSERT_EQ(expected[i].keys.size(), U16(e, 2)) << i;
        const uint8_t* keys = static_cast<const uint8_t*>(Ptr(e, 4));
        for (size_t k = 0; k < expected[i].keys.size(); ++k) EXPECT_EQ(expected[i].keys[k], U16(keys, 2 * k)) << i;
    }

    // The report engine chooses the third tag and opens the table with it,
    // asking for field values to stay OEM.
    ChooseIndex(indexes, 2);
    uint32_t chosenSlot = 0x0004;
    ASSERT_EQ(0u, driver_.OpenDataFileAndIndexChoice(path.c_str(), 0, indexes, &chosenSlot, message_)) << message_;
    const void* chosen = reinterpret_cast<const void*>(static_cast<uintptr_t>(chosenSlot));
    EXPECT_EQ(2u, U32(chosen, 4));
    EXPECT_EQ(1, U16(chosen, 26));  // the tag is open
    EXPECT_EQ(0, U16(chosen, 62));  // field values stay OEM
    EXPECT_EQ(1, U16(chosen, 60));
    EXPECT_STREQ("CONTACT.mdx", Text(entries + 2 * kIndexDescSize, 20));

    EXPECT_EQ(0u, driver_.CloseDataFile(&chosenSlot, message_)) << message_;
    EXPECT_EQ(0u, driver_.FreeDataFileIndexInfo(&indexes, message_));
    EXPECT_EQ(0u, driver_.FreeDataFileInfo(&fields, message_));
    EXPECT_EQ(0u, driver_.CloseDataFile(&slot, message_)) << message_;
}

TEST_P(ActLibrary, AnswersForWhatCannotBeRead) {
    uint16_t recognised = 9;
    uint32_t slot = 0;
    char table[32] = "";
    char* tableBuffer = table;

    // Not a table: answer 0, not recognised.
    std::string text = dir_.write("TEXT.DBF", std::string(64, 'x'));
    EXPECT_EQ(0u, driver_.OpenDataAndIndexFileIfRecogVer14(text.c_str(), 0, &recognised, &slot, &tableBuffer, message_));
    EXPECT_EQ(0, recognised);
    EXPECT_EQ(0u, slot);

    // Encrypted: answer 4, not recognised.
    DbfWriter w;
    w.field("A", 'C', 5).record({"x"}).headerByte(15, 1);
    std::string encrypted = w.write(dir_, "SECRET.ADB");
    EXPECT_EQ(4u, driver_.OpenDataAndIndexFileIfRecogVer14(encrypted.c_str(), 0, &recognised, &slot, &tableBuffer, message_));
    EXPECT_EQ(0, recognised);

    // No companion index: answer 1 with a message; the record is closed later.
    DbfWriter plain;
    plain.field("A", 'C', 5).record({"x"});
    std::string history = plain.write(dir_, "PLAIN.HDB");
    message_[0] = '\0';
    EXPECT_EQ(1u, driver_.OpenDataAndIndexFileIfRecogVer14(history.c_str(), 0, &recognised, &slot, &tableBuffer, message_));
    EXPECT_EQ(1, recognised);
    EXPECT_STREQ("history", table);
    EXPECT_STRNE("", message_);
    EXPECT_EQ(0u, driver_.CloseDataFile(&slot, message_)) << message_;

    // A name without an extension: answer 7.
    std::string bare = plain.write(dir_, "BARE");
    slot = 0;
    EXPECT_EQ(7u, driver_.OpenDataAndIndexFileIfRecogVer14(bare.c_str(), 0, &recognised, &slot, &tableBuffer, message_));
    EXPECT_EQ(1, recognised);
    EXPECT_EQ(0u, driver_.CloseDataFile(&slot, message_)) << message_;

    // A raw group file.
    std::string mud = dir_.write("GROUPS.MUD", std::string(160, ' '));
    slot = 0;
    ASSERT_EQ(0u, driver_.OpenDataAndIndexFileIfRecogVer14(mud.c_str(), 0, &recognised, &slot, &tableBuffer, message_));
    EXPECT_EQ(1, recognised);
    EXPECT_STREQ("groupInfo", table);
    void* fields = nullptr;
    ASSERT_EQ(0u, driver_.FetchDataFileInfo(slot, 0, &fields, message_));
    EXPECT_EQ(4, U16(fields, 8));
    void* indexes = nullptr;
    ASSERT_EQ(0u, driver_.FetchDataFileIndexInfo(slot, fields, &indexes, message_));
    ASSERT_EQ(1, U16(indexes, 0));
    EXPECT_STREQ("STR (GROUP_ID,8)", Text(Ptr(indexes, 2), 8));
    EXPECT_EQ(6, U16(Ptr(indexes, 2), 14));

    // The groups list handed back for a table: kind 6 is no index kind of a
    // table, so the open answers 1 with the index warning. The entry then
    // owns the companion name, which the list's free releases.
    uint32_t chosenSlot = 0;
    EXPECT_EQ(1u, driver_.OpenDataFileAndIndexChoice(history.c_str(), 0, indexes, &chosenSlot, message_));
    EXPECT_STREQ("xBase warning: Index file PLAIN.hdx could not be opened for file PLAIN.HDB.", message_);
    EXPECT_EQ(0u, chosenSlot);
    const void* entry = Ptr(indexes, 2);
    EXPECT_STREQ("PLAIN.hdx", Text(entry, 20));
    EXPECT_EQ(0, U16(entry, 16));
    EXPECT_STREQ("STR (GROUP_ID,8)", Text(entry, 8));

    EXPECT_EQ(0u, driver_.FreeDataFileIndexInfo(&indexes, message_));
    EXPECT_EQ(0u, driver_.FreeDataFileInfo(&fields, message_));
    EXPECT_EQ(0u, driver_.CloseDataFile(&slot, message_));
}

// The session's end-of-test check sees a table left open, whichever way the
// driver is reached (linked: its counters; loaded: the process's open files).
TEST_P(ActLibrary, TheSessionSeesATableLeftOpen) {
    if (!session_.counts().inside && session_.counts().openFiles < 0)
        GTEST_SKIP() << "the loaded library tells nothing it holds and this system counts no open files";
    const std::string path = WriteContact(dir_);
    uint16_t recognised = 0;
    uint32_t slot = 0;
    char table[64] = "";
    char* buffer = table;
    ASSERT_TRUE(session_.nothingLeftBehind());
    ASSERT_EQ(0u, driver_.OpenDataFileIfRecognizedVer14(path.c_str(), 0, &recognised, &slot, 1, &buffer, message_))
        << message_;
    EXPECT_FALSE(session_.nothingLeftBehind());
    EXPECT_EQ(0u, driver_.CloseDataFile(&slot, message_)) << message_;
    EXPECT_TRUE(session_.nothingLeftBehind());
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActLibrary, BothBindings(), BindingName);

}  // namespace
