// Reading a table: the init exports, with the optional range of values on
// the chosen index; record delivery, shared by every read export; the flat
// read; and the end of reading. The reading protocol is stated in READING.h.
#include <windows.h>

#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "READING.h"

namespace {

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

uint32_t DeliverRecord(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, uint16_t* gotRecord, uint32_t* skipped, char* message) {
    *gotRecord = 0;
    ReadingState* s = handle->reading;
    if (!s) return DRV_INVALID;
    if (handle->rawFile) return DeliverRawRecord(handle, record, raw, rawNulls, gotRecord, message);
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    for (;;) {
        if (!s->positioned) {
            if (handle->flatReading) {
                const int32_t step = RecurringStep(handle);
                if (step < 0) return ReportEngineFailure(step, message);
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
        RecordPlace place = {false, true, 0};
        if (rc == XB_E_READ) {
            DataRecordPlace(data, s->currentRecord, &place);
            // The record count itself could not be read again (the file was
            // cut short under the reader): there is no unreadable record to
            // skip, and skipping would step through record numbers without
            // end. Or the record is there but could not be read: a failure
            // of the machine, not a damaged file, and no record to skip.
            if (place.pastCount || place.inFile) return ReportEngineFailure(rc, message);
        }
        if (rc == XB_W_DELETED || rc == XB_E_ACCESS_DENIED || rc == XB_E_READ) {
            SetLastResult(XB_OK);
            // In record order, a record that lies past the end of a file cut
            // shorter than its count is followed only by more of them: they
            // are skipped and counted together rather than read one by one
            // (a damaged count can name billions).
            const uint32_t past = rc == XB_E_READ && handle->flatReading && StepsInRecordOrder(handle) ? place.pastEnd : 0;
            if (past > 1) {
                *skipped += past;
                s->currentRecord += past - 1;
                continue;
            }
            ++*skipped;
            continue;
        }
        if (rc < 0) return ReportEngineFailure(rc, message);
        SetLastResult(XB_OK);
        if (handle->rangeActive) {
            uint16_t pastEnd = 0;
            int32_t failure = XB_OK;
            const uint32_t check = RangeCheck(handle, &pastEnd, &failure);
            if (check == DRV_NO_MEMORY) return check;
            if (check == DRV_FAILED) return ReportEngineFailure(failure, message);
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
        const int32_t rc = DataRecordInfo(static_cast<int32_t>(handle->dataHandle), &info);
        if (rc < 0) return ReportEngineFailure(rc, message);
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
    handle->flatReading = 1;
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
            return ReportEngineFailure(XB_E_REPOSITION, message);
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
    if (handle) handle->flatReading = 0;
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
        int32_t failure = XB_OK;
        const uint32_t positioned = PositionRange(handle, &failure);
        if (positioned == DRV_FAILED) return ReportEngineFailure(failure, message);  // the index could not be read
        if (positioned != DRV_OK) MarkRangeEmpty(s);
    } else if (!s->positioned) {
        s->positioned = 1;
        s->currentRecord = 1;
        if (handle->rawFile && !handle->rawIndex && SYSCALL(_llseek)(RawFile(handle), 0, 0) != 0)
            return ReportEngineFailure(XB_E_REPOSITION, message);
    }
    uint32_t skipped = 0;
    return DeliverRecord(handle, record, recordNulls, raw, rawNulls, gotRecord, &skipped, message);
}

uint32_t ACTDRV_CALL TermDataFileForReading(DataFileHandle* handle, char*) {
    ReleaseReading(handle);
    return DRV_OK;
}
