// dBASE index files: the number of page buffers in a file's pool.
#include "IPOOL.h"
#include "MINT.h"

namespace {

constexpr int32_t kSetCount = 0;
constexpr int32_t kQueryCount = 1;
constexpr int32_t kMinimumCount = 3;
constexpr int32_t kMaximumCount = 0x7FFF;  // the counts are 16-bit

// Gives up the last buffer of the pool, writing its owner's pages first.
int32_t ShrinkByOne(IndexFile* f) {
    const PageBuffer& b = f->buffers[f->bufferCount - 1];
    if (b.owner != kNoOwner && b.owner >= 0 && b.owner < kTagSlots && f->tags[b.owner]) {
        IndexTag* keep = g_currentTag;
        int16_t keepSlot = g_currentTagSlot;
        const int16_t owner = b.owner;
        g_currentTag = f->tags[owner];
        g_currentTagSlot = owner;
        int32_t rc = MdxFlushTagData(f->tags[owner], owner);
        g_currentTag = keep;
        g_currentTagSlot = keepSlot;
        if (rc < 0) return XB_TRACE(rc);
    }
    PoolRemoveLast(f);
    return XB_OK;
}

}  // namespace

int32_t MdxSetBufferCount(int32_t handle, int32_t* count, int32_t command) {
    SetLastResult(XB_OK);
    if (!count) return XB_FAIL(XB_E_NULL);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);

    if (command == kQueryCount) {
        // The count asked for: the pool may have grown past it by itself.
        *count = f->askedBuffers;
        return SetLastResult(XB_OK);
    }
    if (command != kSetCount) return XB_FAIL(XB_E_INVALID_COMMAND);
    if (f->flags & kIndexWriteThrough) return SetLastResult(XB_OK);
    if (*count < kMinimumCount || *count > kMaximumCount) return XB_FAIL(XB_E_INVALID_COMMAND);

    // Pointers into the pool are stale from here on.
    g_currentPage = nullptr;

    if (*count <= f->bufferCount) {
        while (f->bufferCount > *count) {
            int32_t rc = ShrinkByOne(f);
            if (rc < 0) return XB_TRACE(rc);
        }
        f->askedBuffers = static_cast<int16_t>(*count);
        return SetLastResult(XB_OK);
    }
    if (*count > f->tableCapacity && !PoolWidenTable(f, *count)) {
        *count = f->askedBuffers = f->bufferCount;
        return SetLastResult(XB_W_NOT_BUFFERED);
    }
    while (f->bufferCount < *count) {
        if (!PoolAddBuffer(f)) {
            *count = f->askedBuffers = f->bufferCount;
            return SetLastResult(XB_W_NOT_BUFFERED);
        }
    }
    f->askedBuffers = f->bufferCount;
    return SetLastResult(XB_OK);
}
