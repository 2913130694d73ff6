// Clipper index: open, close, handle selection, the page pool and the header
// refresh.
//
// Invariants:
// - Page references are byte offsets: a page is loaded only at a multiple of
//   1024 with 1024 <= offset < endRef (endRef: the file size in bytes).
// - A page read from the file is checked before it is kept (its item count
//   fits the header's maximum and items 0 to the count lie inside the page);
//   a page that fails is not kept.
// - The page pool is the shared one (IPOOL), with a lookup: at least the
//   buffer count asked for (askedBuffers), growing by itself up to
//   kNtxPoolLimit except in direct mode; the deepest pages of the tree are
//   given up first.
// - A shared file is checked for another writer's change by the header's
//   bytes 2-11 in one read (NtxRefreshHeader); a walk step defers that check
//   to its first page read (PoolDeferHeaderCheck).
// - The file's only key record is tags[0]; it owns its path stack, key buffer
//   and expression.
// - The engine writes no NTX file: NtxFile::changes is never set and no page
//   is ever marked dirty.
#include <cstring>

#include "IPOOL.h"
#include "NTX.h"

namespace {

// Header fields at their offsets in the file (NTX.h has the layout).
constexpr int kHeaderCounter = 2;
constexpr int kHeaderRoot = 4;
constexpr int kHeaderNextFree = 8;
constexpr int kHeaderItemSize = 12;
constexpr int kHeaderKeySize = 14;
constexpr int kHeaderDecimals = 16;
constexpr int kHeaderMaxItems = 18;
constexpr int kHeaderHalfPage = 20;
constexpr int kHeaderExpression = 22;
constexpr int kHeaderUnique = 278;
constexpr int kHeaderDescending = 280;
constexpr int kHeaderKeyType = 282;
// The header words another writer's update moves: counter, root, next free.
constexpr uint32_t kChangeWordsStart = kHeaderCounter;
constexpr uint32_t kChangeWordsLength = kHeaderNextFree + 4 - kHeaderCounter;
// Page fields.
constexpr int kPageItemTable = 2;  // item i's offset at 2 + 2 * i

// The maximum items per page the header must give for an item size.
int32_t MaxItemsFor(int32_t itemSize) {
    return ((1020 / (itemSize + 2)) - 1) & ~1;
}

void ForgetCurrentPage() {
    g_currentPageRef = 0;
    g_currentPage = nullptr;
}

// Frees the key record with its parts, every page and the table. The control
// record itself belongs to the handle slot.
void FreeParts(NtxFile* f) {
    FreeTagRecord(f->index.tags[0]);
    f->index.tags[0] = nullptr;
    PoolFree(&f->index);
    if (g_currentIndex == &f->index) {
        g_currentIndex = nullptr;
        g_currentTag = nullptr;
        g_currentTagSlot = -1;
        ForgetCurrentPage();
    }
}

void CloseOnShutdown(int32_t handle) { NtxClose(handle); }

// Checks the header fields in their order; XB_OK or the traced failure.
int32_t CheckHeader(const uint8_t* h, uint32_t fileSize) {
    const int32_t keySize = le16(h + kHeaderKeySize);
    const int32_t itemSize = le16(h + kHeaderItemSize);
    const uint32_t root = le32(h + kHeaderRoot);
    const int32_t maxItems = le16(h + kHeaderMaxItems);
    const int32_t halfPage = le16(h + kHeaderHalfPage);
    if (keySize < 1 || keySize > kNtxMaxKeySize) return XB_FAIL(XB_E_KEY_LENGTH);
    if (itemSize != keySize + 8) return XB_FAIL(XB_E_ITEM_LENGTH);
    if (root < kNtxPageSize || root >= fileSize || root % kNtxPageSize != 0)
        return XB_FAIL(XB_E_ROOT_PAGE);
    if (maxItems != MaxItemsFor(itemSize)) return XB_FAIL(XB_E_MAX_KEYS);
    if (halfPage != maxItems / 2) return XB_FAIL(XB_E_MIN_KEYS);
    if (!std::memchr(h + kHeaderExpression, 0, kNtxExpressionBytes)) return XB_FAIL(XB_E_KEY_EXPRESSION);
    return XB_OK;
}

// The key record from a checked header; XB_OK or -203.
int32_t CreateKey(NtxFile* f, const uint8_t* h) {
    IndexTag* k = nullptr;
    if (MemAlloc(&k, sizeof(IndexTag)) < 0) return XB_FAIL(XB_E_MEMORY);
    f->index.tags[0] = k;
    k->rootRef = static_cast<int32_t>(le32(h + kHeaderRoot));
    k->itemLength = static_cast<uint8_t>(le16(h + kHeaderItemSize));
    k->keyLength = static_cast<int16_t>(le16(h + kHeaderKeySize));
    f->keyDecimals = le16(h + kHeaderDecimals);
    k->maxKeys = static_cast<int16_t>(le16(h + kHeaderMaxItems));
    k->halfPage = static_cast<int16_t>(le16(h + kHeaderHalfPage));
    if (le16(h + kHeaderUnique) != 0) k->tagFlags |= kTagUnique;
    if (le16(h + kHeaderDescending) != 0) k->tagFlags |= kTagDescending;
    k->currentLevel = -1;
    k->keyType = h[kHeaderKeyType];
    // Levels of a tree of half-full pages within 2^31 keys (6 for key size
    // 1, 16 for key size 100).
    k->pathDepth = PathDepth(k->halfPage, k->halfPage + 1);
    // A Clipper page locates its items through its own offset table: the
    // tag keeps none.
    return TagBuild(k, reinterpret_cast<const char*>(h + kHeaderExpression), -1);
}

// The buffer table (10 entries) and its pages: 10, or 3 in direct mode,
// stopping at the first failed allocation, and the pool's lookup: a seek
// finds each page of its path without a search of the pool, however large
// it has grown. XB_OK or -203.
int32_t CreatePool(IndexFile* f) {
    f->pageSize = static_cast<int16_t>(kNtxPageSize);
    const int16_t wanted = (f->flags & kIndexWriteThrough) ? kNtxDirectBuffers : kNtxBuffers;
    int32_t rc = PoolBuild(f, wanted, kNtxTableCapacity, kNtxMinBuffers);
    if (rc < 0) return XB_TRACE(rc);
    if (!PoolUseLookup(f)) return XB_TRACE(XB_E_MEMORY);
    return XB_OK;
}

// Open steps from the file open on; XB_OK or the traced failure.
int32_t OpenFile(NtxFile* n, const char* name, uint32_t mode) {
    IndexFile* f = &n->index;
    f->file = kNoFile;
    int32_t rc = FileOpen(&f->file, name, mode, &f->flags);
    if (rc < 0) return XB_TRACE(rc);

    IndexOpenFlags(f, mode);

    const uint8_t version = OpenCompatCode(mode);
    if (version != kCompatDefault && version != kCompatClipper5 && version != kCompatClipper6)
        return XB_FAIL(XB_E_VERSION);

    uint32_t size = 0;
    if ((rc = FileSize(f->file, &size)) < 0) return XB_TRACE(rc);
    f->endRef = static_cast<int32_t>(size);
    uint8_t h[kNtxHeaderBytes];
    if ((rc = FileReadAt(f->file, 0, h, sizeof h)) < 0) return XB_TRACE(rc);
    if ((rc = CheckHeader(h, size)) < 0) return XB_TRACE(rc);

    n->changeCounter = le16(h + kHeaderCounter);
    f->firstFreeRef = le32(h + kHeaderNextFree);
    std::strncpy(f->name, name, kNtxNameBytes - 1);
    f->name[kNtxNameBytes - 1] = '\0';
    if ((rc = CreateKey(n, h)) < 0) return XB_TRACE(rc);
    if ((rc = CreatePool(f)) < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Item count and item offsets of a page just read must fit the page, so that
// the search can take any item 0..n without further checks. Each offset
// must lie in 2 .. 1024 - item size; one unsigned comparison per offset,
// gathered without a branch, tells.
bool PageFits(const uint8_t* page, const IndexTag* k) {
    const uint32_t n = le16(page);
    if (n > static_cast<uint32_t>(k->maxKeys)) return false;
    const uint32_t span = kNtxPageSize - k->itemLength - 2;  // highest offset - lowest
    const uint8_t* table = page + kPageItemTable;
    uint32_t outside = 0;
    for (uint32_t i = 0; i <= n; ++i) outside |= static_cast<uint32_t>(le16(table + 2 * i) - 2u > span);
    return outside == 0;
}

// The pool grows by itself up to this many pages: 1 MB of pages per open
// index (each page 1024 bytes, with its table entry and lookup slots about
// 1060 bytes), so at most about 1.04 MB, whatever the file's size; a caller
// that asks for more buffers (NtxBufferCount) gets what it asked for. The
// interior pages of a tree of a million keys of 10 bytes (401 pages of its
// four levels) fit with room to spare, so that a random seek reads only
// its leaf.
constexpr int16_t kNtxPoolLimit = 1024;

// Reads the page at file offset `page` and checks it (PageFits).
int32_t ReadPage(IndexFile* f, int32_t page, uint8_t* into) {
    int32_t rc = FileReadAt(f->file, static_cast<uint32_t>(page), into, kNtxPageSize);
    if (rc < 0) return XB_TRACE(rc);
    if (!PageFits(into, g_currentTag)) return XB_FAIL(XB_E_CORRUPTED);
    return XB_OK;
}

constexpr PoolFamily kNtxPool = {kNtxPoolLimit, ReadPage, nullptr};

// Forgets every page of the pool (another program changed the file).
void ForgetPages(IndexFile* f) {
    PoolForgetAll(f);
    ForgetCurrentPage();
}

// NtxRefreshHeader, answering whether the header had changed.
int32_t CheckHeaderChanged(bool* changed) {
    IndexFile* f = g_currentIndex;
    const uint16_t counter = CurrentNtx()->changeCounter;
    const int32_t root = g_currentTag->rootRef;
    const uint32_t free = f->firstFreeRef;
    int32_t rc = NtxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    *changed = counter != CurrentNtx()->changeCounter || root != g_currentTag->rootRef || free != f->firstFreeRef;
    return XB_OK;
}

}  // namespace

// Unlike MdxSelectFile (see there), the NTX selection traces a bad handle
// here, makes the file's only key record current, and forgets the current
// page when another file was current (its page pointers are that file's).
NtxFile* NtxSelect(int32_t handle) {
    NtxFile* f = static_cast<NtxFile*>(HandleBlock(handle, XB_TYPE_NTX));
    if (!f) {
        XB_FAIL(XB_E_INVALID_HANDLE);
        return nullptr;
    }
    if (g_currentIndex != &f->index) ForgetCurrentPage();
    g_currentIndex = &f->index;
    g_currentTag = f->index.tags[0];
    g_currentTagSlot = 0;
    return f;
}

int32_t NtxOpen(int32_t* handle, const char* name, uint32_t mode) {
    if (!handle || !name) return XB_FAIL(XB_E_NULL);
    SetLastResult(XB_OK);
    void* block = nullptr;
    int32_t rc = AllocHandle(handle, XB_TYPE_NTX, sizeof(NtxFile), &block);
    if (rc < 0) {
        *handle = -1;
        return XB_TRACE(rc);
    }
    NtxFile* f = static_cast<NtxFile*>(block);

    mode = NormaliseOpenMode(mode);

    rc = OpenFile(f, name, mode);
    if (rc < 0) {
        if (f->index.file != kNoFile) FileClose(f->index.file);
        FreeParts(f);
        FreeHandle(*handle);
        *handle = -1;
        return SetLastResult(rc);
    }
    RegisterCloseRoutine(XB_TYPE_NTX, CloseOnShutdown);
    if (static_cast<uint32_t>(f->index.endRef) % kNtxPageSize != 0)
        return SetLastResult(XB_W_FILE_LENGTH);
    return GetLastResult();
}

int32_t NtxClose(int32_t handle) {
    NtxFile* f = NtxSelect(handle);
    if (!f) return XB_TRACE(XB_E_INVALID_HANDLE);
    // The close starts clean: the file layer answers the last result on
    // success, and a failure left by an earlier operation (a seek with a bad
    // key, a page that read short) would otherwise read as a failed close
    // and keep the slot, the key record and the page pool.
    SetLastResult(XB_OK);
    // Nothing to write: no page is ever changed and no lock is held.
    int32_t rc = FileClose(f->index.file);
    if (rc < 0) return XB_TRACE(rc);
    FreeParts(f);
    FreeHandle(handle);
    return SetLastResult(XB_OK);
}

int32_t NtxLoadPage(uint32_t page, int32_t level) {
    IndexFile* f = g_currentIndex;
    if (page < kNtxPageSize || page % kNtxPageSize != 0) return XB_FAIL(XB_E_REPOSITION);
    if (page >= static_cast<uint32_t>(f->endRef) && (f->flags & kIndexShared)) {
        // Another program may have grown the file since its size was read.
        uint32_t size = 0;
        int32_t rc = FileSize(f->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        f->endRef = static_cast<int32_t>(size);
    }
    if (page >= static_cast<uint32_t>(f->endRef)) return XB_FAIL(XB_E_REPOSITION);
    const int32_t block = static_cast<int32_t>(page);

    int found = -1;
    bool changed = false;
    int32_t rc = PoolFindForLoad(f, block, CheckHeaderChanged, &found, &changed);
    if (rc < 0) return XB_TRACE(rc);
    if (changed) return NtxLoadPage(page, level);
    rc = PoolLoad(f, kNtxPool, found, block, level);
    if (rc < 0) {
        ForgetCurrentPage();
        return XB_TRACE(rc);
    }
    return XB_OK;
}

// Another program changes an NTX file by rewriting pages in place and
// adding pages at its end; it counts each update in the change counter
// (header bytes 2-3), and a split that adds a level or a page moves the root
// or the next free page (bytes 4-11). Those ten bytes, read in one call, tell
// whether the pages held are still the file's: when any of them differs from
// what was read before, every page is forgotten and the file size (which
// bounds every page load) is read again. Otherwise nothing else is read: the
// size is also read again when a page lies past the size known (NtxLoadPage).
int32_t NtxRefreshHeader() {
    NtxFile* n = CurrentNtx();
    IndexFile* f = &n->index;
    // Words n bytes into the header are at w(n).
    uint8_t words[kChangeWordsLength];
    auto w = [&words](int n) { return words + (n - kChangeWordsStart); };
    int32_t rc = FileReadAt(f->file, kChangeWordsStart, words, sizeof words);
    if (rc < 0) return XB_TRACE(rc);
    const uint16_t counter = le16(w(kHeaderCounter));
    const int32_t root = static_cast<int32_t>(le32(w(kHeaderRoot)));
    const uint32_t free = le32(w(kHeaderNextFree));
    if (counter == n->changeCounter && root == f->tags[0]->rootRef && free == f->firstFreeRef) return XB_OK;
    n->changeCounter = counter;
    f->tags[0]->rootRef = root;
    f->firstFreeRef = free;
    ForgetPages(f);
    uint32_t size = 0;
    if ((rc = FileSize(f->file, &size)) < 0) return XB_TRACE(rc);
    f->endRef = static_cast<int32_t>(size);
    return XB_OK;
}

void NtxDeferHeaderCheck() {
    PoolDeferHeaderCheck(g_currentIndex, (g_currentIndex->flags & kIndexHeaderStale) != 0);
}

bool NtxEndDeferredCheck() {
    return PoolEndDeferredCheck(g_currentIndex);
}

void NtxReleasePages() {
    IndexFile* f = g_currentIndex;
    if (!f || !IndexSharedWriteThrough(f)) return;
    ForgetPages(f);
    f->tags[0]->currentLevel = -1;
}
