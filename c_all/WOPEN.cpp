// FoxPro memo file (.FPT): open, close, header-region lock and header refresh.
#include <cstring>

#include "BYTES.h"
#include "ENGINE.h"
#include "MEMO.h"

// .FPT header (the file is at least 512 bytes; the open reads the first 8):
//   OFFSET SIZE DESCRIPTION
//   0      4    next available block, unsigned big-endian
//   4      4    block size, big-endian, 33..16384 (FoxPro writes a 16-bit
//               value in bytes 6-7 and zeros in bytes 4-5, so reading all
//               four bytes gives the same number)
//   8      504  not used here (writers may make the header longer than 512
//               bytes; the first memo block then lies further on)

namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMinFileSize = 512;
constexpr uint32_t kMinBlockSize = 33;
constexpr uint32_t kMaxBlockSize = 16384;
// FoxPro memo header-region lock.
constexpr uint32_t kLockStart = 0x40000000u;
constexpr uint32_t kLockLength = 1;

void CloseHandleRoutine(int32_t handle) { FptClose(handle); }

// Ends a failed open after the slot was taken (as in TOPEN).
int32_t AbandonOpen(int32_t* handle, MemoFile* memo, int32_t code) {
    if (memo->file != kNoFile) FileClose(memo->file);
    FreeHandle(*handle);
    *handle = -1;
    return SetLastResult(code);
}

MemoFile* ValidFpt(int32_t handle) { return static_cast<MemoFile*>(HandleBlock(handle, XB_TYPE_FPT)); }

}  // namespace

int32_t FptOpen(int32_t* handle, const char* name, uint32_t mode) {
    RegisterCloseRoutine(XB_TYPE_FPT, CloseHandleRoutine);
    if (!handle || !name) {
        if (handle) *handle = -1;
        return XB_FAIL(XB_E_NULL);
    }
    void* block = nullptr;
    int32_t rc = AllocHandle(handle, XB_TYPE_FPT, &block);
    if (rc < 0) return XB_TRACE(rc);
    MemoFile* memo = static_cast<MemoFile*>(block);
    memo->file = kNoFile;

    if (mode & kMemoOpenLocking) {
        mode |= XB_OPEN_WRITE_THROUGH | XB_OPEN_SHARED;
        if (mode & XB_OPEN_READ_ONLY) mode &= ~kMemoOpenLocking;
    }
    memo->compatibility = static_cast<uint8_t>(mode & 0xFF);
    rc = FileOpen(&memo->file, name, mode, &memo->flags);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, memo, rc));
    memo->flags |= kMemoOpen;
    if (mode & XB_OPEN_WRITE_THROUGH) memo->writeThrough = 1;
    if ((mode & kMemoOpenLocking) && (memo->flags & kMemoShared)) memo->flags |= kMemoLocking;
    if (memo->flags & kMemoShared) memo->flags |= kMemoRefresh;

    uint8_t code = memo->compatibility;
    if (code != 0 && code != 4 && code != 8) return XB_FAIL(AbandonOpen(handle, memo, XB_E_VERSION));
    uint32_t size = 0;
    rc = FileSize(memo->file, &size);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, memo, rc));
    if (size < kMinFileSize) return XB_FAIL(AbandonOpen(handle, memo, XB_E_NOT_DBT));

    uint8_t header[kHeaderBytes];
    rc = FileSeek(memo->file, 0);
    if (rc >= 0) rc = FileRead(memo->file, header, kHeaderBytes);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, memo, rc));
    memo->nextBlock = be32(header + 0);
    memo->blockSize = be32(header + 4);
    std::strncpy(memo->name, name, sizeof memo->name - 1);
    memo->name[sizeof memo->name - 1] = '\0';
    if (memo->blockSize < kMinBlockSize || memo->blockSize > kMaxBlockSize)
        return XB_FAIL(AbandonOpen(handle, memo, XB_E_PAGE_BLOCKS));

    memo->pendingBytes = 0;
    memo->pendingOffset = 0;
    memo->pendingBlock = 0;
    return SetLastResult(XB_OK);
}

int32_t FptClose(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    if (memo->locked) {
        int32_t rc = FileLockRegion(memo->file, 1, kLockStart, kLockLength);
        if (rc < 0) return XB_TRACE(rc);
        memo->locked = 0;
    }
    if (memo->file != kNoFile) {
        int32_t rc = FileClose(memo->file);
        if (rc < 0) return XB_TRACE(rc);
    }
    FreeHandle(handle);
    return SetLastResult(XB_OK);
}

int32_t FptRefreshHeader(MemoFile* memo) {
    if (!(memo->flags & kMemoRefresh)) return SetLastResult(XB_OK);
    uint8_t next[4];
    int32_t rc = FileSeek(memo->file, 0);
    if (rc >= 0) rc = FileRead(memo->file, next, sizeof next);
    if (rc < 0) return XB_TRACE(rc);
    memo->nextBlock = be32(next);
    return SetLastResult(XB_OK);
}

int32_t FptLock(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    if (!(memo->flags & kMemoShared)) return SetLastResult(XB_OK);
    if (!memo->locked) {
        int32_t rc = FileLockRegion(memo->file, 0, kLockStart, kLockLength);
        if (rc < 0) return XB_TRACE(rc);
        memo->locked = 1;
    }
    int32_t rc = FptRefreshHeader(memo);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FptUnlock(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    if (memo->locked) {
        int32_t rc = FileLockRegion(memo->file, 1, kLockStart, kLockLength);
        if (rc < 0) return XB_TRACE(rc);
        memo->locked = 0;
    }
    return SetLastResult(XB_OK);
}

int32_t FptRefresh(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    int32_t rc = FptRefreshHeader(memo);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
