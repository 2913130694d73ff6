// Clipper NTX key search: seek in every mode, first, last, next, previous and
// current, on trees of one to many levels, ascending and descending, and on
// damaged trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "NtxWriter.h"
#include "SeekCases.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/NTX.h"

namespace {

// The two modes differ only in bit 0x1000, which Open tests to skip setting the buffer count. In
// the direct mode, pages and position are forgotten after each call.
constexpr uint32_t kReadShared = 0x0500;
constexpr uint32_t kReadSharedDirect = 0x1500;

// What a seek or move hands back: its code, the key from the caller's area cut to the key size,
// and the record. The operators let whole answers be compared and printed in failure messages.
struct Answer {
    int32_t code;
    std::string key;
    int32_t record;
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.code << ", \"" << a.key << "\", " << a.record << "}";
}
bool operator==(const Answer& a, const Answer& b) {
    return a.code == b.code && a.key == b.key && a.record == b.record;
}

// Holds one open index at a time. The helpers use handle and keySize, which Open sets from the
// file's first tag.
struct NtxSearchTest : EngineTest {

    void Open(const std::vector<uint8_t>& bytes, uint32_t mode = kReadShared) {
        if (handle >= 0) NtxClose(handle);
        // Each build gets a fresh file name. The current name is kept so a test can rewrite the
        // open file in place.
        name = "s" + std::to_string(files++) + ".ntx";
        path = dir.write(name, bytes);
        ASSERT_EQ(NtxOpen(&handle, path.c_str(), mode), XB_OK);
        // Only the non-direct mode sets the buffer count, to 4. With bit 0x1000 set, the count
        // stays as the open left it.
        int32_t count = 4;  // as the driver sets it
        if (!(mode & 0x1000)) {
            ASSERT_EQ(NtxBufferCount(handle, &count, 0), XB_OK);
        }
        keySize = static_cast<NtxFile*>(HandleBlock(handle, XB_TYPE_NTX))->index.tags[0]->keyLength;
    }
    void Build(const NtxNode& root, NtxOptions o = {}, uint32_t mode = kReadShared) {
        Open(NtxWriter(o).build(root), mode);
    }
    // strnlen stops at the first NUL or at keySize, so an area without a terminator still yields
    // at most keySize bytes.
    Answer Done(int32_t code, const char* key, int32_t record) {
        return {code, std::string(key, strnlen(key, keySize)), record};
    }
    // The caller's area holds key size + 1 bytes, as the contract asks.
    Answer Seek(const std::string& text, int32_t mode, int32_t record = 0) {
        // The area is zero-filled before the text is copied, so a short text stays NUL-terminated
        // and a longer one is cut at the key size.
        std::vector<char> key(keySize + 1, '\0');
        std::memcpy(key.data(), text.data(), std::min<size_t>(text.size(), keySize));
        const int32_t code = NtxSeek(handle, key.data(), &record, mode);
        return Done(code, key.data(), record);
    }
    Answer Move(int32_t (*op)(int32_t, char*, int32_t*)) {
        // The area is filled with 'x' and the record set to -1, so a call that writes nothing is
        // visible. When the record changed, the byte after the key must have become NUL.
        std::vector<char> key(keySize + 1, 'x');
        int32_t record = -1;
        const int32_t code = op(handle, key.data(), &record);
        if (record != -1) {
            EXPECT_EQ(key[keySize], '\0') << "steps terminate the key";
        }
        return Done(code, key.data(), record);
    }
    Answer Next() { return Move(NtxNext); }
    Answer Prev() { return Move(NtxPrev); }
    Answer First() { return Move(NtxFirst); }
    Answer Last() { return Move(NtxLast); }
    Answer Current() { return Move(NtxCurrent); }
    IndexTag* Tag() { return static_cast<NtxFile*>(HandleBlock(handle, XB_TYPE_NTX))->index.tags[0]; }

    TempDir dir;
    std::string name;
    std::string path;
    int files = 0;
    int32_t handle = -1;
    int keySize = 0;
};

// The tree of the edge cases: key size 1, root M (7) with the leaves C (1),
// F (2) and R (3), T (4).
NtxNode SmallTree() {
    return NtxInner({NtxLeaf({{"C", 1}, {"F", 2}}), NtxLeaf({{"R", 3}, {"T", 4}})}, {{"M", 7}});
}
NtxOptions KeySize(uint16_t size) {
    NtxOptions o;
    o.keySize = size;
    return o;
}

// A missing key answers with the key below it, both with XB_W_KEY_NOT_FOUND: G gives F, and N
// gives the root's M. A, below every key, gives XB_W_NO_MORE_KEYS with the first entry. Z, above
// every key, gives XB_W_KEY_NOT_FOUND with the last entry.
TEST_F(NtxSearchTest, EqualSeekOnTheSmallTree) {
    Build(SmallTree(), KeySize(1));
    const struct {
        const char* text;
        Answer answer;
    } rows[] = {
        {"M", {XB_OK, "M", 7}},  // the key lies in the root
        {"C", {XB_OK, "C", 1}},
        {"T", {XB_OK, "T", 4}},
        {"G", {XB_W_KEY_NOT_FOUND, "F", 2}},
        {"N", {XB_W_KEY_NOT_FOUND, "M", 7}},
        {"A", {XB_W_NO_MORE_KEYS, "C", 1}},
        {"Z", {XB_W_KEY_NOT_FOUND, "T", 4}},
    };
    for (const auto& r : rows) EXPECT_EQ(Seek(r.text, kSeekEqual), r.answer) << r.text;
}

// From the root's M, Next goes down to R, the first key of the right leaf, and Prev goes to F, the
// last key of the left leaf. Past either end, a step returns XB_W_NO_MORE_KEYS and repeats the end
// entry. The last result is reset before runs that must return XB_OK, because a successful step
// returns it unchanged.
TEST_F(NtxSearchTest, StepsFromAnInteriorEntryAndAtTheEnds) {
    Build(SmallTree(), KeySize(1));
    SetLastResult(XB_OK);
    ASSERT_EQ(Seek("M", kSeekEqual), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Next(), (Answer{XB_OK, "R", 3}));
    ASSERT_EQ(Seek("M", kSeekEqual), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Prev(), (Answer{XB_OK, "F", 2}));
    ASSERT_EQ(Seek("T", kSeekEqual).code, XB_OK);
    EXPECT_EQ(Next(), (Answer{XB_W_NO_MORE_KEYS, "T", 4}));
    SetLastResult(XB_OK);
    ASSERT_EQ(Seek("C", kSeekEqual).code, XB_OK);
    EXPECT_EQ(Prev(), (Answer{XB_W_NO_MORE_KEYS, "C", 1}));
    SetLastResult(XB_OK);
    EXPECT_EQ(First(), (Answer{XB_OK, "C", 1}));
    EXPECT_EQ(Last(), (Answer{XB_OK, "T", 4}));
    EXPECT_EQ(Prev(), (Answer{XB_OK, "R", 3}));
    EXPECT_EQ(Prev(), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Current(), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Prev(), (Answer{XB_OK, "F", 2}));
}

// kSeekRemember sets the tag's rememberFlag. The first Next that reaches a different key returns
// XB_W_KEY_NOT_FOUND with that key and clears the flag, after which steps return XB_OK again.
TEST_F(NtxSearchTest, RememberedKeyEndsStepsWhenTheKeyChanges) {
    Build(SmallTree(), KeySize(1));
    ASSERT_EQ(Seek("M", kSeekEqual | kSeekRemember), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Tag()->rememberFlag, kSeekRemember);
    EXPECT_EQ(Next(), (Answer{XB_W_KEY_NOT_FOUND, "R", 3}));
    EXPECT_EQ(Tag()->rememberFlag, 0);
    SetLastResult(XB_OK);
    EXPECT_EQ(Next(), (Answer{XB_OK, "T", 4})) << "the flag is gone";

    // Equal keys continue with 0.
    Build(NtxInner({NtxLeaf({{"C", 1}, {"M", 5}}), NtxLeaf({{"M", 8}, {"T", 4}})}, {{"M", 7}}), KeySize(1));
    SetLastResult(XB_OK);
    ASSERT_EQ(Seek("M", kSeekEqual | kSeekRemember), (Answer{XB_OK, "M", 5}));
    EXPECT_EQ(Next(), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Next(), (Answer{XB_OK, "M", 8}));
    EXPECT_EQ(Next(), (Answer{XB_W_KEY_NOT_FOUND, "T", 4}));
    // A seek that does not find its key clears the flag at once.
    SetLastResult(XB_OK);
    EXPECT_EQ(Seek("N", kSeekEqual | kSeekRemember).code, XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(Tag()->rememberFlag, 0);
}

// M5 sits in the left leaf and M7 in the root. The seek lands on M5, the first M in index order,
// and Next then reaches the root's M7.
TEST_F(NtxSearchTest, FirstEqualKeyInIndexOrderLiesInTheLeftSubtree) {
    Build(NtxInner({NtxLeaf({{"C", 1}, {"M", 5}}), NtxLeaf({{"R", 3}, {"T", 4}})}, {{"M", 7}}), KeySize(1));
    EXPECT_EQ(Seek("M", kSeekEqual), (Answer{XB_OK, "M", 5}));
    EXPECT_EQ(Next(), (Answer{XB_OK, "M", 7}));
}

// kSeekEqualRecord matches both key and record: M with 7 or with 5 finds that entry. M with 9 is
// missing and answers XB_W_KEY_NOT_FOUND with the next entry, R/3. Past the end, T/9 and Z/9 give
// XB_W_NO_MORE_KEYS with T/4.
TEST_F(NtxSearchTest, EqualKeyAndRecordSeek) {
    Build(NtxInner({NtxLeaf({{"C", 1}, {"M", 5}}), NtxLeaf({{"R", 3}, {"T", 4}})}, {{"M", 7}}), KeySize(1));
    EXPECT_EQ(Seek("M", kSeekEqualRecord, 7), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Seek("M", kSeekEqualRecord, 5), (Answer{XB_OK, "M", 5}));
    EXPECT_EQ(Seek("M", kSeekEqualRecord, 9), (Answer{XB_W_KEY_NOT_FOUND, "R", 3}));
    EXPECT_EQ(Seek("T", kSeekEqualRecord, 9), (Answer{XB_W_NO_MORE_KEYS, "T", 4}));
    EXPECT_EQ(Seek("Z", kSeekEqualRecord, 9), (Answer{XB_W_NO_MORE_KEYS, "T", 4}));
}

TEST_F(NtxSearchTest, PartialCharacterKeyFindsTheFirstKeyBeginningWithIt) {
    Build(NtxLeaf({{"ABC", 1}, {"ABD", 2}}), KeySize(3));
    EXPECT_EQ(Seek("AB", kSeekEqual), (Answer{XB_OK, "ABC", 1}));
    EXPECT_EQ(Seek("ABD", kSeekEqual), (Answer{XB_OK, "ABD", 2}));
    EXPECT_EQ(Seek("", kSeekEqual), (Answer{XB_OK, "ABC", 1}));
    // In mode 2 the whole key is compared, blank-padded.
    EXPECT_EQ(Seek("AB", kSeekEqualRecord, 1).code, XB_W_KEY_NOT_FOUND);
}

// The found key is written back blank-padded to the key size and terminated there, so a search for
// AB leaves 'AB   '. Bytes after the search text's NUL take no part in the search.
TEST_F(NtxSearchTest, FoundKeyIsTerminatedAtTheKeySize) {
    Build(NtxLeaf({{"AB", 1}, {"ABCDE", 2}}), KeySize(5));
    char key[6] = "ABCDE";
    int32_t record = 0;
    EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 2);
    // A key area with bytes after a short search text.
    std::memcpy(key, "AB\0QQ\x7F", 6);
    EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(std::string(key), "AB   ");
}

// For key type 'N', a NUL inside a key is compared like any byte. A\0C therefore finds record 2
// rather than stopping at the NUL and matching A\0B.
TEST_F(NtxSearchTest, NonCharacterKeysCompareTheWholeKeySize) {
    NtxOptions o = KeySize(3);
    o.keyType = 'N';
    Build(NtxLeaf({{std::string("A\0B", 3), 1}, {std::string("A\0C", 3), 2}}), o);
    char key[4] = {'A', '\0', 'C', '\0'};
    int32_t record = 0;
    EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 2);
}

// Current needs a position and answers XB_W_KEY_NOT_FOUND without one. This holds even on an empty
// index, where seeks and the other moves answer XB_W_EMPTY.
TEST_F(NtxSearchTest, NoPositionAndEmptyIndex) {
    Build(SmallTree(), KeySize(1));
    EXPECT_EQ(Current().code, XB_W_KEY_NOT_FOUND);

    Build(NtxLeaf({}), KeySize(1));
    EXPECT_EQ(Seek("M", kSeekEqual).code, XB_W_EMPTY);
    EXPECT_EQ(First().code, XB_W_EMPTY);
    EXPECT_EQ(Last().code, XB_W_EMPTY);
    EXPECT_EQ(Next().code, XB_W_EMPTY);
    EXPECT_EQ(Prev().code, XB_W_EMPTY);
    EXPECT_EQ(Current().code, XB_W_KEY_NOT_FOUND);
}

// A successful step returns the last result as its code: XB_W_DELETED, stored before Next, comes
// back with the right key and record. This is why tests reset the last result before steps that
// must return XB_OK.
TEST_F(NtxSearchTest, SuccessfulStepKeepsTheLastResult) {
    Build(SmallTree(), KeySize(1));
    ASSERT_EQ(First().code, XB_OK);
    SetLastResult(XB_W_DELETED);
    EXPECT_EQ(Next(), (Answer{XB_W_DELETED, "F", 2}));
}

// Null key or record areas give XB_E_NULL. The handle after the open one and a negative handle
// give XB_E_INVALID_HANDLE.
TEST_F(NtxSearchTest, NullPointersAndForeignHandles) {
    Build(SmallTree(), KeySize(1));
    char key[2] = "M";
    int32_t record = 0;
    EXPECT_EQ(NtxSeek(handle, nullptr, &record, 1), XB_E_NULL);
    EXPECT_EQ(NtxSeek(handle, key, nullptr, 1), XB_E_NULL);
    EXPECT_EQ(NtxNext(handle, nullptr, &record), XB_E_NULL);
    EXPECT_EQ(NtxCurrent(handle, key, nullptr), XB_E_NULL);
    EXPECT_EQ(NtxSeek(handle + 1, key, &record, 1), XB_E_INVALID_HANDLE);
    EXPECT_EQ(NtxFirst(-5, key, &record), XB_E_INVALID_HANDLE);
    // Other directions do nothing.
    SetLastResult(XB_OK);
    EXPECT_EQ(NtxMove(handle, key, &record, 99), XB_OK);
    EXPECT_EQ(NtxMove(handle, key, &record, kMoveLast + 1), XB_OK);
    EXPECT_EQ(record, 4);
}

// The seek table every family answers (SeekCases.h), on trees of one page
// and of several levels. Past the end this reader gives the last entry to the
// caller's areas where the others leave them as they were; modes outside the
// named ones it answers by the tree's shape, so their rows are not its.
TEST_F(NtxSearchTest, SeekTableOfEveryFamily) {
    // At key size 3, 76 items fill one page, so that size gives a single-page tree, while 2 and 3
    // give trees of several levels.
    for (int perPage : {2, 3, 76}) {
        for (bool withAbh : {false, true}) {
            SCOPED_TRACE(testing::Message() << "per page " << perPage << (withAbh ? ", with ABH" : ""));
            std::vector<NtxEntry> entries;
            for (const auto& k : SeekCaseKeys(withAbh)) entries.push_back({k.first, k.second});
            Build(NtxBalanced(entries, perPage), KeySize(3));
            const NtxEntry& last = entries.back();
            for (const SeekCase& c : kSeekCases) {
                if (c.withAbh != withAbh || !SeekModeNamed(c.mode)) continue;
                // A row without keyOut expects the last entry, which this reader writes to the
                // caller's areas past the end.
                const Answer want = c.keyOut ? Answer{c.code, c.keyOut, c.recordOut}
                                             : Answer{c.code, last.key, static_cast<int32_t>(last.record)};
                SetLastResult(XB_OK);
                EXPECT_EQ(Seek(c.search, c.mode, c.recordIn), want) << c;
            }
        }
    }
}

// Modes 11 and 15 take an equal key in an interior page as they take it in a
// leaf: below, and above.
TEST_F(NtxSearchTest, BelowAndAboveSkipEqualKeysInInteriorPages) {
    // Three equal keys straddle the root: M5 in the left leaf, M7 in the root and M8 in the right
    // leaf. Below skips all three to C, and Above skips all three to R. The modes that accept an
    // equal key land on M5, the first M in index order.
    Build(NtxInner({NtxLeaf({{"C", 1}, {"M", 5}}), NtxLeaf({{"M", 8}, {"R", 3}})}, {{"M", 7}}), KeySize(1));
    const struct {
        int32_t mode;
        Answer answer;
    } rows[] = {
        {kSeekBelow, {XB_OK, "C", 1}},
        {kSeekBelowOrEqual, {XB_OK, "M", 5}},
        {kSeekEqualOrBefore, {XB_OK, "M", 5}},
        {kSeekAboveOrEqual, {XB_OK, "M", 5}},
        {kSeekAbove, {XB_OK, "R", 3}},
    };
    for (const auto& r : rows) {
        SetLastResult(XB_OK);
        EXPECT_EQ(Seek("M", r.mode), r.answer) << r.mode;
    }
}

// ---------------------------------------------------------------------------
// Trees of many shapes against a model of the order.

struct Shape {
    int count;
    int perPage;
    bool scramble;
    bool rootFirst;
};

// Five counts, four page sizes and two variants give 40 shapes. Variant 1 sets scramble and
// rootFirst together.
std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    for (int count : {1, 2, 7, 40, 200})
        for (int perPage : {2, 3, 5, 76})
            for (int variant = 0; variant < 2; ++variant)
                shapes.push_back({count, perPage, variant == 1, variant == 1});
    return shapes;
}

// Keys of three digits, even values, each three times (records in order).
std::vector<NtxEntry> Entries(int count, bool descending) {
    // Worked: entries 0 to 2 get key 002 and entries 3 to 5 get 004. Seven entries therefore give
    // 002 three times, 004 three times and 006 once, with records 1 to 7. For descending order,
    // stable_sort keeps the records ascending within equal keys.
    std::vector<NtxEntry> e;
    for (int i = 0; i < count; ++i) {
        char k[16];
        std::snprintf(k, sizeof k, "%03d", (i / 3) * 2 + 2);
        e.push_back({k, static_cast<uint32_t>(i + 1)});
    }
    if (descending) {
        std::stable_sort(e.begin(), e.end(), [](const NtxEntry& a, const NtxEntry& b) { return a.key > b.key; });
    }
    return e;
}

// What a seek must answer, from the entries in index order.
Answer Model(const std::vector<NtxEntry>& e, bool descending, const std::string& k, int32_t record, int32_t mode) {
    // One pass records several indices: the first equal key, the exact key-and-record match, the
    // last smaller key, the first larger key and the first key at least k. It also records, for
    // descending order, the first smaller key and the last larger key. Each mode then picks among
    // these, using the codes 0, 203 and 204.
    const int n = static_cast<int>(e.size());
    int firstEq = -1, exact = -1, lastBelow = -1, firstAbove = -1, firstGE = -1;
    int firstBelowV = -1, lastAboveV = -1;
    for (int i = 0; i < n; ++i) {
        const std::string& x = e[i].key;
        if (x == k && firstEq < 0) firstEq = i;
        if (x == k && static_cast<int32_t>(e[i].record) == record && exact < 0) exact = i;
        if (x < k) lastBelow = i;
        if (x > k && firstAbove < 0) firstAbove = i;
        if (x >= k && firstGE < 0) firstGE = i;
        if (x < k && firstBelowV < 0) firstBelowV = i;
        if (x > k) lastAboveV = i;
    }
    auto at = [&](int32_t code, int i) { return Answer{code, e[i].key, static_cast<int32_t>(e[i].record)}; };
    const int last = n - 1;
    if (!descending) {
        switch (mode) {
            // Worked: with keys 002 three times and then 004, mode 1 for 003 finds no equal key.
            // It takes the last smaller entry, the third 002 with record 3, and returns 204. For
            // 001 nothing is smaller, so entry 0 comes back with 203.
            case 1: return firstEq >= 0 ? at(0, firstEq) : lastBelow >= 0 ? at(204, lastBelow) : at(203, 0);
            case 2: return exact >= 0 ? at(0, exact) : firstAbove >= 0 ? at(204, firstAbove) : at(203, last);
            case 11: return lastBelow >= 0 ? at(0, lastBelow) : at(204, 0);
            case 12: return firstEq >= 0 ? at(0, firstEq) : lastBelow >= 0 ? at(0, lastBelow) : at(204, 0);
            case 13: return firstEq >= 0 ? at(0, firstEq) : lastBelow >= 0 ? at(204, lastBelow) : at(204, 0);
            case 14: return firstGE >= 0 ? at(0, firstGE) : at(204, last);
            case 15: return firstAbove >= 0 ? at(0, firstAbove) : at(204, last);
        }
    } else {
        switch (mode) {
            // In descending order a miss answers with the first smaller key, which follows where k
            // would stand. When no key is smaller, it answers with the last entry and 204.
            case 1: return firstEq >= 0 ? at(0, firstEq) : firstBelowV >= 0 ? at(204, firstBelowV) : at(204, last);
            case 2: return exact >= 0 ? at(0, exact) : firstBelowV >= 0 ? at(204, firstBelowV) : at(203, last);
            case 11: return firstBelowV >= 0 ? at(0, firstBelowV) : at(204, last);
            case 12: return firstEq >= 0 ? at(0, firstEq) : firstBelowV >= 0 ? at(0, firstBelowV) : at(204, last);
            case 13: return firstEq >= 0 ? at(0, firstEq) : firstBelowV >= 0 ? at(204, firstBelowV) : at(204, last);
            case 14: return firstEq >= 0 ? at(0, firstEq) : lastAboveV >= 0 ? at(0, lastAboveV) : at(204, 0);
            case 15: return lastAboveV >= 0 ? at(0, lastAboveV) : at(204, 0);
        }
    }
    return {};
}

struct NtxShapeTest : NtxSearchTest, ::testing::WithParamInterface<bool> {};

// Each shape is walked both ways. Then every mode is checked against Model for each key and for
// the values between, before and after the keys. Finally, the entry a mode-1 seek finds must carry
// on correctly to Next, Prev and Current.
TEST_P(NtxShapeTest, WalksAndSeeksMatchTheOrder) {
    const bool descending = GetParam();
    for (const Shape& s : Shapes()) {
        SCOPED_TRACE(testing::Message() << "count " << s.count << " per page " << s.perPage
                                        << (s.scramble ? " scrambled" : ""));
        const std::vector<NtxEntry> e = Entries(s.count, descending);
        NtxOptions o = KeySize(3);
        o.descending = descending;
        o.scrambleItems = s.scramble;
        o.rootFirst = s.rootFirst;
        Build(NtxBalanced(e, s.perPage), o);
        auto at = [&](int i) { return Answer{XB_OK, e[i].key, static_cast<int32_t>(e[i].record)}; };

        // Forwards and backwards through every entry.
        SetLastResult(XB_OK);
        ASSERT_EQ(First(), at(0));
        for (int i = 1; i < s.count; ++i) ASSERT_EQ(Next(), at(i)) << i;
        Answer end = at(s.count - 1);
        end.code = XB_W_NO_MORE_KEYS;
        ASSERT_EQ(Next(), end);
        SetLastResult(XB_OK);
        ASSERT_EQ(Last(), at(s.count - 1));
        for (int i = s.count - 2; i >= 0; --i) ASSERT_EQ(Prev(), at(i)) << i;
        Answer start = at(0);
        start.code = XB_W_NO_MORE_KEYS;
        ASSERT_EQ(Prev(), start);

        // Every mode for every key and every key between, before and after.
        const int top = (s.count / 3) * 2 + 4;
        // The largest key is ((count-1)/3)*2+2, at most top-2, so v runs from 000, below the first
        // key, to values past the last. With count 7 the keys end at 006 and v runs from 0 to 8.
        for (int v = 0; v <= top; ++v) {
            char k[16];
            std::snprintf(k, sizeof k, "%03d", v);
            for (int32_t mode : {1, 2, 11, 12, 13, 14, 15}) {
                // Key 2m holds records 3m-2 to 3m, so 3*(v/2)-1 names the middle record of an even
                // v. The values 0, 2 and 9999 cover missing and other records. Only mode 2 reads
                // the record, so every other mode runs once.
                for (int32_t record : {0, 2, 3 * (v / 2) - 1, 9999}) {
                    if (mode != 2 && record != 0) continue;
                    SetLastResult(XB_OK);
                    const Answer want = Model(e, descending, k, record, mode);
                    ASSERT_EQ(Seek(k, mode, record), want) << k << " mode " << mode << " record " << record;
                }
            }
            // The position a mode-1 seek leaves continues in order.
            SetLastResult(XB_OK);
            const Answer found = Seek(k, kSeekEqual);
            const auto it = std::find_if(e.begin(), e.end(), [&](const NtxEntry& x) {
                return x.key == found.key && static_cast<int32_t>(x.record) == found.record;
            });
            ASSERT_NE(it, e.end());
            const int i = static_cast<int>(it - e.begin());
            SetLastResult(XB_OK);
            if (i + 1 < s.count) {
                ASSERT_EQ(Next(), at(i + 1)) << k;
                ASSERT_EQ(Prev(), at(i)) << k;
            }
            SetLastResult(XB_OK);
            ASSERT_EQ(Current(), at(i)) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Direction, NtxShapeTest, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Descending" : "Ascending"; });

// ---------------------------------------------------------------------------
// Shared direct mode: pages and position are forgotten after each operation
// and found again by key and record.

TEST_F(NtxSearchTest, SharedDirectModeWalksByReseeking) {
    // Sixty entries, two to a page, give a deep tree. After each call the tag holds no current
    // level (-1), only the saved record, and no page buffer stays in use.
    const std::vector<NtxEntry> e = Entries(60, false);
    NtxOptions o = KeySize(3);
    Build(NtxBalanced(e, 2), o, kReadSharedDirect);
    SetLastResult(XB_OK);
    ASSERT_EQ(First().record, 1);
    EXPECT_EQ(Tag()->currentLevel, -1) << "position forgotten";
    EXPECT_EQ(Tag()->savedRecord, 1u);
    for (int i = 1; i < 60; ++i) {
        const Answer a = Next();
        ASSERT_EQ(a.code, XB_OK) << i;
        ASSERT_EQ(a.record, static_cast<int32_t>(e[i].record)) << i;
        EXPECT_EQ(static_cast<NtxFile*>(HandleBlock(handle, XB_TYPE_NTX))->index.buffersInUse, 0);
    }
    EXPECT_EQ(Next().code, XB_W_NO_MORE_KEYS);
    SetLastResult(XB_OK);
    for (int i = 58; i >= 0; --i) ASSERT_EQ(Prev().record, static_cast<int32_t>(e[i].record)) << i;
    EXPECT_EQ(Current().record, 1);

    // A seek's answer is remembered for the next step.
    SetLastResult(XB_OK);
    // Key 010 belongs to entries 12 to 14, so the seek answers e[12], and Next continues from
    // there to e[13].
    ASSERT_EQ(Seek("010", kSeekEqual).record, static_cast<int32_t>(e[12].record));
    EXPECT_EQ(Next().record, static_cast<int32_t>(e[13].record));
    EXPECT_EQ(Current().record, static_cast<int32_t>(e[13].record));
}

// The remembered key works in direct mode as well. Equal keys continue with XB_OK, and the first
// different key ends the run with XB_W_KEY_NOT_FOUND and clears the flag.
TEST_F(NtxSearchTest, SharedDirectModeRemembersTheKey) {
    Build(NtxInner({NtxLeaf({{"C", 1}, {"M", 5}}), NtxLeaf({{"R", 3}, {"T", 4}})}, {{"M", 7}}), KeySize(1),
          kReadSharedDirect);
    ASSERT_EQ(Seek("M", kSeekEqual | kSeekRemember), (Answer{XB_OK, "M", 5}));
    EXPECT_EQ(Next(), (Answer{XB_OK, "M", 7}));
    EXPECT_EQ(Next(), (Answer{XB_W_KEY_NOT_FOUND, "R", 3}));
    EXPECT_EQ(Tag()->rememberFlag, 0);
}

// Without a position Current has nothing to report, while Next starts at the first entry. After
// R's record becomes 9 in the file, Next seeks R with record 3 again, misses it, and answers the
// following entry T/4 with XB_W_KEY_NOT_FOUND.
TEST_F(NtxSearchTest, SharedDirectModeWithoutPositionAndAfterAChange) {
    Build(SmallTree(), KeySize(1), kReadSharedDirect);
    EXPECT_EQ(Current().code, XB_W_KEY_NOT_FOUND);
    SetLastResult(XB_OK);
    EXPECT_EQ(Next(), (Answer{XB_OK, "C", 1})) << "no position: the first entry";
    ASSERT_EQ(Seek("R", kSeekEqual), (Answer{XB_OK, "R", 3}));
    // Another program changes R's record number: the entry is not found again.
    NtxWriter writer(KeySize(1));
    dir.write(name, writer.build(NtxInner({NtxLeaf({{"C", 1}, {"F", 2}}), NtxLeaf({{"R", 9}, {"T", 4}})}, {{"M", 7}})));
    EXPECT_EQ(Next(), (Answer{XB_W_KEY_NOT_FOUND, "T", 4}));
}

// ---------------------------------------------------------------------------
// Damaged trees: every operation ends with a code, never outside a page.

struct TreeFault {
    const char* what;
    int page;        // index into NtxWriter::pageOffsets() (0 = root)
    uint32_t at;     // byte within the page; items at 2 + 2 * (max + 1) on
    std::vector<uint8_t> bytes;
    int32_t expected;
};

TEST_F(NtxSearchTest, DamagedTreesEndWithACode) {
    // Key size 3: item size 11, maximum 76 items, items from byte 156.
    // perPage 2: root page 0, its first child page 1 (interior), page 2 a leaf.
    const TreeFault faults[] = {
        {"child offset beyond the file", 0, 156, {0x00, 0xFC, 0xFF, 0x7F}, XB_E_REPOSITION},
        {"child offset not on a page", 0, 156, {0x01, 0x04, 0x00, 0x00}, XB_E_REPOSITION},
        {"child offset inside the header", 0, 156, {0x00, 0x02, 0x00, 0x00}, XB_E_REPOSITION},
        {"last child slot beyond the file", 0, 156 + 2 * 11, {0x00, 0x00, 0x00, 0x40}, XB_E_REPOSITION},
        {"child is the page itself", 1, 156, {0, 0, 0, 0}, XB_E_CORRUPTED},
        {"item count above the maximum", 2, 0, {77, 0}, XB_E_CORRUPTED},
        {"empty page below the root", 2, 0, {0, 0}, XB_E_CORRUPTED},
        {"item offset outside the page", 2, 2, {0xFA, 0x03}, XB_E_CORRUPTED},
        {"item offset table entry 0xFFFF", 1, 4, {0xFF, 0xFF}, XB_E_CORRUPTED},
    };
    const std::vector<NtxEntry> e = Entries(60, false);
    for (const TreeFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        NtxWriter writer(KeySize(3));
        std::vector<uint8_t> bytes = writer.build(NtxBalanced(e, 2));
        const uint32_t page = writer.pageOffsets().at(fault.page);
        std::vector<uint8_t> patch = fault.bytes;
        // This row needs the page's own offset, so its four bytes are built here, least
        // significant first.
        if (std::string(fault.what) == "child is the page itself") {
            patch = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page >> 16), 0};
        }
        std::copy(patch.begin(), patch.end(), bytes.begin() + page + fault.at);
        Open(bytes);

        bool met = false;
        // Each answer must be non-negative or the fault's expected code, and met notes that the
        // expected code appeared. After an error the last result is reset, since a later
        // successful step would otherwise return the stored error.
        auto check = [&](const Answer& a) {
            EXPECT_TRUE(a.code >= 0 || a.code == fault.expected) << a;
            met = met || a.code == fault.expected;
            if (a.code < 0) SetLastResult(XB_OK);
            return a.code;
        };
        check(First());
        // Up to 80 steps are taken each way, more than the 60 entries, each run ending at the
        // first code other than XB_OK. Then every key is sought in four modes with record 999,
        // which no entry has.
        for (int i = 0; i < 80 && check(Next()) == XB_OK; ++i) {
        }
        check(Last());
        for (int i = 0; i < 80 && check(Prev()) == XB_OK; ++i) {
        }
        for (const NtxEntry& x : e)
            for (int32_t mode : {1, 2, 11, 15}) check(Seek(x.key, mode, 999));
        EXPECT_TRUE(met) << "the fault is reported";
    }
}

TEST_F(NtxSearchTest, TreeDeeperThanThePathStackIsRefused) {
    // Key size 10: half page 25, a path stack of 7 levels.
    std::vector<NtxEntry> e;
    for (int i = 0; i < 255; ++i) {
        char k[12];
        std::snprintf(k, sizeof k, "%010d", i);
        e.push_back({k, static_cast<uint32_t>(i + 1)});
    }
    // One key per page: 127 keys make 7 levels, 255 make 8.
    Build(NtxBalanced(std::vector<NtxEntry>(e.begin(), e.begin() + 127), 1), KeySize(10));
    // A depth of 7 still walks and seeks normally. The 8-level tree is refused with XB_E_CORRUPTED
    // by First, by Last and by the seek, with the last result reset between them.
    ASSERT_EQ(Tag()->pathDepth, 7);
    SetLastResult(XB_OK);
    EXPECT_EQ(First().record, 1);
    EXPECT_EQ(Last().record, 127);
    EXPECT_EQ(Seek(e[77].key, kSeekEqual).record, 78);

    Build(NtxBalanced(e, 1), KeySize(10));
    EXPECT_EQ(First().code, XB_E_CORRUPTED);
    SetLastResult(XB_OK);
    EXPECT_EQ(Last().code, XB_E_CORRUPTED);
    SetLastResult(XB_OK);
    EXPECT_EQ(Seek(e[3].key, kSeekEqual).code, XB_E_CORRUPTED);
}

}  // namespace
