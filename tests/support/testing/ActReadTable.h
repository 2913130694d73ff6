// The reading tests' common ground: a table opened through the engine's own
// calls and laid out as the open and the report engine would lay it out (the
// DataFileHandle, the field list with the two buffers, the index list), and
// a fixture that checks that nothing of a read stays behind. Shared by the
// reading suites of record delivery, ranges, lookups and memo fields.
#pragma once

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
#include "DriverLibrary.h"
#include "Fixtures.h"
#include "FoxWriter.h"
#include "LeftBehind.h"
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
#include "driver/KINDS.h"

namespace act_read {

inline constexpr uint32_t kDataMode = 0x0501;
inline constexpr uint32_t kIndexMode = 0x0500;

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
inline void OpenData(Table& t, const std::string& path, int32_t opened = XB_OK) {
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

inline void OpenRaw(Table& t, const std::string& path) {
    HFILE file = _lopen(path.c_str(), OF_SHARE_DENY_NONE);
    ASSERT_NE(file, HFILE_ERROR);
    t.h.dataHandle = static_cast<uint32_t>(file);
    t.h.indexHandle = file;
    t.h.rawFile = 1;
    t.h.indexKind = INDEX_RAW;
    t.h.indexNameNotOwned = 1;
    t.h.convertFields = t.h.convertMemo = 1;
    t.open = true;
}

// Opens `path` as index `kind` (with `tag` for MDX and CDX).
inline void OpenIndex(Table& t, uint32_t kind, const std::string& path, const char* tag = nullptr) {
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
                t.h.tagHandle = tagHandle;
                t.h.tagOpen = 1;
            }
            break;
        default:
            FAIL() << "kind " << kind;
    }
    t.h.indexKind = kind;
    t.h.indexHandle = index;
}

inline void OpenMemo(Table& t, uint32_t kind, const std::string& path, uint32_t mode) {
    int32_t memo = -1;
    if (kind == MEMO_FPT) ASSERT_EQ(FptOpen(&memo, path.c_str(), mode), XB_OK);
    else ASSERT_EQ(DbtOpen(&memo, path.c_str(), mode), XB_OK);
    t.h.memoKind = kind;
    t.h.memoHandle = static_cast<uint32_t>(memo);
}

// Ends the reading and closes what the open would close.
inline void Close(Table& t) {
    if (!t.open) return;
    char message[kMessageSize];
    EXPECT_EQ(TermDataFileForReading(&t.h, message), DRV_OK);
    DataFileHandle& h = t.h;
    if (h.memoHandle) {
        if (h.memoKind == MEMO_FPT) FptClose(static_cast<int32_t>(h.memoHandle));
        else DbtClose(static_cast<int32_t>(h.memoHandle));
    }
    const IndexKindRow* row = KindRow(h.indexKind);
    if (row && row->close) CloseIndexFiles(row, h.indexHandle, h.tagOpen != 0, h.tagHandle);
    if (h.rawFile) _lclose(static_cast<HFILE>(h.dataHandle));
    else DataClose(static_cast<int32_t>(h.dataHandle));
    t.open = false;
}

// One answer of a read: the code, *gotRecord and the skipped count (the
// same record as the report engine's side of DriverLibrary.h, so that a
// suite may hold cases of both sides).
using Read = ::Read;

class ActReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitPhysicalDatabase(message), DRV_OK);
        held = HeldCounts::Linked();
    }
    void TearDown() override {
        Close(table);
        // Nothing of a read stays behind.
        EXPECT_TRUE(NothingLeftBehind(held, HeldCounts::Linked()));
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
    HeldCounts held;
};

// A key as an index holds it, with the record it points to.
struct IndexedKey {
    std::string key;
    uint32_t record;
};

}  // namespace act_read
