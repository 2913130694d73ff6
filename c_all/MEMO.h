// Memo files: the dBASE memo file (.DBT, dBASE III and dBASE IV layouts;
// c_all/TOPEN opens and closes it, c_all/TRGET reads it) and the FoxPro memo
// file (.FPT; c_all/WOPEN, c_all/WRGET).
//
// A memo field of a data record holds a block number; the text lives in the
// memo file at block number x block size. Every read hands out a freshly
// allocated (MemAlloc), zero-terminated copy of one memo text; the caller owns
// it and releases it with MemFree.
//
// Open-mode word: 0x0100 read-only, 0x0400 shared, 0x0200 write-through,
// 0x0800 the locking option XB_OPEN_LOCKING (NormaliseOpenMode); the low
// byte is the compatibility code that selects the variant:
//   .DBT  2 dBASE IV; 0 (taken as 1), 1, 3, 5, 6, 7 dBASE III; else -218
//   .FPT  0, 4, 8; else -218
//
// Result codes common to every operation below: -213 the handle is not an open
// memo file of the operation's format; -221 a missing out pointer; seek and
// read failures of the platform layer pass through (-280, -202, -204).
#pragma once

#include "ENGINE.h"

// The control record of one open memo file: the control block of a handle
// slot of type XB_TYPE_DBT or XB_TYPE_FPT (both types share it).
struct MemoFile {
    uint32_t flags;          // kMemo* bits below, plus FileOpen's read-only/shared bits
    FileHandle file;         // kNoFile when no file is open
    uint16_t writeThrough;   // 1 when opened with 0x0200
    char name[80];           // the file name as passed to the open, zero-terminated
    uint8_t locked;          // non-zero while the header region is locked
    int32_t blockCount;      // .DBT: file size / block size, at least 1
    uint32_t pendingBytes;   // .FPT piecewise reading: bytes of the memo still to read
    uint32_t pendingOffset;  // .FPT piecewise reading: file offset of the next byte
    uint32_t pendingBlock;   // .FPT piecewise reading: block of the memo being read
    uint32_t nextBlock;      // next available block, from the header
    uint32_t blockSize;      // bytes per block
    uint8_t compatibility;   // low byte of the open-mode word (.DBT: 0 becomes 1)
};

// MemoFile::flags bits (1 read-only and 4 shared come from FileOpen).
constexpr uint32_t kMemoOpen = 2;            // always set by a successful open
constexpr uint32_t kMemoShared = XB_FILE_SHARED;
constexpr uint32_t kMemoLocking = 8;         // locking option on a shared file
constexpr uint32_t kMemoRefresh = 32;        // shared: re-read the header before use

// Reading options.
constexpr uint32_t kMemoSoftBreaks = 256;        // .DBT: drop every 0x8D and the byte after it
constexpr uint32_t kFptCallerBuffer = 4;         // .FPT: read into the caller's buffer
constexpr uint32_t kFptPiecewise = 0x400;        // .FPT: keep the rest of the memo for the next read

// A dBASE III text is read at most this many 512-byte blocks long (65536 bytes).
constexpr uint32_t kDbase3MaxBlocks = 128;
constexpr uint32_t kDbase3BlockSize = 512;

// ---------------------------------------------------------------------------
// dBASE memo file (.DBT).

// Opens and checks `name`; gives the handle (-1 on failure). -218 a
// compatibility code not accepted; -217 a file shorter than its variant's
// minimum (512 bytes dBASE III, 24 bytes dBASE IV); -249 a dBASE IV block size
// of 0 or above 16384; -246/-214 the file cannot be opened; -208/-203 no slot.
int32_t DbtOpen(int32_t* handle, const char* name, uint32_t mode);
// Unlocks the header region if locked, closes the file and frees the slot. A
// failure of the unlock or the close is returned and nothing is freed.
int32_t DbtClose(int32_t handle);
// Reads the memo of `block` into a new text: `*text` := the text (null on
// failure); it belongs to the caller (MemFree). `option` 0 keeps the text as
// stored, 256 drops every soft line break (0x8D and the byte after it). A
// dBASE III text runs to the first 0x1A and is cut at 128 blocks (65536
// bytes, result 0). -204 block 0 or beyond the file; -206 a dBASE III text
// without its end marker before the end of the file, or a dBASE IV length
// word below 8 or past the end of the file; -212 any other option; -203 no
// memory; -221 a null output; -213 not a .DBT handle.
int32_t DbtGetText(int32_t handle, uint32_t block, char** text, uint32_t option);
// As DbtGetText, and `*length` := the text's length in bytes (0 on failure).
// The length counts every byte, zero bytes inside the text included.
int32_t DbtGetTextAndLength(int32_t handle, uint32_t block, char** text, uint32_t* length,
                            uint32_t option);
// On a shared file: locks the header region and refreshes the header.
int32_t DbtLock(int32_t handle);
// Unlocks the header region when it is locked.
int32_t DbtUnlock(int32_t handle);
// On a shared file: re-reads the next available block and the block count.
int32_t DbtRefresh(int32_t handle);

// ---------------------------------------------------------------------------
// FoxPro memo file (.FPT).

// Opens and checks `name`; gives the handle (-1 on failure). -218 a
// compatibility code other than 0, 4, 8; -217 a file shorter than 512 bytes;
// -249 a block size outside 33..16384; others as DbtOpen.
int32_t FptOpen(int32_t* handle, const char* name, uint32_t mode);
int32_t FptClose(int32_t handle);
// Reads at most `maximum` bytes of the memo of `block` into a new text:
// `*text` := the text (null on failure); it belongs to the caller (MemFree).
// With kFptPiecewise the rest of the memo is kept: result 1 while bytes
// remain, and the next read of the same block continues where this one
// stopped. Option 256 has no effect here; kFptCallerBuffer is ignored (use
// FptReadInto). -204 block 0, a block at or past the header's next available
// block, or a block beyond the file; -206 a data length past the end of the
// file; -221 a null output; -213 not a .FPT handle.
int32_t FptGetText(int32_t handle, uint32_t block, char** text, uint32_t maximum,
                   uint32_t options);
// As FptGetText, but into `buffer`, which must hold maximum + 1 bytes; the
// piece read is followed by a zero byte.
int32_t FptReadInto(int32_t handle, uint32_t block, char* buffer, uint32_t maximum,
                    uint32_t options);
// As FptGetText, and `*length` := the bytes read (0 on failure).
int32_t FptGetTextAndLength(int32_t handle, uint32_t block, char** text, uint32_t* length,
                            uint32_t maximum, uint32_t options);
int32_t FptLock(int32_t handle);
int32_t FptUnlock(int32_t handle);
int32_t FptRefresh(int32_t handle);

// ---------------------------------------------------------------------------
// Internals shared by the memo modules.

// A memo is read with one positioned read of this many bytes from the start
// of its block (the block header, if any, and the first part of the text);
// only a longer text takes a second read, and only then is the file's size
// asked for. Most memos end within it.
constexpr uint32_t kMemoFirstRead = 1024;

// Reads up to `count` bytes (at most 32768) at `offset` into `buffer` in one
// system call: `*got` := the bytes the file had there, fewer than `count`
// only where it ends. A call the system refused is -202.
inline int32_t MemoReadSome(const MemoFile* memo, uint32_t offset, void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    uint16_t delivered = 0xFFFF;  // left as it is when the call itself fails
    int32_t rc = FileReadAt(memo->file, offset, buffer, count, &delivered);
    if (rc == XB_E_READ && delivered != 0xFFFF) {
        *got = delivered;
        return SetLastResult(XB_OK);
    }
    if (rc < 0) return rc;
    *got = count;
    return rc;
}

// Re-reads the next available block (and, for .DBT, the block count) from the
// header of a file opened shared; nothing for an unshared file.
int32_t DbtRefreshHeader(MemoFile* memo);
int32_t FptRefreshHeader(MemoFile* memo);
// The header-region lock of each variant.
void DbtLockRegion(const MemoFile* memo, uint32_t* start, uint32_t* length);

// The steps both formats share (c_all/TOPEN). MemoOpenFile takes a slot of
// `type`, applies the locking option to `mode`, keeps the compatibility code
// (the mode's low byte), opens the file and sets the flags; on failure the
// slot is released and *handle is -1. MemoAbandonOpen ends an open that
// failed after that (closes the file, releases the slot, *handle -1) and
// leaves `code` as the last result.
int32_t MemoOpenFile(int32_t* handle, int32_t type, const char* name, uint32_t mode, MemoFile** memo);
int32_t MemoAbandonOpen(int32_t* handle, MemoFile* memo, int32_t code);
// Reads the first `count` header bytes.
int32_t MemoReadHeader(MemoFile* memo, uint8_t* header, uint32_t count);
// Locks the header region (start, length) of a shared file unless it is
// locked already; unlocks it when it is locked.
int32_t MemoLockHeader(MemoFile* memo, uint32_t start, uint32_t length);
int32_t MemoUnlockHeader(MemoFile* memo, uint32_t start, uint32_t length);
// Unlocks the header region if locked, closes the file and frees the slot of
// `handle`; a failure of the unlock or the close is returned, nothing freed.
int32_t MemoCloseFile(int32_t handle, MemoFile* memo, uint32_t start, uint32_t length);
