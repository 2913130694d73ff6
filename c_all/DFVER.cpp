// Field-number check.
#include "DATA.h"

// Selects the handle's data file, then accepts only field numbers from 0 to one below its field
// count.
int32_t DataFieldCheck(int32_t handle, int32_t field) {
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    if (field < 0 || field >= d->fieldCount) return XB_FAIL(XB_E_FIELD_COUNT);
    return SetLastResult(XB_OK);
}
