// dBASE index files: the number of page buffers in a file's pool.
#include <cstring>

#include "MINT.h"

namespace {

constexpr int32_t kSetCount = 0;
constexpr int32_t kQueryCount = 1;
constexpr int32_t kMinimumCount = 3;
constexpr int32_t kMaximumCount = 0x7FFF;  // the counts are 16-bit

// Gives up the last buffer of the pool, writing its owner's pages first.
int32_t ShrinkByOne(IndexFile* f) {
    PageBuffer& b = f->buffers[f->bufferCount - 1];
    if (b.owner != kNoOwner && b.owner >= 0 && b.owner < kTagSlots && f->tags[b.owner]) {
        IndexTag* keep = g_currentTag;
        int16_t keepSlot = g_currentTagSlot;
        g_currentTag = f->tags[b.owner];
        g_currentTagSlot = b.owner;
        int32_t rc = MdxFlushTagData(f->tags[b.owner], b.owner);
        g_currentTag = keep;
        g_currentTagSlot = keepSlot;
        if (rc < 0) return XB_TRACE(rc);
    }
    if (b.state & kPageHeld) --f->buffersInUse;
    MemFree(b.page);
    b = PageBuffer{0, nullptr, kNoOwner, 0, 0};
    --f->bufferCount;
    return XB_OK;
}

}  // namespace

int32_t MdxSetBufferCount(int32_t handle, int32_t* count, int32_t command) {
    SetLastResult(XB_OK);
    if (!count) return XB_FAIL(XB_E_NULL);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);

    if (command == kQueryCount) {
        *count = f->bufferCount;
        return SetLastResult(XB_OK);
    }
    if (command != kSetCount) return XB_FAIL(XB_E_INVALID_COMMAND);
    if (f->flags & kIndexWriteThrough) return SetLastResult(XB_OK);
    if (*count < kMinimumCount || *count > kMaximumCount) return XB_FAIL(XB_E_INVALID_COMMAND);

    // Pointers into the pool are stale from here on.
    g_currentPage = nullptr;
    g_currentPageState = nullptr;

    if (*count <= f->bufferCount) {
        while (f->bufferCount > *count) {
            int32_t rc = ShrinkByOne(f);
            if (rc < 0) return XB_TRACE(rc);
        }
        return SetLastResult(XB_OK);
    }
    if (*count > f->tableCapacity) {
        PageBuffer* table = nullptr;
        if (MemAlloc(&table, sizeof(PageBuffer) * static_cast<uint32_t>(*count)) < 0) {
            *count = f->bufferCount;
            return SetLastResult(XB_W_NOT_BUFFERED);
        }
        std::memcpy(table, f->buffers, sizeof(PageBuffer) * static_cast<size_t>(f->tableCapacity));
        MemFree(f->buffers);
        f->buffers = table;
        f->tableCapacity = static_cast<int16_t>(*count);
    }
    int32_t wanted = *count;
    while (f->bufferCount < wanted) {
        PageBuffer& b = f->buffers[f->bufferCount];
        b = PageBuffer{0, nullptr, kNoOwner, 0, 0};
        if (MemAlloc(&b.page, static_cast<uint32_t>(f->pageSize)) < 0) {
            *count = f->bufferCount;
            return SetLastResult(XB_W_NOT_BUFFERED);
        }
        ++f->bufferCount;
        *count = f->bufferCount;
    }
    return SetLastResult(XB_OK);
}
