// FoxPro memo file (.FPT): reading one memo, whole or piece by piece.
#include <cstring>

#include "BYTES.h"
#include "ENGINE.h"
#include "MEMO.h"

// .FPT memo block, at block x block size:
//   OFFSET SIZE DESCRIPTION
//   0      4    block type, big-endian (0 picture, 1 text, 2 object; not checked)
//   4      4    data length, big-endian, not counting these 8 bytes
//   8      n    the data (the rest of the last block may hold anything)

namespace {

constexpr uint32_t kBlockHeaderBytes = 8;

void ForgetPiece(MemoFile* memo) {
    memo->pendingBytes = 0;
    memo->pendingOffset = 0;
    memo->pendingBlock = 0;
}

// Reads the block header of `block` and makes its memo the one being read:
// its data start and length become the pending piece. The same read brings
// the first data bytes: `first` (kMemoFirstRead bytes) holds what the file
// has from the block's start, `*have` the data bytes among them. A block
// outside 1..next available block - 1, or whose header lies beyond the end
// of the file, is -204; a data length reaching past the end of the file is
// -206 (the file's size is asked for only when the data goes on past the
// first read).
//
// With `lazy` (a shared file whose header was not looked at for this read),
// a first read that the file cannot fill ends the start at once: `*outside`
// := true, nothing else changed, nothing traced; the caller looks at the
// header and starts again.
int32_t StartMemo(MemoFile* memo, uint32_t block, bool lazy, bool* outside, uint8_t* first, uint32_t* have) {
    *have = 0;
    if (block < 1 || block >= memo->nextBlock) return XB_FAIL(XB_E_REPOSITION);
    uint64_t start = static_cast<uint64_t>(block) * memo->blockSize;
    if (start > 0x7FFFFFFFu) return XB_FAIL(XB_E_REPOSITION);
    uint32_t got = 0;
    int32_t rc = MemoReadSome(memo, static_cast<uint32_t>(start), first, kMemoFirstRead, &got);
    if (rc < 0) return XB_TRACE(rc);
    if (lazy && got < kMemoFirstRead) {
        *outside = true;
        return SetLastResult(XB_OK);
    }
    if (got < kBlockHeaderBytes) return XB_FAIL(XB_E_REPOSITION);
    uint32_t dataStart = static_cast<uint32_t>(start) + kBlockHeaderBytes;
    uint32_t length = be32(first + 4);
    if (length > got - kBlockHeaderBytes) {
        // The file ended within the first read, or the data must end
        // within the file.
        if (got < kMemoFirstRead) return XB_FAIL(XB_E_CORRUPTED);
        uint32_t size = 0;
        rc = FileSize(memo->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        if (size < dataStart || length > size - dataStart) return XB_FAIL(XB_E_CORRUPTED);
    }
    *have = got - kBlockHeaderBytes;
    memo->pendingBytes = length;
    memo->pendingBlock = block;
    memo->pendingOffset = dataStart;
    return SetLastResult(XB_OK);
}

// The common read: into `buffer` when the caller gave one (it holds
// maximum + 1 bytes), else into a new text; `*text` is where the piece went
// and `*length` its length (null and 0 after a failure). A failure forgets
// the pending piece, so the next read starts afresh.
//
// A shared file's header (the next available block) is looked at again only
// when the last look no longer answers for this read: when a memo starts at
// a block at or past the next available block it gave, or when the file
// cannot fill the first read of the memo (the file ends there now, or ends
// sooner than it did); the start is then made again after the look. A
// writer appends memos at the next available block and moves it on, so a
// memo appended since the last look lies past it and is found; a file cut
// short (its memos gone, the next available block moved back to its end)
// fails the first read of a block it no longer holds, and the look then
// refuses the block as a look before every read would. The rest of a memo
// read piece by piece needs no look: only its start is checked.
int32_t ReadMemo(int32_t handle, uint32_t block, char* buffer, uint32_t maximum, uint32_t options, char** text,
                 uint32_t* length) {
    *text = nullptr;
    *length = 0;
    MemoFile* memo = static_cast<MemoFile*>(HandleBlock(handle, XB_TYPE_FPT));
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's

    uint8_t first[kMemoFirstRead];
    uint32_t have = 0;  // data bytes of the pending piece in `first`, from its start
    int32_t rc = XB_OK;
    if (memo->pendingBytes == 0 || block != memo->pendingBlock) {
        bool outside = false;
        const bool lazy = (memo->flags & kMemoRefresh) && block >= 1 && block < memo->nextBlock;
        if (lazy) rc = StartMemo(memo, block, true, &outside, first, &have);
        if (!lazy || outside) {
            rc = FptRefreshHeader(memo);
            if (rc >= 0) rc = StartMemo(memo, block, false, &outside, first, &have);
        }
    } else {
        rc = memo->pendingOffset > 0x7FFFFFFFu ? XB_FAIL(XB_E_REPOSITION) : GetLastResult();
    }
    if (rc < 0) {
        ForgetPiece(memo);
        return XB_TRACE(rc);
    }

    uint32_t n = memo->pendingBytes < maximum ? memo->pendingBytes : maximum;
    char* piece = buffer;
    if (!piece) {
        rc = MemAlloc(&piece, n + 1);
        if (rc < 0) {
            ForgetPiece(memo);
            return XB_TRACE(rc);
        }
    }
    piece[n] = '\0';
    // What the first read brought is copied; the rest, if any, is one more
    // positioned read.
    uint32_t copied = have < n ? have : n;
    std::memcpy(piece, first + kBlockHeaderBytes, copied);
    if (n > copied) {
        rc = FileReadAt(memo->file, memo->pendingOffset + copied, piece + copied, n - copied);
        if (rc < 0) {
            if (!buffer) MemFree(piece);
            ForgetPiece(memo);
            return XB_FAIL(rc);
        }
    }

    int32_t result = XB_OK;
    if (options & kFptPiecewise) {
        memo->pendingOffset += n;
        memo->pendingBytes -= n;
        if (memo->pendingBytes > 0) result = XB_MEMO_MORE;
    } else {
        ForgetPiece(memo);
    }
    *text = piece;
    *length = n;
    return SetLastResult(result);
}

}  // namespace

int32_t FptReadInto(int32_t handle, uint32_t block, char* buffer, uint32_t maximum, uint32_t options) {
    if (!buffer) return XB_FAIL(XB_E_NULL);
    char* text = nullptr;
    uint32_t length = 0;
    int32_t rc = ReadMemo(handle, block, buffer, maximum, options | kFptCallerBuffer, &text, &length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t FptGetText(int32_t handle, uint32_t block, char** text, uint32_t maximum, uint32_t options) {
    if (!text) return XB_FAIL(XB_E_NULL);
    uint32_t length = 0;
    int32_t rc = ReadMemo(handle, block, nullptr, maximum, options & ~kFptCallerBuffer, text, &length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t FptGetTextAndLength(int32_t handle, uint32_t block, char** text, uint32_t* length,
                            uint32_t maximum, uint32_t options) {
    if (!text || !length) return XB_FAIL(XB_E_NULL);
    int32_t rc = ReadMemo(handle, block, nullptr, maximum, options & ~kFptCallerBuffer, text, length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}
