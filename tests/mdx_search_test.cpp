// dBASE key search: seek modes, movement, partial keys, descending tags,
// the remember flag, trees of several levels, wide pages, damaged trees, and
// the key comparison of every key type.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Bytes.h"
#include "EngineTest.h"
#include "MdxWriter.h"
#include "SeekCases.h"
#include "TempDir.h"
#include "c_all/MDX.h"
#include "c_all/MINT.h"

namespace {

// Open mode passed to MdxOpen by Open and OpenBytes unless a test gives another; only
// SharedWriteThroughFileFindsItsPlaceAgain passes a different one (0xD00).
constexpr uint32_t kDriverMode = 0x500;

// Builds one index entry from the text, made into a key of keyLength bytes by CharKey, with its
// record number; the length of 3 suits the three-letter keys most tests use.
IndexKey Key(const std::string& text, uint32_t record, int keyLength = 3) {
    return {CharKey(text, keyLength), record};
}

// The base closes the file a test left open.
class SearchTest : public EngineTest {
protected:
    // Writes an MDX of the one tag `s`, opens it and the tag.
    void Open(const MdxTagDef& s, int blocksPerPage = 1, uint32_t mode = kDriverMode) {
        // Keeps the built image in built_ so a test can still read its layout after the file is
        // opened.
        built_ = BuildMdx({s}, blocksPerPage);
        OpenBytes(built_.bytes, s.name, mode);
    }
    // Closes any file opened before, so a test may call Open several times in a loop. Each call
    // writes the image over the same S.MDX in the temporary directory. The ASSERTs inside this
    // void helper end only the helper, so the calling test goes on with whatever handles were set.
    void OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name, uint32_t mode = kDriverMode) {
        if (file_ >= 0) MdxClose(file_);
        std::string path = dir_.write("S.MDX", bytes);
        ASSERT_EQ(MdxOpen(&file_, path.c_str(), mode), XB_OK);
        int32_t count = 4;
        // Sets the buffer count to 4 before the tag is opened; count is passed by pointer, so the
        // call may write back a value.
        ASSERT_EQ(MdxSetBufferCount(file_, &count, 0), XB_OK);
        ASSERT_EQ(MdxOpenTag(&tag_, file_, name.c_str()), XB_OK);
    }
    // Every tag made here is called "T", which OpenBytes and the damaged-tree tests rely on when
    // they open it by name.
    static MdxTagDef Tag(std::vector<IndexKey> keys, int keyLength = 3) {
        MdxTagDef s;
        s.name = "T";
        s.keyLength = keyLength;
        s.keys = std::move(keys);
        return s;
    }
    // Reads key_ up to its first zero byte, so it depends on the engine ending a character key
    // with a zero byte (see EndsAndNoPosition).
    std::string KeyText() const { return std::string(reinterpret_cast<const char*>(key_)); }

    // Each test gets its own temporary directory for S.MDX.
    TempDir dir_;
    BuiltIndex built_;
    // -1 means no file is open yet; OpenBytes closes only a file handle of 0 or above.
    int32_t file_ = -1;
    int32_t tag_ = 0;
    // Output buffer for keys; 128 bytes covers every key length used here, and the zero fill
    // leaves a terminator after short keys.
    uint8_t key_[128] = {};
    // In and out value of the seek calls; some modes read it as the wanted record, and where the
    // engine leaves it untouched the test checks the value it set.
    uint32_t record_ = 0;
};

// ---------------------------------------------------------------------------
// Seek modes: the table every family answers (SeekCases.h).

class SeekModes : public SearchTest, public ::testing::WithParamInterface<SeekCase> {};

// Runs each row of kSeekCases against the same keys built two ways, so a shallow tree and a deep
// one must give the same entry, code and record.
TEST_P(SeekModes, GiveTheirEntryAndCode) {
    const SeekCase& r = GetParam();
    std::vector<IndexKey> keys;
    // SeekCaseKeys gives text and record pairs; withAbh picks which key set the row expects.
    for (const auto& k : SeekCaseKeys(r.withAbh)) keys.push_back(Key(k.first, k.second));
    // Once in one leaf, once with a leaf per key under two interior levels.
    for (int perPage : {0, 1}) {
        MdxTagDef s = Tag(keys);
        s.perLeaf = perPage;
        s.perInterior = perPage;
        Open(s);
        // Clears the whole buffer first so the bytes after the search text are zero and no key
        // left by the previous perPage pass mixes in.
        std::memset(key_, 0, sizeof key_);
        std::strcpy(reinterpret_cast<char*>(key_), r.search);
        record_ = static_cast<uint32_t>(r.recordIn);
        EXPECT_EQ(MdxSeek(tag_, key_, &record_, r.mode), r.code) << r.what << " perPage " << perPage;
        // The last result must match the returned code, so the engine records every outcome, the
        // warnings included.
        EXPECT_EQ(GetLastResult(), r.code);
        const char* keyOut = r.keyOut ? r.keyOut : r.search;  // past the end: untouched
        // Only the first three bytes are compared, the width of every key in this table.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key_), 3), std::string(keyOut, 3)) << r.what;
        EXPECT_EQ(record_, static_cast<uint32_t>(r.recordOut)) << r.what << " perPage " << perPage;
    }
}

INSTANTIATE_TEST_SUITE_P(Ascending, SeekModes, ::testing::ValuesIn(kSeekCases));

// Mixes every seek mode tested on one descending tag; results are judged in index order, not in
// the order of the key values.
TEST_F(SearchTest, DescendingTagSeeksInIndexOrder) {
    MdxTagDef s = Tag({Key("ABE", 4), Key("ABD", 2), Key("ABD", 3), Key("ABC", 1)});
    // The walk at the end of the test expects the entries in the order they are listed here (4, 2,
    // 3, 1), so with these switches the tag keeps them in descending order.
    s.switches = 0x18;
    const struct {
        int32_t mode;
        const char* search;
        int32_t code;
        uint32_t record;
    } rows[] = {
        {1, "ABD", XB_OK, 2},
        {1, "ABZ", XB_W_NO_MORE_KEYS, 4},     // before the first entry in index order
        {1, "ABB", XB_W_KEY_NOT_FOUND, 77},   // after the last: untouched
        {14, "ABD", XB_OK, 2},
        {15, "ABD", XB_OK, 4},                // the first key above, one step back
        {15, "ABE", XB_W_KEY_NOT_FOUND, 4},   // nothing above
        {14, "ABB", XB_OK, 77},               // past the end: 0 on a descending tag
        {11, "ABD", XB_OK, 1},
        {12, "ABD", XB_OK, 2},
        {2, "ABD", XB_OK, 2},
    };
    // Both a single page and a tree with one key per page must answer each row alike.
    for (int perPage : {0, 1}) {
        s.perLeaf = perPage;
        s.perInterior = perPage;
        Open(s);
        for (const auto& r : rows) {
            std::strcpy(reinterpret_cast<char*>(key_), r.search);
            // The mode 2 row matches on the record too, so it starts from record 2; every other
            // row starts from 77, which shows where the engine leaves the record untouched.
            record_ = r.mode == 2 ? 2 : 77;
            EXPECT_EQ(MdxSeek(tag_, key_, &record_, r.mode), r.code) << r.mode << " " << r.search;
            EXPECT_EQ(record_, r.record) << r.mode << " " << r.search << " perPage " << perPage;
        }
        // Walks the whole tag with MdxFirst and MdxNext until the first nonzero code.
        std::vector<uint32_t> order;
        for (int32_t rc = MdxFirst(tag_, key_, &record_); rc == 0; rc = MdxNext(tag_, key_, &record_))
            order.push_back(record_);
        EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 3, 1}));
    }
}

// ---------------------------------------------------------------------------
// Movement.

TEST_F(SearchTest, EqualSeekThenNextWalksTheDuplicates) {
    // Records 2 and 3 share the key ABD, so the seek must land on the first of them.
    Open(Tag({Key("ABC", 1), Key("ABD", 2), Key("ABD", 3), Key("ABE", 4)}));
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    EXPECT_EQ(record_, 2u);
    // MdxNext keeps going past the duplicates to ABE, because no remember flag was given in the
    // seek.
    ASSERT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 3u);
    ASSERT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 4u);
    EXPECT_EQ(KeyText(), "ABE");
    // Repeated at the end: the second call must give the same warning and not wrap or move.
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_NO_MORE_KEYS);
    ASSERT_EQ(MdxCurrent(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 4u) << "the position stays on the last entry";
    ASSERT_EQ(MdxPrev(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 3u);
}

// Seeking with 0x40 added to the mode makes the next move stop with XB_W_KEY_NOT_FOUND once the
// key differs from the one sought, still giving that entry; after that one stop, moves go on
// freely.
TEST_F(SearchTest, RememberFlagStopsWhenTheKeyChanges) {
    Open(Tag({Key("ABC", 1), Key("ABD", 2), Key("ABD", 3), Key("ABE", 4), Key("ABF", 5)}));
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1 | 0x40), XB_OK);
    EXPECT_EQ(record_, 2u);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 3u);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(record_, 4u) << "the entry is still given";
    EXPECT_EQ(KeyText(), "ABE");
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_OK) << "the flag is gone";
    EXPECT_EQ(record_, 5u);

    // Backwards too; a seek without 0x40 clears the flag.
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    // The record left from the last move (5) is used as the wanted record, and it is no ABD entry,
    // so this seek fails.
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 2 | 0x40), XB_W_KEY_NOT_FOUND);  // record 5 is no ABD
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    // Record 3 is an ABD entry, so this seek succeeds and the backward walk starts there.
    record_ = 3;
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 2 | 0x40), XB_OK);
    EXPECT_EQ(MdxPrev(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 2u);
    // Moving back from record 2 reaches ABC, the key changes, so the flag stops the walk with the
    // entry of record 1 still given.
    EXPECT_EQ(MdxPrev(tag_, key_, &record_), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(record_, 1u);
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    // Sets the flag again, then the next seek without 0x40 must clear it, so the second MdxNext
    // below crosses from ABD to ABE with XB_OK.
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1 | 0x40), XB_OK);
    std::strcpy(reinterpret_cast<char*>(key_), "ABD");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_OK) << "no flag: the key may change";
}

// Covers calls made before any position exists, the ends of the tag, the MdxMove codes and the
// argument checks.
TEST_F(SearchTest, EndsAndNoPosition) {
    Open(Tag({Key("ABC", 1), Key("ABD", 2)}));
    EXPECT_EQ(MdxCurrent(tag_, key_, &record_), XB_W_KEY_NOT_FOUND) << "no position yet";
    ASSERT_EQ(MdxNext(tag_, key_, &record_), XB_OK) << "next without a position is first";
    EXPECT_EQ(record_, 1u);
    // Going back from the first entry warns but keeps both the position and the record.
    EXPECT_EQ(MdxPrev(tag_, key_, &record_), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(record_, 1u);
    ASSERT_EQ(MdxCurrent(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 1u);
    ASSERT_EQ(MdxLast(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 2u);
    EXPECT_EQ(KeyText(), "ABD") << "a character key gets its zero byte";
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_NO_MORE_KEYS);

    // The second entry points behave as the first.
    ASSERT_EQ(MdxMove(tag_, key_, &record_, 33), XB_OK);
    EXPECT_EQ(record_, 1u);
    ASSERT_EQ(MdxMove(tag_, key_, &record_, 65), XB_OK);
    EXPECT_EQ(record_, 2u);
    ASSERT_EQ(MdxMove(tag_, key_, &record_, 81), XB_OK);
    EXPECT_EQ(record_, 1u);
    ASSERT_EQ(MdxMove(tag_, key_, &record_, 49), XB_OK);
    EXPECT_EQ(record_, 2u);
    // A code that matches no movement is refused with an error, not treated as a warning.
    EXPECT_EQ(MdxMove(tag_, key_, &record_, 40), XB_E_INVALID_COMMAND);

    EXPECT_EQ(MdxFirst(tag_, nullptr, &record_), XB_E_NULL);
    EXPECT_EQ(MdxSeek(tag_, key_, nullptr, 1), XB_E_NULL);
    EXPECT_EQ(MdxCurrent(tag_, nullptr, &record_), XB_E_NULL);
    // Adding one to the tag handle makes it unknown, while changing bits above the low sixteen
    // gives the separate tag-handle error.
    EXPECT_EQ(MdxFirst(tag_ + 1, key_, &record_), XB_E_INVALID_HANDLE);
    EXPECT_EQ(MdxSeek(tag_ + (5u << 16), key_, &record_, 1), XB_E_TAG_HANDLE);
}

// A failed seek past the last key leaves the record unchanged but still sets the position, on the
// last entry.
TEST_F(SearchTest, AfterAKeyBeyondTheLastThePositionIsOnTheLastEntry) {
    Open(Tag({Key("ABC", 1), Key("ABD", 2), Key("ABE", 3)}));
    std::strcpy(reinterpret_cast<char*>(key_), "ZZZ");
    record_ = 77;
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(record_, 77u);
    ASSERT_EQ(MdxCurrent(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 3u);
    ASSERT_EQ(MdxPrev(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 2u);
    std::strcpy(reinterpret_cast<char*>(key_), "ZZZ");
    // Seeks past the end again, so MdxNext starts from the last entry and has nothing after it.
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_NO_MORE_KEYS);
}

// With no keys, every movement call and the seek give XB_W_EMPTY, even MdxCurrent.
TEST_F(SearchTest, EmptyTag) {
    Open(Tag({}));
    EXPECT_EQ(MdxFirst(tag_, key_, &record_), XB_W_EMPTY);
    EXPECT_EQ(MdxLast(tag_, key_, &record_), XB_W_EMPTY);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_EMPTY);
    EXPECT_EQ(MdxPrev(tag_, key_, &record_), XB_W_EMPTY);
    std::strcpy(reinterpret_cast<char*>(key_), "ABC");
    EXPECT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_W_EMPTY);
    EXPECT_EQ(MdxCurrent(tag_, key_, &record_), XB_W_EMPTY);
}

// ---------------------------------------------------------------------------
// Trees of several levels.

struct Shape {
    // Number of keys written to the tag.
    int keys;
    // Keys put in each leaf; 0 lets the builder fill pages as it likes, as in the SeekModes test.
    int perLeaf;
    // Keys per interior page, with 0 treated as for perLeaf.
    int perInterior;
    // Page size in 512-byte blocks.
    int blocksPerPage;
};

// Names a shape in gtest messages, showing the page size in bytes.
std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << s.keys << " keys, " << s.perLeaf << "/leaf, " << s.perInterior << "/interior, "
              << s.blocksPerPage * 512 << "-byte pages";
}

class TreeShapes : public SearchTest, public ::testing::WithParamInterface<Shape> {
protected:
    // Builds and opens the tree before each test; keys_ keeps a copy of the keys because the tag
    // definition is local to SetUp.
    void SetUp() override {
        SearchTest::SetUp();
        const Shape& sh = GetParam();
        // Keys are ten bytes; the seeks below expect the key of record i to be "K" followed by i
        // in seven digits, so key order and record order agree.
        MdxTagDef s = Tag(NumberedCharKeys(sh.keys, 10), 10);
        s.perLeaf = sh.perLeaf;
        s.perInterior = sh.perInterior;
        keys_ = s.keys;
        Open(s, sh.blocksPerPage);
    }
    std::vector<IndexKey> keys_;
};

// Forward, each entry must match keys_ in both record and all ten key bytes; backward, only the
// record is checked, with i counted down from the forward total.
TEST_P(TreeShapes, WalksBothWays) {
    size_t i = 0;
    for (int32_t rc = MdxFirst(tag_, key_, &record_); rc == 0; rc = MdxNext(tag_, key_, &record_), ++i) {
        ASSERT_LT(i, keys_.size());
        ASSERT_EQ(record_, keys_[i].record);
        ASSERT_EQ(0, std::memcmp(key_, keys_[i].key.data(), 10));
    }
    // The loop ends on the first nonzero code, which must be the end-of-keys warning, not an
    // error.
    EXPECT_EQ(GetLastResult(), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(i, keys_.size());
    for (int32_t rc = MdxLast(tag_, key_, &record_); rc == 0; rc = MdxPrev(tag_, key_, &record_)) {
        ASSERT_GT(i, 0u);
        --i;
        ASSERT_EQ(record_, keys_[i].record);
    }
    EXPECT_EQ(i, 0u);
}

// For each key, tries the key itself and the gap after it with every seek mode the tree supports.
TEST_P(TreeShapes, EverySeekModeAtEveryKeyAndGap) {
    const int n = static_cast<int>(keys_.size());
    char text[16];
    // Records and key numbers both run from 1 to n.
    for (int i = 1; i <= n; ++i) {
        // The key itself.
        std::snprintf(text, sizeof text, "K%07d", i);
        std::strcpy(reinterpret_cast<char*>(key_), text);
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK) << text;
        ASSERT_EQ(record_, static_cast<uint32_t>(i));
        // Mode 2 also matches the record, so it is given the full ten stored bytes rather than the
        // shorter text.
        std::memcpy(key_, keys_[i - 1].key.data(), 10);
        record_ = static_cast<uint32_t>(i);
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 2), XB_OK) << text;
        ASSERT_EQ(record_, static_cast<uint32_t>(i));
        std::strcpy(reinterpret_cast<char*>(key_), text);
        // The test expects mode 11 to give the entry before the key, so it warns on the first key;
        // mode 15 gives the entry after, so it warns on the last.
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 11), i == 1 ? XB_W_KEY_NOT_FOUND : XB_OK) << text;
        if (i > 1) { ASSERT_EQ(record_, static_cast<uint32_t>(i - 1)); }
        std::strcpy(reinterpret_cast<char*>(key_), text);
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 15), i == n ? XB_W_KEY_NOT_FOUND : XB_OK) << text;
        if (i < n) { ASSERT_EQ(record_, static_cast<uint32_t>(i + 1)); }

        // The gap after it: K0000001 < K00000015 < K0000002.
        std::snprintf(text, sizeof text, "K%07d5", i);
        std::strcpy(reinterpret_cast<char*>(key_), text);
        record_ = 77;
        int32_t rc = MdxSeek(tag_, key_, &record_, 1);
        ASSERT_EQ(rc, XB_W_KEY_NOT_FOUND) << text;
        // When the gap is past the last key, the record stays at the 77 set above; otherwise the
        // entry before the gap is given.
        ASSERT_EQ(record_, i == n ? 77u : static_cast<uint32_t>(i)) << text;
        if (i < n) {
            // From the entry before the gap, next is the entry after it.
            ASSERT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
            ASSERT_EQ(record_, static_cast<uint32_t>(i + 1));
        }
        std::strcpy(reinterpret_cast<char*>(key_), text);
        // The test expects mode 14 to give the first entry after the gap and mode 12 the last
        // entry before it; only mode 14 warns when nothing follows.
        rc = MdxSeek(tag_, key_, &record_, 14);
        ASSERT_EQ(rc, i == n ? XB_W_KEY_NOT_FOUND : XB_OK) << text;
        if (i < n) { ASSERT_EQ(record_, static_cast<uint32_t>(i + 1)); }
        std::strcpy(reinterpret_cast<char*>(key_), text);
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 12), XB_OK) << text;
        if (i < n) { ASSERT_EQ(record_, static_cast<uint32_t>(i)); }
    }
    // A one-byte key matches as a prefix: "K" finds the first entry.
    std::strcpy(reinterpret_cast<char*>(key_), "K");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    EXPECT_EQ(record_, 1u);
    // "A" sorts before every key, giving the end warning; the record still reads 1 here.
    std::strcpy(reinterpret_cast<char*>(key_), "A");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(record_, 1u);
}

// The last two shapes put 200 and 300 keys in one page, so the page key count cannot fit in a
// signed byte or in one byte.
INSTANTIATE_TEST_SUITE_P(Shapes, TreeShapes,
                         ::testing::Values(Shape{1, 0, 0, 1}, Shape{35, 0, 0, 1}, Shape{36, 0, 0, 1},
                                           Shape{60, 3, 2, 1},    // five levels
                                           Shape{100, 1, 1, 1},   // one key per page, seven levels
                                           Shape{300, 35, 35, 1}, // full pages
                                           Shape{700, 200, 130, 6},  // 200 keys in a page: count above 127
                                           Shape{1200, 300, 2, 16})); // 300 keys: count above 255

// Records 1 to 7 are AAA, 8 to 47 are DUP and 48 to 56 are ZZZ, so the 40 duplicates span many
// leaves at each leaf size tried.
TEST_F(SearchTest, DuplicatesAcrossManyLeavesAreFoundFromTheFirst) {
    std::vector<IndexKey> keys;
    uint32_t record = 1;
    for (int i = 0; i < 7; ++i) keys.push_back(Key("AAA", record++));
    for (int i = 0; i < 40; ++i) keys.push_back(Key("DUP", record++));
    for (int i = 0; i < 9; ++i) keys.push_back(Key("ZZZ", record++));
    for (int perLeaf : {2, 3, 5}) {
        MdxTagDef s = Tag(keys);
        s.perLeaf = perLeaf;
        s.perInterior = 2;
        Open(s);
        // Expected results: DUQ sorts after all DUP keys, so the entry before it is record 47; DUO
        // sorts before them, giving record 7.
        const struct {
            const char* search;
            int32_t mode;
            int32_t code;
            uint32_t record;
        } rows[] = {
            {"DUP", 1, XB_OK, 8},  {"DUP", 14, XB_OK, 8}, {"DUP", 15, XB_OK, 48}, {"DUP", 11, XB_OK, 7},
            {"DUP", 12, XB_OK, 8}, {"ZZZ", 1, XB_OK, 48}, {"AAA", 1, XB_OK, 1},   {"D", 1, XB_OK, 8},
            {"DUQ", 1, XB_W_KEY_NOT_FOUND, 47}, {"DUO", 1, XB_W_KEY_NOT_FOUND, 7},
        };
        for (const auto& r : rows) {
            std::strcpy(reinterpret_cast<char*>(key_), r.search);
            EXPECT_EQ(MdxSeek(tag_, key_, &record_, r.mode), r.code) << r.search << " " << r.mode;
            EXPECT_EQ(record_, r.record) << r.search << " mode " << r.mode << " perLeaf " << perLeaf;
        }
        // Mode 2 must reach each duplicate by its record, wherever the tree split them.
        for (uint32_t want = 8; want <= 47; ++want) {
            std::strcpy(reinterpret_cast<char*>(key_), "DUP");
            record_ = want;
            ASSERT_EQ(MdxSeek(tag_, key_, &record_, 2), XB_OK) << want;
            ASSERT_EQ(record_, want);
        }
        std::strcpy(reinterpret_cast<char*>(key_), "DUP");
        // seen starts at 1 to count the entry the seek gave; the 39 following DUP entries give
        // XB_OK, then the move onto ZZZ stops with record 48.
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1 | 0x40), XB_OK);
        uint32_t seen = 1;
        while (MdxNext(tag_, key_, &record_) == XB_OK) ++seen;
        EXPECT_EQ(seen, 40u);
        EXPECT_EQ(GetLastResult(), XB_W_KEY_NOT_FOUND);
        EXPECT_EQ(record_, 48u);
    }
}

// Opened with mode 0xD00; the walk from record 20 to 30 and back to 25 crosses several leaves of
// three keys, and each step must give the next record in order.
TEST_F(SearchTest, SharedWriteThroughFileFindsItsPlaceAgain) {
    MdxTagDef s = Tag(NumberedCharKeys(50, 10), 10);
    s.perLeaf = 3;
    s.perInterior = 2;
    Open(s, 1, 0xD00);
    std::strcpy(reinterpret_cast<char*>(key_), "K0000020");
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    for (uint32_t want = 21; want <= 30; ++want) {
        ASSERT_EQ(MdxNext(tag_, key_, &record_), XB_OK);
        ASSERT_EQ(record_, want);
    }
    for (uint32_t want = 29; want >= 25; --want) {
        ASSERT_EQ(MdxPrev(tag_, key_, &record_), XB_OK);
        ASSERT_EQ(record_, want);
    }
    ASSERT_EQ(MdxCurrent(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 25u);
    ASSERT_EQ(MdxLast(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_W_NO_MORE_KEYS);
}

// ---------------------------------------------------------------------------
// Damaged trees: each fault gives -204 and nothing is read outside a page,
// the path stack or the file.

struct TreeFault {
    // Label printed when a case fails.
    const char* what;
    // Patches the image: `b` the bytes, `t` where the tree lies.
    void (*patch)(std::vector<uint8_t>& b, const BuiltTag& t);
};

// Byte offset of a block; every block is 512 bytes.
size_t PageAt(int32_t block) { return static_cast<size_t>(block) * 512; }
// Entry `i` of an MDX page (item length 14 in these trees).
size_t EntryOf(int32_t block, int i) { return PageAt(block) + 8 + static_cast<size_t>(i) * 14; }

// Each patch damages the tree of a freshly built image so that a sixty-key tree with three keys
// per leaf and two per interior page can no longer be followed.
const TreeFault kTreeFaults[] = {
    {"every child of the root outside the file",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         // Reads only the low byte of the key count. The loop runs to i equal to n so the slot
         // after the last key, also a child link, is patched too.
         int n = b[PageAt(t.rootRef)];
         for (int i = 0; i <= n; ++i) PutU32(b, EntryOf(t.rootRef, i), 0x00FFFFFF);
     }},
    {"every child of the root below the first page",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         int n = b[PageAt(t.rootRef)];
         for (int i = 0; i <= n; ++i) PutU32(b, EntryOf(t.rootRef, i), 2);
     }},
    {"every child of the root negative",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         int n = b[PageAt(t.rootRef)];
         for (int i = 0; i <= n; ++i) PutU32(b, EntryOf(t.rootRef, i), 0x80000004u);
     }},
    {"root key count larger than the page holds",
     [](std::vector<uint8_t>& b, const BuiltTag& t) { PutU16(b, PageAt(t.rootRef), 36); }},
    {"root key count 65535",
     [](std::vector<uint8_t>& b, const BuiltTag& t) { PutU16(b, PageAt(t.rootRef), 0xFFFF); }},
    {"every leaf's key count larger than the page holds",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         // levels[0] lists the leaf blocks; the count is written over all 16 bits.
         for (int32_t leaf : t.levels[0]) PutU16(b, PageAt(leaf), 0x8000);
     }},
    {"every child of the root is the root: a cycle",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         int n = b[PageAt(t.rootRef)];
         for (int i = 0; i <= n; ++i) PutU32(b, EntryOf(t.rootRef, i), static_cast<uint32_t>(t.rootRef));
     }},
    {"every interior page points back to the root",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         // Skips level 0, the leaves, and the last level, the root, so only the interior pages
         // between them are changed.
         for (size_t l = 1; l + 1 < t.levels.size(); ++l)
             for (int32_t page : t.levels[l]) {
                 int n = b[PageAt(page)];
                 for (int i = 0; i <= n; ++i) PutU32(b, EntryOf(page, i), static_cast<uint32_t>(t.rootRef));
             }
     }},
    {"the leaves' right slots point to the root: every leaf is interior",
     [](std::vector<uint8_t>& b, const BuiltTag& t) {
         for (int32_t leaf : t.levels[0]) {
             int n = b[PageAt(leaf)];
             // Slot n, just after the last key of the leaf, is given a block number.
             PutU32(b, EntryOf(leaf, n), static_cast<uint32_t>(t.rootRef));
         }
     }},
};

// Every fault must give XB_E_REPOSITION from each way of reaching a key: both ends, all the seek
// modes listed, and moves after a failed seek.
TEST_F(SearchTest, DamagedTreesGiveRepositionFailure) {
    MdxTagDef s = Tag(NumberedCharKeys(60, 10), 10);
    s.perLeaf = 3;
    s.perInterior = 2;
    for (const TreeFault& f : kTreeFaults) {
        // The image is rebuilt for each fault so the patches do not add up.
        BuiltIndex built = BuildMdx({s});
        f.patch(built.bytes, built.tags[0]);
        OpenBytes(built.bytes, "T");
        EXPECT_EQ(MdxFirst(tag_, key_, &record_), XB_E_REPOSITION) << f.what;
        EXPECT_EQ(GetLastResult(), XB_E_REPOSITION);
        EXPECT_EQ(MdxLast(tag_, key_, &record_), XB_E_REPOSITION) << f.what;
        std::strcpy(reinterpret_cast<char*>(key_), "K0000030");
        // The key is copied once; record_ is reset for each mode because mode 2 also matches on
        // the record.
        for (int32_t mode : {1, 2, 11, 12, 13, 14, 15, 3}) {
            record_ = 30;
            EXPECT_EQ(MdxSeek(tag_, key_, &record_, mode), XB_E_REPOSITION) << f.what << " mode " << mode;
        }
        EXPECT_EQ(MdxNext(tag_, key_, &record_), XB_E_REPOSITION) << f.what;
        EXPECT_EQ(MdxPrev(tag_, key_, &record_), XB_E_REPOSITION) << f.what;
    }
}

// 30 keys at three per leaf make ten leaves, and the seventh (index 6) is damaged. Forward, the
// six leaves before it give 6 × 3 = 18 entries; backward, leaves ten to eight give 3 × 3 = 9.
TEST_F(SearchTest, DamageMetDuringAWalkEndsIt) {
    MdxTagDef s = Tag(NumberedCharKeys(30, 10), 10);
    s.perLeaf = 3;
    s.perInterior = 2;
    BuiltIndex built = BuildMdx({s});
    // The seventh leaf claims more keys than its page holds.
    PutU16(built.bytes, PageAt(built.tags[0].levels[0][6]), 200);
    OpenBytes(built.bytes, "T");
    int steps = 0;
    int32_t rc = MdxFirst(tag_, key_, &record_);
    // The cap of 100 steps stops the loop should the walk never end.
    while (rc == XB_OK && steps < 100) {
        ++steps;
        rc = MdxNext(tag_, key_, &record_);
    }
    EXPECT_EQ(rc, XB_E_REPOSITION);
    EXPECT_EQ(steps, 18) << "the six leaves before it";
    // Backwards it is met from the other side.
    steps = 0;
    rc = MdxLast(tag_, key_, &record_);
    while (rc == XB_OK && steps < 100) {
        ++steps;
        rc = MdxPrev(tag_, key_, &record_);
    }
    EXPECT_EQ(rc, XB_E_REPOSITION);
    EXPECT_EQ(steps, 9);
}

TEST_F(SearchTest, TreeDeeperThanThePathStackIsRefused) {
    // One key per page: 2^9 keys make ten levels; a page of 35 keys allows
    // a path of eight.
    MdxTagDef s = Tag(NumberedCharKeys(512, 10), 10);
    s.perLeaf = 1;
    s.perInterior = 1;
    Open(s);
    // MdxSelectTag makes the tag current so that its path depth can be read through g_currentTag.
    ASSERT_EQ(MdxSelectTag(tag_), XB_OK);
    EXPECT_EQ(g_currentTag->pathDepth, 8);
    EXPECT_EQ(MdxFirst(tag_, key_, &record_), XB_E_REPOSITION);
    EXPECT_EQ(MdxLast(tag_, key_, &record_), XB_E_REPOSITION);
    std::strcpy(reinterpret_cast<char*>(key_), "K0000100");
    EXPECT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_E_REPOSITION);
}

// ---------------------------------------------------------------------------
// Key comparison.

// Keys of one type in ascending order compare pairwise as their order.
void ExpectAscending(const std::vector<std::vector<uint8_t>>& keys, int32_t type, const char* what) {
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = 0; j < keys.size(); ++j) {
            // The length is the size of keys[i]; the keys in each list share one size.
            int32_t c = MdxCompareKeys(keys[i].data(), keys[j].data(), type, static_cast<int32_t>(keys[i].size()));
            int32_t sign = c < 0 ? -1 : (c > 0 ? 1 : 0);
            int32_t want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(sign, want) << what << " " << i << " vs " << j;
        }
}

// Copies a value's bytes in host order; the conversions tested below are checked against this
// layout.
template <typename T>
std::vector<uint8_t> Bytes(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Each list holds values in ascending order of value, so the type code passed to MdxCompareKeys
// must order the stored bytes as numbers, not as raw bytes.
TEST(KeyCompare, EveryTypeOrdersItsValues) {
    std::vector<std::vector<uint8_t>> numeric;
    for (double v : {-1e15, -1000.0, -99.5, -2.0, -1.0, -0.5, -0.000001, 0.0, 0.000001, 0.5, 1.0, 99.0, 100.0,
                     12345.678, 1e15}) {
        // The numeric keys are twelve bytes, made by MdxNumberToKey; types 'F' and 'N' must order
        // them alike.
        std::vector<uint8_t> k(12);
        ASSERT_EQ(MdxNumberToKey(k.data(), v), XB_OK);
        numeric.push_back(k);
    }
    ExpectAscending(numeric, 'F', "F");
    ExpectAscending(numeric, 'N', "N");

    std::vector<std::vector<uint8_t>> doubles, floats;
    // Doubles span signs and magnitudes from 1e-300 to 1e300 and compare with type 1 and with 'D';
    // floats compare with type 2.
    for (double v : {-1e300, -5.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.0, 2.5, 1e300}) doubles.push_back(Bytes(v));
    ExpectAscending(doubles, 1, "1");
    ExpectAscending(doubles, 'D', "D");
    for (float v : {-3e38f, -2.0f, -1.5f, 0.0f, 1e-30f, 1.5f, 2.0f, 3e38f}) floats.push_back(Bytes(v));
    ExpectAscending(floats, 2, "2");

    std::vector<std::vector<uint8_t>> u32, s32, u16, s16;
    // 0x80000000 and 0xFFFFFFFF sort above 0x7FFFFFFF, so type 3 compares unsigned, while type 4
    // puts INT32_MIN first.
    for (uint32_t v : {0u, 1u, 255u, 256u, 65536u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) u32.push_back(Bytes(v));
    ExpectAscending(u32, 3, "3");
    for (int32_t v : {INT32_MIN, -65536, -256, -2, -1, 0, 1, 255, 256, INT32_MAX}) s32.push_back(Bytes(v));
    ExpectAscending(s32, 4, "4");
    for (uint16_t v : {0, 1, 255, 256, 0x7FFF, 0x8000, 0xFFFF}) u16.push_back(Bytes(static_cast<uint16_t>(v)));
    ExpectAscending(u16, 5, "5");
    for (int16_t v : {-32768, -256, -1, 0, 1, 255, 32767}) s16.push_back(Bytes(static_cast<int16_t>(v)));
    ExpectAscending(s16, 6, "6");

    // 0x00 sorts first and 0x80 and 0xFF sort after 'a', so types 0 and 'C' compare bytes as
    // unsigned.
    std::vector<std::vector<uint8_t>> chars = {{0x00, 'Z'}, {'A', 'A'}, {'A', 'B'}, {'a', 0}, {0x80, 0}, {0xFF, 0}};
    ExpectAscending(chars, 0, "0");
    ExpectAscending(chars, 'C', "C");
    // Logical keys order by their byte value: '?' then 'F' then 'T'.
    std::vector<std::vector<uint8_t>> logical = {{'?', 'Z'}, {'F', 'A'}, {'T', 0}};
    ExpectAscending(logical, 'L', "L");
}

TEST(KeyCompare, LengthsAndUnknownTypes) {
    const uint8_t a[] = "ABC", b[] = "ABD";
    // Only the given length is read, so the third bytes, C and D, make the difference at length 3
    // and none at length 2.
    EXPECT_LT(MdxCompareKeys(a, b, 0, 3), 0);
    EXPECT_EQ(MdxCompareKeys(a, b, 0, 2), 0) << "only the given length";
    EXPECT_LT(MdxCompareKeys(a, a, 0, 0), 0) << "length 0 compares below";
    // Every type code in this list is expected to compare any two keys as equal.
    for (int32_t type : {-1, 7, int32_t{'E'}, int32_t{'O'}, int32_t{'Z'}, 200})
        EXPECT_EQ(MdxCompareKeys(a, b, type, 3), 0) << type;
    // Zero written by another writer (exponent 52, no digits) is this zero.
    uint8_t zero[12], otherZero[12] = {52, 1}, negative[12], small[12];
    MdxNumberToKey(zero, 0.0);
    MdxNumberToKey(negative, -0.5);
    MdxNumberToKey(small, 0.01);
    EXPECT_EQ(MdxCompareKeys(zero, otherZero, 'F', 12), 0);
    // The other writer's zero must also sort between negative and positive numbers.
    EXPECT_LT(MdxCompareKeys(otherZero, small, 'F', 12), 0);
    EXPECT_GT(MdxCompareKeys(otherZero, negative, 'F', 12), 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Key conversion.

class KeyConversion : public EngineTest {
protected:
};

// Each row gives the full twelve-byte key expected for a value.
TEST_F(KeyConversion, NumbersToMdxKeys) {
    const struct {
        double value;
        std::vector<uint8_t> key;
    } rows[] = {
        {0.0, {46, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.5, {52, 1, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.000001, {47, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.01, {51, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1.0, {53, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-2.0, {53, 0x81, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {99.0, {54, 1, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {100.0, {55, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-123.45, {55, 0x81, 0x12, 0x34, 0x50, 0, 0, 0, 0, 0, 0, 0}},
        {12345678901234.5, {66, 1, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x50, 0, 0}},
        // 21 digits: the 21st is dropped.
        {1e20, {73, 1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The double nearest 123456789012345678 is ...680.
        {123456789012345678.0, {70, 1, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x80, 0x00}},
    };
    for (const auto& r : rows) {
        uint8_t key[12];
        // Fills the buffer with 0xEE first so a byte the conversion failed to write would show in
        // the comparison.
        std::memset(key, 0xEE, sizeof key);
        ASSERT_EQ(MdxNumberToKey(key, r.value), XB_OK);
        EXPECT_EQ(std::vector<uint8_t>(key, key + 12), r.key) << r.value;
    }
    EXPECT_EQ(MdxNumberToKey(nullptr, 1.0), XB_E_NULL);
}

// Each value must come back exactly from its key.
TEST_F(KeyConversion, MdxKeysToNumbers) {
    for (double v : {0.0, 0.5, -0.5, 1.0, -2.0, 99.0, 100.0, -123.45, 0.000001, 0.01, 123456.789, -99999999.99,
                     123456789012.0}) {
        uint8_t key[12];
        ASSERT_EQ(MdxNumberToKey(key, v), XB_OK);
        double back = -1;
        ASSERT_EQ(MdxKeyToNumber(&back, key), XB_OK);
        EXPECT_EQ(back, v);
    }
    // Twelve digits are read back: 1234567890123.45 loses its last two.
    uint8_t key[12];
    ASSERT_EQ(MdxNumberToKey(key, 1234567890123.45), XB_OK);
    double back = 0;
    ASSERT_EQ(MdxKeyToNumber(&back, key), XB_OK);
    EXPECT_EQ(back, 1234567890123.0);
    // Another writer's zero.
    const uint8_t zero[12] = {52, 1};
    // The key of the other writer's zero must read back as 0.0.
    ASSERT_EQ(MdxKeyToNumber(&back, zero), XB_OK);
    EXPECT_EQ(back, 0.0);
    EXPECT_EQ(MdxKeyToNumber(nullptr, key), XB_E_NULL);
    EXPECT_EQ(MdxKeyToNumber(&back, nullptr), XB_E_NULL);
}

// A date key holds a double in host order; this reads it out for comparison.
double DateNumber(const uint8_t* key) {
    double d = 0;
    std::memcpy(&d, key, sizeof d);
    return d;
}

// Each row gives a date and its day number; consecutive dates differ by one, as 19991231 (2451544)
// and 20000101 (2451545) show, and the rows include leap-year and century boundaries.
TEST_F(KeyConversion, DatesToKeysAndBack) {
    const struct {
        const char* text;
        double number;
    } rows[] = {
        {"20000101", 2451545}, {"19991231", 2451544}, {"20000229", 2451604}, {"20000301", 2451605},
        {"19000228", 2415079}, {"19000301", 2415080}, {"18500525", 2396903}, {"21000301", 2488129},
        {"00010101", 1721426}, {"99991231", 5373484}, {"19700101", 2440588},
    };
    for (const auto& r : rows) {
        uint8_t key[8];
        ASSERT_EQ(MdxDateToKey(key, r.text, 15), XB_OK) << r.text;
        EXPECT_EQ(DateNumber(key), r.number) << r.text;
        char text[11] = {};
        ASSERT_EQ(MdxKeyToDate(text, 15, key), XB_OK);
        EXPECT_STREQ(text, r.text);
    }
    // Every day of four centuries goes there and back.
    uint8_t key[8];
    // 146097 days is four Gregorian centuries, so the walk from 18000101 covers a full leap-year
    // cycle.
    ASSERT_EQ(MdxDateToKey(key, "18000101", 15), XB_OK);
    double first = DateNumber(key);
    char previous[11] = "17991231";
    for (int i = 0; i < 146097; i += 1) {
        double n = first + i;
        std::memcpy(key, &n, sizeof n);
        char text[11] = {};
        ASSERT_EQ(MdxKeyToDate(text, 15, key), XB_OK) << n;
        // previous starts at the day before the first, so each date text must be strictly later
        // than the one before it, and the day number it gives back must be the one it came from.
        ASSERT_GT(std::strcmp(text, previous), 0) << text;
        uint8_t again[8];
        ASSERT_EQ(MdxDateToKey(again, text, 15), XB_OK) << text;
        ASSERT_EQ(DateNumber(again), n) << text;
        std::strcpy(previous, text);
    }
}

TEST_F(KeyConversion, BlankAndInvalidDates) {
    uint8_t key[8];
    // Eight spaces, a blank date, convert with XB_OK.
    ASSERT_EQ(MdxDateToKey(key, "        ", 15), XB_OK);
    EXPECT_EQ(DateNumber(key), 1e100);
    char text[11] = {};
    ASSERT_EQ(MdxKeyToDate(text, 15, key), XB_OK);
    EXPECT_STREQ(text, "        ");
    // Day numbers below that of 00010101 (1721426) read back as a blank date, a fraction like
    // 1721425.9 included.
    for (double n : {0.0, -5.0, 1721425.0, 1721425.9}) {
        std::memcpy(key, &n, sizeof n);
        ASSERT_EQ(MdxKeyToDate(text, 15, key), XB_OK) << n;
        EXPECT_STREQ(text, "        ") << n;
    }
    // Day numbers above that of 99991231 (5373484) are refused rather than read as blank.
    for (double n : {5373485.0, 1e50, 1e300}) {
        std::memcpy(key, &n, sizeof n);
        EXPECT_EQ(MdxKeyToDate(text, 15, key), XB_E_INVALID_DATE) << n;
    }
    // Month 13 and 30 February are refused.
    EXPECT_EQ(MdxDateToKey(key, "20001301", 15), XB_E_INVALID_DATE);
    EXPECT_EQ(MdxDateToKey(key, "20000230", 15), XB_E_INVALID_DATE);
    EXPECT_EQ(MdxDateToKey(nullptr, "20000101", 15), XB_E_NULL);
    EXPECT_EQ(MdxDateToKey(key, nullptr, 15), XB_E_NULL);
    EXPECT_EQ(MdxKeyToDate(nullptr, 15, key), XB_E_NULL);

    // A blank date sorts after every real date.
    uint8_t blank[8], late[8];
    ASSERT_EQ(MdxDateToKey(blank, "        ", 15), XB_OK);
    ASSERT_EQ(MdxDateToKey(late, "99991231", 15), XB_OK);
    // Since blank stores as 1e100, 'D' comparison puts it after 99991231.
    EXPECT_GT(MdxCompareKeys(blank, late, 'D', 8), 0);
}

// NDX number keys are the double bytes as they are; the MDX binary conversions each read back
// their value, and the unsigned ones are checked to store their low byte first.
TEST_F(KeyConversion, NdxAndBinaryKeysCopyTheBytes) {
    uint8_t key[8];
    double d = 0;
    ASSERT_EQ(NdxNumberToKey(key, -1234.5), XB_OK);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 8), Bytes(-1234.5));
    ASSERT_EQ(NdxKeyToNumber(&d, key), XB_OK);
    EXPECT_EQ(d, -1234.5);
    EXPECT_EQ(NdxNumberToKey(nullptr, 1.0), XB_E_NULL);
    EXPECT_EQ(NdxKeyToNumber(&d, nullptr), XB_E_NULL);

    ASSERT_EQ(MdxDoubleToKey(key, 2.5), XB_OK);
    ASSERT_EQ(MdxKeyToDouble(&d, key), XB_OK);
    EXPECT_EQ(d, 2.5);
    float f = 0;
    ASSERT_EQ(MdxFloatToKey(key, -3.25f), XB_OK);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 4), Bytes(-3.25f));
    ASSERT_EQ(MdxKeyToFloat(&f, key), XB_OK);
    EXPECT_EQ(f, -3.25f);
    int32_t l = 0;
    ASSERT_EQ(MdxLongToKey(key, -7), XB_OK);
    ASSERT_EQ(MdxKeyToLong(&l, key), XB_OK);
    EXPECT_EQ(l, -7);
    uint32_t ul = 0;
    ASSERT_EQ(MdxULongToKey(key, 0xA1B2C3D4u), XB_OK);
    EXPECT_EQ(key[0], 0xD4);
    ASSERT_EQ(MdxKeyToULong(&ul, key), XB_OK);
    EXPECT_EQ(ul, 0xA1B2C3D4u);
    int16_t s = 0;
    ASSERT_EQ(MdxShortToKey(key, -300), XB_OK);
    ASSERT_EQ(MdxKeyToShort(&s, key), XB_OK);
    EXPECT_EQ(s, -300);
    uint16_t us = 0;
    ASSERT_EQ(MdxUShortToKey(key, 0xBEEF), XB_OK);
    EXPECT_EQ(key[0], 0xEF);
    ASSERT_EQ(MdxKeyToUShort(&us, key), XB_OK);
    EXPECT_EQ(us, 0xBEEF);
    EXPECT_EQ(MdxDoubleToKey(nullptr, 1.0), XB_E_NULL);
    EXPECT_EQ(MdxKeyToFloat(nullptr, key), XB_E_NULL);
    EXPECT_EQ(MdxKeyToUShort(&us, nullptr), XB_E_NULL);
}

// Numeric and date tags: keys made by the conversions are found.
TEST_F(SearchTest, NumericAndDateTags) {
    MdxTagDef n;
    n.name = "AMOUNT";
    n.type = 'N';
    n.keyLength = 12;
    n.perLeaf = 2;
    n.perInterior = 2;
    // Values are listed in ascending order, so value i is record i + 1.
    const double values[] = {-1000, -2, -1, -0.5, 0, 0.000001, 0.5, 1, 99, 100, 12345.678};
    uint32_t record = 1;
    for (double v : values) {
        std::vector<uint8_t> k(12);
        MdxNumberToKey(k.data(), v);
        n.keys.push_back({k, record++});
    }
    Open(n);
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        ASSERT_EQ(MdxNumberToKey(key_, values[i]), XB_OK);
        ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK) << values[i];
        EXPECT_EQ(record_, i + 1);
    }
    // 50 falls between 1 (record 8) and 99 (record 9), so the seek warns and gives the entry
    // before the gap, record 8.
    ASSERT_EQ(MdxNumberToKey(key_, 50), XB_OK);
    EXPECT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(record_, 8u);
    // Another writer's zero finds this zero.
    const uint8_t otherZero[12] = {52, 1};
    // The other writer's form of zero must find record 5, the zero this writer stored.
    std::memcpy(key_, otherZero, 12);
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    EXPECT_EQ(record_, 5u);

    MdxTagDef d;
    d.name = "BORN";
    d.type = 'D';
    d.keyLength = 8;
    d.perLeaf = 2;
    record = 1;
    // The blank date is given last here and must stay last in the tag.
    for (const char* t : {"18500525", "19000228", "19000301", "20000101", "20790802", "        "}) {
        std::vector<uint8_t> k(8);
        ASSERT_EQ(MdxDateToKey(k.data(), t, 15), XB_OK);
        d.keys.push_back({k, record++});
    }
    Open(d);
    ASSERT_EQ(MdxDateToKey(key_, "20000101", 15), XB_OK);
    ASSERT_EQ(MdxSeek(tag_, key_, &record_, 1), XB_OK);
    EXPECT_EQ(record_, 4u);
    ASSERT_EQ(MdxLast(tag_, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 6u) << "the blank date last";
    char text[11];
    // MdxLast left the blank date key in key_, and it must read back as eight spaces.
    ASSERT_EQ(MdxKeyToDate(text, 15, key_), XB_OK);
    EXPECT_STREQ(text, "        ");
}

}  // namespace
