// Field conversion: the values of the record in hand into the report
// engine's forms, in the two buffers the caller lays out (the RecordBuffer in
// host forms, the RawValueBuffer in the engine's natural forms), and the
// day numbers of dates.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/MEMO.h"
#include "ACTLAYOUT.h"
#include "CALENDAR.h"
#include "DRIVER.h"
#include "READING.h"

void TrimText(char* text, uint32_t size) {
    if (size < 2) return;
    size_t end = strnlen(text, size - 1);
    while (end > 0 && text[end - 1] == ' ') text[--end] = '\0';
}

int32_t ViewValue(const RecordView& view, int32_t data, uint32_t field, void* dest) {
    if (field < static_cast<uint32_t>(view.fieldCount)) return ViewField(view, static_cast<int32_t>(field), dest);
    return GetField(data, static_cast<int32_t>(field), dest);
}

uint32_t ViewNaturalSize(const RecordView& view, uint32_t field) {
    if (field >= static_cast<uint32_t>(view.fieldCount)) return 16;
    const int32_t length = ViewFieldLength(view, static_cast<int32_t>(field));
    return static_cast<uint32_t>(length > 0 ? length : 0) + 16;
}

namespace {

// The `n` bytes of a text with their trailing blanks made zero bytes, and
// what stays converted from OEM to ANSI when `convert`. Trimming first
// converts only what stays: no byte converts to a blank or to a zero byte.
void TrimAndConvert(char* text, size_t n, bool convert) {
    size_t end = n;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end < n) std::memset(text + end, 0, n - end);
    if (convert && end > 0) OemToCharBuffA(text, text, static_cast<DWORD>(end));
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

}  // namespace

void DayNumberText(int32_t dayNumber, char* text) {
    int16_t year = 0, month = 0, day = 0;
    CalendarDate(dayNumber, &year, &month, &day);
    std::snprintf(text, kDayTextSize, "%04d%02d%02d", year, month, day);
}

namespace {

// One record-buffer pick of the record in hand, to be converted into its
// host form at `dest`. `natural` is the field's value in its natural form
// when the raw buffer already holds it (read from this record): the field is
// then not read again. `fieldLength` is the field's length in the data file
// (its natural text takes one byte more).
//
// The pick's type letter is the data file's own (the field list is the
// driver's description of the file), so the natural value has the form of
// that letter, and the engine's failures of its conversion are those of the
// letter: only a date can fail to convert.
struct Pick {
    DataFileHandle* handle;
    const RecordView& view;
    int32_t data;
    const FieldPick& p;
    uint8_t* dest;
    uint16_t* nulls;
    uint32_t i;
    const uint8_t* natural;
    uint32_t fieldLength;
    char* message;
    void SetNull() const { ::SetNull(nulls, i); }
    int32_t Natural(void* out) const { return ViewValue(view, data, p.field, out); }
    uint32_t Fail(int32_t code) const { return ReportEngineFailure(code, message); }
};

// Text: the OEM text converted to ANSI when the table asks for it, cut to
// the pick's length, trailing blanks removed.
uint32_t ConvertText(const Pick& c) {
    const FieldPick& p = c.p;
    if (c.natural) {
        if (p.length == 0) return DRV_OK;
        const char* text = reinterpret_cast<const char*>(c.natural);
        const size_t n = strnlen(text, p.length - 1u);
        std::memcpy(c.dest, text, n);
        c.dest[n] = 0;
        TrimAndConvert(reinterpret_cast<char*>(c.dest), n, c.handle->convertFields);
        return DRV_OK;
    }
    // A slot that holds the whole text takes it directly; a shorter one gets
    // its part of it through a scratch.
    const bool direct = p.length > c.fieldLength;
    if (direct && p.field < static_cast<uint32_t>(c.view.fieldCount) &&
        DataFieldType(c.view.data, static_cast<int32_t>(p.field)) == 'C') {
        // The stored bytes are the text: taken from the record in hand as
        // the engine gives them (the bytes and a zero byte).
        const DataFile* d = c.view.data;
        std::memcpy(c.dest, d->record + DataFieldOffset(d, static_cast<int32_t>(p.field)), c.fieldLength);
        c.dest[c.fieldLength] = 0;
        if (p.length == 0) return DRV_OK;
        const size_t n = strnlen(reinterpret_cast<const char*>(c.dest), p.length - 1u);
        TrimAndConvert(reinterpret_cast<char*>(c.dest), n, c.handle->convertFields);
        return DRV_OK;
    }
    FieldScratch scratch(direct ? 0 : ViewNaturalSize(c.view, p.field));
    char* text = direct ? reinterpret_cast<char*>(c.dest) : scratch.text();
    if (!text) return DRV_NO_MEMORY;
    const int32_t rc = c.Natural(text);
    if (rc < 0) return c.Fail(rc);
    if (p.length == 0) return DRV_OK;
    // The slot's part of the text: all of it when direct (the text is no
    // longer than the field), else what fits before the slot's zero byte.
    const size_t n = strnlen(text, p.length - 1u);
    if (!direct) {
        std::memcpy(c.dest, text, n);
        c.dest[n] = 0;
    }
    TrimAndConvert(reinterpret_cast<char*>(c.dest), n, c.handle->convertFields);
    return DRV_OK;
}

// Date: the day number; a date that does not exist (a blank one among them)
// is null with the day number -1.
uint32_t ConvertDate(const Pick& c) {
    char date[16] = {};
    int32_t rc = XB_OK;
    if (c.natural) {
        // The raw buffer holds a date that is no date as it is stored: the
        // conversion's failure, as GetField answers it.
        std::strncpy(date, reinterpret_cast<const char*>(c.natural), 8);
        if (DigitDateDayNumber(date) < 0 && std::strspn(date, " ") != std::strlen(date)) rc = XB_E_INVALID_DATE;
    } else {
        rc = c.Natural(date);
    }
    if (rc == XB_E_INVALID_DATE) {
        Put32(c.dest, static_cast<uint32_t>(-1));
        c.SetNull();
        return DRV_OK;
    }
    if (rc < 0) return c.Fail(rc);
    Put32(c.dest, static_cast<uint32_t>(DigitDateDayNumber(date)));
    return DRV_OK;
}

// Number: a long, truncated toward zero, or a double times 100. A field of
// asterisks (a number that did not fit) holds no value: 0 and null.
uint32_t ConvertNumber(const Pick& c) {
    const int32_t field = static_cast<int32_t>(c.p.field);
    uint32_t whole = 0;
    if (!c.natural && field < c.view.fieldCount &&
        (DataFieldType(c.view.data, field) == 'N' || DataFieldType(c.view.data, field) == 'F') &&
        ViewWholeNumber(c.view, field, &whole)) {
        // A plain whole number of at most 9 digits: a long as it is, and
        // no asterisks to make it null.
        if (c.p.hostType == HOST_LONG) Put32(c.dest, whole);
        else PutDouble(c.dest, static_cast<double>(whole) * 100.0);
        return DRV_OK;
    }
    double value = 0;
    if (c.natural) {
        std::memcpy(&value, c.natural, sizeof value);
    } else {
        const int32_t rc = c.Natural(&value);
        if (rc < 0) return c.Fail(rc);
    }
    if (value == 0 && c.p.field < static_cast<uint32_t>(c.view.fieldCount) &&
        ViewNumberOverflow(c.view, static_cast<int32_t>(c.p.field)))
        c.SetNull();
    if (c.p.hostType == HOST_LONG) Put32(c.dest, static_cast<uint32_t>(TruncateToLong(value)));
    else PutDouble(c.dest, value * 100.0);
    return DRV_OK;
}

// Logical: the engine gives 0 or 1, '?' for a blank field and nothing at all
// for a byte it does not know; only 0 and 1 are values, the rest is null.
uint32_t ConvertLogical(const Pick& c) {
    uint8_t value = 0xFF;
    const int32_t rc = c.Natural(&value);
    if (rc < 0) return c.Fail(rc);
    if (value > 1) {
        Put16(c.dest, 0);
        c.SetNull();
        return DRV_OK;
    }
    Put16(c.dest, value);
    return DRV_OK;
}

// Memo: the block number, or the text read from the memo file into a block
// the report engine releases (null for an empty memo). A text wanted from a
// table without a memo file answers 7.
uint32_t ConvertMemo(const Pick& c) {
    const bool text = c.p.hostType != HOST_MEMO;
    if (text && c.handle->memoHandle == 0) return DRV_INVALID;
    int32_t block = 0;
    const int32_t rc = c.Natural(&block);
    if (rc < 0) return c.Fail(rc);
    if (!text) {
        Put32(c.dest, static_cast<uint32_t>(block));
        return DRV_OK;
    }
    char* memo = nullptr;
    if (block >= 1) {
        const int32_t memoHandle = static_cast<int32_t>(c.handle->memoHandle);
        const uint32_t b = static_cast<uint32_t>(block);
        const int32_t read = c.handle->memoKind == MEMO_FPT
                                 ? FptGetText(memoHandle, b, &memo, kFptMaximum, kFptOption)
                                 : DbtGetText(memoHandle, b, &memo, 0);
        if (read < 0) return c.Fail(read);
    }
    Put32(c.dest, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memo)));
    return DRV_OK;
}

// One record-buffer pick in host form. 0, or an answer that ends the
// delivery; a type letter without a host form leaves its slot as it is.
uint32_t ConvertRecordField(const Pick& c) {
    switch (Upper(c.p.typeLetter)) {
        case 'C': return ConvertText(c);
        case 'D': return ConvertDate(c);
        case 'N':
        case 'F': return ConvertNumber(c);
        case 'L': return ConvertLogical(c);
        case 'M': return ConvertMemo(c);
        default: return DRV_OK;
    }
}

}  // namespace

uint32_t ConvertFields(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, char* message) {
    const ReadingState* s = handle->reading;
    const bool notes = handle->notesTable != 0;
    // The raw buffer first: a field wanted in both buffers is then converted
    // from the natural value already read.
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    RecordView view;
    const int32_t viewed = DataRecordView(data, &view);
    if (viewed < 0) return ReportEngineFailure(viewed, message);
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
        const int32_t rc = ViewValue(view, data, p.field, dest);
        if (rc == XB_E_INVALID_DATE) {
            // A stored date that is no date (such as the zeros some writers
            // store for no date) is no value here, as in the record buffer:
            // the stored characters stay, the null flag is set, and the
            // record is delivered.
            if (rawNulls) rawNulls[i] = 1;
            continue;
        }
        if (rc < 0) return ReportEngineFailure(rc, message);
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
        const int32_t length = p.field < view.fieldCount ? ViewFieldLength(view, p.field) : 0;
        const uint32_t fieldLength = length > 0 ? static_cast<uint32_t>(length) : 0;
        const Pick pick = {handle, view, data, p, dest, recordNulls, i, natural, fieldLength, message};
        const uint32_t answer = ConvertRecordField(pick);
        if (answer != DRV_OK) return answer;
    }
    SetLastResult(XB_OK);
    return DRV_OK;
}

