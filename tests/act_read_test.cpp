// Reading ACT! tables through the reading exports: record delivery and
// every field conversion, the day-number calendar, ranges on each index
// kind, recurring reads and counts, raw group files, lookups with the
// gathering of notes, memo fields and the note-list file. Each test opens
// the engine handles itself and fills the DataFileHandle, the field list and
// the index list as an open and the report engine would.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "Fixtures.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/DATE.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"
#include "c_all/MEMO.h"
#include "c_all/NTX.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"

namespace {

constexpr uint32_t kDataMode = 0x0501;
constexpr uint32_t kIndexMode = 0x0500;

// --- The report engine's side: field list, buffers, index list ---------------

// A field list laid out as FetchDataFileInfo gives it, with the wanted
// fields placed one after another in the two buffers.
struct Layout {
    std::vector<FieldDesc> fields;
    std::vector<std::string> names;
    DataFileInfo info{};
    std::vector<uint8_t> record, raw;
    std::vector<uint16_t> recordNulls, rawNulls;
    uint16_t recordEnd = 0, rawEnd = 0;

    explicit Layout(const DbfWriter& w) {
        uint16_t offset = 0;
        for (const DbfWriter::Field& f : w.fields()) {
            FieldDesc d{};
            d.typeLetter = f.type;
            d.offset = offset;
            d.decimals = f.decimals;
            d.one14 = 1;
            switch (f.type) {
                case 'C': d.width = f.length, d.hostType = HOST_STRING, d.hostLength = f.length + 1; break;
                case 'D': d.width = 8, d.hostType = HOST_DATE, d.hostLength = 4; break;
                case 'N':
                case 'F':
                    d.width = f.length < 8 ? 8 : f.length;
                    d.hostType = f.decimals == 0 && d.width <= 9 ? HOST_LONG : HOST_DOUBLE;
                    d.hostLength = d.hostType == HOST_LONG ? 4 : 8;
                    break;
                case 'L': d.width = 1, d.hostType = HOST_BOOL, d.hostLength = 2; break;
                case 'M': d.width = 4, d.hostType = HOST_MEMO, d.hostLength = 4; break;
                default: d.width = f.length, d.hostType = HOST_STRING, d.hostLength = 1; break;
            }
            offset = static_cast<uint16_t>(offset + d.width);
            fields.push_back(d);
            names.push_back(f.name);
        }
    }
    // A pseudo-field at the end of the list.
    Layout& pseudo(const char* name, uint16_t letter, uint16_t width, uint16_t hostType, uint16_t hostLength) {
        FieldDesc d{};
        d.typeLetter = letter, d.width = width, d.hostType = hostType, d.hostLength = hostLength, d.one14 = 1;
        fields.push_back(d);
        names.push_back(name);
        return *this;
    }
    Layout& host(int field, uint16_t type, uint16_t length) {
        fields[field].hostType = type, fields[field].hostLength = length;
        return *this;
    }
    Layout& want(int field, bool inRecord = true, bool inRaw = false) {
        FieldDesc& d = fields[field];
        if (inRecord) {
            d.wantedRecord = 1, d.recordOffset = recordEnd;
            recordEnd = static_cast<uint16_t>(recordEnd + d.hostLength + 8);
        }
        if (inRaw) {
            d.wantedRaw = 1, d.rawOffset = rawEnd;
            rawEnd = static_cast<uint16_t>(rawEnd + d.width + 16);
        }
        return *this;
    }
    Layout& wantAll() {
        for (size_t i = 0; i < fields.size(); ++i) want(static_cast<int>(i));
        return *this;
    }
    DataFileInfo* Info() {
        info.one = 1;
        info.tableName = const_cast<char*>("table");
        info.count = static_cast<uint16_t>(fields.size());
        info.fields = fields.data();
        info.wantedRecordCount = info.wantedRawCount = 0;
        for (size_t i = 0; i < fields.size(); ++i) {
            fields[i].name = const_cast<char*>(names[i].c_str());
            info.wantedRecordCount = static_cast<uint16_t>(info.wantedRecordCount + fields[i].wantedRecord);
            info.wantedRawCount = static_cast<uint16_t>(info.wantedRawCount + fields[i].wantedRaw);
        }
        record.assign(recordEnd + 16u, 0xEE);
        raw.assign(rawEnd + 16u, 0xEE);
        recordNulls.assign(info.wantedRecordCount + 1u, 0);
        rawNulls.assign(info.wantedRawCount + 1u, 0);
        return &info;
    }
    uint8_t* at(int field) { return record.data() + fields[field].recordOffset; }
    uint8_t* rawAt(int field) { return raw.data() + fields[field].rawOffset; }
    std::string text(int field) { return reinterpret_cast<const char*>(at(field)); }
    uint32_t u32(int field) {
        uint32_t v;
        std::memcpy(&v, at(field), 4);
        return v;
    }
    int32_t i32(int field) { return static_cast<int32_t>(u32(field)); }
    uint16_t u16(int field) {
        uint16_t v;
        std::memcpy(&v, at(field), 2);
        return v;
    }
    double dbl(int field) {
        double v;
        std::memcpy(&v, at(field), 8);
        return v;
    }
    double rawDbl(int field) {
        double v;
        std::memcpy(&v, rawAt(field), 8);
        return v;
    }
    // The record-buffer null flag of a wanted field (flags go in field order).
    uint16_t& recordNull(int field) {
        int n = 0;
        for (int i = 0; i < field; ++i) n += fields[i].wantedRecord;
        return recordNulls[n];
    }
    uint16_t& rawNull(int field) {
        int n = 0;
        for (int i = 0; i < field; ++i) n += fields[i].wantedRaw;
        return rawNulls[n];
    }
};

// An index list of one entry whose first key field is `field`.
struct IndexList {
    uint16_t keyFields[1];
    IndexDesc entry{};
    DataFileIndexInfo info{};
    IndexList(uint16_t field, uint32_t kind, bool ascending = true) {
        keyFields[0] = field;
        entry.keyFieldCount = 1;
        entry.keyFields = keyFields;
        entry.kind = static_cast<uint16_t>(kind);
        entry.ascending = ascending ? 1 : 0;
        entry.one30 = 1;
        info.count = 1;
        info.entries = &entry;
        info.chosen = 0;
    }
};

// --- The open's side: the DataFileHandle and its engine handles ---------------

struct Table {
    DataFileHandle h{};
    bool open = false;
};

// `opened` is the open's answer: 0, or a warning for a file that is opened all
// the same.
void OpenData(Table& t, const std::string& path, int32_t opened = XB_OK) {
    int32_t data = -1, memoFlag = 0;
    ASSERT_EQ(DataOpen(&data, path.c_str(), kDataMode, &memoFlag), opened);
    DataRecordInformation info;
    ASSERT_EQ(DataRecordInfo(data, &info), XB_OK);
    int32_t n = 16383 / info.recordLength;
    ASSERT_GE(DataBufferSize(data, &n, 0), XB_OK);
    t.h.dataHandle = static_cast<uint32_t>(data);
    t.h.indexNameNotOwned = 1;
    t.h.convertFields = t.h.convertMemo = 1;
    t.open = true;
}

void OpenRaw(Table& t, const std::string& path) {
    HFILE file = _lopen(path.c_str(), OF_SHARE_DENY_NONE);
    ASSERT_NE(file, HFILE_ERROR);
    t.h.dataHandle = t.h.indexHandle = static_cast<uint32_t>(file);
    t.h.rawFile = 1;
    t.h.indexKind = INDEX_RAW;
    t.h.indexNameNotOwned = 1;
    t.h.convertFields = t.h.convertMemo = 1;
    t.open = true;
}

// Opens `path` as index `kind` (with `tag` for MDX and CDX).
void OpenIndex(Table& t, uint32_t kind, const std::string& path, const char* tag = nullptr) {
    int32_t index = -1;
    int32_t pages = 4;
    switch (kind) {
        case INDEX_NDX:
            ASSERT_EQ(NdxOpen(&index, path.c_str(), kIndexMode), XB_OK);
            ASSERT_GE(MdxSetBufferCount(index, &pages, 0), XB_OK);
            break;
        case INDEX_MDX:
            ASSERT_EQ(MdxOpen(&index, path.c_str(), kIndexMode), XB_OK);
            if (tag) {
                ASSERT_EQ(MdxOpenTag(&t.h.tagHandle, index, tag), XB_OK);
                t.h.tagOpen = 1;
            }
            break;
        case INDEX_NTX:
            ASSERT_EQ(NtxOpen(&index, path.c_str(), kIndexMode), XB_OK);
            ASSERT_GE(NtxBufferCount(index, &pages, 0), XB_OK);
            break;
        case INDEX_IDX:
        case INDEX_CDX:
            ASSERT_EQ(FoxOpen(&index, path.c_str(), kIndexMode), XB_OK);
            if (tag && kind == INDEX_CDX) {
                int32_t tagHandle = 0;
                ASSERT_EQ(FoxOpenTag(&tagHandle, index, tag), XB_OK);
                t.h.tagHandle = static_cast<uint32_t>(tagHandle);
                t.h.tagOpen = 1;
            }
            break;
        default:
            FAIL() << "kind " << kind;
    }
    t.h.indexKind = kind;
    t.h.indexHandle = static_cast<uint32_t>(index);
}

void OpenMemo(Table& t, uint32_t kind, const std::string& path, uint32_t mode) {
    int32_t memo = -1;
    if (kind == MEMO_FPT) ASSERT_EQ(FptOpen(&memo, path.c_str(), mode), XB_OK);
    else ASSERT_EQ(DbtOpen(&memo, path.c_str(), mode), XB_OK);
    t.h.memoKind = kind;
    t.h.memoHandle = static_cast<uint32_t>(memo);
}

// Ends the reading and closes what the open would close.
void Close(Table& t) {
    if (!t.open) return;
    char message[kMessageSize];
    EXPECT_EQ(TermDataFileForReading(&t.h, message), DRV_OK);
    DataFileHandle& h = t.h;
    if (h.memoHandle) {
        if (h.memoKind == MEMO_FPT) FptClose(static_cast<int32_t>(h.memoHandle));
        else DbtClose(static_cast<int32_t>(h.memoHandle));
    }
    switch (h.indexKind) {
        case INDEX_NDX: MdxClose(static_cast<int32_t>(h.indexHandle)); break;
        case INDEX_MDX:
            if (h.tagOpen) MdxCloseTag(h.tagHandle);
            MdxClose(static_cast<int32_t>(h.indexHandle));
            break;
        case INDEX_NTX: NtxClose(static_cast<int32_t>(h.indexHandle)); break;
        case INDEX_IDX: FoxClose(static_cast<int32_t>(h.indexHandle)); break;
        case INDEX_CDX:
            if (h.tagOpen) FoxCloseTag(static_cast<int32_t>(h.tagHandle));
            FoxClose(static_cast<int32_t>(h.indexHandle));
            break;
        default: break;
    }
    if (h.rawFile) _lclose(static_cast<HFILE>(h.dataHandle));
    else DataClose(static_cast<int32_t>(h.dataHandle));
    t.open = false;
}

// One answer of a read: the code, *gotRecord and the skipped count.
struct Read {
    uint32_t answer;
    uint16_t got;
    uint32_t skipped;
};

class ActReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitPhysicalDatabase(message), DRV_OK);
        driverBlocks = DriverLiveCount();
        engineBlocks = MemLiveCount();
        handles = UsedHandleCount();
        globalBlocks = DriverGlobalLiveCount();
    }
    void TearDown() override {
        Close(table);
        // Nothing of a read stays behind.
        EXPECT_EQ(DriverLiveCount(), driverBlocks);
        EXPECT_EQ(MemLiveCount(), engineBlocks);
        EXPECT_EQ(UsedHandleCount(), handles);
        EXPECT_EQ(DriverGlobalLiveCount(), globalBlocks);
        EXPECT_EQ(GetLastResult(), XB_OK);
        TermPhysicalDatabase(message);
    }

    uint32_t Init(Layout& layout, const RangeSpec* range = nullptr, DataFileIndexInfo* indexes = nullptr) {
        uint16_t isTable = 9;
        const uint32_t answer = InitDataFileForReadingVer11(&table.h, layout.Info(), indexes, range, &isTable, message);
        if (answer == DRV_OK) {
            EXPECT_EQ(isTable, table.h.rawFile ? 0 : 1);
        }
        return answer;
    }
    Read Flat(Layout& l) {
        Read r{0, 9, 0};
        r.answer = ReadFlatRecordVer15(&table.h, l.record.data(), l.recordNulls.data(), l.raw.data(),
                                       l.rawNulls.data(), &r.got, message);
        return r;
    }
    Read Next(Layout& l) {
        Read r{0, 9, 99};
        r.answer = ReadNextRecurringRecordVer15(&table.h, l.record.data(), l.recordNulls.data(), l.raw.data(),
                                                l.rawNulls.data(), &r.got, &r.skipped, message);
        return r;
    }
    Read Lookup(Layout& l, const void* key, char type, bool first) {
        Read r{0, 9, 0};
        r.answer = LookupMatchingRecurringRecVer15(&table.h, key, 0, static_cast<uint16_t>(type), first ? 1 : 0,
                                                   l.record.data(), l.recordNulls.data(), l.raw.data(),
                                                   l.rawNulls.data(), &r.got, message);
        return r;
    }
    // Every record a flat read and the recurring reads deliver, as the
    // value of field `field` (a long), and the skipped records.
    std::vector<int32_t> ReadAll(Layout& l, int field, uint32_t* skipped = nullptr) {
        std::vector<int32_t> out;
        Read r = Flat(l);
        uint32_t total = 0;
        while (r.answer == DRV_OK && r.got == 1) {
            out.push_back(l.i32(field));
            r = Next(l);
            total += r.skipped;
            if (out.size() > 100) break;
        }
        EXPECT_EQ(r.answer, DRV_OK) << message;
        EXPECT_EQ(r.got, 0);
        if (skipped) *skipped = total;
        return out;
    }

    TempDir dir;
    Table table;
    char message[kMessageSize] = {};
    int32_t driverBlocks = 0, engineBlocks = 0, handles = 0, globalBlocks = 0;
};

// --- Record delivery ---------------------------------------------------------------

TEST_F(ActReadTest, DeliversLiveRecordsInOrderAndSkipsDeletedOnes) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    w.record({"1"}).record({"2"}, true).record({"3"}).record({"4"}, true).record({"5"}, true).record({"6"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    uint32_t count = 0;
    ASSERT_EQ(NRecurringRecordsToRead(&table.h, &count, message), DRV_OK);
    EXPECT_EQ(count, 6u);
    uint32_t skipped = 0;
    EXPECT_EQ(ReadAll(l, 0, &skipped), (std::vector<int32_t>{1, 3, 6}));
    EXPECT_EQ(skipped, 3u);
    // A flat read after delivered records starts again at record 1.
    Read r = Flat(l);
    EXPECT_EQ(r.got, 1);
    EXPECT_EQ(l.i32(0), 1);
}

TEST_F(ActReadTest, RecordsPastTheEndOfAFileShorterThanItsCountAreSkippedTogether) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    w.record({"1"}).record({"2"}, true).record({"3"}).record({"4"}, true).record({"5"}, true).record({"6"});
    w.recordCount(200000);  // the count names far more records than the file holds
    OpenData(table, w.write(dir, "T.DBF"), XB_W_FILE_LENGTH);
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    const uint32_t reads = FileCallCounts().reads;
    uint32_t skipped = 0;
    EXPECT_EQ(ReadAll(l, 0, &skipped), (std::vector<int32_t>{1, 3, 6}));
    EXPECT_EQ(skipped, 3u + (200000u - 6u));
    // Not read one by one: a handful of reads for the whole table.
    EXPECT_LT(FileCallCounts().reads - reads, 20u);
}

TEST_F(ActReadTest, EndOfAnEmptyTableIsNoFailure) {
    DbfWriter w;
    w.field("ID", 'N', 4);
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    Read r = Flat(l);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
    r = Next(l);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
    EXPECT_EQ(r.skipped, 0u);
}

struct Conversion {
    const char* what;
    uint8_t type;
    uint16_t length;
    uint8_t decimals;
    std::string stored;     // written as raw field bytes
    uint16_t hostType;      // 0: the field list's
    std::string expected;   // bytes at the pick's offset
    uint16_t null;
};

std::string Bytes32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Bytes16(uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }
std::string BytesDouble(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

const Conversion kConversions[] = {
    {"text trimmed", 'C', 10, 0, "Smith     ", 0, std::string("Smith\0\0\0\0\0\0", 11), 0},
    {"text full", 'C', 5, 0, "ABCDE", 0, std::string("ABCDE\0", 6), 0},
    {"blank text", 'C', 4, 0, "    ", 0, std::string("\0\0\0\0\0", 5), 0},
    {"OEM text to ANSI", 'C', 3, 0, "\x82t\x81", 0, std::string("\xE9t\xFC\0", 4), 0},
    {"date", 'D', 8, 0, "19970101", 0, Bytes32(2450449), 0},
    {"date 2000", 'D', 8, 0, "20000101", 0, Bytes32(2451544), 0},
    {"blank date", 'D', 8, 0, "        ", 0, Bytes32(0xFFFFFFFFu), 0},
    {"invalid date", 'D', 8, 0, "19971340", 0, Bytes32(0xFFFFFFFFu), 1},
    {"number as double", 'N', 6, 1, "  12.5", 0, BytesDouble(1250.0), 0},
    {"number as long", 'N', 6, 1, "  12.5", HOST_LONG, Bytes32(12), 0},
    {"negative as long", 'N', 6, 1, " -12.9", HOST_LONG, Bytes32(static_cast<uint32_t>(-12)), 0},
    {"long beyond 32 bits", 'N', 12, 0, " 99999999999", HOST_LONG, Bytes32(0x7FFFFFFF), 0},
    {"float", 'F', 8, 2, "   -3.25", 0, BytesDouble(-325.0), 0},
    {"blank number", 'N', 5, 0, "     ", 0, Bytes32(0), 0},
    {"true", 'L', 1, 0, "T", 0, Bytes16(1), 0},
    {"yes", 'L', 1, 0, "y", 0, Bytes16(1), 0},
    {"false", 'L', 1, 0, "F", 0, Bytes16(0), 0},
    {"blank logical", 'L', 1, 0, " ", 0, Bytes16(0), 1},
    {"unknown logical byte", 'L', 1, 0, "X", 0, Bytes16(0), 1},
    {"memo block number", 'M', 10, 0, "        17", 0, Bytes32(17), 0},
};

TEST_F(ActReadTest, ConvertsEveryFieldType) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.what);
        DbfWriter w;
        w.field("F", c.type, c.length, c.decimals);
        std::vector<uint8_t> rec(c.stored.size() + 1, ' ');  // a live record: the flag, then the field
        std::memcpy(rec.data() + 1, c.stored.data(), c.stored.size());
        w.rawRecord(rec);
        Table t;
        OpenData(t, w.write(dir, "C.DBF"));
        Layout l(w);
        if (c.hostType) l.host(0, c.hostType, c.hostType == HOST_LONG ? 4 : 8);
        l.want(0);
        std::swap(t, table);
        ASSERT_EQ(Init(l), DRV_OK);
        Read r = Flat(l);
        EXPECT_EQ(r.answer, DRV_OK) << message;
        EXPECT_EQ(r.got, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(0)), c.expected.size()), c.expected);
        EXPECT_EQ(l.recordNull(0), c.null);
        Close(table);
        std::swap(t, table);
    }
}

TEST_F(ActReadTest, TextStaysOemWhenTheReportEngineAsksForIt) {
    DbfWriter w;
    w.field("F", 'C', 3);
    w.record({"\x82t\xE9"});
    OpenData(table, w.write(dir, "T.DBF"));
    table.h.convertFields = 0;
    Layout l(w);
    l.want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.text(0), "\x82t\xE9");
}

TEST_F(ActReadTest, NullFlagsOfTheRecordBufferAreSetNeverClearedThoseOfTheRawBufferCleared) {
    DbfWriter w;
    w.field("OK", 'L', 1).field("BAD", 'L', 1).field("NAME", 'C', 4);
    w.record({"T", "?", "ab"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.want(0, true, true).want(1, true, true).want(2, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    l.recordNull(0) = 1;
    l.rawNull(0) = l.rawNull(1) = l.rawNull(2) = 1;
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.u16(0), 1);
    EXPECT_EQ(l.recordNull(0), 1);  // left as the report engine set it
    EXPECT_EQ(l.recordNull(1), 1);
    EXPECT_EQ(l.recordNull(2), 0);
    EXPECT_EQ(l.rawNull(0) + l.rawNull(1) + l.rawNull(2), 0);
    // The raw buffer holds the natural forms.
    EXPECT_EQ(l.rawAt(0)[0], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(2))), "ab  ");
}

TEST_F(ActReadTest, RecordNoIsTheRecordNumberAndEndsTheRecordBuffer) {
    DbfWriter w;
    for (int i = 0; i < 74; ++i) w.field("F" + std::to_string(i), 'C', 1);
    w.record({"a"}, true).record({"b"}).record({"c"});
    OpenData(table, w.write(dir, "CONTACT.DBF"));
    Layout l(w);
    l.pseudo("RecordNo", 'N', 12, HOST_LONG, 4);
    l.want(0, true, true).want(74, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(l.text(0), "b");
    EXPECT_EQ(l.u32(74), 2u);
    EXPECT_EQ(l.rawDbl(74), 2.0);
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(l.u32(74), 3u);
}

TEST_F(ActReadTest, AFieldListLongerThanTheTableNeedsVerifying) {
    DbfWriter w;
    w.field("A", 'C', 2).field("B", 'C', 2);
    w.record({"x", "y"});
    OpenData(table, w.write(dir, "T.DBF"));
    Layout l(w);
    l.pseudo("Extra", 'C', 2, HOST_STRING, 3).want(0);
    uint16_t isTable = 0;
    EXPECT_EQ(InitDataFileForReadingVer11(&table.h, l.Info(), nullptr, nullptr, &isTable, message), DRV_FAILED);
    EXPECT_NE(std::string(message).find("table"), std::string::npos) << message;
    EXPECT_EQ(table.h.reading, nullptr);
}

// --- Calendar ------------------------------------------------------------------------

struct CalendarCase {
    int32_t year, month, day;
    int32_t number;
};
const CalendarCase kCalendar[] = {
    {1997, 1, 1, 2450449},  {2000, 1, 1, 2451544},  {1582, 10, 15, 2299160}, {1582, 10, 4, 2299159},
    {1500, 2, 29, 2268991}, {1, 1, 1, 1721423},      {2001, 2, 29, -1},
    {1900, 2, 29, -1},      {2000, 2, 29, 2451603},  {1999, 13, 1, -1},       {1999, 0, 1, -1},
    {1999, 4, 31, -1},      {1999, 4, 0, -1},        {-4714, 1, 1, -1},       {9999, 12, 31, 5373483},
};

TEST(ActCalendarTest, DayNumbersOfDates) {
    for (const CalendarCase& c : kCalendar) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(CalendarDayNumber(c.year, c.month, c.day), c.number);
    }
}

TEST(ActCalendarTest, DatesOfDayNumbersAcrossTheCalendarChange) {
    int16_t y, m, d;
    CalendarDate(2299159, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1582, 10, 4}));
    CalendarDate(2299160, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1582, 10, 15}));
    // Every day number names a date that gives it back: from the first day
    // of the count to 31 December 9999, every day where the rules change
    // (the first days, the years around 1 AD, the calendar change) and a
    // sample of the rest.
    const auto roundTrip = [&](int32_t from, int32_t to, int32_t step) {
        for (int32_t n = from; n <= to; n += step) {
            CalendarDate(n, &y, &m, &d);
            ASSERT_EQ(CalendarDayNumber(y, m, d), n) << n;
        }
    };
    roundTrip(0, 1500, 1);
    roundTrip(1720600, 1722200, 1);
    roundTrip(2298700, 2300000, 1);
    roundTrip(0, 5373483, 97);
    CalendarDate(5373483, &y, &m, &d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{9999, 12, 31}));
    // Dates after the change agree with the engine's Gregorian count.
    for (int32_t n = 2299160; n < 2600000; n += 1231) {
        CalendarDate(n, &y, &m, &d);
        ASSERT_EQ(DateToDayNumber(y, m, d), n + 1) << n;
    }
}

// --- Ranges --------------------------------------------------------------------------

// Ten records; the index holds the keys B, C, C, D of records 4, 2, 9, 1.
struct RangeTable {
    DbfWriter w;
    RangeTable() {
        w.field("KEY", 'C', 2).field("ID", 'N', 4).field("AMOUNT", 'N', 8, 2).field("DAY", 'D', 8).field("OK", 'L', 1);
        const char* keys[] = {"D", "C", "Z", "B", "Z", "Z", "Z", "Z", "C", "Z"};
        for (int i = 0; i < 10; ++i) w.record({keys[i], std::to_string(i + 1), "1.00", "20000101", "F"});
    }
};

struct IndexedKey {
    std::string key;
    uint32_t record;
};
const std::vector<IndexedKey> kIndexed = {{"B", 4}, {"C", 2}, {"C", 9}, {"D", 1}};

// The index file of `kind` over the keys (key length 2), as `name`.
std::string WriteCharIndex(const TempDir& dir, uint32_t kind, const std::vector<IndexedKey>& keys, bool descending,
                           const char* name) {
    switch (kind) {
        case INDEX_NDX:
        case INDEX_MDX: {
            MdxTagDef tagDef;
            tagDef.name = "KEY";
            tagDef.keyLength = 2;
            tagDef.expression = "KEY";
            for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, 2), k.record});
            return dir.write(name, kind == INDEX_NDX ? BuildNdx(tagDef).bytes : BuildMdx({tagDef}).bytes);
        }
        case INDEX_NTX: {
            NtxOptions o;
            o.keySize = 2;
            o.expression = "KEY";
            o.descending = descending;
            std::vector<NtxEntry> entries;
            for (const IndexedKey& k : keys) entries.push_back({k.key, k.record});
            return dir.write(name, NtxWriter(o).build(NtxBalanced(entries, 2)));
        }
        default: {
            FoxTagDef def;
            def.name = "KEY";
            def.keyLength = 2;
            def.descending = descending;
            for (const IndexedKey& k : keys) def.entries.push_back({FoxCharKey(k.key, 2), k.record});
            return dir.write(name, kind == INDEX_IDX ? FoxBuildIdx(def) : FoxBuildCdx({def}));
        }
    }
}

struct RangeCase {
    const char* what;
    const char* start;
    uint16_t startInclusive;
    const char* end;
    uint16_t endInclusive;
    std::vector<int32_t> records;
};
const RangeCase kStringRanges[] = {
    {"C to C", "C", 1, "C", 1, {2, 9}},
    {"after C to D", "C", 0, "D", 1, {1}},
    {"C to before D", "C", 1, "D", 0, {2, 9}},
    {"absent start", "BB", 1, "C", 1, {2, 9}},
    {"start before every key", "A", 1, "C", 1, {4, 2, 9}},
    {"no end", "C", 1, nullptr, 0, {2, 9, 1}},
    {"no start", nullptr, 0, "B", 1, {4}},
    {"start after every key", "E", 1, nullptr, 0, {}},
    {"exclusive start at the last key", "D", 0, nullptr, 0, {}},
    {"empty", "C", 1, "B", 1, {}},
};

RangeSpec MakeRange(uint16_t type, const void* start, uint16_t startInclusive, const void* end, uint16_t endInclusive) {
    RangeSpec r{};
    r.type = type;
    r.start = start;
    r.startInclusive = startInclusive;
    r.end = end;
    r.endInclusive = endInclusive;
    r.present = 1;
    return r;
}

class ActRangeTest : public ActReadTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ActRangeTest, StringRanges) {
    const uint32_t kind = GetParam();
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    const std::string index = WriteCharIndex(dir, kind, kIndexed, false, "R.IX");
    for (const RangeCase& c : kStringRanges) {
        SCOPED_TRACE(c.what);
        OpenData(table, dbf);
        OpenIndex(table, kind, index, "KEY");
        Layout l(data.w);
        l.want(1);
        IndexList list(0, kind);
        RangeSpec range = MakeRange(HOST_STRING, c.start, c.startInclusive, c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 1);
        EXPECT_EQ(ReadAll(l, 1), c.records);
        Close(table);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ActRangeTest, ::testing::Values(INDEX_NDX, INDEX_MDX, INDEX_NTX, INDEX_IDX));

TEST_F(ActReadTest, DescendingIndexSwapsTheBounds) {
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    const std::vector<IndexedKey> stored = {{"D", 1}, {"C", 9}, {"C", 2}, {"B", 4}};
    const std::string index = WriteCharIndex(dir, INDEX_NTX, stored, true, "R.NTX");
    struct Case {
        const char* start;
        uint16_t startInclusive;
        const char* end;
        uint16_t endInclusive;
        std::vector<int32_t> records;
    } cases[] = {
        {"B", 1, "C", 1, {9, 2, 4}},
        {"B", 0, "D", 1, {1, 9, 2}},
        {"B", 1, "C", 0, {4}},
        {nullptr, 0, "C", 1, {9, 2, 4}},
    };
    for (const Case& c : cases) {
        OpenData(table, dbf);
        OpenIndex(table, INDEX_NTX, index);
        Layout l(data.w);
        l.want(1);
        IndexList list(0, INDEX_NTX, false);
        RangeSpec range = MakeRange(HOST_STRING, c.start, c.startInclusive, c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(ReadAll(l, 1), c.records) << (c.start ? c.start : "-") << " " << c.end;
        Close(table);
    }
}

// Numeric and date ranges: the keys of field `field` of records 1-6 hold
// 6, 2, 5, 1, 4, 3 (numbers) or the days 2000-01-06 ... (dates).
struct TypedRange {
    const char* what;
    uint32_t kind;
    uint16_t type;  // host type of the bounds
};
const TypedRange kTypedRanges[] = {
    {"long on NTX", INDEX_NTX, HOST_LONG},   {"double on NTX", INDEX_NTX, HOST_DOUBLE},
    {"long on IDX", INDEX_IDX, HOST_LONG},   {"double on MDX", INDEX_MDX, HOST_DOUBLE},
    {"long on NDX", INDEX_NDX, HOST_LONG},   {"date on NDX", INDEX_NDX, HOST_DATE},
    {"date on MDX", INDEX_MDX, HOST_DATE},   {"date on NTX", INDEX_NTX, HOST_DATE},
    {"date on IDX", INDEX_IDX, HOST_DATE},
};

TEST_F(ActReadTest, NumericAndDateRanges) {
    const int values[] = {6, 2, 5, 1, 4, 3};
    DbfWriter w;
    w.field("ID", 'N', 4).field("NUM", 'N', 8, 2).field("DAY", 'D', 8);
    for (int i = 0; i < 6; ++i) {
        char day[16];
        std::snprintf(day, sizeof day, "200001%02d", values[i]);
        w.record({std::to_string(i + 1), std::to_string(values[i]) + ".00", day});
    }
    const std::string dbf = w.write(dir, "N.DBF");
    for (const TypedRange& c : kTypedRanges) {
        SCOPED_TRACE(c.what);
        const bool date = c.type == HOST_DATE;
        // Index entries in value order.
        std::vector<std::pair<int, uint32_t>> order;
        for (int v = 1; v <= 6; ++v)
            for (int i = 0; i < 6; ++i)
                if (values[i] == v) order.push_back({v, static_cast<uint32_t>(i + 1)});
        const int32_t day0 = DateToDayNumber(2000, 1, 0 + 1) - 1;  // the engine's number of 2000-01-00
        std::string path;
        if (c.kind == INDEX_NTX) {
            NtxOptions o;
            o.keySize = date ? 8 : 8;
            o.decimals = date ? 0 : 2;
            std::vector<NtxEntry> entries;
            for (auto& e : order) {
                char key[16];
                if (date) std::snprintf(key, sizeof key, "200001%02d", e.first);
                else std::snprintf(key, sizeof key, "%08.2f", static_cast<double>(e.first));  // Clipper: zero-padded
                entries.push_back({key, e.second});
            }
            path = dir.write("N.NTX", NtxWriter(o).build(NtxBalanced(entries, 2)));
        } else if (c.kind == INDEX_IDX) {
            FoxTagDef def;
            def.name = "NUM";
            def.keyLength = 8;
            def.pad = '\0';
            for (auto& e : order) def.entries.push_back({FoxNumKey(date ? day0 + e.first : e.first), e.second});
            path = dir.write("N.IDX", FoxBuildIdx(def));
        } else {
            MdxTagDef tagDef;
            tagDef.name = "NUM";
            tagDef.expression = date ? "DAY" : "NUM";
            if (c.kind == INDEX_MDX && !date) {
                tagDef.type = 'N';
                tagDef.keyLength = 12;
                for (auto& e : order) {
                    std::vector<uint8_t> key(12);
                    MdxNumberToKey(key.data(), e.first);
                    tagDef.keys.push_back({key, e.second});
                }
            } else {
                tagDef.type = c.kind == INDEX_MDX ? 'D' : 'N';
                tagDef.keyLength = 8;
                for (auto& e : order) tagDef.keys.push_back({DoubleKey(date ? day0 + e.first : e.first), e.second});
            }
            path = dir.write("N.IX", c.kind == INDEX_NDX ? BuildNdx(tagDef, true).bytes : BuildMdx({tagDef}).bytes);
        }
        OpenData(table, dbf);
        OpenIndex(table, c.kind, path, "NUM");
        Layout l(w);
        l.want(0);
        IndexList list(date ? 2 : 1, c.kind);
        // From 2 (exclusive) to 5 (inclusive): the records of 3, 4 and 5.
        int32_t longs[2] = {2, 5};
        double doubles[2] = {200.0, 500.0};
        int32_t days[2] = {CalendarDayNumber(2000, 1, 2), CalendarDayNumber(2000, 1, 5)};
        const void* start = date ? static_cast<const void*>(&days[0])
                                 : c.type == HOST_LONG ? static_cast<const void*>(&longs[0]) : &doubles[0];
        const void* end = date ? static_cast<const void*>(&days[1])
                               : c.type == HOST_LONG ? static_cast<const void*>(&longs[1]) : &doubles[1];
        RangeSpec range = MakeRange(c.type, start, 0, end, 1);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 1);
        EXPECT_EQ(ReadAll(l, 0), (std::vector<int32_t>{6, 5, 3}));
        Close(table);
    }
}

TEST_F(ActReadTest, LogicalRangeOrdersFalseBeforeTrue) {
    DbfWriter w;
    w.field("ID", 'N', 4).field("OK", 'L', 1);
    const char* flags[] = {"T", "F", "T", "F"};
    for (int i = 0; i < 4; ++i) w.record({std::to_string(i + 1), flags[i]});
    const std::string dbf = w.write(dir, "L.DBF");
    NtxOptions o;
    o.keySize = 1;
    o.expression = "OK";
    const std::string ntx = dir.write("L.NTX", NtxWriter(o).build(NtxLeaf({{"F", 2}, {"F", 4}, {"T", 1}, {"T", 3}})));
    struct Case {
        int32_t start, end;
        uint16_t startInclusive, endInclusive;
        std::vector<int32_t> records;
    } cases[] = {
        {0, 0, 1, 1, {2, 4}},
        {0, 1, 1, 1, {2, 4, 1, 3}},
        {0, 1, 0, 1, {1, 3}},
        {0, 1, 1, 0, {2, 4}},
        {1, 1, 1, 1, {1, 3}},
    };
    for (const Case& c : cases) {
        OpenData(table, dbf);
        OpenIndex(table, INDEX_NTX, ntx);
        Layout l(w);
        l.want(0);
        IndexList list(1, INDEX_NTX);
        RangeSpec range = MakeRange(HOST_LONG, &c.start, c.startInclusive, &c.end, c.endInclusive);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(ReadAll(l, 0), c.records) << c.start << c.startInclusive << c.end << c.endInclusive;
        Close(table);
    }
}

TEST_F(ActReadTest, ARangeThatCannotBePositionedIsIgnored) {
    RangeTable data;
    const std::string dbf = data.w.write(dir, "R.DBF");
    struct Case {
        const char* what;
        uint32_t kind;
        const char* tag;
        uint16_t type;
    } cases[] = {
        {"compound index", INDEX_CDX, "KEY", HOST_STRING},
        {"MDX without its tag", INDEX_MDX, nullptr, HOST_STRING},
        {"bound of no known type", INDEX_NTX, nullptr, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenData(table, dbf);
        OpenIndex(table, c.kind, WriteCharIndex(dir, c.kind, kIndexed, false, "R.IX"), c.tag);
        Layout l(data.w);
        l.want(1);
        IndexList list(0, c.kind);
        RangeSpec range = MakeRange(c.type, "C", 1, "C", 1);
        ASSERT_EQ(Init(l, &range, &list.info), DRV_OK);
        EXPECT_EQ(table.h.rangeActive, 0);
        EXPECT_EQ(ReadAll(l, 1), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        Close(table);
    }
}

// --- Raw group files --------------------------------------------------------------------

std::vector<uint8_t> RawRecord(char kind, uint32_t group, uint32_t owner, const std::string& name) {
    std::vector<uint8_t> r(160, ' ');
    r[4] = static_cast<uint8_t>(kind);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", group);
    std::memcpy(&r[14], hex, 8);
    std::snprintf(hex, sizeof hex, "%08x", owner);
    std::memcpy(&r[22], hex, 8);
    const std::string quoted = "\"" + name + "\"";
    std::memcpy(&r[38], quoted.data(), quoted.size());
    std::memcpy(&r[90], "\"About it \"", 11);
    return r;
}

struct RawFile {
    std::vector<uint8_t> bytes;
    RawFile() {
        const struct {
            char kind;
            uint32_t group;
            const char* name;
        } records[] = {{'g', 9, "Nine"}, {'x', 7, "skip"}, {'g', 7, "Seven \x82"}, {'h', 1, "skip"}, {'g', 7, "Again"}};
        for (auto& r : records) {
            std::vector<uint8_t> b = RawRecord(r.kind, r.group, 0xAB, r.name);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
    }
};

// The groups layout of a raw file's field list.
Layout RawLayout() {
    DbfWriter none;
    Layout l(none);
    l.pseudo("GROUP_ID", 'N', 8, HOST_DOUBLE, 8).pseudo("OWNER_ID", 'N', 8, HOST_DOUBLE, 8);
    l.pseudo("NAME", 'C', 52, HOST_STRING, 52).pseudo("DESCRIPTION", 'C', 52, HOST_STRING, 52);
    return l;
}

TEST_F(ActReadTest, RawFileDeliversOnlyGroupRecords) {
    OpenRaw(table, dir.write("G.MUD", RawFile().bytes));
    Layout l = RawLayout();
    l.want(0, true, true).want(1).want(2, true, true).want(3);
    ASSERT_EQ(Init(l), DRV_OK);
    // By group number, the count asked for or not.
    std::vector<std::string> names;
    for (Read r = Flat(l); r.got == 1; r = Next(l)) {
        names.push_back(l.text(2));
        EXPECT_EQ(l.dbl(1), 171.0 * 100);
        EXPECT_EQ(l.text(3), "About it");
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Seven \xE9", "Again", "Nine"}));
    uint32_t count = 0;
    ASSERT_EQ(NRecurringRecordsToRead(&table.h, &count, message), DRV_OK);
    EXPECT_EQ(count, 3u);
    names.clear();
    for (Read r = Flat(l); r.got == 1; r = Next(l)) {
        names.push_back(l.text(2));
        ASSERT_LT(names.size(), 10u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Seven \xE9", "Again", "Nine"}));
    EXPECT_EQ(l.dbl(0), 900.0);
    EXPECT_EQ(l.rawDbl(0), 900.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(2))), "Nine");
}

TEST_F(ActReadTest, RawFileLookupByGroupNumber) {
    OpenRaw(table, dir.write("G.MUD", RawFile().bytes));
    Layout l = RawLayout();
    l.want(2);
    IndexList list(0, INDEX_RAW);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    EXPECT_EQ(table.h.rawIndexCount, 3);
    const double seven = 7, eight = 8;
    Read r = Lookup(l, &seven, 'N', true);
    EXPECT_EQ(r.answer, DRV_OK);
    ASSERT_EQ(r.got, 1);
    EXPECT_EQ(l.text(2), "Seven \xE9");
    EXPECT_EQ(Lookup(l, &seven, 'N', false).got, 0);
    EXPECT_EQ(Lookup(l, &eight, 'N', true).got, 0);
}

// --- Lookups ---------------------------------------------------------------------------

// A table of contacts' history: field 0 the contact number (the index key),
// field 1 the entry's own number.
struct History {
    DbfWriter w;
    std::vector<IndexedKey> keys;  // 12-character keys in index order
    History() {
        w.field("CONTACT", 'N', 6).field("ID", 'N', 4).field("WHEN", 'D', 8).field("WHAT", 'C', 6);
        const int contacts[] = {42, 7, 42, 1000, 42, 7};
        for (int i = 0; i < 6; ++i)
            w.record({std::to_string(contacts[i]), std::to_string(i + 1), "1997010" + std::to_string(i + 1),
                      "w" + std::to_string(contacts[i])},
                     i == 4);
        for (int c : {7, 42, 1000})
            for (int i = 0; i < 6; ++i)
                if (contacts[i] == c) {
                    char key[16];
                    std::snprintf(key, sizeof key, "%12d", c);
                    keys.push_back({key, static_cast<uint32_t>(i + 1)});
                }
    }
};

std::string WriteKeyIndex(const TempDir& dir, uint32_t kind, const std::vector<IndexedKey>& keys, int length) {
    if (kind == INDEX_MDX) {
        MdxTagDef tagDef;
        tagDef.name = "CONTACT";
        tagDef.keyLength = length;
        for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, length), k.record});
        return dir.write("H.MDX", BuildMdx({tagDef}).bytes);
    }
    if (kind == INDEX_NDX) {
        MdxTagDef tagDef;
        tagDef.keyLength = length;
        for (const IndexedKey& k : keys) tagDef.keys.push_back({CharKey(k.key, length), k.record});
        return dir.write("H.NDX", BuildNdx(tagDef).bytes);
    }
    if (kind == INDEX_NTX) {
        NtxOptions o;
        o.keySize = static_cast<uint16_t>(length);
        std::vector<NtxEntry> entries;
        for (const IndexedKey& k : keys) entries.push_back({k.key, k.record});
        return dir.write("H.NTX", NtxWriter(o).build(NtxBalanced(entries, 2)));
    }
    FoxTagDef def;
    def.name = "CONTACT";
    def.keyLength = length;
    for (const IndexedKey& k : keys) def.entries.push_back({FoxCharKey(k.key, length), k.record});
    return dir.write(kind == INDEX_CDX ? "H.CDX" : "H.IDX", kind == INDEX_CDX ? FoxBuildCdx({def}) : FoxBuildIdx(def));
}

class ActLookupTest : public ActReadTest, public ::testing::WithParamInterface<uint32_t> {};

// Contact numbers as 12-character keys: MDX and CDX tags take the number,
// the other kinds the key text itself.
TEST_P(ActLookupTest, DeliversEachMatchThenEnds) {
    const uint32_t kind = GetParam();
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    OpenIndex(table, kind, WriteKeyIndex(dir, kind, h.keys, 14), "CONTACT");
    Layout l(h.w);
    l.want(1);
    IndexList list(0, kind);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK) << message;
    EXPECT_EQ(table.h.reading->keyLength, 13u);
    EXPECT_EQ(table.h.indexStepping, 0);
    const bool byNumber = kind == INDEX_MDX || kind == INDEX_CDX;
    struct Case {
        double number;
        const char* text;
        std::vector<int32_t> records;
    } cases[] = {
        {42, "          42  ", {1, 3}},  // record 5, deleted, ends the matches
        {7, "           7", {2, 6}},
        {1000, "        1000", {4}},
        {8, "           8", {}},
        {0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<int32_t> got;
        const void* key = byNumber ? static_cast<const void*>(&c.number) : c.text;
        const char type = byNumber ? 'N' : 'C';
        for (Read r = Lookup(l, key, type, true); r.got == 1; r = Lookup(l, key, type, false)) {
            EXPECT_EQ(r.answer, DRV_OK) << message;
            got.push_back(l.i32(1));
            ASSERT_LT(got.size(), 10u);
        }
        EXPECT_EQ(got, c.records);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ActLookupTest,
                         ::testing::Values(INDEX_NDX, INDEX_MDX, INDEX_NTX, INDEX_IDX, INDEX_CDX));

TEST_F(ActReadTest, LookupsOfDatesAndNumbersOnNtxAndIdx) {
    History h;
    const std::string dbf = h.w.write(dir, "H.HDB");
    for (uint32_t kind : {INDEX_NTX, INDEX_IDX}) {
        for (char type : {'D', 'N'}) {
            SCOPED_TRACE(testing::Message() << kind << type);
            // The index over WHEN (type D) or ID (type N): records 3 and 6
            // share their key.
            std::string path;
            const uint32_t order[] = {1, 2, 3, 6, 4, 5};
            const int value[] = {0, 1, 2, 3, 5, 6, 3};  // by record number
            if (kind == INDEX_NTX) {
                NtxOptions o;
                o.keySize = 8;
                std::vector<NtxEntry> entries;
                for (uint32_t r : order) {
                    char key[16];
                    if (type == 'D') std::snprintf(key, sizeof key, "1997010%d", value[r]);
                    else std::snprintf(key, sizeof key, "%08d", value[r]);  // Clipper: zero-padded
                    entries.push_back({key, r});
                }
                path = dir.write(type == 'D' ? "D.NTX" : "N.NTX", NtxWriter(o).build(NtxBalanced(entries, 3)));
            } else {
                FoxTagDef def;
                def.keyLength = 8;
                def.pad = '\0';
                for (uint32_t r : order)
                    def.entries.push_back(
                        {FoxNumKey(type == 'D' ? DateToDayNumber(1997, 1, value[r]) : value[r]), r});
                path = dir.write(type == 'D' ? "D.IDX" : "N.IDX", FoxBuildIdx(def));
            }
            OpenData(table, dbf);
            OpenIndex(table, kind, path);
            Layout l(h.w);
            l.want(1);
            IndexList list(type == 'D' ? 2 : 1, kind);
            ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
            const char* date = "19970103";
            const double number = 3;
            const void* key = type == 'D' ? static_cast<const void*>(date) : &number;
            std::vector<int32_t> got;
            for (Read r = Lookup(l, key, type, true); r.got == 1; r = Lookup(l, key, type, false)) {
                got.push_back(l.i32(1));
                ASSERT_LT(got.size(), 10u);
            }
            EXPECT_EQ(got, (std::vector<int32_t>{3, 6}));
            Close(table);
        }
    }
}

TEST_F(ActReadTest, TextLookupsCompareWithTheSoughtText) {
    DbfWriter w;
    w.field("NAME", 'C', 10).field("ID", 'N', 4);
    w.record({"Smith", "1"}).record({"Smithers", "2"}).record({"Smith", "3"}).record({"Jones", "4"});
    OpenData(table, w.write(dir, "N.DBF"));
    NtxOptions o;
    o.keySize = 10;
    std::vector<NtxEntry> entries = {{"Jones", 4}, {"Smith", 1}, {"Smith", 3}, {"Smithers", 2}};
    OpenIndex(table, INDEX_NTX, dir.write("N.NTX", NtxWriter(o).build(NtxBalanced(entries, 2))));
    Layout l(w);
    l.want(1);
    IndexList list(0, INDEX_NTX);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    char key[] = "Smith     ";
    std::vector<int32_t> got;
    for (Read r = Lookup(l, key, 'C', true); r.got == 1; r = Lookup(l, key, 'C', false)) {
        got.push_back(l.i32(1));
        ASSERT_LT(got.size(), 10u);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{1, 3}));
    EXPECT_STREQ(key, "Smith     ");  // the caller's text is left as it was
}

// --- Memo fields -----------------------------------------------------------------------

TEST_F(ActReadTest, MemoTextsInTheRecordBufferAreFetchedAndFreed) {
    MemoWriter memo(MemoWriter::Layout::Dbase3);
    const uint32_t block = memo.add("Hello \x82");
    dir.write("M.DBT", memo.bytes());
    DbfWriter w;
    w.field("ID", 'N', 4).field("NOTES", 'M', 10);
    w.record({"1", std::to_string(block)}).record({"2", ""});
    OpenData(table, w.write(dir, "M.DBF"));
    OpenMemo(table, MEMO_DBT, dir.file("M.DBT"), kDataMode);
    Layout l(w);
    l.host(1, HOST_STRING, 4).want(1);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    uint32_t text = 0;
    const uint32_t slot = l.u32(1);
    ASSERT_EQ(FetchMemoField(&slot, &text, message), DRV_OK);
    ASSERT_NE(text, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(text)), "Hello \x82");
    EXPECT_EQ(FreeMemoField(&text, message), DRV_OK);
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(l.u32(1), 0u);  // no memo
    uint32_t none = 0;
    EXPECT_EQ(FreeMemoField(&none, message), DRV_OK);
}

TEST_F(ActReadTest, MemoTextWithoutAMemoFileIsAnInvalidRequest) {
    DbfWriter w;
    w.field("NOTES", 'M', 10);
    w.record({"3"});
    OpenData(table, w.write(dir, "M.DBF"));
    Layout l(w);
    l.host(0, HOST_STRING, 4).want(0);
    ASSERT_EQ(Init(l), DRV_OK);
    EXPECT_EQ(Flat(l).answer, DRV_INVALID);
}

struct PersistentCase {
    const char* what;
    MemoWriter::Layout layout;
    uint32_t kind;
    uint32_t mode;
};
const PersistentCase kPersistent[] = {
    {"dBASE III", MemoWriter::Layout::Dbase3, MEMO_DBT, 0x0501},
    {"dBASE IV", MemoWriter::Layout::Dbase4, MEMO_DBT, 0x0502},
    {"FoxPro", MemoWriter::Layout::Fox, MEMO_FPT, 0x0500},
};

TEST_F(ActReadTest, PersistentMemoTurnsSoftBreaksIntoCarriageReturns) {
    for (const PersistentCase& c : kPersistent) {
        SCOPED_TRACE(c.what);
        MemoWriter memo(c.layout, 64);
        const uint32_t block = memo.add("one\x8D\ntwo \x82\r\nend\x8D");
        dir.write("P.MEM", memo.bytes());
        DbfWriter w;
        w.field("NOTES", 'M', 10);
        w.record({std::to_string(block)});
        OpenData(table, w.write(dir, "P.DBF"));
        OpenMemo(table, c.kind, dir.file("P.MEM"), c.mode);
        for (uint16_t convert : {1, 0}) {
            table.h.convertMemo = convert;
            char* text = nullptr;
            ASSERT_EQ(FetchPersistentMemoField(&table.h, &block, &text, message), DRV_OK) << message;
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, convert ? "one\r\ntwo \xE9\r\nend\xEC" : "one\r\ntwo \x82\r\nend\x8D");
            uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
            EXPECT_EQ(FreePersistentMemoField(&table.h, &slot, message), DRV_OK);
        }
        const uint32_t zero = 0;
        char* text = reinterpret_cast<char*>(1);
        EXPECT_EQ(FetchPersistentMemoField(&table.h, &zero, &text, message), DRV_OK);
        EXPECT_EQ(text, nullptr);
        // A block beyond the file is the memo file's failure.
        const uint32_t beyond = 5000;
        EXPECT_EQ(FetchPersistentMemoField(&table.h, &beyond, &text, message), DRV_FAILED);
        EXPECT_EQ(text, nullptr);
        EXPECT_STRNE(message, "");
        Close(table);
    }
}

TEST_F(ActReadTest, SoftBreaksAreResolvedThroughALongMemo) {
    std::string long_text(70000, 'x');
    long_text.replace(69000, 2, "\x8D\n");
    long_text.replace(10, 2, "\x8D\n");
    MemoWriter memo(MemoWriter::Layout::Dbase4);
    const uint32_t block = memo.add(long_text);
    dir.write("L.DBT", memo.bytes());
    DbfWriter w;
    w.field("NOTES", 'M', 10);
    w.record({std::to_string(block)});
    OpenData(table, w.write(dir, "L.DBF"));
    OpenMemo(table, MEMO_DBT, dir.file("L.DBT"), 0x0502);
    char* text = nullptr;
    ASSERT_EQ(FetchPersistentMemoField(&table.h, &block, &text, message), DRV_OK) << message;
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(std::strlen(text), 70000u);
    EXPECT_EQ(text[10], '\r');
    EXPECT_EQ(text[69000], '\r');
    uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
    FreePersistentMemoField(&table.h, &slot, message);
    EXPECT_EQ(slot, 0u);
}

// --- Notes --------------------------------------------------------------------------------

// A notes table: 13 fields as ACT! keeps them; field 0 the contact, 1 the
// note's number, 2 the text's length, 3 the group, 4 the text, 5 a date,
// 6 a number.
struct Notes {
    DbfWriter w;
    Notes() {
        w.field("CONTACT", 'N', 6).field("NUMBER", 'N', 6).field("LENGTH", 'N', 4).field("GROUP", 'N', 4);
        w.field("TEXT", 'C', 200).field("WHEN", 'D', 8).field("USER", 'N', 6);
        for (int i = 7; i < 13; ++i) w.field("F" + std::to_string(i), 'C', 2);
    }
    void add(int contact, int number, int length, int group, const std::string& text, bool deleted = false) {
        w.record({std::to_string(contact), std::to_string(number), std::to_string(length), std::to_string(group),
                  text, "19970315", "7"},
                 deleted);
    }
};

Layout NotesLayout(const DbfWriter& w) {
    Layout l(w);
    l.fields[4].typeLetter = 0;
    l.host(4, HOST_MEMO, 4);
    l.pseudo("SortNotes", 'C', 48, HOST_STRING, 48);
    return l;
}

TEST_F(ActReadTest, NotesSortKey) {
    Notes n;
    n.w.record({"42", "1001", "3", "12", "abc", "19970315", "7"});
    n.w.record({"", "", "", "", "", "", ""});
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    Layout l = NotesLayout(n.w);
    l.want(0).want(13, true, true);
    ASSERT_EQ(Init(l), DRV_OK);
    ASSERT_EQ(Flat(l).got, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(13)), 48),
              "000000000042" "19970315" "000000000007" "0012" "000000001001");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.rawAt(13)), 48),
              "000000000042" "19970315" "000000000007" "0012" "000000001001");
    ASSERT_EQ(Next(l).got, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(l.at(13)), 48),
              "000000000000" "        " "000000000000" "0000" "000000000000");
}

TEST_F(ActReadTest, NoteListsInTheNoteFile) {
    Notes n;
    for (int i = 1; i <= 10; ++i) n.add(1, i, 3, 1, "r" + std::to_string(i));
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    HGLOBAL a = NewNoteList(7);
    ASSERT_NE(a, nullptr);
    for (uint32_t r = 8; r < 30; ++r) ASSERT_TRUE(AppendNoteList(&a, r));  // grows past its first 10 words
    HGLOBAL b = NewNoteList(3);
    EXPECT_EQ(WriteNoteList(&table.h, a), 4u);
    EXPECT_EQ(WriteNoteList(&table.h, b), 4u + 4 + 4 * 23);
    const std::string path = NoteFilePath(&table.h);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 4u + 4 + 4 * 23 + 8);
    HGLOBAL back = ReadNoteList(&table.h, 4);
    ASSERT_NE(back, nullptr);
    const uint32_t* words = static_cast<const uint32_t*>(GlobalLock(back));
    EXPECT_EQ(words[0], 23u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[23], 29u);
    GlobalUnlock(back);
    EXPECT_EQ(ReadNoteList(&table.h, 6), nullptr);    // no list starts there whole
    EXPECT_EQ(ReadNoteList(&table.h, 5000), nullptr);
    DriverGlobalFree(a);
    DriverGlobalFree(b);
    DriverGlobalFree(back);
    EXPECT_EQ(TermDataFileForReading(&table.h, message), DRV_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(table.h.noteFile, 0u);
}


TEST_F(ActReadTest, NoteListFileInATemporaryDirectoryOfAnyLength) {
    std::string deep = dir.path();
    while (deep.size() < 200) deep += "/abcdefghijklmnopqrstuvwxyz";
    std::filesystem::create_directories(deep);
    Notes n;
    n.add(1, 1, 1, 1, "a");
    OpenData(table, n.w.write(dir, "N.NDB"));
    {
#if defined(_WIN32)
        ScopedEnvironment tmp("TMP", deep);
#else
        ScopedEnvironment tmp("TMPDIR", deep);
#endif
        HGLOBAL list = NewNoteList(1);
        EXPECT_EQ(WriteNoteList(&table.h, list), 4u);
        EXPECT_EQ(WriteNoteList(&table.h, list), 12u);
        DriverGlobalFree(list);
    }
    const std::string path = NoteFilePath(&table.h);
    EXPECT_GT(path.size(), sizeof table.h.notePath);
    // Windows gives the directory back in its own spelling (backslashes).
    EXPECT_TRUE(std::filesystem::exists(path));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(path).parent_path(), deep, ec)) << path;
    HGLOBAL back = ReadNoteList(&table.h, 12);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(GlobalLock(back))[1], 1u);
    GlobalUnlock(back);
    DriverGlobalFree(back);
    EXPECT_EQ(TermDataFileForReading(&table.h, message), DRV_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
}

struct JoinCase {
    const char* what;
    std::vector<uint32_t> list;
    std::string joined;  // empty: no text
};

TEST_F(ActReadTest, JoinsTheNotesOfAListLastEntryFirst) {
    Notes n;
    const std::string long_note(180, 'L');
    // Records 1-9: 7 "abc" (3), 9 "de" (2), 2 "xy" with length 5, 3 length 0,
    // 4 deleted, 5 a long note, 6 "pqrs" cut to 2.
    n.add(1, 1, 1, 1, "z");
    n.add(1, 2, 5, 1, std::string("xy\0zz", 5));
    n.add(1, 3, 0, 1, "nothing");
    n.add(1, 4, 3, 1, "del", true);
    n.add(1, 5, 180, 1, long_note);
    n.add(1, 6, 2, 1, "pqrs");
    n.add(1, 7, 3, 1, "abc");
    n.add(1, 8, 1, 1, "q");
    n.add(1, 9, 2, 1, "de");
    OpenData(table, n.w.write(dir, "N.NDB"));
    table.h.notesTable = 1;
    const JoinCase cases[] = {
        {"7 then 9", {7, 9}, "deabc"},
        {"a short note does not cut the rest", {7, 2, 9}, "dexyabc"},
        {"a length of 0 adds nothing", {3, 7}, "abc"},
        {"a deleted note is left out", {7, 4, 9}, "deabc"},
        {"a note beyond the list's table", {7, 99, 9}, "deabc"},
        {"long notes whole", {5, 1}, "z" + long_note},
        {"cut to the length field", {6}, "pq"},
        {"nothing readable", {3, 4}, ""},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL list = NewNoteList(c.list[0]);
        for (size_t i = 1; i < c.list.size(); ++i) ASSERT_TRUE(AppendNoteList(&list, c.list[i]));
        const uint32_t offset = WriteNoteList(&table.h, list);
        DriverGlobalFree(list);
        ASSERT_NE(offset, 0u);
        char* text = nullptr;
        ASSERT_EQ(FetchPersistentMemoField(&table.h, &offset, &text, message), DRV_OK);
        EXPECT_EQ(std::string(text ? text : ""), c.joined);
        uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        EXPECT_EQ(FreePersistentMemoField(&table.h, &slot, message), DRV_OK);
        EXPECT_EQ(slot, 0u);
    }
}

// The notes of contacts 41 to 44 on a compound tag whose key is the contact
// number (12 characters) followed by the note's number. Contact 41's group
// begins the tag and contact 44's ends it, so that a group also ends at
// either end of the tag.
TEST_F(ActReadTest, LookupsGatherTheEntriesOfANote) {
    Notes n;
    struct Entry {
        int contact, number, group;
        const char* text;
        bool deleted;
    } entries[] = {
        {42, 1, 5, "aa", false}, {42, 2, 5, "bb", false}, {43, 3, 2, "other", false},
        {42, 3, 5, "cc", false}, {42, 4, 8, "dd", false}, {41, 9, 8, "be", false},
        {44, 1, 3, "xx", false}, {44, 2, 3, "yy", false}, {41, 10, 8, "fore", false},
    };
    for (const Entry& e : entries)
        n.add(e.contact, e.number, static_cast<int>(std::strlen(e.text)), e.group, e.text, e.deleted);
    const std::string dbf = n.w.write(dir, "N.NDB");
    // Per contact: the note numbers delivered and their joined texts, for an
    // ascending and a descending tag. The group is delivered as its last
    // entry with the texts joined last entry first; a descending tag gives
    // the same groups from the other end.
    const struct {
        double contact;
        std::vector<int32_t> numbers, numbersDescending;
        std::vector<std::string> texts, textsDescending;
    } cases[] = {
        {42, {3, 4}, {4, 1}, {"ccbbaa", "dd"}, {"dd", "aabbcc"}},
        {44, {2}, {1}, {"yyxx"}, {"xxyy"}},
        {41, {10}, {9}, {"forebe"}, {"before"}},
    };
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        FoxTagDef def;
        def.name = "CONTACT";
        def.keyLength = 16;
        def.descending = descending;
        // Stored in ascending order; a descending tag is walked backwards.
        const uint32_t order[] = {6, 9, 1, 2, 4, 5, 3, 7, 8};
        for (uint32_t r : order) {
            const Entry& e = entries[r - 1];
            char key[32];
            std::snprintf(key, sizeof key, "%12d%04d", e.contact, e.number);
            def.entries.push_back({key, r});
        }
        OpenData(table, dbf);
        table.h.notesTable = 1;
        OpenIndex(table, INDEX_CDX, dir.write("N.CDX", FoxBuildCdx({def})), "CONTACT");
        Layout l = NotesLayout(n.w);
        l.want(1).want(4);
        IndexList list(0, INDEX_CDX, !descending);
        ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK) << message;
        EXPECT_EQ(table.h.reading->ascending, descending ? 0 : 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.contact);
            std::vector<int32_t> numbers;
            std::vector<std::string> texts;
            for (Read r = Lookup(l, &c.contact, 'N', true); r.got == 1; r = Lookup(l, &c.contact, 'N', false)) {
                EXPECT_EQ(r.answer, DRV_OK) << message;
                numbers.push_back(l.i32(1));
                const uint32_t value = l.u32(4);
                char* text = nullptr;
                ASSERT_EQ(FetchPersistentMemoField(&table.h, &value, &text, message), DRV_OK);
                texts.push_back(text ? text : "");
                uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
                FreePersistentMemoField(&table.h, &slot, message);
                ASSERT_LT(numbers.size(), 10u);
            }
            EXPECT_EQ(numbers, descending ? c.numbersDescending : c.numbers);
            EXPECT_EQ(texts, descending ? c.textsDescending : c.texts);
            EXPECT_EQ(table.h.pendingNotes, 0u);
        }
        Close(table);
    }
}

TEST_F(ActReadTest, AFirstMatchThatIsDeletedEndsTheLookup) {
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    // Only record 5 (deleted) and record 6 carry the key 99.
    OpenIndex(table, INDEX_MDX, WriteKeyIndex(dir, INDEX_MDX, {{"          99", 5}, {"          99", 6}}, 12),
              "CONTACT");
    Layout l(h.w);
    l.want(1);
    IndexList list(0, INDEX_MDX);
    ASSERT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_OK);
    const double key = 99;
    Read r = Lookup(l, &key, 'N', true);
    EXPECT_EQ(r.answer, DRV_OK);
    EXPECT_EQ(r.got, 0);
}

TEST_F(ActReadTest, LookupWithoutAnOpenTagIsAnInvalidRequest) {
    History h;
    OpenData(table, h.w.write(dir, "H.HDB"));
    OpenIndex(table, INDEX_MDX, WriteKeyIndex(dir, INDEX_MDX, h.keys, 12));
    Layout l(h.w);
    l.want(1);
    IndexList list(0, INDEX_MDX);
    EXPECT_EQ(InitDataFileAndIndexForReading2(&table.h, l.Info(), &list.info, 0, message), DRV_INVALID);
    EXPECT_EQ(table.h.reading, nullptr);
    EXPECT_EQ(table.h.indexStepping, 0);
}

}  // namespace
