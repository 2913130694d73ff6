// The ACT! table layouts the driver relies on: the field numbers it treats
// apart, the pseudo-fields the report engine's field lists add, the keys of
// the ACT! tags, and the forms in which the driver asks the engine for dates
// and memo texts.
#pragma once

#include <cstdint>

// The contact table: 74 fields of its own. The report engine's field list
// adds "RecordNo" as field 74, the record number.
constexpr uint16_t kContactOwnFieldCount = 74;
constexpr uint16_t kRecordNoField = 74;
constexpr uint16_t kContactFieldCount = 75;

// The notes table. A note is one or more entries (records) with the same
// group number; their texts joined make the note. The report engine's field
// list adds "SortNotes" as field 13, the notes' sort key.
constexpr uint16_t kNoteLengthField = 2;  // the length of an entry's text
constexpr uint16_t kNoteGroupField = 3;   // the group number of a note's entries
constexpr uint16_t kNoteTextField = 4;    // the text, a memo: delivered as the pending notes value
constexpr uint16_t kNotesSortField = 13;
constexpr uint16_t kNotesFieldCount = 14;

// The keys of the ACT! tags (MDX and compound): a contact number as 12
// characters, right-aligned, then a zero byte.
constexpr uint32_t kActKeyWidth = 12;
constexpr uint32_t kLookupKeyLength = 13;

// The engine's date format of the session: eight digits YYYYMMDD.
constexpr int32_t kDigitDateFormat = 15;

// FoxPro memo texts are read at most this long, in the engine's text option.
constexpr uint32_t kFptMaximum = 65535;
constexpr uint32_t kFptOption = 256;
