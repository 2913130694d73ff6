// Internals shared by the dBASE index modules (MOPEN, MINFO, MTINFO, MTEXPR,
// NINFO, MKSEARCH): handle selection, the page pool and the tag loader.
#pragma once

#include "BYTES.h"
#include "INDEX.h"
#include "MDX.h"

// A tag handle's parts.
inline int32_t TagSlotOf(int32_t tagHandle) { return static_cast<int32_t>(static_cast<uint32_t>(tagHandle) >> 16); }
inline int32_t FileOfTag(int32_t tagHandle) { return static_cast<int32_t>(static_cast<uint32_t>(tagHandle) & 0xFFFFu); }

// Makes the index file of `handle` current. Null, with the last result at
// -213 (not traced), when the handle is not an open dBASE index.
IndexFile* MdxSelectFile(int32_t handle);
// Makes the file and tag of `tagHandle` current: the slot must hold a tag, be
// at least 1 (MDX) or 0 (NDX) and not above the tag count. 0, or -213 / -248
// stored as the last result (not traced).
int32_t MdxSelectTag(int32_t tagHandle);

// Makes page `block` of the current file current (g_currentPage ...),
// reading it into the pool when it is not there; `level` is the page's depth
// in its tree (0 the root, -1 not known), which decides what the pool keeps
// (IPOOL.h). -204 for a block outside the file; the platform's codes.
int32_t MdxLoadPage(int32_t block, int32_t level = -1);
// Shared write-through files only: forgets the current tag's position and
// gives its pool pages back. Does nothing otherwise.
void MdxReleaseTagPages();
// Checks whether another writer changed the current file (the rule is
// explained at the definition, MOPEN): when it did, takes the header numbers
// again, forgets every page held and reads the tags' roots again.
int32_t MdxRefreshHeader();
// A step of a walk trusts the pages it holds: it defers the header check of
// a shared file to the first page it must read from the file. Between the
// two calls, that read runs the check of MdxRefreshHeader first;
// MdxEndDeferredCheck answers true when the check found the file changed
// (the pages the step used before are forgotten: the step is to be taken
// again).
void MdxDeferHeaderCheck();
bool MdxEndDeferredCheck();
// A step of a forward walk about to enter the child `first` of a page whose
// next children are the pages right after it in the file: reads those
// `count` pages (as pages of tree level `level`) with one positioned read
// into the pool, the deferred header check first as before any page read,
// so that the walk's next steps find them held. Nothing is read when the
// first is held already, the check found the file changed, or the run does
// not lie within the file (the page's own load then reads it, or reports
// why it cannot). 0 or the check's failure.
int32_t MdxReadAhead(int32_t first, int32_t count, int32_t level);
// Loads the tag whose header is at `headerRef` into `slot` of the current
// file under `name`, and gives its tag handle (-1 on failure).
int32_t MdxLoadTag(int32_t fileHandle, int16_t slot, uint32_t headerRef, const char* name,
                   int32_t* tagHandle);

// The operations below work on the current file.
int32_t MdxLock();
int32_t MdxUnlock();
// Writes the tag's dirty pages and its root back (a tag that is not dirty
// writes nothing).
int32_t MdxFlushTagData(IndexTag* tag, int16_t slot);
// Copies a flags word into the reported form: 1 read-only, 2 shared,
// 4 write-through; the other bits of `callerBits` are kept.
uint32_t MdxReportFlags(uint32_t fileFlags, uint32_t callerBits);

// ---------------------------------------------------------------------------
// Index page, common layout (all numbers little-endian):
//   OFFSET  SIZE  DESCRIPTION
//   0       2     number of keys in the page
//   2       2/6   not read (MDX: up to the first entry at 8; NDX: at 4)
//   first   item  entries 0 .. count-1, `itemLength` bytes apart
//   first + count*item   the slot after the last key: its child number is
//                 the rightmost child (interior page) or 0 (leaf page)
// Entry: MDX  [0] 4 child or record number, [4] key
//        NDX  [0] 4 child page, [4] 4 record number, [8] key
inline uint16_t PageKeyCount(const uint8_t* page) { return le16(page); }
