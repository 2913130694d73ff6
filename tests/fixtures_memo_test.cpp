// Every memo of the memo files written by other xBase programs, read back and
// compared with what their writers read: length and checksum of each text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTest.h"
#include "Fixtures.h"
#include "GroundTruth.h"
#include "TempDir.h"
#include "c_all/BYTES.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/MEMO.h"

namespace {

// --- Checksums of the ground truth: MD5 (RFC 1321) and zlib's CRC-32. ------

std::string Md5Hex(const std::string& message) {
    // One constant per step, added at step `i` of the 64 steps of a block.
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Rotation amount for each step; each group of 16 steps repeats its own four amounts.
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Padding: an 0x80 byte, zeros until the length is 56 mod 64, then the bit count as 8
    // little-endian bytes. Example: "a" is 1 byte, so 1+1+54 zeros+8 = 64 bytes, one block.
    // Sixty-four 'a's give 64+1+55+8 = 128 bytes, two blocks.
    std::vector<uint8_t> m(message.begin(), message.end());
    uint64_t bits = static_cast<uint64_t>(m.size()) * 8;
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[16];
        // Each 64-byte block is split into 16 words through le32, four bytes each.
        for (int i = 0; i < 16; ++i) w[i] = le32(&m[off + 4 * i]);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Four rounds of 16 steps. Each round picks its mixing function `f` and the word index
        // `g`. Examples: step 16 uses word (81)%16=1, step 32 uses word (101)%16=5, step 48 uses
        // word 336%16=0.
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
            else { f = c ^ (b | ~d); g = (7 * i) % 16; }
            // The four registers shift one place per step: a takes d, d takes c, c takes b. The
            // new b is the old b plus the rotated sum `x`.
            uint32_t t = d;
            d = c;
            c = b;
            uint32_t x = a + f + k[i] + w[g];
            b = b + ((x << r[i]) | (x >> (32 - r[i])));
            a = t;
        }
        // The result of each block is added into the running state, so later blocks build on
        // earlier ones.
        h[0] += a; h[1] += b; h[2] += c; h[3] += d;
    }
    std::string hex;
    char two[3];
    // Each state word is written lowest byte first, h[0] through h[3], giving 32 lower-case hex
    // digits.
    for (uint32_t v : h)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xFF));
            hex += two;
        }
    return hex;
}

// Eight lower-case hex digits, zero-padded, of the engine's Crc32; the empty string gives
// "00000000".
std::string Crc32Hex(const std::string& message) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(Crc32(message)));
    return hex;
}

// Pins both checksum helpers to known digests before the fixture sums are compared with them. The
// 64-byte input covers padding that spills into a second block.
TEST(FixtureChecksums, KnownValues) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(Crc32Hex(""), "00000000");
    EXPECT_EQ(Crc32Hex("The quick brown fox jumps over the lazy dog"), "414fa339");
}

// --- The data file and its ground truth. ---------------------------------

struct MemoColumn {
    std::string field;  // the data file's field name
    int lengthColumn;   // harbour: "<FIELD>.len"; dbase: "<FIELD>" as "len:crc32"
    int sumColumn;      // harbour: "<FIELD>.md5"; -1 for dbase
};

// The memo fields of a data file, as the data-file engine describes them.
struct MemoField {
    // The field's 0-based position in the record, as passed to GetField.
    int32_t number;
    std::string name;
};

// Asks for the field count first, then sizes the array to hold every field description. Any
// failure returns an empty list, which the test reports through its ASSERT_FALSE.
std::vector<MemoField> MemoFields(int32_t data) {
    std::vector<MemoField> memos;
    DataRecordInformation record{};
    if (DataRecordInfo(data, &record) < 0) return memos;
    std::vector<DataFieldInformation> fields(static_cast<size_t>(record.fieldCount));
    int32_t longest = 0;
    if (DataFieldInfo(data, &longest, fields.data()) < 0) return memos;
    for (int32_t i = 0; i < record.fieldCount; ++i)
        if (fields[i].type == 'M') memos.push_back({i, fields[i].name});
    return memos;
}

// --- Reading every memo. -------------------------------------------------

struct FixtureCase {
    const char* dbf;
    const char* memo;
    const char* truth;
    bool fox;
    bool md5;  // harbour ground truth (len, head, md5) or dbase (len:crc32)
};

// Seven cases: the four Harbour files carry length and MD5 columns, and the three dBASE files
// carry "len:crc32" columns.
const FixtureCase kFixtures[] = {
    {"harbour/memos_dbt.dbf", "harbour/memos_dbt.dbt", "harbour/memos_dbt.records.tsv", false, true},
    {"harbour/memos_fpt.dbf", "harbour/memos_fpt.fpt", "harbour/memos_fpt.records.tsv", true, true},
    {"harbour/people_ntx.dbf", "harbour/people_ntx.dbt", "harbour/people_ntx.records.tsv", false, true},
    {"harbour/people_cdx.dbf", "harbour/people_cdx.fpt", "harbour/people_cdx.records.tsv", true, true},
    {"dbase/XB3BIG.DBF", "dbase/XB3BIG.DBT", "dbase/XB3BIG.records.tsv", false, false},
    {"dbase/XB4SMALL.DBF", "dbase/XB4SMALL.DBT", "dbase/XB4SMALL.records.tsv", false, false},
    {"dbase/TD4BIG.DBF", "dbase/TD4BIG.dbt", "dbase/TD4BIG.records.tsv", false, false},
};

struct FixtureMemoTest : EngineTestWithParam<FixtureCase> {
    TempDir dir;
};

// The whole stored bytes of a dBASE III memo whose text is longer than the
// engine's cut, taken from the file itself.
std::string RawBytes(const std::vector<uint8_t>& file, uint32_t offset, uint32_t length) {
    // Gives an empty string when the range does not fit inside the file, which then fails the
    // length check on the caller's side. Example: offset 1024 and length 100000 need a file of at
    // least 101024 bytes.
    if (offset > file.size() || file.size() - offset < length) return std::string();
    return std::string(file.begin() + offset, file.begin() + offset + length);
}

TEST_P(FixtureMemoTest, EveryMemoMatchesItsWriter) {
    const FixtureCase& c = GetParam();
    std::string memoName = c.memo;
    // Drops the directory part, so "harbour/memos_dbt.dbt" is copied as "memos_dbt.dbt"; the data
    // file below is named the same way.
    memoName = memoName.substr(memoName.find('/') + 1);
    std::string memoPath;
    ASSERT_TRUE(CopyFixture(dir, c.memo, memoName, &memoPath));
    std::string dbfName = c.dbf;
    std::string dbfPath;
    ASSERT_TRUE(CopyFixture(dir, c.dbf, dbfName.substr(dbfName.find('/') + 1), &dbfPath));
    ASSERT_TRUE(FixtureExists(c.truth));
    const RecordsTruth truth = ReadRecordsTruth(FixturePath(c.truth));

    int32_t data = -1, memoFlag = 0;
    // Accepts any result from XB_OK upward. `memoFlag` is filled here and used below to choose the
    // memo variant.
    ASSERT_GE(DataOpen(&data, dbfPath.c_str(), 0x0501, &memoFlag), XB_OK);
    std::vector<MemoField> memoFields = MemoFields(data);
    ASSERT_FALSE(memoFields.empty());
    int32_t records = 0;
    ASSERT_EQ(DataRecordCount(data, &records), XB_OK);
    // One truth row per record, looked up below by record numbers 1 through `records`.
    ASSERT_EQ(truth.rows.size(), static_cast<size_t>(records));

    // Maps each memo field to its truth columns: Harbour headers are "<FIELD>.len" and
    // "<FIELD>.md5", and dBASE headers are just "<FIELD>".
    std::vector<MemoColumn> columns;
    for (const MemoField& f : memoFields) {
        MemoColumn col{f.name, -1, -1};
        for (size_t i = 0; i < truth.header.size(); ++i) {
            const std::string& h = truth.header[i];
            if (c.md5 && h == f.name + ".len") col.lengthColumn = static_cast<int>(i);
            if (c.md5 && h == f.name + ".md5") col.sumColumn = static_cast<int>(i);
            if (!c.md5 && h == f.name) col.lengthColumn = static_cast<int>(i);
        }
        ASSERT_GE(col.lengthColumn, 0) << f.name;
        if (c.md5) {
            ASSERT_GE(col.sumColumn, 0) << f.name;
        }
        columns.push_back(col);
    }

    // The driver's choice of variant: dBASE IV for a data file with the memo
    // flag (bit 0x08 of its version byte), else dBASE III; FoxPro for .FPT.
    uint32_t mode = c.fox ? 0x0500 : memoFlag ? 0x0502 : 0x0501;
    int32_t h = -1;
    ASSERT_EQ(c.fox ? FptOpen(&h, memoPath.c_str(), mode) : DbtOpen(&h, memoPath.c_str(), mode), XB_OK);
    // The raw file is kept so RawBytes can take a cut memo's full bytes straight from disk.
    std::vector<uint8_t> file = ReadWholeFile(memoPath);
    // The engine's own memo state behind the handle, read below for its compatibility setting.
    const MemoFile* memo = static_cast<const MemoFile*>(HandleBlock(h, c.fox ? XB_TYPE_FPT : XB_TYPE_DBT));
    ASSERT_NE(memo, nullptr);

    int read = 0, cut = 0;
    for (int32_t n = 1; n <= records; ++n) {
        const std::vector<std::string>& row = truth.rows.at(static_cast<uint32_t>(n));
        int32_t rc = GotoRecord(data, n);
        // Deleted records are read as well; their memos are still in the ground truth.
        ASSERT_TRUE(rc == XB_OK || rc == XB_W_DELETED) << rc;
        for (size_t f = 0; f < memoFields.size(); ++f) {
            SCOPED_TRACE("record " + std::to_string(n) + " field " + memoFields[f].name);
            const MemoColumn& col = columns[f];
            ASSERT_LT(static_cast<size_t>(col.lengthColumn), row.size());
            std::string lengthText = row[col.lengthColumn], sum;
            if (c.md5) {
                sum = row[col.sumColumn];
            } else {
                // Splits "len:crc32"; for example "1234:414fa339" gives length "1234" and sum
                // "414fa339".
                size_t colon = lengthText.find(':');
                ASSERT_NE(colon, std::string::npos);
                sum = lengthText.substr(colon + 1);
                lengthText.resize(colon);
            }
            uint32_t expectedLength = static_cast<uint32_t>(std::strtoul(lengthText.c_str(), nullptr, 10));
            int32_t number = -1;
            // The memo field yields the memo's block number. A block of 0 means the record has no
            // memo, so the writer must have read an empty text.
            rc = GetField(data, memoFields[f].number, &number);
            ASSERT_TRUE(rc == XB_OK || rc == XB_W_FIELD_CUT) << rc;
            ASSERT_GE(number, 0);
            uint32_t block = static_cast<uint32_t>(number);
            if (block == 0) {
                EXPECT_EQ(expectedLength, 0u);
                continue;
            }
            char* text = nullptr;
            uint32_t length = 0;
            // FoxPro reads are given the largest 32-bit limit here, so the whole text is returned.
            rc = c.fox ? FptGetTextAndLength(h, block, &text, &length, 0xFFFFFFFFu, 0)
                               : DbtGetTextAndLength(h, block, &text, &length, 0);
            ASSERT_EQ(rc, XB_OK);
            ASSERT_NE(text, nullptr);
            std::string got(text, length);
            // The returned text must carry a terminating NUL just past its `length` bytes.
            EXPECT_EQ(text[length], '\0');
            MemFree(text);
            ++read;

            std::string whole = got;
            // 128 blocks of 512 bytes make 65536 bytes. Example: a 100000-byte memo at block 3 is
            // taken from file bytes 1536 to 101535, and the engine's text must equal its first
            // 65536 bytes.
            if (!c.fox && memo->compatibility != 2 && expectedLength > 65536) {
                // The engine cuts a dBASE III text at 128 blocks: the stored
                // bytes must be the writer's memo and the text their start.
                whole = RawBytes(file, block * 512, expectedLength);
                EXPECT_EQ(got, whole.substr(0, 65536));
                ++cut;
            }
            // The length and checksum are always taken from the full text, whether or not the
            // engine cut it.
            EXPECT_EQ(whole.size(), expectedLength);
            EXPECT_EQ(c.md5 ? Md5Hex(whole) : Crc32Hex(whole), sum);

            if (c.fox) {
                // The driver's read: at most 65535 bytes, option 256.
                ASSERT_EQ(FptGetTextAndLength(h, block, &text, &length, 65535, 256), XB_OK);
                // The limited read must give exactly the first 65535 bytes of the unlimited one.
                EXPECT_EQ(std::string(text, length), got.substr(0, 65535));
                MemFree(text);
            }
        }
    }
    EXPECT_GT(read, 0);
    if (std::string(c.memo) == "harbour/memos_dbt.dbt") {
        EXPECT_EQ(cut, 1);  // the memo of 100000 bytes
    }
    EXPECT_EQ(c.fox ? FptClose(h) : DbtClose(h), XB_OK);
    EXPECT_EQ(DataClose(data), XB_OK);
}

// Test names come from the memo path with every non-alphanumeric character made '_', so
// "harbour/memos_dbt.dbt" becomes "harbour_memos_dbt_dbt".
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureMemoTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             std::string name = info.param.memo;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Memo files of empty tables: they open, and hold no memo.
using FixtureEmptyMemoFiles = EngineTest;

TEST_F(FixtureEmptyMemoFiles, OpenAndHoldNothing) {
    TempDir dir;
    int32_t h = -1;
    std::string dbt, fpt;
    ASSERT_TRUE(CopyFixture(dir, "harbour/empty_ntx.dbt", "empty_ntx.dbt", &dbt));
    ASSERT_TRUE(CopyFixture(dir, "harbour/empty_cdx.fpt", "empty_cdx.fpt", &fpt));
    ASSERT_EQ(DbtOpen(&h, dbt.c_str(), 0x0501), XB_OK);
    // A non-null value is planted in `text` so the checks below prove a failed read writes
    // nullptr.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(DbtGetText(h, 2, &text, 0), XB_E_REPOSITION);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(DbtClose(h), XB_OK);
    ASSERT_EQ(FptOpen(&h, fpt.c_str(), 0x0500), XB_OK);
    const MemoFile* memo = static_cast<const MemoFile*>(HandleBlock(h, XB_TYPE_FPT));
    ASSERT_NE(memo, nullptr);
    // Sixteen blocks of 64 bytes cover the 1024-byte header, so the first free block is also the
    // end of the file.
    EXPECT_EQ(memo->blockSize, 64u);
    EXPECT_EQ(memo->nextBlock, 16u);  // the 1024-byte header
    text = reinterpret_cast<char*>(1);
    // Reading at the first free block must fail, because nothing has been stored there.
    EXPECT_EQ(FptGetText(h, 16, &text, 65535, 0), XB_E_REPOSITION);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(FptClose(h), XB_OK);
}

}  // namespace
