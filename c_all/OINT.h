// FoxPro index internals shared by the O* modules: node layouts, the node
// pool, tag loading and the compact-leaf decoder.
//
// A FoxPro index file is a sequence of 512-byte nodes addressed by their byte
// offsets. Headers are little-endian; record numbers and child offsets in
// interior and standard nodes are big-endian.
//
// Tag header (512 bytes at the tag's header offset; offset 0 holds the file
// header, which is also the header of an IDX file's order or of a CDX file's
// tag directory):
//   OFFSET SIZE DESCRIPTION
//        0    4 offset of the root node
//        4    4 offset of the first free node
//        8    4 standard IDX: end of file; compact: not read
//       12    2 key length (1 to 100)
//       14    1 options: 0x01 unique; 0x20 compact; 0x40/0x80 compound
//       16  220 standard IDX: key expression, zero-terminated
//      502    2 compact: order, non-zero = descending
//      506    2 compact: length of the FOR expression in the pool
//      510    2 compact: length of the key expression in the pool
//      512  ... compact: expression pool (key expression first)
//
// Node head, every node kind:
//   OFFSET SIZE DESCRIPTION
//        0    2 attributes: 0x01 root, 0x02 leaf
//        2    2 number of keys
//        4    4 left neighbour (-1 none)
//        8    4 right neighbour (-1 none)
//
// Compact leaf (leaf bit set in a compact-family file):
//       12    2 free bytes
//       14    4 record-number mask
//       18    1 duplicate-count mask
//       19    1 trailing-count mask
//       20    1 bits of record number in each key's info
//       21    1 bits of duplicate count
//       22    1 bits of trailing count
//       23    1 bytes of info per key
//       24  ... one info item per key, in key order: a little-endian bit
//               string of record number, duplicate count, trailing count
//      ...  511 the keys' stored bytes, packed from the node's end, first
//               key last
//
// Interior node of a compact-family file: from 12, one entry per key of key
// length + 8 bytes: the full key, the record number (big-endian) and the
// child's offset (big-endian). The key is the highest key of the child.
// Standard IDX node: from 12, entries of key length + 4 bytes: the key and a
// big-endian number, the record number in a leaf, the child in an interior.
#pragma once

#include "BYTES.h"
#include "FOX.h"
#include "INDEX.h"

constexpr int32_t kFoxNodeSize = 512;
// Tag header fields at their offsets from the header's start.
constexpr int kFoxHeaderRoot = 0;
constexpr int kFoxHeaderFreeNode = 4;
constexpr int kFoxHeaderCounter = 8;       // standard IDX: end of file
constexpr int kFoxHeaderKeyLength = 12;
constexpr int kFoxHeaderOptions = 14;
constexpr int kFoxHeaderExpression = 16;   // standard IDX
constexpr int kFoxHeaderOrder = 502;       // compact: bit 0 set = descending
constexpr int kFoxHeaderForLength = 506;   // compact
constexpr int kFoxHeaderExpressionLength = 510;  // compact
constexpr int kFoxHeaderPool = 512;        // compact: the expression pool
constexpr int kFoxEntryStart = 12;      // first entry of interior and standard nodes
constexpr int kFoxLeafInfoStart = 24;   // first info item of a compact leaf
constexpr uint16_t kFoxAttrLeaf = 0x02;
constexpr uint8_t kFoxOptUnique = 0x01;
constexpr uint8_t kFoxOptCompact = 0x20;
constexpr uint8_t kFoxOptFamily = 0xE0;    // any: a compact-family file
constexpr uint8_t kFoxOptCompound = 0xC0;  // any: a compound file
constexpr int kFoxMinBuffers = 4;
constexpr int kFoxDefaultBuffers = 10;
constexpr int16_t kFoxFirstTagSlot = 1;
constexpr int16_t kFoxLastTagSlot = 47;
constexpr uint8_t kFoxKeyUnknown = '?';

// --- Current file and tag (c_all/OOPEN) --------------------------------------

// Makes the FoxPro file of `handle` current (g_currentIndex). 0 or -213
// (traced here).
int32_t FoxSelectFile(int32_t handle);
// Makes the file and the tag of `tagHandle` current. 0; -213 for a bad file
// handle, -248 for a slot at or above 48 or without a tag (traced here).
int32_t FoxSelectTag(int32_t tagHandle);
// True for a compact-family file (options of the header last loaded).
inline bool FoxCompactFamily(const IndexFile* file) {
    return (file->foxOptions & kFoxOptFamily) != 0;
}

// Reads `count` bytes at `offset` of `file` with one positioned read (the
// last result starts at 0). 0 or the platform's code.
int32_t FoxReadAt(IndexFile* file, uint32_t offset, void* dest, uint32_t count);

// The keys and record numbers of one compact leaf, decoded in one pass when
// a walk first asks for a key of it, so that each step of the walk copies
// its key out instead of decoding the leaf from its first key again. The
// decoding is of the node in the pool area `node` as filled by the file's
// read `fill` (PageBuffer::fill): it stands while that area is not filled
// again. Filled by c_all/OKSEARCH.
constexpr int kFoxMaxLeafKeys = kFoxNodeSize - kFoxLeafInfoStart;  // info items of 1 byte
struct FoxDecodedLeaf {
    const uint8_t* node;  // null: nothing decoded
    uint32_t fill;
    int area;             // the pool area it was found in (the table may move it)
    int keyLength;
    uint8_t pad;
    uint32_t records[kFoxMaxLeafKeys];
    uint8_t keys[kFoxMaxLeafKeys][kMaxKeyLength];
};

// The control block of an open FoxPro file (its handle slot, zero-filled):
// the shared index file record, then the decoded leaf of its walks.
struct FoxFile {
    IndexFile index;
    FoxDecodedLeaf leaf;
};
// The current FoxPro file (valid after FoxSelectFile or FoxSelectTag).
inline FoxFile* CurrentFox() { return reinterpret_cast<FoxFile*>(g_currentIndex); }

// --- Node pool (c_all/OOPEN) --------------------------------------------------

// Makes the node at `offset` current for the current tag: from the pool or
// read from the file, validated against the current tag (FoxCheckNode) when
// it is read, or when another tag read it; `level` is its depth in the tree
// (0 the root, -1 not known), which decides what the pool keeps. A compact
// leaf also gives the tag its record mask.
// 0; -204 for an offset below 512, at or past the end, or not a multiple of
// 512; -206 for a node that fails validation (it is not kept); -5000;
// platform codes.
int32_t FoxLoadPage(int32_t offset, int32_t level = -1);
// Shared write-through files only: forget the position and give the current
// tag's buffers back to the pool. Always 0.
int32_t FoxReleaseTagPages();
// Reads the file header's root, first free node and update counter in one
// read; when they differ from those held (or were never read), forgets every
// node, reads the roots of the open tags again and the end of file, and sets
// `changed`. 0 or platform codes.
int32_t FoxCheckHeader(bool* changed);
// FoxCheckHeader without the answer. 0 or platform codes.
int32_t FoxRefreshHeader();
// A step of a walk trusts the nodes it holds: it defers the header check of
// a shared file to the first node it must read from the file. Between the
// two calls, that read runs FoxCheckHeader first; FoxEndDeferredCheck
// answers true when the check found the file changed (the nodes the step
// used before are forgotten: the step is to be taken again).
void FoxDeferHeaderCheck();
bool FoxEndDeferredCheck();
// Loads the tag whose header lies at `headerOffset` into `slot` of the
// current file (whose handle is `handle`) under `name` and makes it current;
// the tag handle is -1 on failure. 0; -223, -207, -225, -203, platform codes.
int32_t FoxLoadTag(int32_t handle, int16_t slot, uint32_t headerOffset, const char* name,
                   int32_t* tagHandle);
// Writes the tag's dirty nodes and root back (nothing is dirty in a
// read-only engine). 0 or platform codes.
int32_t FoxFlushTagPages(IndexTag* tag);

// --- Node validation and the compact-leaf decoder (c_all/OLEAF) -----------

// Checks a node read for a tag of `keyLength` bytes: its key count fits the
// node; in a compact leaf the bit fields fit the info items, each key's
// duplicate and trailing counts fit the key, and all stored bytes lie between
// the info items and the node's end. After this check the walks need no
// bounds tests of their own. 0 or -206 (traced here).
int32_t FoxCheckNode(const uint8_t* node, bool compact, int keyLength);

inline int FoxKeyCount(const uint8_t* node) { return le16(node + 2); }
inline bool FoxIsLeaf(const uint8_t* node) { return (le16(node) & kFoxAttrLeaf) != 0; }

// Decoding state of one compact leaf.
struct FoxLeafCursor {
    const uint8_t* node;
    int infoSize;       // node byte 23
    int recordBits;     // node byte 20
    int dupBits;        // node byte 21
    uint8_t dupMask;    // node byte 18
    uint8_t trailMask;  // node byte 19
    uint32_t recordMask;// node bytes 14-17
    int nextInfo;       // offset of the next key's info item
    int keyEnd;         // offset just past the next key's stored bytes
    int dup, trail, stored;  // of the key just decoded
    // The info item read in one 8-byte load (infoSize at most 8): the
    // item's bytes, and where its duplicate count starts in them.
    uint64_t itemMask;
    int countByte, countShift;  // recordBits / 8, recordBits % 8
};

// Starts decoding a validated compact leaf from its first key.
void FoxDecodeStart(FoxLeafCursor* cursor, const uint8_t* node);
// Decodes the next key into `key` (key length bytes holding the previous key,
// or the pad byte before the first) and answers its record number.
uint32_t FoxDecodeKey(FoxLeafCursor* cursor, uint8_t* key, int keyLength, uint8_t pad);
// Encodes `key` for a compact leaf with the bit fields of `node` (bytes
// 14-23), after `previous` (the leaf's previous key, or pad bytes before the
// first): the trailing count is the pad bytes at the key's end; the duplicate
// count the beginning shared with `previous`, short of the trailing pad and
// cut back to the start of a blank run it would end inside (unless the run
// starts the key). Writes the info item (node byte 23 bytes) to `info` and
// the duplicate count to `dup`; answers the stored length, the bytes
// key[dup .. dup + stored).
int FoxEncodeKey(const uint8_t* node, const uint8_t* key, const uint8_t* previous, int keyLength, uint8_t pad,
                 uint32_t record, uint8_t* info, int* dup);

// --- Key search internals (c_all/OKSEARCH) --------------------------------

// Copies the key and record number of the entry at the current tag's
// position (the current page must be its node) into `key` (key length bytes,
// and a zero byte for character tags) and `record`. 0 or -206.
int32_t FoxKeyAtPosition(uint8_t* key, int32_t* record);

// --- Compact-leaf fields at their offsets -----------------------------------
// (the layout at the head of this file; read from the start of the node).

// Compact-leaf head (bytes 12-23), one accessor per field. The node
// validation, decoder and encoder that use them are in c_all/OLEAF.
constexpr int kFoxLeafRecordMaskOffset = 14;
constexpr int kFoxLeafDupMaskOffset = 18;
constexpr int kFoxLeafTrailMaskOffset = 19;
constexpr int kFoxLeafRecordBitsOffset = 20;
constexpr int kFoxLeafDupBitsOffset = 21;
constexpr int kFoxLeafTrailBitsOffset = 22;
constexpr int kFoxLeafInfoSizeOffset = 23;
inline uint32_t FoxLeafRecordMask(const uint8_t* node) { return le32(node + kFoxLeafRecordMaskOffset); }
inline uint8_t FoxLeafDupMask(const uint8_t* node) { return node[kFoxLeafDupMaskOffset]; }
inline uint8_t FoxLeafTrailMask(const uint8_t* node) { return node[kFoxLeafTrailMaskOffset]; }
inline int FoxLeafRecordBits(const uint8_t* node) { return node[kFoxLeafRecordBitsOffset]; }
inline int FoxLeafDupBits(const uint8_t* node) { return node[kFoxLeafDupBitsOffset]; }
inline int FoxLeafTrailBits(const uint8_t* node) { return node[kFoxLeafTrailBitsOffset]; }
inline int FoxLeafInfoSize(const uint8_t* node) { return node[kFoxLeafInfoSizeOffset]; }
