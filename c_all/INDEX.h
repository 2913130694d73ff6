// The control records shared by the dBASE (MDX, NDX) and FoxPro (CDX, IDX)
// index modules: the index file record, the tag record and the page buffer,
// and the engine-wide current index file, tag and page.
//
// An open index file occupies one handle-table slot; its control block (made
// made zero-filled by AllocHandle at the size the open asks for) is the IndexFile. A tag handle is
// tag slot * 65536 + file handle. Tags live in IndexFile::tags[slot].
#pragma once

#include <cassert>
#include <cstring>

#include "ENGINE.h"

// ---------------------------------------------------------------------------
// Index file kinds (IndexFile::kind).
constexpr uint8_t kIndexKindNdx = 1;
constexpr uint8_t kIndexKindMdx = 2;

// IndexFile::flags bits, the same for every index family. Bits 1 and 4 are
// set by FileOpen: they are its XB_FILE_READ_ONLY and XB_FILE_SHARED.
constexpr uint32_t kIndexReadOnly = XB_FILE_READ_ONLY;
constexpr uint32_t kIndexWriteThrough = 2;   // no page retention
constexpr uint32_t kIndexShared = XB_FILE_SHARED;
constexpr uint32_t kIndexSharedWrite = 8;    // XB_OPEN_LOCKING on a shared open
constexpr uint32_t kIndexHeaderStale = 32;   // re-read the header before a search

// IndexFile::lockState values.
constexpr uint8_t kIndexUnlocked = 0;
constexpr uint8_t kIndexLocked = 4;

// IndexTag::tagFlags bits.
constexpr uint16_t kTagUnique = 128;
constexpr uint16_t kTagDescending = 256;

// PageBuffer::state bits.
constexpr uint8_t kPageDirty = 2;
constexpr uint8_t kPageHeld = 32;

// Tag slots per index file; PageBuffer::owner == kNoOwner means no tag.
constexpr int kTagSlots = 48;
constexpr int16_t kNoOwner = 48;

// Longest key length of any index kind, and the longest key expression kept.
constexpr int kMaxKeyLength = 100;
constexpr int kMaxExpressionLength = 220;

// ---------------------------------------------------------------------------
// Key search words shared by the three index families (MdxSeek, FoxSeek,
// NtxSeek and their movements).

// Seek modes. kSeekRemember may be added to any of them: the key found is
// remembered, and a later step whose key differs from it answers 204.
constexpr int32_t kSeekEqual = 1;
constexpr int32_t kSeekEqualRecord = 2;    // the key and the record number given
constexpr int32_t kSeekBelow = 11;
constexpr int32_t kSeekBelowOrEqual = 12;
constexpr int32_t kSeekEqualOrBefore = 13;
constexpr int32_t kSeekAboveOrEqual = 14;
constexpr int32_t kSeekAbove = 15;
constexpr int32_t kSeekRemember = 0x40;

// Movement directions (the low bit is ignored: 33 means 32).
constexpr int32_t kMoveFirst = 32;
constexpr int32_t kMoveLast = 48;
constexpr int32_t kMoveNext = 64;
constexpr int32_t kMovePrev = 80;

// The answer of a seek in a mode outside the named ones that runs past the
// last key (no message): the one end of a walk that a caller sees.
constexpr int32_t kPastEnd = 100;

// Where a walk inside a search (a descent or a step) ran out of entries.
enum class WalkEnd : uint8_t {
    kNone,         // it reached an entry, or ended on a result code
    kPastLast,     // past the last entry: the position stays on it
    kBeforeFirst,  // before the first entry: the first is given out again
};

// A walk's outcome: a result code (0, 202, 204 on the entry after the search
// key, a failure), or one of the two ends with the code 0. The ends are not
// result codes: each operation turns them into its warnings (and a seek in a
// mode outside the named ones past the last key into kPastEnd). A code
// converts to a Walked as it stands, so that a walk returns its codes
// unchanged.
struct Walked {
    int32_t code;
    WalkEnd end;
    Walked(int32_t result) : code(result), end(WalkEnd::kNone) {}
    static Walked PastLast() { return Walked(WalkEnd::kPastLast); }
    static Walked BeforeFirst() { return Walked(WalkEnd::kBeforeFirst); }
    bool pastLast() const { return end == WalkEnd::kPastLast; }
    bool beforeFirst() const { return end == WalkEnd::kBeforeFirst; }
    // An entry reached: 0 and no end.
    bool reached() const { return code == XB_OK && end == WalkEnd::kNone; }

private:
    explicit Walked(WalkEnd e) : code(XB_OK), end(e) {}
};

// ---------------------------------------------------------------------------
// One meaning of the seek modes and movements for the three families
// (c_all/ISEEK). Each family descends its own tree to the first entry not
// before the search key in the order it walks (or to the found entry), and
// steps by its own protocol: a step gives the entry it reaches to the caller
// and answers 0, past the last or before the first entry (a Walked; the
// position then on the last or first entry), 202 for an empty tag, or a
// failure. What the outcome means
// for each mode is decided here once; the families' real differences are
// the fields of SeekOrder.

struct IndexTag;

// A family's step back from the entry its descent gave out: the entry before
// it goes to the caller's `key` and `record` areas (the family's types). 0;
// before the first entry (the first given out); a failure.
using SeekStepBack = Walked (*)(void* key, void* record);

// How a tag's order meets the seek modes.
struct SeekOrder {
    // The tag is descending (kTagDescending). Mode 13 steps back from the
    // entry after the key only on an ascending tag, in every family.
    bool descendingTag;
    // The descent walks a descending tag in its descending order (dBASE,
    // Clipper): "below" and "above" are then read in that order, and so is
    // running past the end. A FoxPro descending tag keeps and searches its
    // keys ascending: modes 11, 12, 14, 15 and the end answer as on an
    // ascending tag (false).
    bool descendingWalk;
    // Mode 1 steps back from the entry after the key on a descending tag too
    // (dBASE, FoxPro); the Clipper reader answers the entry after the key.
    bool equalStepsBackWhenDescending;
};

// True for the seek modes named above (1, 2, 11-15); a seek in another mode
// answers the entry it reaches with 0, or kPastEnd.
bool SeekModeNamed(int32_t mode);

// The comparison of the search key with an entry's key (negative, 0,
// positive: the search key sorts before, with, after it) turned into the
// walk's order and the mode: negative, the answer lies at or before the
// entry; positive, after it. Equal keys stay 0 except mode 15 (after, or
// before on a descending walk) and mode 11 on a descending walk (after).
int32_t SeekDirection(int32_t compared, int32_t mode, bool descendingWalk);

// The answer when the descent has stopped on the first entry after the search
// key (already given out): 204 for modes 1, 2 and 11 to 13; 0 for modes 14
// and 15, whose entry it is (on a descending walk the entry before it, 204
// when there is none); `unnamed` for the other modes.
int32_t SeekAfterKey(int32_t mode, bool descendingWalk, int32_t unnamed, SeekStepBack stepBack, void* key,
                     void* record);

// Turns the outcome of a descent (0, 204 on the entry after the key, past the
// last entry, 202, a failure) into the seek's answer for `mode`
// (kSeekRemember removed): modes 1, 11, 12 and 13 first step back from the
// entry after the key where `order` says so, then every mode maps the two
// ends of a walk to its warnings (mode 1: before the first entry 203, past
// the last 204; mode 2: past the last 203; ...; the modes outside the named
// ones: past the last kPastEnd). A failure of the step back is the answer.
int32_t SeekAnswer(const Walked& outcome, int32_t mode, const SeekOrder& order, SeekStepBack stepBack, void* key,
                   void* record);



// Keeps `key` (key length bytes, then a zero byte) and `record` as the tag's
// remembered position.
void RememberPosition(IndexTag* tag, const uint8_t* key, uint32_t record);

// After a seek that answered `rc`: the answer (when `answered`, the caller's
// key and record) becomes the remembered position when the seek asked to
// remember or the file is shared write-through; any answer but 0 ends the
// remembering.
void SeekRemembered(IndexTag* tag, int32_t rc, bool sharedWriteThrough, bool answered, const uint8_t* key,
                    uint32_t record);

// ---------------------------------------------------------------------------
// Page references. A page is known everywhere by the value the tree's own
// entries hold for a child: its page reference. That is the block number in
// MDX and NDX files (file offset = reference << blockShift) and the byte
// offset in NTX and FoxPro files. The pool, the path stack and the tag and
// file records below hold page references only and never convert them; each
// family's page loader turns one into a file offset.

// One level of a tag's position: the page visited and the entry taken in it.
struct PathEntry {
    int32_t pageRef;
    int16_t index;
};

// The pool's bookkeeping sizes (IndexFile::heldInSlot, heldAtLevel).
constexpr int kPoolFilterSlots = 1024;
constexpr int kPoolLevelSlots = 32;

// One buffer of a file's page pool.
struct PageBuffer {
    int32_t pageRef;    // reference of the page held
    uint8_t* page;      // page-size area, owned by the buffer
    int16_t owner;      // tag slot that loaded the page; kNoOwner for none
    uint8_t state;      // kPageDirty | kPageHeld
    uint8_t level;      // NTX, FoxPro: the page's depth in its tree (0 root);
                        // kLevelUnknown when not known. Deepest goes first.
    uint32_t fill;      // which read of the file last filled the area
                        // (IndexFile::pageReads then): a decoding of the
                        // page stays valid while it stands
    // A pool with a lookup (IndexFile::lookup): the entries next newer and
    // next older of the same level slot, -1 for none. Unused otherwise.
    int16_t newer;
    int16_t older;
};
constexpr uint8_t kLevelUnknown = 255;

// One open tag. Zero-filled when the tag is opened.
struct IndexTag {
    uint32_t recordMask;       // FoxPro only: compact leaf record-number mask
    uint32_t headerRef;        // page reference of the tag header (NDX 0)
    int32_t rootRef;           // page reference of the root
    PathEntry* path;           // pathDepth entries, level 0 = root
    uint16_t* entryOffsets;    // maxKeys + 1 entries: first-entry offset + i * itemLength
    uint32_t savedRecord;      // record number of the remembered position
    uint8_t* keyBuffer;        // keyLength + 1 bytes: the remembered key
    char* expression;          // key expression, blanks removed, upper-cased
    int16_t currentLevel;      // level of the position; -1 = no position
    uint16_t childOffset;      // where an entry holds its child's page reference
    uint16_t recordOffset;     // ... its record number
    uint16_t keyOffset;        // ... its key
    uint16_t rememberFlag;     // 0x40 of the last seek
    int16_t keyLength;         // 1 to 100
    int16_t pathDepth;         // entries of the path stack
    uint16_t tagFlags;         // kTagUnique | kTagDescending
    int16_t halfPage;          // maxKeys / 2
    int16_t restOfPage;        // maxKeys - halfPage
    int16_t maxKeys;           // keys per page from the tag header
    char name[12];             // 11 characters and a zero byte
    uint8_t dirty;             // the root must be written back
    uint8_t itemLength;        // bytes per entry (unsigned: a stored byte of 128-255 is not negative)
    uint8_t keyType;           // 0 character, 'F', 'D', 'L', 1-6; FoxPro '?' until set
    uint8_t padByte;           // FoxPro only: fill byte of a key's trailing positions
};

// The path stack's invariant in every family: a position is a level of the
// stack (0 <= currentLevel < pathDepth), or none (-1). The families check it
// by assert() where they index the stack by a level (kept in the sanitizer
// builds, compiled out of the release builds).
inline bool PathLevelValid(const IndexTag* tag, int32_t level) { return level >= 0 && level < tag->pathDepth; }
inline bool PathPositionValid(const IndexTag* tag) {
    return tag->currentLevel == -1 || PathLevelValid(tag, tag->currentLevel);
}

// One open index file: the control block of its handle slot.
struct IndexFile {
    uint32_t flags;              // kIndex* bits
    FileHandle file;             // kNoFile while not open
    uint16_t writeThrough;       // last argument of every FileWrite
    char name[80];               // the name as opened, zero-terminated (cut to 79)
    uint8_t lockState;           // kIndexUnlocked or kIndexLocked
    uint32_t firstFreeRef;     // page reference of the first free page (MDX header 36-39)
    uint32_t blocksAvailable;    // MDX header 40-43
    int32_t endRef;            // valid page references are below it: MDX/NDX the
                               // page count, NTX/FoxPro the file size in bytes
    int32_t firstRef;          // lowest valid page reference: MDX 4, NDX 1, FoxPro 512
    IndexTag* tags[kTagSlots];   // tag open in each slot, or null
    PageBuffer* buffers;         // page pool, most recently used first
                                 // (unless it has a lookup, below)
    int16_t bufferCount;         // entries that own a page area
    int16_t buffersInUse;        // leading entries that hold a page
    int16_t tableCapacity;       // entries the table can hold
    int16_t tagCount;            // MDX: tags in use; NDX: 1; FoxPro: 48
    int16_t pageSize;            // bytes per page
    uint16_t blockShift;         // MDX/NDX 9: page reference << 9 = file offset
    uint16_t firstEntryOffset;   // MDX 8, NDX 4, FoxPro 12
    uint16_t foxOptions;         // FoxPro only: the file header's options & 0xE0
    uint8_t headerDirty;         // header fields differ from the file
    uint8_t kind;                // kIndexKindNdx, kIndexKindMdx
    uint8_t tagTableEntries;     // MDX 48, NDX 1
    uint8_t tagEntryLength;      // 32
    uint16_t recordMaskOffset;   // FoxPro only: where a compact leaf keeps its mask
    // The buffer count the caller asked for (or the open's
    // default). It is the pool's minimum: the pool grows by itself up to the
    // kind's limit, so that the upper levels of a tree stay while its leaves
    // come and go.
    int16_t askedBuffers;
    // FoxPro: file header bytes 8-11 as last read (the update counter), valid
    // when headerKnown is 1 (also set by the dBASE kinds, for headerImage).
    uint8_t headerKnown;
    uint32_t headerCounter;
    // MDX, NDX: the header words another writer's change moves (MDX bytes
    // 0-43, NDX 0-7) as last read, valid when headerKnown is 1.
    uint8_t headerImage[44];
    // The pool's own bookkeeping of the pages it holds (IPOOL): how many held
    // pages fall in each slot of kPoolFilterSlots by their page reference (a
    // slot at 0 means the page is not held, without a search of the table),
    // and how many are held at each tree level (the last slot counts every
    // level from kPoolLevelSlots - 1 on, unknown levels too), which names the
    // deepest level held without a search either.
    uint16_t heldInSlot[kPoolFilterSlots];
    uint16_t heldAtLevel[kPoolLevelSlots];
    // A step of a walk on this file defers its header check to the first
    // page it must read from the file (IPOOL): set while that check is still
    // to run; set when it ran and found the file changed. Both are clear
    // outside a step.
    bool checkBeforeRead;
    bool changedInStep;
    // Reads of pages into the pool's areas so far (PageBuffer::fill).
    uint32_t pageReads;
    // Null: the pool's held entries stand most recently used first, and a
    // page is found by a search of them. Set (PoolUseLookup): a page is
    // found through this table, and the entries stay where they are, the
    // order of use kept per level instead (IPOOL.h).
    struct PoolLookup* lookup;
};

// A file opened shared and write-through (in every family): its position
// does not survive between operations, and each one finds the last answer
// again.
inline bool IndexSharedWriteThrough(const IndexFile* file) {
    return (file->flags & (kIndexShared | kIndexWriteThrough)) == (kIndexShared | kIndexWriteThrough);
}

// ---------------------------------------------------------------------------
// Engine-wide current index state (defined in c_all/MOPEN.cpp). Every index
// operation validates its handle and makes the file and tag current; the
// page loader sets the current page values.
extern IndexFile* g_currentIndex;
extern IndexTag* g_currentTag;
extern int16_t g_currentTagSlot;
extern int32_t g_currentPageRef;        // page reference of the current page
extern uint8_t* g_currentPage;          // its bytes

// ---------------------------------------------------------------------------
// Movements, shared by the three families (defined here, as every step of a
// walk runs them: a family's own step and comparison inline into them).

// A movement direction with its ignored low bit cleared; 0 for anything but
// kMoveFirst, kMoveLast, kMoveNext and kMovePrev.
inline int32_t MoveDirection(int32_t direction) {
    direction &= ~1;
    const bool known =
        direction == kMoveFirst || direction == kMoveLast || direction == kMoveNext || direction == kMovePrev;
    return known ? direction : 0;
}
inline bool MoveIsStep(int32_t direction) { return direction == kMoveNext || direction == kMovePrev; }

// The answer of "current" (the entry at the position again): no entry there
// (203), or none found again by the re-seek of a shared write-through file
// (past the last entry), answers 204.
inline int32_t CurrentAnswer(const Walked& walked) {
    return (walked.code == XB_W_NO_MORE_KEYS || walked.pastLast()) ? XB_W_KEY_NOT_FOUND : walked.code;
}

// After a movement that answered `rc`: a step (next, previous) of a tag whose
// last seek asked to remember answers 204 when its key differs from the one
// remembered (`differs(key, remembered, tag)`, the family's comparison, is
// non-zero), and the answer becomes the remembered one; otherwise a shared
// write-through file remembers the answer. Only an `answered` key is kept.
// The remembering itself ends when the operation's result is not 0
// (SeekRemembered or the family's end of operation).
template <typename KeyDiffers>
int32_t MoveRemembered(IndexTag* tag, int32_t rc, bool step, bool sharedWriteThrough, bool answered,
                       const uint8_t* key, uint32_t record, KeyDiffers differs) {
    if (step && tag->rememberFlag) {
        const bool changed = differs(key, tag->keyBuffer, tag) != 0;
        if (answered) RememberPosition(tag, key, record);
        if (changed) rc = XB_W_KEY_NOT_FOUND;
    } else if (sharedWriteThrough && answered) {
        RememberPosition(tag, key, record);
    }
    return rc;
}

// Path levels a step can save and put back: a FoxPro tag of 2^31 keys in
// nodes of four keys is 17 levels deep, the deepest Clipper path stack 16.
constexpr int kMaxPathSaved = 20;

// A step of a walk whose header check is deferred to the first page it must
// read from the file (`defer`); when that check found the file changed
// (`changed`, which ends the deferral), the pages the step used are gone and
// the step is taken again from the position it started at. `step()` answers
// as a family's step.
template <typename Step>
Walked StepRetryingOnChange(IndexTag* tag, Step step, void (*defer)(), bool (*changed)()) {
    assert(PathPositionValid(tag));
    PathEntry saved[kMaxPathSaved];
    const int16_t level = tag->currentLevel;
    const bool keep = tag->pathDepth <= kMaxPathSaved;
    if (keep) std::memcpy(saved, tag->path, sizeof(PathEntry) * static_cast<size_t>(tag->pathDepth));
    defer();
    Walked rc = step();
    if (changed()) {
        if (keep) {
            std::memcpy(tag->path, saved, sizeof(PathEntry) * static_cast<size_t>(tag->pathDepth));
            tag->currentLevel = level;
        } else {
            tag->currentLevel = -1;
        }
        rc = step();
    }
    assert(PathPositionValid(tag));
    return rc;
}

// ---------------------------------------------------------------------------
// Seek, movement and "current", once for the three families (MdxSeek,
// FoxSeek, NtxSeek and their movements name their family's SearchFamily).
// The order of every operation is here: handle, header refresh before a
// search, the descent or the walk, what the outcome answers, the remembered
// position, the end of the operation. A family gives its own tree walks and
// its own beginning and end; where the families answer differently by
// design, a field of SearchFamily says so.

// What a movement in a direction outside the four does.
enum class UnknownMove : uint8_t {
    kFailsFirst,        // -212 before the handle is looked at (dBASE)
    kFailsAfterHandle,  // -212 once the tag is current (FoxPro)
    kDoesNothing,       // nothing, and no code is set (Clipper)
};

// A family's part of the search operations. Keys and record numbers go
// through the generic code as the dBASE family's types (uint8_t, uint32_t);
// a family whose record numbers are signed reads the same area as int32_t.
struct SearchFamily {
    // Makes the file and tag of `handle` current: 0, or the failure, stored
    // and traced as the family answers a bad handle.
    int32_t (*select)(int32_t handle);
    // Re-reads the header of a file marked stale before a search: 0, or the
    // failure with the operation already ended by the family.
    int32_t (*refresh)();
    // The body of every seek: the search key in `key` (in mode 2 the record
    // in `*record` too) and the entry reached out. The outcomes SeekAnswer
    // takes; `*resultStands` is set when the seek is to answer the last
    // result as it stands (the family's own rule for the modes outside the
    // named ones).
    Walked (*descend)(uint8_t* key, uint32_t* record, int32_t mode, bool* resultStands);
    // A shared write-through file's position found again before a step: the
    // descent on the remembered key and record (mode 2), the entry found out.
    Walked (*findAgain)(uint8_t* key, uint32_t* record);
    // The first entry (or the last, `last`) with its answer: 0, 202, failures.
    int32_t (*walkEdge)(bool last, uint8_t* key, uint32_t* record);
    // The step to the next entry (or the previous): 0, past the last or
    // before the first entry, 202, failures; `deferred` runs it with the header check of a shared
    // file deferred to its first page read (StepRetryingOnChange).
    Walked (*step)(bool next, bool deferred, uint8_t* key, uint32_t* record);
    // Gives the entry at the position to the caller's areas after a movement
    // that answered 0: the family's walks move the position only. Null when
    // the walks give the entry out themselves.
    int32_t (*giveOut)(uint8_t* key, uint32_t* record);
    // "Current": the entry at the position, or found again on a shared
    // write-through file. 0, 202, 203, past the last entry, 204, failures;
    // `*answered`
    // when the caller's areas then hold a position worth remembering.
    Walked (*current)(uint8_t* key, uint32_t* record, bool* answered);
    // The step back of the seeks (SeekAnswer).
    SeekStepBack stepBack;
    // A stepped-to key against the remembered one (MoveRemembered).
    int32_t (*keysDiffer)(const uint8_t* key, const uint8_t* remembered, const IndexTag* tag);
    // Ends the operation with `rc`: pages given back, the result stored (a
    // failure traced); answers the operation's result.
    int32_t (*end)(int32_t rc);
    // An argument refused before the operation began (-221 a null area,
    // -212 an unknown direction): stored, and traced from the family's module.
    int32_t (*refuse)(int32_t code);

    // Every operation sets the last result to 0 before it looks at its
    // arguments (dBASE); the others leave that to their handle check.
    bool clearsResultFirst;
    UnknownMove unknownMove;
    // SeekOrder's family fields (the tag's own direction comes from it).
    bool descendingWalk;
    bool equalStepsBackWhenDescending;
    // An empty tag (202) leaves the caller's areas as the position to
    // remember (dBASE, FoxPro); the Clipper reader remembers only an entry.
    bool emptyIsAnswered;
    // A movement's warning goes through MoveRemembered as its 0 does
    // (dBASE, Clipper); FoxPro remembers only an entry reached.
    bool warningsRemember;
    // When finding a shared write-through file's position again ends the
    // step (not found, past the end), that answer goes through
    // MoveRemembered too (dBASE).
    bool refoundAnswerRemembers;
    // Finding the position again in an empty tag ends the step (dBASE,
    // FoxPro); the Clipper reader takes the step from there.
    bool emptyEndsFindAgain;
    // A failure leaves the remembering as it was (Clipper); the others end
    // it.
    bool failureKeepsRemembering;
    // A movement, or a "current" of a file not shared write-through, that
    // reached its entry sets no code: the last result stands (Clipper).
    bool entryLeavesResult;
};

// The answer of a step: past the last entry, or before the first, is no
// more keys (203).
inline int32_t StepAnswer(const Walked& walked) {
    return walked.end != WalkEnd::kNone ? XB_W_NO_MORE_KEYS : walked.code;
}

// The start of a seek and of the current entry: the last result cleared
// where the family does, the arguments and the handle checked, the header
// of a stale file read again. Negative when the operation ends there.
template <const SearchFamily& F>
int32_t IndexBegin(int32_t handle, const uint8_t* key, const uint32_t* record) {
    if (F.clearsResultFirst) SetLastResult(XB_OK);
    if (!key || !record) return F.refuse(XB_E_NULL);
    const int32_t rc = F.select(handle);
    if (rc < 0) return rc;
    return F.refresh();
}

template <const SearchFamily& F>
int32_t IndexSeek(int32_t handle, uint8_t* key, uint32_t* record, int32_t mode) {
    int32_t rc = IndexBegin<F>(handle, key, record);
    if (rc < 0) return rc;
    IndexTag* tag = g_currentTag;
    tag->rememberFlag = static_cast<uint16_t>(mode & kSeekRemember);
    mode &= ~kSeekRemember;

    bool resultStands = false;
    const Walked outcome = F.descend(key, record, mode, &resultStands);
    rc = outcome.code;
    if (rc >= 0) {
        const bool descending = (tag->tagFlags & kTagDescending) != 0;
        const SeekOrder order = {descending, descending && F.descendingWalk, F.equalStepsBackWhenDescending};
        rc = SeekAnswer(outcome, mode, order, F.stepBack, key, record);
    }
    if (rc < 0 && F.failureKeepsRemembering) return F.end(rc);
    if (rc >= 0 && resultStands) rc = GetLastResult();
    const bool answered = rc >= 0 && (F.emptyIsAnswered || outcome.code != XB_W_EMPTY);
    SeekRemembered(tag, rc, IndexSharedWriteThrough(g_currentIndex), answered, key, *record);
    return F.end(rc);
}

template <const SearchFamily& F>
int32_t IndexMove(int32_t handle, uint8_t* key, uint32_t* record, int32_t direction) {
    if (F.clearsResultFirst) SetLastResult(XB_OK);
    if (!key || !record) return F.refuse(XB_E_NULL);
    direction = MoveDirection(direction);
    if (!direction && F.unknownMove == UnknownMove::kFailsFirst) return F.refuse(XB_E_INVALID_COMMAND);
    int32_t rc = F.select(handle);
    if (rc < 0) return rc;
    if (!direction && F.unknownMove == UnknownMove::kFailsAfterHandle) return F.refuse(XB_E_INVALID_COMMAND);
    IndexTag* tag = g_currentTag;
    const bool step = MoveIsStep(direction);
    const bool sharedWriteThrough = IndexSharedWriteThrough(g_currentIndex);
    // One refresh rule for every family: a step of a walk (from a position)
    // defers the header check to its first page read; every other movement,
    // a step without a position among them, checks first.
    const bool deferred = step && !sharedWriteThrough && tag->currentLevel >= 0;
    if (!deferred && (rc = F.refresh()) < 0) return rc;

    // The position of a shared write-through file does not survive between
    // operations: a step finds the last answer again first, and some
    // outcomes of that are the step's answer.
    bool refound = false;
    if (step && sharedWriteThrough) {
        const Walked found = F.findAgain(key, record);
        rc = found.code;
        if (rc < 0 || (rc == XB_W_EMPTY && F.emptyEndsFindAgain)) {
            refound = true;
        } else if (direction == kMoveNext && rc == XB_W_KEY_NOT_FOUND) {
            refound = true;
        } else if (direction == kMovePrev && found.pastLast()) {
            rc = XB_W_KEY_NOT_FOUND;
            refound = true;
        }
    }
    if (!refound) {
        switch (direction) {
            case kMoveFirst: rc = F.walkEdge(false, key, record); break;
            case kMoveLast: rc = F.walkEdge(true, key, record); break;
            case kMoveNext: rc = StepAnswer(F.step(true, deferred, key, record)); break;
            case kMovePrev: rc = StepAnswer(F.step(false, deferred, key, record)); break;
            default: rc = XB_OK; break;  // UnknownMove::kDoesNothing
        }
        if (rc == XB_OK && direction && F.giveOut) rc = F.giveOut(key, record);
    }
    const bool remembers = refound ? F.refoundAnswerRemembers : (rc == XB_OK || F.warningsRemember);
    if (rc >= 0 && remembers) {
        const bool answered = direction != 0 && (F.emptyIsAnswered || rc != XB_W_EMPTY);
        rc = MoveRemembered(tag, rc, step, sharedWriteThrough, answered, key, *record, F.keysDiffer);
    }
    if (rc == XB_OK && F.entryLeavesResult) rc = GetLastResult();
    if (rc != XB_OK && !(rc < 0 && F.failureKeepsRemembering)) tag->rememberFlag = 0;
    return F.end(rc);
}

template <const SearchFamily& F>
int32_t IndexCurrent(int32_t handle, uint8_t* key, uint32_t* record) {
    int32_t rc = IndexBegin<F>(handle, key, record);
    if (rc < 0) return rc;
    const bool sharedWriteThrough = IndexSharedWriteThrough(g_currentIndex);
    bool answered = false;
    rc = CurrentAnswer(F.current(key, record, &answered));
    if (rc >= 0 && sharedWriteThrough && answered) RememberPosition(g_currentTag, key, *record);
    if (rc == XB_OK && !sharedWriteThrough && F.entryLeavesResult) rc = GetLastResult();
    return F.end(rc);
}
