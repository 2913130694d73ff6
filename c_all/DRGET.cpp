// Reading a record by number into the record buffer, through the block
// buffer unless the file is read directly.
#include <cstring>

#include "DATA.h"

namespace {

// File offset of record n (from 1), or -1 when it lies beyond what a 32-bit
// signed seek reaches (the 32-bit product would wrap onto another record).
int64_t RecordOffset(const DataFile* d, int32_t n) {
    int64_t offset = DataHeaderLength(d) + static_cast<int64_t>(DataRecordLength(d)) * (n - 1);
    return offset > 0x7FFFFFFF ? -1 : offset;
}

// Reads `count` bytes at record n with one positioned read. 0, -280, -202.
int32_t ReadAtRecord(DataFile* d, int32_t n, uint8_t* dest, uint32_t count) {
    int64_t offset = RecordOffset(d, n);
    if (offset < 0) return XB_FAIL(XB_E_SEEK);
    return FileReadAt(d->file, static_cast<uint32_t>(offset), dest, count);
}

// Whether the block holds record n.
bool InBlock(const DataFile* d, int32_t n) {
    return d->blockCount > 0 && n >= d->blockFirst &&
           static_cast<int64_t>(n) < static_cast<int64_t>(d->blockFirst) + d->blockCount;
}

// Jumps in a row that still fill the whole block: a reader that goes back a
// little, or starts over, keeps its blocks; a reader in index order, whose
// every record lies elsewhere, reads its records alone from the fourth on.
constexpr uint8_t kJumpsThatFill = 3;

// Whether record n (not in the block) continues a scan in file order: it
// lies ahead of the block within one block's reach.
bool FollowsBlock(const DataFile* d, int32_t n) {
    if (d->blockCount == 0) return false;
    const int64_t end = static_cast<int64_t>(d->blockFirst) + d->blockCount;
    return n >= end && n < end + d->blockCapacity;
}

// Makes sure the block holds record n (1 <= n <= record count). A block
// always starts at the record asked for, and the last block of the file is
// read short rather than past the last record. A record that does not
// follow the block is a jump; after kJumpsThatFill jumps in a row, a jump
// reads record n alone (an empty block, after a failed read, counts no
// jump). A read that comes back short (a file cut off before its record
// count) leaves the block empty and tries record n alone, so that every
// whole record is still served. 0, -280, -202.
int32_t LoadRecordBlock(DataFile* d, int32_t n) {
    if (InBlock(d, n)) return XB_OK;
    if (d->blockChanged) {
        int32_t rc = DataWriteBack(d);
        if (rc < 0) return XB_TRACE(rc);
    }
    if (FollowsBlock(d, n)) {
        d->jumps = 0;
    } else if (d->blockCount > 0 && d->jumps < 255) {
        ++d->jumps;
    }
    const int64_t left = static_cast<int64_t>(DataRecordCountOf(d)) + 1 - n;
    uint32_t count = d->jumps > kJumpsThatFill ? 1 : d->blockCapacity;
    d->blockCount = 0;
    if (left < static_cast<int64_t>(count)) count = static_cast<uint32_t>(left);
    const uint32_t recordLength = static_cast<uint32_t>(DataRecordLength(d));
    int32_t rc = ReadAtRecord(d, n, d->block, count * recordLength);
    if (rc < 0 && count > 1) {
        SetLastResult(XB_OK);  // the short read is answered here, not passed on
        count = 1;
        rc = ReadAtRecord(d, n, d->block, recordLength);
    }
    if (rc < 0) return XB_TRACE(rc);
    d->blockFirst = n;
    d->blockCount = count;
    return SetLastResult(XB_OK);
}

// Reads record n into `dest` (record length bytes) and makes it current.
// 0, or warning 201 for a record marked deleted; -280, -202.
int32_t ReadRecord(DataFile* d, uint8_t* dest, int32_t n) {
    const uint32_t recordLength = static_cast<uint32_t>(DataRecordLength(d));
    if (d->flags & kDataDirect) {
        int32_t rc = ReadAtRecord(d, n, dest, recordLength);
        if (rc < 0) return XB_TRACE(rc);
    } else {
        int32_t rc = LoadRecordBlock(d, n);
        if (rc < 0) return rc;
        std::memcpy(dest, d->block + d->offsets[n - d->blockFirst], recordLength);
    }
    d->currentRecord = n;
    return SetLastResult(dest[0] == ' ' ? XB_OK : XB_W_DELETED);
}

// Whether a read of record n from the file will read it alone: a jump
// (neither in the block nor following it) after kJumpsThatFill jumps in a
// row, as LoadRecordBlock counts them.
bool ReadsAlone(const DataFile* d, int32_t n) {
    return !InBlock(d, n) && !FollowsBlock(d, n) && d->blockCount > 0 && d->jumps >= kJumpsThatFill;
}

// Whether the record count must be read again before record n is read from
// a shared file. Another program may append records, or cut the count back,
// at any time; the count held is what the file said when it was last read.
// It is read again:
//   - when n lies beyond it: an append may have brought n in;
//   - when a block is read from the file other than as the continuation of
//     a scan in file order (FollowsBlock): a jump, or a first read;
//   - with direct reading, before every read (each read goes to the file);
//   - after a read that fails (GetRecord): the file may have been cut off.
// A record read alone (a reader in index order) within the count held is
// read without it: its one read goes to the file, so a record another
// program changed or marked deleted is seen, and a file cut back below it
// answers short, which reads the count again (GetRecord) and answers the
// record as beyond it. What that reader does not see at once is a count cut
// back in the header alone while the records stay in the file; its next
// block read, or a record beyond the count, reads the count again.
// A record in the block costs nothing, a scan in file order one read per
// block and none for the count until it reaches the end of what it knew,
// and a reader in index order one read per record. Blocks never reach past
// the count held, so a record appended later is always read from the file,
// never from a block read before it.
bool NeedsRefresh(const DataFile* d, int32_t n) {
    if (n > DataRecordCountOf(d) || (d->flags & kDataDirect)) return true;
    return !InBlock(d, n) && !FollowsBlock(d, n) && !ReadsAlone(d, n);
}

}  // namespace

int32_t DataImageSlotWidth(uint8_t type, int32_t length) {
    switch (type) {
        case 'C': return length + 1;
        case 'D': return 11;
        case 'N': case 'F': return 8;
        case 'M': return 4;
        default: return length;
    }
}

int32_t GetRecord(int32_t handle, void* image, int32_t n) {
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    const bool shared = (d->flags & kDataShared) != 0;
    if (shared && n >= 1 && NeedsRefresh(d, n)) {
        int32_t rc = DataRefreshCount(d);
        if (rc < 0) return XB_TRACE(rc);
    }
    if (n < 1 || n > DataRecordCountOf(d)) return XB_FAIL(XB_E_REPOSITION);

    int32_t readResult = ReadRecord(d, d->record, n);
    if (readResult < 0 && shared) {
        // The count may have been cut back since it was read: a record that
        // no longer exists is answered as beyond the count, as it would have
        // been with the count read first.
        const int32_t failure = readResult;
        SetLastResult(XB_OK);
        if (DataRefreshCount(d) >= 0 && n > DataRecordCountOf(d)) return XB_FAIL(XB_E_REPOSITION);
        readResult = SetLastResult(failure);
    }
    if (readResult < 0) return XB_TRACE(readResult);

    if (image) {
        uint8_t* slot = static_cast<uint8_t*>(image);
        *slot++ = d->record[0];
        for (int32_t i = 0; i < d->fieldCount; ++i) {
            const uint8_t type = DataFieldType(d, i);
            const int32_t width = DataImageSlotWidth(type, DataFieldLength(d, i));
            int32_t rc;
            if (type == 'B' && width < 4) {
                // The 32-bit value of a B field shorter than 4 bytes is cut to
                // the field's slot rather than spilling into the next one.
                uint8_t value[4];
                rc = ConvertField(d, value, i, type);
                std::memcpy(slot, value, static_cast<size_t>(width));
            } else {
                rc = ConvertField(d, slot, i, type);  // the natural form fits its slot
            }
            if (rc < 0) return XB_TRACE(rc);
            slot += width;
        }
    }
    if (GetLastResult() < 0) return GetLastResult();
    return SetLastResult(readResult);
}

int32_t GotoRecord(int32_t handle, int32_t n) {
    return GetRecord(handle, nullptr, n);
}

int32_t DataRecordView(int32_t handle, RecordView* view) {
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    view->data = d;
    view->fieldCount = d->fieldCount;
    return XB_OK;
}

int32_t DataRecordPlace(int32_t handle, uint32_t n, RecordPlace* place) {
    *place = {false, true, 0};
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    const int64_t count = DataRecordCountOf(d);
    if (static_cast<int64_t>(n) > count) {
        place->pastCount = true;
        return XB_OK;
    }
    uint32_t size = 0;
    const bool sized = FileSize(d->file, &size) >= 0;
    SetLastResult(XB_OK);
    if (!sized) return XB_OK;
    const int64_t end = DataHeaderLength(d) + static_cast<int64_t>(DataRecordLength(d)) * n;
    if (end <= static_cast<int64_t>(size)) return XB_OK;
    place->inFile = false;
    place->pastEnd = static_cast<uint32_t>(count - n + 1);
    return XB_OK;
}
