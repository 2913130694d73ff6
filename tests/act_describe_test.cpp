// FetchDataFileInfo and FetchDataFileIndexInfo: the field list and the
// index list the report engine is given for an open table: host types of
// every field type, the contact, notes and group-file layouts, key fields
// from index expressions, and the index entries of every index kind.
//
// Two kinds of case. White-box cases (linked only) call the exports linked
// into the program and read the driver's records through its own structs.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
//
// Two kinds of case. White-box cases (linked only) open the engine handles
// themselves and fill the driver's records through its own structs, to reach
// states the exports alone cannot make and to read the driver's records.
// Cases through the exports run once linked into the program and once with
// the built library loaded by name (DriverSession.h), on the shared records'
// byte offsets; each ends with the check that nothing was left behind.
#include <gtest/gtest.h>

#include "OpenedTables.h"
#include "SessionTables.h"


// --- White-box: the driver's records read through its own structs ---------------
namespace opened_tables {
namespace {

// ActDescribeTest reuses ActOpenTest as it stands. The cases below rely on its helpers (Recognise,
// Fields, Indexes, Free, Close, dir_, message_) and on its ExpectBalanced check.
class ActDescribeTest : public ActOpenTest {};

// --- field description ----------------------------------------------------------

struct MapCase {
    // The type letter, length and decimals given to MapField, and the HostMapping it is expected
    // to return.
    uint8_t type;
    int32_t length;
    int32_t decimals;
    HostMapping host;
};
// Expected mappings. For 'N' the host type follows length and decimals: 9,0 gives HOST_LONG of 4
// bytes, 10,0 gives HOST_DOUBLE of 8, and 5,2 and 3,0 are both widened to 8. 'C' gets a host
// length one past its width (20 gives 21). Memo letters always get width 4, whatever their length.
// Each lower-case letter maps like its upper-case pair, except that 'd' 10 and 'l' 3 shrink to 8
// and 1.
const MapCase kMappings[] = {
    {'C', 20, 0, {20, HOST_STRING, 21}},   {'c', 300, 1, {300, HOST_STRING, 301}},
    {'D', 8, 0, {8, HOST_DATE, 4}},        {'d', 10, 0, {8, HOST_DATE, 4}},
    {'N', 9, 0, {9, HOST_LONG, 4}},        {'N', 10, 0, {10, HOST_DOUBLE, 8}},
    {'N', 5, 2, {8, HOST_DOUBLE, 8}},      {'N', 3, 0, {8, HOST_LONG, 4}},
    {'f', 9, 0, {9, HOST_LONG, 4}},        {'F', 20, 4, {20, HOST_DOUBLE, 8}},
    {'L', 1, 0, {1, HOST_BOOL, 2}},        {'l', 3, 0, {1, HOST_BOOL, 2}},
    {'M', 10, 0, {4, HOST_MEMO, 4}},       {'m', 4, 0, {4, HOST_MEMO, 4}},
    {'G', 10, 0, {10, HOST_STRING, 1}},    {'B', 10, 0, {10, HOST_STRING, 1}},
};

// Width, host type and host length are checked one by one, so a failure names the part that
// differed. The `what` label reads like "N5,2".
TEST_F(ActDescribeTest, FieldTypesMapToHostValues) {
    for (const MapCase& c : kMappings) {
        HostMapping h = MapField(c.type, c.length, c.decimals);
        std::string what = std::string(1, static_cast<char>(c.type)) + std::to_string(c.length) + "," + std::to_string(c.decimals);
        EXPECT_EQ(c.host.width, h.width) << what;
        EXPECT_EQ(c.host.hostType, h.hostType) << what;
        EXPECT_EQ(c.host.hostLength, h.hostLength) << what;
    }
}

// The contact layout has 74 source fields plus an appended RecordNo entry, hence a count of 75.
// Offsets are running sums of the mapped widths, not of the source lengths, so an 'M' field of any
// length moves the next offset by only 4.
TEST_F(ActDescribeTest, TheContactTableIsDescribedWithRecordNo) {
    std::string path = WriteContact();
    Open o = Recognise(path);
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* info = Fields(o.record());
    ASSERT_NE(nullptr, info);
    const DbfWriter table = ContactTable();
    ASSERT_EQ(75, info->count);
    EXPECT_EQ(1, info->one);
    EXPECT_EQ(nullptr, info->tableName);
    EXPECT_EQ(0, info->zero6);
    uint16_t offset = 0;
    // Only the 74 source fields are compared here. Entry 74 is the appended one and is checked
    // after the loop.
    for (int i = 0; i < 74; ++i) {
        const DbfWriter::Field& source = table.fields()[static_cast<size_t>(i)];
        const FieldDesc& f = info->fields[i];
        HostMapping h = MapField(source.type, source.length, source.decimals);
        // Entry 8 is expected under kAnsiName instead of the name written to the table.
        EXPECT_STREQ(i == 8 ? kAnsiName : source.name.c_str(), f.name) << i;
        EXPECT_EQ(source.type, f.typeLetter) << i;
        EXPECT_EQ(offset, f.offset) << i;
        EXPECT_EQ(h.width, f.width) << i;
        EXPECT_EQ(source.decimals, f.decimals) << i;
        EXPECT_EQ(h.hostType, f.hostType) << i;
        EXPECT_EQ(h.hostLength, f.hostLength) << i;
        EXPECT_EQ(0u, f.zero8) << i;
        EXPECT_EQ(0, f.zero12) << i;
        EXPECT_EQ(1, f.one14) << i;
        // The cast keeps the running sum in the uint16_t width of FieldDesc::offset; a sum past
        // 65535 would wrap.
        offset = static_cast<uint16_t>(offset + h.width);
    }
    // RecordNo starts where the last source field ends and is described as a 12-wide 'N' mapped to
    // HOST_LONG.
    const FieldDesc& recordNo = info->fields[74];
    EXPECT_STREQ("RecordNo", recordNo.name);
    EXPECT_EQ('N', recordNo.typeLetter);
    EXPECT_EQ(offset, recordNo.offset);
    EXPECT_EQ(12, recordNo.width);
    EXPECT_EQ(0, recordNo.decimals);
    EXPECT_EQ(HOST_LONG, recordNo.hostType);
    EXPECT_EQ(4, recordNo.hostLength);
    // FreeDataFileInfo takes the address of the pointer, not the pointer itself.
    EXPECT_EQ(DRV_OK, FreeDataFileInfo(&info, message_));
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

// Cases: 73 fields give 73 entries and 75 give 75, both without RecordNo. Only exactly 74 fields
// add the 75th entry.
TEST_F(ActDescribeTest, OnlySeventyFourFieldsMakeTheContactLayout) {
    const struct {
        int fields;
        int entries;
    } cases[] = {{73, 73}, {74, 75}, {75, 75}};
    for (const auto& c : cases) {
        // Each case gets a fresh directory, so the CONTACT.mdx and CONTACT.dbt files written here
        // sit beside that case's table.
        TempDir dir;
        dir.write("CONTACT.mdx", ContactMdx());
        dir.write("CONTACT.dbt", MemoFile());
        Open o = Recognise(ContactTable(c.fields).write(dir, "CONTACT.DBF"));
        ASSERT_EQ(DRV_OK, o.answer) << c.fields;
        DataFileInfo* info = Fields(o.record());
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(c.entries, info->count) << c.fields;
        // RecordNo must be the last entry exactly when the entry count differs from the field
        // count.
        EXPECT_EQ(c.entries != c.fields, std::string("RecordNo") == info->fields[info->count - 1].name) << c.fields;
        FreeDataFileInfo(&info, message_);
        EXPECT_EQ(DRV_OK, Close(o.slot));
    }
}

// Cases: 13 fields give 14 entries and 5 give 6, because SortNotes is appended. Below 5 fields
// nothing is added and every entry keeps 'C'. An ASSERT failing inside the loop ends the whole
// test, not just that case.
TEST_F(ActDescribeTest, TheNotesTableShowsItsTextAsMemoAndAddsSortNotes) {
    const struct {
        int fields;
        int entries;
    } cases[] = {{13, 14}, {5, 6}, {4, 4}, {1, 1}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("X.ndx", FoxBuildCdx({FoxTag("NOTE", "A")}));
        Open o = Recognise(SmallTable(c.fields).write(dir, "X.NDB"));
        ASSERT_EQ(DRV_OK, o.answer) << c.fields << message_;
        // The .NDB name alone makes the table "note" and sets notesTable right at recognition.
        EXPECT_EQ("note", o.table);
        EXPECT_EQ(1, o.record()->notesTable);
        DataFileInfo* info = Fields(o.record());
        ASSERT_NE(nullptr, info);
        ASSERT_EQ(c.entries, info->count) << c.fields;
        // With at least 5 fields, entry 4 is TEXT, shown with type letter 0 as a 4-byte memo.
        // SortNotes is placed directly after the last real field.
        if (c.fields >= 5) {
            const FieldDesc& text = info->fields[4];
            EXPECT_STREQ("TEXT", text.name);
            EXPECT_EQ(0, text.typeLetter);
            EXPECT_EQ(HOST_MEMO, text.hostType);
            EXPECT_EQ(4, text.hostLength);
            const FieldDesc& sort = info->fields[c.fields];
            const FieldDesc& last = info->fields[c.fields - 1];
            EXPECT_STREQ("SortNotes", sort.name);
            EXPECT_EQ('C', sort.typeLetter);
            EXPECT_EQ(last.offset + last.width, sort.offset);
            EXPECT_EQ(48, sort.width);
            EXPECT_EQ(HOST_STRING, sort.hostType);
            EXPECT_EQ(48, sort.hostLength);
        } else {
            for (int i = 0; i < info->count; ++i) EXPECT_EQ('C', info->fields[i].typeLetter) << c.fields;
        }
        FreeDataFileInfo(&info, message_);
        EXPECT_EQ(DRV_OK, Close(o.slot));
    }
}

TEST_F(ActDescribeTest, ARawGroupFileHasTheFourGroupFields) {
    // 160 bytes of filler are enough for a .MUD name to be recognised as a raw group file. The
    // four fields come from fixed positions, not from the bytes.
    Open o = Recognise(dir_.write("G.MUD", std::string(160, 'x')));
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* info = Fields(o.record());
    ASSERT_NE(nullptr, info);
    // OWNER_ID ends at 30 while NAME starts at 38, so the expected layout leaves an 8-byte gap.
    // NAME at 38 + 52 ends exactly where DESCRIPTION starts at 90.
    const struct {
        const char* name;
        uint16_t type, offset, width, hostType, hostLength;
    } expected[] = {
        {"GROUP_ID", 'N', 14, 8, HOST_DOUBLE, 8},
        {"OWNER_ID", 'N', 22, 8, HOST_DOUBLE, 8},
        {"NAME", 'C', 38, 52, HOST_STRING, 52},
        {"DESCRIPTION", 'C', 90, 52, HOST_STRING, 52},
    };
    ASSERT_EQ(4, info->count);
    for (int i = 0; i < 4; ++i) {
        const FieldDesc& f = info->fields[i];
        EXPECT_STREQ(expected[i].name, f.name);
        EXPECT_EQ(expected[i].type, f.typeLetter);
        EXPECT_EQ(expected[i].offset, f.offset);
        EXPECT_EQ(expected[i].width, f.width);
        EXPECT_EQ(0, f.decimals);
        EXPECT_EQ(expected[i].hostType, f.hostType);
        EXPECT_EQ(expected[i].hostLength, f.hostLength);
        EXPECT_EQ(1, f.one14);
    }
    // A raw group file describes one index: INDEX_RAW, keyed on field 0 through "STR
    // (GROUP_ID,8)", with null file and tag names that are flagged as not owned.
    DataFileIndexInfo* indexes = Indexes(o.record(), info);
    ASSERT_NE(nullptr, indexes);
    ASSERT_EQ(1, indexes->count);
    EXPECT_EQ(0, indexes->chosen);
    EXPECT_EQ(4, indexes->word8);
    EXPECT_EQ(0, indexes->word10);
    const IndexDesc& e = indexes->entries[0];
    EXPECT_EQ(1, e.groups);
    ASSERT_EQ(1, e.keyFieldCount);
    EXPECT_EQ(0, e.keyFields[0]);
    EXPECT_STREQ("STR (GROUP_ID,8)", e.expression);
    EXPECT_EQ(8, e.keyLength);
    EXPECT_EQ(INDEX_RAW, e.kind);
    EXPECT_EQ(1, e.fileNameNotOwned);
    EXPECT_EQ(1, e.tagNameNotOwned);
    EXPECT_EQ(nullptr, e.fileName);
    EXPECT_EQ(nullptr, e.tagName);
    EXPECT_EQ(1, e.ascending);
    EXPECT_EQ(1, e.one30);
    Free(info, indexes);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

// The out pointers are preset to 1, so the test can tell that the fetch wrote null rather than
// leaving the old value. Freeing those null results still answers DRV_OK.
TEST_F(ActDescribeTest, FetchesWithoutARecordAnswer7AndLeaveNoList) {
    DataFileInfo* fields = reinterpret_cast<DataFileInfo*>(1);
    EXPECT_EQ(DRV_INVALID, FetchDataFileInfo(nullptr, 0, &fields, message_));
    EXPECT_EQ(nullptr, fields);
    DataFileIndexInfo* indexes = reinterpret_cast<DataFileIndexInfo*>(1);
    EXPECT_EQ(DRV_INVALID, FetchDataFileIndexInfo(nullptr, nullptr, &indexes, message_));
    EXPECT_EQ(nullptr, indexes);
    EXPECT_EQ(DRV_OK, FreeDataFileInfo(&fields, message_));
    EXPECT_EQ(DRV_OK, FreeDataFileIndexInfo(&indexes, message_));
}

// --- key fields -------------------------------------------------------------------

TEST_F(ActDescribeTest, KeyFieldsComeFromTheExpression) {
    // "X" and "x" differ only in case, to separate an exact plain-part match from an identifier
    // match.
    const char* names[] = {"LASTNAME", "FIRSTNAME", "BORN", "COUNT", "X", "x"};
    // Zero-initialised descriptors with only names set; the cases show the names are all
    // KeyFieldsOf needs to find key fields.
    FieldDesc descs[6] = {};
    for (int i = 0; i < 6; ++i) descs[i].name = const_cast<char*>(names[i]);
    DataFileInfo fields = {};
    fields.count = 6;
    fields.fields = descs;
    const struct {
        const char* expression;
        uint16_t capacity;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"LASTNAME", 7, {0}},
        {"LASTNAME+FIRSTNAME", 7, {0, 1}},
        {"LASTNAME + FIRSTNAME", 7, {0, 1}},           // parts with blanks: by identifiers
        {"UPPER(LASTNAME)+DTOS(BORN)", 7, {0, 2}},
        {"lastname+firstname", 7, {0, 1}},             // plain parts match case-sensitively only
        {"STR(COUNT,9)+CITY", 7, {3}},                 // numbers and unknown names match nothing
        {"FIRSTNAME+LASTNAME+FIRSTNAME", 7, {1, 0, 1}},
        {"x", 7, {5}},                                 // exact part: the field of that case
        {"UPPER(x)", 7, {4, 5}},                       // identifier: every field of that name
        {"UPPER(X)+X+X+X+X", 3, {4, 5, 4}},            // never more than the room
        {"COUNT+COUNT+COUNT", 2, {3, 3}},
        {"", 7, {}},
        {"+", 7, {}},
        {"LASTNAME+", 7, {0}},
    };
    for (const auto& c : cases) {
        // The list is one slot longer than the capacity and is filled with 0xFFFF. The check below
        // then proves that nothing is written past the capacity.
        std::vector<uint16_t> list(c.capacity + 1, 0xFFFF);
        // Worked example: "UPPER(X)+X+X+X+X" with room 3. The identifier in UPPER(X) matches both
        // X and x (4 and 5), the first plain X adds 4, and the list is then full.
        uint16_t count = KeyFieldsOf(c.expression, &fields, list.data(), c.capacity);
        EXPECT_EQ(c.keys, std::vector<uint16_t>(list.begin(), list.begin() + count)) << c.expression;
        EXPECT_EQ(0xFFFF, list[c.capacity]) << c.expression;
    }
    uint16_t list[2];
    // Without a field list nothing can match, so the count is 0.
    EXPECT_EQ(0, KeyFieldsOf("LASTNAME", nullptr, list, 2));
}

TEST_F(ActDescribeTest, TheCompoundTagEntryFollowsTheIndexName) {
    const struct {
        const char* name;
        int32_t entry;
        int32_t tag;
    } cases[] = {
        {"X.adx", 0, 2}, {"X.HDX", 3, 2}, {"X.edx", 0, 2}, {"X.Grx", 0, 2}, {"X.ndx", 5, 1},
        {"CONTACT.mdx", 0, 1}, {"CONTACT.mdx", 4, 5}, {"A.adx", 0, 2}, {".adx", 0, 0}, {"", 0, 0},
    };
    // Cases: .adx, .edx and .Grx give tag entry 2 in any case, and .HDX gives 2 even with entry 3.
    // .ndx gives 1 even with entry 5. CONTACT.mdx gives entry + 1 (0 to 1, 4 to 5). A bare ".adx"
    // and an empty name give 0.
    for (const auto& c : cases) EXPECT_EQ(c.tag, FoxTagEntryFor(c.name, c.entry)) << c.name << " " << c.entry;
}

// --- index description ----------------------------------------------------------

TEST_F(ActDescribeTest, TheContactMdxIsDescribedTagByTag) {
    // Each kContactTags tag is checked against its entry. The expression gets " (CONTACT.mdx)"
    // appended, 'N' tags report a key length of 8 whatever their own length, and the key fields
    // must equal KeyFieldsOf on the bare expression with room 8.
    Open o = Recognise(WriteContact());
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* fields = Fields(o.record());
    DataFileIndexInfo* indexes = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, indexes);
    const size_t tagCount = sizeof kContactTags / sizeof kContactTags[0];
    ASSERT_EQ(tagCount, indexes->count);
    for (size_t i = 0; i < tagCount; ++i) {
        const TagCase& t = kContactTags[i];
        const IndexDesc& e = indexes->entries[i];
        EXPECT_EQ(0, e.groups) << t.name;
        EXPECT_EQ(INDEX_MDX, e.kind) << t.name;
        EXPECT_STREQ(t.name, e.tagName) << t.name;
        EXPECT_STREQ("CONTACT.mdx", e.fileName) << t.name;
        EXPECT_EQ(0, e.fileNameNotOwned) << t.name;
        EXPECT_EQ(0, e.tagNameNotOwned) << t.name;
        EXPECT_EQ(std::string(t.expression) + " (CONTACT.mdx)", e.expression) << t.name;
        EXPECT_EQ(t.type == 'N' ? 8 : t.keyLength, e.keyLength) << t.name;
        EXPECT_EQ(t.descending ? 0 : 1, e.ascending) << t.name;
        EXPECT_EQ(1, e.one30) << t.name;
        uint16_t expected[8];
        uint16_t count = KeyFieldsOf(t.expression, fields, expected, 8);
        ASSERT_EQ(count, e.keyFieldCount) << t.name;
        for (uint16_t k = 0; k < count; ++k) EXPECT_EQ(expected[k], e.keyFields[k]) << t.name;
    }
    EXPECT_EQ(2, indexes->entries[2].keyFieldCount);  // UPPER(LASTNAME)+DTOS(BORN)
    EXPECT_EQ(0, indexes->entries[5].keyFieldCount);  // CITY is no field
    // Describing an MDX leaves no tag open on the record.
    EXPECT_EQ(0, o.record()->tagOpen);
    // Describing again gives the same list.
    DataFileIndexInfo* again = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(indexes->count, again->count);
    EXPECT_EQ(DRV_OK, FreeDataFileIndexInfo(&again, message_));
    Free(fields, indexes);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

TEST_F(ActDescribeTest, AContactTableWithACompoundIndexDescribesEveryTag) {
    // The index is a compound file under an .mdx name. Recognition goes by the contents and
    // reports INDEX_CDX, as checked below.
    dir_.write("CONTACT.mdx", FoxBuildCdx({FoxTag("ALPHA", "LASTNAME"), FoxTag("BRAVO", "LASTNAME+FIRSTNAME", true),
                                           FoxTag("CHARLIE", "COUNT")}));
    dir_.write("CONTACT.dbt", MemoFile());
    Open o = Recognise(ContactTable().write(dir_, "CONTACT.DBF"));
    ASSERT_EQ(DRV_OK, o.answer) << message_;
    ASSERT_EQ(INDEX_CDX, o.record()->indexKind);
    DataFileInfo* fields = Fields(o.record());
    DataFileIndexInfo* indexes = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, indexes);
    ASSERT_EQ(3, indexes->count);
    const char* names[] = {"ALPHA", "BRAVO", "CHARLIE"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(names[i], indexes->entries[i].tagName);
        EXPECT_EQ(INDEX_CDX, indexes->entries[i].kind);
        // Only BRAVO was built descending, so only its entry reports ascending 0.
        EXPECT_EQ(i == 1 ? 0 : 1, indexes->entries[i].ascending) << names[i];
    }
    EXPECT_STREQ("LASTNAME+FIRSTNAME (CONTACT.mdx)", indexes->entries[1].expression);
    EXPECT_EQ(2, indexes->entries[1].keyFieldCount);
    // The record keeps the last tag described open.
    EXPECT_EQ(1, o.record()->tagOpen);
    // chosenFoxTag counts from 1, as in the small-table cases below, so 3 names CHARLIE, the last
    // of the three tags described.
    EXPECT_EQ(3u, o.record()->chosenFoxTag);
    EXPECT_NE(nullptr, o.record()->foxTagList);
    Free(fields, indexes);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

// The tag described is the one FoxTagEntryFor picks from the index name: entry 2 (BRAVO) for
// activity, history, e-mail and group names, and entry 1 (ALPHA) for notes. An MDX gives its first
// tag with no tag left open and chosenFoxTag 0.
TEST_F(ActDescribeTest, SmallTablesDescribeOneIndexWithATagCapableKind) {
    const struct {
        const char* table;
        const char* index;
        bool fox;
        const char* tag;
        uint32_t chosenFoxTag;
    } cases[] = {
        {"X.ADB", "X.adx", true, "BRAVO", 2},   // activity: tag entry 2
        {"X.HDB", "X.hdx", true, "BRAVO", 2},
        {"X.EDB", "X.edx", true, "BRAVO", 2},
        {"X.GRP", "X.grx", true, "BRAVO", 2},
        {"X.NDB", "X.ndx", true, "ALPHA", 1},   // notes: tag entry 1
        {"X.HDB", "X.hdx", false, "ALPHA", 0},  // an MDX: its first tag
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.fox)
            dir.write(c.index, FoxBuildCdx({FoxTag("ALPHA", "A"), FoxTag("BRAVO", "B+C"), FoxTag("CHARLIE", "C")}));
        else
            dir.write(c.index, BuildMdx({CharTag("ALPHA", "A"), CharTag("BRAVO", "B+C")}).bytes);
        Open o = Recognise(SmallTable().write(dir, c.table));
        ASSERT_EQ(DRV_OK, o.answer) << c.table << message_;
        DataFileInfo* fields = Fields(o.record());
        // The second round checks that the open tag left by the first description does not change
        // what is described again.
        for (int round = 0; round < 2; ++round) {  // a second description works the same
            DataFileIndexInfo* indexes = Indexes(o.record(), fields);
            ASSERT_NE(nullptr, indexes) << c.table;
            ASSERT_EQ(1, indexes->count) << c.table;
            const IndexDesc& e = indexes->entries[0];
            EXPECT_STREQ(c.tag, e.tagName) << c.table;
            EXPECT_EQ(c.fox ? INDEX_CDX : INDEX_MDX, e.kind) << c.table;
            EXPECT_EQ(0, e.tagNameNotOwned) << c.table;
            EXPECT_STREQ(c.index, e.fileName) << c.table;
            // The shown expression is the chosen tag's own expression followed by the index file
            // name in parentheses.
            EXPECT_EQ(std::string(c.tag[0] == 'A' ? "A" : "B+C") + " (" + c.index + ")", e.expression) << c.table;
            EXPECT_EQ(c.fox ? 1 : 0, o.record()->tagOpen) << c.table;
            EXPECT_EQ(c.chosenFoxTag, o.record()->chosenFoxTag) << c.table;
            FreeDataFileIndexInfo(&indexes, message_);
        }
        FreeDataFileInfo(&fields, message_);
        EXPECT_EQ(DRV_OK, Close(o.slot)) << c.table;
        // Checked after each case's Close, so anything left behind is tied to that table name.
        ExpectBalanced(c.table);
    }
}

TEST_F(ActDescribeTest, ANotesIndexMakesTheRecordTheNotesTable) {
    // The directory name makes the table "contact"; the file name gives the
    // notes index.
    TempDir dir;
    // The subdirectory is named like a table file, which makes the recognised table "contact" as
    // the comment above says.
    std::string sub = dir.file("A.DBF");
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    std::string path = sub + "/X.NDB";
    dir.write("A.DBF/X.ndx", FoxBuildCdx({FoxTag("ALPHA", "A"), FoxTag("BRAVO", "B")}));
    dir.write("A.DBF/X.NDB", SmallTable().bytes());
    Open o = Recognise(path);
    ASSERT_EQ(DRV_OK, o.answer) << message_;
    EXPECT_EQ("contact", o.table);
    EXPECT_EQ(0, o.record()->notesTable);
    DataFileInfo* fields = Fields(o.record());
    DataFileIndexInfo* indexes = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, indexes);
    EXPECT_STREQ("ALPHA", indexes->entries[0].tagName);
    // notesTable is 0 after recognition and becomes 1 only once the .ndx index has been described.
    EXPECT_EQ(1, o.record()->notesTable);
    Free(fields, indexes);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

TEST_F(ActDescribeTest, ACompoundIndexWithoutTheTableTagFailsWithoutReadingPastTheTagList) {
    // The only tag is at entry 1, but an .adx table needs entry 2, so the tag lookup must fail.
    dir_.write("X.adx", FoxBuildCdx({FoxTag("ONLY", "A")}));
    Open o = Recognise(SmallTable().write(dir_, "X.ADB"));
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* fields = Fields(o.record());
    DataFileIndexInfo* indexes = nullptr;
    // The failure answers DRV_FAILED, leaves the out pointer null and sets the engine's message.
    EXPECT_EQ(DRV_FAILED, FetchDataFileIndexInfo(o.record(), fields, &indexes, message_));
    EXPECT_EQ(nullptr, indexes);
    EXPECT_STREQ("xBase error: Invalid tag name.", message_);
    FreeDataFileInfo(&fields, message_);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

TEST_F(ActDescribeTest, AnUnknownIndexKindAnswers7) {
    Open o = Recognise(WriteContact());
    ASSERT_EQ(DRV_OK, o.answer);
    DataFileInfo* fields = Fields(o.record());
    const uint32_t kind = o.record()->indexKind;
    // Both out-of-range kinds, 7 and 99, answer DRV_INVALID and give no list.
    for (uint32_t bad : {7u, 99u}) {
        o.record()->indexKind = bad;
        DataFileIndexInfo* indexes = nullptr;
        EXPECT_EQ(DRV_INVALID, FetchDataFileIndexInfo(o.record(), fields, &indexes, message_)) << bad;
        EXPECT_EQ(nullptr, indexes);
    }
    // INDEX_NONE is not an error. It yields an empty list that still has to be freed.
    o.record()->indexKind = INDEX_NONE;
    DataFileIndexInfo* none = Indexes(o.record(), fields);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0, none->count);
    FreeDataFileIndexInfo(&none, message_);
    // The recognised kind is restored before freeing and closing, so Close runs on the record as
    // it was opened.
    o.record()->indexKind = kind;
    FreeDataFileInfo(&fields, message_);
    EXPECT_EQ(DRV_OK, Close(o.slot));
}

}  // namespace
}  // namespace opened_tables

// --- Tables written for the test, through the exports linked and loaded --------------
namespace session_tables {
namespace {

// Parameterised over BothBindings, so each case runs once through the linked exports and once
// through the loaded library.
class ActDescribe : public SessionTableTest {};

// --- Descriptions ------------------------------------------------------------------

// A compound index shows its expression in one form whatever its length
// (upper case, blanks removed, as the engine keeps it), and the key fields
// come from that form.
TEST_P(ActDescribe, CompoundExpressionsInOneFormWhateverTheirLength) {
    const DbfWriter w = SmallTable();
    // Appending " + space(1)" (11 characters) to the 24-character start while the size is at most
    // 120 gives 123 characters after nine appends.
    std::string longer = "upper(name) + str(id, 4)";
    while (longer.size() <= 120) longer += " + space(1)";
    for (const std::string& written : {std::string("name + id"), longer}) {
        SCOPED_TRACE(written.size());
        std::string shown;
        // The expected form drops every blank and upper-cases ASCII letters, so "name + id" is
        // expected as "NAME+ID".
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
        // The calls must run in this order: open, then describe the fields, then the indexes. The
        // index description uses the field list to resolve key fields. Each call answers 0 on
        // success.
        ASSERT_EQ(0u, p.openRecognised(path)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        ASSERT_EQ(0u, p.describeIndexes()) << p.message;
        const uint8_t* entry = ListEntry(p.indexes, 0);
        // Entries are read through byte offsets of the shared record layout, not through the
        // driver's structs, so the same check holds for both bindings.
        EXPECT_EQ(kCdx, U16(entry, kIndexKind));
        EXPECT_STREQ((shown + " (T.mdx)").c_str(), Text(entry, kIndexExpression));
        // Both lengths must yield the same two key fields, positions 0 and 1. The second is read
        // at byte 2 because each key field is a 16-bit index.
        ASSERT_EQ(2, U16(entry, kIndexKeyCount));
        EXPECT_EQ(0, U16(Ptr(entry, kIndexKeys), 0));
        EXPECT_EQ(1, U16(Ptr(entry, kIndexKeys), 2));
    }
}

// BindingName gives each instantiation a readable suffix, so a failure shows which binding ran.
INSTANTIATE_TEST_SUITE_P(Bindings, ActDescribe, BothBindings(), BindingName);

}  // namespace
}  // namespace session_tables
