// The Clipper single-key index (NTX): its control record, key record, page
// buffers and operations.
//
// Modules: COPEN (open, close, page pool, header refresh), CBFRSZ (buffer
// count), CEXPR (key expression), CINFO (information), CKNUM and CKDATE (value
// to key conversions), CKSEARCH (seek and movement).
//
// NTX file layout: a sequence of 1024-byte pages; page 0 is the header. Page
// references are byte offsets from the start of the file. Integers are
// little-endian.
//
// Header (the first kNtxHeaderBytes are read):
//   OFFSET SIZE DESCRIPTION
//      0     2  signature (not checked)
//      2     2  change counter
//      4     4  offset of the root page (>= 1024, < file size, multiple of 1024)
//      8     4  offset of the next free page
//     12     2  item size (= key size + 8)
//     14     2  key size (1 to 100)
//     16     2  key decimals
//     18     2  maximum items per page (= (1020 / (item size + 2)) - 1, made even)
//     20     2  half page (= maximum items / 2)
//     22   256  key expression, zero-terminated
//    278     2  unique flag (non-zero = unique)
//    280     2  descending flag (non-zero = descending)
//    282     1  key type byte: 0 for a character key
//
// Page (1024 bytes):
//   OFFSET SIZE DESCRIPTION
//      0     2  item count n (at most the maximum items per page)
//      2   2*(max+1)  item offset table: entry i is the byte offset, within
//                 the page, of item i; entries 0 to n are used
//   (table)  items, item size bytes each, anywhere in the page
//
// Item (item size bytes):
//   OFFSET SIZE DESCRIPTION
//      0     4  file offset of the child page with the keys sorting before
//               this item's key; 0 in a leaf
//      4     4  record number in the data file
//      8   key size  key
//
// Items 0 to n-1 carry keys; item n carries only the child offset of the keys
// after the last key. Interior items are entries of the order in their own
// right, between the keys of their left child and those of the next child.
#pragma once

#include "BYTES.h"
#include "ENGINE.h"
#include "INDEX.h"

constexpr uint32_t kNtxPageSize = 1024;
constexpr uint32_t kNtxHeaderBytes = 284;
constexpr int32_t kNtxMaxKeySize = 100;
constexpr int32_t kNtxExpressionBytes = 256;
constexpr int32_t kNtxNameBytes = 80;
constexpr int16_t kNtxTableCapacity = 10;  // page-buffer table entries at open
constexpr int16_t kNtxBuffers = 10;        // page buffers at open
constexpr int16_t kNtxDirectBuffers = 3;   // page buffers at open in direct mode
constexpr int16_t kNtxMinBuffers = 3;

// Control-record flags: an NTX file uses the kIndex* bits of IndexFile::flags
// (INDEX.h) under their own names. For it, kIndexWriteThrough is direct mode
// (few buffers, pages forgotten after each search on a shared file),
// kIndexSharedWrite is only kept, and kIndexHeaderStale re-reads the header
// before every search.

// The control record of an open NTX file: the zero-filled block of its
// handle slot (type 7), filled by NtxOpen. The shared index file record comes
// first; an NTX file uses of it: flags, file, writeThrough, name, lockState,
// firstFreeRef (header bytes 8-11), endRef (the file size in bytes: it
// bounds every page load), tags[0] (the key record), the page-buffer table
// and its counts. Of the key record (IndexTag) it uses: rootRef (the root
// page's file offset), path (page offset and item per level), savedRecord,
// keyBuffer, expression, currentLevel, rememberFlag, keyLength, pathDepth,
// tagFlags, halfPage, maxKeys, itemLength and keyType (header byte 282, 0 for
// a character key). A page buffer's block is the file offset of its page.
// Every NTX page carries its own item offset table, so entryOffsets and the
// child, record and key offsets stay unused.
struct NtxFile {
    IndexFile index;
    uint16_t changeCounter;     // header bytes 2-3
    uint8_t changes;            // never set: the engine does not write NTX files
    uint16_t keyDecimals;       // header bytes 16-17
};

// Information record filled by NtxInfo.
struct NtxInfoRecord {
    char name[kNtxNameBytes];
    uint32_t flags;             // 1 read-only, 2 shared, 4 direct; other bits kept
    int32_t keyLength;
    int32_t keyType;            // always '?': the file does not record it
    int32_t keyFlags;           // kTagUnique, kTagDescending
    int32_t keyDecimals;
    int32_t lockState;
    int32_t expressionLength;
    char expression[100];       // with its zero when at most 99 characters
};

// NTX operations use the engine-wide current index state of INDEX.h:
// NtxSelect makes the file g_currentIndex and its key record g_currentTag
// (slot 0); NtxLoadPage sets g_currentPageRef (the page's file offset) and
// g_currentPage. The item offset table of the current page is at
// g_currentPage + 2 (the tag's entryOffsets, the dBASE kinds' fixed entry
// table, stays unused).

// The current NTX file (valid after NtxSelect).
inline NtxFile* CurrentNtx() { return reinterpret_cast<NtxFile*>(g_currentIndex); }

// ---------------------------------------------------------------------------
// Open, close and the page pool (COPEN).

// Opens and checks an NTX file and sets up its page pool. `handle` receives
// the handle, or -1 on failure (nothing is left behind).
// 0; warning 207 when the file size is not a multiple of 1024; -221, -208,
// -214, -246, -218, a read failure, -223, -224, -225, -226, -244, -207, -203.
int32_t NtxOpen(int32_t* handle, const char* name, uint32_t mode);
// Closes the file and frees the control record and everything it owns.
// -213 not an NTX handle; a close failure (nothing freed).
int32_t NtxClose(int32_t handle);
// Makes `handle` the current NTX file; null (last result -213, traced) when
// it is not an NTX handle.
NtxFile* NtxSelect(int32_t handle);
// Makes the page at file offset `page` of the current file current, from the
// pool or read and checked; `level` is the page's depth in the tree (0 the
// root, -1 not known), which decides what the pool keeps. XB_OK; -204
// offset outside the file or not on a page boundary (before any read); -206
// a page whose item count or item offsets do not fit (it is not kept); a
// size or read failure. The last result is not changed on success.
int32_t NtxLoadPage(uint32_t page, int32_t level = -1);
// Re-reads the change counter, root and next free page of the current file
// with one read; when they changed, forgets every page held and reads the
// file size again. XB_OK or a read/size failure.
int32_t NtxRefreshHeader();
// A step of a walk trusts the pages it holds: it defers the header check of
// a shared file to the first page it must read from the file. Between the
// two calls, that read runs NtxRefreshHeader first; NtxEndDeferredCheck
// answers true when the check found the file changed (the pages the step
// used before are forgotten: the step is to be taken again).
void NtxDeferHeaderCheck();
bool NtxEndDeferredCheck();
// End-of-operation clean-up: a shared file in direct mode forgets every page
// and its position. Nothing for any other file.
void NtxReleasePages();

// Page-buffer count (CBFRSZ): operation 0 sets, 1 reports `*count`.
// -221, -213, -212 (count below 3, other operation); warning 209 when not
// every new buffer could be allocated.
int32_t NtxBufferCount(int32_t handle, int32_t* count, int32_t operation);

// Key expression (CEXPR): copies it with its zero into `text` (256 bytes).
int32_t NtxExpression(int32_t handle, char* text);
// Information (CINFO).
int32_t NtxInfo(int32_t handle, NtxInfoRecord* info);

// The numeric key of `value` for the file's key size and decimals (CKNUM):
// key size bytes and a zero into `key`. 0; warning 206 when the value does not
// fit and was rounded over; -233 for NaN and infinities; -221, -213.
int32_t NtxNumberToKey(int32_t handle, char* key, double value);
// The date key of `text` parsed in date format `format` (CKDATE): eight
// digits YYYYMMDD (eight blanks for a blank date) and a zero into `key`
// (9 bytes). 0; -221; the parser's failures.
int32_t NtxDateToKey(char* key, const char* text, int32_t format);

// ---------------------------------------------------------------------------
// Key search (CKSEARCH). `key` must hold key size + 1 bytes; it receives the
// key of the entry answered and `record` its record number.

// Seek modes and movement directions: kSeek* and kMove* of INDEX.h.

// Positions by key. In: `key` the search key (mode 2: `*record` the wanted
// record). 0 found; 202 empty index; 203; 204; 100 (modes 3-10 only); -221,
// -213 and page failures.
int32_t NtxSeek(int32_t handle, char* key, int32_t* record, int32_t mode);
int32_t NtxMove(int32_t handle, char* key, int32_t* record, int32_t direction);
int32_t NtxFirst(int32_t handle, char* key, int32_t* record);
int32_t NtxLast(int32_t handle, char* key, int32_t* record);
// 203 (with the last entry again) at the end of the index.
int32_t NtxNext(int32_t handle, char* key, int32_t* record);
// 203 (with the first entry again) at the start of the index.
int32_t NtxPrev(int32_t handle, char* key, int32_t* record);
// The entry at the position again; 204 without a position.
int32_t NtxCurrent(int32_t handle, char* key, int32_t* record);
