// The driver's interface with the report engine: the exported functions and
// the answer codes they give. Every export is stdcall and answers an unsigned
// 32-bit code; most take the caller's message buffer (at least 256 bytes) as
// their last argument and fill it when they answer 1.
#pragma once

#include <cstdint>

#if defined(_WIN32)
// Names and ordinals come from actdrv.def.
#define ACTDRV_EXPORT extern "C"
#else
#define ACTDRV_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#define ACTDRV_CALL __attribute__((stdcall))

// Answer codes of the exports.
enum DriverAnswer : uint32_t {
    DRV_OK = 0,
    DRV_FAILED = 1,         // the message buffer holds the text
    DRV_NO_MEMORY = 2,      // a driver allocation failed
    DRV_ENCRYPTED = 4,      // the data file is marked encrypted and is not read
    DRV_INVALID = 7,        // bad index kind, name without extension, tag not open
    DRV_NOT_SUPPORTED = 8,  // the locking exports
};

// --- Session and capabilities (driver/ENTRY.cpp) ---------------------------
// The capability answers do not depend on the session: they are the same
// before and after InitPhysicalDatabase. A flag is 16 bits, a count 32 bits.

// Chooses the message resource module, starts the engine (255 handles, option
// 0x100) and sets the engine's date format to 15 (yyyymmdd). 0, or 1 with the
// engine's message when the engine cannot start.
ACTDRV_EXPORT uint32_t ACTDRV_CALL InitPhysicalDatabase(char* message);
// Frees the language resource library and stops the engine, which closes
// every handle still open. Always 0.
ACTDRV_EXPORT uint32_t ACTDRV_CALL TermPhysicalDatabase(char* message);
// Interface version 1.6.
ACTDRV_EXPORT uint32_t ACTDRV_CALL PhysDbVersionNumber(uint16_t* major, uint16_t* minor, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanRecognizeDataFile(uint16_t* flag, char* message);       // 1
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanFetchDataFileInfo(uint16_t* flag, char* message);       // 1
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanFetchDataFileIndexInfo(uint32_t* count, char* message); // 3
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanBuildIndex(uint32_t* count, char* message);             // 0
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanFetchNRecurringRecords(uint16_t* flag, char* message);  // 1
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanReadSortedOrder(uint16_t* flag, char* message);         // 1
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanReadRangeOfValues(uint16_t* flag, char* message);       // 1
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanUseRecordLocking(uint16_t* first, uint16_t* second, char* message); // 0, 0
ACTDRV_EXPORT uint32_t ACTDRV_CALL CanUseFileLocking(uint16_t* first, uint16_t* second, char* message);   // 0, 0
// No locks are ever taken: both answer 8 and touch nothing.
ACTDRV_EXPORT uint32_t ACTDRV_CALL UseRecordLocking(uint32_t first, uint32_t second);
ACTDRV_EXPORT uint32_t ACTDRV_CALL UseFileLocking(uint32_t first, uint32_t second);
// Stores the address of a new copy of "ACT!"; 2 (and a null pointer) when it
// cannot be allocated. FreeDatabaseName releases it.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FetchDatabaseName(char** name, char* message);
// Releases the text that *name points to; *name itself is left unchanged.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FreeDatabaseName(char** name, char* message);

// --- Opening and closing ACT! tables (driver/OPEN.cpp) ----------------------
// The records shared with the report engine are in RECORDS.h. A path is ANSI
// text; the driver hands the engine OEM copies. The slot carries the report
// engine's option word in (bit 0x0004: keep field values in OEM, 0x0008: keep
// memo texts in OEM) and the DataFileHandle's address out.
struct DataFileHandle;
struct DataFileInfo;
struct DataFileIndexInfo;
struct RangeSpec;

// Recognises `path` as an ACT! table (or a raw .MUD group file), opens it with
// its companion index and memo files and copies the table name into
// *tableName. 0 (recognised tells whether the path was recognised), 1, 2, 4
// (encrypted: not recognised), 7 (a name without an extension).
ACTDRV_EXPORT uint32_t ACTDRV_CALL OpenDataFileIfRecognizedVer14(const char* path, uint32_t ignored,
                                                                 uint16_t* recognised, uint32_t* slot,
                                                                 uint16_t openFlag, char** tableName,
                                                                 char* message);
// OpenDataFileIfRecognizedVer14 with the open flag 1.
ACTDRV_EXPORT uint32_t ACTDRV_CALL OpenDataAndIndexFileIfRecogVer14(const char* path, uint32_t ignored,
                                                                    uint16_t* recognised, uint32_t* slot,
                                                                    char** tableName, char* message);
// Opens `path` with the index the report engine chose in `choice` (the entry
// numbered at byte 6). 0, 1, 2, 4 or 7.
ACTDRV_EXPORT uint32_t ACTDRV_CALL OpenDataFileAndIndexChoice(const char* path, uint32_t ignored,
                                                              DataFileIndexInfo* choice, uint32_t* slot,
                                                              char* message);
// Closes the memo, index and data files of the record in *slot and releases
// it. 0, or 1 with a message (the record is then kept).
ACTDRV_EXPORT uint32_t ACTDRV_CALL CloseDataFile(DataFileHandle** slot, char* message);

// --- Field and index descriptions (driver/FIELDS.cpp, driver/INDEXES.cpp) ---
// *info is set before any other work and stays set on failure. 0, 1, 2.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FetchDataFileInfo(DataFileHandle* handle, uint32_t ignored,
                                                     DataFileInfo** info, char* message);
// Releases every name, the array and the header. Always 0.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FreeDataFileInfo(DataFileInfo** info, char* message);
// *info is set first. 0, 1, 2, 7.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FetchDataFileIndexInfo(DataFileHandle* handle, DataFileInfo* fields,
                                                          DataFileIndexInfo** info, char* message);
// Releases what each entry owns, the array and the header. Always 0.
ACTDRV_EXPORT uint32_t ACTDRV_CALL FreeDataFileIndexInfo(DataFileIndexInfo** info, char* message);

// --- Reading (driver/READ.cpp, driver/RECUR.cpp, driver/LOOKUP.cpp) ----------
// Buffers: the RecordBuffer receives wanted fields in host form, the
// RawValueBuffer in the engine's natural form; one u16 null flag per wanted
// field for each. *gotRecord is 1 when a record was delivered.
ACTDRV_EXPORT uint32_t ACTDRV_CALL InitDataFileForReadingVer11(DataFileHandle* handle, DataFileInfo* fields,
                                                               DataFileIndexInfo* indexes,
                                                               const RangeSpec* range, uint16_t* isTable,
                                                               char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL InitDataFileAndIndexForReading2(DataFileHandle* handle,
                                                                   DataFileInfo* fields,
                                                                   DataFileIndexInfo* indexes,
                                                                   uint32_t ignored, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL ReadFlatRecordVer15(DataFileHandle* handle, uint8_t* record,
                                                       uint16_t* recordNulls, uint8_t* raw,
                                                       uint16_t* rawNulls, uint16_t* gotRecord,
                                                       char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL TermDataFileForReading(DataFileHandle* handle, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL NRecurringRecordsToRead(DataFileHandle* handle, uint32_t* count,
                                                           char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL ReadNextRecurringRecordVer15(DataFileHandle* handle, uint8_t* record,
                                                                uint16_t* recordNulls, uint8_t* raw,
                                                                uint16_t* rawNulls, uint16_t* gotRecord,
                                                                uint32_t* skipped, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL LookupMatchingRecurringRecVer15(DataFileHandle* handle, const void* key,
                                                                   uint32_t ignored, uint16_t keyType,
                                                                   uint16_t first, uint8_t* record,
                                                                   uint16_t* recordNulls, uint8_t* raw,
                                                                   uint16_t* rawNulls, uint16_t* gotRecord,
                                                                   char* message);

// --- Memo fields (driver/MEMOFLD.cpp) ----------------------------------------
ACTDRV_EXPORT uint32_t ACTDRV_CALL FetchMemoField(const uint32_t* slot, uint32_t* text, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL FreeMemoField(uint32_t* text, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL FetchPersistentMemoField(DataFileHandle* handle, const uint32_t* value,
                                                            char** text, char* message);
ACTDRV_EXPORT uint32_t ACTDRV_CALL FreePersistentMemoField(DataFileHandle* handle, uint32_t* text,
                                                           char* message);
