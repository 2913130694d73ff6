// dBASE index files: the tag-information query.
#include <cstring>

#include "MINT.h"

// Fills `info` with the tag's description once MdxSelectTag has made it g_currentTag, returning
// the selection's failure otherwise and XB_E_NULL for a null record. A key type of 0 is reported
// as 'C', descending as 0 or 1, and the expression is copied with its zero byte only when that
// fits the field.
int32_t MdxTagInfo(int32_t tagHandle, MdxTagInfoRecord* info) {
    SetLastResult(XB_OK);
    if (!info) return XB_FAIL(XB_E_NULL);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    const IndexTag* t = g_currentTag;
    std::memcpy(info->name, t->name, sizeof info->name);
    info->keyLength = t->keyLength;
    info->keyType = t->keyType == 0 ? 'C' : t->keyType;
    info->tagFlags = t->tagFlags;
    int32_t length = static_cast<int32_t>(std::strlen(t->expression));
    info->expressionLength = length;
    info->descending = (t->tagFlags & kTagDescending) ? 1 : 0;
    // The expression with its zero byte, cut to the field.
    size_t copy = static_cast<size_t>(length) + 1 < sizeof info->expression
                      ? static_cast<size_t>(length) + 1 : sizeof info->expression;
    std::memcpy(info->expression, t->expression, copy);
    return SetLastResult(XB_OK);
}
