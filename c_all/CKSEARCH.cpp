// Clipper index: seek by key and movement in key order.
//
// The tree is a B-tree whose interior items are entries of the order too: the
// entry after an interior item is the first entry of its right subtree, and
// the entry after the last key of a leaf may be an ancestor's item. The path
// stack holds, from the root (level 0) down to the current level, the page
// visited and the item taken in it; the item at the current level is the entry
// last answered. In an interior page the item may be the page's item count:
// the slot of its last child.
//
// Every page the walks touch was checked when it was loaded (NtxLoadPage):
// items 0 to the item count lie inside the page. Below the root a page must
// hold at least one key, and the path may not grow past its stack: a damaged
// file ends the operation with -206, the engine's code for a damaged file,
// as the FoxPro reader, which checks its nodes the same way, answers (the
// dBASE reader reports the position it cannot place instead: see MKSEARCH).
//
// The walks follow the stepping protocol of INDEX.h: a walk or step gives the
// entry it reaches to the caller and answers 0, past the last or before the
// first entry (a Walked), 202 or a failure; the operation stores its result when it ends. Two answers
// are this reader's own: a successful first, last, next, previous or current
// sets no code (the last result stands), and so does a seek in a mode
// outside the named ones that stops inside a leaf (Descent's `resultStands`).
#include <cassert>
#include <cstring>

#include "NTX.h"

namespace {

// Page and item fields at their offsets (the layouts in NTX.h).
constexpr uint32_t kPageCountOffset = 0;
constexpr uint32_t kPageTableOffset = 2;   // item offset table, 2 bytes per item
constexpr uint32_t kItemChildOffset = 0;
constexpr uint32_t kItemRecordOffset = 4;
constexpr uint32_t kItemKeyOffset = 8;

// Items of the current page.
uint32_t Count() { return le16(g_currentPage + kPageCountOffset); }
const uint8_t* Item(uint32_t i) { return g_currentPage + le16(g_currentPage + kPageTableOffset + 2 * i); }
uint32_t Child(uint32_t i) { return le32(Item(i) + kItemChildOffset); }
uint32_t RecordOf(uint32_t i) { return le32(Item(i) + kItemRecordOffset); }
const uint8_t* KeyOf(uint32_t i) { return Item(i) + kItemKeyOffset; }

IndexTag* Key() { return g_currentTag; }

// Copies item i of the current page out: key size bytes, a zero byte, and its
// record number. Every answer, of a seek too, is terminated: the key area
// holds key size + 1 bytes by contract, and a found key shorter than the
// caller's search text must not run on into it.
void CopyOut(uint32_t i, char* key, int32_t* record) {
    const int16_t length = Key()->keyLength;
    std::memcpy(key, KeyOf(i), length);
    key[length] = '\0';
    *record = static_cast<int32_t>(RecordOf(i));
}

// The item at the current level.
uint32_t At() {
    const IndexTag* k = Key();
    assert(PathLevelValid(k, k->currentLevel));
    return static_cast<uint32_t>(k->path[k->currentLevel].index);
}

// Reloads the page of the current level. A page changed by another program
// may hold fewer items than the path remembers: the index is kept within it.
int32_t LoadLevel() {
    IndexTag* k = Key();
    assert(PathLevelValid(k, k->currentLevel));
    PathEntry& e = k->path[k->currentLevel];
    int32_t rc = NtxLoadPage(e.pageRef, k->currentLevel);
    if (rc < 0) return XB_TRACE(rc);
    if (e.index > static_cast<int32_t>(Count())) e.index = static_cast<int16_t>(Count());
    if (e.index < 0) e.index = 0;
    return XB_OK;
}

// Goes down one level into `child` and makes it current with the item 0.
// -206 when the path stack is full or the page below the root is empty.
int32_t GoDown(uint32_t child) {
    IndexTag* k = Key();
    if (k->currentLevel + 1 >= k->pathDepth) return XB_FAIL(XB_E_CORRUPTED);
    int32_t rc = NtxLoadPage(child, k->currentLevel + 1);
    if (rc < 0) return XB_TRACE(rc);
    if (Count() == 0) return XB_FAIL(XB_E_CORRUPTED);
    ++k->currentLevel;
    assert(PathLevelValid(k, k->currentLevel));
    k->path[k->currentLevel].pageRef = static_cast<int32_t>(child);
    k->path[k->currentLevel].index = 0;
    return XB_OK;
}

// Loads the root as level 0 with `item` (or the item count when `item` is
// negative). 202 and no position when the index is empty.
int32_t LoadRoot(int32_t item) {
    IndexTag* k = Key();
    int32_t rc = NtxLoadPage(k->rootRef, 0);
    if (rc < 0) return XB_TRACE(rc);
    if (Count() == 0) {
        k->currentLevel = -1;
        return XB_W_EMPTY;
    }
    k->currentLevel = 0;
    k->path[0].pageRef = k->rootRef;
    k->path[0].index = static_cast<int16_t>(item < 0 ? Count() : item);
    return XB_OK;
}

// The first entry: down the children of item 0 to a leaf.
int32_t FirstWalk(char* key, int32_t* record) {
    int32_t rc = LoadRoot(0);
    if (rc != XB_OK) return rc;
    while (Child(0) != 0)
        if ((rc = GoDown(Child(0))) < 0) return XB_TRACE(rc);
    CopyOut(0, key, record);
    return XB_OK;
}

// The last entry: down the last child slots to a leaf.
int32_t LastWalk(char* key, int32_t* record) {
    int32_t rc = LoadRoot(-1);
    if (rc != XB_OK) return rc;
    IndexTag* k = Key();
    while (Child(Count()) != 0) {
        if ((rc = GoDown(Child(Count()))) < 0) return XB_TRACE(rc);
        k->path[k->currentLevel].index = static_cast<int16_t>(Count());
    }
    k->path[k->currentLevel].index = static_cast<int16_t>(Count() - 1);
    CopyOut(At(), key, record);
    return XB_OK;
}

// The entry after the position (the first entry without one). 0; past the
// last entry, with the last entry copied out; 202; failures.
Walked StepNext(char* key, int32_t* record) {
    IndexTag* k = Key();
    if (k->currentLevel < 0) return FirstWalk(key, record);
    int32_t rc = LoadLevel();
    if (rc < 0) return rc;
    const uint32_t i = static_cast<uint32_t>(++k->path[k->currentLevel].index);
    if (i <= Count() && Child(i) != 0) {
        // The first entry of the subtree right of the entry just left.
        uint32_t child = Child(i);
        do {
            if ((rc = GoDown(child)) < 0) return XB_TRACE(rc);
            child = Child(0);
        } while (child != 0);
    } else if (i >= Count()) {
        // Climb to the ancestor whose left subtree has just been finished.
        for (;;) {
            if (k->currentLevel == 0) {
                rc = LastWalk(key, record);
                return rc == XB_OK ? Walked::PastLast() : Walked(rc);
            }
            --k->currentLevel;
            if ((rc = LoadLevel()) < 0) return rc;
            if (At() < Count()) break;
        }
    }
    CopyOut(At(), key, record);
    return XB_OK;
}

// The entry before the position (the last entry without one). 0; before
// the first entry, with the first entry copied out; 202; failures.
Walked StepPrev(char* key, int32_t* record) {
    IndexTag* k = Key();
    if (k->currentLevel < 0) return LastWalk(key, record);
    int32_t rc = LoadLevel();
    if (rc < 0) return rc;
    const uint32_t i = At();
    if (Child(i) != 0) {
        // The last entry of the subtree left of the entry just left.
        uint32_t child = Child(i);
        do {
            if ((rc = GoDown(child)) < 0) return XB_TRACE(rc);
            k->path[k->currentLevel].index = static_cast<int16_t>(Count());
            child = Child(Count());
        } while (child != 0);
        k->path[k->currentLevel].index = static_cast<int16_t>(Count() - 1);
    } else if (i >= 1) {
        k->path[k->currentLevel].index = static_cast<int16_t>(i - 1);
    } else {
        for (;;) {
            if (k->currentLevel == 0) {
                rc = FirstWalk(key, record);
                return rc == XB_OK ? Walked::BeforeFirst() : Walked(rc);
            }
            --k->currentLevel;
            if ((rc = LoadLevel()) < 0) return rc;
            if (--k->path[k->currentLevel].index >= 0) break;
        }
    }
    CopyOut(At(), key, record);
    return XB_OK;
}

// The search key as prepared for a descent.
struct SearchKey {
    uint8_t bytes[kNtxMaxKeySize];
    int32_t compared;  // bytes compared
};

// A character key (key type 0) is the caller's text up to its zero byte, cut
// to the key size and blank-padded; only the text's own length is compared
// (a partial key finds the first key that begins with it), except in mode 2.
// Other keys are key size bytes, all compared.
void Prepare(SearchKey* s, const char* text, int32_t mode) {
    const IndexTag* k = Key();
    const int32_t length = k->keyLength;
    if (k->keyType == 0) {
        int32_t used = 0;
        while (used < length && text[used] != '\0') ++used;
        std::memcpy(s->bytes, text, used);
        std::memset(s->bytes + used, ' ', length - used);
        s->compared = mode == kSeekEqualRecord ? length : used;
    } else {
        std::memcpy(s->bytes, text, length);
        s->compared = length;
    }
}

// The comparison of the search key with item i, turned for the direction
// and the mode: negative = the answer lies at or before the item, positive =
// after it, 0 = the item is the answer.
int32_t Direction(const SearchKey& s, uint32_t i, int32_t mode, int32_t wanted) {
    const bool descending = (Key()->tagFlags & kTagDescending) != 0;
    const int32_t c = SeekDirection(std::memcmp(s.bytes, KeyOf(i), s.compared), mode, descending);
    if (c != 0) return c;
    switch (mode) {
        case kSeekEqual:
        case kSeekBelowOrEqual:
        case kSeekEqualOrBefore:
        case kSeekAboveOrEqual:
            // An equal key may lie earlier, in the item's left subtree.
            return Child(i) != 0 ? -1 : 0;
        case kSeekEqualRecord:
            if (static_cast<int32_t>(RecordOf(i)) == wanted) return 0;
            return Child(i) != 0 ? -1 : 1;
        case kSeekBelow: return -1;
        case kSeekAbove: return 1;
        default: return 0;
    }
}

// Where the scan of the current page starts: the first item the search key
// does not sort after in the walk's order (SeekDirection not positive), or
// the last item when it sorts after them all. A page's keys are in the walk's
// order, so SeekDirection falls from positive to the rest once along the
// page, and every item before this one is an item the scan passes in any
// mode (Direction answers SeekDirection's positive value unchanged): a
// binary search finds it in a handful of comparisons instead of one per
// item. The current page holds at least one item.
uint32_t FirstCandidate(const SearchKey& s, int32_t mode) {
    const bool descending = (Key()->tagFlags & kTagDescending) != 0;
    uint32_t low = 0;
    uint32_t high = Count() - 1;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (SeekDirection(std::memcmp(s.bytes, KeyOf(middle), s.compared), mode, descending) > 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// StepPrev as the seeks' step back (SeekStepBack).
Walked StepBack(void* key, void* record) { return StepPrev(static_cast<char*>(key), static_cast<int32_t*>(record)); }

// The answer when the descent ends on the first entry after the search key
// (already copied out): SeekAfterKey's, in the tag's own order. Modes outside
// the named ones give `unnamed`.
int32_t AfterKey(int32_t mode, int32_t unnamed, char* key, int32_t* record) {
    const bool descending = (Key()->tagFlags & kTagDescending) != 0;
    return SeekAfterKey(mode, descending, unnamed, StepBack, key, record);
}

// Past the end of a leaf: steps forward while the entries are not the answer.
// An equal entry (in mode 2 with the wanted record) gives 0; any other entry
// ends the scan as the first entry after the key (AfterKey; modes 3 to 10
// give 204 here); the end gives past the last entry. Modes 11 and 15 treat an equal entry
// here as they do inside a page: on an ascending index mode 11 stops at it
// (the seek then steps back to the last key below) and mode 15 passes it; on
// a descending index the other way round. A valid tree has at most one entry
// per item of every page in the file: more steps mean a damaged tree.
Walked ScanForward(const SearchKey& s, int32_t mode, int32_t wanted, char* key, int32_t* record) {
    const bool descending = (Key()->tagFlags & kTagDescending) != 0;
    const bool passEqual = (mode == kSeekAbove && !descending) || (mode == kSeekBelow && descending);
    const bool stopAtEqual = (mode == kSeekBelow && !descending) || (mode == kSeekAbove && descending);
    const uint32_t pages = static_cast<uint32_t>(g_currentIndex->endRef) / kNtxPageSize;
    const uint32_t limit = pages * static_cast<uint32_t>(Key()->maxKeys) + 1;
    for (uint32_t steps = 0; steps < limit; ++steps) {
        const Walked next = StepNext(key, record);
        if (next.code < 0) return XB_TRACE(next.code);
        if (next.pastLast() || next.code == XB_W_EMPTY) return next;
        const bool equal = std::memcmp(s.bytes, KeyOf(At()), s.compared) == 0;
        if (!equal || stopAtEqual) return AfterKey(mode, XB_W_KEY_NOT_FOUND, key, record);
        if (passEqual) continue;
        if (mode != kSeekEqualRecord || *record == wanted) return XB_OK;
    }
    return XB_FAIL(XB_E_CORRUPTED);
}

// The body of every seek: from the root down to the answer or to the first
// entry after the search key. A seek in a mode outside the named ones that
// stops on the first entry after the key inside a leaf answers the last
// result as it stands: `*resultStands` is then set (when given).
Walked Descent(const char* text, int32_t wanted, int32_t mode, char* key, int32_t* record,
                bool* resultStands = nullptr) {
    IndexTag* k = Key();
    SearchKey s;
    Prepare(&s, text, mode);
    int32_t rc = LoadRoot(0);
    if (rc != XB_OK) return rc;
    for (;;) {
        uint32_t i = FirstCandidate(s, mode);
        k->path[k->currentLevel].index = static_cast<int16_t>(i);
        int32_t c = Direction(s, i, mode, wanted);
        while (c > 0 && i + 1 < Count()) {
            k->path[k->currentLevel].index = static_cast<int16_t>(++i);
            c = Direction(s, i, mode, wanted);
        }
        if (c == 0) {
            CopyOut(i, key, record);
            return XB_OK;
        }
        if (c > 0) {
            if (Child(i) == 0) return ScanForward(s, mode, wanted, key, record);
            k->path[k->currentLevel].index = static_cast<int16_t>(Count());
            if ((rc = GoDown(Child(Count()))) < 0) return XB_TRACE(rc);
            continue;
        }
        if (Child(i) != 0) {
            if ((rc = GoDown(Child(i))) < 0) return XB_TRACE(rc);
            continue;
        }
        // A leaf item: the first entry after the search key.
        CopyOut(i, key, record);
        if (resultStands) *resultStands = !SeekModeNamed(mode);
        return AfterKey(mode, XB_OK, key, record);
    }
}

// The caller's areas as the search operations pass them (SearchFamily) and
// back: the same bytes and the same record number.
uint8_t* Bytes(char* key) { return reinterpret_cast<uint8_t*>(key); }
char* Text(uint8_t* key) { return reinterpret_cast<char*>(key); }
uint32_t* Records(int32_t* record) { return reinterpret_cast<uint32_t*>(record); }
int32_t* Numbers(uint32_t* record) { return reinterpret_cast<int32_t*>(record); }

// A stepped-to key against the remembered one: Clipper keys compare as bytes.
int32_t KeysDiffer(const uint8_t* key, const uint8_t* remembered, const IndexTag* tag) {
    return std::memcmp(key, remembered, static_cast<size_t>(tag->keyLength));
}

// The entry at the position again. Without shared direct mode from the path;
// with it, found again by a mode-2 descent on the remembered key and record.
// 0 or the descent's code; 203 without a position; failures. `answered` is
// set when an entry went to the caller's areas: only then do they hold a
// position worth remembering (an empty index or a missing position leaves
// them as they were, which is no position).
Walked CurrentStep(char* key, int32_t* record, bool* answered) {
    IndexTag* k = Key();
    Walked rc = XB_OK;
    *answered = false;
    if (!IndexSharedWriteThrough(g_currentIndex)) {
        if (k->currentLevel < 0) return XB_W_NO_MORE_KEYS;
    } else {
        if (k->savedRecord == 0) return XB_W_NO_MORE_KEYS;
        rc = Descent(reinterpret_cast<const char*>(k->keyBuffer), static_cast<int32_t>(k->savedRecord),
                     kSeekEqualRecord, key, record);
        if (rc.code < 0) return XB_TRACE(rc.code);
        if (k->currentLevel < 0) return rc;
        *answered = true;
    }
    int32_t loaded = LoadLevel();
    if (loaded < 0) return loaded;
    if (At() >= Count()) return XB_W_NO_MORE_KEYS;
    CopyOut(At(), key, record);
    *answered = true;
    return rc;
}

// Checks the header of a file marked stale (shared); XB_OK or the traced
// failure. Every seek, first, last and current does, and so does every
// operation in direct mode; a step of a walk defers the check to the first
// page it must read from the file (NtxDeferHeaderCheck): the pages it holds
// were the file's when they were read, and a walk that stays within them
// costs no system call.
int32_t Refresh() {
    if (!(g_currentIndex->flags & kIndexHeaderStale)) return XB_OK;
    int32_t rc = NtxRefreshHeader();
    return rc < 0 ? XB_TRACE(rc) : XB_OK;
}

// A step of a walk, taken again from the same position when the deferred
// header check found the file changed under it: the pages it had used are
// then forgotten and read again.
Walked Step(bool next, char* key, int32_t* record) {
    return StepRetryingOnChange(
        Key(), [=] { return next ? StepNext(key, record) : StepPrev(key, record); }, NtxDeferHeaderCheck,
        NtxEndDeferredCheck);
}

// Ends an operation that failed past the handle check.
int32_t Fail(int32_t rc) {
    NtxReleasePages();
    return XB_TRACE(rc);
}

// --- The Clipper family's part of the search operations (SearchFamily) ---

// A handle that is no open NTX file: -213, traced here.
int32_t SelectFile(int32_t handle) {
    if (!NtxSelect(handle)) return XB_TRACE(XB_E_INVALID_HANDLE);
    return XB_OK;
}

// Refresh as the search operations' refresh: a failure ends the operation.
int32_t RefreshBefore() {
    const int32_t rc = Refresh();
    return rc < 0 ? Fail(rc) : XB_OK;
}

Walked SeekDescent(uint8_t* key, uint32_t* record, int32_t mode, bool* resultStands) {
    return Descent(Text(key), *Numbers(record), mode, Text(key), Numbers(record), resultStands);
}

// Finding the position again is no answer of its own: a step that follows
// sets no code, as without direct mode.
Walked FindAgain(uint8_t* key, uint32_t* record) {
    bool found = false;
    return CurrentStep(Text(key), Numbers(record), &found);
}

int32_t EdgeWalk(bool last, uint8_t* key, uint32_t* record) {
    return last ? LastWalk(Text(key), Numbers(record)) : FirstWalk(Text(key), Numbers(record));
}

Walked TakeStep(bool next, bool deferred, uint8_t* key, uint32_t* record) {
    if (deferred) return Step(next, Text(key), Numbers(record));
    return next ? StepNext(Text(key), Numbers(record)) : StepPrev(Text(key), Numbers(record));
}

Walked Current(uint8_t* key, uint32_t* record, bool* answered) {
    return CurrentStep(Text(key), Numbers(record), answered);
}

// Ends an operation: a failure as Fail; an answer stored as the last result.
int32_t End(int32_t rc) {
    if (rc < 0) return Fail(rc);
    SetLastResult(rc);
    NtxReleasePages();
    return rc;
}

// An argument refused: stored and traced from this module.
int32_t Refuse(int32_t code) { return XB_FAIL(code); }

// The tree is walked in the tag's order, descending too; on a descending
// tag mode 1 answers the entry after the key without stepping back. Only an
// entry is remembered; a failure leaves the remembering as it was; an entry
// reached by a movement sets no code.
constexpr SearchFamily kClipperSearch = {
    SelectFile, RefreshBefore, SeekDescent, FindAgain, EdgeWalk, TakeStep, nullptr, Current, StepBack, KeysDiffer,
    End, Refuse,
    /*clearsResultFirst=*/false, UnknownMove::kDoesNothing,
    /*descendingWalk=*/true, /*equalStepsBackWhenDescending=*/false,
    /*emptyIsAnswered=*/false, /*warningsRemember=*/true, /*refoundAnswerRemembers=*/false,
    /*emptyEndsFindAgain=*/false, /*failureKeepsRemembering=*/true,
    /*entryLeavesResult=*/true,
};

}  // namespace

int32_t NtxSeek(int32_t handle, char* key, int32_t* record, int32_t mode) {
    return IndexSeek<kClipperSearch>(handle, Bytes(key), Records(record), mode);
}

int32_t NtxMove(int32_t handle, char* key, int32_t* record, int32_t direction) {
    return IndexMove<kClipperSearch>(handle, Bytes(key), Records(record), direction);
}

int32_t NtxCurrent(int32_t handle, char* key, int32_t* record) {
    return IndexCurrent<kClipperSearch>(handle, Bytes(key), Records(record));
}

// The four movements by name, each the operation with its direction known.
int32_t NtxFirst(int32_t handle, char* key, int32_t* record) {
    return IndexMove<kClipperSearch>(handle, Bytes(key), Records(record), kMoveFirst);
}
int32_t NtxLast(int32_t handle, char* key, int32_t* record) {
    return IndexMove<kClipperSearch>(handle, Bytes(key), Records(record), kMoveLast);
}
int32_t NtxNext(int32_t handle, char* key, int32_t* record) {
    return IndexMove<kClipperSearch>(handle, Bytes(key), Records(record), kMoveNext);
}
int32_t NtxPrev(int32_t handle, char* key, int32_t* record) {
    return IndexMove<kClipperSearch>(handle, Bytes(key), Records(record), kMovePrev);
}
