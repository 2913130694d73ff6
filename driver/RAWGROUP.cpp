// The raw .MUD group file of ACT!: a file of 160-byte records without a
// header, of which the records of kind 'g' are the groups. It has no engine
// and no index: the driver reads it itself, in file order, or in group order
// through a record index it builds (the lookups seek a group there).
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "../c_all/ENGINE.h"
#include "DRIVER.h"
#include "READING.h"

namespace {

// Raw .MUD group file: 160-byte records without a header.
//   OFFSET SIZE DESCRIPTION
//    4      1   record kind: only 'g' records are groups
//   14      8   GROUP_ID, eight hexadecimal characters      (field 0)
//   22      8   OWNER_ID, eight hexadecimal characters      (field 1)
//   38     52   NAME, "text" between double quotes           (field 2)
//   90     52   DESCRIPTION, as NAME                         (field 3)
constexpr uint32_t kRawRecordSize = 160;
constexpr uint32_t kRawKindOffset = 4;
constexpr uint8_t kRawGroupKind = 'g';
constexpr uint32_t kRawIndexGrowth = 25;
constexpr uint32_t kRawIndexMaximum = 0xFFFF;  // the entry count is 16 bits
struct RawField {
    uint32_t offset;
    uint32_t width;
};
constexpr RawField kRawFields[] = {{14, 8}, {22, 8}, {38, 52}, {90, 52}};
constexpr uint16_t kRawFieldCount = sizeof kRawFields / sizeof kRawFields[0];

// The value of up to eight hexadecimal characters (reading stops at the
// first other character).
uint32_t HexValue(const uint8_t* p, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t k = 0; k < width; ++k) {
        const uint8_t c = p[k];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        value = value * 16 + digit;
    }
    return value;
}

// The text of a quoted raw field: the bytes after its first byte (the
// opening quote) up to the last double quote of the field; empty when no
// quote follows the first byte. At most size - 1 bytes and a zero byte.
void QuotedText(const uint8_t* field, uint32_t width, char* out, uint32_t size) {
    uint32_t end = 0;
    for (uint32_t k = width; k-- > 1;) {
        if (field[k] == '"') {
            end = k;
            break;
        }
    }
    uint32_t length = end > 1 ? end - 1 : 0;
    if (length > size - 1) length = size - 1;
    std::memcpy(out, field + 1, length);
    std::memset(out + length, 0, size - length);
}

int CompareRawEntries(const void* a, const void* b) {
    const RawIndexEntry* x = static_cast<const RawIndexEntry*>(a);
    const RawIndexEntry* y = static_cast<const RawIndexEntry*>(b);
    const int32_t gx = static_cast<int32_t>(x->group), gy = static_cast<int32_t>(y->group);
    if (gx != gy) return gx < gy ? -1 : 1;
    return x->ordinal < y->ordinal ? -1 : x->ordinal > y->ordinal ? 1 : 0;
}

// Converts the picks of one raw record into the two buffers.
void ConvertRawFields(DataFileHandle* handle, const uint8_t* rec, uint8_t* record, uint8_t* raw, uint16_t* rawNulls) {
    const ReadingState* s = handle->reading;
    for (uint32_t i = 0; i < s->recordPickCount; ++i) {
        const FieldPick& p = s->recordPicks[i];
        if (p.field >= kRawFieldCount || !record || p.length == 0) continue;
        const RawField& f = kRawFields[p.field];
        uint8_t* dest = record + p.offset;
        switch (Upper(p.typeLetter)) {
            case 'C': {
                char* text = reinterpret_cast<char*>(dest);
                QuotedText(rec + f.offset, f.width, text, p.length);
                if (handle->convertFields) OemToCharA(text, text);
                TrimText(text, p.length);
                break;
            }
            case 'N':
                PutDouble(dest, static_cast<double>(HexValue(rec + f.offset, f.width)) * 100.0);
                break;
            default:
                break;
        }
    }
    for (uint32_t i = 0; i < s->rawPickCount; ++i) {
        const FieldPick& p = s->rawPicks[i];
        if (rawNulls) rawNulls[i] = 0;
        if (p.field >= kRawFieldCount || !raw || p.length == 0) continue;
        const RawField& f = kRawFields[p.field];
        uint8_t* dest = raw + p.offset;
        switch (Upper(p.typeLetter)) {
            case 'C':
                QuotedText(rec + f.offset, f.width, reinterpret_cast<char*>(dest), p.length);
                break;
            case 'N':
                PutDouble(dest, static_cast<double>(HexValue(rec + f.offset, f.width)) * 100.0);
                break;
            default:
                break;
        }
    }
}

// Reads the raw record at the file's position. 1 when a whole record was
// read; 0 at the end of the file (nothing left, or a record that the file's
// end cuts short); -1 when the read failed, or came back short although the
// file holds the whole record: the engine's read failure, XB_E_READ.
int ReadRawRecord(HFILE file, uint8_t* rec) {
    const UINT got = SYSCALL(_lread)(file, rec, kRawRecordSize);
    if (got == kRawRecordSize) return 1;
    if (got != static_cast<UINT>(HFILE_ERROR)) {
        // A read moves the position past what it delivered.
        const LONG here = SYSCALL(_llseek)(file, 0, 1);
        const LONG end = here == HFILE_ERROR ? HFILE_ERROR : SYSCALL(_llseek)(file, 0, 2);
        if (end != HFILE_ERROR && end - (here - static_cast<LONG>(got)) < static_cast<LONG>(kRawRecordSize)) return 0;
    }
    return -1;
}

}  // namespace

uint32_t DeliverRawRecord(DataFileHandle* handle, uint8_t* record, uint8_t* raw, uint16_t* rawNulls,
                          uint16_t* gotRecord, char* message) {
    ReadingState* s = handle->reading;
    const HFILE file = RawFile(handle);
    uint8_t rec[kRawRecordSize];
    if (handle->rawIndex) {
        // Every delivery but the one the reading stands on steps on, in
        // flat and lookup reading alike: the reads of a group file end.
        if (!s->positioned) ++s->currentRecord;
        const uint32_t entry = s->currentRecord > 0 ? s->currentRecord - 1 : 0;
        if (entry >= handle->rawIndexCount) return DRV_OK;
        const LONG offset = static_cast<LONG>(handle->rawIndex[entry].ordinal * kRawRecordSize);
        if (SYSCALL(_llseek)(file, offset, 0) != offset) return ReportEngineFailure(XB_E_REPOSITION, message);
        const int read = ReadRawRecord(file, rec);
        if (read < 0) return ReportEngineFailure(XB_E_READ, message);
        if (read == 0 || rec[kRawKindOffset] != kRawGroupKind) return DRV_OK;
    } else {
        do {
            const int read = ReadRawRecord(file, rec);
            if (read < 0) return ReportEngineFailure(XB_E_READ, message);
            if (read == 0) return DRV_OK;
        } while (rec[kRawKindOffset] != kRawGroupKind);
    }
    s->positioned = 0;
    *gotRecord = 1;
    ConvertRawFields(handle, rec, record, raw, rawNulls);
    return DRV_OK;
}

uint32_t BuildRawIndex(DataFileHandle* handle, char* message) {
    DriverFree(handle->rawIndex);
    handle->rawIndex = nullptr;
    handle->rawIndexCount = 0;
    const HFILE file = RawFile(handle);
    if (SYSCALL(_llseek)(file, 0, 0) != 0) return ReportEngineFailure(XB_E_REPOSITION, message);
    uint32_t capacity = kRawIndexGrowth, count = 0;
    RawIndexEntry* entries = static_cast<RawIndexEntry*>(DriverAlloc(capacity * sizeof(RawIndexEntry)));
    if (!entries) return DRV_NO_MEMORY;
    uint8_t rec[kRawRecordSize];
    int read = 0;
    for (uint32_t ordinal = 0; count < kRawIndexMaximum && (read = ReadRawRecord(file, rec)) > 0; ++ordinal) {
        if (rec[kRawKindOffset] != kRawGroupKind) continue;
        if (count == capacity) {
            RawIndexEntry* grown =
                static_cast<RawIndexEntry*>(DriverAlloc((capacity + kRawIndexGrowth) * sizeof(RawIndexEntry)));
            if (!grown) {
                DriverFree(entries);
                return DRV_NO_MEMORY;
            }
            std::memcpy(grown, entries, count * sizeof(RawIndexEntry));
            DriverFree(entries);
            entries = grown;
            capacity += kRawIndexGrowth;
        }
        entries[count++] = {HexValue(rec + kRawFields[0].offset, kRawFields[0].width), ordinal};
    }
    if (read < 0) {
        DriverFree(entries);
        return ReportEngineFailure(XB_E_READ, message);
    }
    std::qsort(entries, count, sizeof(RawIndexEntry), CompareRawEntries);
    handle->rawIndex = entries;
    handle->rawIndexCount = static_cast<uint16_t>(count);
    return DRV_OK;
}
