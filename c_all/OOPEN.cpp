// FoxPro index files (CDX and IDX): open, tags, the node pool, locking,
// refresh, flush and close.
//
// Invariants:
// - Node references are byte offsets: a node is loaded only at a multiple of
//   512 with 512 <= offset < endRef (endRef: the file size in bytes).
// - A node read from the file is validated (FoxCheckNode) before it is kept,
//   and again when a tag other than the one that read it uses it; after that
//   the walks need no bounds checks of their own.
// - The node pool is the shared one (IPOOL): at least the buffer count asked
//   for (askedBuffers), growing by itself up to kFoxPoolLimit except in
//   write-through mode; its first buffersInUse entries hold a node. The
//   deepest nodes of their trees are given up first.
// - A shared file is checked for another writer's change by the twelve
//   header bytes 0-11 in one read (FoxCheckHeader); a walk step defers that
//   check to its first node read (PoolDeferHeaderCheck).
// - Slot 0 holds the file's header tag (the tag directory of a CDX file, the
//   order of an IDX file); slots 1-47 the tags opened by name or number.
// - The engine writes nothing: no node, tag or header is ever marked dirty, so
//   the write-back paths (a dirty node's eviction, FoxFlushTagPages' writes)
//   are never reached.
#include <cstring>

#include "IPOOL.h"
#include "OINT.h"

namespace {

// Lock bytes of a shared file.
constexpr uint32_t kCompactLockByte = 0x7FFFFFFE;
constexpr uint32_t kStandardLockByte = 0x40000000;

// Frees one tag record and everything it owns; the slot is emptied.
void FreeTag(IndexFile* file, int16_t slot) {
    IndexTag* tag = file->tags[slot];
    if (!tag) return;
    FreeTagRecord(tag);
    file->tags[slot] = nullptr;
    if (g_currentTag == tag) {
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
    }
}

// Frees the pool, every tag and the record, closes the OS file and gives the
// handle slot back. Used by a failed open and by the close.
int32_t FreeFile(IndexFile* file, int32_t handle) {
    int32_t rc = XB_OK;
    for (int16_t slot = kTagSlots - 1; slot >= 0; --slot) FreeTag(file, slot);
    if (file->file != kNoFile) {
        rc = FileClose(file->file);
        file->file = kNoFile;
    }
    PoolFree(file);
    if (g_currentIndex == file) {
        g_currentIndex = nullptr;
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
        g_currentPage = nullptr;
    }
    FreeHandle(handle);
    return rc;
}

// The pool grows by itself up to this many nodes (128 KB): the upper levels
// of a tag of a million keys fit, with room for the nodes below them.
constexpr int16_t kFoxPoolLimit = 256;

int32_t ReadNode(IndexFile* file, int32_t offset, uint8_t* node) {
    return FoxReadAt(file, static_cast<uint32_t>(offset), node, kFoxNodeSize);
}

// The pool's (never called) write of a node, and the locking of a shared
// file's lock byte, with the other write-back paths at the end of this module.
int32_t WriteNode(IndexFile* file, int32_t offset, const uint8_t* node);
int32_t LockHeader(IndexFile* file);
int32_t UnlockHeader(IndexFile* file);

constexpr PoolFamily kFoxPool = {kFoxPoolLimit, ReadNode, WriteNode};

// Re-reads a tag's root from its header.
int32_t ReadRoot(IndexFile* file, IndexTag* tag) {
    uint8_t root[4];
    int32_t rc = FoxReadAt(file, tag->headerRef, root, sizeof root);
    if (rc < 0) return XB_TRACE(rc);
    tag->rootRef = static_cast<int32_t>(le32(root));
    return XB_OK;
}

// Case-insensitive comparison of two tag names.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = AsciiUpper(*a);
        char cb = AsciiUpper(*b);
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

// The open tag slot (1-47) that holds a tag called `name`, or -1.
int16_t SlotOfName(const IndexFile* file, const char* name) {
    for (int16_t slot = kFoxFirstTagSlot; slot <= kFoxLastTagSlot; ++slot) {
        if (file->tags[slot] && SameName(file->tags[slot]->name, name)) return slot;
    }
    return -1;
}

// The lowest empty slot from 1 to 47, or -1.
int16_t FreeSlot(const IndexFile* file) {
    for (int16_t slot = kFoxFirstTagSlot; slot <= kFoxLastTagSlot; ++slot) {
        if (!file->tags[slot]) return slot;
    }
    return -1;
}

void FoxCloseRoutine(int32_t handle) { FoxClose(handle); }

}  // namespace

// ---------------------------------------------------------------------------
// Current file and tag.

int32_t FoxReadAt(IndexFile* file, uint32_t offset, void* dest, uint32_t count) {
    // The platform calls answer the last result on success: start it clean.
    SetLastResult(XB_OK);
    int32_t rc = FileReadAt(file->file, offset, dest, count);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Unlike MdxSelectFile (see there), a FoxPro selection traces a bad handle
// here and leaves no current tag: a file operation of a compound file must
// not go on with a tag of another file.
int32_t FoxSelectFile(int32_t handle) {
    IndexFile* file = static_cast<IndexFile*>(HandleBlock(handle, XB_TYPE_FOX));
    if (!file) return XB_FAIL(XB_E_INVALID_HANDLE);
    g_currentIndex = file;
    // A file operation has no current tag (the last one may be another file's).
    g_currentTag = nullptr;
    g_currentTagSlot = -1;
    return XB_OK;
}

int32_t FoxSelectTag(int32_t tagHandle) {
    int32_t rc = FoxSelectFile(tagHandle & 0xFFFF);
    if (rc < 0) return XB_TRACE(rc);
    uint32_t slot = static_cast<uint32_t>(tagHandle) >> 16;
    if (slot >= static_cast<uint32_t>(kTagSlots) || !g_currentIndex->tags[slot])
        return XB_FAIL(XB_E_TAG_HANDLE);
    g_currentTag = g_currentIndex->tags[slot];
    g_currentTagSlot = static_cast<int16_t>(slot);
    return XB_OK;
}

// ---------------------------------------------------------------------------
// Node pool.

int32_t FoxLoadPage(int32_t offset, int32_t level) {
    IndexFile* file = g_currentIndex;
    IndexTag* tag = g_currentTag;
    if (offset < kFoxNodeSize || offset % kFoxNodeSize != 0) return XB_FAIL(XB_E_REPOSITION);
    if (offset >= file->endRef && (file->flags & kIndexShared) && FoxCompactFamily(file)) {
        // Another program may have grown the file since its size was read.
        uint32_t size = 0;
        SetLastResult(XB_OK);
        int32_t rc = FileSize(file->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        file->endRef = static_cast<int32_t>(size);
    }
    if (offset >= file->endRef) return XB_FAIL(XB_E_REPOSITION);

    int found = -1;
    bool changed = false;
    int32_t rc = PoolFindForLoad(file, offset, FoxCheckHeader, &found, &changed);
    if (rc < 0) return XB_TRACE(rc);
    if (changed) return FoxLoadPage(offset, level);
    // A node read now is checked against the tag that reads it; a node found
    // in the pool only when another tag read it (with another key length).
    const bool check = found < 0 || file->buffers[found].owner != g_currentTagSlot;
    rc = PoolLoad(file, kFoxPool, found, offset, level);
    if (rc < 0) return XB_TRACE(rc);

    const uint8_t* node = file->buffers[0].page;
    bool compact = FoxCompactFamily(file);
    if (check) {
        rc = FoxCheckNode(node, compact, tag->keyLength);
        if (rc < 0) {
            // Not kept: the next load reads it again and fails again.
            PoolDrop(file, 0);
            return XB_TRACE(rc);
        }
    }
    // A node of entries must fit this tag's entry table, whichever tag read
    // it first: the pool is shared by the tags of the file.
    if (!(compact && FoxIsLeaf(node)) && FoxKeyCount(node) > tag->maxKeys) return XB_FAIL(XB_E_CORRUPTED);
    // Only a root may be empty (an empty tag).
    if (FoxKeyCount(node) == 0 && offset != tag->rootRef) return XB_FAIL(XB_E_CORRUPTED);
    if (compact && FoxIsLeaf(node)) tag->recordMask = FoxLeafRecordMask(node);
    return XB_OK;
}

int32_t FoxReleaseTagPages() {
    IndexFile* file = g_currentIndex;
    if (IndexSharedWriteThrough(file)) {
        if (g_currentTag) g_currentTag->currentLevel = -1;
        PoolReleaseOwner(file, g_currentTagSlot);
    }
    return XB_OK;
}

// Another program changes a FoxPro index by rewriting nodes in place and
// adding nodes; it counts each update in bytes 8-11 of the file header (a
// standard IDX keeps its end of file there, which moves as nodes are added),
// and a split that adds a level moves the root (bytes 0-3) or takes a free
// node (bytes 4-7). Those twelve bytes, read in one call, tell whether the
// nodes held are still the file's. When any of them differs from what was
// read before, every node is forgotten, the roots of the open tags are read
// again and, for a compact file, the file size (which bounds every node
// load). Otherwise nothing else is read: the size is also read again when a
// node lies past the size known (FoxLoadPage).
int32_t FoxCheckHeader(bool* changed) {
    IndexFile* file = g_currentIndex;
    uint8_t header[kFoxHeaderCounter + 4];  // root, free node, counter
    *changed = false;
    int32_t rc = FoxReadAt(file, 0, header, sizeof header);
    if (rc < 0) return XB_TRACE(rc);
    const int32_t root = static_cast<int32_t>(le32(header + kFoxHeaderRoot));
    const uint32_t free = le32(header + kFoxHeaderFreeNode);
    const uint32_t counter = le32(header + kFoxHeaderCounter);
    if (file->headerKnown && (!file->tags[0] || root == file->tags[0]->rootRef) && free == file->firstFreeRef &&
        counter == file->headerCounter)
        return XB_OK;
    *changed = true;
    file->headerKnown = 1;
    file->headerCounter = counter;
    PoolForgetAll(file);
    if (file->tags[0]) file->tags[0]->rootRef = root;
    file->firstFreeRef = free;
    if (FoxCompactFamily(file)) {
        uint32_t size = 0;
        SetLastResult(XB_OK);
        rc = FileSize(file->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        file->endRef = static_cast<int32_t>(size);
    } else {
        file->endRef = static_cast<int32_t>(counter);
    }
    for (int16_t slot = kFoxFirstTagSlot; slot <= kFoxLastTagSlot; ++slot) {
        if (!file->tags[slot]) continue;
        rc = ReadRoot(file, file->tags[slot]);
        if (rc < 0) return XB_TRACE(rc);
    }
    return XB_OK;
}

int32_t FoxRefreshHeader() {
    bool changed = false;
    int32_t rc = FoxCheckHeader(&changed);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

void FoxDeferHeaderCheck() {
    PoolDeferHeaderCheck(g_currentIndex, (g_currentIndex->flags & kIndexHeaderStale) != 0);
}

bool FoxEndDeferredCheck() {
    return PoolEndDeferredCheck(g_currentIndex);
}

// ---------------------------------------------------------------------------
// Tags.

int32_t FoxLoadTag(int32_t handle, int16_t slot, uint32_t headerOffset, const char* name, int32_t* tagHandle) {
    IndexFile* file = g_currentIndex;
    *tagHandle = -1;
    IndexTag* tag = nullptr;
    int32_t rc = MemAlloc(&tag, sizeof(IndexTag));
    if (rc < 0) return XB_TRACE(rc);
    file->tags[slot] = tag;
    g_currentTag = tag;
    g_currentTagSlot = slot;
    tag->headerRef = headerOffset;

    // Expression pool of a compact header, or the standard header's field:
    // room for 220 characters and the byte that shows a longer one.
    char expression[kMaxExpressionLength + 2] = {};
    uint8_t head[kFoxHeaderExpression];  // bytes 0-15
    rc = FoxReadAt(file, headerOffset, head, sizeof head);
    if (rc >= 0) {
        tag->rootRef = static_cast<int32_t>(le32(head + kFoxHeaderRoot));
        tag->keyLength = static_cast<int16_t>(le16(head + kFoxHeaderKeyLength));
        uint8_t options = head[kFoxHeaderOptions];
        tag->tagFlags = (options & kFoxOptUnique) ? kTagUnique : 0;
        file->foxOptions = options & kFoxOptFamily;
        file->pageSize = kFoxNodeSize;
        if (tag->keyLength < 1 || tag->keyLength > kMaxKeyLength) rc = XB_FAIL(XB_E_KEY_LENGTH);
    }
    if (rc >= 0 && FoxCompactFamily(file)) {
        // Header bytes 502-511: tail + n - kFoxHeaderOrder is byte n.
        uint8_t tail[kFoxNodeSize - kFoxHeaderOrder];
        rc = FoxReadAt(file, headerOffset + kFoxHeaderOrder, tail, sizeof tail);
        if (rc >= 0) {
            if (le16(tail) != 0) tag->tagFlags |= kTagDescending;
            tag->recordOffset = static_cast<uint16_t>(tag->keyLength);
            tag->childOffset = static_cast<uint16_t>(tag->keyLength + 4);
            if (slot == 0) file->firstFreeRef = le32(head + kFoxHeaderFreeNode);
            file->recordMaskOffset = kFoxLeafRecordMaskOffset;
            uint32_t pool = le16(tail + (kFoxHeaderExpressionLength - kFoxHeaderOrder));
            if (pool > kMaxExpressionLength + 1) pool = kMaxExpressionLength + 1;
            if (pool > 0) rc = FoxReadAt(file, headerOffset + kFoxNodeSize, expression, pool);
            tag->itemLength = static_cast<uint8_t>(tag->keyLength + 8);
        }
    } else if (rc >= 0) {
        tag->recordOffset = static_cast<uint16_t>(tag->keyLength);
        tag->childOffset = static_cast<uint16_t>(tag->keyLength);
        file->firstFreeRef = le32(head + kFoxHeaderFreeNode);
        file->endRef = static_cast<int32_t>(le32(head + kFoxHeaderCounter));
        rc = FoxReadAt(file, headerOffset + kFoxHeaderExpression, expression, kMaxExpressionLength);
        tag->itemLength = static_cast<uint8_t>(tag->keyLength + 4);
    }
    if (rc >= 0 && std::strlen(expression) >= static_cast<size_t>(kMaxExpressionLength))
        rc = XB_FAIL(XB_E_KEY_EXPRESSION);
    if (rc >= 0 && (tag->rootRef < kFoxNodeSize || tag->rootRef >= file->endRef))
        rc = XB_FAIL(XB_E_ROOT_PAGE);
    if (rc >= 0) {
        tag->maxKeys = static_cast<int16_t>((kFoxNodeSize - kFoxEntryStart) / tag->itemLength);
        tag->dirty = 0;
        tag->keyType = kFoxKeyUnknown;
        tag->padByte = 0;
        size_t length = std::strlen(name);
        while (length > 0 && name[length - 1] == ' ') --length;
        if (length > 11) length = 11;
        std::memcpy(tag->name, name, length);
        tag->name[length] = '\0';
        tag->recordMask = FoxCompactFamily(file) ? 0 : 0xFFFFFFFFu;
        tag->halfPage = static_cast<int16_t>(tag->maxKeys / 2);
        tag->restOfPage = static_cast<int16_t>(tag->maxKeys - tag->halfPage);
        // Levels a tree of half-full nodes can have within 2^31 keys. The
        // half page is at least 2 (key length <= 100: at least 4 keys a node).
        tag->pathDepth = PathDepth(tag->halfPage, tag->halfPage);
        rc = TagBuild(tag, expression, kFoxEntryStart);
    }
    if (rc < 0) {
        FreeTag(file, slot);
        return XB_TRACE(rc);
    }
    *tagHandle = slot * 65536 + handle;
    return XB_OK;
}

// ---------------------------------------------------------------------------
// Open and close.

int32_t FoxOpen(int32_t* handle, const char* name, uint32_t mode) {
    RegisterCloseRoutine(XB_TYPE_FOX, FoxCloseRoutine);
    if (!handle || !name) return XB_FAIL(XB_E_NULL);
    SetLastResult(XB_OK);
    *handle = -1;
    int32_t slotHandle = -1;
    void* block = nullptr;
    int32_t rc = AllocHandle(&slotHandle, XB_TYPE_FOX, sizeof(FoxFile), &block);
    if (rc < 0) return XB_TRACE(rc);
    IndexFile* file = &static_cast<FoxFile*>(block)->index;
    g_currentIndex = file;
    g_currentTag = nullptr;
    g_currentTagSlot = -1;

    mode = NormaliseOpenMode(mode);
    file->file = kNoFile;
    rc = FileOpen(&file->file, name, mode, &file->flags);
    if (rc >= 0) {
        IndexOpenFlags(file, mode);
        std::strncpy(file->name, name, sizeof file->name - 1);
        file->blockShift = 9;
        file->firstEntryOffset = kFoxEntryStart;
        file->firstRef = kFoxNodeSize;
        file->pageSize = kFoxNodeSize;
        uint8_t version = OpenCompatCode(mode);
        if (version != kCompatDefault && version != kCompatFoxDbt3 && version != kCompatFox4 &&
            version != kCompatFox8)
            rc = XB_FAIL(XB_E_VERSION);
    }
    uint32_t size = 0;
    if (rc >= 0) rc = FileSize(file->file, &size);
    if (rc >= 0) {
        file->endRef = static_cast<int32_t>(size);
        file->tagCount = kTagSlots;
        rc = PoolBuild(file, (file->flags & kIndexWriteThrough) ? kFoxMinBuffers : kFoxDefaultBuffers, 0,
                       kFoxMinBuffers);
        if (rc >= 0) SetLastResult(XB_OK);
    }
    int32_t tagHandle = -1;
    if (rc >= 0) rc = FoxLoadTag(slotHandle, 0, 0, "", &tagHandle);
    if (rc < 0) {
        FreeFile(file, slotHandle);
        SetLastResult(rc);
        return XB_TRACE(rc);
    }
    if (file->foxOptions & kFoxOptCompound) {
        file->tags[0]->keyType = 'C';
        file->tags[0]->padByte = ' ';
    }
    *handle = slotHandle;
    if (static_cast<uint32_t>(file->endRef) != size) return SetLastResult(XB_W_FILE_LENGTH);
    return SetLastResult(XB_OK);
}

int32_t FoxOpenTag(int32_t* tagHandle, int32_t handle, const char* name) {
    if (!tagHandle || !name) return XB_FAIL(XB_E_NULL);
    *tagHandle = -1;
    size_t length = std::strlen(name);
    if (length < 1 || length > 10) return XB_FAIL(XB_E_TAG_NAME);
    int32_t rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    if (SlotOfName(file, name) >= 0) return XB_FAIL(XB_E_TAG_IN_USE);
    int16_t slot = FreeSlot(file);
    if (slot < 0) return XB_FAIL(XB_E_TAG_TABLE_MAX);

    char upper[12] = {};
    for (size_t i = 0; i < length; ++i) upper[i] = AsciiUpper(name[i]);
    // The directory's key is the tag name; its record number the header's offset.
    uint8_t key[kMaxKeyLength + 1] = {};
    std::memcpy(key, upper, length);
    int32_t record = 0;
    rc = FoxSeek(handle, key, &record, kSeekEqual);
    if (rc != XB_OK) return XB_FAIL(XB_E_TAG_NAME);
    rc = FoxSelectFile(handle);
    if (rc >= 0) rc = FoxLoadTag(handle, slot, static_cast<uint32_t>(record), upper, tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FoxOpenTagByNumber(int32_t* tagHandle, int32_t handle, int32_t number) {
    if (!tagHandle) return XB_FAIL(XB_E_NULL);
    *tagHandle = -1;
    int32_t rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    if (number < 1 || number > kFoxLastTagSlot) return XB_FAIL(XB_E_TAG_COUNT);

    uint8_t key[kMaxKeyLength + 1] = {};
    int32_t record = 0;
    rc = FoxFirst(handle, key, &record);
    for (int32_t i = 1; i < number && rc == XB_OK; ++i) rc = FoxNext(handle, key, &record);
    if (rc != XB_OK) return XB_FAIL(XB_E_TAG_COUNT);

    rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    IndexFile* file = g_currentIndex;
    char name[12] = {};
    int length = file->tags[0]->keyLength < 11 ? file->tags[0]->keyLength : 11;
    std::memcpy(name, key, static_cast<size_t>(length));
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0')) name[--length] = '\0';
    if (SlotOfName(file, name) >= 0) return XB_FAIL(XB_E_TAG_IN_USE);
    int16_t slot = FreeSlot(file);
    if (slot < 0) return XB_FAIL(XB_E_TAG_TABLE_MAX);
    rc = FoxLoadTag(handle, slot, static_cast<uint32_t>(record), name, tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FoxCloseTag(int32_t tagHandle) {
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    int16_t slot = g_currentTagSlot;
    if (!(file->flags & kIndexWriteThrough)) {
        rc = FoxFlushTagPages(g_currentTag);
        if (rc < 0) return XB_TRACE(rc);
    }
    PoolReleaseOwner(file, slot);
    FreeTag(file, slot);
    return SetLastResult(XB_OK);
}

int32_t FoxClose(int32_t handle) {
    int32_t rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    int32_t result = XB_OK;
    if (file->headerDirty && (file->flags & kIndexShared) && file->lockState == kIndexUnlocked)
        result = LockHeader(file);
    for (int16_t slot = kTagSlots - 1; slot >= 0 && result >= 0; --slot) {
        if (file->tags[slot]) result = FoxCloseTag(slot * 65536 + handle);
    }
    g_currentIndex = file;
    if (file->lockState != kIndexUnlocked) {
        rc = UnlockHeader(file);
        if (result >= 0 && rc < 0) result = rc;
    }
    // Tags a failed close left behind are freed with the file.
    rc = FreeFile(file, handle);
    if (result >= 0 && rc < 0) result = rc;
    if (result < 0) {
        SetLastResult(result);
        return XB_TRACE(result);
    }
    return SetLastResult(XB_OK);
}

// ---------------------------------------------------------------------------
// Refresh of shared files.

int32_t FoxRefreshTag(int32_t tagHandle) {
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    if (g_currentIndex->flags & kIndexShared) rc = FoxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

// ===========================================================================
// Write-back, locking and flush.
//
// A reader never takes these paths: nothing marks a node, tag or header
// dirty, so nothing is written back, and the driver neither locks nor flushes
// an index. They stay because the operations above call them (closing a tag
// flushes it, closing a file with a dirty header locks it first): a flag set
// by mistake would write a node back rather than lose it.

namespace {

// Never called: nothing marks a node dirty.
int32_t WriteNode(IndexFile* file, int32_t offset, const uint8_t* node) {
    int32_t rc = FileSeek(file->file, offset);
    if (rc >= 0) rc = FileWrite(file->file, node, kFoxNodeSize, file->writeThrough);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

uint32_t LockByte(const IndexFile* file) {
    return FoxCompactFamily(file) ? kCompactLockByte : kStandardLockByte;
}

// Locks a shared file's lock byte, then refreshes the header.
int32_t LockHeader(IndexFile* file) {
    file->lockState = kIndexUnlocked;
    int32_t rc = FileLockRegion(file->file, 0, LockByte(file), 1);
    if (rc < 0) return XB_TRACE(rc);
    file->lockState = kIndexLocked;
    rc = FoxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    file->flags &= ~kIndexHeaderStale;
    return XB_OK;
}

int32_t UnlockHeader(IndexFile* file) {
    if (file->lockState == kIndexUnlocked) return XB_OK;
    int32_t rc = FileLockRegion(file->file, 1, LockByte(file), 1);
    if (rc < 0) return XB_TRACE(rc);
    file->lockState = kIndexUnlocked;
    if (file->flags & kIndexShared) file->flags |= kIndexHeaderStale;
    return XB_OK;
}

}  // namespace

int32_t FoxFlushTagPages(IndexTag* tag) {
    IndexFile* file = g_currentIndex;
    if (!tag->dirty) return XB_OK;
    // Never reached from here on: no code marks a tag dirty.
    bool lockedHere = false;
    if ((file->flags & kIndexShared) && file->lockState == kIndexUnlocked) {
        int32_t rc = LockHeader(file);
        if (rc < 0) return XB_TRACE(rc);
        lockedHere = true;
    }
    int16_t slot = -1;
    for (int16_t s = 0; s < kTagSlots; ++s) {
        if (file->tags[s] == tag) slot = s;
    }
    int32_t rc = XB_OK;
    for (int i = 0; i < file->buffersInUse && rc >= 0; ++i) {
        PageBuffer& buffer = file->buffers[i];
        if (buffer.owner != slot || !(buffer.state & kPageDirty)) continue;
        rc = FileSeek(file->file, buffer.pageRef);
        if (rc >= 0) rc = FileWrite(file->file, buffer.page, kFoxNodeSize, file->writeThrough);
        if (rc >= 0) buffer.state = static_cast<uint8_t>(buffer.state & ~kPageDirty);
    }
    if (rc >= 0) {
        uint8_t root[4];
        put_le32(root, static_cast<uint32_t>(tag->rootRef));
        rc = FileSeek(file->file, static_cast<int32_t>(tag->headerRef));
        if (rc >= 0) rc = FileWrite(file->file, root, sizeof root, file->writeThrough);
    }
    if (rc >= 0) {
        tag->dirty = 0;
        rc = FileFlush(file->file);
    }
    if (lockedHere) {
        int32_t unlock = UnlockHeader(file);
        if (rc >= 0 && unlock < 0) rc = unlock;
    }
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t FoxLockFile(int32_t handle) {
    int32_t rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    if (!(file->flags & kIndexShared) || file->lockState != kIndexUnlocked) return XB_OK;
    rc = LockHeader(file);
    for (int16_t slot = kTagSlots - 1; slot >= 0 && rc >= 0; --slot) {
        if (file->tags[slot]) rc = ReadRoot(file, file->tags[slot]);
    }
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FoxUnlockFile(int32_t handle) {
    int32_t rc = FoxSelectFile(handle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    if (g_currentIndex->flags & kIndexShared) rc = UnlockHeader(g_currentIndex);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t FoxFlushTag(int32_t tagHandle) {
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    IndexFile* file = g_currentIndex;
    if (file->flags & kIndexWriteThrough) return SetLastResult(XB_W_PARTIAL_ALLOC);
    if (file->flags & kIndexReadOnly) return XB_FAIL(XB_E_READ_ONLY);
    rc = FoxFlushTagPages(g_currentTag);
    if (rc < 0) return XB_TRACE(rc);
    if (file->flags & kIndexShared) PoolReleaseOwner(file, g_currentTagSlot);
    return SetLastResult(XB_OK);
}
