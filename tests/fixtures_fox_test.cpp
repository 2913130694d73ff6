// FoxPro indexes written by another xBase program (a compound CDX file with
// many tags, an empty one, and compact IDX files): every tag gives exactly
// the key order its writer read back, forwards and backwards, and a mode-1
// seek of every stored key lands on an entry with that key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "FoxWriter.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"

namespace {

// The Harbour-written files among the fixtures.
const std::string kHarbour = "harbour/";

// Ground truth of one order. `entries` holds the keys already converted by ExpectedKey into the
// bytes the engine should return. `texts` keeps the writer's text at the same index, so `texts[i]`
// belongs to `entries[i]`.
struct Truth {
    char keyType = 'C';
    int keySize = 0;
    bool descending = false;
    bool unique = false;
    std::string expression;
    std::vector<FoxEntry> entries;  // in index order, keys as stored bytes
    std::vector<std::string> texts; // the key column as written
};

// The day number other writers store for a date: the Julian Day Number of
// the proleptic Gregorian calendar.
double DayNumber(int y, int m, int d) {
    // Counts months from March, so a leap day falls at the end of its year; `a` is 1 for January
    // and February, which moves them into the previous year. Example for 2000-01-01: a=1, y2=6799,
    // m2=10, (153*10+2)/5=306, and the sum gives 2451545.
    int a = (14 - m) / 12;
    long y2 = y + 4800 - a;
    long m2 = m + 12 * a - 3;
    return static_cast<double>(d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045);
}

// Turns the writer's key text into the stored key bytes. Numbers go through FoxNumKey of the
// parsed value. Dates are read as YYYYMMDD and become FoxNumKey of their day number. Logical and
// character keys are kept as written.
std::string ExpectedKey(const Truth& t, const std::string& text) {
    switch (t.keyType) {
        case 'N': return FoxNumKey(std::strtod(text.c_str(), nullptr));
        case 'D':
            // A blank date becomes the key of day number 0 rather than being parsed, since atoi of
            // the missing digits would give a meaningless year.
            if (text.empty()) return FoxNumKey(0.0);
            return FoxNumKey(DayNumber(std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(4, 2).c_str()),
                                       std::atoi(text.substr(6, 2).c_str())));
        case 'L': return text;
        default: return text;
    }
}

// Reads the ground truth of one order (a path among the fixtures); a missing
// file fails the test and gives no entries.
Truth ReadTruth(const std::string& relative) {
    // EXPECT rather than ASSERT, so a missing truth file is reported while the caller still gets
    // back a Truth it can test.
    Truth t;
    EXPECT_TRUE(FixtureExists(relative));
    const OrderTruth order = ReadOrderTruth(FixturePath(relative));
    t.expression = order.expression;
    t.unique = order.unique;
    t.descending = order.descending;
    t.keyType = order.keyType;
    t.keySize = order.keySize;
    // The key type is copied into `t` before this loop because ExpectedKey reads `t.keyType` to
    // choose the conversion for every entry.
    for (const OrderEntry& e : order.entries) {
        t.texts.push_back(e.key);
        t.entries.push_back(FoxEntry{ExpectedKey(t, e.key), e.record});
    }
    return t;
}

// Every test copies its fixtures into `dir` through CopyFixture and opens them from the path that
// call returns.
struct FixturesFoxTest : EngineTest {
    TempDir dir;
};

// Reads the whole tag forwards and backwards and seeks every key.
void CheckTag(int32_t tag, const Truth& truth) {
    // Checks one tag in three passes: a forward walk, a backward walk, then an equal seek of every
    // stored key. Each pass compares exactly `kl` key bytes and the record against the ground
    // truth.
    const int kl = truth.keySize;
    ASSERT_EQ(FoxSetKeyType(tag, truth.keyType), XB_OK);
    // A descending tag keeps its keys in ascending order: its index order is
    // the stored order read backwards.
    std::vector<FoxEntry> stored = truth.entries;
    // Example: a descending truth of C, B, A becomes A, B, C, which is the order FoxFirst and
    // FoxNext are expected to walk.
    if (truth.descending) std::reverse(stored.begin(), stored.end());

    // One byte more than the key length, all zero; comparisons only look at the first `kl` bytes.
    std::vector<uint8_t> key(static_cast<size_t>(kl) + 1, 0);
    int32_t record = 0;
    int32_t rc = FoxFirst(tag, key.data(), &record);
    size_t i = 0;
    // `i` counts the entries the engine gave. The ASSERT_LT stops the test before `stored` would
    // be indexed past its end, if the engine gives more entries than the writer.
    for (; rc == XB_OK; ++i) {
        ASSERT_LT(i, stored.size());
        ASSERT_EQ(std::string(key.begin(), key.begin() + kl), stored[i].key) << "entry " << i;
        ASSERT_EQ(static_cast<uint32_t>(record), stored[i].record) << "entry " << i;
        rc = FoxNext(tag, key.data(), &record);
    }
    EXPECT_EQ(i, stored.size());
    // The end status tells the two cases apart: an empty tag must answer XB_W_EMPTY, and a walk
    // that ran off the end of a non-empty tag must answer XB_W_NO_MORE_KEYS.
    EXPECT_EQ(rc, stored.empty() ? XB_W_EMPTY : XB_W_NO_MORE_KEYS);

    rc = FoxLast(tag, key.data(), &record);
    // The backward walk starts with `i` one past the last entry and decrements before each
    // comparison. It ends with `i` at 0 only when every entry was met again in reverse.
    for (i = stored.size(); rc == XB_OK;) {
        ASSERT_GT(i, 0u);
        --i;
        ASSERT_EQ(std::string(key.begin(), key.begin() + kl), stored[i].key) << "entry " << i;
        ASSERT_EQ(static_cast<uint32_t>(record), stored[i].record) << "entry " << i;
        rc = FoxPrev(tag, key.data(), &record);
    }
    EXPECT_EQ(i, 0u);

    // The buffer is zeroed before each copy so the byte after the key is 0. Only the key is
    // checked after the seek, so with duplicate keys any entry carrying that key passes.
    for (const FoxEntry& e : stored) {
        std::fill(key.begin(), key.end(), 0);
        std::memcpy(key.data(), e.key.data(), static_cast<size_t>(kl));
        record = 0;
        ASSERT_EQ(FoxSeek(tag, key.data(), &record, kSeekEqual), XB_OK) << e.record;
        ASSERT_EQ(std::string(key.begin(), key.begin() + kl), e.key);
    }
}

// Twelve of the file's tags. LONGK is left out because opening it must fail, as
// KeysLongerThanAHundredBytesAreRefused checks.
const char* const kPeopleTags[] = {"LAST", "ID", "AMOUNT", "QTY", "BORN", "LASTD", "AMOUNTD",
                                   "LASTU", "NAME", "ACTFOR", "BORNQTY", "ACTIVE"};

TEST_F(FixturesFoxTest, EveryCompoundTagGivesItsWritersOrder) {
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, kHarbour + "people_cdx.cdx", "people_cdx.cdx", &path));
    int32_t handle = -1;
    ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
    for (const char* name : kPeopleTags) {
        SCOPED_TRACE(name);
        Truth truth = ReadTruth(kHarbour + "people_cdx.cdx." + name + ".order.tsv");
        ASSERT_FALSE(truth.entries.empty());
        int32_t tag = -1;
        ASSERT_EQ(FoxOpenTag(&tag, handle, name), XB_OK);
        // Every tag opened from this compound file must carry 1 in the upper 16 bits of its
        // handle.
        ASSERT_EQ(tag >> 16, 1);
        CheckTag(tag, truth);
        FoxTagInfoRecord info;
        ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
        EXPECT_STREQ(info.name, name);
        EXPECT_EQ(info.keyLength, truth.keySize);
        EXPECT_EQ((info.flags & kFoxInfoDescending) != 0, truth.descending);
        EXPECT_EQ((info.flags & kFoxInfoUnique) != 0, truth.unique);
        EXPECT_TRUE(info.flags & kFoxInfoCompact);
        std::string expression = truth.expression;
        // Spaces are removed from the writer's expression before comparing, because FoxTagInfo is
        // expected to report it without spaces. FoxTagList, checked further down, is compared with
        // the text unchanged.
        expression.erase(std::remove(expression.begin(), expression.end(), ' '), expression.end());
        EXPECT_STREQ(info.expression, expression.c_str());
        ASSERT_EQ(FoxCloseTag(tag), XB_OK);
    }
    EXPECT_EQ(FoxClose(handle), XB_OK);
}

// Round-trips dates both ways: the stored key must convert to the writer's YYYYMMDD text, and that
// text must convert back to the same 8 key bytes.
TEST_F(FixturesFoxTest, DateKeysConvertToTheWritersDates) {
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, kHarbour + "people_cdx.cdx", "people_cdx.cdx", &path));
    int32_t handle = -1;
    ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
    Truth truth = ReadTruth(kHarbour + "people_cdx.cdx.BORN.order.tsv");
    int checked = 0;
    for (size_t i = 0; i < truth.entries.size(); ++i) {
        const std::string& text = truth.texts[i];
        // The engine's day numbers count every fourth year as a leap year; they
        // are the other writers' Julian Day Numbers from 1901-01-01 to 2100-02-28.
        if (text.empty() || text < "19010101" || text > "21000228") continue;
        // Eight date digits and a terminating NUL fit in the 11 bytes; the zero fill guarantees
        // termination.
        char out[11] = {};
        ASSERT_EQ(FoxKeyToDate(out, 15, reinterpret_cast<const uint8_t*>(truth.entries[i].key.data())), XB_OK);
        EXPECT_EQ(std::string(out), text);
        uint8_t key[8];
        ASSERT_EQ(FoxDateToKey(key, text.c_str(), 15), XB_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 8), truth.entries[i].key);
        ++checked;
    }
    // Requires more than 100 dates to pass the range filter, so a filter that skipped every entry
    // would not pass silently.
    EXPECT_GT(checked, 100);
    FoxClose(handle);
}

TEST_F(FixturesFoxTest, TagListDescribesEveryTag) {
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, kHarbour + "people_cdx.cdx", "people_cdx.cdx", &path));
    int32_t handle = -1;
    ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
    int32_t count = 0;
    FoxTagInfoRecord* list = nullptr;
    ASSERT_EQ(FoxTagList(handle, &count, &list), XB_OK);
    // Thirteen tags: the twelve of kPeopleTags plus LONGK.
    ASSERT_EQ(count, 13);
    // Directory order: the names sorted.
    const char* const names[] = {"ACTFOR", "ACTIVE", "AMOUNT", "AMOUNTD", "BORN", "BORNQTY", "ID",
                                 "LAST", "LASTD", "LASTU", "LONGK", "NAME", "QTY"};
    // The list is read from index 1 through `count`; `list[0]` is never compared here.
    for (int i = 1; i <= count; ++i) {
        const FoxTagInfoRecord& r = list[i];
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.name, names[i - 1]);
        // Every entry of the list reports the key type as '?'.
        EXPECT_EQ(r.keyType, '?');
        if (std::strcmp(r.name, "LONGK") == 0) {
            // LONGK has no truth file of its own, so only its key length is checked.
            EXPECT_EQ(r.keyLength, 240);
            continue;
        }
        Truth truth = ReadTruth(kHarbour + "people_cdx.cdx." + r.name + ".order.tsv");
        EXPECT_EQ(r.keyLength, truth.keySize);
        // The flags must be exactly the compact bit plus the unique and descending bits the writer
        // reported; any other bit fails the comparison.
        uint32_t flags = kFoxInfoCompact | (truth.unique ? kFoxInfoUnique : 0) |
                         (truth.descending ? kFoxInfoDescending : 0);
        EXPECT_EQ(r.flags, flags);
        EXPECT_STREQ(r.expression, truth.expression.c_str());  // ACTFOR's is LAST, not its FOR text
        EXPECT_EQ(r.expressionLength, static_cast<int32_t>(truth.expression.size()));
    }
    // The list handed out by FoxTagList is released with MemFree.
    MemFree(list);

    // Tag numbers follow the directory's order.
    int32_t tag = -1;
    // LAST is the eighth name in the sorted directory (index 7 of `names`), so tag number 8 must
    // open it.
    ASSERT_EQ(FoxOpenTagByNumber(&tag, handle, 8), XB_OK);
    FoxTagInfoRecord info;
    ASSERT_EQ(FoxTagInfo(tag, &info), XB_OK);
    EXPECT_STREQ(info.name, "LAST");
    FoxClose(handle);
}

// LONGK's key length is 240, so opening it must fail.
TEST_F(FixturesFoxTest, KeysLongerThanAHundredBytesAreRefused) {
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, kHarbour + "people_cdx.cdx", "people_cdx.cdx", &path));
    int32_t handle = -1;
    ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
    int32_t tag = 0;
    // `tag` starts at 0 here rather than -1, so the check that follows proves the failed open
    // itself wrote -1.
    EXPECT_EQ(FoxOpenTag(&tag, handle, "LONGK"), XB_E_KEY_LENGTH);
    EXPECT_EQ(tag, -1);
    FoxClose(handle);
}

// Both tags of the empty file must open normally. CheckTag with an empty truth then expects
// XB_W_EMPTY from FoxFirst, an immediately failing FoxLast, and no seeks.
TEST_F(FixturesFoxTest, EmptyCompoundTagsAnswerEmpty) {
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, kHarbour + "empty_cdx.cdx", "empty_cdx.cdx", &path));
    int32_t handle = -1;
    ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
    for (const char* name : {"NAME", "VAL"}) {
        SCOPED_TRACE(name);
        Truth truth = ReadTruth(kHarbour + "empty_cdx.cdx." + name + ".order.tsv");
        EXPECT_TRUE(truth.entries.empty());
        int32_t tag = -1;
        ASSERT_EQ(FoxOpenTag(&tag, handle, name), XB_OK);
        CheckTag(tag, truth);
        // "X" followed by zero bytes; with no entries in the tag, any key must give the same empty
        // answer.
        uint8_t key[16] = "X";
        int32_t record = 0;
        EXPECT_EQ(FoxSeek(tag, key, &record, 1), XB_W_EMPTY);
    }
    FoxClose(handle);
}

// Each compact IDX file holds a single order, so its file handle is passed straight to CheckTag as
// the tag.
TEST_F(FixturesFoxTest, CompactIdxFilesGiveTheirWritersOrder) {
    struct Case {
        const char* file;
        const char* tag;
    } cases[] = {{"pc_last.idx", "PC_LAST"}, {"pc_amount.idx", "PC_AMOUNT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path;
        ASSERT_TRUE(CopyFixture(dir, kHarbour + c.file, c.file, &path));
        int32_t handle = -1;
        ASSERT_EQ(FoxOpen(&handle, path.c_str(), 0x500), XB_OK);
        Truth truth = ReadTruth(kHarbour + c.file + "." + c.tag + ".order.tsv");
        CheckTag(handle, truth);
        FoxInfoRecord info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(FoxInfo(handle, &info), XB_OK);
        EXPECT_EQ(info.keyLength, truth.keySize);
        EXPECT_EQ(info.flags, 3u);  // read-only, shared
        // Exactly the compact bit, with neither the unique nor the descending bit set.
        EXPECT_EQ(info.tagFlags, kFoxInfoCompact);
        EXPECT_STREQ(info.expression, truth.expression.c_str());
        EXPECT_EQ(FoxClose(handle), XB_OK);
    }
}

}  // namespace
