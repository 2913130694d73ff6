// The records the driver shares with the report engine, laid out at the byte
// offsets the report engine reads and writes, and the driver's own per-table
// records. Every shared record is packed; pointers are 32-bit on both builds.
// Multi-byte values are little-endian (the machine's own order).
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the shared records hold 32-bit pointers");

// Index kinds (DataFileHandle::indexKind, IndexDesc::kind).
enum IndexKind : uint32_t {
    INDEX_NONE = 0,
    INDEX_NDX = 1,   // dBASE III single index
    INDEX_MDX = 2,   // dBASE IV multiple index (a tag when one is named)
    INDEX_NTX = 3,   // Clipper index
    INDEX_IDX = 4,   // FoxPro single index
    INDEX_CDX = 5,   // FoxPro compound index (a tag when one is named)
    INDEX_RAW = 6,   // raw .MUD group file: no index
};

// Memo kinds (DataFileHandle::memoKind).
enum MemoKind : uint32_t {
    MEMO_NONE = 0,
    MEMO_DBT = 1,
    MEMO_FPT = 5,
};

// Host value types: the forms in which the report engine receives values.
enum HostType : uint16_t {
    HOST_LONG = 4,     // 32-bit signed
    HOST_DOUBLE = 6,   // 64-bit double
    HOST_BOOL = 8,     // 16-bit 0 or 1
    HOST_DATE = 9,     // 32-bit day number
    HOST_STRING = 11,  // zero-terminated ANSI text
    HOST_MEMO = 13,    // 32-bit memo block number
};

#pragma pack(push, 1)

// One field as the report engine sees it. The driver fills bytes 0-23; the
// report engine fills 24-31 before reading.
//   OFFSET SIZE DESCRIPTION
//    0      4   field name (ANSI, owned by the list)
//    4      2   host value type
//    6      2   host value length in bytes
//    8      4   0
//   12      2   0
//   14      2   1
//   16      2   dBASE type letter (character code)
//   18      2   offset: sum of the widths of the fields before
//   20      2   width
//   22      2   decimal places
//   24      2   wanted in the RecordBuffer
//   26      2   offset in the RecordBuffer
//   28      2   wanted in the RawValueBuffer
//   30      2   offset in the RawValueBuffer
struct FieldDesc {
    char* name;
    uint16_t hostType;
    uint16_t hostLength;
    uint32_t zero8;
    uint16_t zero12;
    uint16_t one14;
    uint16_t typeLetter;
    uint16_t offset;
    uint16_t width;
    uint16_t decimals;
    uint16_t wantedRecord;
    uint16_t recordOffset;
    uint16_t wantedRaw;
    uint16_t rawOffset;
};
static_assert(offsetof(FieldDesc, name) == 0, "FieldDesc layout");
static_assert(offsetof(FieldDesc, hostType) == 4, "FieldDesc layout");
static_assert(offsetof(FieldDesc, hostLength) == 6, "FieldDesc layout");
static_assert(offsetof(FieldDesc, zero8) == 8, "FieldDesc layout");
static_assert(offsetof(FieldDesc, zero12) == 12, "FieldDesc layout");
static_assert(offsetof(FieldDesc, one14) == 14, "FieldDesc layout");
static_assert(offsetof(FieldDesc, typeLetter) == 16, "FieldDesc layout");
static_assert(offsetof(FieldDesc, offset) == 18, "FieldDesc layout");
static_assert(offsetof(FieldDesc, width) == 20, "FieldDesc layout");
static_assert(offsetof(FieldDesc, decimals) == 22, "FieldDesc layout");
static_assert(offsetof(FieldDesc, wantedRecord) == 24, "FieldDesc layout");
static_assert(offsetof(FieldDesc, recordOffset) == 26, "FieldDesc layout");
static_assert(offsetof(FieldDesc, wantedRaw) == 28, "FieldDesc layout");
static_assert(offsetof(FieldDesc, rawOffset) == 30, "FieldDesc layout");
static_assert(sizeof(FieldDesc) == 32, "FieldDesc layout");

// The field list header.
//   OFFSET SIZE DESCRIPTION
//    0      2   1
//    2      4   table name text (stored by the report engine; used in a message)
//    6      2   0
//    8      2   number of FieldDesc entries, pseudo-fields included
//   10      4   the FieldDesc array
//   14      2   filled by the report engine (copied into the reading state)
//   16      2   number of fields wanted in the RecordBuffer
//   18      2   filled by the report engine (copied into the reading state)
//   20      2   number of fields wanted in the RawValueBuffer
struct DataFileInfo {
    uint16_t one;
    char* tableName;
    uint16_t zero6;
    uint16_t count;
    FieldDesc* fields;
    uint16_t word14;
    uint16_t wantedRecordCount;
    uint16_t word18;
    uint16_t wantedRawCount;
};
static_assert(offsetof(DataFileInfo, one) == 0, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, tableName) == 2, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, zero6) == 6, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, count) == 8, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, fields) == 10, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, word14) == 14, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, wantedRecordCount) == 16, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, word18) == 18, "DataFileInfo layout");
static_assert(offsetof(DataFileInfo, wantedRawCount) == 20, "DataFileInfo layout");
static_assert(sizeof(DataFileInfo) == 22, "DataFileInfo layout");

// One index as the report engine sees it.
//   OFFSET SIZE DESCRIPTION
//    0      2   0 (1 in the groups list)
//    2      2   number of key fields
//    4      4   key-field list: u16 positions in the FieldDesc array
//    8      4   key expression (ANSI)
//   12      2   key length in bytes
//   14      2   index kind (IndexKind)
//   16      2   file-name-not-owned: 0 when the entry owns the text at 20
//   18      2   tag-name-not-owned: 0 when the entry owns the text at 24
//   20      4   index file name (ANSI) or null
//   24      4   tag name (ANSI) or null
//   28      2   ascending: 1 ascending, 0 descending
//   30      2   1
struct IndexDesc {
    uint16_t groups;
    uint16_t keyFieldCount;
    uint16_t* keyFields;
    char* expression;
    uint16_t keyLength;
    uint16_t kind;
    uint16_t fileNameNotOwned;
    uint16_t tagNameNotOwned;
    char* fileName;
    char* tagName;
    uint16_t ascending;
    uint16_t one30;
};
static_assert(offsetof(IndexDesc, groups) == 0, "IndexDesc layout");
static_assert(offsetof(IndexDesc, keyFieldCount) == 2, "IndexDesc layout");
static_assert(offsetof(IndexDesc, keyFields) == 4, "IndexDesc layout");
static_assert(offsetof(IndexDesc, expression) == 8, "IndexDesc layout");
static_assert(offsetof(IndexDesc, keyLength) == 12, "IndexDesc layout");
static_assert(offsetof(IndexDesc, kind) == 14, "IndexDesc layout");
static_assert(offsetof(IndexDesc, fileNameNotOwned) == 16, "IndexDesc layout");
static_assert(offsetof(IndexDesc, tagNameNotOwned) == 18, "IndexDesc layout");
static_assert(offsetof(IndexDesc, fileName) == 20, "IndexDesc layout");
static_assert(offsetof(IndexDesc, tagName) == 24, "IndexDesc layout");
static_assert(offsetof(IndexDesc, ascending) == 28, "IndexDesc layout");
static_assert(offsetof(IndexDesc, one30) == 30, "IndexDesc layout");
static_assert(sizeof(IndexDesc) == 32, "IndexDesc layout");

// The index list header, allocated as one block of 520 bytes.
//   OFFSET SIZE DESCRIPTION
//    0      2   number of IndexDesc entries
//    2      4   the IndexDesc array
//    6      2   chosen entry (written by the report engine; 0 for the groups list)
//    8      2   4 for the groups list; not set otherwise
//   10      2   0 for the groups list; not set otherwise
//   12      4   the driver's own: names the list's entries no longer point
//               to, kept for the report engine until the list is released
//   16    504   not used
struct RetiredText;
struct DataFileIndexInfo {
    uint16_t count;
    IndexDesc* entries;
    uint16_t chosen;
    uint16_t word8;
    uint16_t word10;
    RetiredText* retired;
    uint8_t unused[504];
};
// One text of DataFileIndexInfo::retired.
struct RetiredText {
    RetiredText* next;
    char* text;
};
static_assert(offsetof(DataFileIndexInfo, count) == 0, "DataFileIndexInfo layout");
static_assert(offsetof(DataFileIndexInfo, entries) == 2, "DataFileIndexInfo layout");
static_assert(offsetof(DataFileIndexInfo, chosen) == 6, "DataFileIndexInfo layout");
static_assert(offsetof(DataFileIndexInfo, word8) == 8, "DataFileIndexInfo layout");
static_assert(offsetof(DataFileIndexInfo, word10) == 10, "DataFileIndexInfo layout");
static_assert(offsetof(DataFileIndexInfo, retired) == 12, "DataFileIndexInfo layout");
static_assert(sizeof(DataFileIndexInfo) == 520, "DataFileIndexInfo layout");

// The report engine's range of values on the chosen index's first key field.
//   OFFSET SIZE DESCRIPTION
//    0      4   not read
//    4      2   host value type of both bounds (11, 9, 4 or 6)
//    6      2   not read
//    8      4   start value, or null
//   12      2   start inclusive
//   14      4   end value, or null
//   18      2   end inclusive
//   20      2   range present
// A string bound is zero-terminated ANSI, a date a 32-bit day number, a long
// a 32-bit signed integer, a double the value times 100.
struct RangeSpec {
    uint32_t word0;
    uint16_t type;
    uint16_t word6;
    const void* start;
    uint16_t startInclusive;
    const void* end;
    uint16_t endInclusive;
    uint16_t present;
};
static_assert(offsetof(RangeSpec, type) == 4, "RangeSpec layout");
static_assert(offsetof(RangeSpec, start) == 8, "RangeSpec layout");
static_assert(offsetof(RangeSpec, startInclusive) == 12, "RangeSpec layout");
static_assert(offsetof(RangeSpec, end) == 14, "RangeSpec layout");
static_assert(offsetof(RangeSpec, endInclusive) == 18, "RangeSpec layout");
static_assert(offsetof(RangeSpec, present) == 20, "RangeSpec layout");
static_assert(sizeof(RangeSpec) == 22, "RangeSpec layout");

// One wanted field of the reading state, in FieldDesc order.
//   OFFSET SIZE DESCRIPTION
//    0      2   field number (position in the FieldDesc array)
//    2      2   offset in the destination buffer
//    4      2   length: host value length (RecordBuffer) or width (RawValueBuffer)
//    6      2   host value type
//    8      2   type letter
struct FieldPick {
    uint16_t field;
    uint16_t offset;
    uint16_t length;
    uint16_t hostType;
    uint16_t typeLetter;
};
static_assert(sizeof(FieldPick) == 10, "FieldPick layout");

// The index's first key field of an active range (same layout as FieldPick:
// the offset is the field's offset in the RawValueBuffer, the length its width).
typedef FieldPick RangeField;

// One entry of a raw .MUD file's record index: group number and the 0-based
// position of its 160-byte record.
struct RawIndexEntry {
    uint32_t group;
    uint32_t ordinal;
};
static_assert(sizeof(RawIndexEntry) == 8, "RawIndexEntry layout");

// The reading state of one table, from an init export to
// TermDataFileForReading. Owned by the driver.
// ReadingState::aheadHeld: which way the step went that left the index on
// the entry held.
constexpr uint16_t kAheadForward = 1, kAheadBackward = 2;

struct ReadingState {
    uint16_t word14;              // DataFileInfo byte 14
    uint16_t recordPickCount;
    FieldPick* recordPicks;
    uint16_t word18;              // DataFileInfo byte 18
    uint16_t rawPickCount;
    FieldPick* rawPicks;
    uint32_t keyLength;           // lookup key length (13 once prepared)
    uint8_t* searchKey;           // lookups: the key sought, then the key found
    uint8_t* foundKey;            // lookups: the key of each following entry
    uint16_t positioned;          // 1: read the current record without stepping first
    uint32_t currentRecord;
    RangeField* rangeField;
    uint8_t* endBound;            // width + 1 bytes
    uint32_t endBoundLength;      // 0: no end test
    uint16_t endInclusive;
    uint16_t ascending;
    // Per record-buffer pick: 1 + the raw-buffer pick of the same field, or
    // 0. A field wanted in both buffers is read from the record once.
    uint16_t* rawPickOf;
    // Lookups: the bytes of a key that name it (the index's key length; the
    // 12 characters of a contact number on MDX and compound tags). An entry
    // matches the value sought only when all of them are equal.
    uint32_t matchLength;
    // Ranges: the walk goes backwards through the stored entries (a
    // descending FoxPro index keeps its keys ascending).
    uint16_t walkBackward;
    // Ranges: the start as set up, so that a new pass starts there again.
    uint16_t rangeHasStart;
    uint16_t rangeStartInclusive;
    uint32_t rangeStartLength;
    uint8_t* rangeStartKey;       // kStepKeySize bytes, or null without a start
    // Lookups of the notes table: the gathering of a note ends on the entry
    // after the note and stays there; the following call takes that entry
    // (its key and record) as the step it would make.
    uint16_t aheadHeld;           // kAheadForward/kAheadBackward: the entry below, reached
                                  // by a step that way, is where the index stands; 0: none
    uint32_t aheadRecord;
    uint8_t aheadKey[104];        // kStepKeySize bytes
    // The note list written last to the note-list file (count, then the
    // record numbers), kept so that the fetch of its text that follows the
    // delivery does not read it back. A longer list is read from the file.
    uint32_t heldListOffset;      // 0: none held
    uint32_t heldListWords;       // count + 1
    uint32_t heldList[64];
};

// The per-open-table record the driver hands the report engine as an opaque
// handle: 220 bytes.
//   OFFSET SIZE DESCRIPTION
//    0      4   data-file handle (engine), or the raw file's handle
//    4      4   index kind
//    8      4   index handle (engine), or the raw file's handle for kind 6
//   12      4   memo kind
//   16      4   memo handle (engine), 0 for none
//   20      2   index-name-not-owned
//   22      4   index file name without directory
//   26      2   tag-open flag
//   28      4   tag handle
//   32      4   FoxPro tag-list buffer
//   36      4   chosen FoxPro tag entry
//   40      2   notes table
//   42      2   raw file
//   44      4   raw record index
//   48      2   raw record index entry count
//   50      2   raw lookup position
//   52      2   flat reading: 1 for flat and recurring reading, 0 for lookups
//   54      2   range active
//   56      4   reading state
//   60      2   convert memo texts from OEM to ANSI
//   62      2   convert field values from OEM to ANSI
//   64      4   pending notes value
//   68      4   offset of the next note list
//   72      4   note-list file handle (0 before first use, -1 when it failed)
//   76    144   note-list file path
// The note-list file's path (DataFileHandle bytes 76-219): the text itself
// when it fits in 144 bytes with its zero byte; a longer one is kept on the
// driver's heap, and the field then holds a zero byte (no text), the marker
// kNotePathElsewhere, two unused bytes and the copy's address.
constexpr uint8_t kNotePathElsewhere = 0x01;
union NotePath {
    char text[144];
    struct {
        char none;  // 0: the field holds no text
        uint8_t marker;
        uint16_t unused;
        char* copy;
    } elsewhere;
};
static_assert(sizeof(NotePath) == 144, "NotePath layout");
static_assert(offsetof(NotePath, elsewhere.copy) == 4, "NotePath layout");

struct DataFileHandle {
    uint32_t dataHandle;
    uint32_t indexKind;
    int32_t indexHandle;
    uint32_t memoKind;
    uint32_t memoHandle;
    uint16_t indexNameNotOwned;
    char* indexName;
    uint16_t tagOpen;
    int32_t tagHandle;
    void* foxTagList;
    uint32_t chosenFoxTag;
    uint16_t notesTable;
    uint16_t rawFile;
    RawIndexEntry* rawIndex;
    uint16_t rawIndexCount;
    uint16_t rawLookupPosition;
    uint16_t flatReading;
    uint16_t rangeActive;
    ReadingState* reading;
    uint16_t convertMemo;
    uint16_t convertFields;
    uint32_t pendingNotes;
    uint32_t nextNoteOffset;
    uint32_t noteFile;
    NotePath notePath;
};
static_assert(offsetof(DataFileHandle, dataHandle) == 0, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, indexKind) == 4, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, indexHandle) == 8, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, memoKind) == 12, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, memoHandle) == 16, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, indexNameNotOwned) == 20, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, indexName) == 22, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, tagOpen) == 26, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, tagHandle) == 28, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, foxTagList) == 32, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, chosenFoxTag) == 36, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, notesTable) == 40, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, rawFile) == 42, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, rawIndex) == 44, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, rawIndexCount) == 48, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, rawLookupPosition) == 50, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, flatReading) == 52, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, rangeActive) == 54, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, reading) == 56, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, convertMemo) == 60, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, convertFields) == 62, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, pendingNotes) == 64, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, nextNoteOffset) == 68, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, noteFile) == 72, "DataFileHandle layout");
static_assert(offsetof(DataFileHandle, notePath) == 76, "DataFileHandle layout");
static_assert(sizeof(DataFileHandle) == 220, "DataFileHandle layout");

#pragma pack(pop)

// The public header (include/actdrv.h) describes the shared records for the
// people who write a host: its layouts must be these.
#define ACTDRV_NO_PROTOTYPES
#include "../include/actdrv.h"
#define ACTDRV_SAME_FIELD(pub, own, f) static_assert(offsetof(pub, f) == offsetof(own, f), "include/actdrv.h: " #own)
#define ACTDRV_SAME_SIZE(pub, own) static_assert(sizeof(pub) == sizeof(own), "include/actdrv.h: " #own)
ACTDRV_SAME_SIZE(ActdrvFieldDesc, FieldDesc);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, hostType);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, hostLength);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, typeLetter);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, offset);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, width);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, decimals);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, wantedRecord);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, recordOffset);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, wantedRaw);
ACTDRV_SAME_FIELD(ActdrvFieldDesc, FieldDesc, rawOffset);
ACTDRV_SAME_SIZE(ActdrvDataFileInfo, DataFileInfo);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, tableName);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, count);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, fields);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, word14);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, wantedRecordCount);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, word18);
ACTDRV_SAME_FIELD(ActdrvDataFileInfo, DataFileInfo, wantedRawCount);
ACTDRV_SAME_SIZE(ActdrvIndexDesc, IndexDesc);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, keyFieldCount);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, keyFields);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, expression);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, keyLength);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, kind);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, fileName);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, tagName);
ACTDRV_SAME_FIELD(ActdrvIndexDesc, IndexDesc, ascending);
ACTDRV_SAME_SIZE(ActdrvDataFileIndexInfo, DataFileIndexInfo);
ACTDRV_SAME_FIELD(ActdrvDataFileIndexInfo, DataFileIndexInfo, entries);
ACTDRV_SAME_FIELD(ActdrvDataFileIndexInfo, DataFileIndexInfo, chosen);
ACTDRV_SAME_SIZE(ActdrvRangeSpec, RangeSpec);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, type);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, start);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, startInclusive);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, end);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, endInclusive);
ACTDRV_SAME_FIELD(ActdrvRangeSpec, RangeSpec, present);
#define ACTDRV_SAME_VALUE(pub, own) static_assert(static_cast<int>(pub) == static_cast<int>(own), "include/actdrv.h: " #own)
ACTDRV_SAME_VALUE(ACTDRV_INDEX_NDX, INDEX_NDX);
ACTDRV_SAME_VALUE(ACTDRV_INDEX_MDX, INDEX_MDX);
ACTDRV_SAME_VALUE(ACTDRV_INDEX_NTX, INDEX_NTX);
ACTDRV_SAME_VALUE(ACTDRV_INDEX_IDX, INDEX_IDX);
ACTDRV_SAME_VALUE(ACTDRV_INDEX_CDX, INDEX_CDX);
ACTDRV_SAME_VALUE(ACTDRV_INDEX_RAW, INDEX_RAW);
ACTDRV_SAME_VALUE(ACTDRV_HOST_LONG, HOST_LONG);
ACTDRV_SAME_VALUE(ACTDRV_HOST_DOUBLE, HOST_DOUBLE);
ACTDRV_SAME_VALUE(ACTDRV_HOST_BOOL, HOST_BOOL);
ACTDRV_SAME_VALUE(ACTDRV_HOST_DATE, HOST_DATE);
ACTDRV_SAME_VALUE(ACTDRV_HOST_STRING, HOST_STRING);
ACTDRV_SAME_VALUE(ACTDRV_HOST_MEMO, HOST_MEMO);
#undef ACTDRV_SAME_FIELD
#undef ACTDRV_SAME_SIZE
#undef ACTDRV_SAME_VALUE
