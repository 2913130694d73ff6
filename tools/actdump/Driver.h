// The driver's exports, typed by include/actdrv.h and taken by name from
// the library loaded at run time: actdump links nothing of the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "include/actdrv.h"

namespace actdump {

constexpr size_t kMessageSize = 256;

// The report engine's option bits at open: keep field values, keep memo
// texts in the file's OEM code page.
constexpr uint32_t kKeepFieldsOem = 0x0004;
constexpr uint32_t kKeepMemosOem = 0x0008;

// The exports actdump calls, taken by name from the loaded library.
struct Driver {
    decltype(&InitPhysicalDatabase) init = nullptr;
    decltype(&TermPhysicalDatabase) term = nullptr;
    decltype(&PhysDbVersionNumber) version = nullptr;
    decltype(&OpenDataFileIfRecognizedVer14) open = nullptr;
    decltype(&OpenDataFileAndIndexChoice) openChoice = nullptr;
    decltype(&CloseDataFile) close = nullptr;
    decltype(&FetchDataFileInfo) fetchFields = nullptr;
    decltype(&FreeDataFileInfo) freeFields = nullptr;
    decltype(&FetchDataFileIndexInfo) fetchIndexes = nullptr;
    decltype(&FreeDataFileIndexInfo) freeIndexes = nullptr;
    decltype(&InitDataFileForReadingVer11) initReading = nullptr;
    decltype(&InitDataFileAndIndexForReading2) initLookups = nullptr;
    decltype(&ReadNextRecurringRecordVer15) readNext = nullptr;
    decltype(&TermDataFileForReading) termReading = nullptr;
    decltype(&NRecurringRecordsToRead) count = nullptr;
    decltype(&LookupMatchingRecurringRecVer15) lookup = nullptr;
    decltype(&FetchPersistentMemoField) fetchMemo = nullptr;
    decltype(&FreePersistentMemoField) freeMemo = nullptr;
};


// A loaded library (a module handle on Windows).
typedef void* Library;
Library LoadDriverLibrary(const std::string& path);
void* Symbol(Library lib, const char* name);
void FreeDriverLibrary(Library lib);

// The driver a plain run loads: beside the program, or in the lib/ folder
// beside its bin/ folder (an installed tree).
std::string DefaultDriver();

// Takes export `name` into *fn; says so on stderr when the library lacks it.
bool TakeExport(Library lib, const char* name, void** fn);
template <typename T>
bool Take(Library lib, const char* name, T* fn) {
    void* p = nullptr;
    const bool ok = TakeExport(lib, name, &p);
    *fn = reinterpret_cast<T>(p);
    return ok;
}

// Every export of Driver; false (said on stderr) when one is missing.
bool LoadDriver(Library lib, Driver* d);

// The driver of this run.
extern Driver g_driver;

}  // namespace actdump
