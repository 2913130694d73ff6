// Win32 file calls over POSIX file descriptors.
// 64-bit file offsets, so that positions up to 4 GB work as on Windows.
#define _FILE_OFFSET_BITS 64
#include "windows.h"

#include "filename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

struct Region {
    DWORD start;
    DWORD length;
};

struct CompatFile {
    int fd;
    bool writable;
    std::vector<Region> locks;  // regions this handle holds
    // The Windows file pointer of this handle. It lives here rather than in
    // the descriptor so that moving it costs no system call: every read and
    // write is a positioned call at it.
    uint64_t position;
};

// Every open file, so that a lock can be checked against the locks of other
// handles of this process (fcntl locks never conflict within one process).
std::vector<CompatFile*>& OpenFiles() {
    static std::vector<CompatFile*> files;
    return files;
}

CompatFile* File(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    for (CompatFile* f : OpenFiles())
        if (f == h) return f;
    return nullptr;
}

bool Overlaps(const Region& a, DWORD start, DWORD length) {
    uint64_t aEnd = uint64_t(a.start) + a.length, bEnd = uint64_t(start) + length;
    return a.start < bEnd && start < aEnd;
}

bool SameInode(int fdA, int fdB) {
    struct stat a, b;
    return fstat(fdA, &a) == 0 && fstat(fdB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens an existing file for reading, or reading and writing.
CompatFile* OpenExisting(LPCSTR name, bool writable) {
    int fd = open(ExistingPosixPath(name).c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    CompatFile* f = new (std::nothrow) CompatFile{fd, writable, {}, 0};
    if (!f) {
        close(fd);
        return nullptr;
    }
    OpenFiles().push_back(f);
    return f;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (!name || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    CompatFile* f = OpenExisting(name, (access & GENERIC_WRITE) != 0);
    return f ? f : INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    CompatFile* f = File(h);
    if (read) *read = 0;
    if (!f) return FALSE;
    const uint64_t at = overlapped ? (uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset : f->position;
    DWORD total = 0;
    while (total < count) {
        char* to = static_cast<char*>(buffer) + total;
        ssize_t n = ::pread(f->fd, to, count - total, static_cast<off_t>(at + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    // Windows moves the file pointer past what a read delivered, a
    // positioned one too.
    f->position = at + total;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, void*) {
    CompatFile* f = File(h);
    if (written) *written = 0;
    if (!f) return FALSE;
    DWORD total = 0;
    while (total < count) {
        ssize_t n = ::pwrite(f->fd, static_cast<const char*>(buffer) + total, count - total,
                             static_cast<off_t>(f->position + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            f->position += total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    f->position += total;
    if (written) *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
    CompatFile* f = File(h);
    if (!f) return INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh ? (int64_t(*distanceHigh) << 32) | uint32_t(distance) : int64_t(distance);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = static_cast<int64_t>(f->position);
    } else if (method != FILE_BEGIN) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return INVALID_SET_FILE_POINTER;
        base = st.st_size;
    }
    const int64_t r = base + offset;
    // Windows refuses a position before the start of the file (the pointer
    // stays); one past what a DWORD answers is set but reported as a failure.
    if (r < 0) return INVALID_SET_FILE_POINTER;
    f->position = static_cast<uint64_t>(r);
    if (r > static_cast<int64_t>(0xFFFFFFFEu)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = 0;
    return static_cast<DWORD>(r);
}

// The size from the end of the file (cheaper than fstat, which a shared
// memo file asks before every read); reads and writes are positioned, so
// the descriptor's own offset is not used.
BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
    CompatFile* f = File(h);
    if (!f || !size) return FALSE;
    const off_t end = ::lseek(f->fd, 0, SEEK_END);
    if (end < 0) return FALSE;
    size->QuadPart = static_cast<int64_t>(end);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    CompatFile* f = File(h);
    return f && f->writable && fsync(f->fd) == 0;
}

static BOOL Lock(HANDLE h, DWORD start, DWORD length, bool unlock) {
    CompatFile* f = File(h);
    if (!f) return FALSE;
    if (unlock) {
        for (size_t i = 0; i < f->locks.size(); ++i) {
            if (f->locks[i].start == start && f->locks[i].length == length) {
                struct flock fl = {};
                fl.l_type = F_UNLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = static_cast<off_t>(start);
                fl.l_len = static_cast<off_t>(length);
                fcntl(f->fd, F_SETLK, &fl);
                f->locks.erase(f->locks.begin() + static_cast<std::ptrdiff_t>(i));
                return TRUE;
            }
        }
        return FALSE;  // Windows: unlocking a region that is not locked fails
    }
    if (length == 0) return FALSE;
    for (CompatFile* other : OpenFiles()) {
        if (other != f && !SameInode(other->fd, f->fd)) continue;
        for (const Region& r : other->locks)
            if (Overlaps(r, start, length)) return FALSE;
    }
    struct flock fl = {};
    fl.l_type = f->writable ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    if (fcntl(f->fd, F_SETLK, &fl) != 0) return FALSE;
    f->locks.push_back(Region{start, length});
    return TRUE;
}

BOOL LockFile(HANDLE h, DWORD offsetLow, DWORD, DWORD lengthLow, DWORD) {
    return Lock(h, offsetLow, lengthLow, false);
}

BOOL UnlockFile(HANDLE h, DWORD offsetLow, DWORD, DWORD lengthLow, DWORD) {
    return Lock(h, offsetLow, lengthLow, true);
}

BOOL CloseHandle(HANDLE h) {
    CompatFile* f = File(h);
    if (!f) return FALSE;
    auto& files = OpenFiles();
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == f) files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    int rc = close(f->fd);  // releases this descriptor's record locks
    delete f;
    return rc == 0;
}

UINT SetHandleCount(UINT count) { return count; }

// --- The 16-bit-era file calls: an HFILE is the same handle CreateFileA
// gives, as on Windows. Share modes are kept by nobody (see CreateFileA).

HFILE _lopen(LPCSTR name, int mode) {
    if (!name) return HFILE_ERROR;
    int access = mode & 3;
    if (access == 3) return HFILE_ERROR;
    CompatFile* f = OpenExisting(name, access != OF_READ);
    return f ? static_cast<HFILE>(reinterpret_cast<intptr_t>(f)) : HFILE_ERROR;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), buffer, count, &read, nullptr))
        return HFILE_ERROR;
    return read;
}

UINT _lwrite(HFILE file, LPCCH buffer, UINT count) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), buffer, count, &written, nullptr))
        return HFILE_ERROR;
    return written;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    DWORD at = SetFilePointer(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), offset, nullptr,
                              static_cast<DWORD>(origin));
    return at == INVALID_SET_FILE_POINTER ? HFILE_ERROR : static_cast<LONG>(at);
}

HFILE _lclose(HFILE file) {
    return CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file))) ? 0 : HFILE_ERROR;
}

HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style) {
    if (!name || !info) return HFILE_ERROR;
    std::memset(info, 0, sizeof *info);
    info->cBytes = sizeof *info;
    lstrcpynA(info->szPathName, name, OFS_MAXPATHNAME);
    if (style & OF_DELETE) {
        if (unlink(ExistingPosixPath(name).c_str()) == 0) return 1;
        info->nErrCode = 2;  // file not found
        return HFILE_ERROR;
    }
    if (style & OF_EXIST) {
        struct stat st;
        if (stat(ExistingPosixPath(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return 1;
        info->nErrCode = 2;
        return HFILE_ERROR;
    }
    HFILE file = _lopen(name, static_cast<int>(style & 0x73));
    if (file == HFILE_ERROR) info->nErrCode = 2;
    return file;
}

BOOL DeleteFileA(LPCSTR name) { return name && unlink(ExistingPosixPath(name).c_str()) == 0; }

// The directory of TMPDIR, else the system's, with a trailing separator,
// in the ANSI code page as every name the file calls take (a directory
// whose name the page cannot hold is answered as it is).
DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : P_tmpdir;
    std::string ansi;
    if (AnsiPath(path, &ansi)) path = ansi;
    if (path.empty() || path.back() != '/') path += '/';
    if (path.size() + 1 > size) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

// With unique 0, creates an empty file PPPXXXX.TMP (the first three
// characters of the prefix, four hexadecimal digits) that did not exist, in
// `path`, and answers its number; 0 when none could be created.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
    if (!path || !tempFileName) return 0;
    std::string dir(path);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '\\';
    std::string pre(prefix ? prefix : "", 0, prefix ? std::min<size_t>(3, std::strlen(prefix)) : 0);
    UINT start = unique ? unique : static_cast<UINT>(getpid()) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT number = unique ? unique : ((start + i) & 0xFFFF);
        if (number == 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%X.TMP", number);
        std::string full = dir + pre + name;
        if (full.size() >= MAX_PATH) return 0;
        std::memcpy(tempFileName, full.c_str(), full.size() + 1);
        if (unique) return unique;  // the name only, as Windows does
        int fd = open(PosixPath(full.c_str()).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return number;
        }
        if (errno != EEXIST) return 0;
    }
    return 0;
}
