// FoxPro index files: the information record of one open tag.
#include <cstring>

#include "OINT.h"

// Fills `info` from the open tag: name, key length, key type, flags (128
// unique; 0x400 compact file; 0x100 descending, for compact-family files
// only), expression length and the expression cut to 100 bytes.
// 0; -221, -213, -248.
int32_t FoxTagInfo(int32_t tagHandle, FoxTagInfoRecord* info) {
    if (!info) return XB_FAIL(XB_E_NULL);
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    const IndexTag* tag = g_currentTag;
    const uint16_t options = g_currentIndex->foxOptions;
    std::memcpy(info->name, tag->name, sizeof info->name);
    info->keyLength = tag->keyLength;
    info->keyType = tag->keyType;
    info->flags = (tag->tagFlags & kTagUnique) ? kFoxInfoUnique : 0;
    if (options & kFoxOptCompact) info->flags |= kFoxInfoCompact;
    if ((options & kFoxOptFamily) && (tag->tagFlags & kTagDescending)) info->flags |= kFoxInfoDescending;
    size_t length = std::strlen(tag->expression);
    info->expressionLength = static_cast<int32_t>(length);
    size_t copy = length + 1 < sizeof info->expression ? length + 1 : sizeof info->expression;
    std::memset(info->expression, 0, sizeof info->expression);
    std::memcpy(info->expression, tag->expression, copy);
    return SetLastResult(XB_OK);
}
