/* actdrv.h: the driver's interface for people who write a host.
 *
 * A host loads the driver library (actdrv.dll on Windows, libactdrv.so on
 * 32-bit Linux) and calls its 35 exports. Every export uses the stdcall
 * convention and answers an unsigned 32-bit code (ACTDRV_OK and the others
 * below); most take the host's message buffer (at least 256 bytes) as their
 * last argument and write a text into it when they answer ACTDRV_FAILED.
 *
 * The records the host and the driver share are packed and laid out at fixed
 * byte offsets (OFFSET SIZE DESCRIPTION tables below); their pointers are 32
 * bits, so a host is a 32-bit x86 program. Multi-byte values are
 * little-endian. The driver checks its own records against these layouts
 * when it is built.
 *
 * A session: InitPhysicalDatabase; per table OpenDataFileIfRecognizedVer14,
 * FetchDataFileInfo (mark the wanted fields and their buffer offsets),
 * FetchDataFileIndexInfo, InitDataFileForReadingVer11 (or, for lookups,
 * InitDataFileAndIndexForReading2), ReadFlatRecordVer15 then
 * ReadNextRecurringRecordVer15 until *gotRecord is 0 (or
 * LookupMatchingRecurringRecVer15), TermDataFileForReading, the two Free
 * exports, CloseDataFile; TermPhysicalDatabase.
 *
 * Usable from C (C99) and C++.
 */
#ifndef ACTDRV_H
#define ACTDRV_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ACTDRV_STDCALL __stdcall
#else
#define ACTDRV_STDCALL __attribute__((stdcall))
#endif

#if defined(__cplusplus)
#define ACTDRV_STATIC_ASSERT(what, why) static_assert(what, why)
#else
#define ACTDRV_STATIC_ASSERT(what, why) _Static_assert(what, why)
#endif

#ifdef __cplusplus
extern "C" {
#endif

ACTDRV_STATIC_ASSERT(sizeof(void*) == 4, "the shared records hold 32-bit pointers: build the host 32-bit");

/* Answer codes of the exports. */
enum {
    ACTDRV_OK = 0,
    ACTDRV_FAILED = 1,        /* the message buffer holds the text */
    ACTDRV_NO_MEMORY = 2,     /* a driver allocation failed */
    ACTDRV_ENCRYPTED = 4,     /* the data file is marked encrypted and is not read */
    ACTDRV_INVALID = 7,       /* bad index kind, name without extension, tag not open */
    ACTDRV_NOT_SUPPORTED = 8  /* the locking exports */
};

/* Index kinds (ActdrvIndexDesc.kind). */
enum {
    ACTDRV_INDEX_NONE = 0,
    ACTDRV_INDEX_NDX = 1, /* dBASE III single index */
    ACTDRV_INDEX_MDX = 2, /* dBASE IV multiple index (a tag) */
    ACTDRV_INDEX_NTX = 3, /* Clipper index */
    ACTDRV_INDEX_IDX = 4, /* FoxPro single index */
    ACTDRV_INDEX_CDX = 5, /* FoxPro compound index (a tag): no ranges */
    ACTDRV_INDEX_RAW = 6  /* raw .MUD group file: no index */
};

/* Host value types: the forms in which values reach the RecordBuffer. */
enum {
    ACTDRV_HOST_LONG = 4,    /* 32-bit signed */
    ACTDRV_HOST_DOUBLE = 6,  /* 64-bit double: the value times 100 */
    ACTDRV_HOST_BOOL = 8,    /* 16-bit 0 or 1 */
    ACTDRV_HOST_DATE = 9,    /* 32-bit day number: Julian Day Number - 1; -1 blank */
    ACTDRV_HOST_STRING = 11, /* zero-terminated ANSI text (code page 1252) */
    ACTDRV_HOST_MEMO = 13    /* 32-bit value for FetchPersistentMemoField */
};

#pragma pack(push, 1)

/* One field. The driver fills bytes 0-23; the host fills 24-31 before
 * reading.
 *   OFFSET SIZE DESCRIPTION
 *    0      4   field name (ANSI, owned by the list)
 *    4      2   host value type
 *    6      2   host value length in bytes
 *    8      4   0
 *   12      2   0
 *   14      2   1
 *   16      2   dBASE type letter (character code; 0 for the notes text)
 *   18      2   offset: sum of the widths of the fields before
 *   20      2   width
 *   22      2   decimal places
 *   24      2   host: wanted in the RecordBuffer
 *   26      2   host: offset in the RecordBuffer
 *   28      2   host: wanted in the RawValueBuffer
 *   30      2   host: offset in the RawValueBuffer
 */
typedef struct ActdrvFieldDesc {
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
} ActdrvFieldDesc;

/* The field list header (FetchDataFileInfo, FreeDataFileInfo).
 *   OFFSET SIZE DESCRIPTION
 *    0      2   1
 *    2      4   host: the table's name text (used in a message)
 *    6      2   0
 *    8      2   number of ActdrvFieldDesc entries, pseudo-fields included
 *   10      4   the ActdrvFieldDesc array
 *   14      2   host: copied into the reading state
 *   16      2   host: number of fields wanted in the RecordBuffer
 *   18      2   host: copied into the reading state
 *   20      2   host: number of fields wanted in the RawValueBuffer
 */
typedef struct ActdrvDataFileInfo {
    uint16_t one;
    char* tableName;
    uint16_t zero6;
    uint16_t count;
    ActdrvFieldDesc* fields;
    uint16_t word14;
    uint16_t wantedRecordCount;
    uint16_t word18;
    uint16_t wantedRawCount;
} ActdrvDataFileInfo;

/* One index.
 *   OFFSET SIZE DESCRIPTION
 *    0      2   0 (1 in the groups list)
 *    2      2   number of key fields
 *    4      4   key-field list: u16 positions in the ActdrvFieldDesc array
 *    8      4   key expression (ANSI)
 *   12      2   key length in bytes
 *   14      2   index kind (ACTDRV_INDEX_...)
 *   16      2   file-name-not-owned: 0 when the entry owns the text at 20
 *   18      2   tag-name-not-owned: 0 when the entry owns the text at 24
 *   20      4   index file name (ANSI) or null
 *   24      4   tag name (ANSI) or null
 *   28      2   ascending: 1 ascending, 0 descending
 *   30      2   1
 */
typedef struct ActdrvIndexDesc {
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
} ActdrvIndexDesc;

/* The index list header, one block of 520 bytes (FetchDataFileIndexInfo,
 * FreeDataFileIndexInfo; OpenDataFileAndIndexChoice reads the choice).
 *   OFFSET SIZE DESCRIPTION
 *    0      2   number of ActdrvIndexDesc entries
 *    2      4   the ActdrvIndexDesc array
 *    6      2   host: the chosen entry
 *    8      2   4 for the groups list; not set otherwise
 *   10      2   0 for the groups list; not set otherwise
 *   12    508   not used
 */
typedef struct ActdrvDataFileIndexInfo {
    uint16_t count;
    ActdrvIndexDesc* entries;
    uint16_t chosen;
    uint16_t word8;
    uint16_t word10;
    uint8_t unused[508];
} ActdrvDataFileIndexInfo;

/* A range of values on the chosen index's first key field
 * (InitDataFileForReadingVer11). NDX, MDX, NTX and IDX indexes only: on
 * another kind the range is ignored and reading is in record order. With
 * neither bound the whole table is read in the index's order.
 *   OFFSET SIZE DESCRIPTION
 *    0      4   not read
 *    4      2   host value type of both bounds (11, 9, 4 or 6)
 *    6      2   not read
 *    8      4   start value, or null
 *   12      2   start inclusive
 *   14      4   end value, or null
 *   18      2   end inclusive
 *   20      2   range present
 * A string bound is zero-terminated ANSI, a date a 32-bit day number, a long
 * a 32-bit signed integer, a double the value times 100.
 */
typedef struct ActdrvRangeSpec {
    uint32_t word0;
    uint16_t type;
    uint16_t word6;
    const void* start;
    uint16_t startInclusive;
    const void* end;
    uint16_t endInclusive;
    uint16_t present;
} ActdrvRangeSpec;

#pragma pack(pop)

ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, name) == 0, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, hostType) == 4, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, hostLength) == 6, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, zero8) == 8, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, zero12) == 12, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, one14) == 14, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, typeLetter) == 16, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, offset) == 18, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, width) == 20, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, decimals) == 22, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, wantedRecord) == 24, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, recordOffset) == 26, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, wantedRaw) == 28, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvFieldDesc, rawOffset) == 30, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(sizeof(ActdrvFieldDesc) == 32, "ActdrvFieldDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, tableName) == 2, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, zero6) == 6, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, count) == 8, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, fields) == 10, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, word14) == 14, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, wantedRecordCount) == 16, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, word18) == 18, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileInfo, wantedRawCount) == 20, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(sizeof(ActdrvDataFileInfo) == 22, "ActdrvDataFileInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, keyFieldCount) == 2, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, keyFields) == 4, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, expression) == 8, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, keyLength) == 12, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, kind) == 14, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, fileNameNotOwned) == 16, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, tagNameNotOwned) == 18, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, fileName) == 20, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, tagName) == 24, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, ascending) == 28, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvIndexDesc, one30) == 30, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(sizeof(ActdrvIndexDesc) == 32, "ActdrvIndexDesc layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileIndexInfo, entries) == 2, "ActdrvDataFileIndexInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileIndexInfo, chosen) == 6, "ActdrvDataFileIndexInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileIndexInfo, word8) == 8, "ActdrvDataFileIndexInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvDataFileIndexInfo, word10) == 10, "ActdrvDataFileIndexInfo layout");
ACTDRV_STATIC_ASSERT(sizeof(ActdrvDataFileIndexInfo) == 520, "ActdrvDataFileIndexInfo layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, type) == 4, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, start) == 8, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, startInclusive) == 12, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, end) == 14, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, endInclusive) == 18, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(offsetof(ActdrvRangeSpec, present) == 20, "ActdrvRangeSpec layout");
ACTDRV_STATIC_ASSERT(sizeof(ActdrvRangeSpec) == 22, "ActdrvRangeSpec layout");

/* --- Dates ----------------------------------------------------------------
 * A date reaches the host (ACTDRV_HOST_DATE, and a range's date bound) as a
 * day number: the astronomical Julian Day Number minus one, so 1 January
 * 2000 is 2451544 and -1 is a blank date. Dates before 15 October 1582 are
 * Julian-calendar dates, as the driver counts them; the years before 1 AD
 * count back from -1 (ActdrvDate gives no year 0). Two helpers turn the
 * numbers into dates and back, pure functions of their arguments. */

/* The date of day number `dayNumber`: year (-4713 to 9999), month 1-12, day 1-31. */
static inline void ActdrvDate(int32_t dayNumber, int16_t* year, int16_t* month, int16_t* day) {
    int32_t z = dayNumber + 1;
    int32_t b, c, d, e, dd, mm, yy;
    if (z >= 2299161) {
        /* Divided, not multiplied by the reciprocal: on some days the
           quotient is a whole number (exactly 15 on 1 March 1900). */
        const int32_t a = (int32_t)((z - 1867216.25) / 36524.25);
        z = z + 1 + a - a / 4;
    }
    b = z > 1721423 ? z + 1524 : z + 1158;
    c = (int32_t)((b - 122.1) * 0.0027378507871321013);
    d = (int32_t)(c * 365.25);
    e = (int32_t)((b - d) * 0.03267963176590926);
    dd = b - (int32_t)(30.6001 * e) - d;
    mm = e < 13.5 ? e - 1 : e - 13;
    yy = mm > 2.5 ? c - 4716 : c - 4715;
    *year = (int16_t)yy;
    *month = (int16_t)mm;
    *day = (int16_t)dd;
}

/* The day number of a date (year 0 is taken as the year before 1 AD, as
 * -1 is); -1 for a date that does not exist: a month, a day, or a year
 * outside -4713 to 9999. */
static inline int32_t ActdrvDayNumber(int32_t year, int32_t month, int32_t day) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    /* Leap years: every fourth before 1582, the Gregorian rule from then on. */
    const int leap = year < 1582 ? year % 4 == 0 : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int32_t length, b = 0;
    if (year < -4713 || year > 9999 || month < 1 || month > 12) return -1;
    length = month == 2 && leap ? 29 : kDays[month - 1];
    if (day < 1 || day > length) return -1;
    if (year < 0) ++year;
    if (month <= 2) {
        --year;
        month += 12;
    }
    /* From 15 October 1582 on, the Gregorian century correction. */
    if ((year * 100 + month) * 100 + day >= 15821015) {
        const int32_t a = year / 100;
        b = a / 4 - a + 2;
    }
    return (month + 1) * 306001 / 10000 + year * 1461 / 4 + b + day + 1720994;
}

/* An open table: the driver's own record (220 bytes), opaque to a host. The
 * open exports store its address in their u32 slot. */
typedef struct ActdrvTable ActdrvTable;

#if !defined(ACTDRV_NO_PROTOTYPES)

/* --- Session and capabilities ------------------------------------------- */
/* Starts the session: chooses the message language, starts the engine. 0, or 1. */
uint32_t ACTDRV_STDCALL InitPhysicalDatabase(char* message);
/* Ends the session and closes whatever is still open. Always 0. */
uint32_t ACTDRV_STDCALL TermPhysicalDatabase(char* message);
/* The interface version: 1.6. */
uint32_t ACTDRV_STDCALL PhysDbVersionNumber(uint16_t* major, uint16_t* minor, char* message);
/* Capabilities; each writes its fixed answer and answers 0. */
uint32_t ACTDRV_STDCALL CanRecognizeDataFile(uint16_t* flag, char* message);        /* 1 */
uint32_t ACTDRV_STDCALL CanFetchDataFileInfo(uint16_t* flag, char* message);        /* 1 */
uint32_t ACTDRV_STDCALL CanFetchDataFileIndexInfo(uint32_t* count, char* message);  /* 3 */
uint32_t ACTDRV_STDCALL CanBuildIndex(uint32_t* count, char* message);              /* 0: read-only */
uint32_t ACTDRV_STDCALL CanFetchNRecurringRecords(uint16_t* flag, char* message);   /* 1 */
uint32_t ACTDRV_STDCALL CanReadSortedOrder(uint16_t* flag, char* message);          /* 1 */
uint32_t ACTDRV_STDCALL CanReadRangeOfValues(uint16_t* flag, char* message);        /* 1 */
uint32_t ACTDRV_STDCALL CanUseRecordLocking(uint16_t* first, uint16_t* second, char* message); /* 0, 0 */
uint32_t ACTDRV_STDCALL CanUseFileLocking(uint16_t* first, uint16_t* second, char* message);   /* 0, 0 */
/* No lock is ever taken: both answer 8 and touch nothing. */
uint32_t ACTDRV_STDCALL UseRecordLocking(uint32_t first, uint32_t second);
uint32_t ACTDRV_STDCALL UseFileLocking(uint32_t first, uint32_t second);
/* A new copy of "ACT!" in *name (2 and null when it cannot be allocated). */
uint32_t ACTDRV_STDCALL FetchDatabaseName(char** name, char* message);
/* Releases the text of FetchDatabaseName; *name is left as it is. */
uint32_t ACTDRV_STDCALL FreeDatabaseName(char** name, char* message);

/* --- Opening and closing ------------------------------------------------- */
/* Recognises `path` (ANSI) as an ACT! table or .MUD group file and opens it
 * with its index and memo files. *slot: in, the option word (0x0004 keep
 * field values in OEM, 0x0008 keep memo texts in OEM); out, the
 * ActdrvTable's address. *tableName receives the table's name (a buffer of
 * the host). 0 (*recognised tells), 1, 2, 4, 7. */
uint32_t ACTDRV_STDCALL OpenDataFileIfRecognizedVer14(const char* path, uint32_t ignored, uint16_t* recognised,
                                                      uint32_t* slot, uint16_t openFlag, char** tableName,
                                                      char* message);
/* OpenDataFileIfRecognizedVer14 with the open flag 1. */
uint32_t ACTDRV_STDCALL OpenDataAndIndexFileIfRecogVer14(const char* path, uint32_t ignored, uint16_t* recognised,
                                                         uint32_t* slot, char** tableName, char* message);
/* Opens `path` again with the index numbered choice->chosen. 0, 1, 2, 4, 7. */
uint32_t ACTDRV_STDCALL OpenDataFileAndIndexChoice(const char* path, uint32_t ignored,
                                                   ActdrvDataFileIndexInfo* choice, uint32_t* slot, char* message);
/* Closes the table in *slot and releases it. 0, or 1 (the table stays). */
uint32_t ACTDRV_STDCALL CloseDataFile(ActdrvTable** slot, char* message);

/* --- Field and index descriptions ---------------------------------------- */
/* The field list (*info is set first and stays set on failure). 0, 1, 2. */
uint32_t ACTDRV_STDCALL FetchDataFileInfo(ActdrvTable* table, uint32_t ignored, ActdrvDataFileInfo** info,
                                          char* message);
/* Releases a field list. Always 0. */
uint32_t ACTDRV_STDCALL FreeDataFileInfo(ActdrvDataFileInfo** info, char* message);
/* The index list (*info is set first). 0, 1, 2, 7. */
uint32_t ACTDRV_STDCALL FetchDataFileIndexInfo(ActdrvTable* table, ActdrvDataFileInfo* fields,
                                               ActdrvDataFileIndexInfo** info, char* message);
/* Releases an index list. Always 0. */
uint32_t ACTDRV_STDCALL FreeDataFileIndexInfo(ActdrvDataFileIndexInfo** info, char* message);

/* --- Reading ------------------------------------------------------------- */
/* Buffers: the RecordBuffer receives the wanted fields in host form at their
 * offsets, the RawValueBuffer in the engine's natural form (text of width + 1
 * bytes in OEM, numbers as doubles, dates as YYYYMMDD text); one u16 null
 * flag per wanted field, in field order, for each (the host clears the
 * record-buffer flags). Deleted and unreadable records are skipped and
 * counted. */
/* Prepares reading in record order or, with a range, in index order. */
uint32_t ACTDRV_STDCALL InitDataFileForReadingVer11(ActdrvTable* table, ActdrvDataFileInfo* fields,
                                                    ActdrvDataFileIndexInfo* indexes, const ActdrvRangeSpec* range,
                                                    uint16_t* isTable, char* message);
/* Prepares lookups through the table's index. */
uint32_t ACTDRV_STDCALL InitDataFileAndIndexForReading2(ActdrvTable* table, ActdrvDataFileInfo* fields,
                                                        ActdrvDataFileIndexInfo* indexes, uint32_t ignored,
                                                        char* message);
/* Delivers the first record (*gotRecord 0 at the end of data). */
uint32_t ACTDRV_STDCALL ReadFlatRecordVer15(ActdrvTable* table, uint8_t* record, uint16_t* recordNulls, uint8_t* raw,
                                            uint16_t* rawNulls, uint16_t* gotRecord, char* message);
/* Delivers the next record; *skipped counts the records passed over. */
uint32_t ACTDRV_STDCALL ReadNextRecurringRecordVer15(ActdrvTable* table, uint8_t* record, uint16_t* recordNulls,
                                                     uint8_t* raw, uint16_t* rawNulls, uint16_t* gotRecord,
                                                     uint32_t* skipped, char* message);
/* The number of records (a table's record count, deleted ones included). */
uint32_t ACTDRV_STDCALL NRecurringRecordsToRead(ActdrvTable* table, uint32_t* count, char* message);
/* The first (first = 1) or next record whose index key matches `key`: a
 * double for a contact-number tag ('N'), text or a date for single indexes.
 * A sequence ends at a deleted matching record; for the notes table each
 * record delivered carries its whole note (FetchPersistentMemoField). */
uint32_t ACTDRV_STDCALL LookupMatchingRecurringRecVer15(ActdrvTable* table, const void* key, uint32_t ignored,
                                                        uint16_t keyType, uint16_t first, uint8_t* record,
                                                        uint16_t* recordNulls, uint8_t* raw, uint16_t* rawNulls,
                                                        uint16_t* gotRecord, char* message);
/* Releases the reading state. Always 0. */
uint32_t ACTDRV_STDCALL TermDataFileForReading(ActdrvTable* table, char* message);

/* --- Memo fields --------------------------------------------------------- */
/* The text pointer of a memo slot read in text form. */
uint32_t ACTDRV_STDCALL FetchMemoField(const uint32_t* slot, uint32_t* text, char* message);
/* Releases a text of FetchMemoField. */
uint32_t ACTDRV_STDCALL FreeMemoField(uint32_t* text, char* message);
/* The memo text named by a memo slot's value (ACTDRV_HOST_MEMO); *text is
 * null when there is none. */
uint32_t ACTDRV_STDCALL FetchPersistentMemoField(ActdrvTable* table, const uint32_t* value, char** text,
                                                 char* message);
/* Releases a text of FetchPersistentMemoField (*text holds its address). */
uint32_t ACTDRV_STDCALL FreePersistentMemoField(ActdrvTable* table, uint32_t* text, char* message);

#endif /* ACTDRV_NO_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif /* ACTDRV_H */
