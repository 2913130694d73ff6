// The reading code's own declarations, shared by its parts: the init, flat
// read and term exports with record delivery (READ.cpp), recurring records
// (RECUR.cpp), lookups (LOOKUP.cpp), ranges (RANGE.cpp), field conversion
// (CONVERT.cpp) and the raw group file (RAWGROUP.cpp).
//
// The reading protocol. From an init export to TermDataFileForReading a
// table's DataFileHandle holds a ReadingState, and these hold:
//   positioned     1: the next delivery reads currentRecord as it stands;
//                  0: it steps first. Every delivery of a record leaves it 0.
//   currentRecord  the record delivered last, or the one the next delivery
//                  reads when positioned. Positioned on 0 is an empty range:
//                  record 0 does not exist, and the step after it ends the
//                  index.
//   flatReading    1 after InitDataFileForReadingVer11: the report engine
//                  reads flat and recurring records, and a step goes to the
//                  next entry of the range's index while a range is active
//                  on a kind with ranges, else to the next record number.
//                  0 after InitDataFileAndIndexForReading2: the lookups
//                  position every delivery themselves; a step is the next
//                  record number.
//   rangeActive    a range is set up: every delivery ends at its end bound.
//   pendingNotes   the note-list file offset of the note that the next
//                  delivery on the notes table hands over as the value of
//                  its text field; set by a lookup that gathered a note,
//                  handed over once, then 0.
// ReadFlatRecordVer15 starts a pass again (at record 1, or at the range's
// start) when the delivery before it left `positioned` 0. Every read export
// delivers through DeliverRecord, which skips deleted and unreadable records
// and converts the wanted fields.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "../c_all/DATA.h"
#include "RECORDS.h"

// --- Values into the caller's buffers ---------------------------------------

inline void Put16(uint8_t* dest, uint16_t value) { std::memcpy(dest, &value, sizeof value); }
inline void Put32(uint8_t* dest, uint32_t value) { std::memcpy(dest, &value, sizeof value); }
inline void PutDouble(uint8_t* dest, double value) { std::memcpy(dest, &value, sizeof value); }
inline void SetNull(uint16_t* nulls, uint32_t i) {
    if (nulls) nulls[i] = 1;
}

// --- Field conversion (driver/CONVERT.cpp) ---------------------------------

// Converts the picks of the current record into the two buffers. 0; 1 with
// the engine's message; 2 when memory fails; 7 for a memo text wanted from a
// table without a memo file.
uint32_t ConvertFields(DataFileHandle* handle, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                       uint16_t* rawNulls, char* message);
// The natural value of field `field` of the record in view, as GetField
// gives it: a field of the file is converted straight from the record
// buffer, without selecting the file again; any other gets GetField's own
// failure.
int32_t ViewValue(const RecordView& view, int32_t data, uint32_t field, void* dest);
// The bytes that natural value may take: the field's length + 16 (16 for a
// field the file lacks).
uint32_t ViewNaturalSize(const RecordView& view, uint32_t field);
// Replaces the blanks that end the text held in the first size - 1 bytes by
// zero bytes; sizes 0 and 1 do nothing.
void TrimText(char* text, uint32_t size);
// YYYYMMDD and a zero byte of a day number, in kDayTextSize bytes of room (a
// year outside 0-9999 gives a text that no date key accepts).
constexpr size_t kDayTextSize = 24;
void DayNumberText(int32_t dayNumber, char* text);

// --- Ranges (driver/RANGE.cpp) ----------------------------------------------

// Sets up the range on the chosen index's first key field and positions the
// reading on its start. 0 (a range that cannot be positioned is ignored and
// the whole table is read); 1 with the message when the index could not be
// read; 2 when memory fails.
uint32_t SetUpRange(DataFileHandle* handle, const DataFileInfo* fields, const DataFileIndexInfo* indexes,
                    const RangeSpec* range, char* message);
// Positions the reading where the range set up begins: on its start key, or
// without one on the first entry in the walk's order. 0; 7 when the index
// cannot be searched; 1 when the machine failed reading it, with the
// engine's failure in *failure.
uint32_t PositionRange(DataFileHandle* handle, int32_t* failure);
// An empty range: the first read finds no record and every step after it
// ends at the index's end.
void MarkRangeEmpty(ReadingState* s);
// The end test of an active range on the current record. 0 with *pastEnd;
// 7 when the field's value cannot be taken from the record; 2 when its
// scratch cannot be allocated; 1 when the machine failed, with the engine's
// failure in *failure.
uint32_t RangeCheck(DataFileHandle* handle, uint16_t* pastEnd, int32_t* failure);

// --- The raw group file (driver/RAWGROUP.cpp) -------------------------------

// The raw file's own handle.
inline HFILE RawFile(const DataFileHandle* handle) { return static_cast<HFILE>(handle->dataHandle); }
// Raw record delivery: through the record index when one is built (the
// current record number is a 1-based position in it), else the next group
// record in file order. 0 with *gotRecord; 1 with the message when the file
// cannot be positioned or read.
uint32_t DeliverRawRecord(DataFileHandle* handle, uint8_t* record, uint8_t* raw, uint16_t* rawNulls,
                          uint16_t* gotRecord, char* message);
