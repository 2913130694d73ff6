// FoxPro key search: compact-leaf decoding over every layout a writer may
// choose, the seek modes, the movements, and damaged nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "EngineTest.h"
#include "FoxWriter.h"
#include "SeekCases.h"
#include "TempDir.h"
#include "c_all/BYTES.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/OINT.h"

namespace {

// The mode handed to FoxOpen by every open in this file.
constexpr uint32_t kDriverMode = 0x500;

// Each test gets its own TempDir. Open always writes the name t.idx, so a later Open in the same
// test replaces the bytes an earlier one wrote.
struct FoxSearchTest : EngineTest {
    TempDir dir;

    // Writes `bytes` and opens them; answers the handle (-1 on failure).
    int32_t Open(const std::vector<uint8_t>& bytes, int32_t* rc = nullptr) {
        std::string path = dir.write("t.idx", bytes);
        int32_t handle = -1;
        // The code goes to `rc` only when the caller asks for it. The damage test uses it to check
        // refusals, and there the handle is expected to stay -1.
        int32_t code = FoxOpen(&handle, path.c_str(), kDriverMode);
        if (rc) *rc = code;
        return handle;
    }
};

// A tag's entries read with first/next (or last/prev, then reversed).
// `end` receives the code that ended the walk.
std::vector<FoxEntry> Walk(int32_t tag, int keyLength, bool backwards, int32_t* end) {
    std::vector<FoxEntry> out;
    // One byte longer than the key and zeroed, so the area the engine fills is always terminated.
    std::vector<uint8_t> key(static_cast<size_t>(keyLength) + 1, 0);
    int32_t record = 0;
    int32_t rc = backwards ? FoxLast(tag, key.data(), &record) : FoxFirst(tag, key.data(), &record);
    // The cap of 100000 entries bounds the loop, so a damaged tree whose links lead back on
    // themselves still ends the walk.
    while (rc == XB_OK && out.size() < 100000) {
        // The key is copied as keyLength bytes rather than up to a terminator. Blanks, high bytes
        // and zero pad bytes inside keys are therefore compared too.
        out.push_back(FoxEntry{std::string(key.begin(), key.begin() + keyLength), static_cast<uint32_t>(record)});
        rc = backwards ? FoxPrev(tag, key.data(), &record) : FoxNext(tag, key.data(), &record);
    }
    // A backward walk is turned round, so both directions compare against the same ascending list.
    if (backwards) std::reverse(out.begin(), out.end());
    *end = rc;
    return out;
}

// Compares position by position, so the order of the entries matters as well as their keys and
// records.
bool SameEntries(const std::vector<FoxEntry>& a, const std::vector<FoxEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].record != b[i].record) return false;
    }
    return true;
}

// Character keys of `keyLength` with shared prefixes, blank runs inside
// keys, all-blank keys and full-width keys; records spread up to `maxRecord`.
std::vector<FoxEntry> MakeEntries(int keyLength, uint32_t maxRecord, int count) {
    // The texts cover the empty key, blank runs inside and before text, texts longer than some key
    // lengths, and bytes above 0x7F. After FoxCharKey pads them, shared prefixes are frequent.
    static const char* const texts[] = {"", "A", "AB", "ABC", "ABC D", "AB  C", "ABD", "B", "BA", "BAAAAAAAAAAAAAAA",
                                        " LEAD", "  ", "Z", "ZZZZZZZZZZZZZZZZZZZZ", "M\x8E", "\xFF"};
    std::vector<FoxEntry> out;
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        // A fixed seed with a linear congruential step gives the same entries on every run. Bits
        // from 8 upward pick the text and bits from 4 upward pick the record.
        seed = seed * 1103515245u + 12345u;
        std::string text = texts[(seed >> 8) % (sizeof texts / sizeof texts[0])];
        // One entry in seven, starting at i = 3, gets a lowercase letter appended. For i = 3 that
        // letter is 'd' ('a' + 3).
        if (i % 7 == 3) text += static_cast<char>('a' + i % 26);
        uint32_t record = 1 + (seed >> 4) % maxRecord;
        // The first entry always gets maxRecord, so every layout stores its widest record number
        // at least once.
        if (i == 0) record = maxRecord;
        out.push_back(FoxEntry{FoxCharKey(text, keyLength), record});
    }
    // Sorted by key, then by record among equal keys. This is the order both walks must reproduce.
    std::sort(out.begin(), out.end(), [](const FoxEntry& a, const FoxEntry& b) {
        return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    return out;
}

// ---------------------------------------------------------------------------
// Compact leaves decode exactly for every layout of their bit fields.

struct LayoutCase {
    const char* what;
    int keyLength;
    FoxLeafBits bits;
    int leafKeys;
    int interiorKeys;
    bool dupIntoPadding;
};

// Each line's bit widths must fit its info bytes. For example, 16 + 4 + 4 = 24 bits fills 3 bytes,
// and 13 + 5 + 5 = 23 bits crosses byte edges. The case 16 + 4 + 4 in 6 bytes leaves spare bytes,
// and 32 + 8 + 8 = 48 bits fills 6 bytes.
const LayoutCase kLayouts[] = {
    {"3 info bytes, 16-bit records", 10, {16, 4, 4, 3}, 0, 0, true},
    {"2 info bytes, 8-bit records", 10, {8, 4, 4, 2}, 0, 0, true},
    {"4 info bytes, 24-bit records", 10, {24, 4, 4, 4}, 0, 0, true},
    {"fields across byte edges", 20, {13, 5, 5, 3}, 0, 0, true},
    {"32-bit records, 8-bit counts, 6 bytes", 100, {32, 8, 8, 6}, 0, 0, true},
    {"more info bytes than the fields need", 10, {16, 4, 4, 6}, 0, 0, true},
    {"one-byte keys", 1, {22, 1, 1, 3}, 0, 0, true},
    {"odd widths", 35, {19, 6, 7, 4}, 0, 0, true},
    {"prefix never reaches into padding", 20, {16, 5, 5, 4}, 0, 0, false},
    {"one key per leaf, two per interior node", 10, {16, 4, 4, 3}, 1, 2, true},
    {"three keys per leaf, three per interior", 12, {12, 4, 4, 3}, 3, 3, true},
    {"full leaves of long keys", 100, {16, 7, 7, 4}, 0, 0, true},
};

TEST_F(FoxSearchTest, CompactLeavesDecodeExactlyForEveryFieldLayout) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.what);
        FoxTagDef def;
        def.keyLength = c.keyLength;
        def.bits = c.bits;
        def.leafKeys = c.leafKeys;
        def.interiorKeys = c.interiorKeys;
        def.dupIntoPadding = c.dupIntoPadding;
        // Sixteen record bits give 65535. Thirty-two bits give 0xFFFFFFFF, which the next line
        // lowers to 0x7FFFFFFF because the seek hands records back as int32_t.
        uint32_t maxRecord = c.bits.recordBits >= 32 ? 0xFFFFFFFFu : (1u << c.bits.recordBits) - 1;
        if (maxRecord > 0x7FFFFFFF) maxRecord = 0x7FFFFFFF;
        def.entries = MakeEntries(c.keyLength, maxRecord, 150);
        int32_t handle = Open(FoxBuildIdx(def));
        ASSERT_GE(handle, 0);
        // Setting type 'C' makes blank the pad byte. Until then the whole key area is compared, as
        // UnknownKeyTypeComparesTheWholeKey shows.
        ASSERT_EQ(FoxSetKeyType(handle, 'C'), XB_OK);

        int32_t end = 0;
        // Both walks must give all 150 entries in order and end with XB_W_NO_MORE_KEYS, not with
        // an error.
        EXPECT_TRUE(SameEntries(Walk(handle, c.keyLength, false, &end), def.entries));
        EXPECT_EQ(end, XB_W_NO_MORE_KEYS);
        EXPECT_TRUE(SameEntries(Walk(handle, c.keyLength, true, &end), def.entries));
        EXPECT_EQ(end, XB_W_NO_MORE_KEYS);

        // A mode-2 seek of every entry lands on it.
        for (const FoxEntry& e : def.entries) {
            // The search key is all keyLength bytes plus a terminator.
            std::vector<uint8_t> key(e.key.begin(), e.key.end());
            key.push_back(0);
            // The record is passed in as well, so among entries of equal key the seek must stop on
            // this one and give it back unchanged.
            int32_t record = static_cast<int32_t>(e.record);
            ASSERT_EQ(FoxSeek(handle, key.data(), &record, kSeekEqualRecord), XB_OK);
            ASSERT_EQ(static_cast<uint32_t>(record), e.record);
        }
        EXPECT_EQ(FoxClose(handle), XB_OK);
    }
}

TEST_F(FoxSearchTest, SharedPrefixAndTrailingBlanksStoreOnlyTheRest) {
    // Key length 10: the second key shares 3 bytes and ends in 2 blanks, so
    // 5 bytes are stored for it.
    FoxTagDef def;
    def.keyLength = 10;
    def.bits = {16, 4, 4, 3};
    def.entries = {{"ABCDEFGHIJ", 1}, {"ABCXYZUV  ", 2}};
    std::vector<uint8_t> file = FoxBuildIdx(def);
    uint32_t leaf = FoxLastLayout().leaves.at(0);
    // The second key's info item starts 3 bytes after the first, at leaf + 27. le32 reads four
    // bytes and the mask keeps the three that make up the item.
    uint32_t info = le32(&file[leaf + 24 + 3]) & 0xFFFFFF;
    EXPECT_EQ((info >> 16) & 0xF, 3u);   // duplicate count
    EXPECT_EQ((info >> 20) & 0xF, 2u);   // trailing count
    // Key bytes are packed from the node's end backwards. The first key takes all 10 bytes, at 502
    // to 511, and the second takes 5, at 497 to 501, which is 512 - 15.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&file[leaf + 512 - 15]), 5), "XYZUV");

    int32_t handle = Open(file);
    ASSERT_EQ(FoxSetKeyType(handle, 'C'), XB_OK);
    int32_t end = 0;
    EXPECT_TRUE(SameEntries(Walk(handle, 10, false, &end), def.entries));
}

TEST_F(FoxSearchTest, NumericKeysPadWithZeroBytes) {
    FoxTagDef def;
    def.keyLength = 8;
    // Numeric keys pad with zero bytes instead of blanks.
    def.pad = '\0';
    for (double v : {-1e9, -2.5, -1.0, 0.0, 0.5, 1.0, 256.0, 1e12}) def.entries.push_back({FoxNumKey(v), 1});
    // Records follow the values' order, so 1.0, the sixth value, has record 6.
    for (size_t i = 0; i < def.entries.size(); ++i) def.entries[i].record = static_cast<uint32_t>(i + 1);
    int32_t handle = Open(FoxBuildIdx(def));
    ASSERT_EQ(FoxSetKeyType(handle, 'N'), XB_OK);
    int32_t end = 0;
    std::vector<FoxEntry> got = Walk(handle, 8, false, &end);
    // The values were listed ascending and the walk follows key byte order. Equal lists therefore
    // show the key bytes sort like the numbers, and the loop below decodes each key back and
    // checks the numbers rise strictly.
    ASSERT_TRUE(SameEntries(got, def.entries));
    double previous = -1e300;
    for (const FoxEntry& e : got) {
        double value = 0;
        ASSERT_EQ(FoxKeyToNumber(&value, reinterpret_cast<const uint8_t*>(e.key.data())), XB_OK);
        EXPECT_LT(previous, value);
        previous = value;
    }
    // Seek 1.0 by its key.
    uint8_t key[9] = {};
    FoxNumberToKey(key, 1.0);
    int32_t record = 0;
    EXPECT_EQ(FoxSeek(handle, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 6);
}

// ---------------------------------------------------------------------------
// Seek modes and movements, over several tree shapes.

struct Shape {
    const char* what;
    // Kind 2 builds a compound file, whose tag must be opened by name. The other two kinds are
    // single indexes used through the file handle itself.
    int kind;  // 0 compact IDX, 1 standard IDX, 2 CDX tag
    int leafKeys;
    int interiorKeys;
};

const Shape kShapes[] = {
    {"compact, one leaf", 0, 0, 0},
    {"compact, one key per leaf", 0, 1, 2},
    {"standard, one node", 1, 0, 0},
    {"standard, one key per leaf", 1, 1, 2},
    {"compound tag, two keys per leaf", 2, 2, 2},
};

std::vector<uint8_t> BuildShape(const Shape& shape, const std::vector<FoxEntry>& entries, int32_t* tagSlot) {
    FoxTagDef def;
    def.name = "T";
    // The key length comes from the first entry, or is 3 when there are no entries.
    def.keyLength = static_cast<int>(entries.empty() ? 3 : entries[0].key.size());
    def.entries = entries;
    def.leafKeys = shape.leafKeys;
    def.interiorKeys = shape.interiorKeys;
    *tagSlot = shape.kind == 2 ? 1 : 0;
    if (shape.kind == 0) return FoxBuildIdx(def);
    if (shape.kind == 1) return FoxBuildStandardIdx(def);
    return FoxBuildCdx({def});
}

// The keys of the seek table (SeekCases.h), with ABH when `withAbh`.
std::vector<FoxEntry> SeekEntries(bool withAbh) {
    std::vector<FoxEntry> entries;
    for (const auto& k : SeekCaseKeys(withAbh)) entries.push_back(FoxEntry{k.first, k.second});
    return entries;
}

// Built once, before the tests run. From the movement test its entries read ABC 1, ABD 2, ABD 3,
// ABF 4.
const std::vector<FoxEntry> kAbc = SeekEntries(false);

// Opens the kAbc index (or `entries`) laid out as `shape` with its character
// tag: *handle is the file, *tag the tag (the file itself for a single index).
void OpenAbc(FoxSearchTest* test, const Shape& shape, int32_t* handle, int32_t* tag,
             const std::vector<FoxEntry>& entries = kAbc) {
    int32_t slot = 0;
    *handle = test->Open(BuildShape(shape, entries, &slot));
    ASSERT_GE(*handle, 0);
    *tag = *handle;
    if (slot) {
        ASSERT_EQ(FoxOpenTag(tag, *handle, "T"), XB_OK);
    }
    ASSERT_EQ(FoxSetKeyType(*tag, 'C'), XB_OK);
}

// Seeks in one case of the table (SeekCases.h), or of a descending tag.
void ExpectSeek(int32_t tag, const SeekCase& c) {
    SCOPED_TRACE(c.what);
    uint8_t key[4] = {};
    // At most 3 characters go into the zeroed 4-byte area, so the key is always terminated.
    std::strncpy(reinterpret_cast<char*>(key), c.search, 3);
    int32_t record = c.recordIn;
    EXPECT_EQ(FoxSeek(tag, key, &record, c.mode), c.code);
    // The result must also be what GetLastResult reports afterwards.
    EXPECT_EQ(GetLastResult(), c.code);
    // Past the end the caller's areas stay as they were.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key)), c.keyOut ? c.keyOut : std::string(c.search).substr(0, 3));
    EXPECT_EQ(record, c.recordOut);
}

TEST_F(FoxSearchTest, SeekModesGiveTheirDocumentedOutcomes) {
    for (const Shape& shape : kShapes) {
        // Each case in the table states whether it needs ABH among the keys, so only the cases
        // matching the current key set are run.
        for (bool withAbh : {false, true}) {
            SCOPED_TRACE(std::string(shape.what) + (withAbh ? ", with ABH" : ""));
            int32_t handle = -1, tag = -1;
            ASSERT_NO_FATAL_FAILURE(OpenAbc(this, shape, &handle, &tag, SeekEntries(withAbh)));
            for (const SeekCase& c : kSeekCases) {
                if (c.withAbh == withAbh) ExpectSeek(tag, c);
            }
            FoxClose(handle);
        }
    }
}

TEST_F(FoxSearchTest, DescendingTagsSearchTheirStoredAscendingOrder) {
    // A descending tag keeps ascending keys; only mode 13 looks at the order
    // (no step back), modes 11, 12, 14 and 15 behave as on an ascending tag.
    FoxTagDef def;
    def.name = "D";
    def.keyLength = 3;
    def.entries = kAbc;
    def.descending = true;
    int32_t handle = Open(FoxBuildCdx({def}));
    int32_t tag = -1;
    ASSERT_EQ(FoxOpenTag(&tag, handle, "D"), XB_OK);
    ASSERT_EQ(FoxSetKeyType(tag, 'C'), XB_OK);
    const SeekCase cases[] = {
        {"equal or before, gap: no step back", false, 13, "ABE", 0, XB_W_KEY_NOT_FOUND, "ABF", 4},
        {"equal or before, at the end", false, 13, "ZZZ", 8, XB_W_KEY_NOT_FOUND, nullptr, 8},
        {"below", false, 11, "ABD", 0, XB_OK, "ABC", 1},
        {"below or equal, gap", false, 12, "ABE", 0, XB_OK, "ABD", 3},
        {"above", false, 15, "ABD", 0, XB_OK, "ABF", 4},
        {"above or equal, every key below", false, 14, "ZZZ", 5, XB_W_KEY_NOT_FOUND, nullptr, 5},
        {"equal", false, 1, "ABD", 0, XB_OK, "ABD", 2},
    };
    for (const SeekCase& c : cases) ExpectSeek(tag, c);
    uint8_t key[4] = {};
    int32_t record = 0;
    EXPECT_EQ(FoxFirst(tag, key, &record), XB_OK);
    // FoxFirst gives ABC, the lowest stored key, even though the tag is descending.
    EXPECT_EQ(record, 1);  // the stored order
    FoxClose(handle);
}

TEST_F(FoxSearchTest, MovementsWalkTheEntriesAndStopAtBothEnds) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        int32_t handle = -1, tag = -1;
        ASSERT_NO_FATAL_FAILURE(OpenAbc(this, shape, &handle, &tag));
        uint8_t key[4] = {};
        int32_t record = 0;
        // Before any seek or move there is no current entry.
        EXPECT_EQ(FoxCurrent(tag, key, &record), XB_W_KEY_NOT_FOUND);  // no position yet

        // strcpy returns its destination, so this fills key with "ABD" and seeks it in mode 1. The
        // first ABD has record 2.
        ASSERT_EQ(FoxSeek(tag, reinterpret_cast<uint8_t*>(std::strcpy(reinterpret_cast<char*>(key), "ABD")), &record, 1), XB_OK);
        EXPECT_EQ(record, 2);
        EXPECT_EQ(FoxNext(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 3);
        EXPECT_EQ(FoxCurrent(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 3);
        EXPECT_EQ(FoxNext(tag, key, &record), XB_OK);
        EXPECT_STREQ(reinterpret_cast<char*>(key), "ABF");
        // The step past ABF fails but leaves record 4 and the position where they were. The
        // FoxPrev that follows steps back to record 3.
        EXPECT_EQ(FoxNext(tag, key, &record), XB_W_NO_MORE_KEYS);
        EXPECT_EQ(record, 4);
        EXPECT_EQ(FoxPrev(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 3);

        EXPECT_EQ(FoxFirst(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 1);
        // A failed step before the first entry leaves the current entry at record 1.
        EXPECT_EQ(FoxPrev(tag, key, &record), XB_W_NO_MORE_KEYS);
        EXPECT_EQ(FoxCurrent(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 1);
        EXPECT_EQ(FoxLast(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 4);
        EXPECT_EQ(FoxMove(tag, key, &record, 33), XB_OK);  // first, second entry point
        EXPECT_EQ(record, 1);
        EXPECT_EQ(FoxMove(tag, key, &record, 7), XB_E_INVALID_COMMAND);
        FoxClose(handle);
    }
}

TEST_F(FoxSearchTest, RememberedSeekStopsWhenTheKeyChanges) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        int32_t handle = -1, tag = -1;
        ASSERT_NO_FATAL_FAILURE(OpenAbc(this, shape, &handle, &tag));
        uint8_t key[4] = "ABD";
        int32_t record = 0;
        // With the remember flag set, each following move reports a change of key.
        ASSERT_EQ(FoxSeek(tag, key, &record, kSeekEqual | kSeekRemember), XB_OK);
        EXPECT_EQ(FoxNext(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 3);
        // Moving from the second ABD to ABF changes the key.
        EXPECT_EQ(FoxNext(tag, key, &record), XB_W_KEY_NOT_FOUND);
        EXPECT_EQ(record, 4);  // the new entry is still given
        // The flag is gone after the first non-zero result.
        EXPECT_EQ(FoxPrev(tag, key, &record), XB_OK);
        // From ABF back to the second ABD is again a change of key, yet the result is XB_OK
        // because the flag is gone. The next step gives the first ABD, record 2.
        EXPECT_EQ(FoxPrev(tag, key, &record), XB_OK);
        EXPECT_EQ(record, 2);
        FoxClose(handle);
    }
}

TEST_F(FoxSearchTest, RecordNumbersComeBackNative) {
    FoxTagDef def;
    def.keyLength = 3;
    // Every byte of these record numbers differs, so a wrongly ordered byte read would give
    // another number.
    def.entries = {{"AAA", 0x01020304}, {"BBB", 0x7F000001}};
    // The same check runs on a compact file (0) and on a standard file (1).
    for (int standard = 0; standard < 2; ++standard) {
        int32_t handle = Open(standard ? FoxBuildStandardIdx(def) : FoxBuildIdx(def));
        uint8_t key[4] = "BBB";
        int32_t record = 0;
        ASSERT_EQ(FoxSeek(handle, key, &record, 1), XB_OK);
        EXPECT_EQ(record, 0x7F000001);
        ASSERT_EQ(FoxFirst(handle, key, &record), XB_OK);
        EXPECT_EQ(record, 0x01020304);
        FoxClose(handle);
    }
}

TEST_F(FoxSearchTest, EmptyTagAnswersEmpty) {
    FoxTagDef def;
    def.keyLength = 5;
    // An index with no entries answers XB_W_EMPTY to a seek and to every movement, in both
    // layouts.
    for (int standard = 0; standard < 2; ++standard) {
        int32_t handle = Open(standard ? FoxBuildStandardIdx(def) : FoxBuildIdx(def));
        ASSERT_GE(handle, 0);
        uint8_t key[6] = "A";
        int32_t record = 0;
        EXPECT_EQ(FoxSeek(handle, key, &record, 1), XB_W_EMPTY);
        EXPECT_EQ(FoxFirst(handle, key, &record), XB_W_EMPTY);
        EXPECT_EQ(FoxLast(handle, key, &record), XB_W_EMPTY);
        EXPECT_EQ(FoxNext(handle, key, &record), XB_W_EMPTY);
        FoxClose(handle);
    }
}

TEST_F(FoxSearchTest, UnknownKeyTypeComparesTheWholeKey) {
    // Until the key type is set the pad byte is 0 and a short text is no
    // prefix: the search key is the whole key area.
    FoxTagDef def;
    def.keyLength = 3;
    def.entries = kAbc;
    // No FoxSetKeyType call is made here, so the pad byte is still 0.
    int32_t handle = Open(FoxBuildIdx(def));
    uint8_t key[4] = "AB";
    int32_t record = 0;
    // "AB" followed by zero bytes is no prefix of any key, so nothing is found.
    EXPECT_EQ(FoxSeek(handle, key, &record, 1), XB_W_NO_MORE_KEYS);
    uint8_t full[4] = "ABD";
    EXPECT_EQ(FoxSeek(handle, full, &record, 1), XB_OK);
    EXPECT_EQ(record, 2);
    FoxClose(handle);
}

// ---------------------------------------------------------------------------
// Damaged files give a result code, never a read outside a node.

struct Damage {
    const char* what;
    // Changes a copy of the sound file in place, using the layout of the build it came from to
    // find node offsets.
    std::function<void(std::vector<uint8_t>&, const FoxLayout&)> apply;
    int32_t open;   // FoxOpen's code
    int32_t walk;   // the code that ends a forward walk (203 when sound)
};


// Child offset field of entry `i` of a compact interior node (key length 10).
size_t ChildField(uint32_t node, int i) { return node + 12 + static_cast<size_t>(i) * 18 + 14; }

// Header byte 12 holds the key length, which is refused at 0 and at 101. Offset 0 holds the root.
// The leaf header bytes 20 to 23 hold the record, duplicate and trailing bit widths and the info
// size.
const Damage kDamages[] = {
    {"sound file", [](std::vector<uint8_t>&, const FoxLayout&) {}, XB_OK, XB_W_NO_MORE_KEYS},
    {"key length 0", [](std::vector<uint8_t>& f, const FoxLayout&) { f[12] = 0; }, XB_E_KEY_LENGTH, 0},
    {"key length 101", [](std::vector<uint8_t>& f, const FoxLayout&) { f[12] = 101; }, XB_E_KEY_LENGTH, 0},
    {"root 0", [](std::vector<uint8_t>& f, const FoxLayout&) { PutU32(f, 0, 0); }, XB_E_ROOT_PAGE, 0},
    {"root past the end", [](std::vector<uint8_t>& f, const FoxLayout&) { PutU32(f, 0, f.size()); }, XB_E_ROOT_PAGE, 0},
    {"root not on a node", [](std::vector<uint8_t>& f, const FoxLayout&) { PutU32(f, 0, 1000); }, XB_OK,
     XB_E_REPOSITION},
    {"expression of 220 characters",
     [](std::vector<uint8_t>& f, const FoxLayout&) {
         put_le16(&f[510], 230);
         std::memset(&f[512], 'X', 220);
     },
     XB_E_KEY_EXPRESSION, 0},
    {"child past the end",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { PutBeU32(f, ChildField(l.roots[0], 0), 0x100000); }, XB_OK,
     XB_E_REPOSITION},
    {"child offset 0", [](std::vector<uint8_t>& f, const FoxLayout& l) { PutBeU32(f, ChildField(l.roots[0], 1), 0); },
     XB_OK, XB_E_REPOSITION},
    {"child between nodes",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { PutBeU32(f, ChildField(l.roots[0], 1), 1100); }, XB_OK,
     XB_E_REPOSITION},
    {"interior node pointing at itself",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { PutBeU32(f, ChildField(l.roots[0], 0), l.roots[0]); }, XB_OK,
     XB_E_CORRUPTED},
    {"interior key count larger than the node holds",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { put_le16(&f[l.roots[0] + 2], 28); }, XB_OK, XB_E_CORRUPTED},
    {"leaf key count larger than the node holds",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { put_le16(&f[l.leaves[1] + 2], 200); }, XB_OK, XB_E_CORRUPTED},
    {"leaf info size 0", [](std::vector<uint8_t>& f, const FoxLayout& l) { f[l.leaves[0] + 23] = 0; }, XB_OK,
     XB_E_CORRUPTED},
    {"record bits 40", [](std::vector<uint8_t>& f, const FoxLayout& l) { f[l.leaves[0] + 20] = 40; }, XB_OK,
     XB_E_CORRUPTED},
    {"duplicate bits 9", [](std::vector<uint8_t>& f, const FoxLayout& l) { f[l.leaves[0] + 21] = 9; }, XB_OK,
     XB_E_CORRUPTED},
    {"bit fields wider than the info item",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { f[l.leaves[1] + 22] = 8; }, XB_OK, XB_E_CORRUPTED},
    {"counts larger than the key",
     [](std::vector<uint8_t>& f, const FoxLayout& l) { std::memset(&f[l.leaves[0] + 24 + 3], 0xFF, 3); }, XB_OK,
     XB_E_CORRUPTED},
    {"stored bytes overrun the info items",
     [](std::vector<uint8_t>& f, const FoxLayout& l) {
         // Every key stored whole: more bytes than the node has.
         uint32_t leaf = l.leaves[0];
         // Byte 2 of each item holds both counts, so clearing it makes each key stored whole. With
         // 40 keys that is 400 bytes plus a 24-byte header and 120 info bytes, more than 512.
         int count = le16(&f[leaf + 2]);
         for (int i = 0; i < count; ++i) f[leaf + 24 + i * 3 + 2] = 0;
     },
     XB_OK, XB_E_CORRUPTED},
    {"file cut inside its last node", [](std::vector<uint8_t>& f, const FoxLayout&) { f.resize(f.size() - 100); },
     XB_OK, XB_E_READ},
    {"empty node below the root", [](std::vector<uint8_t>& f, const FoxLayout& l) { put_le16(&f[l.leaves[1] + 2], 0); },
     XB_OK, XB_E_CORRUPTED},
};

TEST_F(FoxSearchTest, DamagedCompactFilesGiveCodesNotCrashes) {
    FoxTagDef def;
    def.keyLength = 10;
    def.bits = {16, 4, 4, 3};
    // The keys run from K00000 to K00833 in steps of 7. With 40 keys to a leaf they fill three
    // leaves under one interior root.
    for (int i = 0; i < 120; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "K%05d", i * 7);
        def.entries.push_back({FoxCharKey(text, 10), static_cast<uint32_t>(i + 1)});
    }
    def.leafKeys = 40;
    const std::vector<uint8_t> sound = FoxBuildIdx(def);
    // FoxLastLayout describes the most recent build, so it is read right after FoxBuildIdx.
    const FoxLayout layout = FoxLastLayout();
    ASSERT_EQ(layout.leaves.size(), 3u);
    ASSERT_EQ(layout.interiors.size(), 1u);
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> file = sound;
        d.apply(file, layout);
        int32_t rc = 0;
        int32_t handle = Open(file, &rc);
        EXPECT_EQ(rc, d.open);
        // A negative code is a refused open, and the handle must then be -1. The walk codes of
        // those rows (0) are never used.
        if (rc < 0) {
            EXPECT_EQ(handle, -1);
            continue;
        }
        ASSERT_EQ(FoxSetKeyType(handle, 'C'), XB_OK);
        int32_t end = 0;
        Walk(handle, 10, false, &end);
        EXPECT_EQ(end, d.walk);
        Walk(handle, 10, true, &end);
        EXPECT_EQ(end, d.walk);
        uint8_t key[11] = "K00833";
        int32_t record = 0;
        int32_t seek = FoxSeek(handle, key, &record, 1);
        // The seek reads only the last leaf's path: sound, or the same damage.
        EXPECT_TRUE(seek == XB_OK || seek == d.walk) << seek;
        EXPECT_EQ(FoxClose(handle), XB_OK);
    }
}

TEST_F(FoxSearchTest, DamagedStandardNodesGiveCodes) {
    FoxTagDef def;
    def.keyLength = 6;
    // Sixty keys, S100 to S159, 20 to a leaf.
    for (int i = 0; i < 60; ++i) def.entries.push_back({FoxCharKey("S" + std::to_string(100 + i), 6), uint32_t(i + 1)});
    def.leafKeys = 20;
    const std::vector<uint8_t> sound = FoxBuildStandardIdx(def);
    const FoxLayout layout = FoxLastLayout();
    struct Row {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
        int32_t walk;
    } rows[] = {
        {"leaf count over the node", layout.leaves[1] + 2, {51, 0}, XB_E_CORRUPTED},
        {"child past the end", layout.roots[0] + 12 + 10 + 6, {0, 0x10, 0, 0}, XB_E_REPOSITION},
        {"child is the root", layout.roots[0] + 12 + 6, {0, 0, 0x08, 0x00}, XB_E_CORRUPTED},
    };
    ASSERT_EQ(layout.roots[0], 2048u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> file = sound;
        std::memcpy(&file[r.at], r.bytes.data(), r.bytes.size());
        int32_t handle = Open(file);
        ASSERT_GE(handle, 0);
        int32_t end = 0;
        Walk(handle, 6, false, &end);
        EXPECT_EQ(end, r.walk);
        FoxClose(handle);
    }
}

TEST_F(FoxSearchTest, TreeDeeperThanThePathStackIsDamage) {
    // One leaf under a chain of 12 one-entry interior nodes: more levels than
    // the path stack of a 10-byte key (9) holds.
    FoxTagDef def;
    def.keyLength = 10;
    def.entries = {{FoxCharKey("ONLY", 10), 1}};
    std::vector<uint8_t> file = FoxBuildIdx(def);
    uint32_t child = FoxLastLayout().roots[0];
    // The former root stays the leaf but loses bit 0x01 now that nodes sit above it.
    file[child] &= static_cast<uint8_t>(~0x01);
    // Each new 512-byte node appended at the file's end holds one entry: the same key, record 1 at
    // +22 and the node below it at +26, both big-endian.
    for (int i = 0; i < 12; ++i) {
        uint32_t at = static_cast<uint32_t>(file.size());
        file.resize(file.size() + 512, 0);
        put_le16(&file[at + 2], 1);
        std::memcpy(&file[at + 12], def.entries[0].key.data(), 10);
        put_be32(&file[at + 22], 1);
        put_be32(&file[at + 26], child);
        child = at;
    }
    // The header's root offset now points at the top of the chain, 13 levels down to the leaf.
    put_le32(&file[0], child);
    int32_t handle = Open(file);
    ASSERT_GE(handle, 0);
    uint8_t key[11] = {};
    int32_t record = 0;
    EXPECT_EQ(FoxFirst(handle, key, &record), XB_E_CORRUPTED);
    EXPECT_EQ(FoxLast(handle, key, &record), XB_E_CORRUPTED);
    EXPECT_EQ(FoxSeek(handle, key, &record, 1), XB_E_CORRUPTED);
    FoxClose(handle);
}

}  // namespace

namespace {

// The engine's encoder and decoder agree: a leaf built with FoxEncodeKey
// decodes back to its keys, and blank runs inside keys are not shared.
TEST(FoxEncodeTest, EncodedLeafDecodesBackToItsKeys) {
    struct Layout {
        int recordBits, dupBits, trailBits, infoBytes;
    } layouts[] = {{16, 4, 4, 3}, {13, 5, 5, 3}, {32, 8, 8, 6}, {24, 4, 4, 4}};
    const int keyLength = 12;
    const std::vector<std::string> keys = {"", "A", "AB  C", "AB  CD", "AB  D", "ABC", "ABCDEFGHIJKL", "B  ", "  X"};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.recordBits);
        uint8_t node[512] = {};
        // The header gives attribute 3, the key count at 2, the record mask at 14, then the
        // duplicate and trailing masks and the four widths at 18 to 23.
        put_le16(node, 3);
        put_le16(node + 2, static_cast<uint16_t>(keys.size()));
        put_le32(node + 14, l.recordBits >= 32 ? 0xFFFFFFFFu : (1u << l.recordBits) - 1);
        node[18] = static_cast<uint8_t>((1 << l.dupBits) - 1);
        node[19] = static_cast<uint8_t>((1 << l.trailBits) - 1);
        node[20] = static_cast<uint8_t>(l.recordBits);
        node[21] = static_cast<uint8_t>(l.dupBits);
        node[22] = static_cast<uint8_t>(l.trailBits);
        node[23] = static_cast<uint8_t>(l.infoBytes);
        // The first key is encoded against an all-blank previous key, and the decode buffer below
        // starts the same way.
        std::string previous(keyLength, ' ');
        int end = 512;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string key = FoxCharKey(keys[i], keyLength);
            int dup = 0;
            // Returns how many bytes must be stored and gives the shared count in dup. Those bytes
            // start at key + dup and are packed backward from the node's end.
            int stored = FoxEncodeKey(node, reinterpret_cast<const uint8_t*>(key.data()),
                                      reinterpret_cast<const uint8_t*>(previous.data()), keyLength, ' ',
                                      static_cast<uint32_t>(100 + i), node + 24 + i * l.infoBytes, &dup);
            if (keys[i] == "AB  D") {
                EXPECT_EQ(dup, 2);  // "AB  " shared, but the blank run is cut off
            }
            end -= stored;
            std::memcpy(node + end, key.data() + dup, static_cast<size_t>(stored));
            previous = key;
        }
        // The node built here must pass the engine's own check before it is decoded.
        ASSERT_EQ(FoxCheckNode(node, true, keyLength), XB_OK);
        FoxLeafCursor cursor;
        FoxDecodeStart(&cursor, node);
        // Filled with blanks and not cleared between keys, so each key decodes over the previous
        // one.
        uint8_t decoded[keyLength];
        std::memset(decoded, ' ', sizeof decoded);
        for (size_t i = 0; i < keys.size(); ++i) {
            uint32_t record = FoxDecodeKey(&cursor, decoded, keyLength, ' ');
            EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), keyLength), FoxCharKey(keys[i], keyLength));
            EXPECT_EQ(record, 100 + i);
        }
    }
}

}  // namespace
