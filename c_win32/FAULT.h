// The failure switch of the test builds: the operating-system calls of the
// platform layer and of the driver's own file and memory calls go through
// SYSCALL(name), and the heap allocations test FAULT_HIT(kind), so that a
// test can make the Nth call of one kind fail, once or from then on, the way
// the operating system fails: an open, a seek, a size query or an allocation
// answers its failure value; a read or a write answers an error, or moves
// only half the bytes asked for.
//
// Only a library built with ACTDRV_FAULTS has the switch (c_win32/FAULTW32,
// the driver library the tests load under its own name). The shipped library
// is built without it: SYSCALL(name) is then the call itself and FAULT_HIT is
// false, so not one instruction of the switch is left in it.
#pragma once

#include <windows.h>

#include <cstdint>

// The kinds of calls a test can make fail, each counted on its own.
enum FaultKind : int32_t {
    FAULT_OPEN = 0,          // CreateFileA, _lopen, GetTempFileNameA (which creates the file)
    FAULT_READ = 1,          // ReadFile, _lread
    FAULT_SIZE = 2,          // GetFileSizeEx
    FAULT_SEEK = 3,          // SetFilePointer, _llseek
    FAULT_ENGINE_ALLOC = 4,  // MemAlloc, MemResize, a handle's control block
    FAULT_DRIVER_ALLOC = 5,  // DriverAlloc
    FAULT_GLOBAL_ALLOC = 6,  // GlobalAlloc, GlobalReAlloc
    FAULT_WRITE = 7,         // WriteFile, _lwrite (the note-list file)
    FAULT_KIND_COUNT = 8
};

#ifdef ACTDRV_FAULTS

// How an armed call fails: bit 1 keeps failing every later call of the kind
// too (the disk has gone away); bit 2 makes a read or a write move half the
// bytes instead of failing outright.
constexpr uint32_t kFaultFromThenOn = 1;
constexpr uint32_t kFaultShort = 2;

// Counts one call of `kind`; true when it is to fail.
bool FaultSwitchHit(FaultKind kind);
// Arms the switch: the `nth` call of `kind` from now (1 the next) fails as
// `how` says; every count starts again at 0. A kind outside the table, or
// an `nth` of 0, disarms it.
void FaultSwitchArm(int32_t kind, uint32_t nth, uint32_t how);
// Calls of `kind` since the switch was last armed.
uint32_t FaultSwitchCalls(int32_t kind);
// Calls that were made to fail since the switch was last armed.
uint32_t FaultSwitchFired();
// Files opened through the switch and not yet closed (engine files, the
// group file and the note-list file), and note-list files made and not yet
// deleted.
int32_t FaultSwitchOpenFiles();
int32_t FaultSwitchTempFiles();

HANDLE FaultSwitchCreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                              DWORD attributes, HANDLE templateFile);
BOOL FaultSwitchCloseHandle(HANDLE object);
BOOL FaultSwitchReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL FaultSwitchWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
DWORD FaultSwitchSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL FaultSwitchGetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
HFILE FaultSwitch_lopen(LPCSTR name, int mode);
UINT FaultSwitch_lread(HFILE file, LPVOID buffer, UINT count);
UINT FaultSwitch_lwrite(HFILE file, LPCCH buffer, UINT count);
LONG FaultSwitch_llseek(HFILE file, LONG offset, int origin);
HFILE FaultSwitch_lclose(HFILE file);
UINT FaultSwitchGetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
BOOL FaultSwitchDeleteFileA(LPCSTR name);
HGLOBAL FaultSwitchGlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL FaultSwitchGlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);

#define SYSCALL(name) FaultSwitch##name
#define FAULT_HIT(kind) FaultSwitchHit(kind)

#else

#define SYSCALL(name) name
#define FAULT_HIT(kind) false

#endif
