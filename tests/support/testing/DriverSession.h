// One session of the driver for a test, reached either way the driver can be
// reached:
//
// - Binding::Linked: the exports linked into the test program, where the
//   driver's and the engine's own counters can be read;
// - Binding::Loaded: the built library loaded by name beside the program and
//   every export taken with GetProcAddress, as the report engine meets it.
//
// Either way the calls go through the DriverLibrary's pointers and the
// shared records are read and written at their byte offsets
// (DriverLibrary.h), so one table of cases runs once each way:
//
//   class ActOpen : public DriverSessionTest {};
//   TEST_P(ActOpen, ...) { Pull p(driver_); ... }
//   INSTANTIATE_TEST_SUITE_P(Bindings, ActOpen, BothBindings(), BindingName);
//
// The session holds the check that nothing of a test stays behind
// (LeftBehind.h): what the driver holds is counted when the session has
// started and counted again at its end, before TermPhysicalDatabase (which
// would release everything and leave nothing to see).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "DriverLibrary.h"
#include "LeftBehind.h"
#include "LinkedDriver.h"
#include "c_all/ENGINE.h"

enum class Binding { Linked, Loaded };

inline ::testing::internal::ParamGenerator<Binding> BothBindings() {
    return ::testing::Values(Binding::Linked, Binding::Loaded);
}

inline std::string BindingName(const ::testing::TestParamInfo<Binding>& info) {
    return info.param == Binding::Linked ? "Linked" : "Loaded";
}

// Binds `d` to the linked exports, or loads `file` (by default the driver
// library) and takes its exports. False when the library or an export is
// missing.
inline bool BindDriver(DriverLibrary& d, Binding binding, const char* file = kDriverLibraryFile) {
    if (binding == Binding::Linked) {
        BindLinked(d);
        return true;
    }
    return d.load(file);
}

// Chooses entry `entry` of a DataFileIndexInfo (laid out by byte offset) as
// the index the caller reads by: the report engine's edit of the list
// before it opens a table with an index of its choice.
inline void ChooseIndex(void* list, int entry) {
    PutU16(list, kIndexListChosen, static_cast<uint16_t>(entry));
}

// What the driver holds (HeldCounts, LeftBehind.h): linked, its own
// counters; loaded, those the library tells, where it tells them (the test
// library with the failure switch exports FaultSwitchHeld; the shipped
// library tells nothing). Both: the process's open files where they can be
// counted.
inline HeldCounts HeldBy(const DriverLibrary& d, Binding binding) {
    if (binding == Binding::Linked) return HeldCounts::Linked();
    typedef void(DRIVER_CALL * HeldFn)(int32_t*);
    HeldCounts c;
    if (HeldFn held = d.other<HeldFn>("FaultSwitchHeld")) {
        int32_t counts[6] = {};
        held(counts);
        c.inside = true;
        c.driverBlocks = counts[0], c.engineBlocks = counts[1], c.handles = counts[2], c.globalBlocks = counts[3];
    }
    return c;
}

// One started session: bound, InitPhysicalDatabase called, what it holds
// counted. finish() checks that nothing was left behind and ends it.
class DriverSession {
public:
    explicit DriverSession(Binding binding) : binding_(binding) {}
    ~DriverSession() {
        if (started_) driver.TermPhysicalDatabase(message);
    }
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // Binds and starts; counts what is held once started. With `file`, a
    // loaded session loads that library (the test library with the failure
    // switch) in place of the driver's.
    ::testing::AssertionResult start(const char* file = kDriverLibraryFile) {
        if (!BindDriver(driver, binding_, file))
            return ::testing::AssertionFailure() << "cannot load " << file << " or one of its exports";
        const uint32_t answer = driver.InitPhysicalDatabase(message);
        if (answer != 0) return ::testing::AssertionFailure() << "InitPhysicalDatabase answered " << answer << ": " << message;
        started_ = true;
        start_ = counts();
        return ::testing::AssertionSuccess();
    }

    HeldCounts counts() const { return HeldBy(driver, binding_); }
    // Nothing held beyond what the session held when it started.
    ::testing::AssertionResult nothingLeftBehind() const { return NothingLeftBehind(start_, counts()); }

    // Checks that nothing was left behind, then ends the session.
    void finish() {
        if (!started_) return;
        EXPECT_TRUE(nothingLeftBehind());
        if (binding_ == Binding::Linked) {
            EXPECT_EQ(XB_OK, GetLastResult());
        }
        EXPECT_EQ(0u, driver.TermPhysicalDatabase(message)) << message;
        started_ = false;
    }

    Binding binding() const { return binding_; }
    bool linked() const { return binding_ == Binding::Linked; }

    DriverLibrary driver;
    char message[256] = "";

private:
    Binding binding_;
    bool started_ = false;
    HeldCounts start_;
};

// A test over both bindings with a started session; TearDown checks that
// nothing was left behind.
class DriverSessionTest : public ::testing::TestWithParam<Binding> {
protected:
    DriverSessionTest() : session_(GetParam()) {}
    void SetUp() override { ASSERT_TRUE(session_.start()); }
    void TearDown() override { session_.finish(); }

    DriverSession session_;
    DriverLibrary& driver_ = session_.driver;
    char* const message_ = session_.message;
};
