// Loading the driver library and taking its exports.
#include "Driver.h"

#include <cstdio>
#include <filesystem>

#include "Paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace actdump {

namespace fs = std::filesystem;

Driver g_driver;

#if defined(_WIN32)
Library LoadDriverLibrary(const std::string& path) {
    // The path goes through SystemPath to a wide string, so names outside the ANSI code page load.
    // A failure gives a null handle.
    return reinterpret_cast<Library>(LoadLibraryW(SystemPath(path).wstring().c_str()));
}
void* Symbol(Library lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
void FreeDriverLibrary(Library lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
std::string ProgramDirectory() {
    wchar_t path[1024];
    // n equal to the buffer size means the path was cut short. It is dropped, so ProgramDirectory
    // returns an empty string.
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::string s = FromSystem(fs::path(std::wstring(path, n < sizeof path / sizeof path[0] ? n : 0)));
    size_t slash = s.find_last_of("\\/");
    // Keeps the trailing separator so callers append a file name directly.
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
const char kDriverFile[] = "actdrv.dll";
#else
// RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
// later call. RTLD_LOCAL keeps the driver's symbols out of the global namespace.
Library LoadDriverLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
void FreeDriverLibrary(Library lib) { dlclose(lib); }
std::string ProgramDirectory() {
    std::error_code ec;
    // An error reading the link gives an empty directory, so the driver name is used bare.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string() + "/";
}
const char kDriverFile[] = "libactdrv.so";
#endif

std::string DefaultDriver() {
    const std::string here = ProgramDirectory();
    std::error_code ec;
    // Beside the program first, then ../lib relative to it.
    if (fs::exists(SystemPath(here + kDriverFile), ec)) return here + kDriverFile;
    const std::string installed = here + "../lib/" + kDriverFile;
    if (fs::exists(SystemPath(installed), ec)) return installed;
    // When neither exists, the path beside the program is returned anyway, and the load that
    // follows fails on it.
    return here + kDriverFile;
}

bool TakeExport(Library lib, const char* name, void** fn) {
    *fn = Symbol(lib, name);
    if (!*fn) std::fprintf(stderr, "actdump: the driver has no export %s\n", name);
    return *fn != nullptr;
}

// `&=` runs every Take even after a failure, so one run names every missing export on stderr, not
// only the first.
bool LoadDriver(Library lib, Driver* d) {
    bool ok = true;
    ok &= Take(lib, "InitPhysicalDatabase", &d->init);
    ok &= Take(lib, "TermPhysicalDatabase", &d->term);
    ok &= Take(lib, "PhysDbVersionNumber", &d->version);
    ok &= Take(lib, "OpenDataFileIfRecognizedVer14", &d->open);
    ok &= Take(lib, "OpenDataFileAndIndexChoice", &d->openChoice);
    ok &= Take(lib, "CloseDataFile", &d->close);
    ok &= Take(lib, "FetchDataFileInfo", &d->fetchFields);
    ok &= Take(lib, "FreeDataFileInfo", &d->freeFields);
    ok &= Take(lib, "FetchDataFileIndexInfo", &d->fetchIndexes);
    ok &= Take(lib, "FreeDataFileIndexInfo", &d->freeIndexes);
    ok &= Take(lib, "InitDataFileForReadingVer11", &d->initReading);
    ok &= Take(lib, "InitDataFileAndIndexForReading2", &d->initLookups);
    ok &= Take(lib, "ReadNextRecurringRecordVer15", &d->readNext);
    ok &= Take(lib, "TermDataFileForReading", &d->termReading);
    ok &= Take(lib, "NRecurringRecordsToRead", &d->count);
    ok &= Take(lib, "LookupMatchingRecurringRecVer15", &d->lookup);
    ok &= Take(lib, "FetchPersistentMemoField", &d->fetchMemo);
    ok &= Take(lib, "FreePersistentMemoField", &d->freeMemo);
    return ok;
}

}  // namespace actdump
