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

// Puts the file pointer at record n; no system call when it stands there.
int32_t SeekRecord(DataFile* d, int32_t n) {
    int64_t offset = RecordOffset(d, n);
    if (offset < 0) return XB_FAIL(XB_E_SEEK);
    if (d->positionKnown && d->position == offset) return XB_OK;
    d->positionKnown = 0;
    int32_t rc = FileSeek(d->file, static_cast<int32_t>(offset));
    if (rc < 0) return XB_TRACE(rc);
    d->position = static_cast<uint32_t>(offset);
    d->positionKnown = 1;
    return XB_OK;
}

// Reads `count` bytes at the file pointer SeekRecord set. 0, -202.
int32_t ReadAtPosition(DataFile* d, uint8_t* dest, uint32_t count) {
    d->positionKnown = 0;
    int32_t rc = FileRead(d->file, dest, count);
    if (rc < 0) return rc;
    d->position += count;
    d->positionKnown = 1;
    return XB_OK;
}

// Makes sure the block holds record n (1 <= n <= record count): a block
// always starts at the record asked for, and the last block of the file is
// read short rather than past the last record. A read that comes back short
// (a file cut off before its record count) leaves the block empty and tries
// record n alone, so that every whole record is still served. 0, -280, -202.
int32_t LoadRecordBlock(DataFile* d, int32_t n) {
    if (d->blockCount > 0 && n >= d->blockFirst && static_cast<int64_t>(n) < static_cast<int64_t>(d->blockFirst) + d->blockCount)
        return XB_OK;
    if (d->blockChanged) {
        int32_t rc = DataWriteBack(d);
        if (rc < 0) return XB_TRACE(rc);
    }
    d->blockCount = 0;
    int32_t rc = SeekRecord(d, n);
    if (rc < 0) return rc;

    const int64_t left = static_cast<int64_t>(DataRecordCountOf(d)) + 1 - n;
    uint32_t count = d->blockCapacity;
    if (left < static_cast<int64_t>(count)) count = static_cast<uint32_t>(left);
    const uint32_t recordLength = static_cast<uint32_t>(DataRecordLength(d));
    rc = ReadAtPosition(d, d->block, count * recordLength);
    if (rc < 0 && count > 1) {
        SetLastResult(XB_OK);  // the short read is answered here, not passed on
        rc = SeekRecord(d, n);
        if (rc < 0) return rc;
        count = 1;
        rc = ReadAtPosition(d, d->block, recordLength);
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
        int32_t rc = SeekRecord(d, n);
        if (rc < 0) return rc;
        rc = ReadAtPosition(d, dest, recordLength);
        if (rc < 0) return XB_TRACE(rc);
    } else {
        int32_t rc = LoadRecordBlock(d, n);
        if (rc < 0) return rc;
        std::memcpy(dest, d->block + d->offsets[n - d->blockFirst], recordLength);
    }
    d->currentRecord = n;
    return SetLastResult(dest[0] == ' ' ? XB_OK : XB_W_DELETED);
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
    if (d->flags & kDataShared) {
        int32_t rc = DataRefreshCount(d);
        if (rc < 0) return XB_TRACE(rc);
    }
    if (n < 1 || n > DataRecordCountOf(d)) return XB_FAIL(XB_E_REPOSITION);

    const int32_t readResult = ReadRecord(d, d->record, n);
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
