// dBASE index files: a tag's key expression.
#include <cstring>

#include "MINT.h"

int32_t MdxTagExpression(int32_t tagHandle, char* text) {
    SetLastResult(XB_OK);
    if (!text) return XB_FAIL(XB_E_NULL);
    int32_t rc = MdxSelectTag(tagHandle);
    if (rc < 0) return XB_FAIL(rc);
    // At most 220 characters and the zero byte (checked when the tag loads).
    std::strcpy(text, g_currentTag->expression);
    return SetLastResult(XB_OK);
}
