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

MemoFile* ValidFpt(int32_t handle) { return static_cast<MemoFile*>(HandleBlock(handle, XB_TYPE_FPT)); }

}  // namespace

int32_t FptOpen(int32_t* handle, const char* name, uint32_t mode) {
    RegisterCloseRoutine(XB_TYPE_FPT, CloseHandleRoutine);
    MemoFile* memo = nullptr;
    int32_t rc = MemoOpenFile(handle, XB_TYPE_FPT, name, mode, &memo);
    if (rc < 0) return XB_TRACE(rc);

    uint8_t code = memo->compatibility;
    if (code != kCompatDefault && code != kCompatFox4 && code != kCompatFox8)
        return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_VERSION));
    uint32_t size = 0;
    rc = FileSize(memo->file, &size);
    if (rc < 0) return XB_TRACE(MemoAbandonOpen(handle, memo, rc));
    if (size < kMinFileSize) return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_NOT_DBT));

    uint8_t header[kHeaderBytes];
    rc = MemoReadHeader(memo, header, kHeaderBytes);
    if (rc < 0) return XB_TRACE(MemoAbandonOpen(handle, memo, rc));
    memo->nextBlock = be32(header + 0);
    memo->blockSize = be32(header + 4);
    std::strncpy(memo->name, name, sizeof memo->name - 1);
    memo->name[sizeof memo->name - 1] = '\0';
    if (memo->blockSize < kMinBlockSize || memo->blockSize > kMaxBlockSize)
        return XB_FAIL(MemoAbandonOpen(handle, memo, XB_E_PAGE_BLOCKS));

    memo->pendingBytes = 0;
    memo->pendingOffset = 0;
    memo->pendingBlock = 0;
    return SetLastResult(XB_OK);
}

int32_t FptClose(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    int32_t rc = MemoCloseFile(handle, memo, kLockStart, kLockLength);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t FptRefreshHeader(MemoFile* memo) {
    if (!(memo->flags & kMemoRefresh)) return SetLastResult(XB_OK);
    uint8_t next[4];
    int32_t rc = MemoReadHeader(memo, next, sizeof next);
    if (rc < 0) return XB_TRACE(rc);
    memo->nextBlock = be32(next);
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

// ===========================================================================
// Locking of the header region.
//
// The driver never locks a memo file; closing one unlocks its header region
// only when a lock left it locked (MemoCloseFile). These paths stay for the
// engine's callers that lock a shared file around their reads.

int32_t FptLock(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    if (!(memo->flags & kMemoShared)) return SetLastResult(XB_OK);
    int32_t rc = MemoLockHeader(memo, kLockStart, kLockLength);
    if (rc >= 0) rc = FptRefreshHeader(memo);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FptUnlock(int32_t handle) {
    MemoFile* memo = ValidFpt(handle);
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's
    int32_t rc = MemoUnlockHeader(memo, kLockStart, kLockLength);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}
