// FoxPro nodes as bytes: the validation of a node read from the file, and
// the compact-leaf codec (decoding keys for the searches, encoding them for
// a writer and the tests).
//
// This module reads no file and keeps no state: the node loader (c_all/OOPEN)
// validates each node here before it keeps it, and the searches
// (c_all/OKSEARCH) decode the leaves they were given, so neither of those two
// calls the other through it.
//
// Invariants: every compact-leaf head field is read through the accessors of
// OINT.h at its offset in the node. After FoxCheckNode has passed a node, the
// decoder needs no bounds tests: the info items and every key's stored bytes
// lie between the node's head and its end.
#include <cstring>

#include "OINT.h"

namespace {

// Reads the next info item: the record number, and the duplicate and
// trailing counts into the cursor. The bit string is little-endian: record
// number in the lowest recordBits bits, then the duplicate count, then the
// trailing count.
uint32_t ReadInfo(FoxLeafCursor* c) {
    const uint8_t* info = c->node + c->nextInfo;
    if (c->itemMask && c->nextInfo + 8 <= kFoxNodeSize) {
        // The same bits from one 8-byte load (the item and the bytes after
        // it lie in the node): the item's bytes, the rest masked off.
        c->nextInfo += c->infoSize;
        uint64_t item = 0;
        for (int i = 0; i < 8; ++i) item |= static_cast<uint64_t>(info[i]) << (8 * i);
        item &= c->itemMask;
        const uint32_t bits = static_cast<uint32_t>(item >> (8 * c->countByte)) >> c->countShift;
        c->dup = static_cast<int>(bits & c->dupMask);
        c->trail = static_cast<int>((bits >> c->dupBits) & c->trailMask);
        return static_cast<uint32_t>(item) & c->recordMask;
    }
    c->nextInfo += c->infoSize;
    uint32_t record = 0;
    for (int i = 0; i < c->infoSize && i < 4; ++i) record |= static_cast<uint32_t>(info[i]) << (8 * i);
    int first = c->recordBits / 8;
    uint32_t bits = 0;
    for (int i = 0; i < 4 && first + i < c->infoSize; ++i)
        bits |= static_cast<uint32_t>(info[first + i]) << (8 * i);
    bits >>= c->recordBits % 8;
    c->dup = static_cast<int>(bits & c->dupMask);
    c->trail = static_cast<int>((bits >> c->dupBits) & c->trailMask);
    return record & c->recordMask;
}

}  // namespace

int32_t FoxCheckNode(const uint8_t* node, bool compact, int keyLength) {
    const int count = FoxKeyCount(node);
    if (!(compact && FoxIsLeaf(node))) {
        int itemLength = keyLength + (compact ? 8 : 4);
        if (kFoxEntryStart + count * itemLength > kFoxNodeSize) return XB_FAIL(XB_E_CORRUPTED);
        return XB_OK;
    }
    if (count == 0) return XB_OK;
    const int infoSize = FoxLeafInfoSize(node);
    const int recordBits = FoxLeafRecordBits(node), dupBits = FoxLeafDupBits(node);
    const int trailBits = FoxLeafTrailBits(node);
    if (infoSize < 1 || recordBits > 32 || dupBits > 8 || trailBits > 8 ||
        recordBits + dupBits + trailBits > 8 * infoSize)
        return XB_FAIL(XB_E_CORRUPTED);
    int room = kFoxNodeSize - kFoxLeafInfoStart - count * infoSize;
    if (room < 0) return XB_FAIL(XB_E_CORRUPTED);
    FoxLeafCursor cursor;
    FoxDecodeStart(&cursor, node);
    for (int i = 0; i < count; ++i) {
        ReadInfo(&cursor);
        int stored = keyLength - cursor.dup - cursor.trail;
        if (stored < 0) return XB_FAIL(XB_E_CORRUPTED);
        room -= stored;
        if (room < 0) return XB_FAIL(XB_E_CORRUPTED);
    }
    return XB_OK;
}

void FoxDecodeStart(FoxLeafCursor* cursor, const uint8_t* node) {
    cursor->node = node;
    cursor->recordMask = FoxLeafRecordMask(node);
    cursor->dupMask = FoxLeafDupMask(node);
    cursor->trailMask = FoxLeafTrailMask(node);
    cursor->recordBits = FoxLeafRecordBits(node);
    cursor->dupBits = FoxLeafDupBits(node);
    cursor->infoSize = FoxLeafInfoSize(node);
    cursor->nextInfo = kFoxLeafInfoStart;
    cursor->keyEnd = kFoxNodeSize;
    cursor->dup = cursor->trail = cursor->stored = 0;
    // Items of 1 to 8 bytes (with a record number of at most 32 bits, as a
    // checked node has) are read in one load (ReadInfo); 0 marks others.
    const int size = cursor->infoSize;
    const bool oneLoad = size >= 1 && size <= 8 && cursor->recordBits <= 32;
    cursor->itemMask = !oneLoad ? 0 : (size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1);
    cursor->countByte = cursor->recordBits / 8;
    cursor->countShift = cursor->recordBits % 8;
}

uint32_t FoxDecodeKey(FoxLeafCursor* cursor, uint8_t* key, int keyLength, uint8_t pad) {
    uint32_t record = ReadInfo(cursor);
    cursor->stored = keyLength - cursor->dup - cursor->trail;
    cursor->keyEnd -= cursor->stored;
    if (cursor->stored > 0)
        std::memcpy(key + cursor->dup, cursor->node + cursor->keyEnd, static_cast<size_t>(cursor->stored));
    if (cursor->trail > 0) std::memset(key + keyLength - cursor->trail, pad, static_cast<size_t>(cursor->trail));
    return record;
}

int FoxEncodeKey(const uint8_t* node, const uint8_t* key, const uint8_t* previous, int keyLength, uint8_t pad,
                 uint32_t record, uint8_t* info, int* dup) {
    int trail = 0;
    while (trail < keyLength && key[keyLength - 1 - trail] == pad) ++trail;
    int shared = 0;
    while (shared < keyLength - trail && key[shared] == previous[shared]) ++shared;
    if (shared > 0 && key[shared - 1] == ' ') {
        int start = shared - 1;
        while (start > 0 && key[start - 1] == ' ') --start;
        if (start > 0) shared = start;
    }
    const int recordBits = FoxLeafRecordBits(node);
    const int dupBits = FoxLeafDupBits(node);
    uint64_t bits = (static_cast<uint64_t>(record) & FoxLeafRecordMask(node)) |
                    ((static_cast<uint64_t>(shared) | (static_cast<uint64_t>(trail) << dupBits)) << recordBits);
    for (int i = 0; i < FoxLeafInfoSize(node); ++i) info[i] = i < 8 ? static_cast<uint8_t>(bits >> (8 * i)) : 0;
    *dup = shared;
    return keyLength - shared - trail;
}
