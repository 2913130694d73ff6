// dBASE III NDX index: header checks, information, search through its
// single tag, locking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "MdxWriter.h"
#include "TempDir.h"
#include "c_all/MDX.h"

namespace {

// The open mode used throughout. ModesAndFileLength shows which neighbouring values open and which
// are refused with XB_E_VERSION.
constexpr uint32_t kDriverMode = 0x500;

// A character tag whose keys come from NumberedCharKeys. The damage test relies on key K0000017
// belonging to record 17 and on record 40 being the last.
MdxTagDef NameDef(int keys = 5, int keyLength = 10) {
    MdxTagDef s;
    s.name = "NDX";
    s.keyLength = keyLength;
    s.expression = "last + first";
    s.keys = NumberedCharKeys(keys, keyLength);
    return s;
}

// A file the test left open is closed by the base, by MdxClose, and checked
// for every handle and block before the stop.
class NdxTest : public EngineTest {
protected:
    // Each call writes over T.NDX in the same directory, so a file built later replaces the
    // earlier one. The returned path is also the name NdxInfo must report.
    std::string Write(const std::vector<uint8_t>& bytes) { return dir_.write("T.NDX", bytes); }
    TempDir dir_;
    // Receives the key of each move. Its 128 bytes exceed the largest key length the header checks
    // accept, which is 100.
    uint8_t key_[128] = {};
    uint32_t record_ = 0;
};

// Header: 0 root, 4 page count, 8 format byte, 12 key length, 14 max keys,
// 16 key type, 18 item length, 23 unique bit, 24 expression.
struct NdxCase {
    const char* what;
    int keyLength;
    // Each patch writes its bytes at its offset in the built file; an empty patch instead
    // truncates the file to 100 bytes.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;
    int32_t code;
};

// Single-fault rows set each limit, and two-fault rows show the order of the checks: key length,
// then expression, then root, then item length, then key capacity. With key length 10, items of 18
// or 20 open and 19 is refused. With key length 8, items of 16 and 18 open and 17 is refused. With
// key length 12 and item 20, 25 keys open and 26 give XB_E_MAX_KEYS.
TEST_F(NdxTest, HeaderChecksInTheirOrder) {
    std::vector<uint8_t> expr221(221, 'A'), expr220(220, 'A');
    const NdxCase cases[] = {
        {"key length 10, item 19", 10, {{18, {19}}}, XB_E_ITEM_LENGTH},
        {"key length 10, item 20", 10, {{18, {20}}, {14, {20, 0}}}, XB_OK},
        {"key length 10, item 18", 10, {{18, {18}}}, XB_OK},
        {"key length 8, item 16", 8, {{18, {16}}}, XB_OK},
        {"key length 8, item 18", 8, {{18, {18}}, {14, {20, 0}}}, XB_OK},
        {"key length 8, item 17", 8, {{18, {17}}}, XB_E_ITEM_LENGTH},
        {"key length 9, item 18 (rounded down)", 9, {{18, {18}}, {14, {20, 0}}}, XB_OK},
        {"key length 12, item 20, 25 keys", 12, {{18, {20}}, {14, {25, 0}}}, XB_OK},
        {"key length 12, item 20, 26 keys", 12, {{18, {20}}, {14, {26, 0}}}, XB_E_MAX_KEYS},
        {"root 0", 10, {{0, {0, 0, 0, 0}}}, XB_E_ROOT_PAGE},
        {"root at the page count", 10, {{0, {2, 0, 0, 0}}}, XB_E_ROOT_PAGE},
        {"key length 0", 10, {{12, {0, 0}}}, XB_E_KEY_LENGTH},
        {"key length 101", 10, {{12, {101, 0}}}, XB_E_KEY_LENGTH},
        {"expression of 221", 10, {{24, expr221}}, XB_E_KEY_EXPRESSION},
        {"expression of 220", 10, {{24, expr220}}, XB_OK},
        {"key length before expression", 10, {{12, {0, 0}}, {24, expr221}}, XB_E_KEY_LENGTH},
        {"expression before root", 10, {{24, expr221}, {0, {0, 0, 0, 0}}}, XB_E_KEY_EXPRESSION},
        {"root before item", 10, {{0, {0, 0, 0, 0}}, {18, {19}}}, XB_E_ROOT_PAGE},
        {"item before capacity", 10, {{18, {19}}, {14, {100, 0}}}, XB_E_ITEM_LENGTH},
        {"file shorter than the header", 10, {{0, {}}}, XB_E_READ},
    };
    for (const NdxCase& c : cases) {
        BuiltIndex built = BuildNdx(NameDef(5, c.keyLength));
        for (const auto& [at, patch] : c.patches) {
            if (patch.empty()) built.bytes.resize(100);
            else std::memcpy(&built.bytes[at], patch.data(), patch.size());
        }
        std::string path = Write(built.bytes);
        // The handle starts at 99 so that a refused open is seen to set it to -1. The handle count
        // then shows the file was closed again.
        int32_t handle = 99;
        EXPECT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), c.code) << c.what;
        if (c.code < 0) {
            EXPECT_EQ(handle, -1) << c.what;
            EXPECT_EQ(UsedHandleCount(), 0) << c.what;
        } else {
            EXPECT_EQ(MdxClose(handle), XB_OK);
        }
    }
}

// Null handle or path pointers give XB_E_NULL. A file one or two bytes longer, or one byte
// shorter, than the built one still opens with XB_W_FILE_LENGTH and a handle that must be closed.
TEST_F(NdxTest, ModesAndFileLength) {
    BuiltIndex built = BuildNdx(NameDef());
    std::string path = Write(built.bytes);
    int32_t handle = -1;
    EXPECT_EQ(NdxOpen(nullptr, path.c_str(), kDriverMode), XB_E_NULL);
    EXPECT_EQ(NdxOpen(&handle, nullptr, kDriverMode), XB_E_NULL);
    for (uint32_t mode : {0x503u, 0x508u, 0x5FFu}) {
        EXPECT_EQ(NdxOpen(&handle, path.c_str(), mode), XB_E_VERSION) << std::hex << mode;
        EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(UsedHandleCount(), 0) << "the file is closed again";
    for (uint32_t mode : {0x500u, 0x501u, 0x502u, 0x507u}) {
        ASSERT_EQ(NdxOpen(&handle, path.c_str(), mode), XB_OK) << std::hex << mode;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
    for (int extra : {1, 2, -1}) {
        std::vector<uint8_t> bytes = built.bytes;
        bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + extra));
        path = Write(bytes);
        ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_W_FILE_LENGTH) << extra;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

// Three builds: numeric, unique, and character with 0x08 in the format byte. NdxInfo reports 'N'
// for the numeric key where MdxTagInfo reports 1, and 128 for unique. The expression comes back
// upper-cased without blanks: 'amount * 2' becomes 'AMOUNT*2', of length 8. The byte 0x08 shows as
// descending 1.
TEST_F(NdxTest, Information) {
    MdxTagDef s;
    s.keyLength = 8;
    s.expression = "amount * 2";
    for (double v : {-5.0, 0.0, 7.5}) s.keys.push_back({DoubleKey(v), 1});
    const struct {
        bool numeric;
        bool unique;
        uint8_t formatByte;
        int32_t ndxType;
        int32_t mdxType;
        int32_t uniqueOut;
        int32_t descending;
    } rows[] = {
        {true, false, 0, 'N', 1, 0, 0},
        {false, true, 0, 'C', 'C', 128, 0},
        {false, false, 0x08, 'C', 'C', 0, 1},
    };
    for (const auto& r : rows) {
        s.switches = r.formatByte;
        std::string path = Write(BuildNdx(s, r.numeric, r.unique).bytes);
        int32_t handle = -1;
        ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
        NdxInfoRecord info;
        std::memset(&info, 0, sizeof info);
        // The preset bit shows that NdxInfo adds bits 1 and 2 to the field instead of replacing
        // it.
        info.flags = 0x40;
        ASSERT_EQ(NdxInfo(static_cast<uint32_t>(handle), &info), XB_OK);
        EXPECT_STREQ(info.name, path.c_str());
        EXPECT_EQ(info.flags, 0x40u | 1u | 2u);
        EXPECT_EQ(info.keyLength, 8);
        EXPECT_EQ(info.keyType, r.ndxType);
        EXPECT_EQ(info.unique, r.uniqueOut);
        EXPECT_EQ(info.lockState, 0);
        EXPECT_EQ(info.expressionLength, 8);
        EXPECT_STREQ(info.expression, "AMOUNT*2");

        MdxTagInfoRecord tagInfo{};
        ASSERT_EQ(MdxTagInfo(static_cast<uint32_t>(handle), &tagInfo), XB_OK);
        EXPECT_STREQ(tagInfo.name, "dBASEIII+");
        EXPECT_EQ(tagInfo.keyType, r.mdxType);
        EXPECT_EQ(tagInfo.descending, r.descending);
        char text[221];
        ASSERT_EQ(MdxTagExpression(static_cast<uint32_t>(handle), text), XB_OK);
        EXPECT_STREQ(text, "AMOUNT*2");

        EXPECT_EQ(NdxInfo(static_cast<uint32_t>(handle), nullptr), XB_E_NULL);
        // An NDX answers only through its plain handle. With bit 16 set, both the information call
        // and the tag close give XB_E_TAG_HANDLE.
        EXPECT_EQ(NdxInfo((1u << 16) | static_cast<uint32_t>(handle), &info), XB_E_TAG_HANDLE);
        EXPECT_EQ(MdxCloseTag((1u << 16) | static_cast<uint32_t>(handle)), XB_E_TAG_HANDLE);
        int32_t count = 0;
        ASSERT_EQ(MdxSetBufferCount(handle, &count, 1), XB_OK);
        EXPECT_EQ(count, 10);
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

// The 121 values run from -75 to 75 in steps of 1.25, stored three keys to a leaf and two to an
// interior page, which gives several levels. Each value is a multiple of 1.25 and so exact in a
// double, which is why the walk can compare with ==.
TEST_F(NdxTest, NumericKeysInManyLevels) {
    MdxTagDef s;
    s.keyLength = 8;
    s.perLeaf = 3;
    s.perInterior = 2;
    std::vector<double> values;
    for (int i = -60; i <= 60; ++i) values.push_back(i * 1.25);
    uint32_t record = 1;
    for (double v : values) s.keys.push_back({DoubleKey(v), record++});
    std::string path = Write(BuildNdx(s, true).bytes);
    int32_t handle = -1;
    ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    const int32_t tag = handle;
    size_t i = 0;
    // Only a result of 0 keeps the walk going. The increment advances i with each Next, so i
    // counts the keys read.
    for (int32_t rc = MdxFirst(tag, key_, &record_); rc == 0; rc = MdxNext(tag, key_, &record_), ++i) {
        ASSERT_LT(i, values.size());
        double v = 0;
        ASSERT_EQ(NdxKeyToNumber(&v, key_), XB_OK);
        ASSERT_EQ(v, values[i]);
        ASSERT_EQ(record_, i + 1);
    }
    EXPECT_EQ(i, values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        ASSERT_EQ(NdxNumberToKey(key_, values[k]), XB_OK);
        ASSERT_EQ(MdxSeek(tag, key_, &record_, 1), XB_OK) << values[k];
        ASSERT_EQ(record_, k + 1);
    }
    // 0.5 lies between 0 (index 60, record 61) and 1.25, so the seek reports XB_W_KEY_NOT_FOUND at
    // the key below. -1000 lies below every key and gives XB_W_NO_MORE_KEYS at record 1.
    ASSERT_EQ(NdxNumberToKey(key_, 0.5), XB_OK);  // between 0 and 1.25
    EXPECT_EQ(MdxSeek(tag, key_, &record_, 1), XB_W_KEY_NOT_FOUND);
    EXPECT_EQ(record_, 61u);
    ASSERT_EQ(NdxNumberToKey(key_, -1000), XB_OK);
    EXPECT_EQ(MdxSeek(tag, key_, &record_, 1), XB_W_NO_MORE_KEYS);
    EXPECT_EQ(record_, 1u);
    EXPECT_EQ(MdxClose(handle), XB_OK);
}

// Forty keys, three to a leaf, give several levels. Seeking K0000017 and stepping back reaches
// record 16, and the last key belongs to record 40.
TEST_F(NdxTest, CharacterKeysAndDamage) {
    MdxTagDef s = NameDef(40);
    s.perLeaf = 3;
    s.perInterior = 2;
    BuiltIndex built = BuildNdx(s);
    std::string path = Write(built.bytes);
    int32_t handle = -1;
    ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    const int32_t tag = handle;
    std::strcpy(reinterpret_cast<char*>(key_), "K0000017");
    ASSERT_EQ(MdxSeek(tag, key_, &record_, 1), XB_OK);
    EXPECT_EQ(record_, 17u);
    ASSERT_EQ(MdxPrev(tag, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 16u);
    ASSERT_EQ(MdxLast(tag, key_, &record_), XB_OK);
    EXPECT_EQ(record_, 40u);
    EXPECT_EQ(MdxClose(handle), XB_OK);

    // A child outside the file; a leaf claiming more keys than it holds
    // (18-byte items: 28 fit in a page).
    const struct {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    } faults[] = {
        {"root's first child outside", static_cast<size_t>(built.tags[0].rootRef) * 512 + 4, {0xFF, 0xFF, 0, 0}},
        {"first leaf with 29 keys", static_cast<size_t>(built.tags[0].levels[0][0]) * 512, {29, 0}},
    };
    // Page numbers times 512 give the patched offsets. Each damaged copy still opens; the damage
    // shows as XB_E_REPOSITION from the first move and from the seek.
    for (const auto& f : faults) {
        std::vector<uint8_t> bytes = built.bytes;
        std::memcpy(&bytes[f.at], f.bytes.data(), f.bytes.size());
        path = Write(bytes);
        ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
        EXPECT_EQ(MdxFirst(static_cast<uint32_t>(handle), key_, &record_), XB_E_REPOSITION) << f.what;
        std::strcpy(reinterpret_cast<char*>(key_), "K0000001");
        EXPECT_EQ(MdxSeek(static_cast<uint32_t>(handle), key_, &record_, 1), XB_E_REPOSITION) << f.what;
        EXPECT_EQ(MdxClose(handle), XB_OK);
    }
}

// A lock sets lockState 4 and takes one lock, and a second lock call adds none. The index can be
// read while locked. Unlocking returns both values to 0, and closing drops a lock that is still
// held.
TEST_F(NdxTest, LockingASharedFile) {
    std::string path = Write(BuildNdx(NameDef()).bytes);
    int32_t handle = -1;
    ASSERT_EQ(NdxOpen(&handle, path.c_str(), kDriverMode), XB_OK);
    ASSERT_EQ(MdxLockFile(handle), XB_OK);
    NdxInfoRecord info{};
    ASSERT_EQ(NdxInfo(static_cast<uint32_t>(handle), &info), XB_OK);
    EXPECT_EQ(info.lockState, 4);
    EXPECT_EQ(LockCount(), 1);
    ASSERT_EQ(MdxLockFile(handle), XB_OK) << "already locked: nothing more";
    EXPECT_EQ(LockCount(), 1);
    ASSERT_EQ(MdxFirst(static_cast<uint32_t>(handle), key_, &record_), XB_OK);
    EXPECT_EQ(record_, 1u);
    ASSERT_EQ(MdxUnlockFile(handle), XB_OK);
    ASSERT_EQ(NdxInfo(static_cast<uint32_t>(handle), &info), XB_OK);
    EXPECT_EQ(info.lockState, 0);
    EXPECT_EQ(LockCount(), 0);
    // A lock held at close is dropped by the close.
    ASSERT_EQ(MdxLockFile(handle), XB_OK);
    EXPECT_EQ(MdxClose(handle), XB_OK);
    EXPECT_EQ(LockCount(), 0);
}

}  // namespace
