// Opening ACT! tables and closing them: the recognising opens, the open with
// a chosen index, CloseDataFile, the names and companion files behind them,
// and the field and index descriptions as the opens leave them.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "FoxWriter.h"
#include "LeftBehind.h"
#include "MdxWriter.h"
#include "OpenedTables.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "SessionTables.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/MEMO.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"
#include "driver/RECORDS.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace opened_tables {
namespace {

// --- names -------------------------------------------------------------------

struct NameCase {
    const char* path;
    bool raw;
    const char* table;
    const char* companion;  // null: no extension, no companion
    const char* companionPath;
};
const NameCase kNames[] = {
    {"C:\\DATA\\CONTACT.DBF", false, "contact", "CONTACT.mdx", "C:\\DATA\\CONTACT.mdx"},
    {"C:\\DATA\\contact.dbf", false, "contact", "contact.mdx", "C:\\DATA\\contact.mdx"},
    {"x.adb", false, "activity", "x.adx", "x.adx"},
    {"D:X.HDB", false, "history", "X.hdx", "D:X.hdx"},
    {"/data/X.EDB", false, "email", "X.edx", "/data/X.edx"},
    {"X.GRP", false, "groups", "X.grx", "X.grx"},
    {"X.NDB", false, "note", "X.ndx", "X.ndx"},
    {"X.Dbf", false, "note", "X.hdx", "X.hdx"},        // mixed case: neither table nor index
    {"A.GRP\\B.ADB", false, "activity", "B.adx", "A.GRP\\B.adx"},  // table order decides
    {"A.DBF\\B.NDB", false, "contact", "B.ndx", "A.DBF\\B.ndx"},   // the index: the file name only
    {"\\ACT\\G.MUD", true, "groupInfo", "G.hdx", "\\ACT\\G.hdx"},
    {"C:\\DATA\\NOTES", false, "note", nullptr, nullptr},
    {"C:\\DATA\\X.D", false, "note", "X.hdx", "C:\\DATA\\X.hdx"},  // a short extension is replaced whole
};

TEST_F(ActOpenTest, PathsGiveTheirTableAndCompanionIndex) {
    for (const NameCase& c : kNames) {
        EXPECT_EQ(c.raw, IsRawGroupPath(c.path)) << c.path;
        EXPECT_STREQ(c.table, ActTableName(c.path, c.raw)) << c.path;
        PathParts parts;
        ASSERT_TRUE(SplitPath(c.path, &parts)) << c.path;
        char bare[kBareNameSize];
        lstrcpyA(bare, parts.name);
        lstrcatA(bare, parts.extension);
        char name[kBareNameSize] = "";
        ASSERT_EQ(c.companion != nullptr, CompanionName(parts, CompanionIndexLetters(bare), name)) << c.path;
        if (!c.companion) continue;
        EXPECT_STREQ(c.companion, name) << c.path;
        char path[kDriverPathSize];
        ASSERT_TRUE(CompanionPath(parts, name, path)) << c.path;
        EXPECT_STREQ(c.companionPath, path) << c.path;
    }
}

TEST_F(ActOpenTest, CompanionPathsAreOemAndBounded) {
    PathParts parts;
    ASSERT_TRUE(SplitPath("C:\\D\xE9P\\CONTACT.DBF", &parts));
    char path[kDriverPathSize];
    ASSERT_TRUE(CompanionPath(parts, "N\xE9.mdx", path));
    EXPECT_STREQ("C:\\D\x82P\\N\x82.mdx", path);
    EXPECT_FALSE(CompanionPath(parts, nullptr, path));
    std::string longName(kDriverPathSize, 'n');
    EXPECT_FALSE(CompanionPath(parts, longName.c_str(), path));
}

TEST_F(ActOpenTest, OnlyTheFileFormFailuresOfDataOpenMeanNotRecognised) {
    const int32_t notRecognised[] = {-256, -246, -239, -235, -231, -228, -220, -219, -218, -214, -212, -205, -204, -202};
    for (int32_t code = -300; code <= 0; ++code) {
        bool listed = std::find(std::begin(notRecognised), std::end(notRecognised), code) != std::end(notRecognised);
        EXPECT_EQ(listed, IsNotRecognisedResult(code)) << code;
    }
}

// --- the recognising opens ----------------------------------------------------

TEST_F(ActOpenTest, ContactTableOpensWithItsMdxAndDbt) {
    std::string path = WriteContact();
    Open o = Recognise(path);
    ASSERT_EQ(DRV_OK, o.answer) << message_;
    EXPECT_EQ(1, o.recognised);
    EXPECT_EQ("contact", o.table);
    DataFileHandle* r = o.record();
    EXPECT_EQ(INDEX_MDX, r->indexKind);
    EXPECT_EQ(MEMO_DBT, r->memoKind);
    EXPECT_NE(0u, r->memoHandle);
    EXPECT_EQ(0, r->indexNameNotOwned);
    EXPECT_STREQ("CONTACT.mdx", r->indexName);
    EXPECT_EQ(0, r->tagOpen);
    EXPECT_EQ(0, r->notesTable);
    EXPECT_EQ(0, r->rawFile);
    // The block buffer holds as many records as fit in 16383 bytes.
    int32_t blocks = 0;
    ASSERT_EQ(XB_OK, DataBufferSize(static_cast<int32_t>(r->dataHandle), &blocks, 1));
    EXPECT_EQ(static_cast<int32_t>(16383 / ContactTable().naturalRecordLength()), blocks);
    EXPECT_EQ(DRV_OK, Close(o.slot)) << message_;
}

TEST_F(ActOpenTest, OptionBitsChooseWhatStaysOem) {
    std::string path = WriteContact();
    const struct {
        uint32_t options;
        uint16_t convertFields;
        uint16_t convertMemo;
    } cases[] = {{0, 1, 1}, {0x0004, 0, 1}, {0x0008, 1, 0}, {0x000C, 0, 0}, {0xFFF3, 1, 1}};
    for (const auto& c : cases) {
        Open o = Recognise(path, c.options);
        ASSERT_EQ(DRV_OK, o.answer) << c.options;
        EXPECT_EQ(c.convertFields, o.record()->convertFields) << c.options;
        EXPECT_EQ(c.convertMemo, o.record()->convertMemo) << c.options;
        EXPECT_EQ(DRV_OK, Close(o.slot));
    }
}

TEST_F(ActOpenTest, OpenFlagZeroTouchesNothing) {
    std::string path = WriteContact();
    Open o = Recognise(path, 0x1234, 0);
    EXPECT_EQ(DRV_OK, o.answer);
    EXPECT_EQ(0, o.recognised);
    EXPECT_EQ(0x1234u, o.slot);
    EXPECT_EQ("unchanged", o.table);
}

TEST_F(ActOpenTest, OpenDataAndIndexFileIsTheRecognisingOpen) {
    std::string path = WriteContact();
    uint16_t recognised = 0;
    uint32_t slot = 0;
    char table[32] = "";
    char* buffer = table;
    ASSERT_EQ(DRV_OK, OpenDataAndIndexFileIfRecogVer14(path.c_str(), 7, &recognised, &slot, &buffer, message_));
    EXPECT_EQ(1, recognised);
    EXPECT_STREQ("contact", table);
    EXPECT_EQ(DRV_OK, Close(slot));
}

// Bytes of a length from a fixed seed, so that every run tries the same.
std::vector<uint8_t> RandomBytes(uint32_t seed, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Whatever is not a table stays unrecognised by the checks of the version
// byte, the header length, the descriptors and the record length; the date
// of the last update is no such check.
TEST_F(ActOpenTest, FilesThatAreNoTablesAreNotRecognised) {
    const std::vector<uint8_t> contact = ContactTable().bytes();
    std::vector<uint8_t> badVersion = contact;
    badVersion[0] = 0x00;
    std::vector<uint8_t> pe = Text(std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xFF\xFF\0\0", 16));
    pe.resize(512, 0);
    pe[0x3C] = 0x80;
    pe[0x80] = 'P', pe[0x81] = 'E';
    std::vector<uint8_t> zip = Text(std::string("PK\3\4\x14\0\0\0\x08\0", 10));
    zip.resize(200, 0x41);
    const struct {
        const char* what;
        bool exists;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"missing file", false, {}},
        {"empty file", true, {}},
        {"31-byte file", true, std::vector<uint8_t>(contact.begin(), contact.begin() + 31)},
        {"10-byte file", true, std::vector<uint8_t>(contact.begin(), contact.begin() + 10)},
        {"text file", true, std::vector<uint8_t>(100, 'x')},
        {"CSV text", true, Text("Name,Phone,City\r\nSmith,555-0100,Springfield\r\nJones,555-0199,Shelbyville\r\n")},
        {"zip archive", true, zip},
        {"PE file", true, pe},
        {"random bytes 1", true, RandomBytes(1, 4096)},
        {"random bytes 2", true, RandomBytes(2, 4096)},
        {"random bytes 3", true, RandomBytes(3, 300)},
        {"random bytes 4", true, RandomBytes(4, 70000)},
        {"bad version", true, badVersion},
    };
    for (const auto& c : cases) {
        std::string path = dir_.file("X.DBF");
        std::remove(path.c_str());
        if (c.exists) dir_.write("X.DBF", c.bytes);
        Open o = Recognise(path, 0x0004);
        EXPECT_EQ(DRV_OK, o.answer) << c.what;
        EXPECT_EQ(0, o.recognised) << c.what;
        EXPECT_EQ(0x0004u, o.slot) << c.what;
        EXPECT_EQ("unchanged", o.table) << c.what;
        ExpectBalanced(c.what);
    }
    Open o = Recognise(dir_.file("NOWHERE.MUD"));
    EXPECT_EQ(DRV_OK, o.answer);
    EXPECT_EQ(0, o.recognised);
}

// Writers store the year of the last update as year - 1900 (126 for 2026)
// or as two digits; a table and its MDX open whatever the date says.
TEST_F(ActOpenTest, TablesOfAnyDateAreRecognised) {
    const uint8_t years[] = {126, 120, 26, 4, 0, 255};
    for (uint8_t year : years) {
        std::vector<uint8_t> mdx = ContactMdx();
        mdx[1] = year;
        dir_.write("CONTACT.mdx", mdx);
        dir_.write("CONTACT.dbt", MemoFile());
        std::string path =
            ContactTable().headerByte(1, year).headerByte(2, 12).headerByte(3, 13).write(dir_, "CONTACT.DBF");
        Open o = Recognise(path);
        EXPECT_EQ(DRV_OK, o.answer) << int{year} << message_;
        EXPECT_EQ(1, o.recognised) << int{year};
        EXPECT_EQ("contact", o.table) << int{year};
        if (o.recognised) {
            EXPECT_EQ(DRV_OK, Close(o.slot));
        }
        ExpectBalanced("dated table");
    }
}

TEST_F(ActOpenTest, AnEncryptedTableIsClosedAgainAndAnswers4) {
    dir_.write("CONTACT.mdx", ContactMdx());
    std::string path = ContactTable().headerByte(15, 1).write(dir_, "CONTACT.DBF");
    Open o = Recognise(path, 0x0008);
    EXPECT_EQ(DRV_ENCRYPTED, o.answer);
    EXPECT_EQ(0, o.recognised);
    EXPECT_EQ(0x0008u, o.slot);
    ExpectBalanced("encrypted");

    DataFileIndexInfo choice = {};
    IndexDesc entry = {};
    entry.kind = INDEX_MDX;
    entry.fileNameNotOwned = 1;
    choice.count = 1;
    choice.entries = &entry;
    uint32_t slot = 0;
    EXPECT_EQ(DRV_ENCRYPTED, OpenDataFileAndIndexChoice(path.c_str(), 0, &choice, &slot, message_));
    EXPECT_EQ(0u, slot);
}

TEST_F(ActOpenTest, WithoutItsCompanionIndexTheOpenFailsAndTheRecordClosesCleanly) {
    dir_.write("CONTACT.dbt", MemoFile());
    std::string path = ContactTable().write(dir_, "CONTACT.DBF");
    Open o = Recognise(path);
    EXPECT_EQ(DRV_FAILED, o.answer);
    EXPECT_EQ(1, o.recognised);
    EXPECT_EQ("contact", o.table);
    EXPECT_STRNE("", message_);
    DataFileHandle* r = o.record();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(INDEX_NONE, r->indexKind);
    EXPECT_EQ(MEMO_NONE, r->memoKind);  // the memo step did not run
    EXPECT_EQ(XB_OK, GetLastResult());
    EXPECT_EQ(DRV_OK, Close(o.slot)) << message_;
}

TEST_F(ActOpenTest, AFileNameWithoutExtensionHasNoCompanionAndAnswers7) {
    std::string path = SmallTable().write(dir_, "NOTES");
    Open o = Recognise(path);
    EXPECT_EQ(DRV_INVALID, o.answer);
    EXPECT_EQ(1, o.recognised);
    EXPECT_EQ("note", o.table);
    EXPECT_EQ(1, o.record()->notesTable);
    EXPECT_EQ(INDEX_NONE, o.record()->indexKind);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

TEST_F(ActOpenTest, TheCompanionOpensAsFoxProWhenItIsNoMdx) {
    SmallTable().write(dir_, "X.ADB");
    dir_.write("X.adx", FoxBuildCdx({FoxTag("ALPHA", "A"), FoxTag("BRAVO", "B+C"), FoxTag("CHARLIE", "C")}));
    Open o = Recognise(dir_.file("X.ADB"));
    ASSERT_EQ(DRV_OK, o.answer) << message_;
    EXPECT_EQ("activity", o.table);
    EXPECT_EQ(INDEX_CDX, o.record()->indexKind);
    EXPECT_STREQ("X.adx", o.record()->indexName);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

// The memo step: which memo file opens, and as what.
TEST_F(ActOpenTest, TheMemoStepTakesTheDbtThenTheFpt) {
    MemoWriter dbase4(MemoWriter::Layout::Dbase4);
    dbase4.add("text");
    MemoWriter fox(MemoWriter::Layout::Fox, 64);
    fox.add("text");
    const struct {
        const char* what;
        uint8_t version;
        std::vector<uint8_t> dbt;  // empty: none
        std::vector<uint8_t> fpt;
        uint32_t answer;
        uint32_t kind;
        bool handle;
    } cases[] = {
        {"dBASE III memo", 0x83, MemoFile(), {}, DRV_OK, MEMO_DBT, true},
        {"dBASE IV memo under the memo flag", 0x8B, dbase4.bytes(), {}, DRV_OK, MEMO_DBT, true},
        {"memo flag, dBASE III memo: second try", 0x8B, MemoFile(), {}, DRV_OK, MEMO_DBT, true},
        {"FoxPro memo", 0x83, {}, fox.bytes(), DRV_OK, MEMO_FPT, true},
        {"a .dbt too short counts as none", 0x83, std::vector<uint8_t>(10, 0), fox.bytes(), DRV_OK, MEMO_DBT, false},
        {"an .fpt too short counts as none", 0x83, {}, std::vector<uint8_t>(10, 0), DRV_OK, MEMO_FPT, false},
        {"no memo file", 0x83, {}, {}, DRV_FAILED, MEMO_NONE, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("CONTACT.mdx", ContactMdx());
        if (!c.dbt.empty()) dir.write("CONTACT.dbt", c.dbt);
        if (!c.fpt.empty()) dir.write("CONTACT.fpt", c.fpt);
        std::string path = ContactTable().version(c.version).write(dir, "CONTACT.DBF");
        Open o = Recognise(path);
        EXPECT_EQ(c.answer, o.answer) << c.what << ": " << message_;
        ASSERT_NE(nullptr, o.record()) << c.what;
        EXPECT_EQ(c.kind, o.record()->memoKind) << c.what;
        EXPECT_EQ(c.handle, o.record()->memoHandle != 0) << c.what;
        if (c.answer == DRV_FAILED) {
            EXPECT_STREQ("xBase warning: Memo file could not be opened for file CONTACT.DBF.", message_) << c.what;
        }
        EXPECT_EQ(DRV_OK, Close(o.slot)) << c.what;
        ExpectBalanced(c.what);
    }
}

TEST_F(ActOpenTest, ARawGroupFileIsRecognisedWithoutTheEngine) {
    std::string path = dir_.write("GROUPS.MUD", std::string(2 * 160, ' '));
    const HeldCounts before = HeldCounts::Linked();
    Open o = Recognise(path, 0x000C);
    ASSERT_EQ(DRV_OK, o.answer);
    EXPECT_EQ(1, o.recognised);
    EXPECT_EQ("groupInfo", o.table);
    DataFileHandle* r = o.record();
    EXPECT_EQ(1, r->rawFile);
    EXPECT_EQ(INDEX_RAW, r->indexKind);
    EXPECT_EQ(r->dataHandle, r->indexHandle);
    EXPECT_EQ(before.handles, UsedHandleCount());
    EXPECT_EQ(0, r->convertFields);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

// --- the open with a chosen index -------------------------------------------------

class ChosenIndex : public ActOpenTest {
protected:
    // A choice list of one entry, as the report engine hands it back.
    // Releases the name an open stored in the entry (the list owns it).
    void DropChosenName() {
        if (entry_.fileNameNotOwned == 0) DriverFree(entry_.fileName);
        entry_.fileName = nullptr;
        entry_.fileNameNotOwned = 1;
    }
    void Choose(uint32_t kind, const char* tag) {
        DropChosenName();
        entry_ = IndexDesc{};
        entry_.kind = static_cast<uint16_t>(kind);
        entry_.tagName = const_cast<char*>(tag);
        entry_.fileNameNotOwned = 1;
        entry_.tagNameNotOwned = 1;
        choice_ = DataFileIndexInfo{};
        choice_.count = 1;
        choice_.entries = &entry_;
    }
    uint32_t OpenChosen(const std::string& path, uint32_t* slot) {
        return OpenDataFileAndIndexChoice(path.c_str(), 0, &choice_, slot, message_);
    }
    void TearDown() override {
        DropChosenName();
        ActOpenTest::TearDown();
    }
    IndexDesc entry_ = {};
    DataFileIndexInfo choice_ = {};
};

std::vector<uint8_t> IndexOfKind(uint32_t kind) {
    MdxTagDef tag = CharTag("ATAG", "A");
    FoxTagDef fox = FoxTag("ATAG", "A");
    NtxOptions ntx;
    ntx.expression = "A";
    switch (kind) {
        case INDEX_NDX: return BuildNdx(tag).bytes;
        case INDEX_MDX: return BuildMdx({tag, CharTag("BTAG", "B")}).bytes;
        case INDEX_NTX: return NtxWriter(ntx).build(NtxBalanced({{"ONE", 1}}, 4));
        case INDEX_IDX: return FoxBuildIdx(fox);
        default: return FoxBuildCdx({fox, FoxTag("BTAG", "B")});
    }
}

TEST_F(ChosenIndex, EachKindOpensTheCompanionAndIsDescribedAgain) {
    for (uint32_t kind = INDEX_NDX; kind <= INDEX_CDX; ++kind) {
        TempDir dir;
        dir.write("T.hdx", IndexOfKind(kind));
        std::string path = SmallTable().write(dir, "T.HDB");
        Choose(kind, "ATAG");
        uint32_t slot = 0x0004;
        ASSERT_EQ(DRV_OK, OpenChosen(path, &slot)) << kind << message_;
        DataFileHandle* r = RecordOf(slot);
        EXPECT_EQ(kind, r->indexKind);
        const bool tagged = kind == INDEX_MDX || kind == INDEX_CDX;
        EXPECT_EQ(tagged ? 1 : 0, r->tagOpen) << kind;
        EXPECT_STREQ("T.hdx", r->indexName) << kind;
        EXPECT_EQ(0, r->indexNameNotOwned) << kind;
        EXPECT_EQ(0, r->convertFields) << kind;
        EXPECT_STREQ("T.hdx", entry_.fileName) << kind;
        EXPECT_EQ(0, entry_.fileNameNotOwned) << kind;
        int32_t blocks = 0;
        ASSERT_EQ(XB_OK, DataBufferSize(static_cast<int32_t>(r->dataHandle), &blocks, 1));
        EXPECT_EQ(static_cast<int32_t>(2048 / SmallTable().naturalRecordLength()), blocks) << kind;

        DataFileInfo* fields = Fields(r);
        DataFileIndexInfo* indexes = Indexes(r, fields);
        ASSERT_NE(nullptr, indexes) << kind;
        ASSERT_EQ(1, indexes->count) << kind;
        const IndexDesc& e = indexes->entries[0];
        // A small table's entry is always of a tag-capable kind.
        EXPECT_EQ(kind == INDEX_CDX ? INDEX_CDX : INDEX_MDX, e.kind) << kind;
        // The history index of a compound file is read by its second tag.
        EXPECT_EQ(std::string(kind == INDEX_CDX ? "B" : "A") + " (T.hdx)", e.expression) << kind;
        EXPECT_EQ(tagged ? 1 : 0, r->tagOpen) << kind;
        Free(fields, indexes);
        EXPECT_EQ(DRV_OK, Close(slot)) << kind;
        DropChosenName();
        ExpectBalanced("kind " + std::to_string(kind));
    }
}

TEST_F(ChosenIndex, AnIndexThatCannotBeOpenedIsAWarningAndNothingStaysOpen) {
    const struct {
        const char* what;
        uint32_t kind;
        const char* tag;
        uint32_t fileKind;
        const char* message;
    } cases[] = {
        {"kind 0", INDEX_NONE, nullptr, INDEX_MDX,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
        {"kind 6", INDEX_RAW, nullptr, INDEX_MDX,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
        {"a kind no index has", 200, nullptr, INDEX_MDX,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
        {"no such tag", INDEX_MDX, "NOPE", INDEX_MDX,
         "xBase warning: Index file T.hdx (tag NOPE) could not be opened for file T.HDB."},
        {"no tag named", INDEX_MDX, nullptr, INDEX_MDX,
         "xBase warning: Index file T.hdx (tag ) could not be opened for file T.HDB."},
        {"no such compound tag", INDEX_CDX, "NOPE", INDEX_CDX,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
        {"not an NTX", INDEX_NTX, nullptr, INDEX_MDX,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
        {"no index file", INDEX_NDX, nullptr, INDEX_NONE,
         "xBase warning: Index file T.hdx could not be opened for file T.HDB."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.fileKind != INDEX_NONE) dir.write("T.hdx", IndexOfKind(c.fileKind));
        std::string path = SmallTable().write(dir, "T.HDB");
        Choose(c.kind, c.tag);
        uint32_t slot = 0;
        EXPECT_EQ(DRV_FAILED, OpenChosen(path, &slot)) << c.what;
        EXPECT_STREQ(c.message, message_) << c.what;
        EXPECT_EQ(0u, slot) << c.what;  // the record is gone
        DropChosenName();
        ExpectBalanced(c.what);
    }
}

TEST_F(ChosenIndex, TheChosenEntryMustBeOneOfTheList) {
    std::string path = SmallTable().write(dir_, "T.HDB");
    dir_.write("T.hdx", IndexOfKind(INDEX_MDX));
    Choose(INDEX_MDX, "ATAG");
    uint32_t slot = 0x1234;
    choice_.chosen = 1;
    EXPECT_EQ(DRV_INVALID, OpenChosen(path, &slot));
    choice_.entries = nullptr;
    choice_.chosen = 0;
    EXPECT_EQ(DRV_INVALID, OpenChosen(path, &slot));
    EXPECT_EQ(DRV_INVALID, OpenDataFileAndIndexChoice(path.c_str(), 0, nullptr, &slot, message_));
    EXPECT_EQ(0x1234u, slot);
}

TEST_F(ChosenIndex, ANameWithoutExtensionAnswers7AndKeepsTheRecord) {
    std::string path = SmallTable().write(dir_, "TDATA");
    Choose(INDEX_MDX, "ATAG");
    uint32_t slot = 0;
    EXPECT_EQ(DRV_INVALID, OpenChosen(path, &slot));
    ASSERT_NE(0u, slot);
    EXPECT_STREQ("TDATA", entry_.fileName);
    EXPECT_EQ(INDEX_NONE, RecordOf(slot)->indexKind);
    EXPECT_EQ(DRV_OK, Close(slot));
}

TEST_F(ChosenIndex, AMemoFileThatCannotBeOpenedClosesTheTable) {
    dir_.write("CONTACT.mdx", ContactMdx());
    std::string path = ContactTable().write(dir_, "CONTACT.DBF");
    Choose(INDEX_MDX, "LASTNAME");
    uint32_t slot = 0;
    EXPECT_EQ(DRV_FAILED, OpenChosen(path, &slot));
    EXPECT_STREQ("xBase warning: Memo file could not be opened for file CONTACT.DBF.", message_);
    EXPECT_EQ(0u, slot);
}

TEST_F(ChosenIndex, TheContactTableOpensWithItsChosenTag) {
    Open o = Recognise(WriteContact());
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* fields = Fields(o.record());
    DataFileIndexInfo* indexes = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, indexes);
    indexes->chosen = 1;
    uint32_t slot = 0;
    ASSERT_EQ(DRV_OK, OpenDataFileAndIndexChoice(dir_.file("CONTACT.DBF").c_str(), 0, indexes, &slot, message_))
        << message_;
    DataFileHandle* r = RecordOf(slot);
    EXPECT_EQ(INDEX_MDX, r->indexKind);
    EXPECT_EQ(1, r->tagOpen);
    EXPECT_EQ(MEMO_DBT, r->memoKind);
    EXPECT_STREQ("CONTACT.mdx", indexes->entries[1].fileName);  // the list's own copy was replaced
    // Describing the chosen record uses its open tag for that tag.
    DataFileIndexInfo* again = Indexes(r, fields);
    ASSERT_NE(nullptr, again);
    EXPECT_STREQ("FULLNAME", again->entries[1].tagName);
    EXPECT_EQ(1, r->tagOpen);
    FreeDataFileIndexInfo(&again, message_);
    EXPECT_EQ(DRV_OK, Close(slot));
    Free(fields, indexes);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

TEST_F(ChosenIndex, RawAndNotesTables) {
    Choose(INDEX_MDX, nullptr);
    uint32_t slot = 0;
    std::string mud = dir_.write("G.MUD", std::string(160, ' '));
    ASSERT_EQ(DRV_OK, OpenDataFileAndIndexChoice(mud.c_str(), 0, nullptr, &slot, message_));
    EXPECT_EQ(INDEX_RAW, RecordOf(slot)->indexKind);
    EXPECT_EQ(1, RecordOf(slot)->rawFile);
    EXPECT_EQ(DRV_OK, Close(slot));

    // A raw file that cannot be opened is a failure, not a success without a record.
    slot = 0x0008;
    EXPECT_EQ(DRV_FAILED, OpenDataFileAndIndexChoice(dir_.file("NONE.MUD").c_str(), 0, nullptr, &slot, message_));
    EXPECT_STREQ("xBase error: Could not open the file.", message_);
    EXPECT_EQ(0x0008u, slot);

    dir_.write("N.ndx", FoxBuildCdx({FoxTag("ATAG", "A")}));
    Choose(INDEX_CDX, "ATAG");
    slot = 0;
    ASSERT_EQ(DRV_OK, OpenChosen(SmallTable().write(dir_, "N.NDB"), &slot)) << message_;
    EXPECT_EQ(1, RecordOf(slot)->notesTable);
    EXPECT_EQ(DRV_OK, Close(slot));
}

// --- closing ----------------------------------------------------------------------

TEST_F(ActOpenTest, APartClosedAlreadyLeavesNothingToClose) {
    Open o = Recognise(WriteContact());
    ASSERT_EQ(DRV_OK, o.answer);
    ASSERT_EQ(XB_OK, DbtClose(static_cast<int32_t>(o.record()->memoHandle)));
    EXPECT_EQ(DRV_OK, Close(o.slot)) << message_;
    DataFileHandle* none = nullptr;
    EXPECT_EQ(DRV_OK, CloseDataFile(&none, message_));
    EXPECT_EQ(DRV_INVALID, CloseDataFile(nullptr, message_));
}

TEST_F(ActOpenTest, AFailedCloseKeepsTheRecordForAnotherTry) {
    std::string path = WriteContact();
    Open o = Recognise(path);
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileHandle* r = o.record();
    DataFile* data = static_cast<DataFile*>(HandleBlock(static_cast<int32_t>(r->dataHandle), XB_TYPE_DATA));
    ASSERT_NE(nullptr, data);
    // The data file's own file handle goes away behind the engine's back.
    ASSERT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(data->file)));
    EXPECT_EQ(DRV_FAILED, Close(o.slot));
    EXPECT_STRNE("", message_);
    EXPECT_EQ(XB_OK, GetLastResult());
    EXPECT_EQ(0u, r->memoHandle);       // closed
    EXPECT_EQ(INDEX_NONE, r->indexKind);  // closed
    // Give the engine a file it can close: the next close finishes.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    data->file = reinterpret_cast<FileHandle>(file);
    EXPECT_EQ(DRV_OK, Close(o.slot)) << message_;
}

}  // namespace
}  // namespace opened_tables

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

class ActOpen : public SessionTableTest {};

// --- The chosen-index open ------------------------------------------------------------

// The field list of a table whose directory is named like a notes table
// is the same whichever open made it: the notes layout follows the
// extension test that matched the table.
TEST_P(ActOpen, ADirectoryNamedLikeANotesTableMakesNoNotesTable) {
    TempDir dir;
    std::filesystem::create_directory(std::filesystem::path(dir.path()) / "A.NDB");
    const DbfWriter w = SmallTable();
    const std::string path = w.write(dir, "A.NDB/CONTACT.DBF");
    dir.write("A.NDB/CONTACT.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    Pull recognised(driver_), chosen(driver_);
    ASSERT_EQ(0u, recognised.openRecognised(path)) << recognised.message;
    EXPECT_EQ("contact", recognised.tableName);
    ASSERT_EQ(0u, recognised.describe()) << recognised.message;
    ASSERT_EQ(0u, recognised.describeIndexes()) << recognised.message;
    ASSERT_EQ(0u, chosen.openChosen(path, recognised.indexes)) << chosen.message;
    ASSERT_EQ(0u, chosen.describe()) << chosen.message;
    ASSERT_EQ(5, recognised.fieldCount());
    ASSERT_EQ(recognised.fieldCount(), chosen.fieldCount());
    for (int i = 0; i < chosen.fieldCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(Text(recognised.desc(i), kFieldName), Text(chosen.desc(i), kFieldName));
        EXPECT_EQ(U16(recognised.desc(i), kFieldHostType), U16(chosen.desc(i), kFieldHostType));
    }
    EXPECT_EQ(kHostString, U16(chosen.desc(4), kFieldHostType));
}

// The index file name the description handed out stays readable until the
// list is released: kept when the chosen open derives the same name, kept
// beside the new one when it derives another.
TEST_P(ActOpen, TheChosenOpenLeavesTheCallersNameValid) {
    const DbfWriter w = SmallTable();
    const std::vector<uint8_t> mdx = IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME");
    TempDir a, b;
    const std::string first = w.write(a, "T.DBF");
    a.write("T.mdx", mdx);
    const std::string same = w.write(b, "T.DBF");
    b.write("T.mdx", mdx);
    const std::string other = w.write(b, "U.DBF");
    b.write("U.mdx", mdx);
    Pull describer(driver_);
    ASSERT_EQ(0u, describer.openRecognised(first)) << describer.message;
    ASSERT_EQ(0u, describer.describe()) << describer.message;
    ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
    uint8_t* entry = ListEntry(describer.indexes, 0);
    const char* held = Text(entry, kIndexFile);
    ASSERT_STREQ("T.mdx", held);
    {
        Pull p(driver_);
        ASSERT_EQ(0u, p.openChosen(same, describer.indexes)) << p.message;
        EXPECT_EQ(held, Text(entry, kIndexFile)) << "the same name is kept";
    }
    {
        Pull p(driver_);
        ASSERT_EQ(0u, p.openChosen(other, describer.indexes)) << p.message;
        EXPECT_STREQ("U.mdx", Text(entry, kIndexFile));
        EXPECT_NE(held, Text(entry, kIndexFile));
    }
    EXPECT_STREQ("T.mdx", held) << "the text the caller holds";
}

// The chosen-index open of a file that is no table fails with a message:
// there is no record the caller could take for one.
TEST_P(ActOpen, TheChosenOpenOfAMissingOrNonTableFileFails) {
    const DbfWriter w = SmallTable();
    TempDir dir;
    const std::string path = w.write(dir, "T.DBF");
    dir.write("T.mdx", IndexFile(kMdx, {{TextKey("Smith", 10), 1}}, 10, false, "NAME"));
    const std::string garbage = dir.write("G.DBF", std::string("this is no table at all, only text"));
    Pull describer(driver_);
    ASSERT_EQ(0u, describer.openRecognised(path)) << describer.message;
    ASSERT_EQ(0u, describer.describe()) << describer.message;
    ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
    for (const std::string& file : {dir.file("MISSING.DBF"), garbage, dir.file("NONE.MUD")}) {
        SCOPED_TRACE(file);
        Pull p(driver_);
        EXPECT_EQ(1u, p.openChosen(file, describer.indexes));
        EXPECT_STRNE("", p.message);
        EXPECT_EQ(0u, p.slot) << "no record is handed out";
    }
}

// --- Names outside ASCII and in another letter case --------------------------------

// The name the file system holds for an ANSI name of the Latin-1 letters:
// the same bytes on Windows, UTF-8 on Linux.
std::string OnDisk(const std::string& ansi) {
#if defined(_WIN32)
    return ansi;
#else
    std::string out;
    for (unsigned char c : ansi) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
#endif
}

// Writes a file by its narrow name as the system takes it (no path
// conversion on the way).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void MakeDirectory(const std::string& path) {
#if defined(_WIN32)
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
#else
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
#endif
}

// A contact-shaped table with a memo field, a dBASE memo file and an MDX
// whose tag name and expression hold a letter outside ASCII (OEM in the
// file, as dBASE writes it): GR\x99SSE over the field GR\x99SSE.
DbfWriter MemoTable() {
    DbfWriter w;
    w.version(0x83);
    w.field("NAME", 'C', 10).field("ID", 'N', 4).field("GR\x99SSE", 'C', 6).field("B", 'C', 2).field("NOTES", 'M', 10);
    w.record({"Smith", "1", "XL", "", "1"});
    return w;
}

std::vector<uint8_t> MemoTableIndex() {
    MdxTagDef tag;
    tag.name = "GR\x99SSE";
    tag.expression = "GR\x99SSE";
    tag.keyLength = 6;
    tag.keys = {{CharKey("XL", 6), 1}};
    return BuildMdx({tag}).bytes;
}

std::vector<uint8_t> MemoTableMemos() {
    MemoWriter memo(MemoWriter::Layout::Dbase3);
    memo.add("the memo text");
    return memo.bytes();
}

// Opens `path` (ANSI) by recognition, then by choice with the description's
// own entry, and reads its record with the memo each time.
// `indexName`: the companion's name as the description shows it (ANSI).
void ExpectReadable(DriverLibrary& driver, const std::string& path, const std::string& indexName) {
    Pull recognised(driver), chosen(driver);
    ASSERT_EQ(0u, recognised.openRecognised(path)) << recognised.message;
    ASSERT_EQ(1, recognised.recognised);
    ASSERT_EQ(0u, recognised.describe()) << recognised.message;
    ASSERT_EQ(0u, recognised.describeIndexes()) << recognised.message;
    // The description in ANSI: the tag and the expression with their letter.
    const uint8_t* entry = ListEntry(recognised.indexes, 0);
    EXPECT_STREQ(indexName.c_str(), Text(entry, kIndexFile));
    EXPECT_STREQ("GR\xD6SSE", Text(entry, kIndexTag));
    EXPECT_EQ(0, std::strncmp("GR\xD6SSE", Text(entry, kIndexExpression), 6)) << Text(entry, kIndexExpression);
    ASSERT_EQ(1, U16(entry, kIndexKeyCount));
    EXPECT_EQ(2, U16(Ptr(entry, kIndexKeys), 0));
    // Handed back as it is, the tag opens again.
    ChooseIndex(recognised.indexes, 0);
    PutU16(ListEntry(recognised.indexes, 0), kIndexKind, kMdx);
    ASSERT_EQ(0u, chosen.openChosen(path, recognised.indexes)) << chosen.message;
    ASSERT_EQ(0u, chosen.describe()) << chosen.message;
    for (Pull* p : {&recognised, &chosen}) {
        SCOPED_TRACE(p == &chosen ? "chosen" : "recognised");
        p->want([](int) { return false; });
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p->init(nullptr, &isTable)) << p->message;
        Read r = p->first();
        ASSERT_EQ(0u, r.answer) << p->message;
        ASSERT_EQ(1, r.got);
        EXPECT_STREQ("Smith", reinterpret_cast<const char*>(p->recordAt(p->columns[0])));
        const Column& memo = p->columns[4];
        ASSERT_EQ(kHostMemo, memo.hostType);
        bool fetched = false;
        uint32_t answer = 9;
        EXPECT_EQ("the memo text", p->persistentMemo(U32(p->recordAt(memo), 0), &fetched, &answer));
        EXPECT_EQ(0u, answer) << p->message;
    }
}

// A table, its index and its memo file in a directory and under names with
// letters outside ASCII: the caller names them in ANSI, and the driver opens
// the files it named.
TEST_P(ActOpen, NamesWithLettersOutsideAscii) {
    TempDir dir;
    const std::string folder = dir.path() + "/K\xFCndendaten \xFC";  // Kündendaten ü
    MakeDirectory(OnDisk(folder));
    const std::string name = folder + "/Stra\xDF" "e \xE9\xF1";  // Straße éñ
    WriteFile(OnDisk(name + ".DBF"), MemoTable().bytes());
    WriteFile(OnDisk(name + ".mdx"), MemoTableIndex());
    WriteFile(OnDisk(name + ".dbt"), MemoTableMemos());
    ExpectReadable(driver_, name + ".DBF", "Stra\xDF" "e \xE9\xF1.mdx");
    // A group file there too.
    WriteFile(OnDisk(folder + "/Gr\xFCppen.MUD"), RawRecord('g', 7, "Seven"));
    Pull raw(driver_);
    ASSERT_EQ(0u, raw.openRecognised(folder + "/Gr\xFCppen.MUD")) << raw.message;
    EXPECT_EQ(1, raw.recognised);
    ASSERT_EQ(0u, raw.describe()) << raw.message;
    raw.want([](int) { return false; });
    uint16_t isTable = 9;
    ASSERT_EQ(0u, raw.init(nullptr, &isTable)) << raw.message;
    Read r = raw.first();
    ASSERT_EQ(1, r.got);
    EXPECT_STREQ("Seven", reinterpret_cast<const char*>(raw.recordAt(raw.columns[2])));
}

// The files of a table copied with every name in capitals, as a Windows disk
// may hold them: the companions the driver derives (T.mdx, T.dbt) are found
// whatever the letter case, as Windows finds them.
TEST_P(ActOpen, CompanionFilesInAnotherLetterCase) {
    TempDir dir;
    const std::string path = MemoTable().write(dir, "CONTACT.DBF");
    dir.write("CONTACT.MDX", MemoTableIndex());
    dir.write("CONTACT.DBT", MemoTableMemos());
    ExpectReadable(driver_, path, "CONTACT.mdx");
    // Only the letter case is ignored.
    TempDir other;
    MemoTable().write(other, "CONTACT.DBF");
    other.write("CONTACT.MDXX", MemoTableIndex());
    Pull p(driver_);
    EXPECT_EQ(1u, p.openRecognised(other.file("CONTACT.DBF")));
}

INSTANTIATE_TEST_SUITE_P(Bindings, ActOpen, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

// --- Open, describe, choose and close, through the exports linked and loaded -----
namespace session_tables {
namespace {

class ActOpenAndClose : public SessionTableTest {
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

TEST_P(ActOpenAndClose, OpenDescribeChooseAndClose) {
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

TEST_P(ActOpenAndClose, AnswersForWhatCannotBeRead) {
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
TEST_P(ActOpenAndClose, TheSessionSeesATableLeftOpen) {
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

INSTANTIATE_TEST_SUITE_P(Bindings, ActOpenAndClose, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables

