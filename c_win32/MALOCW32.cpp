// Platform memory layer: zero-filled blocks from the standard library.
#include <cstdlib>
#include <cstring>

#include "../c_all/ENGINE.h"
#include "FAULT.h"

namespace {
// Blocks handed out and not yet freed: a close that forgets a block shows up
// here (the leak check under emulation, where no sanitizer can count them).
int32_t g_liveBlocks = 0;
}

int32_t MemLiveCount() { return g_liveBlocks; }

int32_t MemAlloc(void* pointerVariable, uint32_t size) {
    if (!pointerVariable) return XB_FAIL(XB_E_NULL);
    void* block = FAULT_HIT(FAULT_ENGINE_ALLOC) ? nullptr : std::calloc(1, size ? size : 1);
    if (!block) return XB_FAIL(XB_E_MEMORY);
    std::memcpy(pointerVariable, &block, sizeof block);
    ++g_liveBlocks;
    return XB_OK;
}

int32_t MemResize(void* pointerVariable, uint32_t size) {
    if (!pointerVariable) return XB_FAIL(XB_E_NULL);
    void* old = nullptr;
    std::memcpy(&old, pointerVariable, sizeof old);
    void* block = FAULT_HIT(FAULT_ENGINE_ALLOC) ? nullptr : std::realloc(old, size ? size : 1);
    if (!block) return XB_FAIL(XB_E_MEMORY);
    std::memcpy(pointerVariable, &block, sizeof block);
    return XB_OK;
}

int32_t MemFree(void* block) {
    if (block) --g_liveBlocks;
    std::free(block);
    return XB_OK;
}
