// Clipper index: the number of page buffers.
#include "IPOOL.h"
#include "NTX.h"

namespace {

// Grows the pool to `count` buffers: the table first when its capacity is
// smaller, then one 1024-byte page at a time. XB_OK; -203 when the table
// cannot grow; warning 209 when a page cannot be had (the buffers in place
// stay).
int32_t Grow(IndexFile* f, int16_t count) {
    if (f->tableCapacity < count && !PoolWidenTable(f, count)) return XB_TRACE(XB_E_MEMORY);
    while (f->bufferCount < count)
        if (!PoolAddBuffer(f)) return SetLastResult(XB_W_NOT_BUFFERED);
    return XB_OK;
}

// Shrinks the pool to `count` buffers, releasing the last ones first. Their
// pages can no longer be found.
void Shrink(IndexFile* f, int16_t count) {
    while (f->bufferCount > count) PoolRemoveLast(f);
    if (g_currentIndex == f) {
        // The current page may have been one of them.
        g_currentPageRef = 0;
    }
}

}  // namespace

int32_t NtxBufferCount(int32_t handle, int32_t* count, int32_t operation) {
    if (!count) return XB_FAIL(XB_E_NULL);
    NtxFile* n = NtxSelect(handle);
    if (!n) return XB_TRACE(XB_E_INVALID_HANDLE);
    IndexFile* f = &n->index;
    if (operation == 1) {
        // The count asked for: the pool may have grown past it by itself.
        *count = f->askedBuffers;
        return GetLastResult();
    }
    if (operation != 0) return XB_FAIL(XB_E_INVALID_COMMAND);
    if (f->flags & kIndexWriteThrough) return GetLastResult();

    const int16_t wanted = static_cast<int16_t>(*count);
    if (wanted < kNtxMinBuffers) return XB_FAIL(XB_E_INVALID_COMMAND);
    if (wanted > f->bufferCount) {
        int32_t rc = Grow(f, wanted);
        if (rc < 0) return rc;
        if (rc == XB_W_NOT_BUFFERED) {
            *count = f->askedBuffers = f->bufferCount;
            return rc;
        }
    } else if (wanted < f->bufferCount) {
        Shrink(f, wanted);
    }
    f->askedBuffers = wanted;
    return GetLastResult();
}
