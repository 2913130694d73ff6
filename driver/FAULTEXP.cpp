// The failure switch as the tests reach it: exports of the test library
// only (built with ACTDRV_FAULTS under its own name), taken by name as the
// driver's own exports are. The shipped library holds nothing of this file.
//
//   FaultSwitchSet(kind, nth, how)  arms the switch (c_win32/FAULT.h): the
//                                   nth call of the kind from now fails
//   FaultSwitchCount(kind)          calls of the kind since it was armed
//   FaultSwitchFailed()             calls made to fail since then
//   FaultSwitchHeld(counts)         what is held now, in kFaultHeld order
#ifdef ACTDRV_FAULTS

#include "../c_all/ENGINE.h"
#include "DRIVER.h"

namespace {
// The order of FaultSwitchHeld's counts.
enum FaultHeld : int32_t {
    kHeldDriverBlocks,   // DriverAlloc blocks
    kHeldEngineBlocks,   // MemAlloc blocks
    kHeldHandles,        // engine handle slots in use
    kHeldGlobalBlocks,   // note lists and joined note texts
    kHeldOpenFiles,      // files opened and not closed
    kHeldTempFiles,      // note-list files made and not deleted
    kHeldCount
};
}  // namespace

ACTDRV_EXPORT void ACTDRV_CALL FaultSwitchSet(int32_t kind, uint32_t nth, uint32_t how) {
    FaultSwitchArm(kind, nth, how);
}

ACTDRV_EXPORT uint32_t ACTDRV_CALL FaultSwitchCount(int32_t kind) { return FaultSwitchCalls(kind); }

ACTDRV_EXPORT uint32_t ACTDRV_CALL FaultSwitchFailed() { return FaultSwitchFired(); }

ACTDRV_EXPORT void ACTDRV_CALL FaultSwitchHeld(int32_t* counts) {
    if (!counts) return;
    counts[kHeldDriverBlocks] = DriverLiveCount();
    counts[kHeldEngineBlocks] = MemLiveCount();
    counts[kHeldHandles] = UsedHandleCount();
    counts[kHeldGlobalBlocks] = DriverGlobalLiveCount();
    counts[kHeldOpenFiles] = FaultSwitchOpenFiles();
    counts[kHeldTempFiles] = FaultSwitchTempFiles();
    static_assert(kHeldCount == 6, "the tests read six counts");
}

#endif  // ACTDRV_FAULTS
