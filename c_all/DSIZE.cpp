// The record count of a data file, refreshed from the file for shared opens.
#include "DATA.h"

int32_t DataRefreshCount(DataFile* data) {
    if (!data) return XB_FAIL(XB_E_NULL);
    int32_t count = 0;
    if (data->compatibility == kCompatClipper5 || data->compatibility == kCompatClipper6) {
        // These dialects trust the file size, not the header's count.
        uint32_t size = 0;
        int32_t rc = FileSize(data->file, &size);
        if (rc < 0) return XB_TRACE(rc);
        count = static_cast<int32_t>((static_cast<int64_t>(size) - DataHeaderLength(data)) / DataRecordLength(data));
    } else {
        // One positioned read. The record reader asks for it only when a
        // record lies beyond the count or a block is filled (DRGET).
        uint8_t bytes[4];
        int32_t rc = FileReadAt(data->file, 4, bytes, sizeof bytes);
        if (rc < 0) return XB_TRACE(rc);
        count = static_cast<int32_t>(le32(bytes));
    }
    put_le32(data->header + 4, static_cast<uint32_t>(count));
    return SetLastResult(XB_OK);
}

int32_t DataRecordCount(int32_t handle, int32_t* count) {
    if (!count) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);
    int32_t rc = XB_OK;
    if (d->flags & kDataRefresh) {
        rc = DataRefreshCount(d);
        if (rc < 0) XB_TRACE(rc);
    }
    *count = DataRecordCountOf(d);
    return SetLastResult(rc);
}
