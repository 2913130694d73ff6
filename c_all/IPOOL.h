// The page pool and the path stack shared by the three index families (M:
// MDX and NDX, O: FoxPro, C: Clipper NTX). Internal to the index modules.
//
// An index file's pool (IndexFile::buffers) is a table of tableCapacity
// entries; the first bufferCount own a page area of pageSize bytes, and of
// those the first buffersInUse hold a page, most recently used first. A page
// is found by its page reference (PageBuffer::pageRef: see INDEX.h).
// askedBuffers is the count the caller asked for: a minimum, for the pool
// grows by itself up to its family's limit when a page of known tree level
// must be read. When a page must give
// its buffer up, the one deepest in its tree goes, the least recently used of
// those: a seek passes the root and the upper levels far more often than any
// one page below them, so they stay and a random seek reads only the pages
// below them.
//
// The read itself and the check of a page read stay with each family: it
// passes them in a PoolFamily.
//
// A pool with a lookup (PoolUseLookup; the Clipper family's) keeps the same
// rule at a cost that does not grow with the pool: a page is found through a
// hash table of the page references held, and instead of standing most
// recently used first in the table, the held entries stay where they were
// read and each level slot keeps its own order of use (a list through
// PageBuffer::newer and older). The deepest level's least recently used page
// is then the oldest of its list. The table's entries are unordered: entry 0
// is not the current page.
#pragma once

#include "INDEX.h"

// What a family lends the pool.
struct PoolFamily {
    // Most pages the pool may grow to by itself (it never shrinks below the
    // count asked for; a write-through file never grows).
    int16_t limit;
    // Reads the page at `pageRef` into `page` and checks it as far as the
    // family checks a page before keeping it. 0 or a failure (stored and
    // traced by the family).
    int32_t (*read)(IndexFile* file, int32_t pageRef, uint8_t* page);
    // Writes a dirty page back before its buffer is reused. Never reached:
    // nothing marks a page dirty. Null for a family without write-back.
    int32_t (*write)(IndexFile* file, int32_t pageRef, const uint8_t* page);
};

// The lookup of a pool: the hash table of the held entries by page
// reference (linear probing; each slot the entry's index + 1, 0 empty) and,
// per level slot, the newest and the oldest held entry (-1 none).
struct PoolLookup {
    uint32_t slotCount;   // a power of two, at least twice the table capacity
    uint32_t shift;       // 32 - log2(slotCount): a hash's top bits name its slot
    int16_t* slots;
    int16_t newest[kPoolLevelSlots];
    int16_t oldest[kPoolLevelSlots];
};

// Gives a pool just built a lookup (every page it held is forgotten). False
// when the table cannot be had (the last result is then -203, traced here).
bool PoolUseLookup(IndexFile* file);

// Builds a pool of `wanted` page areas in a table of max(`capacity`,
// `wanted`) entries, stopping at the first area that cannot be had; the
// count obtained becomes askedBuffers. The last result is as it was on entry
// unless the build fails: -203 (traced here) for no table or fewer than
// `minimum` areas.
int32_t PoolBuild(IndexFile* file, int16_t wanted, int16_t capacity, int16_t minimum);
// Frees every page area, the table and the lookup; the pool is empty.
void PoolFree(IndexFile* file);
// Room in the table for `count` entries (entries kept, new ones empty).
// False when the table cannot be had (the last result is then -203).
bool PoolWidenTable(IndexFile* file, int32_t count);
// One more page area at the end of the pool (the table must have room).
// False when it cannot be had (the last result is then -203).
bool PoolAddBuffer(IndexFile* file);
// Frees the last page area of the pool (whatever it holds; with a lookup,
// when every area holds a page, the page the keep rule gives up goes and
// its area is the one freed).
void PoolRemoveLast(IndexFile* file);

// The pool entry that holds `pageRef`, or -1.
int PoolFind(const IndexFile* file, int32_t pageRef);
// Makes `pageRef` the current page (g_currentPageRef, g_currentPage) and
// entry 0 of the pool (without a lookup; with one, the newest of its level):
// entry `found` (PoolFind's
// answer) when it holds it, else read into a buffer chosen by the keep rule
// above for a page of tree level `level` (0 the root, -1 not known), owned
// by the current tag slot. A page that fails its read or its check is not
// kept. 0 or the family's failure.
int32_t PoolLoad(IndexFile* file, const PoolFamily& family, int found, int32_t pageRef, int32_t level);
// Gives up entry `index`: it moves to the end of the pool holding nothing
// (with a lookup: the last held entry takes its place, and it becomes the
// first entry that holds nothing). The current page is forgotten.
void PoolDrop(IndexFile* file, int index);
// Gives back every page the tag in `slot` loaded.
void PoolReleaseOwner(IndexFile* file, int16_t slot);
// Forgets every page (the file changed under them).
void PoolForgetAll(IndexFile* file);

// A step of a walk on a shared file trusts the pages it holds and defers the
// header check to the first page it must read from the file. Between
// PoolDeferHeaderCheck and PoolEndDeferredCheck on the file, PoolRunDeferredCheck
// (called by the family's page loader before such a read) runs `check` once
// and remembers in the file whether it found the file changed;
// PoolEndDeferredCheck answers that (the pages the step used before are then
// forgotten: the step is to be taken again). 0 or the check's failure.
void PoolDeferHeaderCheck(IndexFile* file, bool pending);
// A page loader's first step: `*found` is PoolFind's answer; when the page
// must be read from the file, a deferred check runs first, and `*changed`
// tells whether it found the file changed (the loader then starts again:
// every page was forgotten and the bounds may have moved). 0 or the check's
// failure.
int32_t PoolFindForLoad(IndexFile* file, int32_t pageRef, int32_t (*check)(bool* changed), int* found,
                        bool* changed);
int32_t PoolRunDeferredCheck(IndexFile* file, int32_t (*check)(bool* changed), bool* changed);
bool PoolEndDeferredCheck(IndexFile* file);

// ---------------------------------------------------------------------------
// Parts of an index file's and a tag's life the families share.

// The flags an open mode gives an index file just opened (FileOpen has set
// read-only and shared): write-through (and the write-through argument of
// every write), locking on a shared file, and a shared file's header check
// before a search.
void IndexOpenFlags(IndexFile* file, uint32_t mode);
// Completes a tag record whose layout fields are set (key length, item
// length, max keys, path depth): its expression in the one form the engine
// keeps (blanks removed, letters upper-cased), its key buffer, the offsets of
// its entries in a page (entries of item length bytes from `entryStart`; no
// table for a negative start) and its path stack, with no position. 0, or
// -203 with what it took left for FreeTagRecord.
int32_t TagBuild(IndexTag* tag, const char* expression, int32_t entryStart);
// Frees what a tag record owns (path stack, entry offsets, key buffer,
// expression) and the record. Null does nothing.
void FreeTagRecord(IndexTag* tag);

// Levels of path stack a tree needs whose pages have at least `fanout`
// children (or entries) each: one more than the times 1 must be multiplied by
// `fanout` to reach 2147483647 / `divisor`, the most keys the engine can count.
// The families pass (half page + 1, the same) for dBASE, (half page, the
// same) for FoxPro and (half page, half page + 1) for NTX. `fanout` is at
// least 2.
int16_t PathDepth(int32_t fanout, int32_t divisor);
