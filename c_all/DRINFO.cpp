// Record information: record length, field count and the record buffer.
#include "DATA.h"

int32_t DataRecordInfo(int32_t handle, DataRecordInformation* info) {
    if (!info) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    info->recordLength = DataRecordLength(d);
    info->fieldCount = d->fieldCount;
    info->recordBuffer = d->record;
    return SetLastResult(XB_OK);
}
