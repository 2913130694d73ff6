// Memo fields: memo texts in the record buffer, persistent memos with their
// soft breaks, and memo block numbers without a memo file.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ActReadTable.h"
#include "SessionTables.h"

namespace {

using namespace act_read;

// --- Memo fields -----------------------------------------------------------------------

TEST_F(ActReadTest, MemoTextsInTheRecordBufferAreFetchedAndFreed) {
    MemoWriter memo(MemoWriter::Layout::Dbase3);
    const uint32_t block = memo.add("Hello \x82");
    dir.write("M.DBT", memo.bytes());
    DbfWriter w;
    w.field("ID", 'N', 4).field("NOTES", 'M', 10);
    w.record({"1", std::to_string(block)}).record({"2", ""});
    OpenData(table, w.write(dir, "M.DBF"));
    OpenMemo(table, MEMO_DBT, dir.file("M.DBT"), kDataMode);
    Layout l(w);
    l.host(1, HOST_STRING, 4).want(1);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    uint32_t text = 0;
    const uint32_t slot = l.u32(1);
    ASSERT_EQ(FetchMemoField(&slot, &text, message), DRV_OK);
    ASSERT_NE(text, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(text)), "Hello \x82");
    EXPECT_EQ(FreeMemoField(&text, message), DRV_OK);
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(l.u32(1), 0u);  // no memo
    uint32_t none = 0;
    EXPECT_EQ(FreeMemoField(&none, message), DRV_OK);
}

TEST_F(ActReadTest, MemoTextWithoutAMemoFileIsAnInvalidRequest) {
    DbfWriter w;
    w.field("NOTES", 'M', 10);
    w.record({"3"});
    OpenData(table, w.write(dir, "M.DBF"));
    Layout l(w);
    l.host(0, HOST_STRING, 4).want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    EXPECT_EQ(Flat(l).answer, DRV_INVALID);
}

struct PersistentCase {
    const char* what;
    MemoWriter::Layout layout;
    uint32_t kind;
    uint32_t mode;
};
const PersistentCase kPersistent[] = {
    {"dBASE III", MemoWriter::Layout::Dbase3, MEMO_DBT, 0x0501},
    {"dBASE IV", MemoWriter::Layout::Dbase4, MEMO_DBT, 0x0502},
    {"FoxPro", MemoWriter::Layout::Fox, MEMO_FPT, 0x0500},
};

TEST_F(ActReadTest, PersistentMemoTurnsSoftBreaksIntoCarriageReturns) {
    for (const PersistentCase& c : kPersistent) {
        SCOPED_TRACE(c.what);
        MemoWriter memo(c.layout, 64);
        const uint32_t block = memo.add("one\x8D\ntwo \x82\r\nend\x8D");
        dir.write("P.MEM", memo.bytes());
        DbfWriter w;
        w.field("NOTES", 'M', 10);
        w.record({std::to_string(block)});
        OpenData(table, w.write(dir, "P.DBF"));
        OpenMemo(table, c.kind, dir.file("P.MEM"), c.mode);
        for (uint16_t convert : {1, 0}) {
            table.h.convertMemo = convert;
            char* text = nullptr;
            ASSERT_EQ(FetchPersistentMemoField(&table.h, &block, &text, message), DRV_OK) << message;
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, convert ? "one\r\ntwo \xE9\r\nend\xEC" : "one\r\ntwo \x82\r\nend\x8D");
            uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
            EXPECT_EQ(FreePersistentMemoField(&table.h, &slot, message), DRV_OK);
        }
        const uint32_t zero = 0;
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(FetchPersistentMemoField(&table.h, &zero, &text, message), DRV_OK);
        EXPECT_EQ(text, nullptr);
        // A block beyond the file is the memo file's failure.
        const uint32_t beyond = 5000;
        EXPECT_EQ(FetchPersistentMemoField(&table.h, &beyond, &text, message), DRV_FAILED);
        EXPECT_EQ(text, nullptr);
        EXPECT_STRNE(message, "");
        Close(table);
    }
}

TEST_F(ActReadTest, SoftBreaksAreResolvedThroughALongMemo) {
    std::string long_text(70000, 'x');
    long_text.replace(69000, 2, "\x8D\n");
    long_text.replace(10, 2, "\x8D\n");
    MemoWriter memo(MemoWriter::Layout::Dbase4);
    const uint32_t block = memo.add(long_text);
    dir.write("L.DBT", memo.bytes());
    DbfWriter w;
    w.field("NOTES", 'M', 10);
    w.record({std::to_string(block)});
    OpenData(table, w.write(dir, "L.DBF"));
    OpenMemo(table, MEMO_DBT, dir.file("L.DBT"), 0x0502);
    char* text = nullptr;
    ASSERT_EQ(FetchPersistentMemoField(&table.h, &block, &text, message), DRV_OK) << message;
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(std::strlen(text), 70000u);
    EXPECT_EQ(text[10], '\r');
    EXPECT_EQ(text[69000], '\r');
    uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
    FreePersistentMemoField(&table.h, &slot, message);
    EXPECT_EQ(slot, 0u);
}

}  // namespace

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActMemo : public SessionTableTest {};


// A memo slot of host type 13 holds the memo's block number, which needs no
// memo file: a table whose memo file is too short for either layout (opened
// without one) delivers its records with the block number, and the memo
// then has no text.
TEST_P(ActMemo, AMemoBlockNumberWithoutAMemoFile) {
    TempDir dir;
    DbfWriter w;
    w.field("NAME", 'C', 10).field("NOTES", 'M', 10);
    w.record({"Smith", "3"});
    const std::string path = w.write(dir, "T.DBF");
    dir.write("T.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    dir.write("T.dbt", std::string("short"));
    Pull p(driver_);
    ASSERT_EQ(0u, p.openRecognised(path)) << p.message;
    EXPECT_EQ(0u, U32(SlotPtr(p.slot), 16)) << "no memo file";
    ASSERT_EQ(0u, p.describe()) << p.message;
    p.want([](int) { return false; });
    ASSERT_EQ(kHostMemo, p.columns[1].hostType);
    uint16_t isTable = 9;
    ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
    Read r = p.first();
    ASSERT_EQ(0u, r.answer) << p.message;
    ASSERT_EQ(1, r.got);
    EXPECT_EQ(3u, U32(p.recordAt(p.columns[1]), 0));
    bool fetched = true;
    uint32_t answer = 9;
    EXPECT_EQ("", p.persistentMemo(3, &fetched, &answer));
    EXPECT_FALSE(fetched);
    EXPECT_EQ(0u, answer);
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActMemo, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables
