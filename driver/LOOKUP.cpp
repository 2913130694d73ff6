// Lookups of matching records: the preparation of the key buffers, the
// first call that seeks a value, the following calls that step on while the
// key still matches, and the gathering of one note's entries of the notes
// table into a note list.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/INDEX.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "KINDS.h"

namespace {

// The outcome of a lookup's seek or of the gathering of a note: the engine's
// result, or one of the driver's own outcomes, for which the engine has no
// result.
struct Outcome {
    enum Kind : uint8_t {
        kEngine,     // `rc` is the engine's result
        kNotSought,  // the index cannot be sought (answer 7)
        kNoMemory,   // a note list's global block could not be allocated or grown (answer 2)
    };
    Kind kind;
    int32_t rc;
    bool Failed() const { return kind != kEngine || rc < 0; }
};
Outcome Engine(int32_t rc) { return {Outcome::kEngine, rc}; }
constexpr Outcome kNotSought = {Outcome::kNotSought, 0};
constexpr Outcome kNoMemory = {Outcome::kNoMemory, 0};

// The answer of a failed outcome: 7, 2, or 1 with the engine's message; the
// engine's last result is left clean.
uint32_t FailureAnswer(const Outcome& o, char* message) {
    switch (o.kind) {
        case Outcome::kNotSought: return DRV_INVALID;
        case Outcome::kNoMemory: SetLastResult(XB_OK); return DRV_NO_MEMORY;
        default: return ReportEngineFailure(o.rc, message);
    }
}

bool IsNumberType(char type) { return type == 'D' || type == 'F' || type == 'N'; }

double ValueAsDouble(const void* value) {
    double v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The 12-character key of a contact number: the value truncated toward
// zero, right-aligned decimal digits with blanks before them; 0 is 12
// blanks. A number of more than 12 characters keeps its first 12.
void ActKey(double value, char* key) {
    const double t = std::trunc(value);
    if (t > 0 && t < 4294967296.0) {
        // A contact number as "%12.0f" writes it, digit by digit: its digits
        // right-aligned, blanks before them.
        uint32_t u = static_cast<uint32_t>(t);
        std::memset(key, ' ', kActKeyWidth);
        for (uint32_t at = kActKeyWidth; u != 0 && at > 0; u /= 10) key[--at] = static_cast<char>('0' + u % 10);
        key[kActKeyWidth] = '\0';
        return;
    }
    char text[400];
    if (t == 0 || !(t == t)) std::memset(text, ' ', kActKeyWidth);
    else std::snprintf(text, sizeof text, "%12.0f", t);
    std::memcpy(key, text, kActKeyWidth);
    key[kActKeyWidth] = '\0';
}

// The text of a lookup value, trailing blanks removed, at most the longest
// key (the caller's text is left as it is).
void LookupText(const DataFileHandle* handle, const void* value, char* key) {
    std::strncpy(key, static_cast<const char*>(value), kMaxKeyLength);
    key[kMaxKeyLength] = '\0';
    size_t n = std::strlen(key);
    while (n > 0 && key[n - 1] == ' ') key[--n] = '\0';
    // Values come in the report engine's form: back to OEM when the
    // delivery converted them.
    if (handle->convertFields) CharToOemA(key, key);
}

// Pads `text` with blanks to `length` characters (a longer text is cut
// there) and ends it with a zero byte.
void PadKeyText(char* text, uint32_t length) {
    const size_t n = std::strlen(text);
    if (n < length) std::memset(text + n, ' ', length - n);
    text[length] = '\0';
}

// Converts the value into the search key buffer and seeks it in equal-key
// mode. The engine result with the record found, or kNotSought.
Outcome SeekLookup(DataFileHandle* handle, const void* value, char type, uint32_t* found) {
    ReadingState* s = handle->reading;
    uint8_t* key = s->searchKey;
    char* text = reinterpret_cast<char*>(key);
    std::memset(key, 0, kStepKeySize);
    if (handle->indexKind == INDEX_RAW) {
        const uint32_t group = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(ValueAsDouble(value))));
        for (uint32_t i = 0; i < handle->rawIndexCount; ++i) {
            if (handle->rawIndex[i].group == group) {
                *found = i + 1;
                handle->rawLookupPosition = static_cast<uint16_t>(i + 1);
                return Engine(XB_OK);
            }
        }
        return Engine(SetLastResult(XB_W_KEY_NOT_FOUND));
    }
    int32_t search = 0;
    const IndexKindRow* row = SearchableIndex(handle, &search);
    if (!row) return kNotSought;
    int32_t rc = XB_OK;
    if (row->tagged) {
        // The ACT! tags are keyed by contact number.
        if (row->setKeyType && row->setKeyType(search, 'C') < 0) {
            SetLastResult(XB_OK);
            return kNotSought;
        }
        ActKey(ValueAsDouble(value), text);
        return Engine(row->seek(search, key, found, kSeekEqual));
    }
    if (row->setKeyType) rc = row->setKeyType(search, type == 'D' ? 'D' : IsNumberType(type) ? 'N' : 'C');
    if (rc >= 0) {
        if (type == 'D') {
            rc = row->dateKey(key, static_cast<const char*>(value), kDigitDateFormat);
        } else if (type == 'F' || type == 'N') {
            uint32_t length = 0;
            rc = row->numberKey(search, ValueAsDouble(value), key, &length);
        } else {
            LookupText(handle, value, text);
            // A blank value links to nothing (an empty key would
            // match every entry).
            if (text[0] == '\0') return Engine(SetLastResult(XB_W_KEY_NOT_FOUND));
            // The whole key is sought: blanks up to the key length,
            // so that the seek finds this value and no longer one
            // that merely begins with it.
            PadKeyText(text, s->matchLength);
        }
    }
    if (rc < 0) {
        // A value that makes no key matches nothing.
        SetLastResult(XB_OK);
        return Engine(XB_W_KEY_NOT_FOUND);
    }
    return Engine(row->seek(search, key, found, kSeekEqual));
}

// The direction in which the lookups walk the index: forward, except on a
// descending tag kept in ascending order (the compound tag) of the notes
// table, whose entries are walked from the last back.
bool LookupForward(const DataFileHandle* handle) {
    const IndexKindRow* row = KindRow(handle->indexKind);
    const bool walkedBack = row && row->tagged && row->descending == DescendingRule::kWalkedBack;
    return !(walkedBack && handle->notesTable && !handle->reading->ascending);
}

// A descending compound tag keeps its keys in ascending order and is walked
// backwards: the walk over one value starts at its last entry. Moves the
// tag from the first match found to the last entry with the same key.
// 0 with *found updated, or a negative engine failure.
int32_t GoToLastMatch(DataFileHandle* handle, uint32_t* found) {
    ReadingState* s = handle->reading;
    uint8_t last[kStepKeySize];
    std::memcpy(last, s->searchKey, sizeof last);
    uint32_t lastRecord = *found;
    for (;;) {
        uint32_t next = 0;
        std::memset(s->foundKey, 0, kStepKeySize);
        const int32_t rc = StepIndexEntry(handle, true, s->foundKey, &next);
        if (rc < 0) return rc;
        if (rc != XB_OK || std::memcmp(s->foundKey, s->searchKey, s->matchLength) != 0) break;
        std::memcpy(last, s->foundKey, sizeof last);
        lastRecord = next;
    }
    // Stand exactly on that entry again, whatever the last step left.
    int32_t search = 0;
    const IndexKindRow* row = SearchableIndex(handle, &search);
    const int32_t rc = row->seek(search, last, &lastRecord, kSeekEqualRecord);
    if (rc < 0) return rc;
    SetLastResult(XB_OK);
    *found = lastRecord;
    return XB_OK;
}

// Gathers the entries of one note, starting with the record found (the
// group's first entry): the entries that follow with the same key and the
// same group number form the note list, and the last of them becomes the
// record to deliver. With the record buffer wanting the note text, the list
// is written to the note-list file and its offset becomes the pending notes
// value. 0, a negative engine failure, kNoMemory or kNotSought.
Outcome GatherNote(DataFileHandle* handle, uint32_t* deliver) {
    ReadingState* s = handle->reading;
    int32_t search = 0;
    if (!SearchableIndex(handle, &search)) return kNotSought;
    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    const bool forward = LookupForward(handle);

    // A deleted first entry, or one whose group number is not plain, is
    // delivered as it is: nothing has been stepped yet. A first entry that
    // cannot be read fails the gathering: delivered alone, its note would
    // lose the entries after it, and the next lookup would deliver them as
    // a note of their own.
    double group = 0;
    int32_t rc = GotoRecord(data, static_cast<int32_t>(*deliver));
    if (rc == XB_OK) rc = ReadFieldNumber(data, kNoteGroupField, &group);
    if (rc < 0) return Engine(rc);
    if (rc != XB_OK) {
        SetLastResult(XB_OK);
        return Engine(XB_OK);
    }
    HGLOBAL list = NewNoteList(*deliver);
    if (!list) return kNoMemory;
    bool stepBack = false;
    uint32_t next = 0;
    for (;;) {
        next = 0;
        std::memset(s->foundKey, 0, kStepKeySize);
        rc = StepIndexEntry(handle, forward, s->foundKey, &next);
        if (rc < 0) {
            DriverGlobalFree(list);
            return Engine(rc);
        }
        if (rc != XB_OK) {
            // The group ends at the end of the index: the position is still
            // on the group's last entry, so there is nothing to step back.
            stepBack = false;
            break;
        }
        stepBack = true;
        if (std::memcmp(s->foundKey, s->searchKey, s->matchLength) != 0) break;
        // An entry of the group that cannot be read fails the gathering: the
        // note would be delivered without it.
        rc = GotoRecord(data, static_cast<int32_t>(next));
        if (rc == XB_W_DELETED) {
            SetLastResult(XB_OK);
            continue;
        }
        if (rc < 0) {
            DriverGlobalFree(list);
            return Engine(rc);
        }
        if (rc != XB_OK) break;
        double number = 0;
        rc = ReadFieldNumber(data, kNoteGroupField, &number);
        if (rc < 0) {
            DriverGlobalFree(list);
            return Engine(rc);
        }
        if (rc != XB_OK) {
            DriverGlobalFree(list);
            list = nullptr;
            break;
        }
        if (number != group) break;
        if (!AppendNoteList(&list, next)) {
            DriverGlobalFree(list);
            return kNoMemory;
        }
        *deliver = next;
    }
    if (stepBack) {
        // The last step went one entry past the group: the index stays on
        // that entry, which the following call takes as its step.
        std::memcpy(s->aheadKey, s->foundKey, kStepKeySize);
        s->aheadRecord = next;
        s->aheadHeld = forward ? kAheadForward : kAheadBackward;
    }
    if (list) {
        if (WantsNoteText(handle)) {
            handle->pendingNotes = WriteNoteList(handle, list);
            if (handle->pendingNotes == 0) {
                // The note-list file could not be made or written: the
                // note would be delivered without its text.
                const int32_t failure = GetLastResult();
                DriverGlobalFree(list);
                return failure == XB_E_MEMORY ? kNoMemory : Engine(failure);
            }
        }
        DriverGlobalFree(list);
    }
    SetLastResult(XB_OK);
    return Engine(XB_OK);
}

}  // namespace

static_assert(sizeof(ReadingState{}.aheadKey) == kStepKeySize, "ReadingState: a step's whole key");

uint32_t PrepareLookups(DataFileHandle* handle, char* message) {
    ReadingState* s = handle->reading;
    if (!s) return DRV_INVALID;
    int32_t keyLength = 0, rc = XB_OK;
    const IndexKindRow* row = nullptr;
    if (handle->indexKind == INDEX_RAW) {
        const uint32_t answer = BuildRawIndex(handle, message);
        if (answer != DRV_OK) return answer;
        keyLength = 7;
    } else {
        int32_t search = 0;
        row = SearchableIndex(handle, &search);
        if (!row) return DRV_INVALID;
        IndexFacts facts = {};
        rc = row->info(search, &facts);
        keyLength = facts.keyLength;
        // A tag read from its last entry back follows the file's own order.
        if (rc >= 0 && row->tagged && row->descending == DescendingRule::kWalkedBack)
            s->ascending = facts.descending ? 0 : 1;
    }
    if (rc < 0) return ReportEngineFailure(rc, message);
    // Every search and step writes the key length and a zero byte; the
    // ACT! keys take 13 bytes: the buffers hold the larger of the two.
    uint32_t size = keyLength > 0 ? static_cast<uint32_t>(keyLength) + 2 : 0;
    if (size < kStepKeySize) size = kStepKeySize;
    DriverFree(s->searchKey);
    DriverFree(s->foundKey);
    s->searchKey = static_cast<uint8_t*>(DriverAlloc(size));
    s->foundKey = static_cast<uint8_t*>(DriverAlloc(size));
    if (!s->searchKey || !s->foundKey) {
        DriverFree(s->searchKey);
        DriverFree(s->foundKey);
        s->searchKey = s->foundKey = nullptr;
        return DRV_NO_MEMORY;
    }
    s->keyLength = kLookupKeyLength;
    // The bytes that name a key: the contact number's 12 characters on the
    // ACT! tags, the index's whole key on the single-order kinds.
    const bool actKey = row && row->tagged;
    s->matchLength = actKey || keyLength <= 0 ? kActKeyWidth : static_cast<uint32_t>(keyLength);
    return DRV_OK;
}

uint32_t ACTDRV_CALL LookupMatchingRecurringRecVer15(DataFileHandle* handle, const void* key, uint32_t,
                                                     uint16_t keyType, uint16_t first, uint8_t* record,
                                                     uint16_t* recordNulls, uint8_t* raw, uint16_t* rawNulls,
                                                     uint16_t* gotRecord, char* message) {
    if (!gotRecord) return DRV_INVALID;
    *gotRecord = 0;
    if (!handle || !handle->reading) return DRV_INVALID;
    ReadingState* s = handle->reading;
    if (!s->searchKey || !s->foundKey) return DRV_INVALID;
    const char type = Upper(keyType);
    handle->pendingNotes = 0;

    uint32_t found = 0;
    int32_t rc;
    if (first) {
        if (!key) return DRV_INVALID;
        s->aheadHeld = 0;
        const Outcome sought = SeekLookup(handle, key, type, &found);
        if (sought.Failed()) return FailureAnswer(sought, message);
        if (sought.rc > 0) {
            SetLastResult(XB_OK);
            return DRV_OK;
        }
        if (handle->notesTable && !LookupForward(handle)) {
            rc = GoToLastMatch(handle, &found);
            if (rc < 0) return ReportEngineFailure(rc, message);
        }
        if (handle->notesTable) {
            const Outcome gathered = GatherNote(handle, &found);
            if (gathered.Failed()) return FailureAnswer(gathered, message);
        }
    } else {
        if (handle->rawFile) {
            SetLastResult(XB_OK);
            return DRV_OK;  // a group file has no next entry
        }
        int32_t search = 0;
        if (!SearchableIndex(handle, &search)) return DRV_INVALID;
        std::memset(s->foundKey, 0, kStepKeySize);
        rc = StepIndexEntry(handle, LookupForward(handle), s->foundKey, &found);
        if (rc < 0) return ReportEngineFailure(rc, message);
        if (rc > 0) {
            SetLastResult(XB_OK);
            return DRV_OK;
        }
        // The search key holds the whole key the first seek found: the
        // entry matches only when every byte of the key is the same (a text
        // over the key length, a number or date key by its value, which
        // its bytes state). The test comes before a note is gathered, which
        // steps the index on and leaves the key of another entry behind.
        if (std::memcmp(s->searchKey, s->foundKey, s->matchLength) != 0) return DRV_OK;  // the matches have run out
        if (handle->notesTable) {
            const Outcome gathered = GatherNote(handle, &found);
            if (gathered.Failed()) return FailureAnswer(gathered, message);
        }
    }

    s->positioned = 1;
    s->currentRecord = found;
    uint32_t skipped = 0;
    const uint32_t answer = DeliverRecord(handle, record, recordNulls, raw, rawNulls, gotRecord, &skipped, message);
    if (answer == DRV_OK && *gotRecord == 1 && skipped > 0) *gotRecord = 0;  // the match itself was deleted
    return answer;
}
