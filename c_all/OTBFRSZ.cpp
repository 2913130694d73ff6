// FoxPro index files: the number of node buffers in a file's pool.
#include "IPOOL.h"
#include "OINT.h"

namespace {

constexpr int32_t kSetCount = 0;
constexpr int32_t kQueryCount = 1;

// Frees the last buffer of the pool, writing its owner's tag back first.
int32_t ShrinkByOne(IndexFile* file) {
    const PageBuffer& last = file->buffers[file->bufferCount - 1];
    if ((last.state & kPageHeld) && last.owner >= 0 && last.owner < kTagSlots && file->tags[last.owner]) {
        int32_t rc = FoxFlushTagPages(file->tags[last.owner]);
        if (rc < 0) return XB_TRACE(rc);
    }
    PoolRemoveLast(file);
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
    if (*count > file->tableCapacity && !PoolWidenTable(file, *count)) {
        XB_TRACE(XB_E_MEMORY);
        *count = file->askedBuffers = file->bufferCount;
        return SetLastResult(XB_W_NOT_BUFFERED);
    }
    while (file->bufferCount < *count) {
        if (!PoolAddBuffer(file)) {
            *count = file->askedBuffers = file->bufferCount;
            return SetLastResult(XB_W_NOT_BUFFERED);
        }
    }
    *count = file->askedBuffers = file->bufferCount;
    return SetLastResult(XB_OK);
}
