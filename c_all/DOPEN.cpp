// Opening and closing a dBASE-family data file: the header and descriptor
// checks, the record buffer and the first block buffer.
#include <cstring>

#include "DATA.h"

DataFile* g_currentDataFile = nullptr;

namespace {

// Block sizing of a fresh open: 8 records, kept within 512..16384 bytes.
constexpr uint32_t kFirstBlockRecords = 8;
constexpr uint32_t kLargestFirstBlock = 16384;
constexpr uint32_t kSmallestFirstBlock = 512;

void CloseRoutineOfData(int32_t handle) { DataClose(handle); }

// Frees everything the control record holds and closes its file (the failure
// path of the open; the close has its own order).
void ReleaseAll(DataFile* d) {
    if (d->file != kNoFile) FileClose(d->file);
    d->file = kNoFile;
    MemFree(d->descriptors);
    if (d->recordOwned) MemFree(d->record);
    MemFree(d->block);
    MemFree(d->offsets);
    d->descriptors = d->record = d->block = nullptr;
    d->offsets = nullptr;
}

// Sets the field count from the header bytes read after the file header
// (`area` of them: the header length less 32). The descriptors end at the
// first 32-byte slot that begins with the terminator 0x0D; when that slot is
// the last whole one, the header length counts a whole slot for the
// terminator (compatibility code 9). Without a terminator every whole slot
// is a descriptor, which only a header length of 32 x fields + 32, 33 or 34
// allows (the terminator byte and one padding byte after the last slot);
// any other length is too short for the descriptors it would hold, -219.
int32_t CountDescriptors(DataFile* d, uint32_t area) {
    const uint32_t slots = area / kDbfDescriptorSize;
    for (uint32_t i = 0; i * kDbfDescriptorSize < area; ++i) {
        if (d->descriptors[i * kDbfDescriptorSize] != 0x0D) continue;
        d->fieldCount = static_cast<int16_t>(i);
        if (i + 1 == slots) d->compatibility = kCompatTerminatorSlot;
        return XB_OK;
    }
    if (area % kDbfDescriptorSize > 2) return XB_FAIL(XB_E_HEADER_LENGTH);
    d->fieldCount = static_cast<int16_t>(slots);
    return XB_OK;
}

// Checks the descriptors read at open, upper-cases names and types and
// stores each field's offset and length in descriptor bytes 12-15. Gives the
// record length the fields add up to (counted on 32 bits, so that no field
// length can make it wrap). 0, -228, -218, -231.
int32_t CheckDescriptors(DataFile* d, uint8_t version, int32_t* recordLength) {
    int32_t longest = 0;
    int32_t position = 1;  // byte 0 is the deletion flag
    d->hasMemo = 0;
    for (int32_t i = 0; i < d->fieldCount; ++i) {
        uint8_t* desc = d->descriptors + static_cast<uint32_t>(i) * kDbfDescriptorSize;
        if (!std::memchr(desc, 0, 11)) return XB_FAIL(XB_E_FIELD_NAME);
        for (int k = 0; k < 11 && desc[k]; ++k) desc[k] = AsciiUpper(desc[k]);
        desc[11] = AsciiUpper(desc[11]);

        int32_t length = desc[16];
        switch (desc[11]) {
            case 'C':
                // The length's high byte sits in the decimals byte. Taken
                // unsigned: the record-length comparison bounds it.
                length = desc[16] | (desc[17] << 8);
                break;
            case 'N': case 'F': case 'D': case 'L':
            case 1: case 2: case 3: case 4: case 5: case 6: case 12: case 14:
                break;
            case 'M':
                if ((d->compatibility == kCompatFox4 || d->compatibility == kCompatFox8) && version != 0xF5)
                    return XB_FAIL(XB_E_VERSION);
                d->hasMemo = 1;
                break;
            case 'B': case 'G':
                d->hasMemo = 1;
                break;
            default:
                return XB_FAIL(XB_E_FIELD_TYPE);
        }
        // A total beyond 32767 cannot equal the header's record length, so
        // the 16-bit values stored here serve only files that pass.
        put_le16(desc + 12, static_cast<uint16_t>(position));
        put_le16(desc + 14, static_cast<uint16_t>(length));
        position += length;
        if (length > longest) longest = length;
    }
    d->longest = static_cast<int16_t>(longest);
    *recordLength = position;
    return XB_OK;
}

// Creates the first block buffer and its offset table (none with direct
// reading) and the record buffer. 0, -203.
int32_t CreateBuffers(DataFile* d) {
    const uint32_t recordLength = static_cast<uint32_t>(DataRecordLength(d));
    if (d->flags & kDataDirect) {
        d->blockCapacity = 1;
        d->blockCount = 1;
        d->blockSize = recordLength;
    } else {
        uint32_t capacity = kFirstBlockRecords;
        if (capacity * recordLength > kLargestFirstBlock) {
            capacity = kLargestFirstBlock / recordLength;
            // A record longer than the largest block still gets a block of one.
            if (capacity == 0) capacity = 1;
        } else if (capacity * recordLength < kSmallestFirstBlock) {
            capacity = kSmallestFirstBlock / recordLength;
        }
        d->blockCapacity = capacity;
        d->blockSize = capacity * recordLength;
        d->blockCount = 0;
        if (MemAlloc(&d->block, d->blockSize) < 0) return XB_TRACE(XB_E_MEMORY);
        if (MemAlloc(&d->offsets, capacity * sizeof(uint32_t)) < 0) return XB_TRACE(XB_E_MEMORY);
        for (uint32_t i = 0; i < capacity; ++i) d->offsets[i] = i * recordLength;
    }
    if (MemAlloc(&d->record, recordLength) < 0) return XB_TRACE(XB_E_MEMORY);
    std::memset(d->record, ' ', recordLength);
    d->recordOwned = 1;
    return XB_OK;
}

// Steps of the open after the slot is taken; on failure the caller releases.
int32_t OpenChecked(DataFile* d, const char* name, uint32_t mode, int32_t* memoFlag) {
    mode = NormaliseOpenMode(mode);
    d->compatibility = OpenCompatCode(mode);

    // The name is kept whole in the control record; a longer one would not fit.
    if (std::strlen(name) >= kDataFileNameSize) return XB_FAIL(XB_E_INVALID_FILENAME);
    int32_t rc = FileOpen(&d->file, name, mode, &d->flags);
    if (rc < 0) return XB_TRACE(rc);

    if (mode & XB_OPEN_WRITE_THROUGH) {
        d->flags |= kDataDirect;
        d->writeThrough = 1;
    }
    if (mode & XB_OPEN_DIRECT) d->flags |= kDataDirect;
    if (mode & kDataOpenOption) d->flags |= kDataOption64;
    if (d->flags & kDataShared) {
        if (mode & XB_OPEN_LOCKING) d->flags |= kDataLocking8;
        if (mode & kDataOpenLocking2) d->flags |= kDataLocking16;
        d->flags |= kDataRefresh;
    }

    rc = FileRead(d->file, d->header, kDbfHeaderSize);
    if (rc < 0) return XB_TRACE(rc);
    const uint8_t version = d->header[0];
    if (memoFlag) *memoFlag = version & 0x08;

    if (d->compatibility == kCompatDefault) d->compatibility = kCompatDbase3;
    if (d->compatibility > kCompatTerminatorSlot) return SetLastResult(XB_E_INVALID_COMMAND);
    if ((version & 0x03) == 0) return SetLastResult(XB_E_VERSION);

    // Header length, read signed: below 64 no descriptor is left to check,
    // and 32768 or more is negative. The date of the last update (bytes 1-3)
    // is information only: writers store the year as year - 1900 or as two
    // digits, so no value of it says the file is not a table.
    const int32_t headerLength = DataHeaderLength(d);
    if (headerLength < 64) return XB_FAIL(XB_E_HEADER_LENGTH);

    if ((d->flags & kDataOption64) && DataRecordLength(d) < 4) d->flags &= ~kDataOption64;

    // The whole header after its first 32 bytes is read: the descriptors
    // end at the terminator 0x0D, and FoxPro 2 and later writers leave a
    // 263-byte area after it; the records start at the header length.
    const uint32_t area = static_cast<uint32_t>(headerLength) - kDbfHeaderSize;
    if (MemAlloc(&d->descriptors, area) < 0) return XB_TRACE(XB_E_MEMORY);
    rc = FileSeek(d->file, kDbfHeaderSize);
    if (rc < 0) return XB_TRACE(rc);
    rc = FileRead(d->file, d->descriptors, area);
    if (rc < 0) return XB_TRACE(rc);
    rc = CountDescriptors(d, area);
    if (rc < 0) return rc;

    // The descriptors are checked before the buffers are sized, so that the
    // record length the sizing divides by is known to be right (at least 1).
    int32_t computed = 0;
    rc = CheckDescriptors(d, version, &computed);
    if (rc < 0) return rc;
    if (computed != DataRecordLength(d)) return XB_FAIL(XB_E_RECORD_LENGTH);

    rc = CreateBuffers(d);
    if (rc < 0) return rc;

    std::memcpy(d->fileName, name, std::strlen(name) + 1);
    return SetLastResult(XB_OK);
}

}  // namespace

// Of the engine's handle selections (MdxSelectFile in MOPEN lists them),
// only this one clears the last result when it succeeds; a bad handle is
// traced by its callers.
DataFile* DataSelect(int32_t handle) {
    DataFile* d = static_cast<DataFile*>(HandleBlock(handle, XB_TYPE_DATA));
    if (!d) return nullptr;
    g_currentDataFile = d;
    // The platform calls return the last result as it stands when they
    // succeed; an operation starts clean so that an earlier failure the
    // caller did not clear cannot come back as this operation's result.
    SetLastResult(XB_OK);
    return d;
}

int32_t DataOpen(int32_t* handle, const char* name, uint32_t mode, int32_t* memoFlag) {
    if (!handle || !name) return XB_FAIL(XB_E_NULL);
    SetLastResult(XB_OK);
    RegisterCloseRoutine(XB_TYPE_DATA, CloseRoutineOfData);

    void* block = nullptr;
    int32_t rc = AllocHandle(handle, XB_TYPE_DATA, sizeof(DataFile), &block);
    if (rc < 0) {
        *handle = -1;
        return XB_TRACE(rc);
    }
    DataFile* d = static_cast<DataFile*>(block);
    d->file = kNoFile;

    rc = OpenChecked(d, name, mode, memoFlag);
    if (rc < 0) {
        ReleaseAll(d);
        FreeHandle(*handle);
        *handle = -1;
        return SetLastResult(rc);
    }

    // The size a file of this header should have: records, header and
    // optionally an end-of-file byte or one stray record length.
    const int64_t expected = static_cast<int64_t>(DataRecordLength(d)) * static_cast<uint32_t>(DataRecordCountOf(d)) +
                             DataHeaderLength(d);
    uint32_t size = 0;
    rc = FileSize(d->file, &size);
    if (rc < 0 || (size != expected && size != expected + 1 && size != expected + DataRecordLength(d)))
        return SetLastResult(XB_W_FILE_LENGTH);
    return SetLastResult(XB_OK);
}

int32_t DataClose(int32_t handle) {
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    // A failure left by an earlier operation is not this close's (the file
    // layer answers the last result on success).
    SetLastResult(XB_OK);
    if (d->block) DataWriteBack(d);
    int32_t rc = FileClose(d->file);
    if (rc < 0) return XB_TRACE(rc);
    d->file = kNoFile;
    ReleaseAll(d);
    if (g_currentDataFile == d) g_currentDataFile = nullptr;
    FreeHandle(handle);
    return SetLastResult(XB_OK);
}

// ===========================================================================
// Write-back.
//
// No block of records ever holds changes: the write-back that closing a file
// and moving the block call writes nothing. It stays as the one place a
// changed block would be written.

int32_t DataWriteBack(DataFile* data) {
    (void)data;  // no block ever holds changes: nothing is written
    return SetLastResult(XB_OK);
}
