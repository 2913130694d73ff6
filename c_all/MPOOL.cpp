// dBASE index files (MDX and NDX): the reads, the page pool, read-ahead and
// the check for another writer's change.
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
// - The pool's write of a dirty page (MdxWritePage, MLOCK) is never reached:
//   nothing marks a page dirty.
#include <cstring>

#include "IPOOL.h"
#include "MINT.h"

namespace {

constexpr int16_t kMdxPoolSize = 10;
constexpr int16_t kWriteThroughPoolSize = 3;
constexpr int16_t kMinimumPoolSize = 3;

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

// A page count of the header as a block bound.
int32_t ClampBlocks(uint32_t blocks) { return static_cast<int32_t>(blocks > 0x7FFFFFFFu ? 0x7FFFFFFFu : blocks); }

int32_t CheckHeaderChanged(bool* changed);
int32_t CheckHeaderChangedInStep(bool* changed);

}  // namespace

// ---------------------------------------------------------------------------
// Reads.

// The file offset of `block`, or -1 when it does not fit a 32-bit offset.
int32_t MdxBlockOffset(const IndexFile* f, uint32_t block) {
    uint64_t offset = static_cast<uint64_t>(block) << f->blockShift;
    return offset > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(offset);
}

// Reads `count` bytes at `offset` with one positioned read. 0 or the
// platform's code.
int32_t MdxReadAt(IndexFile* f, int32_t offset, void* dest, uint32_t count) {
    if (offset < 0) return XB_FAIL(XB_E_REPOSITION);
    int32_t rc = FileReadAt(f->file, static_cast<uint32_t>(offset), dest, count);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Reads an MDX tag's root from its tag header; `same` (when given) is
// cleared when it differs from the root held.
int32_t MdxReadRoot(IndexFile* f, IndexTag* t, bool* same) {
    uint8_t root[4];
    int32_t rc = MdxReadAt(f, MdxBlockOffset(f, t->headerRef) + kTagHeaderRoot, root, sizeof root);
    if (rc < 0) return XB_TRACE(rc);
    const int32_t block = static_cast<int32_t>(le32(root));
    if (same && block != t->rootRef) *same = false;
    t->rootRef = block;
    return XB_OK;
}

// ---------------------------------------------------------------------------
// The page pool.

namespace {

// The page pool's read of a page.
int32_t ReadPage(IndexFile* f, int32_t block, uint8_t* page) {
    int32_t rc = MdxReadAt(f, MdxBlockOffset(f, static_cast<uint32_t>(block)), page, static_cast<uint32_t>(f->pageSize));
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// The pool grows by itself up to 256 KB of pages (256 pages of 1024 bytes;
// at least 16 of the largest pages): the upper levels of a tag of a million
// keys fit, with room for the pages below them.
PoolFamily MdxPool(const IndexFile* f) {
    int32_t limit = 262144 / f->pageSize;
    if (limit > 256) limit = 256;
    return PoolFamily{static_cast<int16_t>(limit), ReadPage, MdxWritePage};
}

}  // namespace

// Builds the page pool: 10 buffers of page size (3 write-through); fewer than
// 3 is -203.
int32_t MdxBuildPool(IndexFile* f) {
    int32_t rc = PoolBuild(f, MdxIsWriteThrough(f) ? kWriteThroughPoolSize : kMdxPoolSize, 0, kMinimumPoolSize);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    return XB_OK;
}

// Drops the read-ahead run when it is of `f`.
void MdxForgetReadAhead(const IndexFile* f) {
    if (g_runFile == f) g_runFile = nullptr;
}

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
    const int32_t at = MdxBlockOffset(f, static_cast<uint32_t>(first));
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
    if (!MdxIsShared(f) || !MdxIsWriteThrough(f)) return;
    g_currentTag->currentLevel = -1;
    PoolReleaseOwner(f, g_currentTagSlot);
}

// ---------------------------------------------------------------------------
// Another writer's change, and refresh.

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
    int32_t rc = MdxReadAt(f, 0, h, span);
    if (rc < 0) return XB_TRACE(rc);
    bool same = f->headerKnown && std::memcmp(h, f->headerImage, span) == 0;
    if (same && !ndx && g_currentTag) {
        rc = MdxReadRoot(f, g_currentTag, &same);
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
    MdxForgetReadAhead(f);
    for (int i = 1; i < kTagSlots && !ndx; ++i) {
        if (!f->tags[i]) continue;
        rc = MdxReadRoot(f, f->tags[i], nullptr);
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
    const int32_t at = MdxBlockOffset(f, t->headerRef);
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

int32_t MdxRefreshTag(int32_t tagHandle) {
    SetLastResult(XB_OK);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    if (MdxIsShared(g_currentIndex)) {
        rc = MdxRefreshHeader();
        if (rc < 0) return XB_TRACE(rc);
    }
    return SetLastResult(XB_OK);
}
