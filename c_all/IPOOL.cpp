// The page pool and the path stack of the three index families (IPOOL.h).
//
// Invariants:
// - Entries 0 .. buffersInUse-1 hold a page each (kPageHeld), most recently
//   used first; entries buffersInUse .. bufferCount-1 own a page area and hold
//   nothing; entries bufferCount .. tableCapacity-1 own no area (page null).
// - A page that fails its read or its family's check is never left held.
// - The pool grows only for a page of known level, only up to its family's
//   limit and never for a write-through file; it shrinks only when asked.
// - heldInSlot and heldAtLevel count exactly the held pages (every change of
//   a held page goes through CountHeld): a page whose filter slot counts 0
//   is not held, and the deepest level counted is the deepest level held.
//
// The cheap ones are checked by assert() where they must hold (the sanitizer
// builds keep the checks; the release builds compile them out).
#include <cassert>
#include <cstring>

#include "IPOOL.h"

namespace {

// The ordering of the three counts: held <= own an area <= table entries.
[[maybe_unused]] bool CountsOrdered(const IndexFile* file) {
    return 0 <= file->buffersInUse && file->buffersInUse <= file->bufferCount &&
           file->bufferCount <= file->tableCapacity;
}

constexpr PageBuffer kEmptyBuffer = {0, nullptr, kNoOwner, 0, 0, 0};

// The filter slot of a page reference: references are block numbers or
// multiples of 512 or 1024, so they are mixed (Fibonacci hashing) before
// their top bits are taken.
static_assert(kPoolFilterSlots == 1024, "FilterSlot takes 10 bits");
int FilterSlot(int32_t pageRef) {
    return static_cast<int>((static_cast<uint32_t>(pageRef) * 2654435761u) >> 22);
}

int LevelSlot(uint8_t level) {
    return level < kPoolLevelSlots - 1 ? level : kPoolLevelSlots - 1;
}

// Counts the page `buffer` holds in (delta +1) or out (-1) of the pool's
// bookkeeping.
void CountHeld(IndexFile* file, const PageBuffer& buffer, int delta) {
    assert(delta > 0 || (file->heldInSlot[FilterSlot(buffer.pageRef)] > 0 && file->heldAtLevel[LevelSlot(buffer.level)] > 0));
    file->heldInSlot[FilterSlot(buffer.pageRef)] = static_cast<uint16_t>(file->heldInSlot[FilterSlot(buffer.pageRef)] + delta);
    file->heldAtLevel[LevelSlot(buffer.level)] = static_cast<uint16_t>(file->heldAtLevel[LevelSlot(buffer.level)] + delta);
}

void ClearCounts(IndexFile* file) {
    std::memset(file->heldInSlot, 0, sizeof file->heldInSlot);
    std::memset(file->heldAtLevel, 0, sizeof file->heldAtLevel);
}

// One more page area when the pool is below `limit` and memory allows;
// false otherwise (nothing changes, the last result stays).
bool GrowByOne(IndexFile* file, int16_t limit) {
    if ((file->flags & kIndexWriteThrough) || file->bufferCount >= limit) return false;
    const int32_t before = GetLastResult();
    bool grown = true;
    if (file->bufferCount == file->tableCapacity) {
        int32_t capacity = file->tableCapacity * 2;
        if (capacity > limit) capacity = limit;
        grown = PoolWidenTable(file, capacity);
    }
    if (grown) grown = PoolAddBuffer(file);
    SetLastResult(before);
    return grown;
}

// The buffer a page of tree level `level` read from the file goes to: the
// first free one; else, for a page whose level is known (a search's), a new
// one while the pool may grow; else the held page deepest in its tree, the
// least recently used of those (pages of no known level count as deepest).
int BufferForRead(IndexFile* file, int16_t limit, int32_t level) {
    assert(file->bufferCount > 0);
    if (file->buffersInUse < file->bufferCount) return file->buffersInUse;
    if (level >= 0 && GrowByOne(file, limit)) return file->bufferCount - 1;
    // The deepest level held, from the counts: its least recently used page
    // is the last one of that level in the table. Few pages of that level
    // (a seek's leaves, which give their buffers up first) lie near the
    // front, as they were read last: the table is searched from the front
    // until all of them were seen; many from the back. Levels counted
    // together in the last slot (unknown ones among them) need the whole
    // table.
    int deepest = kPoolLevelSlots - 1;
    while (deepest > 0 && file->heldAtLevel[deepest] == 0) --deepest;
    if (deepest < kPoolLevelSlots - 1) {
        int left = file->heldAtLevel[deepest];
        if (left * 4 <= file->bufferCount) {
            int last = -1;
            for (int i = 0; i < file->bufferCount && left > 0; ++i)
                if (file->buffers[i].level == deepest) {
                    last = i;
                    --left;
                }
            if (last >= 0) return last;
        } else {
            for (int i = file->bufferCount - 1; i >= 0; --i)
                if (file->buffers[i].level == deepest) return i;
        }
    }
    int victim = file->bufferCount - 1;
    for (int i = victim; i >= 0; --i)
        if (file->buffers[i].level > file->buffers[victim].level) victim = i;
    return victim;
}

void ForgetCurrentPage() {
    g_currentPage = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building and sizing.

int32_t PoolBuild(IndexFile* file, int16_t wanted, int16_t capacity, int16_t minimum) {
    if (capacity < wanted) capacity = wanted;
    if (MemAlloc(&file->buffers, sizeof(PageBuffer) * static_cast<uint32_t>(capacity)) < 0)
        return XB_FAIL(XB_E_MEMORY);
    file->tableCapacity = capacity;
    file->bufferCount = 0;
    file->buffersInUse = 0;
    ClearCounts(file);
    for (int16_t i = 0; i < capacity; ++i) file->buffers[i] = kEmptyBuffer;
    const int32_t before = GetLastResult();
    while (file->bufferCount < wanted && PoolAddBuffer(file)) {
    }
    SetLastResult(before);  // fewer areas are fine down to the minimum
    if (file->bufferCount < minimum) return XB_FAIL(XB_E_MEMORY);
    file->askedBuffers = file->bufferCount;
    assert(CountsOrdered(file));
    return XB_OK;
}

void PoolFree(IndexFile* file) {
    if (file->buffers) {
        for (int i = 0; i < file->tableCapacity; ++i) MemFree(file->buffers[i].page);
        MemFree(file->buffers);
    }
    file->buffers = nullptr;
    file->bufferCount = file->buffersInUse = file->tableCapacity = 0;
    ClearCounts(file);
    ForgetCurrentPage();
}

bool PoolWidenTable(IndexFile* file, int32_t count) {
    assert(count >= file->bufferCount);  // no entry that owns an area is lost
    PageBuffer* table = nullptr;
    if (MemAlloc(&table, sizeof(PageBuffer) * static_cast<uint32_t>(count)) < 0) return false;
    for (int i = 0; i < count; ++i) table[i] = i < file->tableCapacity ? file->buffers[i] : kEmptyBuffer;
    MemFree(file->buffers);
    file->buffers = table;
    file->tableCapacity = static_cast<int16_t>(count);
    return true;
}

bool PoolAddBuffer(IndexFile* file) {
    assert(file->bufferCount < file->tableCapacity);
    PageBuffer& entry = file->buffers[file->bufferCount];
    entry = kEmptyBuffer;
    if (MemAlloc(&entry.page, static_cast<uint32_t>(file->pageSize)) < 0) return false;
    ++file->bufferCount;
    return true;
}

void PoolRemoveLast(IndexFile* file) {
    assert(file->bufferCount > 0);
    PageBuffer& last = file->buffers[file->bufferCount - 1];
    if (last.state & kPageHeld) {
        CountHeld(file, last, -1);
        --file->buffersInUse;
    }
    MemFree(last.page);
    last = kEmptyBuffer;
    --file->bufferCount;
    assert(CountsOrdered(file));
    ForgetCurrentPage();
}

// ---------------------------------------------------------------------------
// Finding and loading.

int PoolFind(const IndexFile* file, int32_t pageRef) {
    if (file->heldInSlot[FilterSlot(pageRef)] == 0) return -1;
    for (int i = 0; i < file->buffersInUse; ++i)
        if (file->buffers[i].pageRef == pageRef) return i;
    return -1;
}

int32_t PoolLoad(IndexFile* file, const PoolFamily& family, int found, int32_t pageRef, int32_t level) {
    assert(found < file->buffersInUse);
    if (found < 0) {
        const int use = BufferForRead(file, family.limit, level);
        assert(use >= 0 && use < file->bufferCount);
        PageBuffer& buffer = file->buffers[use];
        const bool held = (buffer.state & kPageHeld) != 0;
        if ((buffer.state & kPageDirty) && family.write) {
            // Never reached: the engine writes nothing, and no code marks a page dirty.
            int32_t rc = family.write(file, buffer.pageRef, buffer.page);
            if (rc < 0) return XB_TRACE(rc);
            buffer.state = static_cast<uint8_t>(buffer.state & ~kPageDirty);
        }
        // The area is filled anew (even by a read that fails part way):
        // decodings of what it held before no longer stand.
        buffer.fill = ++file->pageReads;
        int32_t rc = family.read(file, pageRef, buffer.page);
        if (rc < 0) {
            // The area no longer holds its old page (it may be partly overwritten).
            if (held) PoolDrop(file, use);
            ForgetCurrentPage();
            return XB_TRACE(rc);
        }
        if (held) CountHeld(file, buffer, -1);
        buffer.pageRef = pageRef;
        buffer.owner = g_currentTagSlot;
        buffer.level = level < 0 || level >= kLevelUnknown ? kLevelUnknown : static_cast<uint8_t>(level);
        CountHeld(file, buffer, +1);
        if (!held) {
            buffer.state |= kPageHeld;
            ++file->buffersInUse;
        }
        found = use;
    }
    if (found > 0) {
        const PageBuffer hit = file->buffers[found];
        for (int i = found; i > 0; --i) file->buffers[i] = file->buffers[i - 1];
        file->buffers[0] = hit;
    }
    // The page is held, most recently used, and counted.
    assert(CountsOrdered(file) && file->buffersInUse > 0);
    assert(file->buffers[0].pageRef == pageRef && (file->buffers[0].state & kPageHeld));
    assert(file->heldInSlot[FilterSlot(pageRef)] > 0);
    g_currentPageRef = pageRef;
    g_currentPage = file->buffers[0].page;
    return XB_OK;
}

void PoolDrop(IndexFile* file, int index) {
    assert(index >= 0 && index < file->bufferCount);
    PageBuffer dropped = file->buffers[index];
    for (int i = index; i + 1 < file->bufferCount; ++i) file->buffers[i] = file->buffers[i + 1];
    if (dropped.state & kPageHeld) {
        CountHeld(file, dropped, -1);
        --file->buffersInUse;
    }
    dropped.state = 0;
    dropped.owner = kNoOwner;
    dropped.pageRef = 0;
    dropped.level = 0;
    file->buffers[file->bufferCount - 1] = dropped;
    assert(CountsOrdered(file));
    ForgetCurrentPage();
}

void PoolReleaseOwner(IndexFile* file, int16_t slot) {
    for (int i = file->buffersInUse - 1; i >= 0; --i)
        if (file->buffers[i].owner == slot) PoolDrop(file, i);
    ForgetCurrentPage();
}

void PoolForgetAll(IndexFile* file) {
    for (int i = 0; i < file->bufferCount; ++i) {
        file->buffers[i].pageRef = 0;
        file->buffers[i].state = 0;
        file->buffers[i].owner = kNoOwner;
        file->buffers[i].level = 0;
    }
    file->buffersInUse = 0;
    ClearCounts(file);
    ForgetCurrentPage();
}

// ---------------------------------------------------------------------------
// The deferred header check of a step.

void PoolDeferHeaderCheck(IndexFile* file, bool pending) {
    file->checkBeforeRead = pending;
    file->changedInStep = false;
}

int32_t PoolRunDeferredCheck(IndexFile* file, int32_t (*check)(bool* changed), bool* changed) {
    *changed = false;
    if (!file->checkBeforeRead) return XB_OK;
    // A step reads its first page from the file: the header check it
    // deferred runs now, before anything of this read is used.
    file->checkBeforeRead = false;
    int32_t rc = check(changed);
    if (rc < 0) return XB_TRACE(rc);
    file->changedInStep = *changed;
    return XB_OK;
}

int32_t PoolFindForLoad(IndexFile* file, int32_t pageRef, int32_t (*check)(bool* changed), int* found,
                        bool* changed) {
    *changed = false;
    *found = PoolFind(file, pageRef);
    if (*found >= 0) return XB_OK;
    int32_t rc = PoolRunDeferredCheck(file, check, changed);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

bool PoolEndDeferredCheck(IndexFile* file) {
    file->checkBeforeRead = false;
    const bool changed = file->changedInStep;
    file->changedInStep = false;
    return changed;
}

// ---------------------------------------------------------------------------
// File and tag life.

void IndexOpenFlags(IndexFile* file, uint32_t mode) {
    if (mode & XB_OPEN_WRITE_THROUGH) {
        file->flags |= kIndexWriteThrough;
        file->writeThrough = 1;
    }
    if (mode & XB_OPEN_DIRECT) file->flags |= kIndexWriteThrough;
    if ((mode & XB_OPEN_LOCKING) && (file->flags & kIndexShared)) file->flags |= kIndexSharedWrite;
    if (file->flags & kIndexShared) file->flags |= kIndexHeaderStale;
}

int32_t TagBuild(IndexTag* tag, const char* expression, int32_t entryStart) {
    const size_t length = std::strlen(expression);
    if (MemAlloc(&tag->expression, static_cast<uint32_t>(length + 1)) < 0) return XB_FAIL(XB_E_MEMORY);
    char* out = tag->expression;
    for (const char* p = expression; *p; ++p)
        if (*p != ' ') *out++ = AsciiUpper(*p);
    *out = '\0';
    if (MemAlloc(&tag->keyBuffer, static_cast<uint32_t>(tag->keyLength + 1)) < 0) return XB_FAIL(XB_E_MEMORY);
    tag->rememberFlag = 0;
    tag->savedRecord = 0;
    if (entryStart >= 0) {
        if (MemAlloc(&tag->entryOffsets, sizeof(uint16_t) * static_cast<uint32_t>(tag->maxKeys + 1)) < 0)
            return XB_FAIL(XB_E_MEMORY);
        for (int32_t i = 0; i <= tag->maxKeys; ++i)
            tag->entryOffsets[i] = static_cast<uint16_t>(entryStart + i * tag->itemLength);
    }
    if (MemAlloc(&tag->path, sizeof(PathEntry) * static_cast<uint32_t>(tag->pathDepth)) < 0)
        return XB_FAIL(XB_E_MEMORY);
    tag->currentLevel = -1;
    return XB_OK;
}

void FreeTagRecord(IndexTag* tag) {
    if (!tag) return;
    MemFree(tag->keyBuffer);
    MemFree(tag->entryOffsets);
    MemFree(tag->path);
    MemFree(tag->expression);
    MemFree(tag);
}

// ---------------------------------------------------------------------------
// The path stack.

int16_t PathDepth(int32_t fanout, int32_t divisor) {
    const int32_t bound = 2147483647 / divisor;
    int32_t product = 1;
    int16_t depth = 1;
    while (product < bound) {
        product *= fanout;
        ++depth;
    }
    return depth;
}
