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
