// FoxPro key search: seek, first, last, next, previous and current over the
// nodes of a CDX tag or an IDX file. The nodes are validated and decoded by
// c_all/OLEAF; what a descent's outcome answers in each mode is c_all/ISEEK's.
//
// Keys compare as unsigned bytes; the key type only decides the pad byte and
// whether a short character search text matches by its beginning. Record
// numbers are handled as native numbers (the big-endian ones of interior and
// standard nodes are decoded by be32).
//
// Invariants: every node the walks touch was validated when it was loaded
// (FoxLoadPage, FoxCheckNode), so key counts, info items and stored bytes lie
// inside the node. A tag's position is its path stack from the root (level 0)
// to a leaf (currentLevel, -1 for no position); a walk that would go deeper
// than the stack, or into a node already on the path, is damage (-206: the
// engine's code for a damaged file, which this reader, checking every node as
// it loads it, can name as such; the dBASE reader answers -204, see MKSEARCH). A
// compact leaf is decoded from its first key on, into the file's decoded
// leaf; a decoding stays valid while the pool area it came from is not
// filled again.
#include <cassert>
#include <cstring>

#include "OINT.h"

namespace {

bool CompactLeaf(const uint8_t* node) {
    return FoxCompactFamily(g_currentIndex) && FoxIsLeaf(node);
}

// Copies a found key and record number to the caller's areas.
void CopyOut(const uint8_t* entryKey, uint32_t entryRecord, uint8_t* key, int32_t* record) {
    IndexTag* tag = g_currentTag;
    std::memcpy(key, entryKey, static_cast<size_t>(tag->keyLength));
    if (tag->keyType == 'C') key[tag->keyLength] = 0;
    *record = static_cast<int32_t>(entryRecord);
}

// The child offset of entry `index` of the current (interior) node.
int32_t ChildOf(int index) {
    const uint8_t* entry = g_currentPage + g_currentTag->entryOffsets[index];
    return static_cast<int32_t>(be32(entry + g_currentTag->childOffset));
}

// Goes down one level into `child`, positioned on its first entry, or on its
// last when `last`. A tree deeper than the path stack, or a child that is
// already on the path (a cycle), is damage: -206.
int32_t EnterChild(int32_t child, bool last) {
    IndexTag* tag = g_currentTag;
    int next = tag->currentLevel + 1;
    if (next >= tag->pathDepth) return XB_FAIL(XB_E_CORRUPTED);
    for (int level = 0; level < next; ++level) {
        if (tag->path[level].pageRef == child) return XB_FAIL(XB_E_CORRUPTED);
    }
    int32_t rc = FoxLoadPage(child, next);
    if (rc < 0) return XB_TRACE(rc);
    tag->currentLevel = static_cast<int16_t>(next);
    assert(PathLevelValid(tag, next));
    tag->path[next].pageRef = child;
    tag->path[next].index = static_cast<int16_t>(last ? FoxKeyCount(g_currentPage) - 1 : 0);
    return XB_OK;
}

// From the current level down to a leaf, through each node's first (or last)
// entry.
int32_t DescendToLeaf(bool last) {
    IndexTag* tag = g_currentTag;
    while (!FoxIsLeaf(g_currentPage)) {
        assert(PathLevelValid(tag, tag->currentLevel));
        int32_t rc = EnterChild(ChildOf(tag->path[tag->currentLevel].index), last);
        if (rc < 0) return XB_TRACE(rc);
    }
    return XB_OK;
}

// Positions on the first (or last) entry. 0, 202 for an empty tag.
int32_t WalkEdge(bool last) {
    IndexTag* tag = g_currentTag;
    int32_t rc = FoxLoadPage(tag->rootRef, 0);
    if (rc < 0) return XB_TRACE(rc);
    int count = FoxKeyCount(g_currentPage);
    if (count == 0) {
        tag->currentLevel = -1;
        return XB_W_EMPTY;
    }
    tag->currentLevel = 0;
    tag->path[0].pageRef = tag->rootRef;
    tag->path[0].index = static_cast<int16_t>(last ? count - 1 : 0);
    rc = DescendToLeaf(last);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

int32_t LoadLevel(int level) {
    assert(PathLevelValid(g_currentTag, level));
    int32_t rc = FoxLoadPage(g_currentTag->path[level].pageRef, level);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Moves to the next entry in key order; without a position, to the first.
// 0; past the last entry (the position stays on it); 202.
Walked FoxStepNext() {
    IndexTag* tag = g_currentTag;
    if (tag->currentLevel < 0) return WalkEdge(false);
    int level = tag->currentLevel;
    int32_t rc = LoadLevel(level);
    if (rc < 0) return XB_TRACE(rc);
    if (++tag->path[level].index < FoxKeyCount(g_currentPage)) return XB_OK;
    int up = level;
    for (;;) {
        if (--up < 0) {
            for (int l = 0; l <= level; ++l) --tag->path[l].index;
            rc = LoadLevel(level);
            if (rc < 0) return XB_TRACE(rc);
            return Walked::PastLast();
        }
        rc = LoadLevel(up);
        if (rc < 0) return XB_TRACE(rc);
        if (++tag->path[up].index < FoxKeyCount(g_currentPage)) break;
    }
    tag->currentLevel = static_cast<int16_t>(up);
    rc = DescendToLeaf(false);
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}

// Moves to the previous entry; without a position, to the last.
// 0; before the first entry (the position is then the first entry); 202.
Walked FoxStepPrev() {
    IndexTag* tag = g_currentTag;
    if (tag->currentLevel < 0) return WalkEdge(true);
    int level = tag->currentLevel;
    int32_t rc = LoadLevel(level);
    if (rc < 0) return XB_TRACE(rc);
    int up = level;
    --tag->path[up].index;
    while (tag->path[up].index < 0) {
        if (--up < 0) {
            rc = WalkEdge(false);
            if (rc < 0) return XB_TRACE(rc);
            return Walked::BeforeFirst();
        }
        rc = LoadLevel(up);
        if (rc < 0) return XB_TRACE(rc);
        --tag->path[up].index;
    }
    if (up < level) {
        tag->currentLevel = static_cast<int16_t>(up);
        rc = DescendToLeaf(true);
        if (rc < 0) return XB_TRACE(rc);
    }
    return XB_OK;
}

// What the scan of a compact leaf knows of the search key against the key
// decoded last: the first `matched` bytes are equal, and, unless `equal`
// (then all the compared bytes are), the search key's byte at `matched` is
// the greater. Nothing is known before the leaf's first key.
struct LeafScan {
    bool known = false;
    bool equal = false;
    int matched = 0;
};

// memcmp's sign of the search key against the compact leaf key just decoded
// (over `length` bytes), with the bytes the key shares with the one before
// it not compared again. The decoder leaves the first `dup` bytes of the
// key as the previous key had them, so when the previous key sorted below
// the search key by its byte at `matched` and the new key keeps that byte
// (dup > matched), the new key sorts below it too; and when the previous
// key was equal over the compared bytes and the new one keeps them all, so
// is the new one. Otherwise the bytes from `dup` on are compared. The
// answer is memcmp's, whatever the leaf holds; on leaves of long shared
// prefixes most keys need no comparison at all.
int CompareDecoded(const uint8_t* work, const uint8_t* key, int length, int dup, LeafScan* scan) {
    int from = 0;
    if (scan->known) {
        if (scan->equal) {
            if (dup >= length) return 0;
        } else if (dup > scan->matched) {
            return 1;
        }
        from = dup;
    }
    scan->known = true;
    for (int i = from; i < length; ++i) {
        if (work[i] != key[i]) {
            scan->equal = false;
            scan->matched = i;
            return work[i] < key[i] ? -1 : 1;
        }
    }
    scan->equal = true;
    scan->matched = length;
    return 0;
}

// The body of every seek: finds the first entry not below `work` (compared
// over `compareLength` bytes) and adjusts equal keys by `mode`. The answer's
// key and record go to `key` and `record` only when one is found, so past
// the last entry leaves them as they were.
// 0 on an answer; 204 on the entry after the key (modes 1, 2, 11, 12, 13;
// other modes 0); past the last entry; 202 empty; negative codes.
Walked FoxDescend(const uint8_t* work, int compareLength, uint32_t wanted, int mode, uint8_t* key,
                int32_t* record) {
    IndexTag* tag = g_currentTag;
    const int keyLength = tag->keyLength;
    int32_t rc = FoxLoadPage(tag->rootRef, 0);
    if (rc < 0) return XB_TRACE(rc);
    if (FoxKeyCount(g_currentPage) == 0) {
        tag->currentLevel = -1;
        return XB_W_EMPTY;
    }
    tag->currentLevel = 0;
    tag->path[0].pageRef = tag->rootRef;
    tag->path[0].index = 0;

    // A sound tree never makes one seek cross more leaves than the file has nodes.
    int32_t leafSteps = 0;
    const int32_t nodeCount = g_currentIndex->endRef / kFoxNodeSize;
    uint8_t decoded[kMaxKeyLength];
    for (;;) {
        const uint8_t* node = g_currentPage;
        const int count = FoxKeyCount(node);
        const bool leaf = FoxIsLeaf(node);
        const bool compact = CompactLeaf(node);
        PathEntry& here = tag->path[tag->currentLevel];
        FoxLeafCursor cursor;
        LeafScan scan;
        if (compact) {
            std::memset(decoded, tag->padByte, static_cast<size_t>(keyLength));
            FoxDecodeStart(&cursor, node);
        }
        int c = 1;
        int first = 0;
        if (!leaf) {
            // An interior node's keys ascend: the scan below would pass every
            // key below the search key and stop at the first one not below
            // it (or take the last child). A binary search finds that key
            // in a handful of comparisons instead of one per key.
            int high = count - 1;
            while (first < high) {
                const int middle = first + (high - first) / 2;
                const uint8_t* middleKey = node + tag->entryOffsets[middle] + tag->keyOffset;
                if (std::memcmp(work, middleKey, static_cast<size_t>(compareLength)) > 0)
                    first = middle + 1;
                else
                    high = middle;
            }
        }
        for (int i = first; i < count; ++i) {
            here.index = static_cast<int16_t>(i);
            const uint8_t* entryKey;
            uint32_t entryRecord;
            if (compact) {
                entryRecord = FoxDecodeKey(&cursor, decoded, keyLength, tag->padByte);
                entryKey = decoded;
            } else {
                const uint8_t* entry = node + tag->entryOffsets[i];
                entryKey = entry + tag->keyOffset;
                entryRecord = be32(entry + tag->recordOffset);
            }
            c = compact ? CompareDecoded(work, entryKey, compareLength, cursor.dup, &scan)
                        : std::memcmp(work, entryKey, static_cast<size_t>(compareLength));
            if (c == 0) {
                if (!leaf || mode == kSeekBelow) c = -1;
                else if (mode == kSeekAbove) c = 1;
                else if (mode == kSeekEqualRecord && entryRecord != wanted) c = 1;
                if (c == 0) {
                    CopyOut(entryKey, entryRecord, key, record);
                    return XB_OK;
                }
            }
            if (c < 0) {
                if (!leaf) break;
                // The first entry after the key; the keys are walked
                // ascending, descending tags too.
                CopyOut(entryKey, entryRecord, key, record);
                return SeekAfterKey(mode, false, XB_OK, nullptr, nullptr, nullptr);
            }
        }
        if (leaf) {
            // Above every key of this leaf: go on in the next one.
            const Walked next = FoxStepNext();
            if (next.code < 0) return XB_TRACE(next.code);
            if (next.pastLast()) return next;
            if (++leafSteps > nodeCount) return XB_FAIL(XB_E_CORRUPTED);
        } else {
            rc = EnterChild(ChildOf(here.index), false);
            if (rc < 0) return XB_TRACE(rc);
        }
    }
}

// One step back after a seek, giving the entry reached to the caller
// (SeekStepBack). 0 or before the first entry (the first given out),
// negative codes.
Walked StepBack(void* key, void* record) {
    const Walked back = FoxStepPrev();
    if (back.code < 0) return back;
    int32_t out = FoxKeyAtPosition(static_cast<uint8_t*>(key), static_cast<int32_t*>(record));
    if (out < 0) return XB_TRACE(out);
    return back;
}

// Checks the header of a stale (shared) file before a search. Every seek,
// first, last and current does, and so does every operation of a shared
// write-through file; a step of a walk defers the check to the first node it
// must read from the file (FoxDeferHeaderCheck): the nodes it holds were the
// file's when they were read, and a walk that stays within them costs no
// system call.
int32_t Begin() {
    if (!(g_currentIndex->flags & kIndexHeaderStale)) return XB_OK;
    int32_t rc = FoxRefreshHeader();
    if (rc < 0) return XB_TRACE(rc);
    return XB_OK;
}
int32_t Finish(int32_t rc);
// Begin as the search operations' refresh: a failure ends the operation.
int32_t Refresh() {
    const int32_t rc = Begin();
    return rc < 0 ? Finish(rc) : XB_OK;
}

// A step of a walk, taken again from the same position when the deferred
// header check found the file changed under it: the nodes it had used are
// then forgotten and read again.
Walked Step(bool next) {
    return StepRetryingOnChange(
        g_currentTag, [next] { return next ? FoxStepNext() : FoxStepPrev(); }, FoxDeferHeaderCheck,
        FoxEndDeferredCheck);
}

// A stepped-to key against the remembered one: FoxPro keys compare as bytes.
int32_t KeysDiffer(const uint8_t* key, const uint8_t* remembered, const IndexTag* tag) {
    return std::memcmp(key, remembered, static_cast<size_t>(tag->keyLength));
}

// The fill (PageBuffer::fill) of the pool area holding `node`; 0, which no
// read gives, when no area of the current file holds it. The area `*area`
// names is looked at first (a walk asks for the same leaf at every step);
// on a search, `*area` becomes the area found.
uint32_t FillOf(const uint8_t* node, int* area) {
    const IndexFile* file = g_currentIndex;
    if (*area >= 0 && *area < file->bufferCount && file->buffers[*area].page == node)
        return file->buffers[*area].fill;
    for (int i = 0; i < file->bufferCount; ++i) {
        if (file->buffers[i].page == node) {
            *area = i;
            return file->buffers[i].fill;
        }
    }
    return 0;
}

// The decoded keys of the current node, a validated compact leaf.
const FoxDecodedLeaf& DecodeLeaf(const uint8_t* node) {
    const IndexTag* tag = g_currentTag;
    FoxDecodedLeaf& leaf = CurrentFox()->leaf;
    const uint32_t fill = FillOf(node, &leaf.area);
    if (fill != 0 && leaf.node == node && leaf.fill == fill && leaf.keyLength == tag->keyLength &&
        leaf.pad == tag->padByte)
        return leaf;
    const int count = FoxKeyCount(node);
    FoxLeafCursor cursor;
    FoxDecodeStart(&cursor, node);
    uint8_t key[kMaxKeyLength];
    std::memset(key, tag->padByte, static_cast<size_t>(tag->keyLength));
    for (int i = 0; i < count && i < kFoxMaxLeafKeys; ++i) {
        leaf.records[i] = FoxDecodeKey(&cursor, key, tag->keyLength, tag->padByte);
        std::memcpy(leaf.keys[i], key, static_cast<size_t>(tag->keyLength));
    }
    leaf.node = node;
    leaf.fill = fill;
    leaf.keyLength = tag->keyLength;
    leaf.pad = tag->padByte;
    return leaf;
}

// Ends a search operation: gives the pages back and stores the result.
int32_t Finish(int32_t rc) {
    if (rc != XB_OK) g_currentTag->rememberFlag = 0;
    FoxReleaseTagPages();
    if (rc < 0) {
        SetLastResult(rc);
        return XB_TRACE(rc);
    }
    return SetLastResult(rc);
}

// --- The FoxPro family's part of the search operations (SearchFamily) ----

// Makes the tag current; a handle that is none fails as FoxSelectTag
// stored it. The last result is then cleared.
int32_t SelectTag(int32_t tagHandle) {
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    SetLastResult(XB_OK);
    return XB_OK;
}

// The search key as a descent compares it: a character key by its text up
// to its zero byte, except in mode 2.
Walked SeekDescent(uint8_t* key, uint32_t* record, int32_t mode, bool*) {
    const IndexTag* tag = g_currentTag;
    const int keyLength = tag->keyLength;
    uint8_t work[kMaxKeyLength];
    std::memcpy(work, key, static_cast<size_t>(keyLength));
    int compareLength = keyLength;
    if (tag->keyType == 'C' && mode != kSeekEqualRecord) {
        compareLength = 0;
        while (compareLength < keyLength && key[compareLength] != 0) ++compareLength;
    }
    return FoxDescend(work, compareLength, *record, mode, key, reinterpret_cast<int32_t*>(record));
}

Walked FindAgain(uint8_t* key, uint32_t* record) {
    IndexTag* tag = g_currentTag;
    return FoxDescend(tag->keyBuffer, tag->keyLength, tag->savedRecord, kSeekEqualRecord, key,
                      reinterpret_cast<int32_t*>(record));
}

int32_t EdgeWalk(bool last, uint8_t*, uint32_t*) { return WalkEdge(last); }

Walked TakeStep(bool next, bool deferred, uint8_t*, uint32_t*) {
    if (deferred) return Step(next);
    return next ? FoxStepNext() : FoxStepPrev();
}

int32_t GiveOut(uint8_t* key, uint32_t* record) {
    return FoxKeyAtPosition(key, reinterpret_cast<int32_t*>(record));
}

// The entry at the position; a shared write-through file's found again.
// Only an entry given out is a position to remember.
Walked Current(uint8_t* key, uint32_t* record, bool* answered) {
    IndexTag* tag = g_currentTag;
    Walked walked = XB_OK;
    if (IndexSharedWriteThrough(g_currentIndex)) {
        walked = FindAgain(key, record);
    } else if (tag->currentLevel < 0) {
        walked = XB_W_NO_MORE_KEYS;
    } else {
        int32_t rc = LoadLevel(tag->currentLevel);
        if (rc >= 0) rc = FoxKeyCount(g_currentPage) > 0 ? GiveOut(key, record) : XB_W_EMPTY;
        walked = rc;
    }
    *answered = walked.reached();
    return walked;
}

// An argument refused: stored and traced from this module.
int32_t Refuse(int32_t code) { return XB_FAIL(code); }

// A FoxPro descending tag keeps its keys ascending and is searched so: only
// modes 1 and 13 look at its order. Its walks move the position only, and
// only an entry reached is remembered.
constexpr SearchFamily kFoxSearch = {
    SelectTag, Refresh, SeekDescent, FindAgain, EdgeWalk, TakeStep, GiveOut, Current, StepBack, KeysDiffer,
    Finish, Refuse,
    /*clearsResultFirst=*/false, UnknownMove::kFailsAfterHandle,
    /*descendingWalk=*/false, /*equalStepsBackWhenDescending=*/true,
    /*emptyIsAnswered=*/true, /*warningsRemember=*/false, /*refoundAnswerRemembers=*/false,
    /*emptyEndsFindAgain=*/true, /*failureKeepsRemembering=*/false,
    /*entryLeavesResult=*/false,
};

}  // namespace

int32_t FoxKeyAtPosition(uint8_t* key, int32_t* record) {
    IndexTag* tag = g_currentTag;
    assert(PathLevelValid(tag, tag->currentLevel));
    const uint8_t* node = g_currentPage;
    int index = tag->path[tag->currentLevel].index;
    if (index < 0 || index >= FoxKeyCount(node)) return XB_FAIL(XB_E_CORRUPTED);
    if (CompactLeaf(node)) {
        // A validated leaf holds at most kFoxMaxLeafKeys keys.
        const FoxDecodedLeaf& leaf = DecodeLeaf(node);
        std::memcpy(key, leaf.keys[index], static_cast<size_t>(tag->keyLength));
        *record = static_cast<int32_t>(leaf.records[index]);
    } else {
        const uint8_t* entry = node + tag->entryOffsets[index];
        std::memcpy(key, entry + tag->keyOffset, static_cast<size_t>(tag->keyLength));
        *record = static_cast<int32_t>(be32(entry + tag->recordOffset));
    }
    if (tag->keyType == 'C') key[tag->keyLength] = 0;
    return XB_OK;
}

// ---------------------------------------------------------------------------
// Operations.

int32_t FoxSeek(int32_t tagHandle, uint8_t* key, int32_t* record, int32_t mode) {
    return IndexSeek<kFoxSearch>(tagHandle, key, reinterpret_cast<uint32_t*>(record), mode);
}

int32_t FoxMove(int32_t tagHandle, uint8_t* key, int32_t* record, int32_t direction) {
    return IndexMove<kFoxSearch>(tagHandle, key, reinterpret_cast<uint32_t*>(record), direction);
}

int32_t FoxCurrent(int32_t tagHandle, uint8_t* key, int32_t* record) {
    return IndexCurrent<kFoxSearch>(tagHandle, key, reinterpret_cast<uint32_t*>(record));
}

// The four movements by name, each the operation with its direction known.
int32_t FoxFirst(int32_t tag, uint8_t* key, int32_t* record) {
    return IndexMove<kFoxSearch>(tag, key, reinterpret_cast<uint32_t*>(record), kMoveFirst);
}
int32_t FoxLast(int32_t tag, uint8_t* key, int32_t* record) {
    return IndexMove<kFoxSearch>(tag, key, reinterpret_cast<uint32_t*>(record), kMoveLast);
}
int32_t FoxNext(int32_t tag, uint8_t* key, int32_t* record) {
    return IndexMove<kFoxSearch>(tag, key, reinterpret_cast<uint32_t*>(record), kMoveNext);
}
int32_t FoxPrev(int32_t tag, uint8_t* key, int32_t* record) {
    return IndexMove<kFoxSearch>(tag, key, reinterpret_cast<uint32_t*>(record), kMovePrev);
}
