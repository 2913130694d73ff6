// Platform memory layer: zero-filled blocks from the standard library.
#include <cstdlib>
#include <cstring>

#include "../c_all/ENGINE.h"

int32_t MemAlloc(void* pointerVariable, uint32_t size) {
    if (!pointerVariable) return XB_FAIL(XB_E_NULL);
    void* block = std::calloc(1, size ? size : 1);
    if (!block) return XB_FAIL(XB_E_MEMORY);
    std::memcpy(pointerVariable, &block, sizeof block);
    return XB_OK;
}

int32_t MemResize(void* pointerVariable, uint32_t size) {
    if (!pointerVariable) return XB_FAIL(XB_E_NULL);
    void* old = nullptr;
    std::memcpy(&old, pointerVariable, sizeof old);
    void* block = std::realloc(old, size ? size : 1);
    if (!block) return XB_FAIL(XB_E_MEMORY);
    std::memcpy(pointerVariable, &block, sizeof block);
    return XB_OK;
}

int32_t MemFree(void* block) {
    std::free(block);
    return XB_OK;
}
