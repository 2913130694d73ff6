// dBASE index files (MDX and NDX): opening, tags and closing. The NDX open
// is NOPEN's; the page pool, read-ahead and change detection are MPOOL's;
// locking, flush and the write-back paths are MLOCK's.
//
// Invariants:
// - A tag in slot s owns its path stack, entry offset table, key buffer and
//   expression (MdxLoadTag); closing the tag frees them and drops its pages.
// - A failed open leaves nothing open: no file, pool, tag or handle
//   (MdxAbandonOpen).
// - File-format fields are read through named offsets from the start of the
//   header they belong to (the headers' layouts are in MINT.h, the tag
//   table's here).
#include <cstring>

#include "IPOOL.h"
#include "MINT.h"

IndexFile* g_currentIndex = nullptr;
IndexTag* g_currentTag = nullptr;
int16_t g_currentTagSlot = -1;
int32_t g_currentPageRef = 0;
uint8_t* g_currentPage = nullptr;

namespace {

// ---------------------------------------------------------------------------
// Tag table: 48 entries of 32 bytes from offset 512; entry n (1 to the tag
// count) is at 512 + 32 * n, the entry at 512 itself is no tag.
//   OFFSET SIZE DESCRIPTION
//   0      4    block of the tag header
//   4      11   tag name, zero-padded
//   15     5    not read
//   20     1    key type letter (superseded by the tag header)
//   21     11   not read
constexpr uint32_t kTagTableOffset = 512;
constexpr uint32_t kTagTableEntries = 48;
constexpr uint32_t kTagEntryLength = 32;
constexpr int kTagNameLength = 11;
constexpr int kTagEntryHeaderBlock = 0;
constexpr int kTagEntryName = 4;

bool SameNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
        if (*a == '\0') return true;
    }
}

void CloseRoutineForIndex(int32_t handle) { MdxClose(handle); }

// Reads and checks the MDX header, in the order of its checks.
int32_t ReadMdxHeader(IndexFile* f) {
    uint8_t h[kMdxHeaderRead];
    int32_t rc = MdxReadAt(f, 0, h, sizeof h);
    if (rc < 0) return XB_TRACE(rc);

    if (h[kMdxHeaderVersion] != 2) return XB_FAIL(XB_E_VERSION);
    // The date of the last change (bytes 1-3) is information only: no value
    // of it says the file is not an index.
    uint16_t blocksPerPage = le16(h + kMdxHeaderBlocksPerPage);
    if (blocksPerPage < 1 || blocksPerPage > 32) return XB_FAIL(XB_E_PAGE_BLOCKS);
    uint16_t pageSize = le16(h + kMdxHeaderPageSize);
    if (pageSize != blocksPerPage * 512u) return XB_FAIL(XB_E_PAGE_ADDER);
    if (h[kMdxHeaderTagEntries] != kTagTableEntries) return XB_FAIL(XB_E_TAG_TABLE_MAX);
    if (h[kMdxHeaderTagEntryLength] != kTagEntryLength) return XB_FAIL(XB_E_TAG_ENTRY_LENGTH);
    uint32_t blocks = le32(h + kMdxHeaderBlocks);
    if (blocks < 4 || blocks > 0x7FFFFFFFu) return XB_FAIL(XB_E_HEADER_LENGTH);
    uint16_t tags = le16(h + kMdxHeaderTagCount);
    if (tags > kTagSlots - 1) return XB_FAIL(XB_E_TAG_COUNT);

    f->pageSize = static_cast<int16_t>(pageSize);
    f->tagTableEntries = h[kMdxHeaderTagEntries];
    f->tagEntryLength = h[kMdxHeaderTagEntryLength];
    f->endRef = static_cast<int32_t>(blocks);
    f->tagCount = static_cast<int16_t>(tags);
    f->firstFreeRef = le32(h + kMdxHeaderFirstFree);
    f->blocksAvailable = le32(h + kMdxHeaderBlocksAvailable);
    std::memcpy(f->headerImage, h, kMdxChangeWords);
    f->headerKnown = 1;
    return XB_OK;
}

// Reads the MDX tag table (entries 0 to 47) into `table`.
int32_t ReadTagTable(IndexFile* f, uint8_t* table) {
    return MdxReadAt(f, kTagTableOffset, table, kTagTableEntries * kTagEntryLength);
}

void EntryName(const uint8_t* entry, char* name) {
    std::memcpy(name, entry + kTagEntryName, kTagNameLength);
    name[kTagNameLength] = '\0';
}

// True when a tag open in slots 1-47 has `name`.
bool TagNameInUse(const IndexFile* f, const char* name) {
    for (int i = 1; i < kTagSlots; ++i)
        if (f->tags[i] && SameNameNoCase(f->tags[i]->name, name)) return true;
    return false;
}

// The lowest empty slot from 1 to the tag count, or -1.
int16_t FreeTagSlot(const IndexFile* f) {
    for (int16_t i = 1; i <= f->tagCount && i < kTagSlots; ++i)
        if (!f->tags[i]) return i;
    return -1;
}

// Checks an MDX tag header in the order of its checks and fills the tag.
int32_t CheckMdxTagHeader(IndexFile* f, IndexTag* t, const uint8_t* h, uint16_t maxKeys) {
    if (t->rootRef < f->firstRef || t->rootRef >= f->endRef) return XB_FAIL(XB_E_ROOT_PAGE);
    if (static_cast<uint32_t>(t->itemLength) * maxKeys > static_cast<uint32_t>(f->pageSize - 12))
        return XB_FAIL(XB_E_MAX_KEYS);
    uint8_t switches = h[kTagHeaderSwitches];
    if (switches & ~(kSwitchDescending | kSwitchIgnored | kSwitchUnique)) return XB_FAIL(XB_E_KEY_FORMAT);
    uint8_t type = h[kTagHeaderKeyType];
    int32_t fullEntry = t->keyLength + 4;
    switch (type) {
        case 'C':
            // Not checked by the format, but an entry must hold its number
            // and its key: a shorter item would read keys past the page.
            if (t->itemLength < fullEntry) return XB_FAIL(XB_E_ITEM_LENGTH);
            t->keyType = 0;
            break;
        case 'N':
        case 'F':
        case 'D':
        case 'L':
        case 1: case 2: case 3: case 4: case 5: case 6:
            if (t->itemLength != fullEntry) return XB_FAIL(XB_E_ITEM_LENGTH);
            t->keyType = (type == 'N') ? 'F' : type;
            break;
        default:
            return XB_FAIL(XB_E_KEY_TYPE);
    }
    t->childOffset = 0;
    t->recordOffset = 0;
    t->keyOffset = 4;
    t->tagFlags = static_cast<uint16_t>(((switches & kSwitchUnique) ? kTagUnique : 0) |
                                        ((switches & kSwitchDescending) ? kTagDescending : 0));
    return XB_OK;
}

// Builds the parts of a loaded tag that follow from its header numbers.
int32_t FinishTag(IndexFile* f, IndexTag* t, const char* expression) {
    t->dirty = 0;
    t->halfPage = static_cast<int16_t>(t->maxKeys / 2);
    t->restOfPage = static_cast<int16_t>(t->maxKeys - t->halfPage);
    // Levels of a tree of half-full pages within 2^31 keys. A half page of 0
    // (max keys 0 or 1) is counted as 1, so the count ends.
    const int32_t fanout = t->halfPage + 1 < 2 ? 2 : t->halfPage + 1;
    t->pathDepth = PathDepth(fanout, fanout);
    return TagBuild(t, expression, f->firstEntryOffset);
}

int32_t CloseTagInSlot(IndexFile* f, int16_t slot) {
    IndexTag* t = f->tags[slot];
    if (!MdxIsWriteThrough(f)) {
        int32_t rc = MdxFlushTagData(t, slot);
        if (rc < 0) XB_TRACE(rc);
    }
    PoolReleaseOwner(f, slot);
    FreeTagRecord(t);
    f->tags[slot] = nullptr;
    if (g_currentTag == t) {
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
    }
    return XB_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Steps the MDX and NDX opens share.

// Undoes a failed open: closes the OS file, frees pool, tags and record,
// gives the handle back. The first failure's code stays the last result.
int32_t MdxAbandonOpen(int32_t* handle, IndexFile* f, int32_t code) {
    if (f) {
        if (f->file != kNoFile) FileClose(f->file);
        PoolFree(f);
        MdxForgetReadAhead(f);
        for (int i = 0; i < kTagSlots; ++i) {
            FreeTagRecord(f->tags[i]);
            f->tags[i] = nullptr;
        }
        FreeHandle(*handle);
    }
    if (g_currentIndex == f) {
        g_currentIndex = nullptr;
        g_currentTag = nullptr;
    }
    *handle = -1;
    return SetLastResult(code);
}

// Steps common to the MDX and NDX opens: handle, mode, platform open, flags
// and name. On failure the handle is -1 and nothing is left open.
int32_t MdxCommonOpen(int32_t* handle, const char* name, uint32_t mode, IndexFile** out) {
    *out = nullptr;
    void* block = nullptr;
    int32_t rc = AllocHandle(handle, XB_TYPE_MDX, sizeof(IndexFile), &block);
    if (rc < 0) {
        *handle = -1;
        return XB_TRACE(rc);
    }
    IndexFile* f = static_cast<IndexFile*>(block);
    *out = f;
    g_currentIndex = f;
    g_currentTag = nullptr;

    mode = NormaliseOpenMode(mode);
    f->file = kNoFile;
    f->buffers = nullptr;
    rc = FileOpen(&f->file, name, mode, &f->flags);
    if (rc < 0) return XB_TRACE(MdxAbandonOpen(handle, f, rc));

    IndexOpenFlags(f, mode);

    std::strncpy(f->name, name, sizeof f->name - 1);
    f->name[sizeof f->name - 1] = '\0';
    f->blockShift = 9;
    f->lockState = kIndexUnlocked;
    RegisterCloseRoutine(XB_TYPE_MDX, CloseRoutineForIndex);
    return XB_OK;
}

// 207 when the file's size is not `expected` (nor expected + 1 when
// `oneExtra`), else 0.
int32_t MdxCheckFileLength(IndexFile* f, uint64_t expected, bool oneExtra) {
    uint32_t size = 0;
    int32_t rc = FileSize(f->file, &size);
    if (rc < 0) return XB_TRACE(rc);
    if (size == expected || (oneExtra && size == expected + 1)) return XB_OK;
    return XB_W_FILE_LENGTH;
}

// ---------------------------------------------------------------------------
// Handle selection.

// The four handle selections (MdxSelectFile/MdxSelectTag here, FoxSelectFile/
// FoxSelectTag in OOPEN, NtxSelect in COPEN, DataSelect in DOPEN) are kept
// apart: they differ in what callers see. This one traces nothing and
// leaves the last result to its callers (each stores -213 itself, several
// through their own XB_FAIL line), and it keeps the current tag: an MDX file
// operation may go on with the tag the last search made current.
IndexFile* MdxSelectFile(int32_t handle) {
    IndexFile* f = static_cast<IndexFile*>(HandleBlock(handle, XB_TYPE_MDX));
    if (f) g_currentIndex = f;
    return f;
}

int32_t MdxSelectTag(int32_t tagHandle) {
    IndexFile* f = MdxSelectFile(FileOfTag(tagHandle));
    if (!f) return XB_E_INVALID_HANDLE;
    int32_t slot = TagSlotOf(tagHandle);
    int32_t lowest = f->kind == kIndexKindNdx ? 0 : 1;
    if (slot < lowest || slot > f->tagCount || slot >= kTagSlots || !f->tags[slot])
        return SetLastResult(XB_E_TAG_HANDLE);
    g_currentTag = f->tags[slot];
    g_currentTagSlot = static_cast<int16_t>(slot);
    return XB_OK;
}

uint32_t MdxReportFlags(uint32_t fileFlags, uint32_t callerBits) {
    uint32_t out = callerBits & ~7u;
    if (fileFlags & kIndexReadOnly) out |= 1;
    if (fileFlags & kIndexShared) out |= 2;
    if (fileFlags & kIndexWriteThrough) out |= 4;
    return out;
}

// ---------------------------------------------------------------------------
// Opening.

int32_t MdxOpen(int32_t* handle, const char* name, uint32_t mode) {
    SetLastResult(XB_OK);
    if (!handle || !name) {
        if (handle) *handle = -1;
        return XB_FAIL(XB_E_NULL);
    }
    IndexFile* f = nullptr;
    int32_t rc = MdxCommonOpen(handle, name, mode, &f);
    if (rc < 0) return XB_TRACE(rc);

    f->firstEntryOffset = 8;
    f->firstRef = 4;
    f->kind = kIndexKindMdx;
    uint8_t version = OpenCompatCode(mode);
    if (version != kCompatDefault && version != kCompatDbase4) rc = XB_FAIL(XB_E_VERSION);
    if (rc >= 0) rc = ReadMdxHeader(f);
    if (rc >= 0) rc = MdxBuildPool(f);
    if (rc < 0) return XB_TRACE(MdxAbandonOpen(handle, f, rc));

    rc = MdxCheckFileLength(f, static_cast<uint64_t>(f->endRef) * 512u, true);
    if (rc < 0) return XB_TRACE(MdxAbandonOpen(handle, f, rc));
    return SetLastResult(rc);
}

int32_t MdxLoadTag(int32_t fileHandle, int16_t slot, uint32_t headerRef, const char* name,
                   int32_t* tagHandle) {
    IndexFile* f = g_currentIndex;
    *tagHandle = -1;
    IndexTag* t = nullptr;
    if (MemAlloc(&t, sizeof(IndexTag)) < 0) return XB_FAIL(XB_E_MEMORY);
    f->tags[slot] = t;
    g_currentTag = t;
    g_currentTagSlot = slot;
    t->headerRef = headerRef;
    std::strncpy(t->name, name, kTagNameLength);
    t->name[kTagNameLength] = '\0';

    uint8_t h[kTagHeaderRead];
    int32_t rc = MdxReadAt(f, MdxBlockOffset(f, headerRef), h, sizeof h);
    if (rc >= 0) {
        t->rootRef = static_cast<int32_t>(le32(h + kTagHeaderRoot));
        t->keyLength = static_cast<int16_t>(le16(h + kTagHeaderKeyLength));
        uint16_t maxKeys = le16(h + kTagHeaderMaxKeys);
        t->itemLength = h[kTagHeaderItemLength];
        char expression[kExpressionArea + 1];
        std::memcpy(expression, h + kExpressionOffset, kExpressionArea);
        expression[kExpressionArea] = '\0';

        if (le16(h + kTagHeaderKeyLength) < 1 || le16(h + kTagHeaderKeyLength) > kMaxKeyLength) rc = XB_FAIL(XB_E_KEY_LENGTH);
        else if (std::strlen(expression) > kMaxExpressionLength) rc = XB_FAIL(XB_E_KEY_EXPRESSION);
        else if (f->kind == kIndexKindNdx) {
            rc = NdxCheckTagHeader(f, t, h, maxKeys);
            std::memcpy(f->headerImage, h, kNdxChangeWords);
            f->headerKnown = 1;
        }
        else rc = CheckMdxTagHeader(f, t, h, maxKeys);
        if (rc >= 0) {
            // The capacity check bounds max keys by the page size (16384).
            t->maxKeys = static_cast<int16_t>(maxKeys);
            rc = FinishTag(f, t, expression);
        }
    }
    if (rc < 0) {
        FreeTagRecord(t);
        f->tags[slot] = nullptr;
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
        return XB_TRACE(rc);
    }
    *tagHandle = static_cast<int32_t>((static_cast<uint32_t>(slot) << 16) | static_cast<uint32_t>(fileHandle));
    return XB_OK;
}

int32_t MdxOpenTag(int32_t* tagHandle, int32_t handle, const char* name) {
    SetLastResult(XB_OK);
    if (!tagHandle || !name) return XB_FAIL(XB_E_NULL);
    *tagHandle = -1;
    size_t length = std::strlen(name);
    if (length < 1 || length > 10) return XB_FAIL(XB_E_TAG_NAME);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    if (TagNameInUse(f, name)) return XB_FAIL(XB_E_TAG_IN_USE);
    int16_t slot = FreeTagSlot(f);

    uint8_t table[kTagTableEntries * kTagEntryLength];
    int32_t rc = ReadTagTable(f, table);
    if (rc < 0) return XB_TRACE(rc);
    for (int32_t n = 1; n <= f->tagCount; ++n) {
        const uint8_t* entry = table + n * kTagEntryLength;
        char entryName[kTagNameLength + 1];
        EntryName(entry, entryName);
        if (!SameNameNoCase(entryName, name)) continue;
        if (slot < 0) return XB_FAIL(XB_E_TAG_IN_USE);  // every slot of the count is taken
        rc = MdxLoadTag(handle, slot, le32(entry + kTagEntryHeaderBlock), entryName, tagHandle);
        if (rc < 0) return XB_TRACE(rc);
        return SetLastResult(XB_OK);
    }
    return XB_FAIL(XB_E_TAG_NAME);
}

int32_t MdxOpenTagByNumber(int32_t* tagHandle, int32_t handle, int32_t number) {
    SetLastResult(XB_OK);
    if (!tagHandle) return XB_FAIL(XB_E_NULL);
    *tagHandle = -1;
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    // Entry 0 of the tag table is no tag: numbers count from 1.
    if (number < 1 || number > f->tagCount) return XB_FAIL(XB_E_TAG_NAME);

    uint8_t table[kTagTableEntries * kTagEntryLength];
    int32_t rc = ReadTagTable(f, table);
    if (rc < 0) return XB_TRACE(rc);
    const uint8_t* entry = table + number * kTagEntryLength;
    char entryName[kTagNameLength + 1];
    EntryName(entry, entryName);
    if (TagNameInUse(f, entryName)) return XB_FAIL(XB_E_TAG_IN_USE);
    int16_t slot = FreeTagSlot(f);
    if (slot < 0) return XB_FAIL(XB_E_TAG_IN_USE);
    rc = MdxLoadTag(handle, slot, le32(entry + kTagEntryHeaderBlock), entryName, tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

// ---------------------------------------------------------------------------
// Closing.

int32_t MdxCloseTag(int32_t tagHandle) {
    SetLastResult(XB_OK);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    CloseTagInSlot(g_currentIndex, g_currentTagSlot);
    return SetLastResult(XB_OK);
}

int32_t MdxClose(int32_t handle) {
    SetLastResult(XB_OK);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    int32_t rc = XB_OK;
    if (f->headerDirty && MdxIsShared(f) && f->lockState == kIndexUnlocked) {
        rc = MdxLock();
        if (rc < 0) XB_TRACE(rc);
    }
    // Every slot that holds a tag is closed, whatever the tag count says now.
    for (int16_t i = 0; i < kTagSlots; ++i)
        if (f->tags[i]) CloseTagInSlot(f, i);
    if (f->kind == kIndexKindMdx && f->headerDirty) {
        rc = MdxWriteHeaderBack(f);
        if (rc < 0) XB_TRACE(rc);
    }
    if (f->lockState != kIndexUnlocked) MdxUnlock();
    int32_t closed = FileClose(f->file);
    if (closed < 0) return XB_TRACE(closed);
    f->file = kNoFile;
    PoolFree(f);
    MdxForgetReadAhead(f);
    if (g_currentIndex == f) {
        g_currentIndex = nullptr;
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
    }
    FreeHandle(handle);
    if (rc < 0) return SetLastResult(rc);
    return SetLastResult(XB_OK);
}
