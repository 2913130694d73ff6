// Platform file layer: open and close, positioned reads and writes, size,
// flush, byte-region locks and the byte-order helpers. Every failure yields the one code listed
// for it, whatever the system's reason.
//
// Each read, file-pointer move and size query is one system call; the layer
// counts them (FileCallCounts) so that tests and benchmarks can see what a
// reading pattern costs.
#include <windows.h>

#include "../c_all/ENGINE.h"
#include "FAULT.h"
#include "PLATFORM.h"

namespace {

// How many times a lock or unlock call is tried: once, for nothing sets
// another count.
constexpr int32_t kLockAttempts = 1;
FileCallCount g_calls = {};

HANDLE H(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Room for a name the engine opens (the driver's paths are shorter).
constexpr size_t kOpenNameSize = 1024;

// The name the file system knows for `name`, an engine name in the OEM code
// page (the driver hands the engine OEM paths): back in the ANSI code page
// that CreateFileA takes, so that a name with a letter outside ASCII names
// the file the caller named. False when it does not fit.
bool AnsiName(const char* name, char* ansi) {
    if (lstrlenA(name) >= static_cast<int>(kOpenNameSize)) return false;
    OemToCharA(name, ansi);
    return true;
}

DWORD MovePointer(FileHandle file, LONG offset, PLONG high, DWORD method) {
    ++g_calls.seeks;
    return SYSCALL(SetFilePointer)(H(file), offset, high, method);
}

// The position-moving primitives. A successful platform operation answers the
// last result unchanged, which may already hold an earlier failure, so the
// layer's own steps test these instead of a result code.
bool MoveTo(FileHandle file, int32_t offset) {
    return MovePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// Moves to an unsigned offset below 4 GB: lock regions may start above 2 GB
// (dBASE IV memo files lock at 0xEFFFFFFE), past what a signed seek reaches.
bool MoveToUnsigned(FileHandle file, uint32_t offset) {
    LONG high = 0;
    return MovePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN) == offset && high == 0;
}

// The file's size in one query; the file pointer does not move. A size of
// 4 GB or more cannot be answered in 32 bits.
bool SizeOf(FileHandle file, uint32_t* size) {
    ++g_calls.sizes;
    LARGE_INTEGER bytes;
    if (!SYSCALL(GetFileSizeEx)(H(file), &bytes) || bytes.QuadPart < 0 || bytes.QuadPart > 0xFFFFFFFFLL) return false;
    *size = static_cast<uint32_t>(bytes.QuadPart);
    return true;
}

int32_t ReadCommon(FileHandle file, void* dest, uint32_t count, bool isLong, uint16_t* delivered) {
    if (!dest) return XB_FAIL(XB_E_NULL);
    ++g_calls.reads;
    DWORD got = 0;
    if (!SYSCALL(ReadFile)(H(file), dest, count, &got, nullptr)) return SetLastResult(XB_E_READ);
    if (delivered) *delivered = isLong ? 65535 : static_cast<uint16_t>(got);
    if (got != count) return SetLastResult(XB_E_READ);
    return GetLastResult();
}

}  // namespace

FileCallCount FileCallCounts() { return g_calls; }

int32_t FileOpen(FileHandle* file, const char* name, uint32_t mode, uint32_t* flags) {
    if (!file || !name || !flags) return XB_FAIL(XB_E_NULL);
    *file = kNoFile;
    if (name[0] == '\0') return XB_FAIL(XB_E_INVALID_FILENAME);

    DWORD access = GENERIC_READ;
    if (mode & XB_OPEN_READ_ONLY) {
        *flags |= XB_FILE_READ_ONLY;
    } else {
        access |= GENERIC_WRITE;
        *flags &= ~XB_FILE_READ_ONLY;
    }
    DWORD share = 0;
    if (mode & XB_OPEN_SHARED) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        *flags |= XB_FILE_SHARED;
    } else {
        *flags &= ~XB_FILE_SHARED;
    }
    char ansi[kOpenNameSize];
    if (!AnsiName(name, ansi)) return XB_FAIL(XB_E_INVALID_FILENAME);
    HANDLE h = SYSCALL(CreateFileA)(ansi, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return XB_FAIL(XB_E_OPEN);
    *file = reinterpret_cast<FileHandle>(h);
    return GetLastResult();
}

int32_t FileClose(FileHandle file) {
    if (!SYSCALL(CloseHandle)(reinterpret_cast<HANDLE>(file))) return XB_FAIL(XB_E_INVALID_HANDLE);
    return GetLastResult();
}


int32_t FileRead(FileHandle file, void* dest, uint32_t count, uint16_t* delivered) {
    return ReadCommon(file, dest, count, false, delivered);
}

int32_t FileReadLong(FileHandle file, void* dest, uint32_t count, uint16_t* delivered) {
    return ReadCommon(file, dest, count, true, delivered);
}

int32_t FileReadAt(FileHandle file, uint32_t offset, void* dest, uint32_t count, uint16_t* delivered) {
    if (!dest) return XB_FAIL(XB_E_NULL);
    ++g_calls.reads;
    OVERLAPPED at = {};
    at.Offset = offset;
    DWORD got = 0;
    if (!SYSCALL(ReadFile)(H(file), dest, count, &got, &at)) {
        // Windows refuses a positioned read that starts at or past the end
        // of the file: like a read there on any other system, it delivered
        // nothing.
        uint32_t size = 0;
        if (delivered && SizeOf(file, &size) && offset >= size) *delivered = 0;
        return SetLastResult(XB_E_READ);
    }
    if (delivered) *delivered = static_cast<uint16_t>(got);
    if (got != count) return SetLastResult(XB_E_READ);
    return GetLastResult();
}

int32_t FileSeek(FileHandle file, int32_t offset) {
    if (!MoveTo(file, offset)) return XB_FAIL(XB_E_SEEK);
    return GetLastResult();
}

int32_t FileTell(FileHandle file, uint32_t* position) {
    if (!position) return XB_FAIL(XB_E_NULL);
    *position = MovePointer(file, 0, nullptr, FILE_CURRENT);
    return GetLastResult();
}

int32_t FileSize(FileHandle file, uint32_t* size) {
    if (!size) return XB_FAIL(XB_E_NULL);
    if (!SizeOf(file, size)) return XB_FAIL(XB_E_REPOSITION);
    return GetLastResult();
}

int32_t FileAtEnd(FileHandle file, uint8_t* atEnd) {
    if (!atEnd) return XB_FAIL(XB_E_NULL);
    DWORD position = MovePointer(file, 0, nullptr, FILE_CURRENT);
    uint32_t size = 0;
    if (!SizeOf(file, &size)) return XB_FAIL(XB_E_REPOSITION);
    *atEnd = static_cast<int32_t>(position) >= static_cast<int32_t>(size) ? 1 : 0;
    return GetLastResult();
}

uint16_t Swap16(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

void SwapCopy4(void* dest, const void* source) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(dest);
    uint8_t t[4] = {s[3], s[2], s[1], s[0]};
    for (int i = 0; i < 4; ++i) d[i] = t[i];
}

void SwapCopy8(void* dest, const void* source) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(dest);
    uint8_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = s[7 - i];
    for (int i = 0; i < 8; ++i) d[i] = t[i];
}

// ===========================================================================
// Writing, flush and byte-region locks.
//
// The driver writes no engine file and locks none: these calls serve the
// engine's write-back and locking paths, which a reader never takes.

int32_t FileWrite(FileHandle file, const void* source, uint32_t count, uint16_t flush) {
    if (!source) return XB_FAIL(XB_E_NULL);
    DWORD put = 0;
    if (!SYSCALL(WriteFile)(H(file), source, count, &put, nullptr) || put != count) return SetLastResult(XB_E_WRITE);
    if (flush) return FileFlush(file);
    return GetLastResult();
}

int32_t FileFlush(FileHandle file) {
    if (!FlushFileBuffers(H(file))) return XB_FAIL(XB_E_INVALID_HANDLE);
    return GetLastResult();
}

int32_t FileLockRegion(FileHandle file, int32_t unlock, uint32_t start, uint32_t length) {
    if (!unlock && g_lockCount >= g_lockCapacity) return XB_FAIL(XB_E_LOCK_TABLE_FULL);
    if (!MoveToUnsigned(file, start)) return XB_FAIL(XB_E_SEEK);

    bool done = false;
    for (int32_t i = 0; i < kLockAttempts && !done; ++i) {
        done = unlock ? UnlockFile(H(file), start, 0, length, 0) != 0
                      : LockFile(H(file), start, 0, length, 0) != 0;
    }
    if (!done) return XB_FAIL(XB_E_LOCK_REFUSED);

    if (!unlock) {
        g_lockTable[g_lockCount++] = LockEntry{start, length, file};
    } else {
        for (int16_t i = 0; i < g_lockCount; ++i) {
            const LockEntry& e = g_lockTable[i];
            if (e.start == start && e.file == file && e.length == length) {
                for (int16_t j = i; j + 1 < g_lockCount; ++j) g_lockTable[j] = g_lockTable[j + 1];
                --g_lockCount;
                break;
            }
        }
    }
    return GetLastResult();
}

int32_t FileRegionLocked(FileHandle file, uint32_t start, uint32_t length) {
    for (int16_t i = 0; i < g_lockCount; ++i) {
        const LockEntry& e = g_lockTable[i];
        if (e.file == file && e.start == start && e.length == length) return 1;
    }
    return 0;
}

int32_t LockCount() { return g_lockCount; }
int32_t LockCapacity() { return g_lockCapacity; }
