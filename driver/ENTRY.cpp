// Library entry, the session exports, the capability and version answers,
// the database name, and the choice of the message resource module.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "../c_all/ENGINE.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"

namespace {

HINSTANCE g_instance = nullptr;
HMODULE g_resourceLibrary = nullptr;

// The languages of the message resource libraries, in the order they are
// tried: a global atom named for the language selects it.
struct Locale {
    uint16_t language;  // primary language identifier
    const char* atom;
    const char* suffix;
};
const Locale kLocales[] = {
    {7, "TOVLCID7", "de"},   {9, "TOVLCID9", "en"},   {12, "TOVLCID12", "fr"},
    {16, "TOVLCID16", "it"}, {17, "TOVLCID17", "jp"},
};

// A language library is named kResourceBase + two-letter code + ".dll" and
// lies beside the driver.
const char kResourceBase[] = "W7M2QE";
const char kResourceExtension[] = ".dll";
// GetResDllVersion of a usable language library answers this.
constexpr uint32_t kResourceVersion = 0x06000000;
typedef uint32_t(ACTDRV_CALL* ResDllVersionProc)();

constexpr DWORD kModulePathSize = 771;
constexpr DWORD kProfileTextSize = 257;

constexpr int32_t kEngineHandles = 255;
constexpr int32_t kEngineOptions = 0x100;   // handle count from the platform

const char kDatabaseName[] = "ACT!";

// Copies [begin, end) into `dest` (256 bytes); false when it does not fit.
bool CopyPart(const char* begin, const char* end, char* dest) {
    size_t length = static_cast<size_t>(end - begin);
    if (length > 255) return false;
    std::memcpy(dest, begin, length);
    dest[length] = '\0';
    return true;
}

// True when `p` is the single-byte character `c`.
bool IsSingle(const char* p, char c) { return *p == c && CharNextA(p) == p + 1; }

// The language code: the suffix of the first locale whose atom exists, else
// the profile's intl/sLanguage cut to two characters (never splitting a
// double-byte character). False when neither gives one.
bool LanguageCode(char code[3]) {
    for (const Locale& locale : kLocales) {
        if (GlobalFindAtomA(locale.atom) != 0) {
            std::memcpy(code, locale.suffix, 3);
            return true;
        }
    }
    char profile[kProfileTextSize];
    if (GetProfileStringA("intl", "sLanguage", "", profile, kProfileTextSize) == 0 || profile[0] == '\0')
        return false;
    const char* cut = profile;
    while (*cut) {
        const char* next = CharNextA(cut);
        if (next - profile > 2) break;
        cut = next;
    }
    if (cut == profile) return false;
    std::memcpy(code, profile, static_cast<size_t>(cut - profile));
    code[cut - profile] = '\0';
    return true;
}

// Builds the path of the language library for `code` beside the driver.
// False when the driver's path cannot be had whole.
bool LibraryPath(const char* code, char* path, size_t size) {
    char module[kModulePathSize];
    DWORD length = GetModuleFileNameA(g_instance, module, kModulePathSize);
    if (length == 0 || length >= kModulePathSize) return false;
    PathParts parts;
    if (!SplitPath(module, &parts)) return false;
    size_t need = std::strlen(parts.drive) + std::strlen(parts.directory) + sizeof kResourceBase +
                  std::strlen(code) + sizeof kResourceExtension;
    if (need > size) return false;
    std::strcpy(path, parts.drive);
    std::strcat(path, parts.directory);
    std::strcat(path, kResourceBase);
    std::strcat(path, code);
    std::strcat(path, kResourceExtension);
    return true;
}

// True when `library` exports GetResDllVersion answering kResourceVersion.
bool IsResourceLibrary(HMODULE library) {
    FARPROC proc = GetProcAddress(library, "GetResDllVersion");
    if (!proc) return false;
    ResDllVersionProc version = reinterpret_cast<ResDllVersionProc>(reinterpret_cast<void (*)()>(proc));
    return version() == kResourceVersion;
}

// Loads the language library chosen by the atoms or the profile, when one is
// not loaded already. A missing, unloadable or wrongly versioned library is
// no error: the driver's own texts are used.
void ChooseResourceModule() {
    if (g_resourceLibrary) return;
    char code[3];
    char path[kModulePathSize];
    if (!LanguageCode(code) || !LibraryPath(code, path, sizeof path)) return;
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(path);
    SetErrorMode(previous);
    if (!library) return;
    if (!IsResourceLibrary(library)) {
        FreeLibrary(library);
        return;
    }
    g_resourceLibrary = library;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    g_instance = instance;
    return TRUE;
}

#if !defined(_WIN32)
// The dynamic loader has no entry routine: these run when the driver is
// loaded and unloaded, with the module that holds the driver's code.
namespace {
__attribute__((constructor)) void AttachDriver() {
    DllMain(CompatModuleOf(&g_instance), DLL_PROCESS_ATTACH, nullptr);
}
__attribute__((destructor)) void DetachDriver() {
    DllMain(CompatModuleOf(&g_instance), DLL_PROCESS_DETACH, nullptr);
}
}  // namespace
#endif

HINSTANCE DriverInstance() { return g_instance; }
HMODULE ResourceModule() { return g_resourceLibrary ? g_resourceLibrary : g_instance; }
HMODULE ResourceLibrary() { return g_resourceLibrary; }

bool SplitPath(const char* path, PathParts* parts) {
    if (!path || !parts) return false;
    const char* directory = path;
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    if (letter && path[1] == ':') directory = path + 2;
    const char* name = directory;
    const char* end = directory;
    for (; *end; end = CharNextA(end))
        if (IsSingle(end, '\\') || IsSingle(end, '/')) name = CharNextA(end);
    const char* extension = end;
    for (const char* p = name; *p; p = CharNextA(p))
        if (IsSingle(p, '.')) extension = p;
    return CopyPart(path, directory, parts->drive) && CopyPart(directory, name, parts->directory) &&
           CopyPart(name, extension, parts->name) && CopyPart(extension, end, parts->extension);
}

uint32_t ACTDRV_CALL InitPhysicalDatabase(char* message) {
    ChooseResourceModule();
    int32_t rc = StartEngine(kEngineHandles, kEngineOptions);
    if (rc >= 0) rc = SetDateFormat(kDigitDateFormat);
    if (rc < 0) return ReportEngineFailure(rc, message);
    return DRV_OK;
}

uint32_t ACTDRV_CALL TermPhysicalDatabase(char*) {
    if (g_resourceLibrary) {
        FreeLibrary(g_resourceLibrary);
        g_resourceLibrary = nullptr;
    }
    StopEngine();
    return DRV_OK;
}

uint32_t ACTDRV_CALL PhysDbVersionNumber(uint16_t* major, uint16_t* minor, char*) {
    if (major) *major = 1;
    if (minor) *minor = 6;
    return DRV_OK;
}

namespace {
uint32_t SetFlag(uint16_t* flag, uint16_t value) {
    if (flag) *flag = value;
    return DRV_OK;
}
uint32_t SetCount(uint32_t* count, uint32_t value) {
    if (count) *count = value;
    return DRV_OK;
}
}  // namespace

uint32_t ACTDRV_CALL CanRecognizeDataFile(uint16_t* flag, char*) { return SetFlag(flag, 1); }
uint32_t ACTDRV_CALL CanFetchDataFileInfo(uint16_t* flag, char*) { return SetFlag(flag, 1); }
uint32_t ACTDRV_CALL CanFetchDataFileIndexInfo(uint32_t* count, char*) { return SetCount(count, 3); }
uint32_t ACTDRV_CALL CanBuildIndex(uint32_t* count, char*) { return SetCount(count, 0); }
uint32_t ACTDRV_CALL CanFetchNRecurringRecords(uint16_t* flag, char*) { return SetFlag(flag, 1); }
uint32_t ACTDRV_CALL CanReadSortedOrder(uint16_t* flag, char*) { return SetFlag(flag, 1); }
uint32_t ACTDRV_CALL CanReadRangeOfValues(uint16_t* flag, char*) { return SetFlag(flag, 1); }

uint32_t ACTDRV_CALL CanUseRecordLocking(uint16_t* first, uint16_t* second, char*) {
    SetFlag(first, 0);
    return SetFlag(second, 0);
}

uint32_t ACTDRV_CALL CanUseFileLocking(uint16_t* first, uint16_t* second, char*) {
    SetFlag(first, 0);
    return SetFlag(second, 0);
}

uint32_t ACTDRV_CALL UseRecordLocking(uint32_t, uint32_t) { return DRV_NOT_SUPPORTED; }
uint32_t ACTDRV_CALL UseFileLocking(uint32_t, uint32_t) { return DRV_NOT_SUPPORTED; }

uint32_t ACTDRV_CALL FetchDatabaseName(char** name, char*) {
    if (!name) return DRV_INVALID;
    *name = DriverCopyText(kDatabaseName);
    return *name ? DRV_OK : DRV_NO_MEMORY;
}

uint32_t ACTDRV_CALL FreeDatabaseName(char** name, char*) {
    if (name) DriverFree(*name);
    return DRV_OK;
}

namespace {
int32_t g_driverBlocks = 0;
}

void* DriverAlloc(size_t size) {
    void* block = FAULT_HIT(FAULT_DRIVER_ALLOC) ? nullptr : std::calloc(1, size ? size : 1);
    if (block) ++g_driverBlocks;
    return block;
}

void DriverFree(void* block) {
    if (!block) return;
    --g_driverBlocks;
    std::free(block);
}

char* DriverCopyText(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(DriverAlloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

int32_t DriverLiveCount() { return g_driverBlocks; }
