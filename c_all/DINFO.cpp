// File information: open flags, name, dialect, memo flag and header bytes.
#include <cstring>

#include "DATA.h"

// Fills `info` from the selected file's control record and header: the caller's flag bits stay
// except read-only, shared and direct, which are set from the open flags. It also copies the name,
// compatibility code, memo flag, lock state and count, header bytes 28, 14 and 15, and the
// last-update bytes 1-3. A null `info` fails before any handle is selected.
int32_t DataInfo(int32_t handle, DataFileInformation* info) {
    if (!info) return XB_FAIL(XB_E_NULL);
    DataFile* d = DataSelect(handle);
    if (!d) return XB_FAIL(XB_E_INVALID_HANDLE);

    uint32_t flags = info->flags & ~(kInfoReadOnly | kInfoShared | kInfoDirect);
    if (d->flags & kDataReadOnly) flags |= kInfoReadOnly;
    if (d->flags & kDataShared) flags |= kInfoShared;
    if (d->flags & kDataDirect) flags |= kInfoDirect;
    info->flags = flags;
    std::memcpy(info->fileName, d->fileName, sizeof info->fileName);
    info->compatibility = d->compatibility;
    info->hasMemo = d->hasMemo;
    info->mdxFlag = static_cast<int8_t>(d->header[28]);
    info->transaction = d->header[14];
    info->encryption = d->header[15];
    std::memcpy(info->updated, d->header + 1, sizeof info->updated);
    info->lockState = d->lockState;
    info->lockCount = d->lockCount;
    return SetLastResult(XB_OK);
}
