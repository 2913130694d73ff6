// Field information: the longest field and each field's name, type, length
// and decimal places.
#include <cstring>

#include "DATA.h"

int32_t DataFieldInfo(int32_t handle, int32_t* longest, DataFieldInformation* fields) {
    if (!longest || !fields) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);

    *longest = d->longest;
    for (int32_t i = 0; i < d->fieldCount; ++i) {
        DataFieldInformation& f = fields[i];
        std::memset(f.name, 0, sizeof f.name);
        std::memcpy(f.name, DataFieldName(d, i), 11);  // zero-terminated within 11 (checked at open)
        f.type = DataFieldType(d, i);
        f.length = DataFieldLength(d, i);
        f.decimals = DataFieldDecimals(d, i);
    }
    return SetLastResult(XB_OK);
}
