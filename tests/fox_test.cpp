// FoxPro index files: open, tags, the node pool, information, key types,
// key conversions, locking and close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "FoxWriter.h"
#include "TempDir.h"
#include "c_all/BYTES.h"
#include "c_all/DATE.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/OINT.h"

namespace {

// Mode passed to FoxOpen unless a test gives another. The open test shows which neighbouring
// values FoxOpen accepts and which it rejects with XB_E_VERSION.
constexpr uint32_t kDriverMode = 0x500;

// Each test gets its own TempDir. Every Open writes the file as t.cdx in that directory, so a
// later Open, or dir.write with the same name, replaces the bytes behind any handle still open on
// it.
struct FoxTest : EngineTest {
    TempDir dir;

    // Returns the handle FoxOpen wrote, which is -1 after a failed open. The result code goes to
    // rc only when the caller asks for it, so callers that only need a working handle can ignore
    // it.
    int32_t Open(const std::vector<uint8_t>& bytes, uint32_t mode = kDriverMode, int32_t* rc = nullptr) {
        std::string path = dir.write("t.cdx", bytes);
        int32_t handle = -1;
        int32_t code = FoxOpen(&handle, path.c_str(), mode);
        if (rc) *rc = code;
        return handle;
    }
};

// Builds a tag whose expression is its own name. The keys are sorted first and numbered from 1 in
// that order, so {"SMITH", "JONES", "BROWN"} gives BROWN record 1, JONES record 2 and SMITH record
// 3, whatever order the caller listed them in.
FoxTagDef Tag(const std::string& name, const std::vector<std::string>& keys, int keyLength = 6) {
    FoxTagDef def;
    def.name = name;
    def.keyLength = keyLength;
    def.expression = name;
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
        def.entries.push_back({FoxCharKey(sorted[i], keyLength), static_cast<uint32_t>(i + 1)});
    return def;
}

// Three tags in one compound file. LAST is a prefix of LASTNAME, which the name-matching tests
// rely on. In directory order the tags come as CITY, LAST, LASTNAME.
std::vector<uint8_t> ThreeTags() {
    return FoxBuildCdx({Tag("LAST", {"SMITH", "JONES", "BROWN"}), Tag("LASTNAME", {"X"}), Tag("CITY", {"ROME"})});
}

TEST_F(FoxTest, OpenAcceptsItsVersionCodesOnly) {
    const std::vector<uint8_t> file = ThreeTags();
    struct Case {
        uint32_t mode;
        int32_t result;
    } cases[] = {{0x500, XB_OK}, {0x503, XB_OK}, {0x504, XB_OK}, {0x508, XB_OK},
                 {0x501, XB_E_VERSION}, {0x502, XB_E_VERSION}, {0x507, XB_E_VERSION}};
    // After each case no handle may remain in use: a rejected open must release whatever it took,
    // and an accepted one is closed here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t rc = 0;
        int32_t handle = Open(file, c.mode, &rc);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(GetLastResult(), c.result);
        if (c.result == XB_OK) {
            EXPECT_GE(handle, 0);
            EXPECT_EQ(FoxClose(handle), XB_OK);
        } else {
            EXPECT_EQ(handle, -1);
        }
        EXPECT_EQ(UsedHandleCount(), 0);
    }
    // The handle starts at 7 so the check below shows that a failed open overwrites it with -1
    // rather than leaving it alone.
    int32_t handle = 7;
    EXPECT_EQ(FoxOpen(&handle, dir.file("missing.cdx").c_str(), kDriverMode), XB_E_OPEN);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(FoxOpen(nullptr, "x", kDriverMode), XB_E_NULL);
    EXPECT_EQ(FoxOpen(&handle, nullptr, kDriverMode), XB_E_NULL);
}

TEST_F(FoxTest, StandardIdxNamingAnotherEndOfFileWarns) {
    FoxTagDef def = Tag("", {"A", "B"});
    std::vector<uint8_t> file = FoxBuildStandardIdx(def);
    int32_t rc = 0;
    int32_t handle = Open(file, kDriverMode, &rc);
    EXPECT_EQ(rc, XB_OK);
    FoxClose(handle);

    // Writes a length 512 bytes past the real end into the four little-endian bytes at offset 8.
    // Open then gives only the XB_W_FILE_LENGTH warning, and the handle must still read keys.
    put_le32(&file[8], static_cast<uint32_t>(file.size() + 512));
    handle = Open(file, kDriverMode, &rc);
    EXPECT_EQ(rc, XB_W_FILE_LENGTH);
    ASSERT_GE(handle, 0);
    // Room for the 6-byte key plus one more byte.
    uint8_t key[7] = {};
    int32_t record = 0;
    EXPECT_EQ(FoxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 1);
    FoxClose(handle);
}

// The handle of the file itself addresses the tag directory. It reports a 10-byte character key
// and an empty name. Tags opened from it report '?' until FoxSetKeyType gives them a type.
TEST_F(FoxTest, DirectoryIsACharacterTagAndOthersStartUnknown) {
    int32_t handle = Open(ThreeTags());
    FoxTagInfoRecord info;
    ASSERT_EQ(FoxTagInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.keyType, 'C');
    EXPECT_EQ(info.keyLength, 10);
    EXPECT_STREQ(info.name, "");
    int32_t tag = -1;
    ASSERT_EQ(FoxOpenTag(&tag, handle, "CITY"), XB_OK);
    ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
    EXPECT_EQ(info.keyType, '?');
    FoxClose(handle);

    // A single IDX file's own handle is its only tag, so it also starts with the unknown type '?'.
    handle = Open(FoxBuildIdx(Tag("", {"A"})));
    ASSERT_EQ(FoxTagInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.keyType, '?');
    EXPECT_EQ(info.flags, kFoxInfoCompact);
    FoxClose(handle);
}

// The cases run in order and share the handle, so later results depend on the slots the earlier
// cases took. The reported name is the requested name in upper case, not the full directory name.
TEST_F(FoxTest, OpenTagByNameFollowsTheDirectory) {
    int32_t handle = Open(ThreeTags());
    struct Case {
        const char* name;
        int32_t result;
        const char* opened;
    } cases[] = {
        {"last", XB_OK, "LAST"},            // lower case finds the upper-case tag
        {"LAST", XB_E_TAG_IN_USE, nullptr},  // same name, any case
        {"LASTNAMEXYZ", XB_E_TAG_NAME, nullptr},
        {"", XB_E_TAG_NAME, nullptr},
        {"STREET", XB_E_TAG_NAME, nullptr},
        {"LASTN", XB_OK, "LASTN"},           // the beginning of a longer name
        {"Ci", XB_OK, "CI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a value other than -1, so each failing case proves that FoxOpenTag writes -1
        // on error.
        int32_t tag = 5;
        EXPECT_EQ(FoxOpenTag(&tag, handle, c.name), c.result);
        if (!c.opened) {
            EXPECT_EQ(tag, -1);
            continue;
        }
        FoxTagInfoRecord info;
        ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
        EXPECT_STREQ(info.name, c.opened);
    }
    // "LASTN" opened LASTNAME, whose only key is X.
    int32_t tag = (2 << 16) | handle;
    uint8_t key[7] = {};
    int32_t record = 0;
    ASSERT_EQ(FoxFirst(tag, key, &record), XB_OK);
    EXPECT_EQ(key[0], 'X');
    int32_t out = 0;
    EXPECT_EQ(FoxOpenTag(nullptr, handle, "LAST"), XB_E_NULL);
    // handle + 1 names no open file, which is rejected before any tag name lookup.
    EXPECT_EQ(FoxOpenTag(&out, handle + 1, "CITY"), XB_E_INVALID_HANDLE);
    FoxClose(handle);
}

// 48 tags exist but only 47 slots (1 to 47). A 48th open by name fails with XB_E_TAG_TABLE_MAX,
// while 48 as a tag number is rejected as out of range.
TEST_F(FoxTest, SlotsRunOutAfterFortySevenTags) {
    std::vector<FoxTagDef> tags;
    for (int i = 0; i < 48; ++i) tags.push_back(Tag("T" + std::to_string(100 + i), {"A"}));
    int32_t handle = Open(FoxBuildCdx(tags));
    for (int i = 0; i < 47; ++i) {
        int32_t tag = -1;
        ASSERT_EQ(FoxOpenTag(&tag, handle, ("T" + std::to_string(100 + i)).c_str()), XB_OK);
        // Slots are handed out in order, so the i-th open (counting from 0) gets slot i + 1.
        EXPECT_EQ(tag, ((i + 1) << 16) | handle);
    }
    int32_t tag = 0;
    EXPECT_EQ(FoxOpenTag(&tag, handle, "T147"), XB_E_TAG_TABLE_MAX);
    EXPECT_EQ(FoxOpenTagByNumber(&tag, handle, 48), XB_E_TAG_COUNT);
    // Closing slot 5 frees it, and the next open gets exactly that slot back, since it is the only
    // free one.
    ASSERT_EQ(FoxCloseTag((5 << 16) | handle), XB_OK);
    EXPECT_EQ(FoxOpenTag(&tag, handle, "T147"), XB_OK);
    EXPECT_EQ(tag, (5 << 16) | handle);
    EXPECT_EQ(FoxClose(handle), XB_OK);
}

// Tag numbers count from 1 in the directory's name order: 1 is CITY, 2 is LAST, 3 is LASTNAME. 0
// and 4 fall outside the three tags. Asking for 1 again after it is open gives XB_E_TAG_IN_USE.
TEST_F(FoxTest, OpenTagByNumberCountsInDirectoryOrder) {
    int32_t handle = Open(ThreeTags());
    struct Case {
        int32_t number;
        int32_t result;
        const char* name;
    } cases[] = {{0, XB_E_TAG_COUNT, nullptr}, {48, XB_E_TAG_COUNT, nullptr}, {4, XB_E_TAG_COUNT, nullptr},
                 {1, XB_OK, "CITY"}, {3, XB_OK, "LASTNAME"}, {1, XB_E_TAG_IN_USE, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        int32_t tag = 9;
        EXPECT_EQ(FoxOpenTagByNumber(&tag, handle, c.number), c.result);
        if (!c.name) {
            EXPECT_EQ(tag, -1);
            continue;
        }
        FoxTagInfoRecord info;
        ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
        EXPECT_STREQ(info.name, c.name);
    }
    FoxClose(handle);
}

// In a compound file every tag reports 0x400. Descending adds 0x100 and unique adds 0x80, so a
// unique descending tag reports 0x580.
TEST_F(FoxTest, TagInfoReportsFlagsAndTheCleanedExpression) {
    struct Case {
        bool unique, descending;
        uint32_t flags;
    } cases[] = {{false, false, 0x400}, {false, true, 0x500}, {true, true, 0x580}, {true, false, 0x480}};
    for (const Case& c : cases) {
        FoxTagDef def = Tag("NAME", {"A", "B"});
        def.unique = c.unique;
        def.descending = c.descending;
        def.expression = "upper( last ) + first";
        int32_t handle = Open(FoxBuildCdx({def}));
        int32_t tag = -1;
        ASSERT_EQ(FoxOpenTag(&tag, handle, "NAME"), XB_OK);
        FoxTagInfoRecord info;
        ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.keyLength, 6);
        // Spaces are dropped and letters upper-cased: "upper( last ) + first" becomes
        // "UPPER(LAST)+FIRST", which is 17 characters.
        EXPECT_STREQ(info.expression, "UPPER(LAST)+FIRST");
        EXPECT_EQ(info.expressionLength, 17);
        // Sized for the longest expression the next test opens (219 characters), plus its
        // terminating zero.
        char expression[221];
        ASSERT_EQ(FoxTagExpression(tag, expression), XB_OK);
        EXPECT_STREQ(expression, "UPPER(LAST)+FIRST");
        FoxClose(handle);
    }
    // A standard IDX file is neither compact nor descending.
    FoxTagDef def = Tag("", {"A"});
    def.unique = true;
    int32_t handle = Open(FoxBuildStandardIdx(def));
    FoxTagInfoRecord info;
    ASSERT_EQ(FoxTagInfo(handle, &info), XB_OK);
    // Only the unique bit shows; the 0x400 and 0x100 bits of compound tags stay clear.
    EXPECT_EQ(info.flags, 0x80u);
    EXPECT_EQ(FoxTagInfo(handle, nullptr), XB_E_NULL);
    // A single IDX file has no tag slots, so slot 1 and slot 48 are both refused as tag handles.
    EXPECT_EQ(FoxTagInfo((1 << 16) | handle, &info), XB_E_TAG_HANDLE);
    EXPECT_EQ(FoxTagInfo((48 << 16) | handle, &info), XB_E_TAG_HANDLE);
    EXPECT_EQ(FoxTagExpression(handle, nullptr), XB_E_NULL);
    FoxClose(handle);
}

// The info record holds only the first 100 bytes of a longer expression, with no terminating zero.
// expressionLength still gives the full 150, and FoxTagExpression returns the whole text.
TEST_F(FoxTest, LongExpressionsAreCutInTheRecordOnly) {
    FoxTagDef def = Tag("E", {"A"});
    def.expression = std::string(150, 'A');
    int32_t handle = Open(FoxBuildIdx(def));
    FoxTagInfoRecord info;
    ASSERT_EQ(FoxTagInfo(handle, &info), XB_OK);
    EXPECT_EQ(info.expressionLength, 150);
    EXPECT_EQ(std::string(info.expression, 100), std::string(100, 'A'));  // no zero byte
    char expression[221] = {};
    ASSERT_EQ(FoxTagExpression(handle, expression), XB_OK);
    EXPECT_EQ(std::string(expression), def.expression);
    FoxClose(handle);

    // A 219-character expression still opens without error.
    def.expression = std::string(219, 'B');
    int32_t rc = 0;
    handle = Open(FoxBuildIdx(def), kDriverMode, &rc);
    EXPECT_EQ(rc, XB_OK);
    FoxClose(handle);
}

TEST_F(FoxTest, TagListWalksTheWholeDirectory) {
    // Names without shared beginnings fill more than one directory leaf.
    std::vector<FoxTagDef> tags;
    std::vector<std::string> names;
    for (int i = 0; i < 45; ++i) {
        std::string name;
        for (int k = 0; k < 10; ++k) name += static_cast<char>('A' + (i * 7 + k * 3) % 26);
        name[0] = static_cast<char>('A' + i % 26);
        name[1] = static_cast<char>('A' + i / 26);
        names.push_back(name);
        FoxTagDef def = Tag(name, {"K"});
        def.expression = "lower exp";
        // Alternating unique and every-third descending give each flag combination, so flags are
        // checked per entry, not just in bulk.
        def.unique = i % 2 == 0;
        def.descending = i % 3 == 0;
        def.forExpression = "DELETED()";
        tags.push_back(def);
    }
    int32_t handle = Open(FoxBuildCdx(tags));
    // Layout leaves include one per tag. More than 46 leaves therefore means the directory alone
    // spans at least two leaves, and FoxTagList must cross from one to the next.
    ASSERT_GT(FoxLastLayout().leaves.size(), 45u + 1u);  // the directory has several leaves
    int32_t count = 0;
    FoxTagInfoRecord* list = nullptr;
    ASSERT_EQ(FoxTagList(handle, &count, &list), XB_OK);
    ASSERT_EQ(count, 45);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The list is filled from index 1 in sorted name order. For example, index 0 is unique and
    // descending (0x580), and index 3 is descending only (0x500).
    for (int i = 1; i <= count; ++i) {
        const std::string& name = sorted[i - 1];
        SCOPED_TRACE(name);
        int index = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        EXPECT_STREQ(list[i].name, name.substr(0, 11).c_str());
        EXPECT_EQ(list[i].keyLength, 6);
        EXPECT_EQ(list[i].keyType, '?');
        uint32_t flags = 0x400 | (index % 2 == 0 ? 0x80 : 0) | (index % 3 == 0 ? 0x100 : 0);
        EXPECT_EQ(list[i].flags, flags);
        EXPECT_STREQ(list[i].expression, "LOWER EXP");
        EXPECT_EQ(list[i].expressionLength, 9);
    }
    // The list belongs to the caller and is released with MemFree.
    MemFree(list);
    EXPECT_EQ(FoxTagList(handle, nullptr, &list), XB_E_NULL);
    FoxClose(handle);

    // A directory entry naming a header past the end of the file.
    FoxLeafBits bits;
    // With 24 record bits the record field of a directory entry is three bytes wide, so three 0xFF
    // bytes fill it completely.
    bits.recordBits = 24;
    std::vector<uint8_t> file = FoxBuildCdx({Tag("ONE", {"A"})}, bits);
    uint32_t directoryLeaf = FoxLastLayout().leaves.at(0);
    std::memset(&file[directoryLeaf + 24], 0xFF, 3);  // header offset 0xFFFFFF
    handle = Open(file);
    count = 5;
    list = nullptr;
    // On this failure FoxTagList resets count to 0 and the list to null, even though both were
    // preset.
    EXPECT_LT(FoxTagList(handle, &count, &list), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    int32_t tag = 0;
    EXPECT_LT(FoxOpenTag(&tag, handle, "ONE"), 0);
    EXPECT_EQ(tag, -1);
    FoxClose(handle);

    // A compound file with no tags is not an error: it gives a count of 0 and no list.
    handle = Open(FoxBuildCdx({}));
    count = 5;
    ASSERT_EQ(FoxTagList(handle, &count, &list), XB_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    FoxClose(handle);
}

TEST_F(FoxTest, BufferCountHasAMinimumOfFour) {
    int32_t handle = Open(FoxBuildIdx(Tag("", {"A", "B", "C"})));
    int32_t count = 0;
    // Command 1 reads the node pool size into count (10 after open), command 0 sets it, and any
    // other command is rejected.
    ASSERT_EQ(FoxSetBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 10);
    // Sizes below 4 are refused.
    count = 3;
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 0), XB_E_INVALID_COMMAND);
    count = 4;
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 0), XB_OK);
    uint8_t key[7] = {};
    int32_t record = 0;
    EXPECT_EQ(FoxLast(handle, key, &record), XB_OK);
    count = 25;
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 0), XB_OK);
    EXPECT_EQ(count, 25);
    ASSERT_EQ(FoxSetBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 25);
    // After the last key (C, record 3), Next finds nothing more and Prev steps back to B, record
    // 2. This shows the position survived the pool being resized twice.
    EXPECT_EQ(FoxNext(handle, key, &record), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(FoxPrev(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 2);
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 2), XB_E_INVALID_COMMAND);
    EXPECT_EQ(FoxSetBufferCount(handle, nullptr, 1), XB_E_NULL);
    FoxClose(handle);
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 1), XB_E_INVALID_HANDLE);

    // Through a compound file's tag, as the driver sizes it.
    handle = Open(ThreeTags());
    int32_t tag = -1;
    ASSERT_EQ(FoxOpenTag(&tag, handle, "LAST"), XB_OK);
    // The pool belongs to the file: a size set through a tag handle is what the file handle reads
    // back.
    count = 4;
    EXPECT_EQ(FoxSetBufferCount(tag, &count, 0), XB_OK);
    ASSERT_EQ(FoxSetBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 4);
    FoxClose(handle);

    // A write-through file keeps its pool of 4.
    handle = Open(FoxBuildIdx(Tag("", {"A"})), 0x700);
    ASSERT_GE(handle, 0);
    count = 12;
    EXPECT_EQ(FoxSetBufferCount(handle, &count, 0), XB_OK);
    ASSERT_EQ(FoxSetBufferCount(handle, &count, 1), XB_OK);
    EXPECT_EQ(count, 4);
    FoxClose(handle);
}

TEST_F(FoxTest, NodeOffsetsOutsideTheFileAreRefusedBeforeAnyRead) {
    std::vector<uint8_t> file = FoxBuildIdx(Tag("", {"A"}));
    int32_t handle = Open(file);
    // Selects this file's only tag for FoxLoadPage, which takes nothing else to say which file the
    // offset is in.
    ASSERT_EQ(FoxSelectTag(handle), XB_OK);
    // Negative, zero, the exact end of the file and the other values here are all expected to be
    // refused with XB_E_REPOSITION.
    for (int32_t offset : {1000, 0, 256, static_cast<int32_t>(file.size()), -512}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(FoxLoadPage(offset), XB_E_REPOSITION);
    }
    // A failure left in the last result does not spoil the next load.
    EXPECT_EQ(FoxLoadPage(static_cast<int32_t>(FoxLastLayout().roots[0])), XB_OK);
    FoxClose(handle);
}

TEST_F(FoxTest, CloseChecksItsHandles) {
    int32_t handle = Open(ThreeTags());
    int32_t tag = -1;
    ASSERT_EQ(FoxOpenTag(&tag, handle, "CITY"), XB_OK);
    // Closing the same tag twice fails the second time, because the slot is already free.
    EXPECT_EQ(FoxCloseTag(tag), XB_OK);
    EXPECT_EQ(FoxCloseTag(tag), XB_E_TAG_HANDLE);
    // Slot 48 is past the last slot (47), so it is refused even though the file handle is valid.
    EXPECT_EQ(FoxCloseTag((48 << 16) | handle), XB_E_TAG_HANDLE);
    EXPECT_EQ(FoxCloseTag(handle + 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(FoxClose(handle), XB_OK);
    EXPECT_EQ(FoxClose(handle), XB_E_INVALID_HANDLE);
    // Once every handle is closed, 0 is refused too, and no handle remains in use.
    EXPECT_EQ(FoxClose(0), XB_E_INVALID_HANDLE);
    EXPECT_EQ(UsedHandleCount(), 0);
}

TEST_F(FoxTest, SetKeyTypeStoresTypeAndPad) {
    int32_t handle = Open(FoxBuildIdx(Tag("", {"A"})));
    struct Case {
        int32_t type;
        int32_t result;
        int32_t stored;
    } cases[] = {{'c', XB_OK, 'C'}, {'C', XB_OK, 'C'}, {'n', XB_OK, 'N'}, {'D', XB_OK, 'D'}, {'l', XB_OK, 'L'},
                 {1, XB_OK, 1}, {6, XB_OK, 6}, {'F', XB_E_KEY_TYPE, 'F'}, {0, XB_E_KEY_TYPE, 0},
                 {7, XB_E_KEY_TYPE, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(FoxSetKeyType(handle, c.type), c.result);
        FoxTagInfoRecord info;
        ASSERT_EQ(FoxTagInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.keyType, c.stored);
    }
    // Slot 3 does not exist in a single IDX file.
    EXPECT_EQ(FoxSetKeyType((3 << 16) | handle, 'C'), XB_E_TAG_HANDLE);

    // The pad byte fills the trailing positions of decoded keys.
    ASSERT_EQ(FoxSetKeyType(handle, 'C'), XB_OK);
    uint8_t key[7];
    std::memset(key, 'x', sizeof key);
    int32_t record = 0;
    ASSERT_EQ(FoxFirst(handle, key, &record), XB_OK);
    // For 'C' the key "A" comes back as A and five spaces up to the key length of 6, and a zero
    // fills the seventh byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 7), std::string("A     \0", 7));
    ASSERT_EQ(FoxSetKeyType(handle, 'N'), XB_OK);
    std::memset(key, 'x', sizeof key);
    ASSERT_EQ(FoxFirst(handle, key, &record), XB_OK);
    // For 'N' the trailing positions get zeros instead, and the seventh byte keeps the 'x' that
    // was already in the buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 7), std::string("A\0\0\0\0\0x", 7));
    FoxClose(handle);
}

TEST_F(FoxTest, InfoDescribesASingleIndex) {
    int32_t handle = Open(FoxBuildIdx(Tag("", {"A"}, 12)));
    FoxInfoRecord info;
    std::memset(&info, 0, sizeof info);
    // FoxInfo ORs its bits into whatever the caller left in flags: 0x100 in, 0x103 out.
    info.flags = 0x100;  // the caller's bit stays
    ASSERT_EQ(FoxInfo(handle, &info), XB_OK);
    // The name is the full path the file was opened with.
    EXPECT_EQ(std::string(info.name), dir.file("t.cdx"));
    EXPECT_EQ(info.flags, 0x103u);
    EXPECT_EQ(info.keyLength, 12);
    EXPECT_EQ(info.keyType, '?');
    EXPECT_EQ(info.tagFlags, kFoxInfoCompact);
    EXPECT_EQ(info.lockState, 0);
    // Tag gives this index the empty name as its expression, so the length is 0.
    EXPECT_EQ(info.expressionLength, 0);
    EXPECT_EQ(FoxInfo(handle, nullptr), XB_E_NULL);
    FoxClose(handle);
}

TEST_F(FoxTest, SharedWriteThroughFilesFindTheirPositionAgain) {
    // The keys are A1, B2, B3, C4, D5. Allowing two keys per leaf and two per interior node
    // spreads them over several nodes, so each Next that crosses a leaf boundary has to find the
    // position again.
    FoxTagDef def = Tag("", {"A", "B", "B", "C", "D"});
    def.leafKeys = 2;
    def.interiorKeys = 2;
    int32_t handle = Open(FoxBuildIdx(def), 0x700);
    ASSERT_EQ(FoxSetKeyType(handle, 'C'), XB_OK);
    uint8_t key[7] = "B";
    int32_t record = 0;
    // The seek lands on the first B, record 2, not on record 3.
    ASSERT_EQ(FoxSeek(handle, key, &record, 1), XB_OK);
    EXPECT_EQ(record, 2);
    std::vector<int32_t> seen;
    int32_t rc = XB_OK;
    while ((rc = FoxNext(handle, key, &record)) == XB_OK) seen.push_back(record);
    EXPECT_EQ(rc, XB_W_NO_MORE_KEYS);
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 4, 5}));
    // The failed Next at the end leaves the position on record 5, so Current and Prev work from
    // there.
    EXPECT_EQ(FoxCurrent(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 5);
    EXPECT_EQ(FoxPrev(handle, key, &record), XB_OK);
    EXPECT_EQ(record, 4);
    EXPECT_EQ(FoxFlushTag(handle), XB_W_PARTIAL_ALLOC);  // write-through: nothing to write
    FoxClose(handle);
}

TEST_F(FoxTest, LockingAndFlushOfAReadOnlySharedFile) {
    int32_t handle = Open(ThreeTags());
    int32_t tag = -1;
    ASSERT_EQ(FoxOpenTag(&tag, handle, "LAST"), XB_OK);
    // Each lock adds one to LockCount, and the unlock returns it to 0.
    EXPECT_EQ(FoxLockFile(handle), XB_OK);
    EXPECT_EQ(LockCount(), 1);
    EXPECT_EQ(FoxRefreshTag(tag), XB_OK);
    EXPECT_EQ(FoxUnlockFile(handle), XB_OK);
    EXPECT_EQ(LockCount(), 0);
    // Flushing a tag of a file opened in the default mode fails with XB_E_READ_ONLY.
    EXPECT_EQ(FoxFlushTag(tag), XB_E_READ_ONLY);
    FoxClose(handle);
}

TEST_F(FoxTest, SharedFilesReadTheirHeaderBeforeEverySearch) {
    // Another program moves the root to a node it appends.
    std::vector<uint8_t> before = FoxBuildIdx(Tag("", {"A", "B"}));
    std::vector<uint8_t> other = FoxBuildIdx(Tag("", {"X"}));
    std::vector<uint8_t> after = before;
    // Appends the 512 bytes at offset 1024 of a one-key index holding X, so that node follows the
    // original file.
    after.insert(after.end(), other.begin() + 1024, other.begin() + 1536);
    // The first four bytes now give the old file size, which is the offset of the appended node.
    // The test then expects the next search to start from this node.
    put_le32(&after[0], static_cast<uint32_t>(before.size()));

    int32_t handle = Open(before);
    uint8_t key[7] = {};
    int32_t record = 0;
    ASSERT_EQ(FoxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(key[0], 'A');
    // The handle stays open while the bytes behind it change. The next search must reread the
    // header and see only X, rather than reuse the cached A and B.
    dir.write("t.cdx", after);
    ASSERT_EQ(FoxFirst(handle, key, &record), XB_OK);
    EXPECT_EQ(key[0], 'X');
    EXPECT_EQ(FoxNext(handle, key, &record), XB_W_NO_MORE_KEYS);
    FoxClose(handle);
}

// ---------------------------------------------------------------------------
// Key conversions.

std::string Bytes(const uint8_t* key, int n) { return std::string(reinterpret_cast<const char*>(key), n); }

TEST_F(FoxTest, NumericKeysSortAsTheirValues) {
    // Runs from the most negative value, through zero and a tiny positive value, to the largest.
    // Each key must sort strictly after the previous one; the empty string before the first value
    // sorts lowest.
    const double values[] = {-1e300, -2.0, -1.0, -0.5, 0.0, 1e-300, 0.5, 1.0, 99.0, 100.0, 1e300};
    std::string previous;
    for (double v : values) {
        SCOPED_TRACE(v);
        uint8_t key[8];
        ASSERT_EQ(FoxNumberToKey(key, v), XB_OK);
        // The key matches FoxNumKey and FoxDoubleToKey byte for byte, and reading it back gives
        // exactly v.
        EXPECT_EQ(Bytes(key, 8), FoxNumKey(v));
        EXPECT_LT(previous, Bytes(key, 8));
        previous = Bytes(key, 8);
        double back = 7;
        ASSERT_EQ(FoxKeyToNumber(&back, key), XB_OK);
        EXPECT_EQ(back, v);
        uint8_t twin[8];
        ASSERT_EQ(FoxDoubleToKey(twin, v), XB_OK);
        EXPECT_EQ(Bytes(twin, 8), Bytes(key, 8));
    }
    uint8_t zero[8];
    FoxNumberToKey(zero, 0.0);
    // Zero gives 0x80 followed by seven zero bytes.
    EXPECT_EQ(Bytes(zero, 8), std::string("\x80\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(FoxNumberToKey(nullptr, 1.0), XB_E_NULL);
    EXPECT_EQ(FoxKeyToNumber(nullptr, zero), XB_E_NULL);
}

TEST_F(FoxTest, DateKeysAreDayNumbers) {
    struct Case {
        const char* text;
        int32_t format;
        int32_t result;
        // The key is the date's day number: 19991231 is 2451544 and 20000101 is 2451545, one
        // apart.
        double number;  // 0: blank
    } cases[] = {
        {"20000101", 15, XB_OK, 2451545.0},
        {"20001231", 15, XB_OK, 2451910.0},
        {"19961231", 15, XB_OK, 2450449.0},
        {"19991231", 15, XB_OK, 2451544.0},
        {"20240229", 15, XB_OK, 2460370.0},
        // Outside 1901-2100 the Gregorian leap rule still counts.
        {"18500525", 15, XB_OK, 2396903.0},
        {"19000301", 15, XB_OK, 2415080.0},
        {"21000301", 15, XB_OK, 2488129.0},
        {"00010101", 15, XB_OK, 1721426.0},
        {"99991231", 15, XB_OK, 5373484.0},
        {"        ", 15, XB_OK, 0.0},
        {"20000230", 15, XB_E_INVALID_DATE, 0},
        {"2000", 15, XB_E_INVALID_DATE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t key[8] = {};
        EXPECT_EQ(FoxDateToKey(key, c.text, c.format), c.result);
        if (c.result != XB_OK) continue;
        EXPECT_EQ(Bytes(key, 8), FoxNumKey(c.number));
        // FoxKeyToDate is expected to fail on the 0 key, so only dated keys are round-tripped.
        if (c.number == 0) continue;
        char text[11] = {};
        ASSERT_EQ(FoxKeyToDate(text, 15, key), XB_OK);
        EXPECT_STREQ(text, c.text);  // December 31 of a fourth year too
    }
    // Every day of four years comes back as itself.
    uint8_t key[8];
    char text[11];
    // Covers 1999 to 2002, so 2000's February 29 and every month end come back as the same text.
    for (int y = 1999; y <= 2002; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                char date[24];
                std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, d);
                ASSERT_EQ(FoxDateToKey(key, date, 15), XB_OK) << date;
                ASSERT_EQ(FoxKeyToDate(text, 15, key), XB_OK) << date;
                ASSERT_STREQ(text, date);
            }
        }
    }
    // Keys that hold no date.
    const uint8_t nan[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FoxKeyToDate(text, 15, nan), XB_E_INVALID_DATE);
    FoxNumberToKey(key, 1e12);
    EXPECT_EQ(FoxKeyToDate(text, 15, key), XB_E_INVALID_DATE);
    FoxNumberToKey(key, 0.0);
    EXPECT_EQ(FoxKeyToDate(text, 15, key), XB_E_INVALID_DATE);
    EXPECT_EQ(FoxDateToKey(nullptr, "20000101", 15), XB_E_NULL);
    EXPECT_EQ(FoxKeyToDate(nullptr, 15, key), XB_E_NULL);
}

TEST_F(FoxTest, BinaryKeysKeepTheValuesOrder) {
    std::string previous;
    // Signed values from INT32_MIN to INT32_MAX must give byte strings in the same order, so a
    // plain byte comparison of keys sorts negatives before positives.
    for (int32_t v : {INT32_MIN, -2, -1, 0, 1, 2, INT32_MAX}) {
        uint8_t key[4];
        ASSERT_EQ(FoxLongToKey(key, v), XB_OK);
        EXPECT_LT(previous, Bytes(key, 4)) << v;
        previous = Bytes(key, 4);
        int32_t back = 0;
        ASSERT_EQ(FoxKeyToLong(&back, key), XB_OK);
        EXPECT_EQ(back, v);
    }
    previous.clear();
    // The same ordering holds for 16-bit values, from -32768 up to 300.
    for (int16_t v : {int16_t(-32768), int16_t(-2), int16_t(-1), int16_t(0), int16_t(300)}) {
        uint8_t key[2];
        ASSERT_EQ(FoxShortToKey(key, v), XB_OK);
        EXPECT_LT(previous, Bytes(key, 2)) << v;
        previous = Bytes(key, 2);
        int16_t back = 0;
        ASSERT_EQ(FoxKeyToShort(&back, key), XB_OK);
        EXPECT_EQ(back, v);
    }
    previous.clear();
    // Float keys also keep their order across the sign change and round-trip exactly.
    for (float v : {-3.5f, -1.0f, 0.0f, 0.25f, 8.0f}) {
        uint8_t key[4];
        ASSERT_EQ(FoxFloatToKey(key, v), XB_OK);
        EXPECT_LT(previous, Bytes(key, 4)) << v;
        previous = Bytes(key, 4);
        float back = 0;
        ASSERT_EQ(FoxKeyToFloat(&back, key), XB_OK);
        EXPECT_EQ(back, v);
    }
    uint8_t key[4];
    // Unsigned values are stored most significant byte first: 0x01020304 becomes the bytes 01 02
    // 03 04, and 0xA1B2 becomes A1 B2.
    ASSERT_EQ(FoxULongToKey(key, 0x01020304u), XB_OK);
    EXPECT_EQ(Bytes(key, 4), "\x01\x02\x03\x04");
    uint32_t u = 0;
    ASSERT_EQ(FoxKeyToULong(&u, key), XB_OK);
    EXPECT_EQ(u, 0x01020304u);
    ASSERT_EQ(FoxUShortToKey(key, 0xA1B2), XB_OK);
    EXPECT_EQ(Bytes(key, 2), "\xA1\xB2");
    uint16_t s = 0;
    ASSERT_EQ(FoxKeyToUShort(&s, key), XB_OK);
    EXPECT_EQ(s, 0xA1B2);
    double d = 0;
    uint8_t key8[8];
    ASSERT_EQ(FoxDoubleToKey(key8, 1.0), XB_OK);
    ASSERT_EQ(FoxKeyToDouble(&d, key8), XB_OK);
    EXPECT_EQ(d, 1.0);
    // Every conversion refuses a null pointer on either side with XB_E_NULL.
    EXPECT_EQ(FoxKeyToDouble(nullptr, key8), XB_E_NULL);
    EXPECT_EQ(FoxKeyToDouble(&d, nullptr), XB_E_NULL);
    EXPECT_EQ(FoxFloatToKey(nullptr, 1.0f), XB_E_NULL);
    EXPECT_EQ(FoxKeyToLong(nullptr, key), XB_E_NULL);
    EXPECT_EQ(FoxULongToKey(nullptr, 1), XB_E_NULL);
    EXPECT_EQ(FoxKeyToShort(nullptr, key), XB_E_NULL);
    EXPECT_EQ(FoxUShortToKey(nullptr, 1), XB_E_NULL);
}

}  // namespace
