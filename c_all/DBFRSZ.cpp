// The block buffer's capacity: set or report how many records one block read
// brings in.
#include <cstring>

#include "DATA.h"

int32_t DataBufferSize(int32_t handle, int32_t* count, int32_t operation) {
    if (!count) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);

    if (d->flags & kDataDirect) {
        *count = 0;  // direct reading has no block to size
        return SetLastResult(XB_OK);
    }
    if (operation == 1) {
        *count = static_cast<int32_t>(d->blockCapacity);
        return SetLastResult(XB_OK);
    }
    if (operation != 0) return XB_FAIL(XB_E_INVALID_COMMAND);

    if (*count < 1) *count = 1;
    const uint32_t capacity = static_cast<uint32_t>(*count);
    const uint32_t recordLength = static_cast<uint32_t>(DataRecordLength(d));
    const uint64_t size = static_cast<uint64_t>(capacity) * recordLength;
    const uint64_t tableSize = static_cast<uint64_t>(capacity) * sizeof(uint32_t);

    // The new offset table is made first and the block resized second, so
    // that a failure of either leaves the old block and table in use
    // together. A size beyond 32 bits is as unobtainable as missing memory.
    uint32_t* offsets = nullptr;
    bool obtained = size <= 0x7FFFFFFF && tableSize <= 0x7FFFFFFF &&
                    MemAlloc(&offsets, static_cast<uint32_t>(tableSize)) >= 0;
    if (obtained) {
        obtained = d->block ? MemResize(&d->block, static_cast<uint32_t>(size)) >= 0
                            : MemAlloc(&d->block, static_cast<uint32_t>(size)) >= 0;
        if (!obtained) MemFree(offsets);
    }
    if (!obtained) {
        *count = static_cast<int32_t>(d->blockCapacity);
        return SetLastResult(XB_W_NOT_BUFFERED);
    }

    for (uint32_t i = 0; i < capacity; ++i) offsets[i] = i * recordLength;
    MemFree(d->offsets);
    d->offsets = offsets;
    if (d->blockCount >= capacity) d->blockCount = capacity;
    d->blockCapacity = capacity;
    d->blockSize = static_cast<uint32_t>(size);
    return SetLastResult(XB_OK);
}
