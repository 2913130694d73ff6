// The Win32 calls that driver/ and c_win32/ use, for the linux32 build, with
// Windows' behaviour where the code depends on it. Only what the code calls.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef uint16_t ATOM;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef intptr_t (*FARPROC)();
typedef int HFILE;
typedef const char* LPCCH;
typedef size_t SIZE_T;
typedef void* HGLOBAL;

#define WINAPI __attribute__((stdcall))
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOOPENFILEERRORBOX 0x8000u

// --- files (compat/file.cpp) -----------------------------------------------
// Every call that takes a path takes a backslash as a separator, as Windows
// does, so that paths built as directory + '\\' + name open on POSIX too.
// Share modes cannot be expressed with POSIX files: every file is opened so
// that other openers may read and write it, whatever share mode is asked for.
// Byte-region locks are fcntl() record locks, which other processes respect
// as Windows locks are respected; within this process a region that overlaps
// one already locked is refused, as Windows refuses it.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
// With an OVERLAPPED, a read at its offset, as Windows does for a file opened
// for ordinary (synchronous) access.
typedef struct _OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
// The file pointer is kept in the handle, in user space: reads and writes go
// to the system as positioned calls, and moving the pointer costs no call.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;
// The size in one call (fstat); the file pointer stays where it is.
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL FlushFileBuffers(HANDLE file);
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
BOOL CloseHandle(HANDLE object);
// POSIX has no per-process handle limit to raise: answers the count asked for.
UINT SetHandleCount(UINT count);
BOOL DeleteFileA(LPCSTR name);
// The temporary directory (TMPDIR, else the system's) with a trailing
// separator; answers its length, or the size needed when it does not fit.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// Unique 0: creates a new empty file PPPXXXX.TMP in `path` (prefix cut to 3
// characters, a hexadecimal number) and answers the number; 0 on failure.
// `tempFileName` needs MAX_PATH bytes.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);

// The 16-bit-era file calls: an HFILE is a file handle; failures answer
// HFILE_ERROR. Only the access bits of the mode are used (share bits are
// kept by nobody, as above).
#define HFILE_ERROR (-1)
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_DELETE 0x0200
#define OF_EXIST 0x4000
#define OFS_MAXPATHNAME 128
typedef struct _OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;
HFILE _lopen(LPCSTR name, int mode);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCCH buffer, UINT count);
// Origin 0 start, 1 current, 2 end; answers the new position.
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);
// OF_DELETE deletes the file, OF_EXIST tests it; otherwise opens it as _lopen.
HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style);

// --- memory (compat/memory.cpp) ------------------------------------------------
// Global memory blocks: a handle stays the same when its block moves on
// GlobalReAlloc; GlobalHandle finds the handle of a locked block's address.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
// Null on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalHandle(LPCVOID pointer);

// --- text (compat/text.cpp, compat/codepage.cpp, compat/collate.cpp) --------
// The ANSI code page is 1252 and the OEM code page 437, both single-byte: no
// byte is a lead byte, CharNextA steps one byte and CharPrevA one back.
// lstrcmpA compares as Windows' word sort does (letters without regard to case
// first, hyphens and apostrophes last) and answers -1, 0 or 1.
int lstrcmpA(LPCSTR a, LPCSTR b);
// As lstrcmpA, without regard to case.
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrlenA(LPCSTR text);
LPSTR lstrcpyA(LPSTR dest, LPCSTR source);
LPSTR lstrcatA(LPSTR dest, LPCSTR source);
LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int size);
LPSTR CharNextA(LPCSTR text);
LPSTR CharPrevA(LPCSTR start, LPCSTR current);
BOOL IsDBCSLeadByte(BYTE c);
BOOL IsCharAlphaA(CHAR c);
BOOL IsCharAlphaNumericA(CHAR c);
BOOL CharToOemA(LPCSTR source, LPSTR dest);
BOOL OemToCharA(LPCSTR source, LPSTR dest);
BOOL OemToCharBuffA(LPCSTR source, LPSTR dest, DWORD length);

// --- modules and string resources (compat/module.cpp) ------------------------
// A module handle is the dlopen() handle of the module. Libraries are loaded
// with RTLD_NOW | RTLD_LOCAL and freed with dlclose(). File names are taken
// as given: POSIX file names are case-sensitive, Windows' are not, and a name
// without a directory is searched for as dlopen() searches, not in the
// program's directory first.
HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// The handle of a module already loaded, without taking a reference; a null
// name gives the program. Null when the module is not loaded.
HMODULE GetModuleHandleA(LPCSTR name);
// The full path of the module (null: the program); answers its length. A
// path that does not fit is cut to size - 1 characters and a zero, and the
// answer is then `size`, as on Windows Vista and later.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// There are no error boxes to suppress on POSIX: the mode is only kept.
UINT SetErrorMode(UINT mode);
// Loads string `id` (its low 16 bits) of the module's string table: the
// table a library exports as "ResStringTable", or the table linked into the
// program or driver when the module is the one that holds it. Copies at most
// size - 1 characters and a zero; answers the count (0: not found, with an
// empty text in the buffer).
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
// linux32 only: the handle of the module whose code or data holds `address`.
HMODULE CompatModuleOf(const void* address);

// --- atoms and profile (compat/profile.cpp) ---------------------------------
// One atom table for the process (Windows shares global atoms between
// processes; a test double needs no more). Like the profile, the table lives
// in the module that links this code: a program and a driver library it
// loads have one each. Names compare without regard to
// case; integer atoms ("#123") are not supported.
ATOM GlobalAddAtomA(LPCSTR name);
ATOM GlobalFindAtomA(LPCSTR name);
// Decrements the atom's count and removes it at zero; answers 0 on success,
// the atom itself when it does not exist.
ATOM GlobalDeleteAtom(ATOM atom);
// The system profile (win.ini) of this process: empty until filled with
// CompatSetProfileString. Answers the length copied (at most size - 1).
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer, DWORD size);
// linux32 only: sets a profile value (null value: removes it).
void CompatSetProfileString(LPCSTR section, LPCSTR key, LPCSTR value);
