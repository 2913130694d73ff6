// FoxPro key search: setting a tag's key type.
#include "OINT.h"

// Stores the type (bit 0x20 cleared, so lower case is accepted) and its pad
// byte: a blank for 'C', 0 for 'N', 'D', 'L' and 1 to 6. Any other type is
// stored all the same and gives -222. -213, -248 for a bad handle.
int32_t FoxSetKeyType(int32_t tagHandle, int32_t type) {
    int32_t rc = FoxSelectTag(tagHandle);
    if (rc < 0) return XB_TRACE(rc);
    uint8_t stored = static_cast<uint8_t>(type & ~0x20);
    IndexTag* tag = g_currentTag;
    tag->keyType = stored;
    if (stored == 'C') {
        tag->padByte = ' ';
    } else if ((stored >= 1 && stored <= 6) || stored == 'D' || stored == 'L' || stored == 'N') {
        tag->padByte = 0;
    } else {
        return XB_FAIL(XB_E_KEY_TYPE);
    }
    return SetLastResult(XB_OK);
}
