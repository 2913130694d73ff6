// Field name to field number.
#include "DATA.h"

namespace {

// Compares a stored (upper-case) name with `name` ignoring letter case.
bool SameName(const char* stored, const char* name) {
    for (int k = 0;; ++k) {
        uint8_t a = static_cast<uint8_t>(stored[k]);
        uint8_t b = AsciiUpper(static_cast<uint8_t>(name[k]));
        if (a != b) return false;
        if (a == 0) return true;
    }
}

}  // namespace

int32_t DataFieldNumber(int32_t handle, int32_t* field, const char* name) {
    if (!field || !name) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    for (int32_t i = 0; i < d->fieldCount; ++i) {
        if (SameName(DataFieldName(d, i), name)) {
            *field = i;
            return SetLastResult(XB_OK);
        }
    }
    *field = d->fieldCount;
    return XB_FAIL(XB_E_FIELD_NAME);
}
