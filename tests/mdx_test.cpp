// MDX index files: the header and tag-header checks, tags, the page pool,
// information, locking, flush and close.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bytes.h"
#include "EngineTest.h"
#include "MdxWriter.h"
#include "TempDir.h"
#include "c_all/MDX.h"
#include "c_all/MINT.h"

namespace {

// The low byte of the mode is checked as well: in OpenArgumentsAndModes a valid file opens with
// 0x500 and 0x502 but is refused with XB_E_VERSION under 0x501 and 0x503.
constexpr uint32_t kDriverMode = 0x500;  // read-only, shared
constexpr uint32_t kReadOnly = 0x100;

// The keys come from NumberedCharKeys and start with the first letter of the tag's name. A first
// or last key read therefore shows which tag's tree was walked, as the refresh and lock tests
// check through key[0]. MdxLast on a default tag gives record 5, the last of the five keys.
MdxTagDef NameTag(const std::string& name, int keys = 5) {
    MdxTagDef s;
    s.name = name;
    s.keyLength = 10;
    s.expression = "LAST + FIRST";
    s.keys = NumberedCharKeys(keys, 10, name.substr(0, 1));
    return s;
}

// A file the test left open is closed by the base, by MdxClose, and checked
// for every handle and block before the stop.
class MdxTest : public EngineTest {
protected:
    // Returns the path that MdxOpen takes. The loops below call it once per case with the same
    // default name.
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "T.MDX") {
        return dir_.write(name, bytes);
    }
    // Holds every file a test writes. NONE.MDX is never written, so opening it fails with
    // XB_E_OPEN.
    TempDir dir_;
};

// ---------------------------------------------------------------------------
// File header.

struct HeaderFault {
    const char* what;
    // Each pair is patched over a freshly built file in list order. A pair with an empty byte list
    // is treated differently: it cuts the whole file to 20 bytes, whatever its offset.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;  // offset, bytes
    // The result expected both from MdxOpen and from GetLastResult afterwards.
    int32_t code;
};

// The single-fault rows name the checked fields by offset: 0 version, 20 blocks per page, 22 page
// size, 25 tag-table entries, 26 entry length, 28 tags in use and 32 blocks. The two-fault rows
// fix the order of the checks. Version is tested before blocks per page, the block count before
// the tag count, and the page size before the tag-table entry count.
TEST_F(MdxTest, EachHeaderFaultGivesItsCodeAndLeavesNothingOpen) {
    const HeaderFault faults[] = {
        {"version 3", {{0, {3}}}, XB_E_VERSION},
        {"blocks per page 0", {{20, {0, 0}}}, XB_E_PAGE_BLOCKS},
        {"blocks per page 33", {{20, {33, 0}}}, XB_E_PAGE_BLOCKS},
        {"page size not blocks * 512", {{22, {0x00, 0x04}}}, XB_E_PAGE_ADDER},
        {"49 tag-table entries", {{25, {49}}}, XB_E_TAG_TABLE_MAX},
        {"entry length 31", {{26, {31}}}, XB_E_TAG_ENTRY_LENGTH},
        {"3 blocks", {{32, {3, 0, 0, 0}}}, XB_E_HEADER_LENGTH},
        {"48 tags in use", {{28, {48, 0}}}, XB_E_TAG_COUNT},
        {"version and page blocks: version first", {{0, {3}}, {20, {0, 0}}}, XB_E_VERSION},
        {"tag count and blocks: blocks first", {{28, {48, 0}}, {32, {3, 0, 0, 0}}}, XB_E_HEADER_LENGTH},
        {"entries and page size: page size first", {{25, {49}}, {22, {0, 4}}}, XB_E_PAGE_ADDER},
        {"file shorter than the header", {{0, {}}}, XB_E_READ},
    };
    for (const HeaderFault& f : faults) {
        std::vector<uint8_t> bytes = BuildMdx({NameTag("NAME")}).bytes;
        for (const auto& [at, patch] : f.patches) {
            // Twenty bytes stop short of fields such as the page size at 22, so the header read
            // itself fails and gives XB_E_READ before any field is judged.
            if (patch.empty()) bytes.resize(20);
            else std::memcpy(&bytes[at], patch.data(), patch.size());
        }
        std::string path = Write(bytes);
        // Starting from 99 shows that a failed open writes -1 into the handle rather than leaving
        // it alone.
        int32_t handle = 99;
        EXPECT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), f.code) << f.what;
        EXPECT_EQ(GetLastResult(), f.code) << f.what;
        EXPECT_EQ(handle, -1) << f.what;
        // A failed open keeps no handle, so the next case starts with none in use.
        EXPECT_EQ(UsedHandleCount(), 0) << f.what;
    }
}

// The date of the last change is information: writers store the year as
// year - 1900 (126 for 2026) or as two digits.
TEST_F(MdxTest, AnyDateOfTheLastChangeOpens) {
    // The list includes 0-0-0 and a year byte of 0xFF with month 13 and day 32. Because these open
    // too, nothing checks the three date bytes at offsets 1 to 3.
    const std::vector<uint8_t> dates[] = {{126, 12, 13}, {120, 1, 1}, {26, 6, 30}, {79, 12, 31},
                                          {0, 0, 0},     {0xFF, 13, 32}};
    for (const std::vector<uint8_t>& date : dates) {
        // The int{} casts print the date bytes as numbers instead of characters.
        SCOPED_TRACE(testing::Message() << int{date[0]} << "-" << int{date[1]} << "-" << int{date[2]});
        std::vector<uint8_t> bytes = BuildMdx({NameTag("NAME")}).bytes;
        std::memcpy(&bytes[1], date.data(), date.size());
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, Write(bytes).c_str(), kDriverMode), XB_OK);
        int32_t tag = 0;
        // The check goes as far as a tag open, so the bad date does not surface later either.
        EXPECT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

TEST_F(MdxTest, OpenArgumentsAndModes) {
    std::string path = Write(BuildMdx({NameTag("NAME")}).bytes);
    int32_t handle = 0;
    EXPECT_EQ(MdxOpen(nullptr, path.c_str(), kDriverMode), XB_E_NULL);
    EXPECT_EQ(MdxOpen(&handle, nullptr, kDriverMode), XB_E_NULL);
    // A missing file gives XB_E_OPEN and still writes -1 into the handle, which the line before
    // had left at 0.
    EXPECT_EQ(MdxOpen(&handle, dir_.file("NONE.MDX").c_str(), kDriverMode), XB_E_OPEN);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(MdxOpen(&handle, path.c_str(), 0x503), XB_E_VERSION);
    EXPECT_EQ(MdxOpen(&handle, path.c_str(), 0x501), XB_E_VERSION);
    // None of the refused opens above keeps a handle.
    EXPECT_EQ(UsedHandleCount(), 0);
    // Modes 0x500, 0x502 and 0x100 each open and close the same file in turn.
    for (uint32_t mode : {0x500u, 0x502u, 0x100u}) {
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), mode), XB_OK) << mode;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

TEST_F(MdxTest, FileLengthMayExceedTheBlocksByOneByte) {
    const struct {
        int extra;
        int32_t code;
    } rows[] = {{0, XB_OK}, {1, XB_OK}, {2, XB_W_FILE_LENGTH}, {-1, XB_W_FILE_LENGTH}, {512, XB_W_FILE_LENGTH}};
    for (const auto& r : rows) {
        std::vector<uint8_t> bytes = BuildMdx({NameTag("NAME")}).bytes;
        // Growing pads with zero bytes. With extra -1 the file loses its last byte.
        bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + r.extra), 0);
        std::string path = Write(bytes);
        int32_t handle = -1;
        EXPECT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), r.code) << r.extra;
        // A warning still hands out a handle, unlike the errors in the header-fault test.
        ASSERT_GE(handle, 0);
        int32_t tag = 0;
        EXPECT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK) << "a file of the wrong length stays usable";
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

// ---------------------------------------------------------------------------
// Tags.

TEST_F(MdxTest, TagsOpenByNameWithoutRegardToCase) {
    std::string path = Write(BuildMdx({NameTag("NAME"), NameTag("CITY"), NameTag("ZIP")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t tag = 0, other = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "city"), XB_OK);
    // A tag handle carries its slot in the upper 16 bits and the file handle in the lower 16. CITY
    // takes slot 1 because it is the first tag opened, not because of where it sits in the table.
    EXPECT_EQ(tag, (1 << 16) | handle);
    // The name matched without regard to case, so an open tag refuses a second open under any
    // spelling.
    EXPECT_EQ(MdxOpenTag(&other, handle, "CITY"), XB_E_TAG_IN_USE);
    // ZIP is third in the tag table but takes slot 2, the next free one.
    EXPECT_EQ(MdxOpenTag(&other, handle, "Zip"), XB_OK);
    EXPECT_EQ(other, (2 << 16) | handle);

    // An over-long name, an empty name and an unknown name all give the same code.
    EXPECT_EQ(MdxOpenTag(&other, handle, "ABCDEFGHIJK"), XB_E_TAG_NAME);  // 11 characters
    EXPECT_EQ(MdxOpenTag(&other, handle, ""), XB_E_TAG_NAME);
    EXPECT_EQ(MdxOpenTag(&other, handle, "NOSUCH"), XB_E_TAG_NAME);
    EXPECT_EQ(MdxOpenTag(&other, handle + 1, "NAME"), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxOpenTag(nullptr, handle, "NAME"), XB_E_NULL);
    EXPECT_EQ(MdxOpenTag(&other, handle, nullptr), XB_E_NULL);

    // A closed tag's slot is taken again.
    ASSERT_EQ(MdxCloseTag(tag), XB_OK);
    // A closed slot is no longer a valid tag handle, so a second close is refused.
    EXPECT_EQ(MdxCloseTag(tag), XB_E_TAG_HANDLE);
    ASSERT_EQ(MdxOpenTag(&tag, handle, "name"), XB_OK);
    // Slot 2 still holds ZIP, so NAME takes slot 1 again, the lowest free one.
    EXPECT_EQ(tag >> 16, 1u);
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, TagsOpenByNumberFromOne) {
    std::string path = Write(BuildMdx({NameTag("NAME"), NameTag("CITY")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t tag = 0;
    MdxTagInfoRecord info{};
    // Number 2 opens CITY, the second tag in the table, counting from one.
    ASSERT_EQ(MdxOpenTagByNumber(&tag, handle, 2), XB_OK);
    ASSERT_EQ(MdxTagInfo(tag, &info), XB_OK);
    EXPECT_STREQ(info.name, "CITY");
    int32_t other = 0;
    // A tag opened by number counts as in use for opens by name too, and the reverse.
    EXPECT_EQ(MdxOpenTag(&other, handle, "city"), XB_E_TAG_IN_USE);
    EXPECT_EQ(MdxOpenTagByNumber(&other, handle, 2), XB_E_TAG_IN_USE);
    // Entry 0 of the tag table is no tag.
    EXPECT_EQ(MdxOpenTagByNumber(&other, handle, 0), XB_E_TAG_NAME);
    // With two tags, 3 is past the end. Like 0 and -1 it gives a name error, not a handle error.
    EXPECT_EQ(MdxOpenTagByNumber(&other, handle, 3), XB_E_TAG_NAME);
    EXPECT_EQ(MdxOpenTagByNumber(&other, handle, -1), XB_E_TAG_NAME);
    // 200 names no open file, so the file part of the call fails first.
    EXPECT_EQ(MdxOpenTagByNumber(&other, 200, 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxOpenTagByNumber(nullptr, handle, 1), XB_E_NULL);
    ASSERT_EQ(MdxOpenTagByNumber(&other, handle, 1), XB_OK);
    // CITY already holds slot 1, so tag 1 lands in slot 2.
    EXPECT_EQ(other >> 16, 2u) << "the lowest free slot";
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, TagHandleMustNameAnOpenMdxTag) {
    std::string path = Write(BuildMdx({NameTag("NAME")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t tag = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
    MdxTagInfoRecord info{};
    // The bare file handle leaves the slot bits at 0, which the next line uses.
    const uint32_t file = static_cast<uint32_t>(handle);
    EXPECT_EQ(MdxTagInfo(file, &info), XB_E_TAG_HANDLE) << "slot 0 is for NDX files only";
    // Only one tag exists, so slot 2 is refused, as are the much higher slots 47 and 0xFFFF below.
    EXPECT_EQ(MdxTagInfo((2u << 16) | file, &info), XB_E_TAG_HANDLE) << "above the tag count";
    EXPECT_EQ(MdxTagInfo((47u << 16) | file, &info), XB_E_TAG_HANDLE);
    EXPECT_EQ(MdxTagInfo((0xFFFFu << 16) | file, &info), XB_E_TAG_HANDLE);
    // A valid slot on a file handle that is not open is judged on the file part and gives
    // XB_E_INVALID_HANDLE.
    EXPECT_EQ(MdxTagInfo((1u << 16) | (file + 1), &info), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxTagInfo(tag, nullptr), XB_E_NULL);
    EXPECT_EQ(MdxClose(handle), XB_OK);
    // Once the file is closed, its tag handles fail on the file part too.
    EXPECT_EQ(MdxTagInfo(tag, &info), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxClose(handle), XB_E_INVALID_HANDLE);
}

// A tag header patched at `at` with `bytes`.
struct TagFault {
    const char* what;
    // Offset and bytes, each counted from the start of the tag header, not from the start of the
    // file.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;
    int32_t code;
};

// The two-fault rows fix the order of the tag-header checks: key length, then root page, then max
// keys, then switches, then type.
TEST_F(MdxTest, EachTagHeaderFaultGivesItsCode) {
    // Tag header of the one tag: block 4; its fields at 0 root, 8 switches,
    // 9 type, 12 key length, 14 max keys, 18 item length, 24 expression.
    const std::string longExpression(221, 'A');
    std::vector<uint8_t> expr221(longExpression.begin(), longExpression.end());
    const TagFault faults[] = {
        {"key length 0", {{12, {0, 0}}}, XB_E_KEY_LENGTH},
        {"key length 101", {{12, {101, 0}}}, XB_E_KEY_LENGTH},
        {"expression of 221", {{24, expr221}}, XB_E_KEY_EXPRESSION},
        {"root below the first page", {{0, {3, 0, 0, 0}}}, XB_E_ROOT_PAGE},
        {"root at the end", {{0, {0xFF, 0, 0, 0}}}, XB_E_ROOT_PAGE},
        {"root negative", {{0, {0, 0, 0, 0x80}}}, XB_E_ROOT_PAGE},
        {"max keys beyond the page", {{14, {36, 0}}}, XB_E_MAX_KEYS},  // 36 * 14 > 500
        {"max keys 65535", {{14, {0xFF, 0xFF}}}, XB_E_MAX_KEYS},
        {"switch 0x01", {{8, {0x01}}}, XB_E_KEY_FORMAT},
        {"switch 0x80", {{8, {0x90}}}, XB_E_KEY_FORMAT},
        {"type X", {{9, {'X'}}}, XB_E_KEY_TYPE},
        {"type 7", {{9, {7}}}, XB_E_KEY_TYPE},
        {"type N of key length 11 with item 14", {{9, {'N'}}, {12, {11, 0}}}, XB_E_ITEM_LENGTH},
        {"type C with an item shorter than its entry", {{18, {13}}, {14, {30, 0}}}, XB_E_ITEM_LENGTH},
        {"key length before root", {{12, {0, 0}}, {0, {3, 0, 0, 0}}}, XB_E_KEY_LENGTH},
        {"root before capacity", {{0, {3, 0, 0, 0}}, {14, {36, 0}}}, XB_E_ROOT_PAGE},
        {"capacity before switches", {{14, {36, 0}}, {8, {1}}}, XB_E_MAX_KEYS},
        {"switches before type", {{8, {1}}, {9, {'X'}}}, XB_E_KEY_FORMAT},
    };
    for (const TagFault& f : faults) {
        BuiltIndex built = BuildMdx({NameTag("NAME")});
        // headerRef counts 512-byte blocks, so the header's byte offset is that block number times
        // 512.
        size_t header = built.tags[0].headerRef * 512u;
        for (const auto& [at, patch] : f.patches) std::memcpy(&built.bytes[header + at], patch.data(), patch.size());
        std::string path = Write(built.bytes);
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK) << f.what;
        int32_t tag = 0;
        EXPECT_EQ(MdxOpenTag(&tag, handle, "NAME"), f.code) << f.what;
        // A failed tag open writes -1 into the tag handle.
        EXPECT_EQ(tag, -1) << f.what;
        // The failed open by name gave its slot back. The same fault reached by number therefore
        // reports the fault itself rather than XB_E_TAG_IN_USE.
        EXPECT_EQ(MdxOpenTagByNumber(&tag, handle, 1), f.code) << f.what << ": the slot was freed";
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

TEST_F(MdxTest, TagTableEntryPointingOutsideTheFile) {
    const struct {
        const char* what;
        uint32_t headerRef;
        // The three rows show two different results. A block past the file's end fails on the
        // read. A block whose byte offset does not fit, 0x00400000 times 512 being 0x80000000,
        // fails on the reposition.
        int32_t code;
    } rows[] = {
        {"past the end of the file", 500, XB_E_READ},
        {"past 2 GB", 0x00400000, XB_E_REPOSITION},
        {"the last 4 GB", 0xFFFFFFFF, XB_E_REPOSITION},
    };
    for (const auto& r : rows) {
        std::vector<uint8_t> bytes = BuildMdx({NameTag("NAME")}).bytes;
        // The first real tag's entry starts 32 bytes into the tag table at byte 512, and its first
        // four bytes are the tag header's block. The file header itself is left alone, so the open
        // still succeeds.
        PutU32(bytes, 512 + 32, r.headerRef);
        std::string path = Write(bytes);
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
        int32_t tag = 0;
        EXPECT_EQ(MdxOpenTag(&tag, handle, "NAME"), r.code) << r.what;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

TEST_F(MdxTest, TagHeaderValuesThatAreAccepted) {
    const std::string expr220(220, 'A');
    const struct {
        const char* what;
        uint8_t type;
        int keyLength;
        int itemLength;
        uint8_t switches;
        std::string expression;
        int32_t infoType;
        // The value MdxTagInfo is expected to report in tagFlags for the row's switches byte.
        uint32_t flags;
    } rows[] = {
        {"numeric N of 12 reported as F", 'N', 12, 16, 0x10, "AMOUNT", 'F', 0},
        {"numeric F", 'F', 12, 16, 0x00, "AMOUNT", 'F', 0},
        {"date", 'D', 8, 12, 0x10, "BORN", 'D', 0},
        {"logical", 'L', 1, 5, 0x10, "ACTIVE", 'L', 0},
        {"binary type 4", 4, 4, 8, 0x10, "N", 4, 0},
        {"character with a wide item", 'C', 10, 40, 0x10, "NAME", 'C', 0},
        {"unique descending 0x48", 'C', 10, 14, 0x48, "NAME", 'C', 384},
        {"unique 0x40", 'C', 10, 14, 0x40, "NAME", 'C', 128},
        {"expression of 220", 'C', 10, 14, 0x10, expr220, 'C', 0},
    };
    for (const auto& r : rows) {
        MdxTagDef s = NameTag("T");
        s.type = r.type;
        s.keyLength = r.keyLength;
        s.itemLength = r.itemLength;
        s.switches = r.switches;
        s.expression = r.expression;
        // No keys: each header here opens and reports its values even with an empty tree.
        s.keys.clear();
        std::string path = Write(BuildMdx({s}).bytes);
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK) << r.what;
        int32_t tag = 0;
        // The lowercase "t" opens tag T, checking case-blind matching on a one-letter name.
        ASSERT_EQ(MdxOpenTag(&tag, handle, "t"), XB_OK) << r.what;
        MdxTagInfoRecord info{};
        ASSERT_EQ(MdxTagInfo(tag, &info), XB_OK);
        EXPECT_EQ(info.keyType, r.infoType) << r.what;
        EXPECT_EQ(info.keyLength, r.keyLength) << r.what;
        EXPECT_EQ(info.tagFlags, r.flags) << r.what;
        EXPECT_EQ(info.descending, (r.flags & 256) ? 1 : 0) << r.what;
        // The reported expression length is the stored length, all the way up to 220.
        EXPECT_EQ(info.expressionLength, static_cast<int32_t>(r.expression.size())) << r.what;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

// ---------------------------------------------------------------------------
// Information.

TEST_F(MdxTest, TagInformationAndExpression) {
    MdxTagDef s = NameTag("Name");
    // The expression goes in lowercase with spaces. The checks below expect it back in uppercase
    // with the spaces gone, 17 characters.
    s.expression = "upper(last) + first";
    MdxTagDef longTag = NameTag("LONG");
    longTag.expression = std::string(150, 'x');
    std::string path = Write(BuildMdx({s, longTag}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t tag = 0, tag2 = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
    MdxTagInfoRecord info;
    // Filling with 0x55 makes any field the call leaves unset show up, and it also checks that the
    // name and a short expression come back zero-terminated.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(MdxTagInfo(tag, &info), XB_OK);
    // The name keeps its stored case, "Name", while the expression is reported in uppercase.
    EXPECT_STREQ(info.name, "Name") << "as in the tag table";
    EXPECT_EQ(info.keyLength, 10);
    EXPECT_EQ(info.keyType, 'C');
    EXPECT_EQ(info.tagFlags, 0u);
    EXPECT_EQ(info.descending, 0);
    EXPECT_STREQ(info.expression, "UPPER(LAST)+FIRST");
    EXPECT_EQ(info.expressionLength, 17);
    // Room for the longest accepted expression, 220 characters, plus its zero.
    char text[221];
    ASSERT_EQ(MdxTagExpression(tag, text), XB_OK);
    EXPECT_STREQ(text, "UPPER(LAST)+FIRST");
    EXPECT_EQ(MdxTagExpression(tag, nullptr), XB_E_NULL);

    // An expression of 100 characters or more arrives cut, without its zero.
    ASSERT_EQ(MdxOpenTag(&tag2, handle, "LONG"), XB_OK);
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(MdxTagInfo(tag2, &info), XB_OK);
    EXPECT_EQ(info.expressionLength, 150);
    // Only the first 100 bytes of info.expression are compared, by length, since no zero follows
    // them. MdxTagExpression then returns all 150, uppercased.
    EXPECT_EQ(std::string(info.expression, 100), std::string(100, 'X'));
    ASSERT_EQ(MdxTagExpression(tag2, text), XB_OK);
    EXPECT_EQ(std::string(text), std::string(150, 'X'));
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, FileInformation) {
    std::string path = Write(BuildMdx({NameTag("A"), NameTag("B"), NameTag("C")}).bytes);
    const struct {
        uint32_t mode;
        uint32_t flags;
    } rows[] = {{0x500, 1 | 2}, {0x100, 1}, {0x300, 1 | 4}, {0x900, 1 | 2 | 4}, {0x1100, 1 | 4}};
    for (const auto& r : rows) {
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), r.mode), XB_OK);
        MdxFileInfoRecord info{};
        info.flags = 0x100 | 7;  // the caller's other bits stay
        ASSERT_EQ(MdxFileInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.tagCount, 3);
        // The call replaces the low bits and keeps the rest. The caller's 0x107 under mode 0x500
        // comes back as 0x103, so the 4 bit set beforehand is cleared.
        EXPECT_EQ(info.flags, 0x100u | r.flags) << std::hex << r.mode;
        // The name is the path exactly as passed to MdxOpen.
        EXPECT_STREQ(info.name, path.c_str());
        EXPECT_EQ(info.lockState, 0);
        EXPECT_EQ(MdxFileInfo(handle, nullptr), XB_E_NULL);
        EXPECT_EQ(MdxClose(handle), XB_OK);
        // After the close the file handle is refused. Each row opens anew.
        EXPECT_EQ(MdxFileInfo(handle, &info), XB_E_INVALID_HANDLE);
    }
}

// ---------------------------------------------------------------------------
// The page pool.

TEST_F(MdxTest, BufferCountSetAndQuery) {
    std::string path = Write(BuildMdx({NameTag("NAME")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t count = 0;
    // The last argument picks the command: 1 queries the count, which starts at 10; 0 sets it.
    ASSERT_EQ(MdxSetBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 10);
    count = 2;
    // A count of 2 is too few. The steps below show 3 is accepted.
    EXPECT_EQ(MdxSetBufferCount(handle, &count, 0), XB_E_INVALID_COMMAND);
    count = 4;
    // A command other than 0 or 1 is refused before the count is looked at.
    EXPECT_EQ(MdxSetBufferCount(handle, &count, 7), XB_E_INVALID_COMMAND);
    EXPECT_EQ(MdxSetBufferCount(handle, nullptr, 1), XB_E_NULL);
    EXPECT_EQ(MdxSetBufferCount(handle + 1, &count, 1), XB_E_INVALID_HANDLE);

    // The steps repeat values, shrink from 12 to 5 and grow to 40. Each time, a query returns the
    // count just set.
    const int32_t steps[] = {4, 4, 3, 12, 12, 5, 40};
    for (int32_t wanted : steps) {
        count = wanted;
        ASSERT_EQ(MdxSetBufferCount(handle, &count, 0), XB_OK) << wanted;
        EXPECT_EQ(count, wanted);
        int32_t now = 0;
        ASSERT_EQ(MdxSetBufferCount(handle, &now, 1), XB_OK);
        EXPECT_EQ(now, wanted);
        // The pool works at every size.
        int32_t tag = 0;
        ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
        uint8_t key[11];
        uint32_t record = 0;
        // A full tag open, last-key read and close at each size shows the pool still serves a walk
        // down the tree.
        EXPECT_EQ(MdxLast(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 5u);
        ASSERT_EQ(MdxCloseTag(tag), XB_OK);
    }
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, SeeksKeepTheUpperLevelsAndTheCountAskedForStands) {
    // Six levels: 500 leaves of 8 keys under interior pages of 4.
    MdxTagDef s = NameTag("NAME");
    // 4000 keys at 8 per leaf make 500 leaves. Interior pages of 4 stack five levels above them.
    s.keys = NumberedCharKeys(4000, 10);
    s.perLeaf = 8;
    s.perInterior = 4;
    std::string path = Write(BuildMdx({s}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), 0x100), XB_OK);  // unshared: page reads only
    int32_t count = 4;  // the driver's count
    ASSERT_EQ(MdxSetBufferCount(handle, &count, 0), XB_OK);
    int32_t tag = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
    uint32_t next = 12345;
    auto seekSome = [&](int seeks) {
        for (int i = 0; i < seeks; ++i) {
            // A fixed linear congruential sequence seeded at 12345, so every run makes the same
            // seeks.
            next = next * 1103515245u + 12345u;
            // The bits above the lowest eight, taken modulo 4000, plus one, give a key number from
            // 1 to 4000. That number is also the expected record.
            const int n = static_cast<int>((next >> 8) % 4000) + 1;
            uint8_t key[11];
            std::snprintf(reinterpret_cast<char*>(key), sizeof key, "K%07d", n);
            uint32_t record = 0;
            ASSERT_EQ(MdxSeek(tag, key, &record, kSeekEqual), XB_OK) << n;
            ASSERT_EQ(record, static_cast<uint32_t>(n));
        }
    };
    // The first 300 seeks fill the pool. Only the second 300 are counted.
    seekSome(300);
    const uint32_t before = FileCallCounts().reads;
    seekSome(300);
    // The root and the upper levels stay (the pool grew past the 4 asked
    // for): a seek reads about its leaf. Four buffers held as a cap would
    // read five pages of six a seek.
    EXPECT_LE(FileCallCounts().reads - before, 300u * 25 / 10);
    EXPECT_GT(MdxSelectFile(handle)->bufferCount, 4);
    count = 0;
    ASSERT_EQ(MdxSetBufferCount(handle, &count, 1), XB_OK);
    // The query returns the count that was set, not the larger count the pool grew to.
    EXPECT_EQ(count, 4) << "the count asked for";
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

// The blocks held by the pool, front (most recently used) first.
std::vector<int32_t> PoolOrder(int32_t handle) {
    // Reads the pool's internals directly. Entries 0 up to buffersInUse are the ones filled.
    IndexFile* f = MdxSelectFile(handle);
    std::vector<int32_t> blocks;
    for (int16_t i = 0; i < f->buffersInUse; ++i) blocks.push_back(f->buffers[i].pageRef);
    return blocks;
}

TEST_F(MdxTest, PagesAreKeptMostRecentlyUsedFirst) {
    // 40 keys at 5 per leaf give several leaves. The test needs five of them, checked below, and
    // uses four.
    MdxTagDef s = NameTag("NAME", 40);
    s.perLeaf = 5;
    s.perInterior = 20;
    BuiltIndex built = BuildMdx({s});
    const std::vector<int32_t>& leaves = built.tags[0].levels[0];
    ASSERT_GE(leaves.size(), 5u);
    std::string path = Write(built.bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t count = 3;
    // A pool of three, so the fourth leaf loaded must push one out.
    ASSERT_EQ(MdxSetBufferCount(handle, &count, 0), XB_OK);
    int32_t tag = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
    // MdxLoadPage takes only a block, so the tag whose pages are loaded is selected first.
    ASSERT_EQ(MdxSelectTag(tag), XB_OK);

    ASSERT_EQ(MdxLoadPage(leaves[0]), XB_OK);
    ASSERT_EQ(MdxLoadPage(leaves[1]), XB_OK);
    ASSERT_EQ(MdxLoadPage(leaves[2]), XB_OK);
    EXPECT_EQ(PoolOrder(handle), (std::vector<int32_t>{leaves[2], leaves[1], leaves[0]}));
    ASSERT_EQ(MdxLoadPage(leaves[0]), XB_OK);
    // Loading a page already held moves it to the front, so no page drops out of the pool.
    EXPECT_EQ(PoolOrder(handle), (std::vector<int32_t>{leaves[0], leaves[2], leaves[1]}));
    // A load also sets the current page globals to that block and its bytes.
    EXPECT_EQ(g_currentPageRef, leaves[0]);
    EXPECT_EQ(g_currentPage[0], 5) << "the current page is the leaf's bytes";
    ASSERT_EQ(MdxLoadPage(leaves[3]), XB_OK);  // the least recently used goes
    // leaves[1] was the least recently used and leaves the pool.
    EXPECT_EQ(PoolOrder(handle), (std::vector<int32_t>{leaves[3], leaves[0], leaves[2]}));

    IndexFile* f = MdxSelectFile(handle);
    // Block 3 is below the first page, endRef is past the last and -1 is negative. Each fails
    // before the pool changes, which stays at three.
    EXPECT_EQ(MdxLoadPage(3), XB_E_REPOSITION) << "below the first page";
    EXPECT_EQ(MdxLoadPage(f->endRef), XB_E_REPOSITION);
    EXPECT_EQ(MdxLoadPage(-1), XB_E_REPOSITION);
    EXPECT_EQ(PoolOrder(handle).size(), 3u);

    // Closing the tag gives its pages back.
    ASSERT_EQ(MdxCloseTag(tag), XB_OK);
    // Every page in the pool belonged to the tag, so closing it leaves none.
    EXPECT_TRUE(PoolOrder(handle).empty());
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, SharedWriteThroughFileReleasesPagesAfterEachSearch) {
    MdxTagDef s = NameTag("NAME", 40);
    // Four keys per leaf spread the 40 keys over many leaves, so stepping crosses page boundaries.
    s.perLeaf = 4;
    std::string path = Write(BuildMdx({s}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), 0xD00), XB_OK);  // read-only + 0x800: shared write-through
    MdxFileInfoRecord info{};
    ASSERT_EQ(MdxFileInfo(handle, &info), XB_OK);
    // 0x800 on top of the read-only bit reports the same flags, 1|2|4, as 0x900 in
    // FileInformation.
    EXPECT_EQ(info.flags, 1u | 2u | 4u);
    int32_t tag = 0;
    ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
    uint8_t key[11];
    uint32_t record = 0;
    ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK);
    EXPECT_TRUE(PoolOrder(handle).empty());
    // The tag's level is reset to -1 after the search, yet MdxNext below still moves on from the
    // key just read.
    EXPECT_EQ(MdxSelectFile(handle)->tags[1]->currentLevel, -1) << "no position survives";
    for (uint32_t want = 2; want <= 40; ++want) {
        ASSERT_EQ(MdxNext(tag, key, &record), XB_OK) << want;
        EXPECT_EQ(record, want);
        EXPECT_TRUE(PoolOrder(handle).empty());
    }
    // Past the last key MdxNext warns. MdxCurrent then still gives record 40 and MdxPrev gives 39.
    EXPECT_EQ(MdxNext(tag, key, &record), XB_W_NO_MORE_KEYS);
    ASSERT_EQ(MdxCurrent(tag, key, &record), XB_OK);
    EXPECT_EQ(record, 40u);
    ASSERT_EQ(MdxPrev(tag, key, &record), XB_OK);
    EXPECT_EQ(record, 39u);
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

// ---------------------------------------------------------------------------
// Refresh, locking and flush.

TEST_F(MdxTest, SharedFileRereadsTheRootBeforeEachSearch) {
    MdxTagDef a = NameTag("A", 3);
    MdxTagDef b = NameTag("B", 3);
    BuiltIndex built = BuildMdx({a, b});
    std::string path = Write(built.bytes);
    // 0x500 is shared, 0x100 unshared.
    for (uint32_t mode : {0x500u, 0x100u}) {
        // Each turn first points A's root back at A's own tree, undoing the last turn's patch. The
        // root block fits in the low byte of the four-byte field.
        PatchFile(path, built.tags[0].headerRef * 512u, {static_cast<uint8_t>(built.tags[0].rootRef), 0, 0, 0});
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), mode), XB_OK);
        int32_t tag = 0;
        ASSERT_EQ(MdxOpenTag(&tag, handle, "A"), XB_OK);
        uint8_t key[11];
        uint32_t record = 0;
        ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK);
        EXPECT_EQ(key[0], 'A');
        // Another program moves tag A's root to tag B's tree. Where the
        // system keeps other writers out of a file opened unshared (Windows),
        // the change cannot even be made: the tag reads the same either way.
        try {
            PatchFile(path, built.tags[0].headerRef * 512u, {static_cast<uint8_t>(built.tags[1].rootRef), 0, 0, 0});
        } catch (const std::runtime_error& refused) {
            ASSERT_EQ(mode, 0x100u) << "only an unshared open may keep another writer out: " << refused.what();
        }
        ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK);
        // The shared file reads A's root anew before each search, so it already walks B's tree.
        // The unshared file keeps its root.
        EXPECT_EQ(key[0], mode == 0x500u ? 'B' : 'A') << std::hex << mode;
        ASSERT_EQ(MdxRefreshTag(tag), XB_OK);
        ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK);
        // MdxRefreshTag does nothing for the unshared file, which still reads A.
        EXPECT_EQ(key[0], mode == 0x500u ? 'B' : 'A') << "only a shared file refreshes";
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

TEST_F(MdxTest, FlushOfAReadOnlyOrWriteThroughFile) {
    std::string path = Write(BuildMdx({NameTag("NAME")}).bytes);
    const std::vector<uint8_t> before = ReadWholeFile(path);
    const struct {
        uint32_t mode;
        int32_t code;
    } rows[] = {{0x500, XB_E_READ_ONLY}, {0x100, XB_E_READ_ONLY}, {0x300, XB_W_PARTIAL_ALLOC}, {0x000, XB_OK}};
    for (const auto& r : rows) {
        int32_t handle = -1;
        ASSERT_EQ(MdxOpen(&handle, path.c_str(), r.mode), XB_OK);
        int32_t tag = 0;
        ASSERT_EQ(MdxOpenTag(&tag, handle, "NAME"), XB_OK);
        EXPECT_EQ(MdxFlushTag(tag), r.code) << std::hex << r.mode;
        // Slot 0x7FFF is far above the one tag, so the flush is refused on the tag handle.
        EXPECT_EQ(MdxFlushTag(0x7FFF0000u | static_cast<uint32_t>(handle)), XB_E_TAG_HANDLE);
        EXPECT_EQ(MdxClose(handle), XB_OK);
        // Nothing was changed, so whatever the mode, the file keeps its bytes.
        EXPECT_EQ(ReadWholeFile(path), before) << "nothing dirty, nothing written";
    }
}

TEST_F(MdxTest, LockingAnUnsharedFileChangesNothing) {
    std::string path = Write(BuildMdx({NameTag("NAME")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), 0x100), XB_OK);
    // An unshared file reports success but takes no lock: lockState and LockCount both stay 0.
    EXPECT_EQ(MdxLockFile(handle), XB_OK);
    MdxFileInfoRecord info{};
    ASSERT_EQ(MdxFileInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.lockState, 0);
    EXPECT_EQ(MdxUnlockFile(handle), XB_OK);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(MdxLockFile(handle + 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxUnlockFile(handle + 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

TEST_F(MdxTest, LockingASharedFileRefreshesItsTags) {
    std::string path = Write(BuildMdx({NameTag("NAME"), NameTag("CITY")}).bytes);
    int32_t handle = -1;
    ASSERT_EQ(MdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    int32_t a = 0, b = 0;
    ASSERT_EQ(MdxOpenTag(&a, handle, "NAME"), XB_OK);
    ASSERT_EQ(MdxOpenTag(&b, handle, "CITY"), XB_OK);
    ASSERT_EQ(MdxLockFile(handle), XB_OK);
    MdxFileInfoRecord info{};
    ASSERT_EQ(MdxFileInfo(handle, &info), XB_OK);
    // The shared lock reports lockState 4 and takes one platform lock.
    EXPECT_EQ(info.lockState, 4);
    EXPECT_EQ(LockCount(), 1);
    // Taking the lock clears kIndexHeaderStale on the file.
    EXPECT_EQ(MdxSelectFile(handle)->flags & kIndexHeaderStale, 0u) << "a locked file is current";
    uint8_t key[11];
    uint32_t record = 0;
    // CITY's last key begins with 'C', so the read under the lock walks the right tag.
    ASSERT_EQ(MdxLast(b, key, &record), XB_OK);
    EXPECT_EQ(key[0], 'C');
    ASSERT_EQ(MdxUnlockFile(handle), XB_OK);
    ASSERT_EQ(MdxFileInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.lockState, 0);
    EXPECT_EQ(LockCount(), 0);
    // Unlocking sets kIndexHeaderStale again.
    EXPECT_NE(MdxSelectFile(handle)->flags & kIndexHeaderStale, 0u);
    ASSERT_EQ(MdxLockFile(handle), XB_OK);
    EXPECT_EQ(MdxClose(handle), XB_OK);
    // The lock taken on the line before the close is released by the close.
    EXPECT_EQ(LockCount(), 0) << "the close unlocks";
}

}  // namespace
