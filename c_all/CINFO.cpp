// Clipper index: the information record.
#include <cstring>

#include "NTX.h"

// Fills the caller's record from the selected NTX file and its first tag: name, mode bits, key
// size and flags, decimals, lock state and key expression.
int32_t NtxInfo(int32_t handle, NtxInfoRecord* info) {
    if (!info) return XB_FAIL(XB_E_NULL);
    NtxFile* n = NtxSelect(handle);
    if (!n) return XB_TRACE(XB_E_INVALID_HANDLE);
    const IndexFile* f = &n->index;
    const IndexTag* k = f->tags[0];

    std::memcpy(info->name, f->name, kNtxNameBytes);
    // Only the low three bits are rebuilt (1 read-only, 2 shared, 4 write-through); the caller's
    // other bits stay.
    uint32_t flags = info->flags & ~7u;
    if (f->flags & kIndexReadOnly) flags |= 1;
    if (f->flags & kIndexShared) flags |= 2;
    if (f->flags & kIndexWriteThrough) flags |= 4;
    info->flags = flags;
    info->keyLength = k->keyLength;
    info->keyType = '?';  // an NTX file does not record its key's type
    info->keyFlags = k->tagFlags & (kTagUnique | kTagDescending);
    // A key expression beginning with DESCEND also reports descending.
    if (std::strncmp(k->expression, "DESCEND", 7) == 0) info->keyFlags |= kTagDescending;
    info->keyDecimals = n->keyDecimals;
    info->lockState = f->lockState;
    const size_t length = std::strlen(k->expression);
    info->expressionLength = static_cast<int32_t>(length);
    // The reported length is the full one, but the copy stops at the area's size.
    std::memset(info->expression, 0, sizeof info->expression);
    std::memcpy(info->expression, k->expression,
                length < sizeof info->expression ? length : sizeof info->expression);
    return GetLastResult();
}
