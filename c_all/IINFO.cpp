// FoxPro index files: the information record of a single index (an IDX
// file's order, or any open tag).
#include <cstring>

#include "OINT.h"

// Fills `info`: file name, the file's flags (1 read-only, 2 shared, 4
// write-through; the caller's other bits kept), key length, key type, tag
// flags as FoxTagInfo gives them, lock state, expression length and the
// expression cut to 100 bytes. 0; -221, -213, -248.
int32_t FoxInfo(int32_t tagHandle, FoxInfoRecord* info) {
    if (!info) return XB_FAIL(XB_E_NULL);
    FoxTagInfoRecord tagInfo;
    int32_t rc = FoxTagInfo(tagHandle, &tagInfo);
    if (rc < 0) return XB_TRACE(rc);
    const IndexFile* file = g_currentIndex;
    std::memcpy(info->name, file->name, sizeof info->name);
    info->name[sizeof info->name - 1] = '\0';
    uint32_t flags = info->flags & ~7u;
    if (file->flags & kIndexReadOnly) flags |= 1;
    if (file->flags & kIndexShared) flags |= 2;
    if (file->flags & kIndexWriteThrough) flags |= 4;
    info->flags = flags;
    info->keyLength = tagInfo.keyLength;
    info->keyType = tagInfo.keyType;
    info->tagFlags = tagInfo.flags;
    info->lockState = file->lockState;
    info->expressionLength = tagInfo.expressionLength;
    std::memcpy(info->expression, tagInfo.expression, sizeof info->expression);
    return SetLastResult(XB_OK);
}
