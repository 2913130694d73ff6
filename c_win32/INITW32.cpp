// Engine start-up and shutdown, the handle table, the last result and the
// error trace. The control blocks are sized by the modules that open them:
// this layer knows no file format.
#include <windows.h>
// <windows.h> maps GetDateFormat to a Win32 call of its own; the engine's
// operation of that name (declared in ENGINE.h) is meant.
#undef GetDateFormat

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../c_all/ENGINE.h"
#include "FAULT.h"
#include "PLATFORM.h"

namespace {

struct HandleSlot {
    void* block;
    uint8_t type;
};

int32_t g_lastResult = 0;
HandleSlot* g_slots = nullptr;
int32_t g_slotCount = 0;
uint16_t g_usedHandles = 0;
CloseRoutine g_closeRoutines[kCloseRoutineCount] = {};

int32_t g_traceMode = 0;
// The trace file name is kept whole: a name cut to a fixed length would send
// the trace to a different file than the one asked for.
char g_traceFile[MAX_PATH + 1] = {};

const char kEngineVersion[] = "4.00 Revision F";

template <typename T>
constexpr T Max(T a, T b) { return a > b ? a : b; }

}  // namespace

LockEntry* g_lockTable = nullptr;
int16_t g_lockCount = 0;
int16_t g_lockCapacity = 0;

int32_t GetLastResult() { return g_lastResult; }

int32_t SetLastResult(int32_t code) {
    g_lastResult = code;
    return code;
}

int32_t StartEngine(int32_t handles, int32_t options) {
    // A second start discards the first start's tables without closing.
    std::free(g_slots);
    g_slots = nullptr;
    std::free(g_lockTable);
    g_lockTable = nullptr;
    g_slotCount = 0;
    g_lockCount = 0;
    g_lockCapacity = 0;

    g_traceMode = 0;
    int32_t format = options & 0xFF;
    SetDateFormat((format >= 2 && format <= 5) ? format : 2);  // last result set again below

    if (handles < 5) return XB_FAIL(XB_E_INVALID_HANDLE);

    std::memset(g_closeRoutines, 0, sizeof g_closeRoutines);
    g_usedHandles = 0;

    if (options & 0x100) handles = static_cast<uint16_t>(SetHandleCount(static_cast<UINT>(handles)));
    int32_t slots = handles - 5;
    if (slots < 0) slots = 0;

    g_slots = static_cast<HandleSlot*>(std::calloc(Max(slots, 1), sizeof(HandleSlot)));
    if (!g_slots) return XB_FAIL(XB_E_MEMORY);
    g_lockTable = static_cast<LockEntry*>(std::calloc(Max(2 * slots, 1), sizeof(LockEntry)));
    if (!g_lockTable) return XB_FAIL(XB_E_MEMORY);

    g_lockCount = 0;
    g_lockCapacity = static_cast<int16_t>(2 * slots);
    g_slotCount = slots;
    return SetLastResult(XB_OK);
}

void StopEngine() {
    for (int32_t h = 0; h < g_slotCount; ++h) {
        uint8_t type = g_slots[h].type;
        if (type != XB_TYPE_FREE && type < kCloseRoutineCount && g_closeRoutines[type]) {
            SetLastResult(XB_OK);
            g_closeRoutines[type](h);
        }
    }
    std::free(g_slots);
    g_slots = nullptr;
    std::free(g_lockTable);
    g_lockTable = nullptr;
    g_slotCount = 0;
    g_usedHandles = 0;
    g_lockCount = 0;
    g_lockCapacity = 0;
    SetLastResult(XB_OK);
}

int32_t AllocHandle(int32_t* handle, int32_t type, uint32_t blockSize, void** block) {
    if (!handle || !block) return XB_FAIL(XB_E_NULL);
    *handle = 0;
    *block = nullptr;
    int32_t slot = 0;
    while (slot < g_slotCount && g_slots[slot].type != XB_TYPE_FREE) ++slot;
    if (slot >= g_slotCount) {
        *handle = -1;
        return XB_FAIL(XB_E_NO_HANDLES);
    }
    if (type < XB_TYPE_DATA || type > XB_TYPE_FOX || blockSize == 0) return XB_FAIL(XB_E_UNKNOWN_SWITCH);
    void* b = FAULT_HIT(FAULT_ENGINE_ALLOC) ? nullptr : std::calloc(1, blockSize);
    if (!b) {
        *handle = -1;
        return XB_FAIL(XB_E_MEMORY);
    }
    g_slots[slot].block = b;
    g_slots[slot].type = static_cast<uint8_t>(type);
    ++g_usedHandles;
    *handle = slot;
    *block = b;
    return SetLastResult(XB_OK);
}

void FreeHandle(int32_t handle) {
    if (handle < 0 || handle >= g_slotCount || g_slots[handle].type == XB_TYPE_FREE) return;
    std::free(g_slots[handle].block);
    g_slots[handle].block = nullptr;
    g_slots[handle].type = XB_TYPE_FREE;
    --g_usedHandles;
}

void* HandleBlock(int32_t handle, int32_t type) {
    if (handle < 0 || handle >= g_slotCount || type == XB_TYPE_FREE || g_slots[handle].type != type) {
        SetLastResult(XB_E_INVALID_HANDLE);
        return nullptr;
    }
    return g_slots[handle].block;
}

void RegisterCloseRoutine(int32_t type, CloseRoutine routine) {
    if (type > 0 && type < kCloseRoutineCount) g_closeRoutines[type] = routine;
}

int32_t HandleSlotCount() { return g_slotCount; }
int32_t UsedHandleCount() { return g_usedHandles; }

int32_t SetTrace(int32_t mode, const char* fileName) {
    g_traceMode = mode;
    if (mode == 1) {
        if (fileName) {
            std::strncpy(g_traceFile, fileName, sizeof g_traceFile - 1);
            g_traceFile[sizeof g_traceFile - 1] = '\0';
        } else {
            g_traceFile[0] = '\0';
        }
    }
    return g_lastResult;
}

void TraceError(const char* source, int32_t line, int32_t code) {
    if (g_traceMode == 0 || g_traceFile[0] == '\0') return;
    // Binary append: each line ends with a single line feed on every system.
    FILE* f = std::fopen(g_traceFile, "ab+");
    if (!f) return;
    std::fprintf(f, "%s\t%d\t%d\n", source ? source : "", static_cast<int>(line), static_cast<int>(code));
    std::fclose(f);
}

int32_t GetEngineVersion(char* buffer) {
    if (!buffer) return XB_FAIL(XB_E_NULL);
    std::memcpy(buffer, kEngineVersion, sizeof kEngineVersion);
    return SetLastResult(XB_OK);
}
