// dBASE III NDX index: the information query.
#include <cstring>

#include "MINT.h"

// Fills `info` for an NDX handle from the selected file and tag: the file's name, flags merged by
// MdxReportFlags with those already in the record, key length and lock state. Key type 0 becomes
// 'C', 1 becomes 'N' and 2 to 6 stay; any other type leaves the record's value. Unique is reported
// as 128, and the expression is cut to the field.
int32_t NdxInfo(int32_t tagHandle, NdxInfoRecord* info) {
    SetLastResult(XB_OK);
    if (!info) return XB_FAIL(XB_E_NULL);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    const IndexFile* f = g_currentIndex;
    const IndexTag* t = g_currentTag;
    std::memcpy(info->name, f->name, sizeof info->name);
    info->flags = MdxReportFlags(f->flags, info->flags);
    info->keyLength = t->keyLength;
    if (t->keyType == 0) info->keyType = 'C';
    else if (t->keyType == 1) info->keyType = 'N';
    else if (t->keyType >= 2 && t->keyType <= 6) info->keyType = t->keyType;
    info->unique = (t->tagFlags & kTagUnique) ? 128 : 0;
    info->lockState = f->lockState;
    int32_t length = static_cast<int32_t>(std::strlen(t->expression));
    info->expressionLength = length;
    size_t copy = static_cast<size_t>(length) + 1 < sizeof info->expression
                      ? static_cast<size_t>(length) + 1 : sizeof info->expression;
    std::memcpy(info->expression, t->expression, copy);
    return SetLastResult(XB_OK);
}
