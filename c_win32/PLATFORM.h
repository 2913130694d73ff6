// State shared by the platform modules (c_win32/): the engine-wide lock table
// that StartEngine creates and FileLockRegion keeps.
#pragma once

#include "../c_all/ENGINE.h"

struct LockEntry {
    uint32_t start;
    uint32_t length;
    FileHandle file;
};

extern LockEntry* g_lockTable;
extern int16_t g_lockCount;
extern int16_t g_lockCapacity;
