// dBASE index files (MDX and NDX): open, tags, the page pool, locking,
// refresh, flush and close.
//
// Invariants:
// - Page references are block numbers: page n lies at n << blockShift. A page
//   is loaded only when firstRef <= n < endRef (endRef: the header's page
//   count, or the NDX header's end).
// - The page pool is the shared one (IPOOL): at least the count asked for
//   (askedBuffers, at least kMinimumPoolSize), growing by itself up to 256 KB
//   of pages except in write-through mode; the root and upper levels of a
//   tree stay, the deepest pages go first. Each held page has the tag slot
//   that loaded it as owner; the page MdxLoadPage makes current is entry 0.
// - Every read is one positioned read. A shared file is checked for another
//   writer's change before each search (MdxRefreshHeader: the header words
//   and the current tag's root); pages are forgotten only when they moved.
//   A step of a walk defers that check to its first page read
//   (PoolDeferHeaderCheck), as the other families do.
// - File-format fields are read through named offsets from the start of the
//   header they belong to.
// - A tag in slot s owns its path stack, entry offset table, key buffer and
//   expression (MdxLoadTag); closing the tag frees them and drops its pages.
// - The engine writes nothing: no page, tag or header is ever marked dirty, so
//   the write-back paths (a dirty page's eviction, MdxFlushTagData's writes,
//   WriteMdxHeaderBack) are never reached. They are kept so that a flag set by
//   mistake would write the page back rather than lose it.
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
// MDX file header, block 0 (the first 48 bytes are read):
//   OFFSET SIZE DESCRIPTION
//   0      1    version: 2
//   1      3    date of last change: year (as the writer stored it), month, day
//   4      16   data file name (not read)
//   20     2    blocks per page (1-32)
//   22     2    page size in bytes (= blocks per page * 512)
//   24     1    production-index flag
//   25     1    tag-table entries (48)
//   26     1    tag-table entry length (32)
//   27     1    reserved
//   28     2    tags in use (0-47)
//   30     2    reserved (written as 0)
//   32     4    number of 512-byte blocks in the file (at least 4)
//   36     4    first free block
//   40     4    blocks available
//   44     4    reserved
constexpr uint32_t kMdxHeaderRead = 48;
constexpr int kMdxHeaderVersion = 0;
constexpr int kMdxHeaderBlocksPerPage = 20;
constexpr int kMdxHeaderPageSize = 22;
constexpr int kMdxHeaderProduction = 24;
constexpr int kMdxHeaderTagEntries = 25;
constexpr int kMdxHeaderTagEntryLength = 26;
constexpr int kMdxHeaderTagCount = 28;
constexpr int kMdxHeaderBlocks = 32;
constexpr int kMdxHeaderFirstFree = 36;
constexpr int kMdxHeaderBlocksAvailable = 40;
// The header words another writer's change moves (MdxRefreshHeader): MDX
// bytes 0-43, NDX bytes 0-7 (root and page count).
constexpr uint32_t kMdxChangeWords = 44;
constexpr uint32_t kNdxChangeWords = 8;
constexpr int kNdxHeaderRoot = 0;
constexpr int kNdxHeaderPages = 4;
constexpr uint32_t kMdxHeaderBackStart = 28;  // the part written back: 28-43
constexpr uint32_t kMdxHeaderBackLength = 16;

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

// Tag header (248 bytes read). MDX:
//   OFFSET SIZE DESCRIPTION
//   0      4    root page
//   4      4    not read
//   8      1    key format switches: 0x08 descending, 0x40 unique, 0x10 ignored
//   9      1    key type: C, N, F, D, L or 1-6
//   12     2    key length (1-100)
//   14     2    maximum keys per page
//   18     1    item length
//   24     224  key expression, zero-terminated (at most 220 characters)
// NDX (the file header, page 0):
//   0      4    root page
//   4      4    number of pages in the file
//   8      1    key format byte (0x08 descending)
//   12     2    key length (1-100)
//   14     2    maximum keys per page
//   16     2    key type: 0 character, otherwise numeric
//   18     1    item length
//   23     1    bit 0: unique
//   24     224  key expression, zero-terminated (at most 220 characters)
constexpr uint32_t kTagHeaderRead = 248;
constexpr int kTagHeaderRoot = 0;
constexpr int kTagHeaderSwitches = 8;
constexpr int kTagHeaderKeyType = 9;
constexpr int kTagHeaderKeyLength = 12;
constexpr int kTagHeaderMaxKeys = 14;
constexpr int kNdxTagHeaderKeyType = 16;
constexpr int kTagHeaderItemLength = 18;
constexpr int kNdxTagHeaderUnique = 23;
constexpr int kExpressionOffset = 24;
constexpr int kExpressionArea = 224;
constexpr uint8_t kSwitchDescending = 0x08;
constexpr uint8_t kSwitchIgnored = 0x10;
constexpr uint8_t kSwitchUnique = 0x40;

constexpr int16_t kMdxPoolSize = 10;
constexpr int16_t kWriteThroughPoolSize = 3;
constexpr int16_t kMinimumPoolSize = 3;

constexpr uint32_t kMdxLockOffset = 0xEFFFFFFE;
constexpr uint32_t kMdxLockLength = 1;
constexpr uint32_t kNdxLockOffset = 0;
constexpr uint32_t kNdxLockLength = 48;

constexpr char kNdxTagName[] = "dBASEIII+";

bool SameNameNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool IsWriteThrough(const IndexFile* f) { return (f->flags & kIndexWriteThrough) != 0; }
bool IsShared(const IndexFile* f) { return (f->flags & kIndexShared) != 0; }

// The file offset of `block`, or -1 when it does not fit a 32-bit offset.
int32_t BlockOffset(const IndexFile* f, uint32_t block) {
    uint64_t offset = static_cast<uint64_t>(block) << f->blockShift;
    return offset > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(offset);
}

// Reads `count` bytes at `offset` with one positioned read. 0 or the
// platform's code.
int32_t ReadAt(IndexFile* f, int32_t offset, void* dest, uint32_t count) {
    if (offset < 0) return XB_FAIL(XB_E_REPOSITION);
    int32_t rc = FileReadAt(f->file, static_cast<uint32_t>(offset), dest, count);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Reads an MDX tag's root from its tag header; `same` (when given) is
// cleared when it differs from the root held.
int32_t ReadRoot(IndexFile* f, IndexTag* t, bool* same) {
    uint8_t root[4];
    int32_t rc = ReadAt(f, BlockOffset(f, t->headerRef) + kTagHeaderRoot, root, sizeof root);
    if (rc < 0) return XB_TRACE(rc);
    const int32_t block = static_cast<int32_t>(le32(root));
    if (same && block != t->rootRef) *same = false;
    t->rootRef = block;
    return XB_OK;
}

// A page count of the header as a block bound.
int32_t ClampBlocks(uint32_t blocks) { return static_cast<int32_t>(blocks > 0x7FFFFFFFu ? 0x7FFFFFFFu : blocks); }

void CloseRoutineForIndex(int32_t handle) { MdxClose(handle); }

// Read-ahead (MdxReadAhead): one run of pages of one file, read in one go
// after the same check as any page read, held beside the pool until the
// walk enters them. Its pages stand as the pool's do: until the file is
// found changed (CheckHeaderChanged) or closed.
constexpr uint32_t kReadAheadBytes = 16384;
uint8_t g_run[kReadAheadBytes];
const IndexFile* g_runFile = nullptr;
int32_t g_runFirst = 0;
int32_t g_runCount = 0;
int32_t g_runStep = 1;

void ForgetRun(const IndexFile* f) {
    if (g_runFile == f) g_runFile = nullptr;
}

bool InRun(const IndexFile* f, int32_t block) {
    if (g_runFile != f || block < g_runFirst) return false;
    const int32_t i = (block - g_runFirst) / g_runStep;
    return i < g_runCount && g_runFirst + i * g_runStep == block;
}

// The pool's read of a page of the run: a copy.
int32_t CopyFromRun(IndexFile* f, int32_t block, uint8_t* page) {
    const uint32_t at = static_cast<uint32_t>((block - g_runFirst) / g_runStep) * static_cast<uint32_t>(f->pageSize);
    std::memcpy(page, g_run + at, static_cast<size_t>(f->pageSize));
    return XB_OK;
}

// The page pool's (never reached) write of a page and the header's
// write-back, with the other write-back paths at the end of this module.
int32_t WritePage(IndexFile* f, int32_t block, const uint8_t* page);
int32_t WriteMdxHeaderBack(IndexFile* f);

// The page pool's read of a page.
int32_t ReadPage(IndexFile* f, int32_t block, uint8_t* page) {
    int32_t rc = ReadAt(f, BlockOffset(f, static_cast<uint32_t>(block)), page, static_cast<uint32_t>(f->pageSize));
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// The pool grows by itself up to 256 KB of pages (256 pages of 1024 bytes;
// at least 16 of the largest pages): the upper levels of a tag of a million
// keys fit, with room for the pages below them.
PoolFamily MdxPool(const IndexFile* f) {
    int32_t limit = 262144 / f->pageSize;
    if (limit > 256) limit = 256;
    return PoolFamily{static_cast<int16_t>(limit), ReadPage, WritePage};
}

// Builds the page pool: 10 buffers of page size (3 write-through); fewer than
// 3 is -203.
int32_t BuildPool(IndexFile* f) {
    int32_t rc = PoolBuild(f, IsWriteThrough(f) ? kWriteThroughPoolSize : kMdxPoolSize, 0, kMinimumPoolSize);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    return XB_OK;
}

// Undoes a failed open: closes the OS file, frees pool, tags and record,
// gives the handle back. The first failure's code stays the last result.
int32_t AbandonOpen(int32_t* handle, IndexFile* f, int32_t code) {
    if (f) {
        if (f->file != kNoFile) FileClose(f->file);
        PoolFree(f);
        ForgetRun(f);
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
int32_t CommonOpen(int32_t* handle, const char* name, uint32_t mode, IndexFile** out) {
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
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, f, rc));

    IndexOpenFlags(f, mode);

    std::strncpy(f->name, name, sizeof f->name - 1);
    f->name[sizeof f->name - 1] = '\0';
    f->blockShift = 9;
    f->lockState = kIndexUnlocked;
    RegisterCloseRoutine(XB_TYPE_MDX, CloseRoutineForIndex);
    return XB_OK;
}

// Reads and checks the MDX header, in the order of its checks.
int32_t ReadMdxHeader(IndexFile* f) {
    uint8_t h[kMdxHeaderRead];
    int32_t rc = ReadAt(f, 0, h, sizeof h);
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

// 207 when the file's size is not `expected` (nor expected + 1 when
// `oneExtra`), else 0.
int32_t CheckFileLength(IndexFile* f, uint64_t expected, bool oneExtra) {
    uint32_t size = 0;
    int32_t rc = FileSize(f->file, &size);
    if (rc < 0) return XB_TRACE(rc);
    if (size == expected || (oneExtra && size == expected + 1)) return XB_OK;
    return XB_W_FILE_LENGTH;
}

// Reads the MDX tag table (entries 0 to 47) into `table`.
int32_t ReadTagTable(IndexFile* f, uint8_t* table) {
    return ReadAt(f, kTagTableOffset, table, kTagTableEntries * kTagEntryLength);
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

// Checks the NDX header in the order of its checks and fills file and tag.
int32_t CheckNdxTagHeader(IndexFile* f, IndexTag* t, const uint8_t* h, uint16_t maxKeys) {
    uint32_t pages = le32(h + kNdxHeaderPages);
    if (pages > 0x7FFFFFFFu) pages = 0x7FFFFFFFu;  // any root then fails below
    if (t->rootRef < 1 || static_cast<uint32_t>(t->rootRef) >= pages) return XB_FAIL(XB_E_ROOT_PAGE);
    int32_t kl = t->keyLength;
    int32_t item = t->itemLength;
    if (item != ((kl + 1) & ~1) + 8 && item != ((kl + 3) & ~1) + 8 && item != kl + 8)
        return XB_FAIL(XB_E_ITEM_LENGTH);
    if (static_cast<uint32_t>(item) * maxKeys > 508u) return XB_FAIL(XB_E_MAX_KEYS);

    t->keyType = (le16(h + kNdxTagHeaderKeyType) == 0) ? 0 : 1;
    uint8_t switches = h[kTagHeaderSwitches];
    if (h[kNdxTagHeaderUnique] & 1) switches = kSwitchUnique;
    t->tagFlags = static_cast<uint16_t>(((switches & kSwitchUnique) ? kTagUnique : 0) |
                                        ((switches & kSwitchDescending) ? kTagDescending : 0));
    f->endRef = static_cast<int32_t>(pages);
    t->childOffset = 0;
    t->recordOffset = 4;
    t->keyOffset = 8;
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
    if (!IsWriteThrough(f)) {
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
    int32_t rc = CommonOpen(handle, name, mode, &f);
    if (rc < 0) return XB_TRACE(rc);

    f->firstEntryOffset = 8;
    f->firstRef = 4;
    f->kind = kIndexKindMdx;
    uint8_t version = OpenCompatCode(mode);
    if (version != kCompatDefault && version != kCompatDbase4) rc = XB_FAIL(XB_E_VERSION);
    if (rc >= 0) rc = ReadMdxHeader(f);
    if (rc >= 0) rc = BuildPool(f);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, f, rc));

    rc = CheckFileLength(f, static_cast<uint64_t>(f->endRef) * 512u, true);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, f, rc));
    return SetLastResult(rc);
}

int32_t NdxOpen(int32_t* handle, const char* name, uint32_t mode) {
    SetLastResult(XB_OK);
    if (!handle || !name) {
        if (handle) *handle = -1;
        return XB_FAIL(XB_E_NULL);
    }
    IndexFile* f = nullptr;
    int32_t rc = CommonOpen(handle, name, mode, &f);
    if (rc < 0) return XB_TRACE(rc);

    f->firstEntryOffset = 4;
    f->kind = kIndexKindNdx;
    f->firstRef = 1;
    f->headerDirty = 0;
    uint8_t version = OpenCompatCode(mode);
    if (version != kCompatDefault && version != kCompatDbase3 && version != kCompatDbase4 && version != kCompatNdx7)
        rc = XB_FAIL(XB_E_VERSION);
    f->pageSize = 512;
    f->tagTableEntries = 1;
    f->tagEntryLength = 32;
    f->tagCount = 1;
    f->firstFreeRef = 0;
    f->blocksAvailable = 0;
    f->endRef = 0x7FFFFFFF;  // until the header gives the page count
    int32_t tagHandle = 0;
    if (rc >= 0) rc = MdxLoadTag(*handle, 0, 0, kNdxTagName, &tagHandle);
    if (rc >= 0) rc = BuildPool(f);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, f, rc));

    rc = CheckFileLength(f, static_cast<uint64_t>(f->endRef) * 512u, false);
    if (rc < 0) return XB_TRACE(AbandonOpen(handle, f, rc));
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
    int32_t rc = ReadAt(f, BlockOffset(f, headerRef), h, sizeof h);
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
            rc = CheckNdxTagHeader(f, t, h, maxKeys);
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
// The page pool.

namespace {
int32_t CheckHeaderChanged(bool* changed);
int32_t CheckHeaderChangedInStep(bool* changed);
}  // namespace

int32_t MdxLoadPage(int32_t block, int32_t level) {
    IndexFile* f = g_currentIndex;
    if (block >= f->endRef || block < f->firstRef) return XB_FAIL(XB_E_REPOSITION);
    int found = PoolFind(f, block);
    PoolFamily family = MdxPool(f);
    int32_t rc = XB_OK;
    if (found < 0 && InRun(f, block)) {
        // Read ahead with the pages held: taken from there, no file read.
        family.read = CopyFromRun;
    } else if (found < 0) {
        bool changed = false;
        rc = PoolFindForLoad(f, block, CheckHeaderChangedInStep, &found, &changed);
        if (rc < 0) return XB_TRACE(rc);
        // The file changed: every page is forgotten and the bounds may have moved.
        if (changed) return MdxLoadPage(block, level);
    }
    rc = PoolLoad(f, family, found, block, level);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t MdxReadAhead(int32_t first, int32_t count, int32_t level) {
    (void)level;
    IndexFile* f = g_currentIndex;
    const int32_t step = f->pageSize >> f->blockShift;
    const int32_t most = static_cast<int32_t>(kReadAheadBytes) / f->pageSize;
    if (count > most) count = most;
    if (count < 2 || step < 1 || first < f->firstRef || first > f->endRef - count * step) return XB_OK;
    if (InRun(f, first)) return XB_OK;
    int found = -1;
    bool changed = false;
    int32_t rc = PoolFindForLoad(f, first, CheckHeaderChangedInStep, &found, &changed);
    if (rc < 0) return XB_TRACE(rc);
    // Held already, or the file changed (the step is taken again): no run.
    if (changed || found >= 0) return XB_OK;
    const int32_t at = BlockOffset(f, static_cast<uint32_t>(first));
    const int32_t before = GetLastResult();
    g_runFile = nullptr;
    if (at < 0 || FileReadAt(f->file, static_cast<uint32_t>(at), g_run, static_cast<uint32_t>(count * f->pageSize)) < 0) {
        SetLastResult(before);  // no run: the page's own read answers for it
        return XB_OK;
    }
    g_runFile = f;
    g_runFirst = first;
    g_runCount = count;
    g_runStep = step;
    return XB_OK;
}

void MdxReleaseTagPages() {
    IndexFile* f = g_currentIndex;
    if (!f || !g_currentTag) return;
    if (!IsShared(f) || !IsWriteThrough(f)) return;
    g_currentTag->currentLevel = -1;
    PoolReleaseOwner(f, g_currentTagSlot);
}

// Another program changes a dBASE index by rewriting pages in place and
// adding pages. Neither kind keeps an update counter, so the check compares
// the header words such a change moves, read with one positioned read and
// nothing else: MDX bytes 0-43 (the date of last change, 1-3, which the
// writer sets; the tag count; the file's blocks, first free block and blocks
// available, which every page added or freed moves, and with them every
// split that gives a tag a new root), NDX bytes 0-7 (the root and the page
// count). An MDX tag's root lies in its own tag header, and a writer may move
// it alone: the current tag's root is read as well (a second read, 4 bytes).
// When the words and the root are those last read, nothing more is read: the
// pages held and the other tags' roots stand. When any differs (or none was
// read yet), every page held is forgotten and the roots of the open tags are
// read again. A rewrite that keeps the file's size, the date and the roots
// (the same day's update of a page in place) moves no word: the format gives
// no cheaper sign of it than reading the pages.
int32_t MdxRefreshHeader() {
    bool changed = false;
    int32_t rc = CheckHeaderChanged(&changed);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

void MdxDeferHeaderCheck() {
    PoolDeferHeaderCheck(g_currentIndex, (g_currentIndex->flags & kIndexHeaderStale) != 0);
}

bool MdxEndDeferredCheck() {
    return PoolEndDeferredCheck(g_currentIndex);
}

namespace {

// MdxRefreshHeader, answering whether it found the file changed (the pages
// held were then forgotten).
int32_t CheckHeaderChanged(bool* changed) {
    *changed = false;
    IndexFile* f = g_currentIndex;
    const bool ndx = f->kind == kIndexKindNdx;
    const uint32_t span = ndx ? kNdxChangeWords : kMdxChangeWords;
    uint8_t h[kMdxChangeWords];
    int32_t rc = ReadAt(f, 0, h, span);
    if (rc < 0) return XB_TRACE(rc);
    bool same = f->headerKnown && std::memcmp(h, f->headerImage, span) == 0;
    if (same && !ndx && g_currentTag) {
        rc = ReadRoot(f, g_currentTag, &same);
        if (rc < 0) return XB_TRACE(rc);
    }
    if (same) return XB_OK;
    *changed = true;
    if (ndx) {
        if (f->tags[0]) f->tags[0]->rootRef = static_cast<int32_t>(le32(h + kNdxHeaderRoot));
        f->endRef = ClampBlocks(le32(h + kNdxHeaderPages));
    } else {
        // The tag count bounds the tag slots: a changed file must keep it valid.
        uint16_t tags = le16(h + kMdxHeaderTagCount);
        if (tags > kTagSlots - 1) return XB_FAIL(XB_E_TAG_COUNT);
        f->tagCount = static_cast<int16_t>(tags);
        f->endRef = ClampBlocks(le32(h + kMdxHeaderBlocks));
        f->firstFreeRef = le32(h + kMdxHeaderFirstFree);
        f->blocksAvailable = le32(h + kMdxHeaderBlocksAvailable);
    }
    std::memcpy(f->headerImage, h, span);
    f->headerKnown = 1;
    PoolForgetAll(f);
    ForgetRun(f);
    for (int i = 1; i < kTagSlots && !ndx; ++i) {
        if (!f->tags[i]) continue;
        rc = ReadRoot(f, f->tags[i], nullptr);
        if (rc < 0) return XB_TRACE(rc);
    }
    return XB_OK;
}

// How far into an MDX file the check of a walk step reads in one go.
constexpr uint32_t kStepCheckBytes = 8192;

// The check a walk step runs before its first page read (PoolFindForLoad):
// CheckHeaderChanged's, on the same bytes. An MDX tag's root lies in its tag
// header; when that lies within the file's first kStepCheckBytes (as the
// headers of the tags made with the file do, right after the tag table),
// the header words and the root come in one positioned read, and a walk
// pays one system call for the check instead of two. When they are what
// was read before, nothing more is read; otherwise (or when that read
// fails, or the header lies further on) CheckHeaderChanged runs as a
// search's check does and decides.
int32_t CheckHeaderChangedInStep(bool* changed) {
    IndexFile* f = g_currentIndex;
    const IndexTag* t = g_currentTag;
    *changed = false;
    if (f->kind == kIndexKindNdx || !t || !f->headerKnown) return CheckHeaderChanged(changed);
    const int32_t at = BlockOffset(f, t->headerRef);
    if (at < static_cast<int32_t>(kMdxChangeWords) || static_cast<uint32_t>(at) + 4 > kStepCheckBytes)
        return CheckHeaderChanged(changed);
    uint8_t bytes[kStepCheckBytes];
    const int32_t before = GetLastResult();
    if (FileReadAt(f->file, 0, bytes, static_cast<uint32_t>(at) + 4) < 0) {
        SetLastResult(before);  // not this check's answer: its own reads give it
        return CheckHeaderChanged(changed);
    }
    const bool same = std::memcmp(bytes, f->headerImage, kMdxChangeWords) == 0 &&
                      static_cast<int32_t>(le32(bytes + at + kTagHeaderRoot)) == t->rootRef;
    if (same) return XB_OK;
    return CheckHeaderChanged(changed);
}

}  // namespace

// ---------------------------------------------------------------------------
// Refresh.

int32_t MdxRefreshTag(int32_t tagHandle) {
    SetLastResult(XB_OK);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    if (IsShared(g_currentIndex)) {
        rc = MdxRefreshHeader();
        if (rc < 0) return XB_TRACE(rc);
    }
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
    if (f->headerDirty && IsShared(f) && f->lockState == kIndexUnlocked) {
        rc = MdxLock();
        if (rc < 0) XB_TRACE(rc);
    }
    // Every slot that holds a tag is closed, whatever the tag count says now.
    for (int16_t i = 0; i < kTagSlots; ++i)
        if (f->tags[i]) CloseTagInSlot(f, i);
    if (f->kind == kIndexKindMdx && f->headerDirty) {
        rc = WriteMdxHeaderBack(f);
        if (rc < 0) XB_TRACE(rc);
    }
    if (f->lockState != kIndexUnlocked) MdxUnlock();
    int32_t closed = FileClose(f->file);
    if (closed < 0) return XB_TRACE(closed);
    f->file = kNoFile;
    PoolFree(f);
    ForgetRun(f);
    if (g_currentIndex == f) {
        g_currentIndex = nullptr;
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
    }
    FreeHandle(handle);
    if (rc < 0) return SetLastResult(rc);
    return SetLastResult(XB_OK);
}

// ===========================================================================
// Write-back, locking and flush.
//
// A reader never takes these paths: nothing marks a page, tag or header
// dirty, so nothing is written back, and the driver neither locks nor flushes
// an index. They stay because the operations above call them (closing a tag
// flushes it, a dirty page is written back before its buffer is reused): a
// flag set by mistake would write a page back rather than lose it.

namespace {

int32_t WriteAt(IndexFile* f, int32_t offset, const void* source, uint32_t count) {
    if (offset < 0) return XB_FAIL(XB_E_REPOSITION);
    int32_t rc = FileSeek(f->file, offset);
    if (rc < 0) return XB_TRACE(rc);
    rc = FileWrite(f->file, source, count, f->writeThrough);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t WritePage(IndexFile* f, int32_t block, const uint8_t* page) {
    int32_t rc = WriteAt(f, BlockOffset(f, static_cast<uint32_t>(block)), page, static_cast<uint32_t>(f->pageSize));
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t WriteMdxHeaderBack(IndexFile* f) {
    uint8_t h[kMdxHeaderBackLength];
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

void LockRange(const IndexFile* f, uint32_t* start, uint32_t* length) {
    bool ndx = f->kind == kIndexKindNdx;
    *start = ndx ? kNdxLockOffset : kMdxLockOffset;
    *length = ndx ? kNdxLockLength : kMdxLockLength;
}

}  // namespace

int32_t MdxLock() {
    IndexFile* f = g_currentIndex;
    uint32_t start, length;
    LockRange(f, &start, &length);
    f->lockState = kIndexUnlocked;
    int32_t rc = FileLockRegion(f->file, 0, start, length);
    if (rc < 0) return XB_TRACE(rc);
    f->lockState = kIndexLocked;
    rc = MdxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    f->flags &= ~kIndexHeaderStale;
    return XB_OK;
}

int32_t MdxUnlock() {
    IndexFile* f = g_currentIndex;
    if (f->lockState == kIndexUnlocked) return XB_OK;
    uint32_t start, length;
    LockRange(f, &start, &length);
    int32_t rc = FileLockRegion(f->file, 1, start, length);
    f->lockState = kIndexUnlocked;
    if (IsShared(f)) f->flags |= kIndexHeaderStale;
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t MdxLockFile(int32_t handle) {
    SetLastResult(XB_OK);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    if (!IsShared(f) || f->lockState != kIndexUnlocked) return SetLastResult(XB_OK);
    IndexTag* keep = g_currentTag;
    g_currentTag = nullptr;  // the header alone; tag roots follow
    int32_t rc = MdxLock();
    if (rc >= 0 && f->kind == kIndexKindMdx) {
        for (int i = 1; i < kTagSlots && rc >= 0; ++i) {
            if (f->tags[i]) rc = ReadRoot(f, f->tags[i], nullptr);
        }
    }
    g_currentTag = keep;
    if (rc < 0) return XB_TRACE(rc);
    return SetLastResult(XB_OK);
}

int32_t MdxUnlockFile(int32_t handle) {
    SetLastResult(XB_OK);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    if (IsShared(f)) {
        int32_t rc = MdxUnlock();
        if (rc < 0) return XB_TRACE(rc);
    }
    return SetLastResult(XB_OK);
}

int32_t MdxFlushTagData(IndexTag* t, int16_t slot) {
    IndexFile* f = g_currentIndex;
    if (!t->dirty) return XB_OK;
    // Never reached from here on: no code marks a tag dirty.
    bool lockedHere = false;
    int32_t rc = XB_OK;
    if (IsShared(f) && f->lockState == kIndexUnlocked) {
        rc = MdxLock();
        if (rc < 0) return XB_TRACE(rc);
        lockedHere = true;
    }
    for (int16_t i = 0; i < f->buffersInUse && rc >= 0; ++i) {
        PageBuffer& b = f->buffers[i];
        if (b.owner != slot || !(b.state & kPageDirty)) continue;
        rc = WriteAt(f, BlockOffset(f, static_cast<uint32_t>(b.pageRef)), b.page, static_cast<uint32_t>(f->pageSize));
        if (rc >= 0) b.state &= static_cast<uint8_t>(~kPageDirty);
    }
    if (rc >= 0) {
        uint8_t root[8];
        put_le32(root, static_cast<uint32_t>(t->rootRef));
        put_le32(root + 4, static_cast<uint32_t>(f->endRef));
        if (f->kind == kIndexKindNdx) rc = WriteAt(f, 0, root, 8);
        else rc = WriteAt(f, BlockOffset(f, t->headerRef), root, 4);
    }
    if (rc >= 0) {
        t->dirty = 0;
        rc = FileFlush(f->file);
    }
    if (lockedHere) {
        int32_t unlock = MdxUnlock();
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
    if (IsWriteThrough(f)) return SetLastResult(XB_W_PARTIAL_ALLOC);
    if (f->flags & kIndexReadOnly) return XB_FAIL(XB_E_READ_ONLY);
    if (f->kind == kIndexKindMdx && f->headerDirty) {
        bool lockedHere = false;
        if (IsShared(f) && f->lockState == kIndexUnlocked) {
            rc = MdxLock();
            if (rc < 0) return XB_TRACE(rc);
            lockedHere = true;
        }
        rc = WriteMdxHeaderBack(f);
        if (lockedHere) MdxUnlock();
        if (rc < 0) return XB_TRACE(rc);
    }
    rc = MdxFlushTagData(g_currentTag, g_currentTagSlot);
    if (rc < 0) return XB_TRACE(rc);
    if (IsShared(f)) PoolReleaseOwner(f, g_currentTagSlot);
    return SetLastResult(XB_OK);
}
