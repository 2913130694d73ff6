// Recurring records: the count of records to read, the read of each
// following record, the step from one record to the next (record order, or
// index order inside a range), and the notes table's sort key.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "KINDS.h"

namespace {

// Notes sort key, 48 characters without a zero byte:
//   OFFSET SIZE DESCRIPTION
//    0     12   field 0 as "%012.0f"
//   12      8   the first 8 bytes of field 5 in its natural form (blanks when unreadable)
//   20     12   field 6 as "%012.0f"
//   32      4   field 3 as "%04.0f"
//   36     12   field 1 as "%012.0f"
// A number that cannot be read counts as 0; a longer text keeps its first
// characters.
struct SortPart {
    int32_t field;
    uint32_t offset;
    uint32_t width;
    const char* pattern;
};
constexpr SortPart kSortNumbers[] = {
    {0, 0, 12, "%012.0f"}, {6, 20, 12, "%012.0f"}, {kNoteGroupField, 32, 4, "%04.0f"}, {1, 36, 12, "%012.0f"}};
constexpr int32_t kSortDateField = 5;
constexpr uint32_t kSortDateOffset = 12;
constexpr uint32_t kSortDateWidth = 8;

// A sort number as the pattern "%0<width>.0f" writes it. A whole number
// from 0 to 2^32 - 1 (what ACT!'s numbers hold) is written digit by digit:
// its digits, zero-padded on the left to the width, are that pattern's text.
// Any other value (below 0, -0, with a fraction, larger) is left to the C
// library. `text` has room for 32 bytes.
void SortNumberText(char* text, const SortPart& part, double value) {
    if (value >= 0 && value < 4294967296.0 && !std::signbit(value)) {
        uint32_t u = static_cast<uint32_t>(value);
        if (static_cast<double>(u) == value) {
            char digits[10];
            uint32_t n = 0;
            do {
                digits[n++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u);
            const uint32_t zeros = part.width > n ? part.width - n : 0;
            std::memset(text, '0', zeros);
            for (uint32_t k = 0; k < n; ++k) text[zeros + k] = digits[n - 1 - k];
            text[zeros + n] = 0;
            return;
        }
    }
    std::snprintf(text, 32, part.pattern, value);
}

}  // namespace

int32_t ReadFieldNumber(int32_t dataHandle, int32_t field, double* value) {
    *value = 0;
    const DataFile* d = DataSelect(dataHandle);
    if (!d) return GetLastResult();
    if (field < 0 || field >= d->fieldCount) return GetField(dataHandle, field, value);  // its failure
    const uint8_t type = DataFieldType(d, field);
    if (type == 'N' || type == 'F') {
        // A plain whole number, as GetField reads it, without the double
        // arithmetic of the general reading.
        uint32_t whole = 0;
        if (ViewWholeNumber(RecordView{const_cast<DataFile*>(d), d->fieldCount}, field, &whole)) {
            *value = whole;
            return SetLastResult(XB_OK);
        }
    }
    if (type == 'N' || type == 'F' || type == 'n' || type == 'f') return GetField(dataHandle, field, value);
    FieldScratch scratch(NaturalSize(dataHandle, field));
    if (!scratch.get()) return SetLastResult(XB_E_MEMORY);
    const int32_t rc = GetFieldText(dataHandle, field, scratch.get());
    if (rc >= 0) *value = std::strtod(scratch.text(), nullptr);
    return rc;
}

void BuildNotesSortKey(DataFileHandle* handle, uint8_t* dest) {
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    {
        FieldScratch scratch(NaturalSize(data, kSortDateField));
        if (scratch.get() && GetField(data, kSortDateField, scratch.get()) >= 0)
            std::memcpy(dest + kSortDateOffset, scratch.get(), kSortDateWidth);
        else
            std::memset(dest + kSortDateOffset, ' ', kSortDateWidth);
    }
    for (const SortPart& part : kSortNumbers) {
        double value = 0;
        if (ReadFieldNumber(data, part.field, &value) < 0) value = 0;
        char text[32];
        SortNumberText(text, part, value);
        std::memcpy(dest + part.offset, text, part.width);
    }
    SetLastResult(XB_OK);
}

int32_t StepIndexEntry(DataFileHandle* handle, bool forward, uint8_t* key, uint32_t* recordNumber) {
    int32_t search = 0;
    const IndexKindRow* row = SearchableIndex(handle, &search);
    if (!row) return XB_W_NO_MORE_KEYS;  // nothing to step through
    ReadingState* s = handle->reading;
    if (s && s->aheadHeld) {
        // A note's gathering stopped one entry past its note, and the steps
        // go on as if it stood on the note's last entry: a step onwards
        // arrives at the entry held, a step back goes back one entry more.
        const bool heldForward = s->aheadHeld == kAheadForward;
        s->aheadHeld = 0;
        if (forward == heldForward) {
            std::memcpy(key, s->aheadKey, kStepKeySize);
            *recordNumber = s->aheadRecord;
            return XB_OK;
        }
        uint8_t passed[kStepKeySize];
        std::memset(passed, 0, sizeof passed);
        uint32_t passedRecord = 0;
        const int32_t rc = row->step(search, forward, passed, &passedRecord);
        if (rc != XB_OK) return rc;
    }
    return row->step(search, forward, key, recordNumber);
}

bool StepsInRecordOrder(const DataFileHandle* handle) {
    const IndexKindRow* row = KindRow(handle->indexKind);
    return !handle->rangeActive || !row || !row->ranges;
}

int32_t RecurringStep(DataFileHandle* handle) {
    ReadingState* s = handle->reading;
    if (StepsInRecordOrder(handle)) {
        ++s->currentRecord;
        return XB_OK;
    }
    uint8_t key[kStepKeySize];
    std::memset(key, 0, sizeof key);
    uint32_t found = 0;
    const int32_t rc = StepIndexEntry(handle, !s->walkBackward, key, &found);
    if (IsMachineFailure(rc)) return rc;  // the index could not be read: not the end of it
    if (rc != XB_OK) {
        SetLastResult(XB_OK);
        return XB_W_NO_MORE_KEYS;  // the end of the index
    }
    s->currentRecord = found;
    return XB_OK;
}

uint32_t ACTDRV_CALL NRecurringRecordsToRead(DataFileHandle* handle, uint32_t* count, char* message) {
    if (!count) return DRV_INVALID;
    *count = 0;
    if (!handle) return DRV_INVALID;
    if (handle->rawFile) {
        const uint32_t answer = BuildRawIndex(handle, message);
        if (answer == DRV_OK) *count = handle->rawIndexCount;
        return answer;
    }
    int32_t n = 0;
    const int32_t rc = DataRecordCount(static_cast<int32_t>(handle->dataHandle), &n);
    if (rc < 0) return ReportEngineFailure(rc, message);
    *count = static_cast<uint32_t>(n);
    return DRV_OK;
}

uint32_t ACTDRV_CALL ReadNextRecurringRecordVer15(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls,
                                                  uint8_t* raw, uint16_t* rawNulls, uint16_t* gotRecord,
                                                  uint32_t* skipped, char* message) {
    if (!gotRecord) return DRV_INVALID;
    *gotRecord = 0;
    if (skipped) *skipped = 0;
    if (!handle || !handle->reading) return DRV_INVALID;
    uint32_t count = 0;
    const uint32_t answer = DeliverRecord(handle, record, recordNulls, raw, rawNulls, gotRecord, &count, message);
    if (skipped) *skipped = count;
    return answer;
}
