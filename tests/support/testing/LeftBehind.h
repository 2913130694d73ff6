// The check that nothing of a test stays behind: what the driver holds,
// counted before and compared after. The counts are taken before any
// TermPhysicalDatabase, which releases everything and would leave a leak
// nothing to show.
//
//   const HeldCounts before = HeldCounts::Linked();
//   ...
//   EXPECT_TRUE(NothingLeftBehind(before, HeldCounts::Linked()));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#if !defined(_WIN32)
#include <dirent.h>
#endif

#include "c_all/ENGINE.h"
#include "driver/DRIVER.h"

// The process's open files: the entries of /proc/self/fd; -1 on win32,
// which has no such list.
inline int OpenFileCount() {
#if defined(_WIN32)
    return -1;
#else
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
#endif
}

// What the driver holds at one moment: the driver's heap blocks, the
// engine's memory blocks and handle slots, the global blocks of note lists
// and joined note texts (where they can be read), and the process's open
// files (where they can be counted).
struct HeldCounts {
    bool inside = false;  // the four counts below were read
    int32_t driverBlocks = 0, engineBlocks = 0, handles = 0, globalBlocks = 0;
    int openFiles = OpenFileCount();

    // The driver's and the engine's counters as linked into this program.
    static HeldCounts Linked() {
        HeldCounts c;
        c.inside = true;
        c.driverBlocks = DriverLiveCount();
        c.engineBlocks = MemLiveCount();
        c.handles = UsedHandleCount();
        c.globalBlocks = DriverGlobalLiveCount();
        return c;
    }
};

// Success when `now` holds what `before` held; otherwise a failure naming
// each count that differs.
inline ::testing::AssertionResult NothingLeftBehind(const HeldCounts& before, const HeldCounts& now) {
    std::string differ;
    auto compare = [&](const char* what, long a, long b) {
        if (a != b) differ += std::string(differ.empty() ? "" : ", ") + what + " " + std::to_string(a) + " -> " +
                              std::to_string(b);
    };
    if (before.inside && now.inside) {
        compare("driver heap blocks", before.driverBlocks, now.driverBlocks);
        compare("engine memory blocks", before.engineBlocks, now.engineBlocks);
        compare("engine handle slots", before.handles, now.handles);
        compare("note-list and note-text global blocks", before.globalBlocks, now.globalBlocks);
    }
    if (before.openFiles >= 0 && now.openFiles >= 0) compare("open files", before.openFiles, now.openFiles);
    if (differ.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "left behind: " << differ;
}

