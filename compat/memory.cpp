// Win32 global memory blocks over the C heap. A handle is a small record
// that owns the block, so it stays valid when GlobalReAlloc moves the block;
// each block begins with the address of its handle record, so that
// GlobalHandle can find it from the address GlobalLock gave.
#include "windows.h"

#include <cstdlib>
#include <cstring>

namespace {

struct GlobalRecord {
    unsigned char* block;  // the back pointer, then the caller's bytes
    SIZE_T size;
    UINT locks;
};

// The back pointer takes 8 bytes so the caller's bytes stay 8-byte aligned.
constexpr size_t kHeader = 8;

GlobalRecord* Record(HGLOBAL memory) { return static_cast<GlobalRecord*>(memory); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    GlobalRecord* r = static_cast<GlobalRecord*>(std::malloc(sizeof(GlobalRecord)));
    if (!r) return nullptr;
    r->block = static_cast<unsigned char*>(
        (flags & GMEM_ZEROINIT) ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes));
    if (!r->block) {
        std::free(r);
        return nullptr;
    }
    std::memcpy(r->block, &r, sizeof r);
    r->size = bytes;
    r->locks = 0;
    return r;
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    GlobalRecord* r = Record(memory);
    if (!r) return nullptr;
    // Windows moves a locked block only when it is not movable; keep it simple
    // and refuse to move a locked block, as Windows does for GMEM_MOVEABLE.
    if (r->locks && bytes > r->size) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::realloc(r->block, kHeader + bytes));
    if (!block) return nullptr;
    if ((flags & GMEM_ZEROINIT) && bytes > r->size) std::memset(block + kHeader + r->size, 0, bytes - r->size);
    r->block = block;
    r->size = bytes;
    return r;
}

LPVOID GlobalLock(HGLOBAL memory) {
    GlobalRecord* r = Record(memory);
    if (!r) return nullptr;
    ++r->locks;
    return r->block + kHeader;
}

// TRUE while the block stays locked, FALSE when this unlock released it.
BOOL GlobalUnlock(HGLOBAL memory) {
    GlobalRecord* r = Record(memory);
    if (!r || r->locks == 0) return FALSE;
    return --r->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    GlobalRecord* r = Record(memory);
    if (!r) return nullptr;
    std::free(r->block);
    std::free(r);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    GlobalRecord* r = Record(memory);
    return r ? r->size : 0;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    if (!pointer) return nullptr;
    GlobalRecord* r;
    std::memcpy(&r, static_cast<const unsigned char*>(pointer) - kHeader, sizeof r);
    return r;
}
