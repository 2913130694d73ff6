// dBASE index files (MDX and NDX): locking, flush and the write-back paths.
//
// A reader never takes the write-back paths: nothing marks a page, tag or
// header dirty, so nothing is written back, and the driver neither locks nor
// flushes an index. They stay because the other index modules call them
// (closing a tag flushes it, a dirty page is written back before its buffer
// is reused): a flag set by mistake would write a page back rather than
// lose it.
#include "IPOOL.h"
#include "MINT.h"

namespace {

// The MDX lock is one byte at a fixed offset, while the NDX lock covers bytes 0-47 of the file,
// where the NDX header's root and page count lie; LockRange picks the pair by file kind.
constexpr uint32_t kMdxLockOffset = 0xEFFFFFFE;
constexpr uint32_t kMdxLockLength = 1;
constexpr uint32_t kNdxLockOffset = 0;
constexpr uint32_t kNdxLockLength = 48;

// Seeks and then writes, so the write lands at the file position set just before it; a negative
// offset fails with the reposition code before the file is touched.
int32_t WriteAt(IndexFile* f, int32_t offset, const void* source, uint32_t count) {
    if (offset < 0) return XB_FAIL(XB_E_REPOSITION);
    int32_t rc = FileSeek(f->file, offset);
    if (rc < 0) return XB_TRACE(rc);
    rc = FileWrite(f->file, source, count, f->writeThrough);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

void LockRange(const IndexFile* f, uint32_t* start, uint32_t* length) {
    bool ndx = f->kind == kIndexKindNdx;
    *start = ndx ? kNdxLockOffset : kMdxLockOffset;
    *length = ndx ? kNdxLockLength : kMdxLockLength;
}

}  // namespace

// ---------------------------------------------------------------------------
// Write-back.

int32_t MdxWritePage(IndexFile* f, int32_t block, const uint8_t* page) {
    // Page `block` is written at the offset MdxBlockOffset gives, exactly pageSize bytes, e.g.
    // 1024 bytes for a page of two 512-byte blocks.
    int32_t rc = WriteAt(f, MdxBlockOffset(f, static_cast<uint32_t>(block)), page, static_cast<uint32_t>(f->pageSize));
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Only header bytes 28-43 are rebuilt from the file record: tag count, a zero reserved word, block
// count, first free block and blocks available; headerDirty is cleared only once the write
// succeeded.
int32_t MdxWriteHeaderBack(IndexFile* f) {
    uint8_t h[kMdxHeaderBackLength];
    // at(n) maps header byte n into the 16-byte buffer: the block count at byte 32 lands at h[4],
    // blocks available at byte 40 lands at h[12].
    auto at = [&h](int n) { return h + (n - static_cast<int>(kMdxHeaderBackStart)); };  // header byte n
    put_le16(at(kMdxHeaderTagCount), static_cast<uint16_t>(f->tagCount));
    put_le16(at(kMdxHeaderTagCount + 2), 0);
    put_le32(at(kMdxHeaderBlocks), static_cast<uint32_t>(f->endRef));
    put_le32(at(kMdxHeaderFirstFree), f->firstFreeRef);
    put_le32(at(kMdxHeaderBlocksAvailable), f->blocksAvailable);
    int32_t rc = WriteAt(f, kMdxHeaderBackStart, h, sizeof h);
    if (rc < 0) return XB_TRACE(rc);
    f->headerDirty = 0;
    return XB_OK;
}

// ---------------------------------------------------------------------------
// Locking.

int32_t MdxLock() {
    IndexFile* f = g_currentIndex;
    uint32_t start, length;
    LockRange(f, &start, &length);
    // The state is set to unlocked before the attempt, so a failed lock leaves the file marked
    // unlocked.
    f->lockState = kIndexUnlocked;
    int32_t rc = FileLockRegion(f->file, 0, start, length);
    if (rc < 0) return XB_TRACE(rc);
    f->lockState = kIndexLocked;
    // Once the lock is held, the header check forgets any pages another writer moved; only after
    // it succeeds is the stale flag cleared.
    rc = MdxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    f->flags &= ~kIndexHeaderStale;
    return XB_OK;
}

int32_t MdxUnlock() {
    IndexFile* f = g_currentIndex;
    // Unlocking a file that holds no lock does nothing and succeeds.
    if (f->lockState == kIndexUnlocked) return XB_OK;
    uint32_t start, length;
    LockRange(f, &start, &length);
    int32_t rc = FileLockRegion(f->file, 1, start, length);
    // The state becomes unlocked, and a shared file is marked stale, even when the platform unlock
    // fails; the failure is still returned.
    f->lockState = kIndexUnlocked;
    if (MdxIsShared(f)) f->flags |= kIndexHeaderStale;
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t MdxLockFile(int32_t handle) {
    SetLastResult(XB_OK);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    // Only a shared file that is not yet locked is locked; in every other case the call succeeds
    // without touching the lock.
    if (!MdxIsShared(f) || f->lockState != kIndexUnlocked) return SetLastResult(XB_OK);
    IndexTag* keep = g_currentTag;
    // With no current tag, MdxLock's header check reads no tag root; the loop below then reads the
    // root of each open tag in slots 1 and up.
    g_currentTag = nullptr;  // the header alone; tag roots follow
    int32_t rc = MdxLock();
    if (rc >= 0 && f->kind == kIndexKindMdx) {
        for (int i = 1; i < kTagSlots && rc >= 0; ++i) {
            if (f->tags[i]) rc = MdxReadRoot(f, f->tags[i], nullptr);
        }
    }
    // The caller's current tag is restored whether or not the lock and root reads succeeded.
    g_currentTag = keep;
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t MdxUnlockFile(int32_t handle) {
    SetLastResult(XB_OK);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    if (MdxIsShared(f)) {
        int32_t rc = MdxUnlock();
        if (rc < 0) return XB_TRACE(rc);
    }
    return SetLastResult(XB_OK);
}

// ---------------------------------------------------------------------------
// Flush.

int32_t MdxFlushTagData(IndexTag* t, int16_t slot) {
    IndexFile* f = g_currentIndex;
    if (!t->dirty) return XB_OK;
    // Never reached from here on: no code marks a tag dirty.
    bool lockedHere = false;
    int32_t rc = XB_OK;
    // The lock is taken only when the file is shared and unlocked, and lockedHere makes sure only
    // a lock taken here is released.
    if (MdxIsShared(f) && f->lockState == kIndexUnlocked) {
        rc = MdxLock();
        if (rc < 0) return XB_TRACE(rc);
        lockedHere = true;
    }
    for (int16_t i = 0; i < f->buffersInUse && rc >= 0; ++i) {
        PageBuffer& b = f->buffers[i];
        // Only the dirty pages owned by this slot are written, each losing its dirty bit right
        // after its own write.
        if (b.owner != slot || !(b.state & kPageDirty)) continue;
        rc = WriteAt(f, MdxBlockOffset(f, static_cast<uint32_t>(b.pageRef)), b.page, static_cast<uint32_t>(f->pageSize));
        if (rc >= 0) b.state &= static_cast<uint8_t>(~kPageDirty);
    }
    if (rc >= 0) {
        // NDX writes 8 bytes at offset 0 (root, then endRef as the page count); MDX writes only
        // the 4-byte root at the start of the tag's header block.
        uint8_t root[8];
        put_le32(root, static_cast<uint32_t>(t->rootRef));
        put_le32(root + 4, static_cast<uint32_t>(f->endRef));
        if (f->kind == kIndexKindNdx) rc = WriteAt(f, 0, root, 8);
        else rc = WriteAt(f, MdxBlockOffset(f, t->headerRef), root, 4);
    }
    if (rc >= 0) {
        t->dirty = 0;
        rc = FileFlush(f->file);
    }
    if (lockedHere) {
        int32_t unlock = MdxUnlock();
        // An unlock failure is reported only when every write before it succeeded.
        if (rc >= 0 && unlock < 0) rc = unlock;
    }
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t MdxFlushTag(int32_t tagHandle) {
    SetLastResult(XB_OK);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    IndexFile* f = g_currentIndex;
    if (MdxIsWriteThrough(f)) return SetLastResult(XB_W_PARTIAL_ALLOC);
    if (f->flags & kIndexReadOnly) return XB_FAIL(XB_E_READ_ONLY);
    // A dirty MDX header is written before the tag's data, under a lock taken just for it; that
    // unlock's result is ignored.
    if (f->kind == kIndexKindMdx && f->headerDirty) {
        bool lockedHere = false;
        if (MdxIsShared(f) && f->lockState == kIndexUnlocked) {
            rc = MdxLock();
            if (rc < 0) return XB_TRACE(rc);
            lockedHere = true;
        }
        rc = MdxWriteHeaderBack(f);
        if (lockedHere) MdxUnlock();
        if (rc < 0) return XB_TRACE(rc);
    }
    rc = MdxFlushTagData(g_currentTag, g_currentTagSlot);
    if (rc < 0) return XB_TRACE(rc);
    // On a shared file the tag's pages are dropped from the pool after the flush, so later reads
    // load them again.
    if (MdxIsShared(f)) PoolReleaseOwner(f, g_currentTagSlot);
    return SetLastResult(XB_OK);
}
