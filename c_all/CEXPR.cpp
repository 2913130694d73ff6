// Clipper index: the key expression.
#include <cstring>

#include "NTX.h"

int32_t NtxExpression(int32_t handle, char* text) {
    if (!text) return XB_FAIL(XB_E_NULL);
    NtxFile* f = NtxSelect(handle);
    if (!f) return XB_TRACE(XB_E_INVALID_HANDLE);
    // The stored expression came from a 256-byte header field with its zero,
    // and normalising only removes characters: it fits the caller's 256 bytes.
    std::strcpy(text, f->index.tags[0]->expression);
    return SetLastResult(XB_OK);
}
