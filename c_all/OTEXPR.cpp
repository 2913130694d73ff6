// FoxPro index files: a tag's key expression.
#include <cstring>

#include "OINT.h"

// Copies the tag's key expression (blanks removed, upper-cased) with its
// zero byte; the area needs room for 220 bytes. 0; -221, -213, -248.
int32_t FoxTagExpression(int32_t tagHandle, char* expression) {
    if (!expression) return XB_FAIL(XB_E_NULL);
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    std::strcpy(expression, g_currentTag->expression);
    return SetLastResult(XB_OK);
}
