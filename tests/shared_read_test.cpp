// Shared reading: what another writer does to a data file or an index while
// it is open shared is seen, and what the checks for it cost in file calls.
//
// The other writer is a second handle on the same file (a C stdio stream):
// it appends records and moves the record count, or rewrites an index in
// place and counts the update in the header, as a writer sharing the file
// does (a dBASE index keeps no update counter: its writer moves the date of
// last change, or the block counts when pages come and go). The costs are
// the platform layer's own call counts (FileCallCounts). A memo file's
// writer appends memos and moves the next available block, or cuts the
// file back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "EngineTest.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/BYTES.h"
#include "c_all/DATA.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"

namespace {

constexpr uint32_t kDriverMode = 0x0501;   // read-only, shared, code 1
constexpr uint32_t kSharedIndex = 0x0500;  // read-only, shared

// The second writer: bytes written at `offset` of the file through a handle
// of its own.
void WriteAt(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

std::vector<uint8_t> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

uint32_t Reads() { return FileCallCounts().reads; }

struct SharedReadTest : EngineTest {
    TempDir dir;
};

// ---------------------------------------------------------------------------
// Data files.

DbfWriter Layout() {
    DbfWriter w;
    w.field("A", 'C', 6).field("B", 'N', 4);  // record length 11
    return w;
}

int FieldA(int32_t handle) {
    char text[7] = {};
    EXPECT_GE(GetField(handle, 0, text), 0);
    return std::atoi(text);
}

// The writer appends records `first` to `last` (field A holds each one's
// number) after the records of `w`, with the end-of-file mark, and moves the
// count.
void AppendNumbered(const std::string& path, const DbfWriter& w, int first, int last) {
    DbfWriter more = Layout();
    std::vector<uint8_t> records;
    for (int r = first; r <= last; ++r) {
        std::vector<uint8_t> one = more.encode({std::to_string(r)});
        records.insert(records.end(), one.begin(), one.end());
    }
    records.push_back(0x1A);
    WriteAt(path, static_cast<long>(w.RecordOffset(first)), records);
    WriteAt(path, 4, Le32(static_cast<uint32_t>(last)));
}

TEST_F(SharedReadTest, RecordsAppendedDuringAScanAreDelivered) {
    DbfWriter w = Layout();
    for (int r = 1; r <= 100; ++r) w.record({std::to_string(r)});
    const std::string path = w.write(dir, "GROW.DBF");
    int32_t h = -1;
    ASSERT_GE(DataOpen(&h, path.c_str(), kDriverMode, nullptr), 0);
    int32_t capacity = 16383 / 11;
    ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);

    // The scan holds all 100 records in its block when the writer appends.
    for (int32_t n = 1; n <= 60; ++n) ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
    AppendNumbered(path, w, 101, 150);

    for (int32_t n = 61; n <= 150; ++n) {
        ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
        EXPECT_EQ(FieldA(h), n);
    }
    EXPECT_EQ(GotoRecord(h, 151), XB_E_REPOSITION);
    int32_t count = 0;
    EXPECT_EQ(DataRecordCount(h, &count), XB_OK);
    EXPECT_EQ(count, 150);
}

TEST_F(SharedReadTest, ScanInFileOrderReadsOncePerBlock) {
    DbfWriter w = Layout();
    for (int r = 1; r <= 3000; ++r) w.record({std::to_string(r)});
    const std::string path = w.write(dir, "SCAN.DBF");
    int32_t h = -1;
    ASSERT_GE(DataOpen(&h, path.c_str(), kDriverMode, nullptr), 0);
    int32_t capacity = 16383 / 11;  // 1489 records a block
    ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);
    const uint32_t before = Reads();
    for (int32_t n = 1; n <= 3000; ++n) ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
    // Three blocks and the count read once with the first: fewer than one
    // read per hundred records.
    EXPECT_LT(Reads() - before, 3000u / 100);
}

TEST_F(SharedReadTest, ReaderInIndexOrderReadsEachRecordAlone) {
    DbfWriter w = Layout();
    for (int r = 1; r <= 2000; ++r) w.record({std::to_string(r)});
    const std::string path = w.write(dir, "JUMP.DBF");
    int32_t h = -1;
    ASSERT_GE(DataOpen(&h, path.c_str(), kDriverMode, nullptr), 0);
    int32_t capacity = 64;
    ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);
    DataFile* d = static_cast<DataFile*>(HandleBlock(h, XB_TYPE_DATA));
    // Far apart, as records come in the order of an index: each is 739
    // records after the one before, or 1261 before it.
    const uint32_t before = Reads();
    for (int i = 0; i < 200; ++i) {
        const int32_t n = i * 739 % 2000 + 1;
        ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
        EXPECT_EQ(FieldA(h), n);
        if (i >= 4) {
            EXPECT_EQ(d->blockCount, 1u) << i;  // the record alone, not a block for it
        }
    }
    // One read for each record; the count is read again only with the
    // block reads of the first jumps.
    EXPECT_LE(Reads() - before, 200u + 8);
}

// A reader in index order, reading each record alone, while the writer
// appends records that the index brings in, cuts the table back (count and
// file), and marks a record deleted.
TEST_F(SharedReadTest, ReaderInIndexOrderSeesAppendsCutsAndDeletions) {
    DbfWriter w = Layout();
    for (int r = 1; r <= 400; ++r) w.record({std::to_string(r)});
    const std::string path = w.write(dir, "ORDER.DBF");
    int32_t h = -1;
    ASSERT_GE(DataOpen(&h, path.c_str(), kDriverMode, nullptr), 0);
    int32_t capacity = 64;
    ASSERT_EQ(DataBufferSize(h, &capacity, 0), XB_OK);
    DataFile* d = static_cast<DataFile*>(HandleBlock(h, XB_TYPE_DATA));
    for (int32_t n : {301, 7, 205, 99, 350, 12}) ASSERT_EQ(GotoRecord(h, n), XB_OK) << n;
    ASSERT_EQ(d->blockCount, 1u);  // reading records alone from here on

    // Appended records: beyond the count held, so the count is read again.
    AppendNumbered(path, w, 401, 420);
    ASSERT_EQ(GotoRecord(h, 410), XB_OK);
    EXPECT_EQ(FieldA(h), 410);

    // A record marked deleted in the file is read as it stands now.
    WriteAt(path, static_cast<long>(w.RecordOffset(150)), {'*'});
    EXPECT_EQ(GotoRecord(h, 150), XB_W_DELETED);
    ASSERT_EQ(GotoRecord(h, 33), XB_OK);

    // The table packed to 100 records: count and file cut back.
    WriteAt(path, 4, Le32(100));
    ASSERT_TRUE(CutFile(path, static_cast<long>(w.RecordOffset(101))));
    EXPECT_EQ(GotoRecord(h, 250), XB_E_REPOSITION);
    EXPECT_EQ(GotoRecord(h, 101), XB_E_REPOSITION);
    ASSERT_EQ(GotoRecord(h, 60), XB_OK);
    EXPECT_EQ(FieldA(h), 60);
    int32_t count = 0;
    EXPECT_EQ(DataRecordCount(h, &count), XB_OK);
    EXPECT_EQ(count, 100);
}

TEST_F(SharedReadTest, CountCutBackIsSeenByTheNextJump) {
    DbfWriter w = Layout();
    for (int r = 1; r <= 50; ++r) w.record({std::to_string(r)});
    const std::string path = w.write(dir, "CUT.DBF");
    int32_t h = -1;
    ASSERT_GE(DataOpen(&h, path.c_str(), kDriverMode, nullptr), 0);
    ASSERT_EQ(GotoRecord(h, 40), XB_OK);
    WriteAt(path, 4, Le32(20));  // the writer packs the table to 20 records
    EXPECT_EQ(GotoRecord(h, 30), XB_E_REPOSITION);
    EXPECT_EQ(GotoRecord(h, 10), XB_OK);
    EXPECT_EQ(FieldA(h), 10);
}

// ---------------------------------------------------------------------------
// NTX indexes.

std::string NtxKey(const char* prefix, int i) {
    char k[16];
    std::snprintf(k, sizeof k, "%s%07d", prefix, i);
    return k;
}

// An index of `count` keys "<prefix>nnnnnnn" (key size 10), with at most 8
// keys a page so that it has many pages.
std::vector<uint8_t> NtxOf(const char* prefix, int count) {
    std::vector<NtxEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back({NtxKey(prefix, i), static_cast<uint32_t>(i + 1)});
    NtxOptions o;
    o.keySize = 10;
    return NtxWriter(o).build(NtxBalanced(entries, 8));
}

int NtxWalk(int32_t h) {
    char key[11];
    int32_t record = 0;
    int n = 0;
    SetLastResult(XB_OK);  // a walk answers the last result as it stands
    for (int32_t rc = NtxFirst(h, key, &record); rc == XB_OK; rc = NtxNext(h, key, &record)) ++n;
    return n;
}

TEST_F(SharedReadTest, NtxRewrittenByAnotherWriterIsReadAgainBeforeTheNextSeek) {
    const std::string path = dir.write("CHANGE.NTX", NtxOf("A", 500));
    int32_t h = -1;
    ASSERT_EQ(NtxOpen(&h, path.c_str(), kSharedIndex), XB_OK);
    int32_t count = 4;
    ASSERT_EQ(NtxBufferCount(h, &count, 0), XB_OK);
    EXPECT_EQ(NtxWalk(h), 500);  // the pool holds pages of the old tree
    char key[11] = "A0000100";
    int32_t record = 0;
    ASSERT_EQ(NtxSeek(h, key, &record, kSeekEqual), XB_OK);

    // The writer rewrites the index in place (other keys, the same size) and
    // counts the update.
    std::vector<uint8_t> next = NtxOf("B", 500);
    next[2] = 2;
    WriteAt(path, 0, next);

    std::snprintf(key, sizeof key, "A0000100");
    EXPECT_NE(NtxSeek(h, key, &record, kSeekEqual), XB_OK);
    std::snprintf(key, sizeof key, "B0000100");
    ASSERT_EQ(NtxSeek(h, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 101);
    EXPECT_EQ(NtxWalk(h), 500);
    NtxClose(h);
}

TEST_F(SharedReadTest, NtxGrownByAnotherWriterIsSeenByAWalk) {
    const std::string path = dir.write("GROW.NTX", NtxOf("K", 300));
    int32_t h = -1;
    ASSERT_EQ(NtxOpen(&h, path.c_str(), kSharedIndex), XB_OK);
    EXPECT_EQ(NtxWalk(h), 300);
    // More keys: a larger file, another root, the counter moved on.
    std::vector<uint8_t> grown = NtxOf("K", 900);
    grown[2] = 7;
    WriteAt(path, 0, grown);
    EXPECT_EQ(NtxWalk(h), 900);
    NtxClose(h);
}

TEST_F(SharedReadTest, NtxWalkReadsOnlyThePagesItEnters) {
    const std::string path = dir.write("WALK.NTX", NtxOf("W", 4000));
    int32_t h = -1;
    ASSERT_EQ(NtxOpen(&h, path.c_str(), kSharedIndex), XB_OK);
    const uint32_t before = Reads();
    EXPECT_EQ(NtxWalk(h), 4000);
    // About 500 pages of 8 keys, each read once with the header check before
    // it: well under one read per key (the header check before every step
    // would be one per key at least).
    EXPECT_LT(Reads() - before, 4000u / 3);
    NtxClose(h);
}

// ---------------------------------------------------------------------------
// CDX tags.

std::vector<uint8_t> CdxOf(const char* prefix, int count) {
    FoxTagDef tag;
    tag.name = "KEY";
    tag.keyLength = 10;
    tag.leafKeys = 16;
    tag.interiorKeys = 8;
    for (int i = 0; i < count; ++i)
        tag.entries.push_back({FoxCharKey(NtxKey(prefix, i), 10), static_cast<uint32_t>(i + 1)});
    return FoxBuildCdx({tag});
}

int FoxWalk(int32_t tag) {
    uint8_t key[11];
    int32_t record = 0;
    int n = 0;
    SetLastResult(XB_OK);
    for (int32_t rc = FoxFirst(tag, key, &record); rc == XB_OK; rc = FoxNext(tag, key, &record)) ++n;
    return n;
}

TEST_F(SharedReadTest, CdxRewrittenByAnotherWriterIsReadAgainBeforeTheNextSeek) {
    const std::string path = dir.write("CHANGE.CDX", CdxOf("A", 500));
    int32_t file = -1, tag = -1;
    ASSERT_EQ(FoxOpen(&file, path.c_str(), kSharedIndex), XB_OK);
    ASSERT_EQ(FoxOpenTag(&tag, file, "KEY"), XB_OK);
    ASSERT_EQ(FoxSetKeyType(tag, 'C'), XB_OK);
    EXPECT_EQ(FoxWalk(tag), 500);
    uint8_t key[11] = "A0000100";
    int32_t record = 0;
    ASSERT_EQ(FoxSeek(tag, key, &record, kSeekEqual), XB_OK);

    // Other keys in the same layout; the writer counts the update in the
    // file header's bytes 8-11.
    std::vector<uint8_t> next = CdxOf("B", 500);
    ASSERT_EQ(next.size(), std::vector<uint8_t>(CdxOf("A", 500)).size());
    next[8] = 1;
    WriteAt(path, 0, next);

    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "A0000100");
    EXPECT_NE(FoxSeek(tag, key, &record, kSeekEqual), XB_OK);
    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "B0000100");
    ASSERT_EQ(FoxSeek(tag, key, &record, kSeekEqual), XB_OK);
    EXPECT_EQ(record, 101);
    EXPECT_EQ(FoxWalk(tag), 500);
    EXPECT_EQ(FoxClose(file), XB_OK);
}

TEST_F(SharedReadTest, CdxWalkStepsSeeAChangeAtTheirNextNodeRead) {
    const std::string path = dir.write("STEP.CDX", CdxOf("A", 400));
    int32_t file = -1, tag = -1;
    ASSERT_EQ(FoxOpen(&file, path.c_str(), kSharedIndex), XB_OK);
    ASSERT_EQ(FoxOpenTag(&tag, file, "KEY"), XB_OK);
    uint8_t key[11];
    int32_t record = 0;
    ASSERT_EQ(FoxFirst(tag, key, &record), XB_OK);
    // The writer rewrites every key with another first letter; the walk goes
    // on from its position and, from the first node it reads, gives the new
    // keys with their records in order.
    std::vector<uint8_t> next = CdxOf("C", 400);
    next[8] = 9;
    WriteAt(path, 0, next);
    int n = 1;
    bool sawNew = false;
    while (FoxNext(tag, key, &record) == XB_OK) {
        ++n;
        EXPECT_EQ(record, n);
        sawNew = sawNew || key[0] == 'C';
        if (sawNew) {
            EXPECT_EQ(key[0], 'C') << n;
        }
    }
    EXPECT_TRUE(sawNew);
    EXPECT_EQ(n, 400);
    EXPECT_EQ(FoxClose(file), XB_OK);
}

TEST_F(SharedReadTest, CdxWalkReadsOnlyTheNodesItEnters) {
    const std::string path = dir.write("WALK.CDX", CdxOf("W", 4000));
    int32_t file = -1, tag = -1;
    ASSERT_EQ(FoxOpen(&file, path.c_str(), kSharedIndex), XB_OK);
    ASSERT_EQ(FoxOpenTag(&tag, file, "KEY"), XB_OK);
    const uint32_t before = Reads();
    EXPECT_EQ(FoxWalk(tag), 4000);
    // 250 leaves of 16 keys and their interior nodes, each read once with
    // the header check before it.
    EXPECT_LT(Reads() - before, 4000u / 6);
    EXPECT_EQ(FoxClose(file), XB_OK);
}

// ---------------------------------------------------------------------------
// MDX and NDX tags.

// A tag of `count` keys prefix0000001 ..., eight keys a leaf and four an
// interior page (records 1 ..).
MdxTagDef DbaseTagOf(const char* prefix, int count) {
    MdxTagDef tag;
    tag.name = "KEY";
    tag.keyLength = 10;
    tag.perLeaf = 8;
    tag.perInterior = 4;
    tag.keys = NumberedCharKeys(count, 10, prefix);
    return tag;
}

std::vector<uint8_t> DbaseIndexOf(bool ndx, const char* prefix, int count) {
    return ndx ? BuildNdx(DbaseTagOf(prefix, count)).bytes : BuildMdx({DbaseTagOf(prefix, count)}).bytes;
}

// Opens the index shared; the tag handle (an NDX file is its own tag).
int32_t OpenDbase(bool ndx, const std::string& path, int32_t* file) {
    int32_t tag = 0;
    if (ndx) {
        EXPECT_EQ(NdxOpen(file, path.c_str(), kSharedIndex), XB_OK);
        return static_cast<uint32_t>(*file);
    }
    EXPECT_EQ(MdxOpen(file, path.c_str(), kSharedIndex), XB_OK);
    EXPECT_EQ(MdxOpenTag(&tag, *file, "KEY"), XB_OK);
    return tag;
}

int DbaseWalk(int32_t tag) {
    uint8_t key[11];
    uint32_t record = 0;
    int n = 0;
    for (int32_t rc = MdxFirst(tag, key, &record); rc == XB_OK; rc = MdxNext(tag, key, &record)) ++n;
    return n;
}

// The answer of an equal seek of key prefix + number (its record, or -1).
int64_t DbaseSeek(int32_t tag, const char* prefix, int number) {
    uint8_t key[11];
    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s%07d", prefix, number);
    uint32_t record = 0;
    return MdxSeek(tag, key, &record, kSeekEqual) == XB_OK ? static_cast<int64_t>(record) : -1;
}

TEST_F(SharedReadTest, DbaseIndexChangedByAnotherWriterIsReadAgainBeforeTheNextSearch) {
    // The pages of the first index are held in the pool when the writer
    // changes the file; the next seek and walk must see the new keys.
    const struct {
        const char* what;
        bool ndx;
        int count;      // keys after the change
        bool moveDate;  // the writer sets another date of last change (MDX)
    } rows[] = {
        {"MDX rewritten in place, same size, the date moved on", false, 300, true},
        {"MDX grown: more blocks, another root", false, 900, false},
        {"NDX grown: more pages, another root", true, 900, false},
    };
    for (const auto& r : rows) {
        const std::string path = dir.write(r.ndx ? "CHANGE.NDX" : "CHANGE.MDX", DbaseIndexOf(r.ndx, "A", 300));
        int32_t file = -1;
        const int32_t tag = OpenDbase(r.ndx, path, &file);
        EXPECT_EQ(DbaseWalk(tag), 300) << r.what;
        EXPECT_EQ(DbaseSeek(tag, "A", 100), 100) << r.what;

        std::vector<uint8_t> next = DbaseIndexOf(r.ndx, "B", r.count);
        if (r.moveDate) {
            ASSERT_EQ(next.size(), DbaseIndexOf(r.ndx, "A", 300).size()) << r.what;
            next[3] = static_cast<uint8_t>(next[3] == 1 ? 2 : 1);  // header byte 3: day
        }
        WriteAt(path, 0, next);

        EXPECT_EQ(DbaseSeek(tag, "A", 100), -1) << r.what << ": no stale page answers";
        EXPECT_EQ(DbaseSeek(tag, "B", 100), 100) << r.what;
        EXPECT_EQ(DbaseWalk(tag), r.count) << r.what;
        EXPECT_EQ(MdxClose(file), XB_OK);
    }
}

TEST_F(SharedReadTest, DbaseWalkStepsSeeAChangeAtTheirNextPageRead) {
    // The writer rewrites every key with another first letter, in a tree of
    // the same shape, while a walk is under way; the walk goes on from its
    // position and, from the first page it reads, gives the new keys with
    // their records in order. Each row moves one of the header words the
    // check compares.
    const struct {
        const char* what;
        bool ndx;
        bool moveDate;  // MDX: another date of last change (header byte 3)
    } rows[] = {
        {"MDX rewritten in place, the date moved on", false, true},
        {"MDX rewritten and grown by an unused block", false, false},
        {"NDX rewritten and grown by an unused page", true, false},
    };
    for (const auto& r : rows) {
        const std::string path = dir.write(r.ndx ? "STEP.NDX" : "STEP.MDX", DbaseIndexOf(r.ndx, "A", 400));
        int32_t file = -1;
        const int32_t tag = OpenDbase(r.ndx, path, &file);
        uint8_t key[11];
        uint32_t record = 0;
        ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK) << r.what;

        std::vector<uint8_t> next = DbaseIndexOf(r.ndx, "C", 400);
        ASSERT_EQ(next.size(), DbaseIndexOf(r.ndx, "A", 400).size()) << r.what;
        if (r.moveDate) {
            next[3] = static_cast<uint8_t>(next[3] == 1 ? 2 : 1);
        } else {
            // One more 512-byte block (an NDX page) at the end, counted in
            // the header: NDX bytes 4-7, MDX bytes 32-35.
            const size_t at = r.ndx ? 4 : 32;
            const uint32_t count = le32(next.data() + at);
            const std::vector<uint8_t> grown = Le32(count + 1);
            std::copy(grown.begin(), grown.end(), next.begin() + static_cast<long>(at));
            next.resize(next.size() + 512, 0);
        }
        WriteAt(path, 0, next);

        int n = 1;
        bool sawNew = false;
        while (MdxNext(tag, key, &record) == XB_OK) {
            ++n;
            EXPECT_EQ(record, static_cast<uint32_t>(n)) << r.what;
            sawNew = sawNew || key[0] == 'C';
            if (sawNew) {
                EXPECT_EQ(key[0], 'C') << r.what << ": " << n;
            }
        }
        EXPECT_TRUE(sawNew) << r.what;
        EXPECT_EQ(n, 400) << r.what;
        EXPECT_EQ(MdxClose(file), XB_OK);
    }
}

TEST_F(SharedReadTest, DbasePagesReadAheadGoWhenTheFileChanges) {
    // A forward walk reads the leaves after the one it enters with it; when
    // the writer then rewrites the tag, the next search finds the file
    // changed and must not answer from the pages read ahead: the last entry
    // and every entry of a new walk carry the new keys.
    for (bool ndx : {false, true}) {
        const char* what = ndx ? "NDX" : "MDX";
        const std::string path = dir.write(ndx ? "AHEAD.NDX" : "AHEAD.MDX", DbaseIndexOf(ndx, "A", 400));
        int32_t file = -1;
        const int32_t tag = OpenDbase(ndx, path, &file);
        uint8_t key[11];
        uint32_t record = 0;
        ASSERT_EQ(MdxFirst(tag, key, &record), XB_OK) << what;
        for (int i = 0; i < 20; ++i) ASSERT_EQ(MdxNext(tag, key, &record), XB_OK) << what;

        std::vector<uint8_t> next = DbaseIndexOf(ndx, "C", 400);
        if (ndx) {
            // Grown by an unused page, counted in the header (bytes 4-7).
            const std::vector<uint8_t> pages = Le32(le32(next.data() + 4) + 1);
            std::copy(pages.begin(), pages.end(), next.begin() + 4);
            next.resize(next.size() + 512, 0);
        } else {
            next[3] = static_cast<uint8_t>(next[3] == 1 ? 2 : 1);  // the date of last change
        }
        WriteAt(path, 0, next);

        ASSERT_EQ(MdxLast(tag, key, &record), XB_OK) << what;
        EXPECT_EQ(key[0], 'C') << what;
        EXPECT_EQ(record, 400u) << what;
        int n = 0;
        for (int32_t rc = MdxFirst(tag, key, &record); rc == XB_OK; rc = MdxNext(tag, key, &record)) {
            ++n;
            EXPECT_EQ(key[0], 'C') << what << ": " << n;
            EXPECT_EQ(record, static_cast<uint32_t>(n)) << what;
        }
        EXPECT_EQ(n, 400) << what;
        EXPECT_EQ(MdxClose(file), XB_OK);
    }
}

TEST_F(SharedReadTest, DbaseWalkReadsOnlyThePagesItEnters) {
    for (bool ndx : {false, true}) {
        const std::string path = dir.write(ndx ? "WALK.NDX" : "WALK.MDX", DbaseIndexOf(ndx, "W", 4000));
        int32_t file = -1;
        const int32_t tag = OpenDbase(ndx, path, &file);
        const uint32_t before = Reads();
        EXPECT_EQ(DbaseWalk(tag), 4000);
        // 500 leaves of 8 keys and their interior pages, each read at most
        // once (the leaves under one interior page in one read ahead), with
        // the header check before the step's first read: a check at every
        // step would make two reads a key, one read per page and a check
        // before each about 1,700 for MDX.
        EXPECT_LT(Reads() - before, 4000u / 2) << (ndx ? "NDX" : "MDX");
        EXPECT_EQ(MdxClose(file), XB_OK);
    }
}

TEST_F(SharedReadTest, DbaseSearchOfAnUnchangedIndexReadsNoPageAgain) {
    for (bool ndx : {false, true}) {
        const std::string path = dir.write(ndx ? "SAME.NDX" : "SAME.MDX", DbaseIndexOf(ndx, "S", 2000));
        int32_t file = -1;
        const int32_t tag = OpenDbase(ndx, path, &file);
        ASSERT_EQ(DbaseSeek(tag, "S", 1234), 1234);
        const uint32_t before = Reads();
        for (int i = 0; i < 100; ++i) ASSERT_EQ(DbaseSeek(tag, "S", 1234), 1234);
        // The header words (and an MDX tag's root) once a seek, no page: a
        // check that forgot the pages would read the whole path each time.
        EXPECT_EQ(Reads() - before, ndx ? 100u : 200u) << (ndx ? "NDX" : "MDX");
        EXPECT_EQ(MdxClose(file), XB_OK);
    }
}

// ---------------------------------------------------------------------------
// Memo files.
//
// A shared memo file's header is looked at again only when the last look no
// longer answers for a read (a block past it, or a file that cannot fill the
// memo's first read). Each case is read twice from the same changed file:
// through the handle under test, and through a second handle whose header is
// looked at (DbtRefresh, FptRefresh) right before its read, the answer of a
// look before every read. Both give the same code and text.

using MemoLayout = MemoWriter::Layout;

// What the writer does between the open and the read.
enum class MemoChange {
    None,           // the file as it was opened
    Appended,       // a memo added after the open; the one read
    CutBefore,      // the file cut back to the start of the memo before the one read, the header moved back
    CutWithin,      // the file cut within the (long) memo read, the header moved back
    CutAtBlockOnly  // the file cut at the memo's block, the header left as it was
};

struct MemoCase {
    const char* what;
    MemoLayout layout;
    MemoChange change;
    int memo;          // 0, 1, 2: the memos of the file as opened; 3 the appended one
    int32_t expected;  // the code of the read
};

const MemoCase kMemoCases[] = {
    {"dBASE III, unchanged, a memo within the file", MemoLayout::Dbase3, MemoChange::None, 0, XB_OK},
    {"dBASE III, unchanged, the last memo", MemoLayout::Dbase3, MemoChange::None, 2, XB_OK},
    {"dBASE III, appended", MemoLayout::Dbase3, MemoChange::Appended, 3, XB_OK},
    {"dBASE III, cut before the memo", MemoLayout::Dbase3, MemoChange::CutBefore, 2, XB_E_REPOSITION},
    {"dBASE III, cut within the memo", MemoLayout::Dbase3, MemoChange::CutWithin, 1, XB_E_CORRUPTED},
    {"dBASE III, cut at the block only", MemoLayout::Dbase3, MemoChange::CutAtBlockOnly, 2, XB_E_CORRUPTED},
    {"dBASE IV, unchanged, a memo within the file", MemoLayout::Dbase4, MemoChange::None, 0, XB_OK},
    {"dBASE IV, unchanged, the last memo", MemoLayout::Dbase4, MemoChange::None, 2, XB_OK},
    {"dBASE IV, appended", MemoLayout::Dbase4, MemoChange::Appended, 3, XB_OK},
    {"dBASE IV, cut before the memo", MemoLayout::Dbase4, MemoChange::CutBefore, 2, XB_E_REPOSITION},
    {"dBASE IV, cut within the memo", MemoLayout::Dbase4, MemoChange::CutWithin, 1, XB_E_CORRUPTED},
    {"dBASE IV, cut at the block only", MemoLayout::Dbase4, MemoChange::CutAtBlockOnly, 2, XB_E_READ},
    {"FoxPro, unchanged, a memo within the file", MemoLayout::Fox, MemoChange::None, 0, XB_OK},
    {"FoxPro, unchanged, the last memo", MemoLayout::Fox, MemoChange::None, 2, XB_OK},
    {"FoxPro, appended", MemoLayout::Fox, MemoChange::Appended, 3, XB_OK},
    {"FoxPro, cut before the memo", MemoLayout::Fox, MemoChange::CutBefore, 2, XB_E_REPOSITION},
    {"FoxPro, cut within the memo", MemoLayout::Fox, MemoChange::CutWithin, 1, XB_E_CORRUPTED},
    {"FoxPro, cut at the block only", MemoLayout::Fox, MemoChange::CutAtBlockOnly, 2, XB_E_REPOSITION},
};

const char* const kMemoTexts[] = {"first memo", nullptr, "third memo", "appended memo"};

std::string LongMemo() {
    std::string s(3000, ' ');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

std::string MemoText(int memo) { return memo == 1 ? LongMemo() : kMemoTexts[memo]; }

uint32_t MemoMode(MemoLayout layout) {
    return layout == MemoLayout::Dbase3 ? 0x0501 : layout == MemoLayout::Dbase4 ? 0x0502 : 0x0500;
}

int32_t MemoOpen(MemoLayout layout, const std::string& path, int32_t* h) {
    return layout == MemoLayout::Fox ? FptOpen(h, path.c_str(), MemoMode(layout))
                                     : DbtOpen(h, path.c_str(), MemoMode(layout));
}

// The read as the driver makes it; `*text` the text read ("" on failure).
int32_t MemoRead(MemoLayout layout, int32_t h, uint32_t block, std::string* text) {
    char* got = nullptr;
    int32_t rc = layout == MemoLayout::Fox ? FptGetText(h, block, &got, 65535, 256) : DbtGetText(h, block, &got, 256);
    text->assign(got ? got : "");
    MemFree(got);
    return rc;
}

int32_t MemoLook(MemoLayout layout, int32_t h) { return layout == MemoLayout::Fox ? FptRefresh(h) : DbtRefresh(h); }

void MemoClose(MemoLayout layout, int32_t h) {
    EXPECT_EQ(layout == MemoLayout::Fox ? FptClose(h) : DbtClose(h), XB_OK);
}

TEST_F(SharedReadTest, MemoReadsAnswerAsALookBeforeEveryRead) {
    for (const MemoCase& c : kMemoCases) {
        SCOPED_TRACE(c.what);
        MemoWriter w(c.layout);
        uint32_t blocks[4] = {};
        for (int m = 0; m < 3; ++m) blocks[m] = w.add(MemoText(m));
        const std::string path = dir.write(c.layout == MemoLayout::Fox ? "m.fpt" : "m.dbt", w.bytes());
        int32_t h = -1, reference = -1;
        ASSERT_EQ(MemoOpen(c.layout, path, &h), XB_OK);
        ASSERT_EQ(MemoOpen(c.layout, path, &reference), XB_OK);
        // Both handles have read a memo since the open.
        std::string text;
        ASSERT_EQ(MemoRead(c.layout, h, blocks[0], &text), XB_OK);
        ASSERT_EQ(MemoRead(c.layout, reference, blocks[0], &text), XB_OK);

        const uint32_t block = c.memo == 3 ? 0 : blocks[c.memo];
        const long blockStart = static_cast<long>(block) * static_cast<long>(w.blockSize());
        switch (c.change) {
            case MemoChange::None: break;
            case MemoChange::Appended:
                blocks[3] = w.add(MemoText(3));
                dir.write(c.layout == MemoLayout::Fox ? "m.fpt" : "m.dbt", w.bytes());
                break;
            case MemoChange::CutBefore:
            case MemoChange::CutWithin: {
                const long cut = c.change == MemoChange::CutBefore
                                     ? static_cast<long>(blocks[c.memo - 1]) * static_cast<long>(w.blockSize())
                                     : blockStart + 1500;
                const uint32_t next =
                    static_cast<uint32_t>((cut + static_cast<long>(w.blockSize()) - 1) / static_cast<long>(w.blockSize()));
                if (c.layout == MemoLayout::Fox) {
                    WriteAt(path, 0, {static_cast<uint8_t>(next >> 24), static_cast<uint8_t>(next >> 16),
                                      static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)});
                } else {
                    WriteAt(path, 0, Le32(next));
                }
                ASSERT_TRUE(CutFile(path, cut));
                break;
            }
            case MemoChange::CutAtBlockOnly: ASSERT_TRUE(CutFile(path, blockStart)); break;
        }
        const uint32_t asked = blocks[c.memo];
        ASSERT_NE(asked, 0u);

        std::string lazy, looked;
        const int32_t rc = MemoRead(c.layout, h, asked, &lazy);
        ASSERT_EQ(MemoLook(c.layout, reference), XB_OK);
        const int32_t rcLooked = MemoRead(c.layout, reference, asked, &looked);
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(rc, rcLooked);
        EXPECT_EQ(lazy, looked);
        if (c.expected == XB_OK) {
            EXPECT_EQ(lazy, MemoText(c.memo));
        }
        MemoClose(c.layout, h);
        MemoClose(c.layout, reference);
    }
}

// What the looks cost: a memo that lies within what the last look knew, with
// the file reaching past its first read, is one read and no size query, as
// on a file opened alone; a memo past it costs the look (the header read,
// and for a .DBT the file's size) before the read.
TEST_F(SharedReadTest, MemoReadsLookAtTheHeaderOnlyForBlocksPastTheLastLook) {
    for (MemoLayout layout : {MemoLayout::Dbase3, MemoLayout::Dbase4, MemoLayout::Fox}) {
        SCOPED_TRACE(MemoMode(layout));
        const bool fox = layout == MemoLayout::Fox;
        MemoWriter w(layout);
        uint32_t blocks[3] = {};
        for (int m = 0; m < 3; ++m) blocks[m] = w.add(MemoText(m));
        const std::string path = dir.write(fox ? "m.fpt" : "m.dbt", w.bytes());
        int32_t h = -1;
        ASSERT_EQ(MemoOpen(layout, path, &h), XB_OK);
        std::string text;
        for (int round = 0; round < 3; ++round) {
            for (int m = 0; m < 2; ++m) {
                const FileCallCount before = FileCallCounts();
                ASSERT_EQ(MemoRead(layout, h, blocks[m], &text), XB_OK);
                EXPECT_EQ(text, MemoText(m));
                const FileCallCount after = FileCallCounts();
                // The long memo takes a second read of its rest, and a .FPT
                // or dBASE IV one the file's size before it.
                const uint32_t rest = m == 1 ? 1 : 0;
                EXPECT_EQ(after.reads - before.reads, 1 + rest) << round << " " << m;
                EXPECT_EQ(after.sizes - before.sizes, layout == MemoLayout::Dbase3 ? 0 : rest) << round << " " << m;
            }
        }
        // Another program appends: the new memo lies past the last look
        // (after a first one: a .DBT's block count at the open already
        // admits the block at the file's end).
        w.add(MemoText(0));
        const uint32_t appended = w.add(MemoText(3));
        w.add(LongMemo());  // the file goes on past the appended memo's first read
        dir.write(fox ? "m.fpt" : "m.dbt", w.bytes());
        const FileCallCount before = FileCallCounts();
        ASSERT_EQ(MemoRead(layout, h, appended, &text), XB_OK);
        EXPECT_EQ(text, MemoText(3));
        const FileCallCount after = FileCallCounts();
        EXPECT_EQ(after.reads - before.reads, 2u);
        EXPECT_EQ(after.sizes - before.sizes, fox ? 0u : 1u);
        // The look answers for the next read of that memo.
        const FileCallCount again = FileCallCounts();
        ASSERT_EQ(MemoRead(layout, h, appended, &text), XB_OK);
        EXPECT_EQ(FileCallCounts().reads - again.reads, 1u);
        MemoClose(layout, h);
    }
}

}  // namespace
