// FoxPro index files: the number of node buffers in a file's pool.
#include "OINT.h"

namespace {

constexpr int32_t kSetCount = 0;
constexpr int32_t kQueryCount = 1;

// Frees the last buffer of the pool, writing its owner's tag back first.
int32_t ShrinkByOne(IndexFile* file) {
    PageBuffer& last = file->buffers[file->bufferCount - 1];
    bool held = (last.state & kPageHeld) != 0;
    if (held && last.owner >= 0 && last.owner < kTagSlots && file->tags[last.owner]) {
        int32_t rc = FoxFlushTagPages(file->tags[last.owner]);
        if (rc < 0) return XB_TRACE(rc);
    }
    MemFree(last.page);
    last.page = nullptr;
    last.state = 0;
    last.owner = kNoOwner;
    last.block = 0;
    if (held) --file->buffersInUse;
    --file->bufferCount;
    g_currentPage = nullptr;
    g_currentPageState = nullptr;
    return XB_OK;
}

// Makes room in the table for `count` entries. 0 or -203.
int32_t WidenTable(IndexFile* file, int32_t count) {
    PageBuffer* table = nullptr;
    int32_t rc = MemAlloc(&table, sizeof(PageBuffer) * static_cast<uint32_t>(count));
    if (rc < 0) return XB_TRACE(rc);
    for (int i = 0; i < count; ++i) {
        table[i] = i < file->tableCapacity ? file->buffers[i] : PageBuffer{0, nullptr, kNoOwner, 0, 0};
    }
    MemFree(file->buffers);
    file->buffers = table;
    file->tableCapacity = static_cast<int16_t>(count);
    return XB_OK;
}

}  // namespace

// Command 0 sets the pool to *count buffers (at least 4); command 1 reports
// the count. The pool belongs to the file, so a tag handle names its file's
// pool (the driver sizes a compound file's pool through the tag it opened). A write-through file keeps its pool. A shortfall while growing is
// warning 209 with *count the number obtained.
// 0, 209; -221, -213, -212 and the flush's codes while shrinking.
int32_t FoxSetBufferCount(int32_t handle, int32_t* count, int32_t command) {
    if (!count) return XB_FAIL(XB_E_NULL);
    int32_t rc = FoxSelectFile(handle & 0xFFFF);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    if (command == kQueryCount) {
        // The count asked for: the pool may have grown past it by itself.
        *count = file->askedBuffers;
        return XB_OK;
    }
    if (command != kSetCount) return XB_FAIL(XB_E_INVALID_COMMAND);
    if (file->flags & kIndexWriteThrough) return XB_OK;
    if (*count < kFoxMinBuffers || *count > INT16_MAX) return XB_FAIL(XB_E_INVALID_COMMAND);

    while (file->bufferCount > *count) {
        rc = ShrinkByOne(file);
        if (rc < 0) return XB_TRACE(rc);
    }
    if (*count > file->tableCapacity && WidenTable(file, *count) < 0) {
        *count = file->askedBuffers = file->bufferCount;
        return SetLastResult(XB_W_NOT_BUFFERED);
    }
    while (file->bufferCount < *count) {
        PageBuffer& entry = file->buffers[file->bufferCount];
        if (MemAlloc(&entry.page, kFoxNodeSize) < 0) {
            *count = file->askedBuffers = file->bufferCount;
            return SetLastResult(XB_W_NOT_BUFFERED);
        }
        entry.owner = kNoOwner;
        entry.state = 0;
        entry.block = 0;
        ++file->bufferCount;
    }
    *count = file->askedBuffers = file->bufferCount;
    return SetLastResult(XB_OK);
}
