// Reading a table: the init exports with the optional range of values on
// the chosen index, record delivery with the conversion of every field into
// the report engine's value forms, the end test of a range, the driver's
// day-number calendar, the raw .MUD group files, and the end of reading.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/FOX.h"
#include "../c_all/MDX.h"
#include "../c_all/MEMO.h"
#include "../c_all/NTX.h"
#include "CALENDAR.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "KINDS.h"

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

void Put16(uint8_t* dest, uint16_t value) { std::memcpy(dest, &value, sizeof value); }
void Put32(uint8_t* dest, uint32_t value) { std::memcpy(dest, &value, sizeof value); }
void PutDouble(uint8_t* dest, double value) { std::memcpy(dest, &value, sizeof value); }

void SetNull(uint16_t* nulls, uint32_t i) {
    if (nulls) nulls[i] = 1;
}

// The number a long or double range bound stands for (a double bound holds
// the value times 100).
double BoundNumber(const void* value, uint16_t type) {
    if (type == HOST_LONG) {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    double number;
    std::memcpy(&number, value, sizeof number);
    return number / 100.0;
}

// Replaces the blanks that end the text held in the first size - 1 bytes
// by zero bytes; sizes 0 and 1 do nothing.
void TrimText(char* text, uint32_t size) {
    if (size < 2) return;
    size_t end = strnlen(text, size - 1);
    while (end > 0 && text[end - 1] == ' ') text[--end] = '\0';
}

// The same for a text whose length is known to be `end`.
void TrimTextOf(char* text, size_t end) {
    while (end > 0 && text[end - 1] == ' ') text[--end] = '\0';
}

// The natural value of a field of the record in hand, as GetField gives it.
// `d` is the data file already selected for this record: a field it has is
// taken straight from its record image without selecting the handle again;
// any other gets GetField's own failure.
int32_t NaturalValue(DataFile* d, int32_t data, uint32_t field, void* dest) {
    if (field < static_cast<uint32_t>(d->fieldCount))
        return ConvertField(d, dest, static_cast<int32_t>(field), DataFieldType(d, static_cast<int32_t>(field)));
    return GetField(data, static_cast<int32_t>(field), dest);
}

// A value truncated toward zero into 32 bits; values beyond the range give
// the nearest limit, NaN gives 0.
int32_t TruncateToLong(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The day number of eight digits YYYYMMDD; -1 for anything else (a blank
// date among them).
int32_t DigitDateDayNumber(const char* text) {
    for (int k = 0; k < 8; ++k)
        if (text[k] < '0' || text[k] > '9') return -1;
    const int32_t year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    const int32_t month = (text[4] - '0') * 10 + (text[5] - '0');
    const int32_t day = (text[6] - '0') * 10 + (text[7] - '0');
    return CalendarDayNumber(year, month, day);
}

// YYYYMMDD and a zero byte of a day number (kDayTextSize bytes of room; a
// year outside 0-9999 gives a text that no date key accepts).
constexpr size_t kDayTextSize = 24;
void DayNumberText(int32_t dayNumber, char* text) {
    int16_t year = 0, month = 0, day = 0;
    CalendarDate(dayNumber, &year, &month, &day);
    std::snprintf(text, kDayTextSize, "%04d%02d%02d", year, month, day);
}

// --- Raw .MUD files ---------------------------------------------------------

HFILE RawFile(const DataFileHandle* handle) { return static_cast<HFILE>(handle->dataHandle); }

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
// file holds the whole record, with the failure in the last result.
int ReadRawRecord(HFILE file, uint8_t* rec) {
    const UINT got = SYSCALL(_lread)(file, rec, kRawRecordSize);
    if (got == kRawRecordSize) return 1;
    if (got != static_cast<UINT>(HFILE_ERROR)) {
        // A read moves the position past what it delivered.
        const LONG here = SYSCALL(_llseek)(file, 0, 1);
        const LONG end = here == HFILE_ERROR ? HFILE_ERROR : SYSCALL(_llseek)(file, 0, 2);
        if (end != HFILE_ERROR && end - (here - static_cast<LONG>(got)) < static_cast<LONG>(kRawRecordSize)) return 0;
    }
    SetLastResult(XB_E_READ);
    return -1;
}

// Raw record delivery: through the record index when one is built (the
// current record number is a 1-based position in it), else the next 'g'
// record in file order.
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
        if (SYSCALL(_llseek)(file, offset, 0) != offset) {
            SetLastResult(XB_E_REPOSITION);
            return ReportEngineFailure(message);
        }
        const int read = ReadRawRecord(file, rec);
        if (read < 0) return ReportEngineFailure(message);
        if (read == 0 || rec[kRawKindOffset] != kRawGroupKind) return DRV_OK;
    } else {
        do {
            const int read = ReadRawRecord(file, rec);
            if (read < 0) return ReportEngineFailure(message);
            if (read == 0) return DRV_OK;
        } while (rec[kRawKindOffset] != kRawGroupKind);
    }
    s->positioned = 0;
    *gotRecord = 1;
    ConvertRawFields(handle, rec, record, raw, rawNulls);
    return DRV_OK;
}

// --- Ranges -------------------------------------------------------------------

// The row of the table's index when a range can be read on it now, with the
// handle to search it through; null otherwise.
const IndexKindRow* RangeIndex(const DataFileHandle* handle, uint32_t* search) {
    const IndexKindRow* row = SearchableIndex(handle, search);
    return row && row->ranges ? row : nullptr;
}

// Whether the index orders its keys descending, as the index file itself
// says. Null when the engine cannot tell: the report engine's flag then
// decides.
const bool* IndexDescending(DataFileHandle* handle, bool* answer) {
    const IndexKindRow* row = KindRow(handle->indexKind);
    if (!row || !row->ranges) return nullptr;
    if (row->descending == DescendingRule::kNone) {
        *answer = false;
        return answer;
    }
    uint32_t search = 0;
    if (!SearchableIndex(handle, &search)) return nullptr;
    IndexFacts facts = {};
    if (row->info(search, &facts) < 0) {
        SetLastResult(XB_OK);
        return nullptr;
    }
    *answer = facts.descending;
    return answer;
}

// The index key of a range's start value into `key` (kStepKeySize bytes,
// zero-filled) and the number of key bytes that name it. 0, or 7 when the
// kind has no ranges or the value cannot be converted.
uint32_t StartKey(DataFileHandle* handle, uint16_t type, const void* value, bool logical, uint8_t* key,
                  uint32_t* length) {
    uint32_t search = 0;
    const IndexKindRow* row = RangeIndex(handle, &search);
    if (!row) return DRV_INVALID;
    int32_t rc = XB_OK;
    if (logical || type == HOST_STRING) {
        // Text keys: the bound as OEM text, sought as a (partial) key.
        char* text = reinterpret_cast<char*>(key);
        if (logical) {
            text[0] = static_cast<char>(value ? 'T' : 'F');
        } else {
            std::strncpy(text, static_cast<const char*>(value), kMaxKeyLength);
            CharToOemA(text, text);
        }
        if (row->setKeyType) rc = row->setKeyType(search, 'C');
        *length = static_cast<uint32_t>(std::strlen(text));
    } else if (type == HOST_DATE) {
        int32_t day;
        std::memcpy(&day, value, sizeof day);
        char text[kDayTextSize];
        DayNumberText(day, text);
        if (row->setKeyType) rc = row->setKeyType(search, 'D');
        if (rc >= 0) rc = row->dateKey(key, text, kDigitDateFormat);
        *length = 8;
    } else if (type == HOST_LONG || type == HOST_DOUBLE) {
        if (row->setKeyType) rc = row->setKeyType(search, 'N');
        if (rc >= 0) rc = row->numberKey(search, BoundNumber(value, type), key, length);
    } else {
        return DRV_INVALID;
    }
    if (rc < 0) {
        SetLastResult(XB_OK);
        return DRV_INVALID;
    }
    return DRV_OK;
}

// An empty range: the first read finds no record (record 0 does not exist)
// and every step after it ends at the index's end.
void MarkRangeEmpty(ReadingState* s) {
    s->currentRecord = 0;
    s->positioned = 1;
}

// Positions a backward walk (a descending FoxPro index: its keys stored
// ascending, read from the highest down) after the equal-key seek of the
// start key answered `rc` with `found`: on the last stored entry at or below
// the start (below it when the start is exclusive). 0.
uint32_t PositionBackward(DataFileHandle* handle, const IndexKindRow* row, uint32_t search, int32_t rc,
                          const uint8_t* key, uint32_t length, bool inclusive, uint32_t found) {
    ReadingState* s = handle->reading;
    uint8_t step[kStepKeySize];
    std::memset(step, 0, sizeof step);
    if (rc == XB_W_KEY_NOT_FOUND && found == 0) {
        // The start lies above every key: the walk begins at the top.
        rc = row->last(search, step, &found);
    } else if (rc == XB_OK && !inclusive) {
        // Below the first entry that begins with the start.
        rc = StepIndexEntry(handle, false, step, &found);
    } else if (rc == XB_OK) {
        // The last entry that begins with the start: step over the others,
        // then stand on it again by its key and record.
        uint8_t last[kStepKeySize];
        std::memcpy(last, key, sizeof last);
        uint32_t lastRecord = found;
        for (;;) {
            uint32_t next = 0;
            std::memset(step, 0, sizeof step);
            const int32_t moved = StepIndexEntry(handle, true, step, &next);
            if (moved != XB_OK || std::memcmp(step, key, length) != 0) break;
            std::memcpy(last, step, sizeof last);
            lastRecord = next;
        }
        SetLastResult(XB_OK);
        rc = row->seek(search, last, &lastRecord, kSeekEqualRecord);
        found = lastRecord;
    } else if (rc == XB_W_KEY_NOT_FOUND) {
        rc = XB_OK;  // on the last entry below the start
    }
    // 203: every key lies above the start; 202: no entry at all.
    SetLastResult(XB_OK);
    if (rc != XB_OK) {
        MarkRangeEmpty(s);
        return DRV_OK;
    }
    s->currentRecord = found;
    s->positioned = 1;
    return DRV_OK;
}

// Positions the reading on the first index entry at or after the start key
// (after it when the start is exclusive). 0; 7 when the index cannot be
// searched (the range is then ignored); 1 when the machine failed reading it
// (the engine failure in the last result).
uint32_t PositionOnStart(DataFileHandle* handle, uint8_t* key, uint32_t length, bool inclusive) {
    ReadingState* s = handle->reading;
    uint32_t found = 0;
    uint8_t step[kStepKeySize];
    uint8_t start[kStepKeySize];
    std::memcpy(start, key, sizeof start);  // the seek writes the key it finds over it
    uint32_t search = 0;
    const IndexKindRow* row = RangeIndex(handle, &search);
    if (!row) return DRV_INVALID;
    int32_t rc = row->seek(search, key, &found, kSeekEqual);
    if (IsMachineFailure(rc)) return DRV_FAILED;
    if (rc < 0) {
        SetLastResult(XB_OK);
        return DRV_INVALID;
    }
    SetLastResult(XB_OK);
    if (s->walkBackward) return PositionBackward(handle, row, search, rc, key, length, inclusive, found);
    if (rc == XB_W_KEY_NOT_FOUND && row->descending == DescendingRule::kSeekAfter && !s->ascending) {
        // A descending Clipper index answers the entry after the key itself
        // (the first one in range, its key below the start: Clipper keys
        // sort by their bytes), or, when the key would come after the last
        // entry, an entry that is not below it.
        if (found == 0 || std::memcmp(key, start, length) >= 0) {
            MarkRangeEmpty(s);
            return DRV_OK;
        }
        s->currentRecord = found;
        s->positioned = 1;
        return DRV_OK;
    }
    if (rc == XB_W_NO_MORE_KEYS) {
        // Every key sorts after the start: begin at the first entry.
        std::memset(step, 0, sizeof step);
        rc = row->first(search, step, &found);
        if (IsMachineFailure(rc)) return DRV_FAILED;
        SetLastResult(XB_OK);
        if (rc != XB_OK) {
            MarkRangeEmpty(s);
            return DRV_OK;
        }
    } else if (rc != XB_OK) {
        // Not found: the index stands on the entry before where the key
        // would be (or on the last entry); the next entry starts the range.
        std::memset(step, 0, sizeof step);
        rc = rc == XB_W_EMPTY ? rc : StepIndexEntry(handle, true, step, &found);
        if (IsMachineFailure(rc)) return DRV_FAILED;
        SetLastResult(XB_OK);
        if (rc != XB_OK) {
            MarkRangeEmpty(s);
            return DRV_OK;
        }
    } else if (!inclusive) {
        // Found, start exclusive: pass every entry that begins with the key.
        for (;;) {
            std::memset(step, 0, sizeof step);
            rc = StepIndexEntry(handle, true, step, &found);
            if (IsMachineFailure(rc)) return DRV_FAILED;
            if (rc != XB_OK) {
                SetLastResult(XB_OK);
                MarkRangeEmpty(s);
                return DRV_OK;
            }
            if (std::memcmp(step, key, length) != 0) break;
        }
    }
    s->currentRecord = found;
    s->positioned = 1;
    return DRV_OK;
}

// Positions the reading where the range set up begins: on its start key,
// or without one on the first entry in the walk's order. 0, or 7 when the
// index cannot be searched.
uint32_t PositionRange(DataFileHandle* handle) {
    ReadingState* s = handle->reading;
    uint8_t key[kStepKeySize];
    if (s->rangeHasStart) {
        // The seek writes the key it finds over the key it is given.
        std::memcpy(key, s->rangeStartKey, sizeof key);
        return PositionOnStart(handle, key, s->rangeStartLength, s->rangeStartInclusive != 0);
    }
    uint32_t search = 0;
    const IndexKindRow* row = RangeIndex(handle, &search);
    if (!row) {
        SetLastResult(XB_OK);
        return DRV_INVALID;
    }
    std::memset(key, 0, sizeof key);
    uint32_t found = 0;
    const int32_t rc = s->walkBackward ? row->last(search, key, &found) : row->first(search, key, &found);
    if (IsMachineFailure(rc)) return DRV_FAILED;  // the engine failure stays in the last result
    SetLastResult(XB_OK);
    if (rc < 0) return DRV_INVALID;
    if (rc == XB_OK) {
        s->currentRecord = found;
        s->positioned = 1;
    } else {
        MarkRangeEmpty(s);
    }
    return DRV_OK;
}

// A logical bound as true or false: non-zero numbers, and texts that begin
// with T, Y or 1, are true.
bool LogicalBound(uint16_t type, const void* value) {
    switch (type) {
        case HOST_STRING: {
            const char c = *static_cast<const char*>(value);
            return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1';
        }
        case HOST_BOOL: {
            uint16_t v;
            std::memcpy(&v, value, sizeof v);
            return v != 0;
        }
        case HOST_DOUBLE: {
            double v;
            std::memcpy(&v, value, sizeof v);
            return v != 0.0;
        }
        default: {
            int32_t v;
            std::memcpy(&v, value, sizeof v);
            return v != 0;
        }
    }
}

// Sets up the range of `range` on the chosen index's first key field.
uint32_t SetUpRange(DataFileHandle* handle, const DataFileInfo* fields, const DataFileIndexInfo* indexes,
                    const RangeSpec* range, char* message) {
    ReadingState* s = handle->reading;
    if (!range->present) return DRV_OK;
    if (!indexes || !indexes->entries || indexes->chosen >= indexes->count) return DRV_OK;
    const IndexDesc& index = indexes->entries[indexes->chosen];
    if (index.keyFieldCount < 1 || !index.keyFields || index.keyFields[0] >= fields->count) return DRV_OK;
    const uint16_t number = index.keyFields[0];
    const FieldDesc& field = fields->fields[number];

    // In a descending index the report engine's start value is where the
    // reading ends.
    // The index's own order where its file states it (the report engine
    // passes back what the description said).
    bool descending = false;
    s->ascending = IndexDescending(handle, &descending) ? (descending ? 0 : 1) : (index.ascending ? 1 : 0);
    const IndexKindRow* row = KindRow(handle->indexKind);
    s->walkBackward = row && row->ranges && row->descending == DescendingRule::kWalkedBack && !s->ascending;
    const void* start = range->start;
    const void* end = range->end;
    uint16_t startInclusive = range->startInclusive, endInclusive = range->endInclusive;
    if (!s->ascending) {
        const void* t = start;
        start = end;
        end = t;
        const uint16_t i = startInclusive;
        startInclusive = endInclusive;
        endInclusive = i;
    }
    *s->rangeField = {number, field.rawOffset, field.width, field.hostType, field.typeLetter};
    s->endInclusive = endInclusive;

    const bool logical = Upper(field.typeLetter) == 'L';
    const uint16_t type = range->type;
    if (!logical && type != HOST_STRING && type != HOST_DATE && type != HOST_LONG && type != HOST_DOUBLE)
        return DRV_OK;

    if (start) {
        s->rangeStartKey = static_cast<uint8_t*>(DriverAlloc(kStepKeySize));
        if (!s->rangeStartKey) return DRV_NO_MEMORY;
        const void* value = logical ? (LogicalBound(type, start) ? start : nullptr) : start;
        s->rangeHasStart = 1;
        s->rangeStartInclusive = startInclusive != 0;
        uint32_t positioned = StartKey(handle, type, value, logical, s->rangeStartKey, &s->rangeStartLength);
        if (positioned == DRV_OK) positioned = PositionRange(handle);
        if (positioned == DRV_FAILED) return ReportEngineFailure(message);  // the index could not be read
        if (positioned != DRV_OK) {
            s->currentRecord = 1;
            s->positioned = 1;
            return DRV_OK;
        }
    } else {
        // No start: the range begins at the index's first entry.
        const uint32_t positioned = PositionRange(handle);
        if (positioned == DRV_FAILED) return ReportEngineFailure(message);  // the index could not be read
        if (positioned != DRV_OK) return DRV_OK;
    }

    if (end) {
        const uint32_t room = (field.width > kDayTextSize ? field.width : kDayTextSize) + 1;
        s->endBound = static_cast<uint8_t*>(DriverAlloc(room));
        if (!s->endBound) return DRV_NO_MEMORY;
        char* text = reinterpret_cast<char*>(s->endBound);
        if (logical) {
            text[0] = LogicalBound(type, end) ? 'T' : 'F';
            s->endBoundLength = 1;
        } else if (type == HOST_STRING) {
            std::strncpy(text, static_cast<const char*>(end), field.width);
            CharToOemA(text, text);
            TrimText(text, room);
            s->endBoundLength = field.width;
        } else if (type == HOST_DATE) {
            int32_t day;
            std::memcpy(&day, end, sizeof day);
            DayNumberText(day, text);
            s->endBoundLength = 8;
        } else {
            const double number = BoundNumber(end, type);
            PutDouble(s->endBound, number);
            s->endBoundLength = sizeof number;
        }
    }
    handle->rangeActive = 1;
    return DRV_OK;
}

// The end test of an active range on the current record. 0 with *pastEnd;
// 7 when the field's value cannot be taken from the record; 2 when its
// scratch cannot be allocated; 1 (the engine failure in the last result)
// when the machine failed.
uint32_t RangeCheck(DataFileHandle* handle, uint16_t* pastEnd) {
    const ReadingState* s = handle->reading;
    *pastEnd = 0;
    if (!s->endBound || s->endBoundLength == 0) return DRV_OK;
    const RangeField& f = *s->rangeField;
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    FieldScratch scratch(NaturalSize(data, f.field));
    if (!scratch.get()) return DRV_NO_MEMORY;
    const int32_t rc = GetField(data, f.field, scratch.get());
    if (rc < 0) return IsMachineFailure(rc) ? DRV_FAILED : DRV_INVALID;
    int cmp;
    switch (Upper(f.typeLetter)) {
        case 'D': {
            const uint32_t n = s->endBoundLength < 8 ? s->endBoundLength : 8;
            cmp = std::memcmp(scratch.get(), s->endBound, n);
            break;
        }
        case 'N':
        case 'F': {
            double value, bound;
            std::memcpy(&value, scratch.get(), sizeof value);
            std::memcpy(&bound, s->endBound, sizeof bound);
            cmp = value < bound ? -1 : value > bound ? 1 : 0;
            break;
        }
        case 'L': {
            // False before true; a blank or unknown value counts as false.
            const char letter = scratch.get()[0] == 1 ? 'T' : 'F';
            cmp = letter - static_cast<char>(s->endBound[0]);
            break;
        }
        default: {
            char* text = scratch.text();
            TrimText(text, NaturalSize(data, f.field));
            cmp = lstrcmpA(text, reinterpret_cast<const char*>(s->endBound));
            break;
        }
    }
    if (s->ascending) *pastEnd = cmp > 0 || (cmp == 0 && !s->endInclusive);
    else *pastEnd = cmp < 0 || (cmp == 0 && !s->endInclusive);
    return DRV_OK;
}

// --- Field conversion ---------------------------------------------------------

// One record-buffer pick in host form. DRV_OK, or an answer that ends the
// delivery.
// `natural` is the field's value in its natural form when the raw buffer
// already holds it (read from this record); the field is then not read again.
// `fieldLength` is the field's length in the data file (its natural text
// takes one byte more).
uint32_t ConvertRecordField(DataFileHandle* handle, DataFile* d, const FieldPick& p, uint8_t* dest, uint16_t* nulls,
                            uint32_t i, const uint8_t* natural, uint32_t fieldLength, char* message) {
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    int32_t rc;
    switch (Upper(p.typeLetter)) {
        case 'C': {
            if (natural) {
                if (p.length == 0) return DRV_OK;
                const char* text = reinterpret_cast<const char*>(natural);
                const size_t n = strnlen(text, p.length - 1u);
                std::memcpy(dest, text, n);
                dest[n] = 0;
                // The conversion maps no byte to a zero byte: the length stays n.
                if (handle->convertFields) OemToCharA(reinterpret_cast<char*>(dest), reinterpret_cast<char*>(dest));
                TrimTextOf(reinterpret_cast<char*>(dest), n);
                return DRV_OK;
            }
            // A slot that holds the whole text takes it directly; a shorter
            // one gets its part of it through a scratch.
            const bool direct = p.length > fieldLength;
            FieldScratch scratch(direct ? 0 : NaturalSize(data, p.field));
            char* text = direct ? reinterpret_cast<char*>(dest) : scratch.text();
            if (!text) return DRV_NO_MEMORY;
            rc = NaturalValue(d, data, p.field, text);
            if (rc == XB_E_BAD_DATA) {
                std::memset(dest, 0, p.length);
                SetNull(nulls, i);
                return DRV_OK;
            }
            if (rc < 0) return ReportEngineFailure(message);
            if (handle->convertFields) OemToCharA(text, text);
            if (p.length == 0) return DRV_OK;
            if (!direct) {
                size_t n = std::strlen(text) + 1;
                if (n > p.length) n = p.length;
                std::memcpy(dest, text, n);
                dest[n - 1] = 0;
            }
            TrimText(reinterpret_cast<char*>(dest), p.length);
            return DRV_OK;
        }
        case 'D': {
            char date[16] = {};
            if (natural) {
                std::strncpy(date, reinterpret_cast<const char*>(natural), 8);
                rc = XB_OK;
            } else {
                rc = NaturalValue(d, data, p.field, date);
            }
            if (rc == XB_E_INVALID_DATE) {
                Put32(dest, static_cast<uint32_t>(-1));
                SetNull(nulls, i);
                return DRV_OK;
            }
            if (rc < 0) return ReportEngineFailure(message);
            Put32(dest, static_cast<uint32_t>(DigitDateDayNumber(date)));
            return DRV_OK;
        }
        case 'N':
        case 'F': {
            double value = 0;
            if (natural) {
                std::memcpy(&value, natural, sizeof value);
                rc = XB_OK;
            } else {
                rc = NaturalValue(d, data, p.field, &value);
            }
            if (rc == XB_E_INVALID_DATE) {
                if (p.hostType == HOST_LONG) Put32(dest, 0);
                else PutDouble(dest, 0.0);
                SetNull(nulls, i);
                return DRV_OK;
            }
            if (rc < 0) return ReportEngineFailure(message);
            if (p.hostType == HOST_LONG) Put32(dest, static_cast<uint32_t>(TruncateToLong(value)));
            else PutDouble(dest, value * 100.0);
            return DRV_OK;
        }
        case 'L': {
            // The engine gives 0 or 1, '?' for a blank field and nothing at
            // all for a byte it does not know: only 0 and 1 are values.
            uint8_t value = 0xFF;
            rc = NaturalValue(d, data, p.field, &value);
            if (rc < 0 && rc != XB_E_BAD_DATA) return ReportEngineFailure(message);
            if (rc < 0 || value > 1) {
                Put16(dest, 0);
                SetNull(nulls, i);
                return DRV_OK;
            }
            Put16(dest, value);
            return DRV_OK;
        }
        case 'M': {
            const bool text = p.hostType != HOST_MEMO;
            if (text && handle->memoHandle == 0) return DRV_INVALID;
            int32_t block = 0;
            rc = NaturalValue(d, data, p.field, &block);
            if (rc < 0) return ReportEngineFailure(message);
            if (!text) {
                Put32(dest, static_cast<uint32_t>(block));
                return DRV_OK;
            }
            char* memo = nullptr;
            if (block >= 1) {
                const int32_t memoHandle = static_cast<int32_t>(handle->memoHandle);
                const uint32_t b = static_cast<uint32_t>(block);
                rc = handle->memoKind == MEMO_FPT ? FptGetText(memoHandle, b, &memo, kFptMaximum, kFptOption)
                                                  : DbtGetText(memoHandle, b, &memo, 0);
                if (rc < 0) return ReportEngineFailure(message);
            }
            Put32(dest, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memo)));
            return DRV_OK;
        }
        default:
            return DRV_OK;
    }
}

// Converts the picks of the current record into the two buffers.
uint32_t ConvertFields(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, char* message) {
    const ReadingState* s = handle->reading;
    const bool notes = handle->notesTable != 0;
    // The raw buffer first: a field wanted in both buffers is then converted
    // from the natural value already read.
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    DataFile* d = DataSelect(data);
    if (!d) return ReportEngineFailure(message);
    uint32_t rawDone = 0;  // raw picks holding this record's value
    for (uint32_t i = 0; i < s->rawPickCount && raw; ++i, rawDone = i) {
        const FieldPick& p = s->rawPicks[i];
        uint8_t* dest = raw + p.offset;
        if (rawNulls) rawNulls[i] = 0;
        if (p.field == kRecordNoField) {
            PutDouble(dest, static_cast<double>(s->currentRecord));
            break;
        }
        if (notes && p.field == kNotesSortField) {
            BuildNotesSortKey(handle, dest);
            continue;
        }
        if (NaturalValue(d, data, p.field, dest) < 0) return ReportEngineFailure(message);
    }
    SetLastResult(XB_OK);
    for (uint32_t i = 0; i < s->recordPickCount && record; ++i) {
        const FieldPick& p = s->recordPicks[i];
        uint8_t* dest = record + p.offset;
        if (p.field == kRecordNoField) {
            Put32(dest, s->currentRecord);
            break;
        }
        if (notes && p.field == kNotesSortField) {
            BuildNotesSortKey(handle, dest);
            break;
        }
        if (notes && p.field == kNoteTextField) {
            Put32(dest, handle->pendingNotes);
            handle->pendingNotes = 0;
            continue;
        }
        const uint32_t rawPick = s->rawPickOf[i];
        const uint8_t* natural =
            rawPick && rawPick <= rawDone ? raw + s->rawPicks[rawPick - 1].offset : nullptr;
        const int32_t length = p.field < d->fieldCount ? DataFieldLength(d, p.field) : 0;
        const uint32_t answer = ConvertRecordField(handle, d, p, dest, recordNulls, i, natural,
                                                   length > 0 ? static_cast<uint32_t>(length) : 0, message);
        if (answer != DRV_OK) return answer;
    }
    SetLastResult(XB_OK);
    return DRV_OK;
}

// Frees the reading state and what it holds.
void FreeReadingState(DataFileHandle* handle) {
    ReadingState* s = handle->reading;
    if (!s) return;
    DriverFree(s->recordPicks);
    DriverFree(s->rawPicks);
    DriverFree(s->rawPickOf);
    DriverFree(s->rangeField);
    DriverFree(s->searchKey);
    DriverFree(s->foundKey);
    DriverFree(s->endBound);
    DriverFree(s->rangeStartKey);
    DriverFree(s);
    handle->reading = nullptr;
    handle->rangeActive = 0;
}

}  // namespace

// --- Shared helpers -------------------------------------------------------------

uint32_t NaturalSize(int32_t dataHandle, int32_t field) {
    const DataFile* d = DataSelect(dataHandle);
    SetLastResult(XB_OK);
    if (!d || field < 0 || field >= d->fieldCount) return 16;
    const int32_t length = DataFieldLength(d, field);
    return static_cast<uint32_t>(length > 0 ? length : 0) + 16;
}

// --- Delivery -------------------------------------------------------------------

namespace {

// Whether record n lies past the record count the engine last read from
// the data file.
bool PastCountHeld(int32_t data, uint32_t n) {
    const DataFile* d = DataSelect(data);
    SetLastResult(XB_OK);
    return d && static_cast<int64_t>(n) > DataRecordCountOf(d);
}

// Whether record n lies whole within the data file as it stands, or the
// file's size cannot be had (a record that cannot be read is then not
// known to lie past the end).
bool RecordInFile(int32_t data, uint32_t n) {
    const DataFile* d = DataSelect(data);
    SetLastResult(XB_OK);
    if (!d) return false;
    uint32_t size = 0;
    const bool sized = FileSize(d->file, &size) >= 0;
    SetLastResult(XB_OK);
    return !sized || DataHeaderLength(d) + static_cast<int64_t>(DataRecordLength(d)) * n <= static_cast<int64_t>(size);
}

// How many records, from record n to the count held, lie past the end of
// the data file as it stands (record n ends beyond it, and so does every
// record after it); 0 when record n lies within the file.
uint32_t RecordsPastFileEnd(int32_t data, uint32_t n) {
    const DataFile* d = DataSelect(data);
    SetLastResult(XB_OK);
    if (!d) return 0;
    uint32_t size = 0;
    const bool sized = FileSize(d->file, &size) >= 0;
    SetLastResult(XB_OK);
    if (!sized) return 0;
    const int64_t end = DataHeaderLength(d) + static_cast<int64_t>(DataRecordLength(d)) * n;
    const int64_t count = DataRecordCountOf(d);
    if (end <= static_cast<int64_t>(size) || count < static_cast<int64_t>(n)) return 0;
    return static_cast<uint32_t>(count - n + 1);
}

}  // namespace

uint32_t DeliverRecord(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, uint16_t* gotRecord, uint32_t* skipped, char* message) {
    *gotRecord = 0;
    ReadingState* s = handle->reading;
    if (!s) return DRV_INVALID;
    if (handle->rawFile) return DeliverRawRecord(handle, record, raw, rawNulls, gotRecord, message);
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    for (;;) {
        if (!s->positioned) {
            if (handle->indexStepping) {
                const int32_t step = RecurringStep(handle);
                if (step < 0) return ReportEngineFailure(message);
                if (step != XB_OK) return DRV_OK;  // the range has run out
            } else {
                ++s->currentRecord;
            }
        }
        const int32_t rc = GotoRecord(data, static_cast<int32_t>(s->currentRecord));
        s->positioned = 0;
        if (rc == XB_E_REPOSITION) {
            SetLastResult(XB_OK);
            return DRV_OK;  // past the last record
        }
        if (rc == XB_E_READ && PastCountHeld(data, s->currentRecord)) {
            // The record count itself could not be read again (the file was
            // cut short under the reader): there is no unreadable record to
            // skip, and skipping would step through record numbers without end.
            SetLastResult(rc);
            return ReportEngineFailure(message);
        }
        if (rc == XB_E_READ && RecordInFile(data, s->currentRecord)) {
            // The record is there but could not be read: a failure of the
            // machine, not a damaged file, and no record to skip.
            SetLastResult(rc);
            return ReportEngineFailure(message);
        }
        if (rc == XB_W_DELETED || rc == XB_E_ACCESS_DENIED || rc == XB_E_READ) {
            SetLastResult(XB_OK);
            // In record order, a record that lies past the end of a file cut
            // shorter than its count is followed only by more of them: they
            // are skipped and counted together rather than read one by one
            // (a damaged count can name billions).
            const uint32_t past = rc == XB_E_READ && handle->indexStepping && StepsInRecordOrder(handle)
                                      ? RecordsPastFileEnd(data, s->currentRecord)
                                      : 0;
            if (past > 1) {
                *skipped += past;
                s->currentRecord += past - 1;
                continue;
            }
            ++*skipped;
            continue;
        }
        if (rc < 0) return ReportEngineFailure(message);
        SetLastResult(XB_OK);
        if (handle->rangeActive) {
            uint16_t pastEnd = 0;
            const uint32_t check = RangeCheck(handle, &pastEnd);
            if (check == DRV_NO_MEMORY) return check;
            if (check == DRV_FAILED) return ReportEngineFailure(message);
            if (check != DRV_OK) {
                SetLastResult(XB_OK);
                continue;
            }
            if (pastEnd) return DRV_OK;
        }
        *gotRecord = 1;
        return ConvertFields(handle, record, recordNulls, raw, rawNulls, message);
    }
}

uint32_t BuildRawIndex(DataFileHandle* handle, char* message) {
    DriverFree(handle->rawIndex);
    handle->rawIndex = nullptr;
    handle->rawIndexCount = 0;
    const HFILE file = RawFile(handle);
    if (SYSCALL(_llseek)(file, 0, 0) != 0) {
        SetLastResult(XB_E_REPOSITION);
        return ReportEngineFailure(message);
    }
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
        return ReportEngineFailure(message);
    }
    std::qsort(entries, count, sizeof(RawIndexEntry), CompareRawEntries);
    handle->rawIndex = entries;
    handle->rawIndexCount = static_cast<uint16_t>(count);
    return DRV_OK;
}

void ReleaseReading(DataFileHandle* handle) {
    if (!handle) return;
    FreeReadingState(handle);
    DriverFree(handle->rawIndex);
    handle->rawIndex = nullptr;
    handle->rawIndexCount = 0;
    handle->rawLookupPosition = 0;
    CloseNoteFile(handle);
}

// --- Exports ----------------------------------------------------------------------

uint32_t ACTDRV_CALL InitDataFileForReadingVer11(DataFileHandle* handle, DataFileInfo* fields,
                                                 DataFileIndexInfo* indexes, const RangeSpec* range,
                                                 uint16_t* isTable, char* message) {
    if (!handle || !fields || (fields->count > 0 && !fields->fields)) return DRV_INVALID;
    if (!handle->rawFile) {
        DataRecordInformation info;
        if (DataRecordInfo(static_cast<int32_t>(handle->dataHandle), &info) < 0)
            return ReportEngineFailure(message);
        if (fields->count > info.fieldCount && fields->count != kContactFieldCount &&
            !(handle->notesTable && fields->count == kNotesFieldCount)) {
            const MessageArg args[1] = {TextArg(fields->tableName ? fields->tableName : "")};
            FormatResourceMessage(ResourceModule(), MSG_VERIFY_FILE, message, args, 1);
            return DRV_FAILED;
        }
    }
    FreeReadingState(handle);
    ReadingState* s = static_cast<ReadingState*>(DriverAlloc(sizeof(ReadingState)));
    if (!s) return DRV_NO_MEMORY;
    s->word14 = fields->word14;
    s->word18 = fields->word18;
    s->positioned = 1;
    s->currentRecord = 1;
    s->ascending = 1;

    // The picks follow the wanted flags (the counts of the list should
    // equal them; the flags are what the buffers are laid out by).
    uint32_t recordCount = 0, rawCount = 0;
    for (uint32_t i = 0; i < fields->count; ++i) {
        if (fields->fields[i].wantedRecord) ++recordCount;
        if (fields->fields[i].wantedRaw) ++rawCount;
    }
    s->recordPicks = recordCount ? static_cast<FieldPick*>(DriverAlloc(recordCount * sizeof(FieldPick))) : nullptr;
    s->rawPicks = rawCount ? static_cast<FieldPick*>(DriverAlloc(rawCount * sizeof(FieldPick))) : nullptr;
    s->rawPickOf = recordCount ? static_cast<uint16_t*>(DriverAlloc(recordCount * sizeof(uint16_t))) : nullptr;
    if ((recordCount && (!s->recordPicks || !s->rawPickOf)) || (rawCount && !s->rawPicks)) {
        DriverFree(s->recordPicks);
        DriverFree(s->rawPicks);
        DriverFree(s->rawPickOf);
        DriverFree(s);
        return DRV_NO_MEMORY;
    }
    for (uint16_t i = 0; i < fields->count; ++i) {
        const FieldDesc& f = fields->fields[i];
        if (f.wantedRaw) s->rawPicks[s->rawPickCount++] = {i, f.rawOffset, f.width, f.hostType, f.typeLetter};
        if (f.wantedRecord) {
            s->rawPickOf[s->recordPickCount] = f.wantedRaw ? s->rawPickCount : 0;
            s->recordPicks[s->recordPickCount++] = {i, f.recordOffset, f.hostLength, f.hostType, f.typeLetter};
        }
    }
    handle->reading = s;
    handle->indexStepping = 1;
    handle->rangeActive = 0;
    if (isTable) *isTable = 1;

    if (handle->rawFile) {
        if (isTable) *isTable = 0;
        // Group order whatever the caller asked before: the record index is
        // built again for every reading (a term frees it).
        const uint32_t built = BuildRawIndex(handle, message);
        if (built != DRV_OK) {
            FreeReadingState(handle);
            return built;
        }
        if (SYSCALL(_llseek)(RawFile(handle), 0, 0) != 0) {
            FreeReadingState(handle);
            SetLastResult(XB_E_REPOSITION);
            return ReportEngineFailure(message);
        }
        return DRV_OK;
    }
    if (!range) return DRV_OK;
    s->rangeField = static_cast<RangeField*>(DriverAlloc(sizeof(RangeField)));
    const uint32_t answer = s->rangeField ? SetUpRange(handle, fields, indexes, range, message) : DRV_NO_MEMORY;
    // A reading that could not be set up holds nothing.
    if (answer != DRV_OK) FreeReadingState(handle);
    return answer;
}

uint32_t ACTDRV_CALL InitDataFileAndIndexForReading2(DataFileHandle* handle, DataFileInfo* fields,
                                                     DataFileIndexInfo* indexes, uint32_t, char* message) {
    uint16_t isTable = 0;
    uint32_t answer = InitDataFileForReadingVer11(handle, fields, indexes, nullptr, &isTable, message);
    if (answer == DRV_OK && indexes && indexes->count >= 1) {
        answer = PrepareLookups(handle, message);
        if (answer != DRV_OK) TermDataFileForReading(handle, nullptr);
    }
    if (handle) handle->indexStepping = 0;
    return answer;
}

uint32_t ACTDRV_CALL ReadFlatRecordVer15(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls,
                                         uint8_t* raw, uint16_t* rawNulls, uint16_t* gotRecord, char* message) {
    if (!gotRecord) return DRV_INVALID;
    *gotRecord = 0;
    if (!handle || !handle->reading) return DRV_INVALID;
    ReadingState* s = handle->reading;
    // Reading starts again at the first record, or a range at its start.
    if (!s->positioned && handle->rangeActive) {
        const uint32_t positioned = PositionRange(handle);
        if (positioned == DRV_FAILED) return ReportEngineFailure(message);  // the index could not be read
        if (positioned != DRV_OK) MarkRangeEmpty(s);
    } else if (!s->positioned) {
        s->positioned = 1;
        s->currentRecord = 1;
        if (handle->rawFile && !handle->rawIndex && SYSCALL(_llseek)(RawFile(handle), 0, 0) != 0) {
            SetLastResult(XB_E_REPOSITION);
            return ReportEngineFailure(message);
        }
    }
    uint32_t skipped = 0;
    return DeliverRecord(handle, record, recordNulls, raw, rawNulls, gotRecord, &skipped, message);
}

uint32_t ACTDRV_CALL TermDataFileForReading(DataFileHandle* handle, char*) {
    ReleaseReading(handle);
    return DRV_OK;
}
