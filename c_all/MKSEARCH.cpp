// dBASE key search (MDX tags and the NDX tag): seek, first, last, next,
// previous, current, and the comparison of keys.
//
// A tag's position is its path stack from the root (level 0) down to a leaf
// (the current level); each level holds the page visited and the entry taken
// in it. Interior entries name the child whose keys are not greater than the
// entry's key; the slot after the last key names the rightmost child, and is
// 0 in a leaf.
//
// A step or a descent that runs out of entries says so as a Walked (past the
// last entry, before the first; INDEX.h); the operations turn that into
// warnings.
//
// Invariants: a tag has a position while currentLevel >= 0; then each level
// from 0 to currentLevel holds the page visited and the entry taken in it (in
// an interior page possibly the slot after the last key: the rightmost
// child). A descent searches with its own copy of the search key, so the
// caller's key area may receive the key found.
#include <cassert>
#include <cstring>

#include "MINT.h"

namespace {

// --- The current page, read through the current tag's entry layout -------

const uint8_t* EntryAt(int32_t i) {
    return g_currentPage + g_currentIndex->firstEntryOffset + i * g_currentTag->itemLength;
}
int32_t ChildAt(int32_t i) { return static_cast<int32_t>(le32(EntryAt(i) + g_currentTag->childOffset)); }
uint32_t RecordAt(int32_t i) { return le32(EntryAt(i) + g_currentTag->recordOffset); }
const uint8_t* KeyAt(int32_t i) { return EntryAt(i) + g_currentTag->keyOffset; }

// Makes page `block` current and gives its key count. The count is checked
// against the page: every entry up to the slot after the last key must lie
// inside it (entries hold their number and key within the item length, as
// the tag load makes sure), so later reads of the page need no checks.
// Damage inside a page is -204 in the dBASE kinds (here, for a path deeper
// than its stack, and for a page that shrank under the position): a dBASE
// page is trusted as read, and one whose entries run past it is met only
// when a search tries to place its position there, so the engine reports
// what failed, the position (-204, reposition failed). The FoxPro and
// Clipper readers check every node as it is loaded and report one that fails
// as what it is, a damaged file (-206). Callers and tests rely on both codes.
int32_t LoadTagPage(int32_t block, int32_t* count, int32_t level = -1) {
    int32_t rc = MdxLoadPage(block, level);
    if (rc < 0) return XB_TRACE(rc);
    int32_t n = PageKeyCount(g_currentPage);
    // The slot after the last key holds only its child number.
    constexpr int32_t kChildNumberBytes = 4;
    int32_t end = g_currentIndex->firstEntryOffset + n * g_currentTag->itemLength + kChildNumberBytes;
    if (end > g_currentIndex->pageSize) return XB_FAIL(XB_E_REPOSITION);
    *count = n;
    return XB_OK;
}

// Records (block, index) at `level`; a tree deeper than the path stack is
// damaged (a cycle of child pointers ends here).
int32_t SetLevel(int32_t level, int32_t block, int32_t index) {
    IndexTag* t = g_currentTag;
    if (level >= t->pathDepth) return XB_FAIL(XB_E_REPOSITION);
    assert(PathLevelValid(t, level));
    t->path[level].pageRef = block;
    t->path[level].index = static_cast<int16_t>(index);
    return XB_OK;
}

// Copies entry `i` of the current page out (when `key` is given): the key,
// a zero byte after a character key, and the record number.
void Emit(int32_t i, uint8_t* key, uint32_t* record) {
    if (!key) return;
    const IndexTag* t = g_currentTag;
    std::memcpy(key, KeyAt(i), static_cast<size_t>(t->keyLength));
    if (t->keyType == 0) key[t->keyLength] = '\0';
    *record = RecordAt(i);
}

Walked StepNext(uint8_t* key, uint32_t* record);
Walked StepPrev(uint8_t* key, uint32_t* record);

// Set while a step of a walk on a shared file runs (Step): its header check
// is deferred to its first page read, and a forward step reads ahead.
bool g_walkStep = false;

// A forward step of a walk is about to enter `child`, the child of entry
// `index` of the current page (of `count` keys): the children after it that
// lie right after it in the file are read with it in one read (MdxReadAhead),
// so that the next steps of the walk find them held. 0 or a failure.
int32_t ReadAheadFrom(int32_t child, int32_t index, int32_t count, int32_t level) {
    const int32_t step = g_currentIndex->pageSize >> g_currentIndex->blockShift;
    int32_t n = 1;
    while (index + n <= count && ChildAt(index + n) == child + n * step) ++n;
    if (n < 2) return XB_OK;
    int32_t rc = MdxReadAhead(child, n, level);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// From the page current at `level`, goes down through first entries (or the
// rightmost children when `last`) to a leaf, recording each level. Gives the
// leaf's key count; the current level is the leaf's.
int32_t DescendEdge(int32_t level, int32_t count, bool last, int32_t* leafCount) {
    IndexTag* t = g_currentTag;
    for (;;) {
        int32_t block = g_currentPageRef;
        int32_t rc = SetLevel(level, block, last ? count : 0);
        if (rc < 0) return XB_TRACE(rc);
        int32_t right = ChildAt(count);
        if (right == 0) break;
        rc = LoadTagPage(last ? right : ChildAt(0), &count, level + 1);
        if (rc < 0) return XB_TRACE(rc);
        ++level;
    }
    t->currentLevel = static_cast<int16_t>(level);
    *leafCount = count;
    return XB_OK;
}

// First entry in index order. 202 for an empty tag.
int32_t WalkFirst(uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    int32_t count = 0;
    int32_t rc = LoadTagPage(t->rootRef, &count, 0);
    if (rc < 0) return XB_TRACE(rc);
    if (count == 0) return XB_W_EMPTY;
    rc = DescendEdge(0, count, false, &count);
    if (rc < 0) return XB_TRACE(rc);
    if (count > 0) {
        Emit(0, key, record);
        return XB_OK;
    }
    // A leaf without keys (only a damaged or thinned tree has one): the
    // first entry lies further on.
    t->path[t->currentLevel].index = -1;
    const Walked next = StepNext(key, record);
    return next.pastLast() ? XB_W_EMPTY : next.code;
}

// Last entry in index order. 202 for an empty tag.
int32_t WalkLast(uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    int32_t count = 0;
    int32_t rc = LoadTagPage(t->rootRef, &count, 0);
    if (rc < 0) return XB_TRACE(rc);
    if (count == 0) return XB_W_EMPTY;
    rc = DescendEdge(0, count, true, &count);
    if (rc < 0) return XB_TRACE(rc);
    t->path[t->currentLevel].index = static_cast<int16_t>(count - 1);
    if (count > 0) {
        Emit(count - 1, key, record);
        return XB_OK;
    }
    return StepPrev(key, record).code;  // before the first: the first entry, 0
}

// The entry after the position: 0, or past the last entry with the position
// kept on it. With no position, the first entry.
Walked StepNext(uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    if (t->currentLevel < 0) return WalkFirst(key, record);
    for (;;) {
        int32_t level = t->currentLevel;
        assert(PathLevelValid(t, level));
        int32_t count = 0;
        int32_t rc = LoadTagPage(t->path[level].pageRef, &count, level);
        if (rc < 0) return XB_TRACE(rc);
        int32_t index = ++t->path[level].index;
        if (index >= 0 && index < count) {
            Emit(index, key, record);
            return XB_OK;
        }
        // Climb to a level whose index can still advance (an interior
        // index may reach the key count: the right-pointer slot).
        int32_t l = level;
        for (;;) {
            if (--l < 0) {
                for (int32_t u = 0; u <= level; ++u) --t->path[u].index;
                rc = LoadTagPage(t->path[level].pageRef, &count, level);
                if (rc < 0) return XB_TRACE(rc);
                return Walked::PastLast();
            }
            rc = LoadTagPage(t->path[l].pageRef, &count, l);
            if (rc < 0) return XB_TRACE(rc);
            index = ++t->path[l].index;
            if (index >= 0 && index <= count) break;
        }
        const int32_t child = ChildAt(index);
        if (g_walkStep && (rc = ReadAheadFrom(child, index, count, l + 1)) < 0) return XB_TRACE(rc);
        rc = LoadTagPage(child, &count, l + 1);
        if (rc < 0) return XB_TRACE(rc);
        rc = DescendEdge(l + 1, count, false, &count);
        if (rc < 0) return XB_TRACE(rc);
        if (count > 0) {
            Emit(0, key, record);
            return XB_OK;
        }
        t->path[t->currentLevel].index = -1;  // an empty leaf: go on
    }
}

// The entry before the position: 0, or before the first entry with the
// position on it (it is given out). With no position, the last entry.
Walked StepPrev(uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    if (t->currentLevel < 0) return WalkLast(key, record);
    for (;;) {
        int32_t level = t->currentLevel;
        assert(PathLevelValid(t, level));
        int32_t count = 0;
        int32_t rc = LoadTagPage(t->path[level].pageRef, &count, level);
        if (rc < 0) return XB_TRACE(rc);
        int32_t index = --t->path[level].index;
        if (index >= count) return XB_FAIL(XB_E_REPOSITION);  // the page changed under the position
        if (index >= 0) {
            Emit(index, key, record);
            return XB_OK;
        }
        int32_t l = level;
        while (index < 0) {
            if (--l < 0) {
                rc = WalkFirst(key, record);
                if (rc != XB_OK) return rc;
                return Walked::BeforeFirst();
            }
            rc = LoadTagPage(t->path[l].pageRef, &count, l);
            if (rc < 0) return XB_TRACE(rc);
            index = --t->path[l].index;
            if (index > count) return XB_FAIL(XB_E_REPOSITION);
        }
        // Down through the entries at the indexes, then rightmost children.
        rc = LoadTagPage(ChildAt(index), &count, l + 1);
        if (rc < 0) return XB_TRACE(rc);
        rc = DescendEdge(l + 1, count, true, &count);
        if (rc < 0) return XB_TRACE(rc);
        t->path[t->currentLevel].index = static_cast<int16_t>(count - 1);
        if (count > 0) {
            Emit(count - 1, key, record);
            return XB_OK;
        }
    }
}

// StepPrev as the seeks' step back (SeekStepBack).
Walked StepBack(void* key, void* record) {
    return StepPrev(static_cast<uint8_t*>(key), static_cast<uint32_t*>(record));
}

// The body of every seek: positions the tag by `search` (and `wantRecord` in
// mode 2) and copies the entry reached into key/record. 0 on an answer; 204
// on the entry after the search key (modes 1, 2, 11-13); past the last entry
// with key/record untouched; 202 for an empty tag.
Walked Descend(const uint8_t* search, uint32_t wantRecord, int32_t mode, uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    const int32_t keyLength = t->keyLength;
    const int32_t type = t->keyType;
    const bool descending = (t->tagFlags & kTagDescending) != 0;
    // The search key, copied so that the caller's area (which may be the
    // same as `search`) can receive the key found.
    uint8_t workKey[kMaxKeyLength + 1];
    std::memcpy(workKey, search, static_cast<size_t>(keyLength));
    int32_t length = keyLength;
    if (type == 0 && mode != kSeekEqualRecord) {
        length = 0;
        while (length < keyLength && search[length] != '\0') ++length;
    }

    int32_t count = 0;
    int32_t rc = LoadTagPage(t->rootRef, &count, 0);
    if (rc < 0) return XB_TRACE(rc);
    t->currentLevel = 0;
    rc = SetLevel(0, t->rootRef, 0);
    if (rc < 0) return XB_TRACE(rc);
    if (count == 0) return XB_W_EMPTY;

    int32_t level = 0;
    int32_t i = 0;
    bool leaf = ChildAt(count) == 0;
    for (;;) {
        if (!leaf) {
            // Interior: the first entry not below the search key, else the
            // right-pointer slot; equal keys go down to find the first.
            while (i < count) {
                int32_t c = SeekDirection(MdxCompareKeys(workKey, KeyAt(i), type, length), mode, descending);
                if (c <= 0) break;
                ++i;
            }
            t->path[level].index = static_cast<int16_t>(i);
            rc = LoadTagPage(ChildAt(i), &count, level + 1);
            if (rc < 0) return XB_TRACE(rc);
            ++level;
            rc = SetLevel(level, g_currentPageRef, 0);
            if (rc < 0) return XB_TRACE(rc);
            t->currentLevel = static_cast<int16_t>(level);
            i = 0;
            leaf = ChildAt(count) == 0;
            continue;
        }
        int32_t c = 1;  // a leaf without keys: as past its last key
        if (i < count) {
            c = SeekDirection(MdxCompareKeys(workKey, KeyAt(i), type, length), mode, descending);
            if (c == 0) {
                if (mode == kSeekEqualRecord) c = RecordAt(i) != wantRecord ? 1 : 0;
                else if (mode == kSeekBelow) c = -1;
                else if (mode == kSeekAbove) c = 1;
            }
            if (c == 0) {
                t->path[level].index = static_cast<int16_t>(i);
                Emit(i, key, record);
                return XB_OK;
            }
        }
        if (c > 0) {
            if (i + 1 < count) {
                ++i;
                continue;
            }
            t->path[level].index = static_cast<int16_t>(count - 1);
            const Walked next = StepNext(nullptr, nullptr);
            if (!next.reached()) return next;  // past the last entry, or a failure
            level = t->currentLevel;
            i = t->path[level].index;
            count = PageKeyCount(g_currentPage);
            continue;
        }
        // The first entry after the search key.
        t->path[level].index = static_cast<int16_t>(i);
        Emit(i, key, record);
        return SeekAfterKey(mode, descending, XB_OK, StepBack, key, record);
    }
}

// A stepped-to key against the remembered one, in the tag's key order (a
// numeric zero equals a zero of another exponent).
int32_t KeysDiffer(const uint8_t* key, const uint8_t* remembered, const IndexTag* tag) {
    return MdxCompareKeys(key, remembered, tag->keyType, tag->keyLength);
}

// Refreshes a header-stale current file: 0, or the failure (traced).
int32_t RefreshStale() {
    if (g_currentIndex->flags & kIndexHeaderStale) {
        int32_t rc = MdxRefreshHeader();
        if (rc < 0) {
            MdxReleaseTagPages();
            return XB_TRACE(rc);
        }
    }
    return XB_OK;
}

// Validates the tag handle: 0, or the failure (stored and traced).
int32_t SelectTag(int32_t tagHandle) {
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    return XB_OK;
}

// A step of a walk from a position, with the header check of a shared file
// deferred to the first page it must read from the file: the pages it holds
// were the file's when they were read, and a step that stays within them
// costs no system call. When the check finds the file changed, the pages the
// step used are forgotten and the step is taken again from the same position.
// A forward step that enters a page reads the sibling pages lying right
// after it in the file with it (ReadAheadFrom): a walk then pays one check
// and one read for a run of leaves.
Walked Step(bool next, uint8_t* key, uint32_t* record) {
    g_walkStep = true;
    const Walked rc = StepRetryingOnChange(
        g_currentTag, [=] { return next ? StepNext(key, record) : StepPrev(key, record); }, MdxDeferHeaderCheck,
        MdxEndDeferredCheck);
    g_walkStep = false;
    return rc;
}

// True when the digit bytes (2 to n - 1) of an MDX numeric key are all 0.
bool IsZeroNumber(const uint8_t* key, int32_t n) {
    for (int32_t i = 2; i < n; ++i)
        if (key[i]) return false;
    return true;
}

// Ends a search operation: pages released, the result stored; a failed
// operation leaves the tag without a position.
int32_t EndSearch(int32_t rc) {
    MdxReleaseTagPages();
    if (rc < 0) {
        // A failure may leave the path half built: the tag has no position.
        g_currentTag->currentLevel = -1;
        return XB_TRACE(SetLastResult(rc));
    }
    return SetLastResult(rc);
}

// --- The dBASE family's part of the search operations (SearchFamily) -----

Walked SeekDescent(uint8_t* key, uint32_t* record, int32_t mode, bool*) {
    return Descend(key, *record, mode, key, record);
}

Walked FindAgain(uint8_t* key, uint32_t* record) {
    IndexTag* t = g_currentTag;
    return Descend(t->keyBuffer, t->savedRecord, kSeekEqualRecord, key, record);
}

int32_t WalkEdge(bool last, uint8_t* key, uint32_t* record) {
    return last ? WalkLast(key, record) : WalkFirst(key, record);
}

inline Walked TakeStep(bool next, bool deferred, uint8_t* key, uint32_t* record) {
    if (deferred) return Step(next, key, record);
    return next ? StepNext(key, record) : StepPrev(key, record);
}

// The entry at the position; a shared write-through file's found again.
// Every answer leaves the caller's areas as the position.
Walked Current(uint8_t* key, uint32_t* record, bool* answered) {
    IndexTag* t = g_currentTag;
    *answered = true;
    if (IndexSharedWriteThrough(g_currentIndex)) return FindAgain(key, record);
    if (t->currentLevel < 0) return XB_W_NO_MORE_KEYS;
    assert(PathLevelValid(t, t->currentLevel));
    int32_t count = 0;
    int32_t rc = LoadTagPage(t->path[t->currentLevel].pageRef, &count, t->currentLevel);
    if (rc < 0) return rc;
    int32_t index = t->path[t->currentLevel].index;
    if (count == 0) return XB_W_EMPTY;
    if (index < 0 || index >= count) return XB_W_NO_MORE_KEYS;  // no entry there
    Emit(index, key, record);
    return XB_OK;
}

// An argument refused: stored and traced from this module.
int32_t Refuse(int32_t code) { return XB_FAIL(code); }

// A dBASE tag is walked in its own order, descending too; mode 1 steps back
// from the entry after the key on either. Every operation clears the last
// result first; a movement's warning leaves the caller's areas as the
// position to remember, as its 0 does.
constexpr SearchFamily kDbaseSearch = {
    SelectTag, RefreshStale, SeekDescent, FindAgain, WalkEdge, TakeStep, nullptr, Current, StepBack, KeysDiffer,
    EndSearch, Refuse,
    /*clearsResultFirst=*/true, UnknownMove::kFailsFirst,
    /*descendingWalk=*/true, /*equalStepsBackWhenDescending=*/true,
    /*emptyIsAnswered=*/true, /*warningsRemember=*/true, /*refoundAnswerRemembers=*/true,
    /*emptyEndsFindAgain=*/true, /*failureKeepsRemembering=*/false,
    /*entryLeavesResult=*/false,
};

}  // namespace

// ---------------------------------------------------------------------------

int32_t MdxCompareKeys(const uint8_t* a, const uint8_t* b, int32_t type, int32_t length) {
    if (length <= 0) return (type == 0 || type == 'C') ? -1 : 0;
    const int32_t n = length;
    switch (type) {
        case 0:
        case 'C':
            return std::memcmp(a, b, static_cast<size_t>(n));
        case 1:
        case 2:
        case 'D':
        case 4:
        case 6: {
            // Little-endian, sign in the top bit of the last byte. IEEE
            // values order their magnitudes the other way round when
            // negative; two's-complement integers do not.
            int32_t signA = a[n - 1] & 0x80, signB = b[n - 1] & 0x80;
            bool integer = (type == 4 || type == 6);
            if (signA != signB) return signA ? -1 : 1;
            int32_t r = (a[n - 1] & 0x7F) - (b[n - 1] & 0x7F);
            for (int32_t i = n - 2; r == 0 && i >= 0; --i) r = a[i] - b[i];
            return (signA && !integer) ? -r : r;
        }
        case 3:
        case 5: {
            int32_t r = 0;
            for (int32_t i = n - 1; r == 0 && i >= 0; --i) r = a[i] - b[i];
            return r;
        }
        case 'F':
        case 'N': {
            // MDX numeric key: [0] exponent, [1] sign bit 0x80, [2..] digits.
            if (n < 2) return 0;
            // A key without digits is zero, whatever its exponent: this
            // engine writes zero with exponent 46, other writers with 52,
            // and both sort it between the negatives and the positives.
            bool zeroA = IsZeroNumber(a, n), zeroB = IsZeroNumber(b, n);
            if (zeroA || zeroB) {
                if (zeroA && zeroB) return 0;
                if (zeroA) return (b[1] & 0x80) ? 1 : -1;
                return (a[1] & 0x80) ? -1 : 1;
            }
            bool negA = (a[1] & 0x80) != 0, negB = (b[1] & 0x80) != 0;
            if (negA != negB) return negA ? -1 : 1;
            int32_t r = a[0] - b[0];
            if (r == 0 && n > 2) r = std::memcmp(a + 2, b + 2, static_cast<size_t>(n - 2));
            return negA ? -r : r;
        }
        case 'L':
            return a[0] - b[0];
        default:
            return 0;
    }
}

int32_t MdxSeek(int32_t tagHandle, uint8_t* key, uint32_t* record, int32_t mode) {
    return IndexSeek<kDbaseSearch>(tagHandle, key, record, mode);
}

int32_t MdxMove(int32_t tagHandle, uint8_t* key, uint32_t* record, int32_t direction) {
    return IndexMove<kDbaseSearch>(tagHandle, key, record, direction);
}

int32_t MdxCurrent(int32_t tagHandle, uint8_t* key, uint32_t* record) {
    return IndexCurrent<kDbaseSearch>(tagHandle, key, record);
}

// The four movements by name, each the operation with its direction known.
int32_t MdxFirst(int32_t tag, uint8_t* key, uint32_t* record) {
    return IndexMove<kDbaseSearch>(tag, key, record, kMoveFirst);
}
int32_t MdxLast(int32_t tag, uint8_t* key, uint32_t* record) {
    return IndexMove<kDbaseSearch>(tag, key, record, kMoveLast);
}
int32_t MdxNext(int32_t tag, uint8_t* key, uint32_t* record) {
    return IndexMove<kDbaseSearch>(tag, key, record, kMoveNext);
}
int32_t MdxPrev(int32_t tag, uint8_t* key, uint32_t* record) {
    return IndexMove<kDbaseSearch>(tag, key, record, kMovePrev);
}
