// The ACT!-shaped database writer: every table, memo and index it writes
// reads back through the engine as the answer says; the lookup tags find each
// contact's rows and notes; the .MUD records hold their fields where ACT!
// keeps them; the same options give the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "EngineTest.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"

namespace {

// Every index open in these tests (MdxOpen, FoxOpen, NtxOpen) uses this one mode, so no test
// changes the files it reads.
constexpr uint32_t kIndexMode = 0x500;  // read-only, shared
// The mode every DataOpen here passes when it opens a table file.
constexpr uint32_t kDataMode = 0x501;
// The writer is asked for this many contacts; the lookup test then expects more than 40 / 3 = 13
// of them, so at least 14, to have rows in each table.
constexpr int kContacts = 40;
// SameOptionsGiveTheSameBytes writes again with this seed, expecting the same bytes, and with
// kSeed + 1, expecting a different contact table.
constexpr uint32_t kSeed = 7;

// resize pads with spaces or cuts to `length`. Character fields come back filled out to their
// field length, so the stored value is padded the same way before comparing.
std::string Padded(std::string text, size_t length) {
    text.resize(length, ' ');
    return text;
}

// The database is written once for the whole suite into one temporary directory. Every test only
// reads it, comparing the engine's answers with the ActDatabase description the writer returned.
class ActDbTest : public EngineTest {
protected:
    // Runs once before the first test of the suite. The options are the directory, the seed and
    // the contact count, and the returned description is the answer every test checks against.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        db_ = new ActDatabase(WriteActDatabase({dir_->path(), kSeed, kContacts}));
    }
    // Runs once after the last test; both shared objects are freed and their pointers cleared.
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
        db_ = nullptr;
        dir_ = nullptr;
    }
    // Date format 15 makes GetField on a D field give the same 8-digit text the writer stored. The
    // key decoders below pass the same format.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(SetDateFormat(15), XB_OK);  // YYYYMMDD
    }

    // Full path of a written file inside the suite's shared directory.
    static std::string Path(const std::string& name) { return dir_->file(name); }
    // The six tables every whole-database loop visits, the notes table included.
    static std::vector<const ActTable*> Tables() {
        return {&db_->contact, &db_->activity, &db_->history, &db_->email, &db_->groups, &db_->notes};
    }
    // The records of `t` whose CONT_ID is `id`, ascending.
    static std::vector<uint32_t> RowsOf(const ActTable& t, uint32_t id) {
        // Record numbers count from 1, as GotoRecord's do, and deleted records are included.
        // Example: if records 3 and 9 hold CONT_ID "17", RowsOf(t, 17) gives {3, 9}. A CONT_ID
        // that is not a number parses as 0.
        std::vector<uint32_t> rows;
        for (uint32_t n = 1; n <= t.records.size(); ++n)
            if (std::strtoul(t.value(n, "CONT_ID").c_str(), nullptr, 10) == id) rows.push_back(n);
        return rows;
    }

    // Shared by all tests of the suite; set in SetUpTestSuite and cleared in TearDownTestSuite.
    static TempDir* dir_;
    static ActDatabase* db_;
};

TempDir* ActDbTest::dir_ = nullptr;
ActDatabase* ActDbTest::db_ = nullptr;

// The shapes the driver meets: the 74-field contact layout with every field
// type, the 13-field notes layout, smaller tables, memos of every size,
// deleted records and code page 437 text.
TEST_F(ActDbTest, TheTablesHaveTheirShapes) {
    // Each field type is keyed by its letter, and N fields are split by decimals. An N field with
    // 2 decimals counts as "Ndec" and one with 0 as "Nint", so both numeric forms must occur.
    const ActTable& c = db_->contact;
    ASSERT_EQ(c.fields.size(), 74u);
    std::map<std::string, int> types;
    for (const DbfWriter::Field& f : c.fields)
        ++types[std::string(1, static_cast<char>(f.type)) + (f.type == 'N' ? (f.decimals ? "dec" : "int") : "")];
    for (const char* t : {"C", "Nint", "Ndec", "D", "L", "M"}) EXPECT_GT(types[t], 0) << t;

    // The notes layout the notes test depends on: field 2 holds an entry's text length, field 3
    // its group number (a decimal N), field 4 its text.
    const ActTable& n = db_->notes;
    ASSERT_EQ(n.fields.size(), 13u);
    const char kNoteTypes[] = "NNNNCDN";
    for (int i = 0; i < 7; ++i) EXPECT_EQ(n.fields[static_cast<size_t>(i)].type, kNoteTypes[i]) << i;
    EXPECT_GT(n.fields[3].decimals, 0);
    // Each of the smaller tables has fewer fields than the 74-field contact layout.
    for (const ActTable* t : {&db_->activity, &db_->history, &db_->email, &db_->groups})
        EXPECT_LT(t->fields.size(), 73u) << t->file;

    // Memo sizes: empty, small, past one block, many blocks, over 64 KiB.
    bool empty = false, small = false, pastBlock = false, manyBlocks = false, huge = false;
    // `memos` maps a block number to its text. The five flags need at least one memo in each band:
    // empty, under 200 bytes, 513 to 1023, over 2048, over 65536.
    for (const auto& [block, text] : c.memos) {
        empty |= text.empty();
        small |= !text.empty() && text.size() < 200;
        pastBlock |= text.size() > 512 && text.size() < 1024;
        manyBlocks |= text.size() > 2048;
        huge |= text.size() > 65536;
    }
    EXPECT_TRUE(empty && small && pastBlock && manyBlocks && huge);

    // Each table must hold some deleted records, but strictly fewer than size / 5 + 1. With 23
    // records that bound is 5, so 1 to 4 may be deleted.
    for (const ActTable* t : Tables()) {
        size_t deleted = 0;
        for (const ActRecord& r : t->records) deleted += r.deleted;
        EXPECT_GT(deleted, 0u) << t->file;
        EXPECT_LT(deleted, t->records.size() / 5 + 1) << t->file;
    }
    // Any byte at or above 0x80 in a contact's last or first name proves text outside plain ASCII
    // was written.
    bool oem = false;
    for (uint32_t r = 1; r <= c.records.size(); ++r)
        for (unsigned char ch : c.value(r, "LASTNAME") + c.value(r, "FIRSTNAME")) oem |= ch >= 0x80;
    EXPECT_TRUE(oem) << "accented names in code page 437";
    // At least five notes must span more than one record, so the notes test joins texts across
    // entries.
    size_t multi = 0;
    for (const ActNote& note : db_->noteGroups) multi += note.records.size() > 1;
    EXPECT_GE(multi, 5u);
}

// Every field of every record, every memo: as the answer says.
TEST_F(ActDbTest, EveryTableReadsBackAsWritten) {
    for (const ActTable* t : Tables()) {
        SCOPED_TRACE(t->file);
        // DataOpen reports through memoFlag, and the value chooses the DBT open mode below.
        int32_t data = -1, memoFlag = 0;
        ASSERT_EQ(DataOpen(&data, Path(t->file).c_str(), kDataMode, &memoFlag), XB_OK);
        int32_t count = 0;
        ASSERT_EQ(DataRecordCount(data, &count), XB_OK);
        ASSERT_EQ(static_cast<size_t>(count), t->records.size());
        // DataFieldInfo fills one entry per field and gives the longest field length, which sizes
        // the output buffer.
        std::vector<DataFieldInformation> info(t->fields.size() + 1);
        int32_t longest = 0;
        ASSERT_EQ(DataFieldInfo(data, &longest, info.data()), XB_OK);
        for (size_t i = 0; i < t->fields.size(); ++i) {
            EXPECT_EQ(info[i].name, t->fields[i].name);
            EXPECT_EQ(info[i].type, t->fields[i].type);
            EXPECT_EQ(info[i].length, t->fields[i].length);
        }

        // The memo file, opened as the driver opens it.
        int32_t memo = -1;
        // Only a memo file name ending in lowercase "fpt" is read as FoxPro; any other memo name
        // is opened as a DBT.
        const bool fox = t->memoFile.size() > 3 && t->memoFile.substr(t->memoFile.size() - 3) == "fpt";
        if (!t->memoFile.empty()) {
            if (fox) ASSERT_EQ(FptOpen(&memo, Path(t->memoFile).c_str(), 0x500), XB_OK);
            else ASSERT_EQ(DbtOpen(&memo, Path(t->memoFile).c_str(), memoFlag ? 0x502 : 0x501), XB_OK);
        }

        // The buffer is 16 bytes longer than the longest field, so a padded text and its
        // terminating zero fit.
        std::vector<char> out(static_cast<size_t>(longest) + 16);
        for (uint32_t n = 1; n <= t->records.size(); ++n) {
            const ActRecord& rec = t->records[n - 1];
            // A deleted record still positions, answering XB_W_DELETED, and its fields are read
            // and compared like any other's.
            ASSERT_EQ(GotoRecord(data, static_cast<int32_t>(n)), rec.deleted ? XB_W_DELETED : XB_OK) << n;
            for (size_t i = 0; i < t->fields.size(); ++i) {
                const DbfWriter::Field& f = t->fields[i];
                const std::string& want = rec.values[i];
                SCOPED_TRACE(f.name + " of record " + std::to_string(n));
                int32_t rc = GetField(data, static_cast<int32_t>(i), out.data());
                // An empty expected value marks a blank field. The engine answers XB_W_FIELD_CUT
                // for it, and its buffer is not compared.
                ASSERT_EQ(rc, want.empty() ? XB_W_FIELD_CUT : XB_OK);  // 212: a blank field
                if (want.empty()) continue;
                switch (f.type) {
                    case 'C':
                        // Character values come back zero-terminated and padded to the field
                        // length.
                        EXPECT_EQ(std::string(out.data()), Padded(want, f.length));
                        break;
                    // Numbers arrive as a double in the buffer's first 8 bytes and must equal the
                    // stored text parsed by strtod exactly.
                    case 'N': {
                        double v = 0;
                        std::memcpy(&v, out.data(), sizeof v);
                        EXPECT_EQ(v, std::strtod(want.c_str(), nullptr));
                        break;
                    }
                    case 'D':
                        EXPECT_EQ(std::string(out.data()), want);
                        break;
                    case 'L':
                        // A logical arrives as one byte: 1 for "T", 0 for any other stored value.
                        EXPECT_EQ(out[0], want == "T" ? 1 : 0);
                        break;
                    case 'M': {
                        // The field's value is the int32 block number, and the writer records that
                        // number as decimal text. The text fetched from that block must match the
                        // memo registered under it.
                        int32_t block = 0;
                        std::memcpy(&block, out.data(), sizeof block);
                        ASSERT_EQ(std::to_string(block), want);
                        char* text = nullptr;
                        uint32_t length = 0;
                        if (fox) ASSERT_EQ(FptGetTextAndLength(memo, block, &text, &length, 1u << 20, 0), XB_OK);
                        else ASSERT_EQ(DbtGetTextAndLength(memo, block, &text, &length, 0), XB_OK);
                        EXPECT_EQ(std::string(text, length), t->memos.at(static_cast<uint32_t>(block)));
                        // The memo text was allocated by the engine and is released with its own
                        // MemFree.
                        MemFree(text);
                        break;
                    }
                }
            }
        }
        // memo stays -1 when the table has no memo file, so nothing is closed then.
        if (memo >= 0) {
            EXPECT_EQ(fox ? FptClose(memo) : DbtClose(memo), XB_OK);
        }
        EXPECT_EQ(DataClose(data), XB_OK);
    }
}

// Every tag of every index file, walked from its first key to its last: the
// keys and records of the answer, in its order. Numeric and date keys turn
// back into their record's field value with the engine's key conversions.
TEST_F(ActDbTest, EveryIndexHoldsItsTagsInOrder) {
    for (const ActTable* t : Tables()) {
        for (const ActIndex& index : t->indexes) {
            SCOPED_TRACE(index.file);
            // A numeric or date tag's expression is its field's name.
            auto decodes = [&](const ActTag& tag, const uint8_t* key, uint32_t record) {
                // Character keys are checked only as bytes. Numeric and date keys are converted
                // back with the converter of the index's layout and compared with the record's
                // field named by the tag expression.
                if (tag.type == 'C') return;
                const std::string& value = t->value(record, tag.expression);
                double number = 0;
                char date[16] = {};
                if (tag.type == 'N') {
                    ASSERT_EQ(index.layout == 'M' ? MdxKeyToNumber(&number, key) : FoxKeyToNumber(&number, key), XB_OK);
                    EXPECT_EQ(number, std::strtod(value.c_str(), nullptr)) << record;
                } else {
                    ASSERT_EQ(index.layout == 'M' ? MdxKeyToDate(date, 15, key) : FoxKeyToDate(date, 15, key), XB_OK);
                    EXPECT_EQ(std::string(date), value) << record;
                }
            };
            const std::string path = Path(index.file);
            int32_t file = -1;
            uint8_t key[256];
            // 'M' is an MDX file of numbered tags, 'C' a compound Fox file of named tags; any
            // other layout is read as an NTX with a single expression.
            if (index.layout == 'M') {
                ASSERT_EQ(MdxOpen(&file, path.c_str(), kIndexMode), XB_OK);
                MdxFileInfoRecord fileInfo{};
                ASSERT_EQ(MdxFileInfo(file, &fileInfo), XB_OK);
                // The file must hold exactly the tags the writer listed, in the same order, since
                // tag i + 1 is compared with entry i.
                ASSERT_EQ(static_cast<size_t>(fileInfo.tagCount), index.tags.size());
                for (size_t i = 0; i < index.tags.size(); ++i) {
                    const ActTag& want = index.tags[i];
                    SCOPED_TRACE(want.name);
                    int32_t tag = 0;
                    ASSERT_EQ(MdxOpenTagByNumber(&tag, file, static_cast<int32_t>(i + 1)), XB_OK);
                    MdxTagInfoRecord info{};
                    ASSERT_EQ(MdxTagInfo(tag, &info), XB_OK);
                    EXPECT_STREQ(info.name, want.name.c_str());
                    EXPECT_EQ(info.keyLength, want.keyLength);
                    char expression[256] = {};
                    ASSERT_EQ(MdxTagExpression(tag, expression), XB_OK);
                    EXPECT_STREQ(expression, want.expression.c_str());
                    uint32_t record = 0;
                    // Each expected entry first checks the answer of the previous step. After the
                    // last entry, the walk must answer XB_W_NO_MORE_KEYS, so an extra or a missing
                    // key fails. Only the expected key's length of the buffer is compared.
                    int32_t rc = MdxFirst(tag, key, &record);
                    for (const ActTag::Entry& e : want.entries) {
                        ASSERT_EQ(rc, XB_OK);
                        ASSERT_EQ(std::string(reinterpret_cast<char*>(key), e.key.size()), e.key);
                        ASSERT_EQ(record, e.record);
                        decodes(want, key, record);
                        rc = MdxNext(tag, key, &record);
                    }
                    EXPECT_EQ(rc, XB_W_NO_MORE_KEYS);
                    EXPECT_EQ(MdxCloseTag(tag), XB_OK);
                }
                EXPECT_EQ(MdxClose(file), XB_OK);
            } else if (index.layout == 'C') {
                ASSERT_EQ(FoxOpen(&file, path.c_str(), kIndexMode), XB_OK);
                int32_t count = 0;
                FoxTagInfoRecord* list = nullptr;
                ASSERT_EQ(FoxTagList(file, &count, &list), XB_OK);
                ASSERT_EQ(static_cast<size_t>(count), index.tags.size());
                for (size_t i = 0; i < index.tags.size(); ++i) {
                    const ActTag& want = index.tags[i];
                    SCOPED_TRACE(want.name);
                    // Entries are compared from list index 1; entry 0 is not checked.
                    EXPECT_STREQ(list[i + 1].name, want.name.c_str()) << "tag entry " << i + 1;
                    EXPECT_EQ(list[i + 1].keyLength, want.keyLength);
                    int32_t tag = 0;
                    ASSERT_EQ(FoxOpenTag(&tag, file, want.name.c_str()), XB_OK);
                    // The key type is set from the answer's tag before the expression and keys are
                    // read.
                    ASSERT_EQ(FoxSetKeyType(tag, want.type), XB_OK);
                    char expression[256] = {};
                    ASSERT_EQ(FoxTagExpression(tag, expression), XB_OK);
                    EXPECT_STREQ(expression, want.expression.c_str());
                    int32_t record = 0;
                    int32_t rc = FoxFirst(tag, key, &record);
                    for (const ActTag::Entry& e : want.entries) {
                        ASSERT_EQ(rc, XB_OK);
                        ASSERT_EQ(std::string(reinterpret_cast<char*>(key), e.key.size()), e.key);
                        ASSERT_EQ(static_cast<uint32_t>(record), e.record);
                        decodes(want, key, static_cast<uint32_t>(record));
                        rc = FoxNext(tag, key, &record);
                    }
                    EXPECT_EQ(rc, XB_W_NO_MORE_KEYS);
                    EXPECT_EQ(FoxCloseTag(tag), XB_OK);
                }
                // The tag list is freed only after every tag has been opened by name from it.
                MemFree(list);
                EXPECT_EQ(FoxClose(file), XB_OK);
            } else {
                // An NTX has one expression and no tags, so only the first answer tag applies, and
                // its keys are checked as text without decoding.
                ASSERT_EQ(NtxOpen(&file, path.c_str(), kIndexMode), XB_OK);
                const ActTag& want = index.tags.at(0);
                char expression[256] = {};
                ASSERT_EQ(NtxExpression(file, expression), XB_OK);
                EXPECT_STREQ(expression, want.expression.c_str());
                int32_t record = 0;
                char* text = reinterpret_cast<char*>(key);
                int32_t rc = NtxFirst(file, text, &record);
                for (const ActTag::Entry& e : want.entries) {
                    ASSERT_EQ(rc, XB_OK);
                    ASSERT_EQ(std::string(text, e.key.size()), e.key);
                    ASSERT_EQ(static_cast<uint32_t>(record), e.record);
                    rc = NtxNext(file, text, &record);
                }
                EXPECT_EQ(rc, XB_W_NO_MORE_KEYS);
                EXPECT_GE(NtxClose(file), XB_OK);
            }
        }
    }
}

// The lookup tags where ACT! looks: the contact table's CONT_ID tag, the
// first tag of an MDX companion, the second of a compound one (the first for
// the notes). Seeking a contact's 12-character key and stepping while the
// key holds gives exactly the contact's rows, in record order.
TEST_F(ActDbTest, LookupTagsFindEachContactsRows) {
    struct Case {
        const ActTable* table;
        int tagNumber;  // MDX tag number or compound tag entry, from 1
    };
    const Case cases[] = {{&db_->contact, 1}, {&db_->history, 1}, {&db_->groups, 1},
                          {&db_->activity, 2}, {&db_->email, 2},  {&db_->notes, 1}};
    for (const Case& c : cases) {
        const ActIndex& index = c.table->indexes.at(0);
        SCOPED_TRACE(index.file);
        // lookupTag counts from 0 and tagNumber from 1: the contact's first tag is lookupTag 0.
        ASSERT_EQ(index.lookupTag, c.tagNumber - 1);
        const bool mdx = index.layout == 'M';
        int32_t file = -1, foxTag = 0;
        int32_t mdxTag = 0;
        if (mdx) {
            ASSERT_EQ(MdxOpen(&file, Path(index.file).c_str(), kIndexMode), XB_OK);
            ASSERT_EQ(MdxOpenTagByNumber(&mdxTag, file, c.tagNumber), XB_OK);
        } else {
            ASSERT_EQ(FoxOpen(&file, Path(index.file).c_str(), kIndexMode), XB_OK);
            int32_t count = 0;
            FoxTagInfoRecord* list = nullptr;
            ASSERT_EQ(FoxTagList(file, &count, &list), XB_OK);
            ASSERT_GE(count, c.tagNumber);
            // Compound tags open by name, taken from the list entry with the tag's number.
            ASSERT_EQ(FoxOpenTag(&foxTag, file, list[c.tagNumber].name), XB_OK);
            MemFree(list);
            // The contact key is character, so the tag is read with key type 'C'.
            ASSERT_EQ(FoxSetKeyType(foxTag, 'C'), XB_OK);
        }
        int found = 0;
        for (uint32_t id : db_->contactIds) {
            const std::vector<uint32_t> want = RowsOf(*c.table, id);
            const std::string search = ActContactKey(id);
            // The seek writes the found key back into this buffer. Comparing its first 12 bytes
            // with the search key tells when the contact's run of entries ends.
            uint8_t key[32] = {};
            std::memcpy(key, search.data(), search.size());
            std::vector<uint32_t> got;
            int32_t rc;
            if (mdx) {
                uint32_t record = 0;
                rc = MdxSeek(mdxTag, key, &record, kSeekEqual);
                // For contact 17, with rows 3 and 9, the seek finds 3, the next step finds 9, and
                // the following key differs, ending the loop.
                while (rc == XB_OK && std::memcmp(key, search.data(), 12) == 0) {
                    got.push_back(record);
                    rc = MdxNext(mdxTag, key, &record);
                }
            } else {
                int32_t record = 0;
                rc = FoxSeek(foxTag, key, &record, kSeekEqual);
                while (rc == XB_OK && std::memcmp(key, search.data(), 12) == 0) {
                    got.push_back(static_cast<uint32_t>(record));
                    rc = FoxNext(foxTag, key, &record);
                }
            }
            // A contact without rows must not be found. The seek either stops before a greater key
            // or runs past the end.
            if (want.empty()) {
                // Not found: before a greater key, or past the last one.
                EXPECT_TRUE(rc == XB_W_KEY_NOT_FOUND || rc == XB_W_NO_MORE_KEYS) << id << ": " << rc;
            }
            // Equal lengths and order mean equal keys are stored in record order, deleted rows
            // included.
            EXPECT_EQ(got, want) << "contact " << id;
            found += !want.empty();
        }
        // More than 40 / 3 = 13 contacts must have rows, so the seek is tested on hits as well as
        // misses.
        EXPECT_GT(found, kContacts / 3);
        if (mdx) {
            EXPECT_EQ(MdxCloseTag(mdxTag), XB_OK);
            EXPECT_EQ(MdxClose(file), XB_OK);
        } else {
            EXPECT_EQ(FoxCloseTag(foxTag), XB_OK);
            EXPECT_EQ(FoxClose(file), XB_OK);
        }
    }
}

// A contact's notes, read through the notes tag as ACT! reads them: runs of
// entries with one group number are one note, whose text is the entries'
// texts from the last to the first, each cut to its length field.
TEST_F(ActDbTest, NotesTagGivesEachContactsNotesInOrder) {
    const ActTable& t = db_->notes;
    int32_t data = -1, file = -1, tag = 0;
    // A null memo flag pointer: the notes fields read here are only N and C.
    ASSERT_EQ(DataOpen(&data, Path(t.file).c_str(), kDataMode, nullptr), XB_OK);
    // The notes index is a compound Fox file, and its lookup tag is entry 1.
    ASSERT_EQ(FoxOpen(&file, Path("NOTES.ndx").c_str(), kIndexMode), XB_OK);
    ASSERT_EQ(FoxOpenTagByNumber(&tag, file, 1), XB_OK);
    ASSERT_EQ(FoxSetKeyType(tag, 'C'), XB_OK);

    // The expected notes per contact, in noteGroups order, which must be the order the tag
    // delivers them.
    std::map<uint32_t, std::vector<const ActNote*>> want;
    for (const ActNote& n : db_->noteGroups) want[n.contact].push_back(&n);
    // One byte more than the text field, for the terminating zero.
    std::vector<char> text(t.fields[4].length + 1u);
    size_t notes = 0;
    for (uint32_t id : db_->contactIds) {
        SCOPED_TRACE("contact " + std::to_string(id));
        const std::string search = ActContactKey(id);
        uint8_t key[32] = {};
        std::memcpy(key, search.data(), search.size());
        int32_t record = 0;
        int32_t rc = FoxSeek(tag, key, &record, kSeekEqual);
        // The notes as groups of live entries: (group number, records, text).
        struct Got {
            double group;
            std::vector<uint32_t> records;
            std::string text;
        };
        std::vector<Got> got;
        // Only live records join a note. A deleted one answers XB_W_DELETED from GotoRecord and is
        // passed over.
        while (rc == XB_OK && std::memcmp(key, search.data(), 12) == 0) {
            if (GotoRecord(data, record) == XB_OK) {
                double group = 0, length = 0;
                ASSERT_EQ(GetField(data, 3, &group), XB_OK);
                ASSERT_EQ(GetField(data, 2, &length), XB_OK);
                ASSERT_EQ(GetField(data, 4, text.data()), XB_OK);
                // The entry's text is cut to its length field, so padding after it is dropped.
                std::string piece(text.data(), static_cast<size_t>(length));
                // A new note starts when the group number changes or the record does not directly
                // follow the last one. Two runs with the same number apart from each other stay
                // two notes.
                if (got.empty() || got.back().group != group ||
                    got.back().records.back() + 1 != static_cast<uint32_t>(record))
                    got.push_back({group, {}, ""});
                got.back().records.push_back(static_cast<uint32_t>(record));
                // Each piece is put in front, so the text runs from the last entry to the first:
                // records 10, 11 and 12 holding "a", "b" and "c" give "cba".
                got.back().text = piece + got.back().text;
            }
            rc = FoxNext(tag, key, &record);
        }
        // operator[] gives an empty list for a contact without notes, so then none may be found.
        const std::vector<const ActNote*>& expected = want[id];
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].group, expected[i]->group);
            EXPECT_EQ(got[i].records, expected[i]->records);
            EXPECT_EQ(got[i].text, expected[i]->text);
        }
        notes += got.size();
    }
    // The total over all contacts equals the written notes, so every note is reached through its
    // contact's key.
    EXPECT_EQ(notes, db_->noteGroups.size());
    EXPECT_EQ(FoxCloseTag(tag), XB_OK);
    EXPECT_EQ(FoxClose(file), XB_OK);
    EXPECT_EQ(DataClose(data), XB_OK);
}

// The .MUD file: 160-byte records, kind at byte 4, GROUP_ID and OWNER_ID as
// eight hexadecimal digits at 14 and 22, NAME and DESCRIPTION at 38 and 90
// from a double quote to the last double quote of their 52 bytes.
TEST_F(ActDbTest, MudRecordsHoldTheirFieldsAtTheirPlaces) {
    const std::vector<uint8_t> bytes = ReadWholeFile(Path(db_->mudFile));
    // The file has no header: its size is exactly one fixed-size record per group entry.
    ASSERT_EQ(bytes.size(), db_->groupInfo.size() * kMudRecordSize);
    // The text runs from the first byte, which must be a quote, to the last quote. Quotes inside
    // survive: a field holding "a"b" followed by spaces gives a"b.
    auto quoted = [](const std::string& field) {
        EXPECT_EQ(field[0], '"');
        size_t last = field.rfind('"');
        EXPECT_GT(last, 0u);
        return field.substr(1, last - 1);
    };
    size_t groups = 0, others = 0, innerQuotes = 0;
    for (size_t i = 0; i < db_->groupInfo.size(); ++i) {
        const ActGroupInfo& want = db_->groupInfo[i];
        // Record i occupies bytes i × kMudRecordSize up to, but not including, (i + 1) ×
        // kMudRecordSize.
        const std::string rec(bytes.begin() + static_cast<long>(i * kMudRecordSize),
                              bytes.begin() + static_cast<long>((i + 1) * kMudRecordSize));
        EXPECT_EQ(rec[kMudKind], want.kind);
        // The IDs are eight hexadecimal digits, parsed in base 16.
        EXPECT_EQ(std::strtoul(rec.substr(kMudGroupId, 8).c_str(), nullptr, 16), want.groupId);
        EXPECT_EQ(std::strtoul(rec.substr(kMudOwnerId, 8).c_str(), nullptr, 16), want.ownerId);
        EXPECT_EQ(quoted(rec.substr(kMudName, kMudTextWidth)), want.name);
        EXPECT_EQ(quoted(rec.substr(kMudDescription, kMudTextWidth)), want.description);
        (want.kind == 'g' ? groups : others) += 1;
        innerQuotes += want.name.find('"') != std::string::npos;
    }
    EXPECT_GE(groups, 3u);
    EXPECT_GE(others, 1u);
    // At least one name holding a quote tests that `quoted` ends at the last quote, not the first.
    EXPECT_GE(innerQuotes, 1u);
    // Every membership row names a group of the file.
    for (uint32_t n = 1; n <= db_->groups.records.size(); ++n) {
        // GROUP_ID in the membership table is decimal, while the .MUD file stores it in
        // hexadecimal. The two must match a record of kind 'g'.
        const uint32_t id = static_cast<uint32_t>(std::strtoul(db_->groups.value(n, "GROUP_ID").c_str(), nullptr, 10));
        bool known = false;
        for (const ActGroupInfo& g : db_->groupInfo) known |= g.kind == 'g' && g.groupId == id;
        EXPECT_TRUE(known) << id;
    }
}

// The same options give the same bytes; another seed other contacts.
TEST_F(ActDbTest, SameOptionsGiveTheSameBytes) {
    TempDir again, other;
    // A second database from the same options, in a fresh directory, must list the same files with
    // the same bytes.
    const ActDatabase second = WriteActDatabase({again.path(), kSeed, kContacts});
    ASSERT_EQ(second.files, db_->files);
    for (const std::string& name : db_->files)
        EXPECT_EQ(ReadWholeFile(again.file(name)), ReadWholeFile(Path(name))) << name;
    // Only the contact table is compared for the other seed, and it must differ.
    WriteActDatabase({other.path(), kSeed + 1, kContacts});
    EXPECT_NE(ReadWholeFile(other.file("CONTACT.DBF")), ReadWholeFile(Path("CONTACT.DBF")));
}

}  // namespace
