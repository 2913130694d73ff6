// dBASE memo file (.DBT): reading one memo text.
#include <cstring>

#include "BYTES.h"
#include "ENGINE.h"
#include "MEMO.h"

// dBASE III memo (compatibility codes 1, 3, 5, 6, 7): the text starts at
// block x 512 and runs, across as many blocks as it needs, up to the first
// byte 0x1A (the end-of-text marker, not part of the text). Writers end it
// with 1A 1A and leave the rest of the last block as it was.
//
// dBASE IV memo (code 2), at block x block size:
//   OFFSET SIZE DESCRIPTION
//   0      4    marker (FF FF 08 00 from dBASE IV; not checked)
//   4      4    memo length, little-endian, counting these 8 header bytes
//   8      n    the text, length - 8 bytes

namespace {

constexpr uint8_t kEndOfText = 0x1A;
constexpr uint8_t kSoftReturn = 0x8D;
constexpr uint32_t kBlockHeaderBytes = 8;

// Frees a text under construction and leaves `code` (already stored).
int32_t DropText(char** text, int32_t code) {
    MemFree(*text);
    *text = nullptr;
    return code;
}

// The file offset of `block`. It lies within the file (the block number was
// checked against the block count), so it fits the platform's signed offsets
// unless the file is larger than 2 GB. Every read of a memo is a positioned
// read from there: no separate move of the file pointer.
int32_t BlockOffset(const MemoFile* memo, uint32_t block, uint32_t* offset) {
    uint64_t at = static_cast<uint64_t>(block) * memo->blockSize;
    if (at > 0x7FFFFFFFu) return XB_FAIL(XB_E_REPOSITION);
    *offset = static_cast<uint32_t>(at);
    return GetLastResult();
}

// dBASE III: reads pieces into a growing text until one holds the marker:
// kMemoFirstRead bytes first, each further piece twice the one before, up
// to kDbase3MaxBlocks x 512 bytes (65536), where the text is cut (result
// 0). Each allocation keeps one byte more than the pieces so that the cut
// text, too, ends with a zero byte. A short read is accepted only where the
// file ends; a read that fails elsewhere fails the memo, and so does a file
// that ends before the marker, also right after the cut. Each piece is read
// at its own offset; a positioned read leaves the file pointer after it,
// where FileAtEnd looks.
//
// With `lazy` (a shared file whose header was not looked at for this read),
// a first piece that the file cannot fill ends the read at once: `*outside`
// := true, nothing handed out, nothing traced; the caller looks at the
// header and reads again.
int32_t ReadDbase3(MemoFile* memo, uint32_t blockOffset, bool lazy, bool* outside, char** text,
                   uint32_t* length) {
    constexpr uint32_t kLimit = kDbase3MaxBlocks * kDbase3BlockSize;
    uint32_t used = 0;  // text bytes before the current piece
    for (uint32_t piece = kMemoFirstRead;; piece *= 2) {
        const uint32_t want = piece < kLimit - used ? piece : kLimit - used;
        int32_t rc = *text ? MemResize(text, used + want + 1) : MemAlloc(text, used + want + 1);
        if (rc < 0) return DropText(text, XB_TRACE(rc));
        char* at = *text + used;

        uint32_t got = 0;
        rc = MemoReadSome(memo, blockOffset + used, at, want, &got);
        if (rc < 0) return DropText(text, XB_FAIL(XB_E_READ));
        const bool shortRead = got < want;
        if (shortRead && lazy && used == 0) {
            *outside = true;
            return DropText(text, SetLastResult(XB_OK));
        }
        if (shortRead) {
            uint8_t atEnd = 0;
            int32_t endRc = FileAtEnd(memo->file, &atEnd);
            if (endRc < 0) return DropText(text, XB_TRACE(endRc));
            if (!atEnd) return DropText(text, XB_FAIL(XB_E_READ));
        }
        SetLastResult(XB_OK);

        void* mark = std::memchr(at, kEndOfText, got);
        if (mark) {
            char* end = static_cast<char*>(mark);
            *end = '\0';
            *length = used + static_cast<uint32_t>(end - at);
            return SetLastResult(XB_OK);
        }
        used += got;
        if (shortRead) return DropText(text, XB_FAIL(XB_E_CORRUPTED));
        if (used == kLimit) {
            uint8_t atEnd = 0;
            rc = FileAtEnd(memo->file, &atEnd);
            if (rc < 0) return DropText(text, XB_TRACE(rc));
            if (atEnd) return DropText(text, XB_FAIL(XB_E_CORRUPTED));
            (*text)[used] = '\0';
            *length = used;
            return SetLastResult(XB_OK);
        }
    }
}

// dBASE IV: reads the block header and the first part of the text in one
// read; a text that goes on past it is allocated once at its final size and
// its rest read once more. A length word below 8, or one that reaches past
// the end of the file, marks a damaged memo: it is rejected before any
// allocation (the file's size is asked for only when the text goes on past
// the first read). `lazy` and `*outside` as for ReadDbase3: with `lazy`, a
// first read that the file cannot fill gives `*outside` and nothing else.
int32_t ReadDbase4(MemoFile* memo, uint32_t blockOffset, bool lazy, bool* outside, char** text,
                   uint32_t* length) {
    uint8_t first[kMemoFirstRead];
    uint32_t got = 0;
    int32_t rc = MemoReadSome(memo, blockOffset, first, kMemoFirstRead, &got);
    if (rc < 0) return XB_TRACE(rc);
    if (lazy && got < kMemoFirstRead) {
        *outside = true;
        return SetLastResult(XB_OK);
    }
    if (got < kBlockHeaderBytes) return XB_TRACE(SetLastResult(XB_E_READ));
    uint32_t total = le32(first + 4);
    if (total < kBlockHeaderBytes) return XB_FAIL(XB_E_CORRUPTED);
    uint32_t n = total - kBlockHeaderBytes;
    const uint32_t have = got - kBlockHeaderBytes;
    uint32_t dataStart = blockOffset + kBlockHeaderBytes;
    if (n > have) {
        if (got < kMemoFirstRead) return XB_FAIL(XB_E_CORRUPTED);  // the file ended within the first read
        uint32_t size = 0;
        rc = FileSize(memo->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        if (dataStart > size || n > size - dataStart) return XB_FAIL(XB_E_CORRUPTED);
    }

    rc = MemAlloc(text, n + 1);
    if (rc < 0) return XB_TRACE(rc);
    const uint32_t copied = n < have ? n : have;
    std::memcpy(*text, first + kBlockHeaderBytes, copied);
    if (n > copied) {
        rc = FileReadAt(memo->file, dataStart + copied, *text + copied, n - copied);
        if (rc < 0) return DropText(text, XB_TRACE(rc));
    }
    (*text)[n] = '\0';
    *length = n;
    return SetLastResult(XB_OK);
}

// Drops every 0x8D together with the byte after it (a soft line break); a
// 0x8D that is the text's last byte is dropped alone. Gives the new length.
uint32_t DropSoftBreaks(char* text, uint32_t length) {
    uint32_t out = 0;
    for (uint32_t in = 0; in < length;) {
        if (static_cast<uint8_t>(text[in]) == kSoftReturn) {
            in += 2;
        } else {
            text[out++] = text[in++];
        }
    }
    text[out] = '\0';
    return out;
}

// Checks `block` against the block count and reads its memo; `lazy` and
// `*outside` as for ReadDbase3.
int32_t ReadBlock(MemoFile* memo, uint32_t block, bool lazy, bool* outside, char** text, uint32_t* length) {
    if (block < 1 || block > static_cast<uint32_t>(memo->blockCount)) return XB_FAIL(XB_E_REPOSITION);
    uint32_t offset = 0;
    int32_t rc = BlockOffset(memo, block, &offset);
    if (rc < 0) return XB_TRACE(rc);
    rc = memo->compatibility == kCompatDbase4 ? ReadDbase4(memo, offset, lazy, outside, text, length)
                                              : ReadDbase3(memo, offset, lazy, outside, text, length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

// Reads the memo of `block` into a new text, `*text` with `*length` (null
// and 0 after a failure); the codes are DbtGetText's.
//
// A shared file's header (the block count, from the file's size) is looked
// at again only when the last look no longer answers for this read: when
// `block` lies past the block count it gave, or when the file cannot fill
// the first read of the memo (the file ends there now, or ends sooner than
// it did). The read then starts over after the look. Otherwise the file
// still reaches past the block's first read, so the block count a look
// would give holds the block too, and the read itself is the same: the
// answers are those of a look before every read. A memo another program
// appended lies past the old block count and is found; a file another
// program cut short fails the first read and is looked at again, and the
// block is then refused or read as for any read after a look.
int32_t ReadText(int32_t handle, uint32_t block, uint32_t option, char** text, uint32_t* length) {
    *text = nullptr;
    *length = 0;
    MemoFile* memo = static_cast<MemoFile*>(HandleBlock(handle, XB_TYPE_DBT));
    if (!memo) return XB_TRACE(XB_E_INVALID_HANDLE);
    SetLastResult(XB_OK);  // a failure left by an earlier operation is not this one's

    char* read = nullptr;
    uint32_t readLength = 0;
    bool outside = false;
    int32_t rc = XB_OK;
    const bool lazy = (memo->flags & kMemoRefresh) && block >= 1 &&
                      block <= static_cast<uint32_t>(memo->blockCount);
    if (lazy) rc = ReadBlock(memo, block, true, &outside, &read, &readLength);
    if (!lazy || outside) {
        rc = DbtRefreshHeader(memo);
        if (rc < 0) return XB_TRACE(rc);
        rc = ReadBlock(memo, block, false, &outside, &read, &readLength);
    }
    if (rc < 0) return XB_TRACE(rc);

    if (option == kMemoSoftBreaks) {
        readLength = DropSoftBreaks(read, readLength);
    } else if (option != 0) {
        MemFree(read);
        return XB_FAIL(XB_E_INVALID_COMMAND);
    }
    *text = read;
    *length = readLength;
    return SetLastResult(XB_OK);
}

}  // namespace

int32_t DbtGetText(int32_t handle, uint32_t block, char** text, uint32_t option) {
    if (!text) return XB_FAIL(XB_E_NULL);
    uint32_t length = 0;
    int32_t rc = ReadText(handle, block, option, text, &length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}

int32_t DbtGetTextAndLength(int32_t handle, uint32_t block, char** text, uint32_t* length,
                            uint32_t option) {
    if (!text || !length) return XB_FAIL(XB_E_NULL);
    int32_t rc = ReadText(handle, block, option, text, length);
    if (rc < 0) return XB_TRACE(rc);
    return rc;
}
