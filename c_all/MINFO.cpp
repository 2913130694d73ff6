// dBASE index files: the file-information query.
#include <cstring>

#include "MINT.h"

// Fills the caller's record from the open dBASE index of `handle` (tag count, flags in reported
// form with the record's other flag bits kept, all 80 name bytes, lock state), failing first on a
// null record, then on an unknown handle.
int32_t MdxFileInfo(int32_t handle, MdxFileInfoRecord* info) {
    SetLastResult(XB_OK);
    if (!info) return XB_FAIL(XB_E_NULL);
    IndexFile* f = MdxSelectFile(handle);
    if (!f) return XB_FAIL(XB_E_INVALID_HANDLE);
    info->tagCount = f->tagCount;
    info->flags = MdxReportFlags(f->flags, info->flags);
    std::memcpy(info->name, f->name, sizeof info->name);
    info->lockState = f->lockState;
    return SetLastResult(XB_OK);
}
