// The MDX and NDX files written by two independent dBASE writers, read back
// through the key search and compared with the order their writers recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "TempDir.h"
#include "c_all/MDX.h"

namespace {

// The dBASE writers' files among the fixtures.
const std::string kDir = "dbase/";

// One entry of a writer's order file, in index order. Character keys hold the writer's text, which
// is compared after Shown drops trailing blanks from the walked key. Numeric and date keys hold
// the stored bytes and are compared whole.
struct Row {
    uint32_t record;
    std::vector<uint8_t> key;  // character keys: the text; others: the stored bytes
};

// Reads an order file: records and keys in index order.
std::vector<Row> ReadOrder(const std::string& path, bool character) {
    std::vector<Row> rows;
    for (const OrderEntry& e : ReadOrderTruth(path).entries) {
        Row r;
        r.record = e.record;
        // Character tags keep the readable key, and all others keep the raw stored bytes, because
        // a number or date key's text is not what the index holds.
        if (character) r.key.assign(e.key.begin(), e.key.end());
        else r.key = e.stored;
        rows.push_back(r);
    }
    return rows;
}

// One index to walk. The character flag decides both what ReadOrder keeps for each row and whether
// Shown trims trailing blanks.
struct Case {
    const char* file;      // index file in the fixtures
    const char* tag;       // MDX tag name; nullptr for an NDX file
    const char* order;     // ground-truth file
    bool character;
};

// Prints a case as "XB4SMALL.MDX:LNAME", or just the file name for an NDX, so a failing parameter
// names its tag.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.file << (c.tag ? std::string(":") + c.tag : std::string());
}

// Twenty-two cases: nine tags of XB4SMALL.MDX, seven of TD4BIG.mdx and six single-key NDX files,
// all read from the dbase fixtures.
const Case kCases[] = {
    {"XB4SMALL.MDX", "LNAME", "XB4SMALL.LNAME.order.tsv", true},
    {"XB4SMALL.MDX", "NAMEUP", "XB4SMALL.NAMEUP.order.tsv", true},
    {"XB4SMALL.MDX", "DTOSCODE", "XB4SMALL.DTOSCODE.order.tsv", true},
    {"XB4SMALL.MDX", "AMOUNT", "XB4SMALL.AMOUNT.order.tsv", false},
    {"XB4SMALL.MDX", "AMTDESC", "XB4SMALL.AMTDESC.order.tsv", false},
    {"XB4SMALL.MDX", "QTY", "XB4SMALL.QTY.order.tsv", false},
    {"XB4SMALL.MDX", "BDATE", "XB4SMALL.BDATE.order.tsv", false},
    {"XB4SMALL.MDX", "CODEUNQ", "XB4SMALL.CODEUNQ.order.tsv", true},
    {"XB4SMALL.MDX", "NAMEDESC", "XB4SMALL.NAMEDESC.order.tsv", true},
    {"TD4BIG.mdx", "LNAME", "TD4BIG.LNAME.order.tsv", true},
    {"TD4BIG.mdx", "NAMEUP", "TD4BIG.NAMEUP.order.tsv", true},
    {"TD4BIG.mdx", "AMOUNT", "TD4BIG.AMOUNT.order.tsv", false},
    {"TD4BIG.mdx", "QTY", "TD4BIG.QTY.order.tsv", false},
    {"TD4BIG.mdx", "AMTDESC", "TD4BIG.AMTDESC.order.tsv", false},
    {"TD4BIG.mdx", "CODEUNQ", "TD4BIG.CODEUNQ.order.tsv", true},
    {"TD4BIG.mdx", "DTOSCODE", "TD4BIG.DTOSCODE.order.tsv", true},
    {"XB3LNAME.NDX", nullptr, "XB3LNAME.NDX.order.tsv", true},
    {"XB3DATE.NDX", nullptr, "XB3DATE.NDX.order.tsv", false},
    {"XB3AMT.NDX", nullptr, "XB3AMT.NDX.order.tsv", false},
    {"XB3PLNAM.NDX", nullptr, "XB3PLNAM.NDX.order.tsv", true},
    {"XB3PLDAT.NDX", nullptr, "XB3PLDAT.NDX.order.tsv", false},
    {"XB3PLAMT.NDX", nullptr, "XB3PLAMT.NDX.order.tsv", false},
};

// SetUp copies the index into a temporary directory, opens the copy, and loads the writer's order.
// Every test then walks or seeks through tag_ and compares keyLength_ bytes of each key.
class FixtureIndex : public EngineTestWithParam<Case> {
protected:
    void SetUp() override {
        EngineTestWithParam<Case>::SetUp();
        const Case& c = GetParam();
        std::string path;
        ASSERT_TRUE(CopyFixture(dir_, kDir + c.file, c.file, &path));
        if (c.tag) {
            ASSERT_EQ(MdxOpen(&file_, path.c_str(), 0x500), 0);
            // A nonzero result here means the tag name is not in this MDX.
            ASSERT_EQ(MdxOpenTag(&tag_, file_, c.tag), 0);
        } else {
            ASSERT_EQ(NdxOpen(&file_, path.c_str(), 0x500), 0);
            // An NDX file is its own single key, so its file handle doubles as the tag handle, and
            // the tests never need to tell the two kinds apart.
            tag_ = file_;
        }
        int32_t count = 4;  // as the driver sets it
        ASSERT_EQ(MdxSetBufferCount(file_, &count, 0), 0);
        MdxTagInfoRecord info{};
        ASSERT_EQ(MdxTagInfo(tag_, &info), 0);
        // Only this many bytes of the 128-byte key buffers are compared, in Shown, in the stored
        // copies and after a seek.
        keyLength_ = info.keyLength;
        ASSERT_TRUE(FixtureExists(kDir + c.order));
        rows_ = ReadOrder(FixturePath(kDir + c.order), c.character);
        ASSERT_FALSE(rows_.empty());
    }

    // The key as the order file writes it.
    std::vector<uint8_t> Shown(const uint8_t* key) const {
        std::vector<uint8_t> k(key, key + keyLength_);
        // Character keys lose their padding, e.g. "SMITH     " becomes "SMITH", to match the order
        // file's text. Numeric and date keys keep every byte.
        if (GetParam().character)
            while (!k.empty() && k.back() == ' ') k.pop_back();
        return k;
    }

    TempDir dir_;
    int32_t file_ = -1;
    int32_t tag_ = 0;
    int32_t keyLength_ = 0;
    std::vector<Row> rows_;
};

// The walk stops at the first nonzero result. The ASSERT_LT check keeps rows_[i] in range if the
// index holds more entries than the order file. The end must come from running out of keys, with
// every row seen.
TEST_P(FixtureIndex, ForwardWalkGivesTheWritersOrder) {
    uint8_t key[128];
    uint32_t record = 0;
    size_t i = 0;
    for (int32_t rc = MdxFirst(tag_, key, &record); rc == 0; rc = MdxNext(tag_, key, &record), ++i) {
        ASSERT_LT(i, rows_.size());
        ASSERT_EQ(record, rows_[i].record) << "entry " << i;
        ASSERT_EQ(Shown(key), rows_[i].key) << "entry " << i;
    }
    EXPECT_EQ(GetLastResult(), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(i, rows_.size());
}

// Entry n from the end must match row size-1-n. With five rows, for example, MdxLast's entry is
// compared with rows_[4] and the fifth MdxPrev entry with rows_[0].
TEST_P(FixtureIndex, BackwardWalkGivesTheReverseOrder) {
    uint8_t key[128];
    uint32_t record = 0;
    size_t n = 0;
    for (int32_t rc = MdxLast(tag_, key, &record); rc == 0; rc = MdxPrev(tag_, key, &record), ++n) {
        ASSERT_LT(n, rows_.size());
        const Row& want = rows_[rows_.size() - 1 - n];
        ASSERT_EQ(record, want.record) << "entry " << rows_.size() - 1 - n;
        ASSERT_EQ(Shown(key), want.key);
    }
    EXPECT_EQ(GetLastResult(), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(n, rows_.size());
}

TEST_P(FixtureIndex, EqualSeekOfEveryKeyFindsItsFirstEntry) {
    // Walk once to learn the stored bytes of each key, then seek each one.
    std::vector<std::vector<uint8_t>> stored;
    uint8_t key[128];
    uint32_t record = 0;
    for (int32_t rc = MdxFirst(tag_, key, &record); rc == 0; rc = MdxNext(tag_, key, &record))
        stored.emplace_back(key, key + keyLength_);
    ASSERT_EQ(stored.size(), rows_.size());

    // emplace ignores a key already present, so duplicate keys keep the record of their first
    // entry in index order. Keys A, A, B with records 7, 3, 9 give A→7 and B→9, and the seek must
    // land on 7 for A.
    std::map<std::vector<uint8_t>, uint32_t> firstRecord;
    for (size_t i = 0; i < rows_.size(); ++i) firstRecord.emplace(stored[i], rows_[i].record);
    for (const auto& [k, first] : firstRecord) {
        // The seek writes the found key back into the area, so the area is zeroed past the key and
        // then compared over keyLength_ bytes.
        uint8_t area[128] = {};
        std::memcpy(area, k.data(), k.size());
        record = 0;
        ASSERT_EQ(MdxSeek(tag_, area, &record, 1), 0);
        EXPECT_EQ(std::vector<uint8_t>(area, area + keyLength_), k);
        EXPECT_EQ(record, first);
    }
}

INSTANTIATE_TEST_SUITE_P(DbaseWriters, FixtureIndex, ::testing::ValuesIn(kCases));

}  // namespace

namespace {

// Which conversion a case checks. The two date kinds share one path because both store 8-byte keys
// made by the same call.
enum class KeyKind { MdxNumber, MdxDate, NdxNumber, NdxDate };

struct ConversionCase {
    const char* order;
    KeyKind kind;
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) { return os << c.order; }

// The writer's key text together with the bytes it stored for that key.
struct TextRow {
    std::string text;
    std::vector<uint8_t> raw;
};

std::vector<TextRow> ReadTextAndBytes(const std::string& path) {
    std::vector<TextRow> rows;
    for (const OrderEntry& e : ReadOrderTruth(path).entries) rows.push_back({e.key, e.stored});
    return rows;
}

// Holds no state of its own; each case reads its own order file.
class FixtureKeys : public EngineTestWithParam<ConversionCase> {};

// Every stored key is what this engine makes of the writer's value, and
// turns back into that value.
TEST_P(FixtureKeys, ConversionsMatchTheStoredBytes) {
    const ConversionCase& c = GetParam();
    ASSERT_TRUE(FixtureExists(kDir + c.order));
    std::vector<TextRow> rows = ReadTextAndBytes(FixturePath(kDir + c.order));
    ASSERT_FALSE(rows.empty());
    for (const TextRow& r : rows) {
        uint8_t key[12] = {};
        switch (c.kind) {
            case KeyKind::MdxNumber: {
                ASSERT_EQ(r.raw.size(), 12u);
                double value = std::stod(r.text);
                ASSERT_EQ(MdxNumberToKey(key, value), XB_OK);
                double back = 0;
                // Decoding starts from the writer's bytes, not this engine's key, so each
                // direction is checked on its own.
                ASSERT_EQ(MdxKeyToNumber(&back, r.raw.data()), XB_OK);
                EXPECT_EQ(back, value) << r.text;
                // Zero is checked through the key comparison instead of byte by byte. The continue
                // moves straight on to the next row.
                if (value == 0) {
                    EXPECT_EQ(MdxCompareKeys(key, r.raw.data(), 'F', 12), 0) << "zero is zero";
                    continue;
                }
                // The writers put a digit count beside the sign bit of byte 1.
                EXPECT_EQ(key[0], r.raw[0]) << r.text;
                // Only the sign bit of byte 1 must agree, while bytes 0 and 2 to 11 must match
                // exactly.
                EXPECT_EQ(key[1] & 0x80, r.raw[1] & 0x80) << r.text;
                EXPECT_EQ(std::vector<uint8_t>(key + 2, key + 12), std::vector<uint8_t>(r.raw.begin() + 2, r.raw.end()))
                    << r.text;
                break;
            }
            case KeyKind::MdxDate:
            case KeyKind::NdxDate: {
                ASSERT_EQ(r.raw.size(), 8u);
                // The text goes to an 8-byte key with format 15 and back again, and both must
                // reproduce the writer's bytes and text. The 11-byte buffer holds up to ten
                // characters plus the terminator.
                ASSERT_EQ(MdxDateToKey(key, r.text.c_str(), 15), XB_OK) << r.text;
                EXPECT_EQ(std::vector<uint8_t>(key, key + 8), r.raw) << r.text;
                char text[11] = {};
                ASSERT_EQ(MdxKeyToDate(text, 15, r.raw.data()), XB_OK);
                EXPECT_EQ(std::string(text), r.text);
                break;
            }
            // NDX numbers are checked one way only: the text turned into a key must equal the
            // stored 8 bytes.
            case KeyKind::NdxNumber: {
                ASSERT_EQ(r.raw.size(), 8u);
                ASSERT_EQ(NdxNumberToKey(key, std::stod(r.text)), XB_OK);
                EXPECT_EQ(std::vector<uint8_t>(key, key + 8), r.raw) << r.text;
                break;
            }
        }
    }
}

// Ten cases: five MDX number tags, one MDX date tag, two NDX date files and two NDX number files.
// Character tags are absent because their keys are the text itself.
INSTANTIATE_TEST_SUITE_P(DbaseWriters, FixtureKeys,
                         ::testing::Values(ConversionCase{"XB4SMALL.AMOUNT.order.tsv", KeyKind::MdxNumber},
                                           ConversionCase{"XB4SMALL.QTY.order.tsv", KeyKind::MdxNumber},
                                           ConversionCase{"XB4SMALL.AMTDESC.order.tsv", KeyKind::MdxNumber},
                                           ConversionCase{"TD4BIG.AMOUNT.order.tsv", KeyKind::MdxNumber},
                                           ConversionCase{"TD4BIG.QTY.order.tsv", KeyKind::MdxNumber},
                                           ConversionCase{"XB4SMALL.BDATE.order.tsv", KeyKind::MdxDate},
                                           ConversionCase{"XB3DATE.NDX.order.tsv", KeyKind::NdxDate},
                                           ConversionCase{"XB3PLDAT.NDX.order.tsv", KeyKind::NdxDate},
                                           ConversionCase{"XB3AMT.NDX.order.tsv", KeyKind::NdxNumber},
                                           ConversionCase{"XB3PLAMT.NDX.order.tsv", KeyKind::NdxNumber}));

}  // namespace
