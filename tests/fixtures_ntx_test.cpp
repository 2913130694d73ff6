// NTX files written by another Clipper-compatible program: the key order of
// each must be exactly the one its writer read back (character, numeric with
// and without decimals, date and descending keys), forwards and backwards,
// and an equal-key seek of each stored key must find its first entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/NTX.h"

namespace {

struct Row {
    int32_t record;
    std::string key;  // as the writer decodes it
};

struct Order {
    char keyType = 'C';
    int keySize = 0;
    int decimals = 0;
    bool descending = false;
    std::vector<Row> rows;
};

// Reads NAME.order.tsv: "#" header lines with the key type, size and
// decimals and the direction, then "seq TAB recno TAB deleted TAB key".
Order ReadOrder(const std::string& path) {
    Order o;
    const OrderTruth order = ReadOrderTruth(path);
    o.keyType = order.keyType;
    o.keySize = order.keySize;
    o.decimals = order.decimals;
    o.descending = order.descending;
    // The writer's deleted column is not kept; only the record number and the key text are.
    for (const OrderEntry& e : order.entries) o.rows.push_back({static_cast<int32_t>(e.record), e.key});
    return o;
}

// `entries` is the number of index entries the truth file must hold, checked in SetUp.
struct FixtureCase {
    const char* file;
    const char* tag;
    int entries;
};

struct FixturesNtxTest : EngineTestWithParam<FixtureCase> {
    // The base setup runs first. The truth file is then read and counted, the index copied and
    // opened, and the shared key buffer sized, so every test starts with an open handle.
    void SetUp() override {
        EngineTestWithParam<FixtureCase>::SetUp();
        const std::string base = "harbour/";
        const FixtureCase& c = GetParam();
        const std::string truth = base + c.file + "." + c.tag + ".order.tsv";
        ASSERT_TRUE(FixtureExists(truth));
        order = ReadOrder(FixturePath(truth));
        ASSERT_EQ(static_cast<int>(order.rows.size()), c.entries);
        std::string path;
        ASSERT_TRUE(CopyFixture(dir, base + c.file, c.file, &path));
        ASSERT_EQ(NtxOpen(&handle, path.c_str(), 0x0500), XB_OK);
        int32_t count = 4;
        ASSERT_EQ(NtxBufferCount(handle, &count, 0), XB_OK);
        // One byte beyond the key size, so the key read back always ends in a NUL for
        // `std::string(key.data())`.
        key.assign(order.keySize + 1, '\0');
    }

    // The key a caller seeks for a value as the writer decodes it.
    std::string SearchKey(const std::string& value) {
        std::vector<char> k(order.keySize + 1, '\0');
        // Numbers become keys through the open handle; an empty value is treated as 0.
        if (order.keyType == 'N') {
            EXPECT_EQ(NtxNumberToKey(handle, k.data(), value.empty() ? 0.0 : std::strtod(value.c_str(), nullptr)),
                      XB_OK);
        } else if (order.keyType == 'D') {
            // An empty date is sought as eight spaces; any other value is passed as written.
            EXPECT_EQ(NtxDateToKey(k.data(), value.empty() ? "        " : value.c_str(), 15), XB_OK);
        } else {
            return value;
        }
        // The result is cut at the first NUL of the buffer.
        return std::string(k.data());
    }

    TempDir dir;
    Order order;
    int32_t handle = -1;
    std::vector<char> key;
    int32_t record = 0;
};

TEST_P(FixturesNtxTest, ForwardWalkGivesTheWritersOrder) {
    ASSERT_FALSE(order.rows.empty());
    SetLastResult(XB_OK);
    ASSERT_EQ(NtxFirst(handle, key.data(), &record), XB_OK);
    // The first entry comes from NtxFirst, and each later one from NtxNext.
    for (size_t i = 0; i < order.rows.size(); ++i) {
        if (i > 0) {
            ASSERT_EQ(NtxNext(handle, key.data(), &record), XB_OK) << i;
        }
        ASSERT_EQ(record, order.rows[i].record) << "entry " << i;
        // Every stored key is the key a caller makes of the value.
        ASSERT_EQ(std::string(key.data()), SearchKey(order.rows[i].key)) << "entry " << i;
    }
    // Past the last entry, NtxNext must report no more keys and leave `record` on the last entry.
    EXPECT_EQ(NtxNext(handle, key.data(), &record), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(record, order.rows.back().record);
}

TEST_P(FixturesNtxTest, BackwardWalkGivesTheWritersOrderReversed) {
    ASSERT_FALSE(order.rows.empty());
    SetLastResult(XB_OK);
    ASSERT_EQ(NtxLast(handle, key.data(), &record), XB_OK);
    // Counts `i` down from the last index to 0; the first pass uses the entry NtxLast gave, and
    // each later pass calls NtxPrev.
    for (size_t i = order.rows.size(); i-- > 0;) {
        if (i + 1 < order.rows.size()) {
            ASSERT_EQ(NtxPrev(handle, key.data(), &record), XB_OK) << i;
        }
        ASSERT_EQ(record, order.rows[i].record) << "entry " << i;
    }
    EXPECT_EQ(NtxPrev(handle, key.data(), &record), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(record, order.rows.front().record);
}

TEST_P(FixturesNtxTest, EqualSeekOfEveryKeyFindsItsFirstEntry) {
    for (size_t i = 0; i < order.rows.size(); ++i) {
        // Repeats of a key are skipped because the equal seek is expected to land on the first of
        // them. Example: if rows 4, 5 and 6 all hold SMITH, only row 4 is sought, and the inner
        // loop then walks 5 and 6 with NtxNext.
        if (i > 0 && order.rows[i].key == order.rows[i - 1].key) continue;
        const std::string wanted = SearchKey(order.rows[i].key);
        // The search key is copied together with its NUL.
        std::memcpy(key.data(), wanted.c_str(), wanted.size() + 1);
        SetLastResult(XB_OK);
        ASSERT_EQ(NtxSeek(handle, key.data(), &record, kSeekEqual), XB_OK) << order.rows[i].key;
        ASSERT_EQ(record, order.rows[i].record) << order.rows[i].key;
        // And the entries of the same key follow it.
        size_t j = i + 1;
        for (; j < order.rows.size() && order.rows[j].key == order.rows[i].key; ++j) {
            ASSERT_EQ(NtxNext(handle, key.data(), &record), XB_OK);
            ASSERT_EQ(record, order.rows[j].record);
        }
    }
}

// Seeking with key and record together must land on that exact entry, even among duplicate keys.
TEST_P(FixturesNtxTest, EqualKeyAndRecordSeekFindsEveryEntry) {
    for (const Row& row : order.rows) {
        const std::string wanted = SearchKey(row.key);
        std::memcpy(key.data(), wanted.c_str(), wanted.size() + 1);
        record = row.record;
        SetLastResult(XB_OK);
        ASSERT_EQ(NtxSeek(handle, key.data(), &record, kSeekEqualRecord), XB_OK) << row.key;
        ASSERT_EQ(record, row.record);
    }
}

// Six Harbour orders of 500 entries each; each parameter's test is named after its tag.
INSTANTIATE_TEST_SUITE_P(Harbour, FixturesNtxTest,
                         ::testing::Values(FixtureCase{"pn_last.ntx", "PN_LAST", 500},
                                           FixtureCase{"pn_lastd.ntx", "PN_LASTD", 500},
                                           FixtureCase{"pn_name.ntx", "PN_NAME", 500},
                                           FixtureCase{"pn_id.ntx", "PN_ID", 500},
                                           FixtureCase{"pn_amount.ntx", "PN_AMOUNT", 500},
                                           FixtureCase{"pn_born.ntx", "PN_BORN", 500}),
                         [](const testing::TestParamInfo<FixtureCase>& p) { return std::string(p.param.tag); });

using FixturesNtxEmpty = EngineTest;

TEST_F(FixturesNtxEmpty, EmptyOrderAnswersEmpty) {
    TempDir dir;
    std::string path;
    ASSERT_TRUE(CopyFixture(dir, "harbour/em_name.ntx", "em_name.ntx", &path));
    int32_t handle = -1;
    ASSERT_EQ(NtxOpen(&handle, path.c_str(), 0x0500), XB_OK);
    // Ten key bytes and a NUL, matching the key length of 10 checked below.
    char key[11] = "ANY";
    int32_t record = 0;
    EXPECT_EQ(NtxFirst(handle, key, &record), XB_W_EMPTY);
    EXPECT_EQ(NtxLast(handle, key, &record), XB_W_EMPTY);
    EXPECT_EQ(NtxSeek(handle, key, &record, kSeekEqual), XB_W_EMPTY);
    NtxInfoRecord info{};
    ASSERT_EQ(NtxInfo(handle, &info), XB_W_EMPTY) << "the last result stands";
    EXPECT_EQ(info.keyLength, 10);
    EXPECT_STREQ(info.expression, "NAME");
}

}  // namespace
