// Ranges: the reading of the records whose key on the chosen index lies
// between two values. The set-up turns the start value into a key of the
// index's kind and positions the reading on the first entry in range; every
// delivery then tests the record's value against the end bound. A descending
// index swaps the bounds, and one that keeps its keys ascending is walked
// from the last entry back.
#include <windows.h>

#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/INDEX.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "KINDS.h"
#include "READING.h"

namespace {

// Answer 1 for a failure of the machine, its engine result kept in *failure.
uint32_t MachineFailed(int32_t rc, int32_t* failure) {
    *failure = rc;
    return DRV_FAILED;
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

// The row of the table's index when a range can be read on it now, with the
// handle to search it through; null otherwise.
const IndexKindRow* RangeIndex(const DataFileHandle* handle, int32_t* search) {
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
    int32_t search = 0;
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
    int32_t search = 0;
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

}  // namespace

void MarkRangeEmpty(ReadingState* s) {
    s->currentRecord = 0;
    s->positioned = 1;
}

namespace {

// Positions a backward walk (a descending FoxPro index: its keys stored
// ascending, read from the highest down) after the equal-key seek of the
// start key answered `rc` with `found`: on the last stored entry at or below
// the start (below it when the start is exclusive). 0.
uint32_t PositionBackward(DataFileHandle* handle, const IndexKindRow* row, int32_t search, int32_t rc,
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
// (the engine's failure in *failure).
uint32_t PositionOnStart(DataFileHandle* handle, uint8_t* key, uint32_t length, bool inclusive, int32_t* failure) {
    ReadingState* s = handle->reading;
    uint32_t found = 0;
    uint8_t step[kStepKeySize];
    uint8_t start[kStepKeySize];
    std::memcpy(start, key, sizeof start);  // the seek writes the key it finds over it
    int32_t search = 0;
    const IndexKindRow* row = RangeIndex(handle, &search);
    if (!row) return DRV_INVALID;
    int32_t rc = row->seek(search, key, &found, kSeekEqual);
    if (IsMachineFailure(rc)) return MachineFailed(rc, failure);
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
        if (IsMachineFailure(rc)) return MachineFailed(rc, failure);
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
        if (IsMachineFailure(rc)) return MachineFailed(rc, failure);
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
            if (IsMachineFailure(rc)) return MachineFailed(rc, failure);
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

}  // namespace

uint32_t PositionRange(DataFileHandle* handle, int32_t* failure) {
    // A range positions the index anew: an entry a note's gathering held
    // for the next lookup is no longer the next one.
    if (handle->reading) handle->reading->aheadHeld = 0;
    ReadingState* s = handle->reading;
    uint8_t key[kStepKeySize];
    if (s->rangeHasStart) {
        // The seek writes the key it finds over the key it is given.
        std::memcpy(key, s->rangeStartKey, sizeof key);
        return PositionOnStart(handle, key, s->rangeStartLength, s->rangeStartInclusive != 0, failure);
    }
    int32_t search = 0;
    const IndexKindRow* row = RangeIndex(handle, &search);
    if (!row) {
        SetLastResult(XB_OK);
        return DRV_INVALID;
    }
    std::memset(key, 0, sizeof key);
    uint32_t found = 0;
    const int32_t rc = s->walkBackward ? row->last(search, key, &found) : row->first(search, key, &found);
    if (IsMachineFailure(rc)) return MachineFailed(rc, failure);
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

namespace {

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

}  // namespace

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
        int32_t failure = XB_OK;
        uint32_t positioned = StartKey(handle, type, value, logical, s->rangeStartKey, &s->rangeStartLength);
        if (positioned == DRV_OK) positioned = PositionRange(handle, &failure);
        if (positioned == DRV_FAILED) return ReportEngineFailure(failure, message);  // the index could not be read
        if (positioned != DRV_OK) {
            s->currentRecord = 1;
            s->positioned = 1;
            return DRV_OK;
        }
    } else {
        // No start: the range begins at the index's first entry.
        int32_t failure = XB_OK;
        const uint32_t positioned = PositionRange(handle, &failure);
        if (positioned == DRV_FAILED) return ReportEngineFailure(failure, message);  // the index could not be read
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

uint32_t RangeCheck(DataFileHandle* handle, uint16_t* pastEnd, int32_t* failure) {
    const ReadingState* s = handle->reading;
    *pastEnd = 0;
    if (!s->endBound || s->endBoundLength == 0) return DRV_OK;
    const RangeField& f = *s->rangeField;
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    RecordView view;
    if (DataRecordView(data, &view) < 0) return DRV_INVALID;
    const uint32_t size = ViewNaturalSize(view, f.field);
    FieldScratch scratch(size);
    if (!scratch.get()) return DRV_NO_MEMORY;
    const int32_t rc = ViewValue(view, data, f.field, scratch.get());
    if (rc < 0) return IsMachineFailure(rc) ? MachineFailed(rc, failure) : DRV_INVALID;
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
            TrimText(text, size);
            cmp = lstrcmpA(text, reinterpret_cast<const char*>(s->endBound));
            break;
        }
    }
    if (s->ascending) *pastEnd = cmp > 0 || (cmp == 0 && !s->endInclusive);
    else *pastEnd = cmp < 0 || (cmp == 0 && !s->endInclusive);
    return DRV_OK;
}

