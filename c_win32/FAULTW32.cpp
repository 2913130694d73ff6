// The failure switch of the test builds (see FAULT.h). Each wrapper counts
// its call under its kind and, when the switch says so, answers what the
// operating system answers when that call fails; otherwise it makes the call.
// The wrappers also keep count of the files they opened and the note-list
// files they made, so that a test can see that a failure leaves none behind.
//
// Compiled into every build, empty unless ACTDRV_FAULTS is defined: the
// shipped library holds nothing of it.
#ifdef ACTDRV_FAULTS

#include "FAULT.h"

namespace {

struct Switch {
    int32_t kind = -1;   // the armed kind, or -1
    uint32_t nth = 0;    // the call of that kind that fails first
    uint32_t how = 0;    // kFaultFromThenOn, kFaultShort
    uint32_t calls[FAULT_KIND_COUNT] = {};
    uint32_t fired = 0;
};

Switch g_switch;
int32_t g_openFiles = 0;
int32_t g_tempFiles = 0;

// The byte count a read or write asks the system for: all of it, or half
// when the switch makes this one short. Sets *fail when it must fail outright.
DWORD Asked(FaultKind kind, DWORD count, bool* fail) {
    *fail = false;
    if (!FaultSwitchHit(kind)) return count;
    if (g_switch.how & kFaultShort) return count / 2;
    *fail = true;
    return 0;
}

}  // namespace

bool FaultSwitchHit(FaultKind kind) {
    const uint32_t call = ++g_switch.calls[kind];
    if (kind != g_switch.kind || call < g_switch.nth) return false;
    if (call > g_switch.nth && !(g_switch.how & kFaultFromThenOn)) return false;
    ++g_switch.fired;
    return true;
}

void FaultSwitchArm(int32_t kind, uint32_t nth, uint32_t how) {
    g_switch = Switch{};
    if (kind < 0 || kind >= FAULT_KIND_COUNT || nth == 0) return;
    g_switch.kind = kind;
    g_switch.nth = nth;
    g_switch.how = how;
}

uint32_t FaultSwitchCalls(int32_t kind) {
    return kind >= 0 && kind < FAULT_KIND_COUNT ? g_switch.calls[kind] : 0;
}

uint32_t FaultSwitchFired() { return g_switch.fired; }
int32_t FaultSwitchOpenFiles() { return g_openFiles; }
int32_t FaultSwitchTempFiles() { return g_tempFiles; }

// --- Files ---------------------------------------------------------------------

HANDLE FaultSwitchCreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                              DWORD attributes, HANDLE templateFile) {
    if (FaultSwitchHit(FAULT_OPEN)) return INVALID_HANDLE_VALUE;
#ifdef _WIN32
    LPSECURITY_ATTRIBUTES attributesOfSecurity = static_cast<LPSECURITY_ATTRIBUTES>(security);
#else
    void* attributesOfSecurity = security;
#endif
    HANDLE h = CreateFileA(name, access, share, attributesOfSecurity, disposition, attributes, templateFile);
    if (h != INVALID_HANDLE_VALUE) ++g_openFiles;
    return h;
}

BOOL FaultSwitchCloseHandle(HANDLE object) {
    const BOOL closed = CloseHandle(object);
    if (closed) --g_openFiles;
    return closed;
}

BOOL FaultSwitchReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    bool fail = false;
    const DWORD asked = Asked(FAULT_READ, count, &fail);
    if (fail) {
        if (read) *read = 0;
        return FALSE;
    }
    return ReadFile(file, buffer, asked, read, overlapped);
}

BOOL FaultSwitchWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    bool fail = false;
    const DWORD asked = Asked(FAULT_WRITE, count, &fail);
    if (fail) {
        if (written) *written = 0;
        return FALSE;
    }
    return WriteFile(file, buffer, asked, written, overlapped);
}

DWORD FaultSwitchSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (FaultSwitchHit(FAULT_SEEK)) return INVALID_SET_FILE_POINTER;
    return SetFilePointer(file, distance, distanceHigh, method);
}

BOOL FaultSwitchGetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    if (FaultSwitchHit(FAULT_SIZE)) return FALSE;
    return GetFileSizeEx(file, size);
}

// --- The 16-bit-era file calls of the group file and the note-list file ---------

HFILE FaultSwitch_lopen(LPCSTR name, int mode) {
    if (FaultSwitchHit(FAULT_OPEN)) return HFILE_ERROR;
    const HFILE file = _lopen(name, mode);
    if (file != HFILE_ERROR) ++g_openFiles;
    return file;
}

UINT FaultSwitch_lread(HFILE file, LPVOID buffer, UINT count) {
    bool fail = false;
    const UINT asked = Asked(FAULT_READ, count, &fail);
    return fail ? static_cast<UINT>(HFILE_ERROR) : _lread(file, buffer, asked);
}

UINT FaultSwitch_lwrite(HFILE file, LPCCH buffer, UINT count) {
    bool fail = false;
    const UINT asked = Asked(FAULT_WRITE, count, &fail);
    return fail ? static_cast<UINT>(HFILE_ERROR) : _lwrite(file, buffer, asked);
}

LONG FaultSwitch_llseek(HFILE file, LONG offset, int origin) {
    if (FaultSwitchHit(FAULT_SEEK)) return HFILE_ERROR;
    return _llseek(file, offset, origin);
}

HFILE FaultSwitch_lclose(HFILE file) {
    const HFILE closed = _lclose(file);
    if (closed != HFILE_ERROR) --g_openFiles;
    return closed;
}

UINT FaultSwitchGetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (FaultSwitchHit(FAULT_OPEN)) return 0;
    const UINT number = GetTempFileNameA(path, prefix, unique, tempFileName);
    if (number != 0 && unique == 0) ++g_tempFiles;
    return number;
}

BOOL FaultSwitchDeleteFileA(LPCSTR name) {
    const BOOL deleted = DeleteFileA(name);
    if (deleted) --g_tempFiles;
    return deleted;
}

// --- Global memory -----------------------------------------------------------------

HGLOBAL FaultSwitchGlobalAlloc(UINT flags, SIZE_T bytes) {
    if (FaultSwitchHit(FAULT_GLOBAL_ALLOC)) return nullptr;
    return GlobalAlloc(flags, bytes);
}

HGLOBAL FaultSwitchGlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    if (FaultSwitchHit(FAULT_GLOBAL_ALLOC)) return nullptr;
    return GlobalReAlloc(memory, bytes, flags);
}

#endif  // ACTDRV_FAULTS
