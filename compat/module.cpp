// Modules over the dynamic loader: LoadLibraryA and its family, the module's
// file name, the error mode, and string resources over generated tables.
#include "windows.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "resstrings.h"

namespace {

UINT g_errorMode = 0;

// The program's own handle (glibc: a dlopen() handle is the module's
// link_map, and dlopen(null) gives the program's).
HMODULE ProgramModule() { return dlopen(nullptr, RTLD_NOW); }

// Copies `text` into `dest` Windows-style: at most size - 1 characters and a
// zero; answers the length, or `size` when the text was cut.
DWORD CopyCut(LPCSTR text, LPSTR dest, DWORD size) {
    size_t length = std::strlen(text);
    if (size == 0) return 0;
    lstrcpynA(dest, text, static_cast<int>(size > INT_MAX ? INT_MAX : size));
    return length < size ? static_cast<DWORD>(length) : size;
}

// The string table of `module`: the linked one when the module holds it,
// else the one the module exports; null when it has none.
const ResString* TableOf(HMODULE module) {
    if (module == CompatModuleOf(ResStringTable)) return ResStringTable;
    return static_cast<const ResString*>(dlsym(module, "ResStringTable"));
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || fileName[0] == '\0') return nullptr;
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? TRUE : FALSE; }

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return ProgramModule();
    HMODULE module = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (module) dlclose(module);  // drop the reference the look-up took
    return module;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (!fileName) return 0;
    if (module == nullptr) module = ProgramModule();
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
    char path[PATH_MAX];
    if (map->l_name && map->l_name[0] != '\0') {
        if (!realpath(map->l_name, path)) return 0;
    } else {  // the program
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return 0;
        path[n] = '\0';
    }
    return CopyCut(path, fileName, size);
}

UINT SetErrorMode(UINT mode) {
    UINT previous = g_errorMode;
    g_errorMode = mode;
    return previous;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const ResString* table = TableOf(module ? module : ProgramModule());
    if (!table) return 0;
    uint32_t wanted = id & 0xFFFF;
    for (; table->text; ++table) {
        if (table->id == wanted) {
            lstrcpynA(buffer, table->text, size);
            return lstrlenA(buffer);
        }
    }
    return 0;
}

HMODULE CompatModuleOf(const void* address) {
    Dl_info info;
    struct link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return nullptr;
    return map;
}
