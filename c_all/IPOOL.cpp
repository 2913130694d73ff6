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

constexpr PageBuffer kEmptyBuffer = {0, nullptr, kNoOwner, 0, 0, 0, -1, -1};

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

// ---------------------------------------------------------------------------
// The lookup of a pool that has one (IPOOL.h): the hash table of the held
// entries and the order of use of each level slot.

uint32_t HomeSlot(const PoolLookup* lookup, int32_t pageRef) {
    return (static_cast<uint32_t>(pageRef) * 2654435761u) >> lookup->shift;
}

// The slot that holds entry `index` (held, so present).
uint32_t SlotOfEntry(const IndexFile* file, int index) {
    const PoolLookup* l = file->lookup;
    const uint32_t mask = l->slotCount - 1;
    uint32_t s = HomeSlot(l, file->buffers[index].pageRef);
    while (l->slots[s] != index + 1) {
        assert(l->slots[s] != 0);
        s = (s + 1) & mask;
    }
    return s;
}

int LookupFind(const IndexFile* file, int32_t pageRef) {
    const PoolLookup* l = file->lookup;
    const uint32_t mask = l->slotCount - 1;
    for (uint32_t s = HomeSlot(l, pageRef);; s = (s + 1) & mask) {
        const int entry = l->slots[s];
        if (entry == 0) return -1;
        if (file->buffers[entry - 1].pageRef == pageRef) return entry - 1;
    }
}

void LookupInsert(IndexFile* file, int index) {
    PoolLookup* l = file->lookup;
    const uint32_t mask = l->slotCount - 1;
    uint32_t s = HomeSlot(l, file->buffers[index].pageRef);
    while (l->slots[s] != 0) s = (s + 1) & mask;
    l->slots[s] = static_cast<int16_t>(index + 1);
}

// Takes entry `index` out of the table; the entries after it in its run
// move back where their probe would not find them past the gap.
void LookupErase(IndexFile* file, int index) {
    PoolLookup* l = file->lookup;
    const uint32_t mask = l->slotCount - 1;
    uint32_t hole = SlotOfEntry(file, index);
    for (uint32_t j = (hole + 1) & mask; l->slots[j] != 0; j = (j + 1) & mask) {
        const uint32_t home = HomeSlot(l, file->buffers[l->slots[j] - 1].pageRef);
        // The entry at j stays when its home lies cyclically in (hole, j].
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            l->slots[hole] = l->slots[j];
            hole = j;
        }
    }
    l->slots[hole] = 0;
}

// Rebuilds the table from the held entries (after it was cleared or resized).
void LookupRefill(IndexFile* file) {
    std::memset(file->lookup->slots, 0, sizeof(int16_t) * file->lookup->slotCount);
    for (int i = 0; i < file->buffersInUse; ++i) LookupInsert(file, i);
}

void ListUnlink(IndexFile* file, int index) {
    PoolLookup* l = file->lookup;
    PageBuffer& b = file->buffers[index];
    const int slot = LevelSlot(b.level);
    if (b.newer >= 0) file->buffers[b.newer].older = b.older; else l->newest[slot] = b.older;
    if (b.older >= 0) file->buffers[b.older].newer = b.newer; else l->oldest[slot] = b.newer;
    b.newer = b.older = -1;
}

void ListPushNewest(IndexFile* file, int index) {
    PoolLookup* l = file->lookup;
    PageBuffer& b = file->buffers[index];
    const int slot = LevelSlot(b.level);
    b.newer = -1;
    b.older = l->newest[slot];
    if (b.older >= 0) file->buffers[b.older].newer = static_cast<int16_t>(index); else l->oldest[slot] = static_cast<int16_t>(index);
    l->newest[slot] = static_cast<int16_t>(index);
}

// Entry `index` was moved there: its neighbours and its level's ends name it.
void ListRename(IndexFile* file, int index) {
    PoolLookup* l = file->lookup;
    const PageBuffer& b = file->buffers[index];
    const int slot = LevelSlot(b.level);
    if (b.newer >= 0) file->buffers[b.newer].older = static_cast<int16_t>(index); else l->newest[slot] = static_cast<int16_t>(index);
    if (b.older >= 0) file->buffers[b.older].newer = static_cast<int16_t>(index); else l->oldest[slot] = static_cast<int16_t>(index);
}

void LookupClear(IndexFile* file) {
    PoolLookup* l = file->lookup;
    std::memset(l->slots, 0, sizeof(int16_t) * l->slotCount);
    for (int i = 0; i < kPoolLevelSlots; ++i) l->newest[i] = l->oldest[i] = -1;
    for (int i = 0; i < file->tableCapacity; ++i) file->buffers[i].newer = file->buffers[i].older = -1;
}

// The slot count for a table of `capacity` entries: a power of two, at
// least twice the capacity (and 64), so that probes stay short.
uint32_t SlotCountFor(int32_t capacity, uint32_t* shift) {
    uint32_t count = 64;
    *shift = 26;
    while (count < static_cast<uint32_t>(capacity) * 2) {
        count *= 2;
        --*shift;
    }
    return count;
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
    if (file->lookup) {
        // The oldest page of the deepest level slot held gives its buffer
        // up before the read: it becomes the first entry that holds nothing.
        int deepest = kPoolLevelSlots - 1;
        while (deepest > 0 && file->heldAtLevel[deepest] == 0) --deepest;
        const int victim = file->lookup->oldest[deepest];
        assert(victim >= 0);
        PoolDrop(file, victim);
        return file->buffersInUse;
    }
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

bool PoolUseLookup(IndexFile* file) {
    PoolLookup* l = nullptr;
    if (MemAlloc(&l, sizeof(PoolLookup)) < 0) {
        XB_FAIL(XB_E_MEMORY);
        return false;
    }
    l->slotCount = SlotCountFor(file->tableCapacity, &l->shift);
    if (MemAlloc(&l->slots, sizeof(int16_t) * l->slotCount) < 0) {
        MemFree(l);
        XB_FAIL(XB_E_MEMORY);
        return false;
    }
    PoolForgetAll(file);
    file->lookup = l;
    LookupClear(file);
    return true;
}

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
    if (file->lookup) {
        MemFree(file->lookup->slots);
        MemFree(file->lookup);
        file->lookup = nullptr;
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
    // A lookup grows with the table (entries keep their indices: the
    // orders of use stand; only the hash table is filled anew).
    int16_t* slots = nullptr;
    uint32_t slotCount = 0, shift = 0;
    if (file->lookup) {
        slotCount = SlotCountFor(count, &shift);
        if (slotCount > file->lookup->slotCount && MemAlloc(&slots, sizeof(int16_t) * slotCount) < 0) {
            MemFree(table);
            return false;
        }
    }
    for (int i = 0; i < count; ++i) table[i] = i < file->tableCapacity ? file->buffers[i] : kEmptyBuffer;
    MemFree(file->buffers);
    file->buffers = table;
    file->tableCapacity = static_cast<int16_t>(count);
    if (slots) {
        MemFree(file->lookup->slots);
        file->lookup->slots = slots;
        file->lookup->slotCount = slotCount;
        file->lookup->shift = shift;
        LookupRefill(file);
    }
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
    if (file->lookup && (file->buffers[file->bufferCount - 1].state & kPageHeld)) {
        // Every area holds a page (the held entries lead): the page the keep
        // rule gives up goes, and its area, now the last, is the one freed.
        int deepest = kPoolLevelSlots - 1;
        while (deepest > 0 && file->heldAtLevel[deepest] == 0) --deepest;
        PoolDrop(file, file->lookup->oldest[deepest]);
    }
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
    if (file->lookup) return LookupFind(file, pageRef);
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
        if (file->lookup) {
            // A lookup's buffer for a read holds nothing (BufferForRead).
            assert(!held && use == file->buffersInUse - 1);
            LookupInsert(file, use);
            ListPushNewest(file, use);
        }
    } else if (file->lookup) {
        ListUnlink(file, found);
        ListPushNewest(file, found);
    }
    if (file->lookup) {
        assert(CountsOrdered(file) && found < file->buffersInUse);
        assert(file->buffers[found].pageRef == pageRef && (file->buffers[found].state & kPageHeld));
        assert(file->lookup->newest[LevelSlot(file->buffers[found].level)] == found);
        g_currentPageRef = pageRef;
        g_currentPage = file->buffers[found].page;
        return XB_OK;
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
    if (file->lookup) {
        PageBuffer& dropped = file->buffers[index];
        if (dropped.state & kPageHeld) {
            ListUnlink(file, index);
            LookupErase(file, index);
            CountHeld(file, dropped, -1);
            const int last = file->buffersInUse - 1;
            if (last != index) {
                // The last held entry takes the place given up.
                file->lookup->slots[SlotOfEntry(file, last)] = static_cast<int16_t>(index + 1);
                const PageBuffer moved = file->buffers[last];
                file->buffers[last] = dropped;
                file->buffers[index] = moved;
                ListRename(file, index);
            }
            --file->buffersInUse;
            index = last;
        }
        PageBuffer& freed = file->buffers[index];
        freed.state = 0;
        freed.owner = kNoOwner;
        freed.pageRef = 0;
        freed.level = 0;
        freed.newer = freed.older = -1;
        assert(CountsOrdered(file));
        ForgetCurrentPage();
        return;
    }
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
    if (file->lookup) LookupClear(file);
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
