// Internals shared by the dBASE index modules (MOPEN, NOPEN, MPOOL, MLOCK,
// MINFO, MTINFO, MTEXPR, NINFO, MKSEARCH): the file layouts, handle
// selection, the reads, the page pool, the opens' shared steps and the tag
// loader.
#pragma once

#include "BYTES.h"
#include "INDEX.h"
#include "MDX.h"

// ---------------------------------------------------------------------------
// File layouts (all numbers little-endian).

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

// ---------------------------------------------------------------------------
// Steps the M and N modules share (each defined in the module named).

inline bool MdxIsWriteThrough(const IndexFile* f) { return (f->flags & kIndexWriteThrough) != 0; }
inline bool MdxIsShared(const IndexFile* f) { return (f->flags & kIndexShared) != 0; }

// MPOOL. The file offset of `block`, or -1 when it does not fit a 32-bit
// offset.
int32_t MdxBlockOffset(const IndexFile* f, uint32_t block);
// MPOOL. Reads `count` bytes at `offset` with one positioned read. 0 or the
// platform's code.
int32_t MdxReadAt(IndexFile* f, int32_t offset, void* dest, uint32_t count);
// MPOOL. Reads an MDX tag's root from its tag header; `same` (when given) is
// cleared when it differs from the root held.
int32_t MdxReadRoot(IndexFile* f, IndexTag* t, bool* same);
// MPOOL. Builds the page pool of a file being opened: 10 buffers of page
// size (3 write-through); fewer than 3 is -203.
int32_t MdxBuildPool(IndexFile* f);
// MPOOL. Drops the read-ahead run when it is of `f` (a file closed, or an
// open abandoned).
void MdxForgetReadAhead(const IndexFile* f);

// MOPEN. Steps common to the MDX and NDX opens: handle, mode, platform open,
// flags and name. On failure the handle is -1 and nothing is left open.
int32_t MdxCommonOpen(int32_t* handle, const char* name, uint32_t mode, IndexFile** out);
// MOPEN. Undoes a failed open: closes the OS file, frees pool, tags and
// record, gives the handle back. The first failure's code stays the last
// result, and is answered.
int32_t MdxAbandonOpen(int32_t* handle, IndexFile* f, int32_t code);
// MOPEN. 207 when the file's size is not `expected` (nor expected + 1 when
// `oneExtra`), else 0.
int32_t MdxCheckFileLength(IndexFile* f, uint64_t expected, bool oneExtra);
// NOPEN. Checks the NDX header (the tag header at page 0) in the order of
// its checks and fills file and tag.
int32_t NdxCheckTagHeader(IndexFile* f, IndexTag* t, const uint8_t* h, uint16_t maxKeys);

// MLOCK. The page pool's write of a dirty page and the MDX header's
// write-back (bytes 28-43). Never reached: nothing marks a page or a header
// dirty.
int32_t MdxWritePage(IndexFile* f, int32_t block, const uint8_t* page);
int32_t MdxWriteHeaderBack(IndexFile* f);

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
// explained at the definition, MPOOL): when it did, takes the header numbers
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
