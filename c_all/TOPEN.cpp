// dBASE memo file (.DBT): open, close, header-region lock and header refresh.
#include <cstring>

#include "BYTES.h"
#include "ENGINE.h"
#include "MEMO.h"

// .DBT header, block 0 (the open reads the first 24 bytes):
//   OFFSET SIZE DESCRIPTION
//   0      4    next available block, unsigned little-endian
//   4      16   not used (writers keep a name or a block size of their own here)
//   20     2    dBASE IV only: block size in bytes, little-endian, at most 16384
//   22     2    not used
// A dBASE III file has 512-byte blocks whatever its header says.

namespace {

constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kDbase3MinSize = 512;
constexpr uint32_t kDbase4MinSize = 24;
constexpr uint32_t kMaxBlockSize = 16384;

void CloseHandleRoutine(int32_t handle) { DbtClose(handle); }

// Whether the compatibility code is accepted, and the smallest file size it needs.
bool AcceptedCode(uint8_t code, uint32_t* minSize) {
    switch (code) {
        case kCompatDbase3: case kCompatFoxDbt3: case kCompatClipper5: case kCompatClipper6: case kCompatNdx7:
            *minSize = kDbase3MinSize; return true;
        case kCompatDbase4: *minSize = kDbase4MinSize; return true;
        default: return false;
    }
}

// Blocks in a file of `size` bytes: at least 1.
int32_t BlockCount(uint32_t size, uint32_t blockSize) {
    uint32_t count = size / blockSize;
    if (count < 1) count = 1;
    if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
    return static_cast<int32_t>(count);
}

MemoFile* ValidDbt(int32_t handle) { return static_cast<MemoFile*>(HandleBlock(handle, XB_TYPE_DBT)); }

}  // namespace

int32_t DbtOpen(int32_t* handle, const char* name, uint32_t mode) {
    RegisterCloseRoutine(XB_TYPE_DBT, CloseHandleRoutine);
    MemoFile* memo = nullptr;
    int32_t rc = MemoOpenFile(handle, XB_TYPE_DBT, name, mode, &memo);
    if (rc < 0) return XB_TRACE(rc);

    if (memo->compatibility == kCompatDefault) memo->compatibility = kCompatDbase3;
    uint32_t minSize = 0;
    if (!AcceptedCode(memo->compatibility, &minSize))
        return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_VERSION));
    uint32_t size = 0;
    rc = FileSize(memo->file, &size);
    if (rc < 0) return XB_TRACE(MemoAbandonOpen(handle, memo, rc));
    if (size < minSize) return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_NOT_DBT));

    uint8_t header[kHeaderBytes];
    rc = MemoReadHeader(memo, header, kHeaderBytes);
    if (rc < 0) return XB_TRACE(MemoAbandonOpen(handle, memo, rc));
    memo->nextBlock = le32(header + 0);
    std::strncpy(memo->name, name, sizeof memo->name - 1);
    memo->name[sizeof memo->name - 1] = '\0';

    if (memo->compatibility == kCompatDbase4) {
        memo->blockSize = le16(header + 20);
        // A block size of 0 would leave no block to address (and divide by
        // zero below); it is as invalid as one above the maximum.
        if (memo->blockSize == 0 || memo->blockSize > kMaxBlockSize)
            return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_PAGE_BLOCKS));
    } else {
        memo->blockSize = kDbase3BlockSize;
    }
    memo->blockCount = BlockCount(size, memo->blockSize);
    return SetLastResult(XB_OK);
}

int32_t DbtClose(int32_t handle) {
    MemoFile* memo = ValidDbt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    uint32_t start = 0, length = 0;
    DbtLockRegion(memo, &start, &length);
    int32_t rc = MemoCloseFile(handle, memo, start, length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t DbtRefreshHeader(MemoFile* memo) {
    if (!(memo->flags & kMemoRefresh)) return SetLastResult(XB_OK);
    uint8_t next[4];
    int32_t rc = MemoReadHeader(memo, next, sizeof next);
    if (rc < 0) return XB_TRACE(rc);
    uint32_t size = 0;
    rc = FileSize(memo->file, &size);
    if (rc < 0) return XB_TRACE(rc);
    memo->nextBlock = le32(next);
    memo->blockCount = BlockCount(size, memo->blockSize);
    return SetLastResult(XB_OK);
}

int32_t DbtRefresh(int32_t handle) {
    MemoFile* memo = ValidDbt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    int32_t rc = DbtRefreshHeader(memo);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

// ---------------------------------------------------------------------------
// Steps both memo formats share.

int32_t MemoOpenFile(int32_t* handle, int32_t type, const char* name, uint32_t mode, MemoFile** memo) {
    if (!handle || !name) {
        if (handle) *handle = -1;
        return XB_FAIL(XB_E_NULL);
    }
    void* block = nullptr;
    int32_t rc = AllocHandle(handle, type, sizeof(MemoFile), &block);
    if (rc < 0) return XB_TRACE(rc);
    MemoFile* m = static_cast<MemoFile*>(block);
    m->file = kNoFile;

    mode = NormaliseOpenMode(mode);
    m->compatibility = OpenCompatCode(mode);
    rc = FileOpen(&m->file, name, mode, &m->flags);
    if (rc < 0) return XB_TRACE(MemoAbandonOpen(handle, m, rc));
    m->flags |= kMemoOpen;
    if (mode & XB_OPEN_WRITE_THROUGH) m->writeThrough = 1;
    if ((mode & XB_OPEN_LOCKING) && (m->flags & kMemoShared)) m->flags |= kMemoLocking;
    if (m->flags & kMemoShared) m->flags |= kMemoRefresh;
    *memo = m;
    return rc;
}

int32_t MemoAbandonOpen(int32_t* handle, MemoFile* memo, int32_t code) {
    if (memo->file != kNoFile) FileClose(memo->file);
    FreeHandle(*handle);
    *handle = -1;
    return SetLastResult(code);
}

int32_t MemoReadHeader(MemoFile* memo, uint8_t* header, uint32_t count) {
    int32_t rc = FileReadAt(memo->file, 0, header, count);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t MemoCloseFile(int32_t handle, MemoFile* memo, uint32_t start, uint32_t length) {
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    int32_t rc = MemoUnlockHeader(memo, start, length);
    if (rc < 0) return XB_TRACE(rc);
    if (memo->file != kNoFile) {
        rc = FileClose(memo->file);
        if (rc < 0) return XB_TRACE(rc);
    }
    FreeHandle(handle);
    return SetLastResult(XB_OK);
}

// ===========================================================================
// Locking of the header region.
//
// The driver never locks a memo file; closing one unlocks its header region
// only when a lock left it locked (MemoCloseFile). These paths stay for the
// engine's callers that lock a shared file around their reads.

void DbtLockRegion(const MemoFile* memo, uint32_t* start, uint32_t* length) {
    if (memo->compatibility == kCompatDbase4) {
        *start = 0xEFFFFFFEu;
        *length = 2;
    } else {
        *start = 0;
        *length = kHeaderBytes;
    }
}

int32_t DbtLock(int32_t handle) {
    MemoFile* memo = ValidDbt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    if (!(memo->flags & kMemoShared)) return SetLastResult(XB_OK);
    uint32_t start = 0, length = 0;
    DbtLockRegion(memo, &start, &length);
    int32_t rc = MemoLockHeader(memo, start, length);
    if (rc >= 0) rc = DbtRefreshHeader(memo);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t DbtUnlock(int32_t handle) {
    MemoFile* memo = ValidDbt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    uint32_t start = 0, length = 0;
    DbtLockRegion(memo, &start, &length);
    int32_t rc = MemoUnlockHeader(memo, start, length);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t MemoLockHeader(MemoFile* memo, uint32_t start, uint32_t length) {
    if (memo->locked) return GetLastResult();
    int32_t rc = FileLockRegion(memo->file, 0, start, length);
    if (rc < 0) return XB_TRACE(rc);
    memo->locked = 1;
    return rc;
}

int32_t MemoUnlockHeader(MemoFile* memo, uint32_t start, uint32_t length) {
    if (!memo->locked) return GetLastResult();
    int32_t rc = FileLockRegion(memo->file, 1, start, length);
    if (rc < 0) return XB_TRACE(rc);
    memo->locked = 0;
    return rc;
}
