// Files written by other xBase programs, kept with the tests in
// tests/fixtures/ (see the README there), and what every test program of
// this repository shares beyond the file writers.
//
// Nothing here throws: a missing fixture fails its own test through the
// assertion it is used in, and the run goes on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"

// The path of a fixture, such as "harbour/em_name.ntx".
std::string FixturePath(const std::string& relative);

// Success when the fixture is there as a regular file; otherwise a failure
// that names the path looked for.
::testing::AssertionResult FixtureExists(const std::string& relative);

// Copies the fixture `relative` into `dir` under `name` and gives the copy's
// path in *copied; a missing fixture or a failed copy is a failure naming it.
// Use as ASSERT_TRUE(CopyFixture(dir, "harbour/em_name.ntx", "em_name.ntx", &path)).
::testing::AssertionResult CopyFixture(const TempDir& dir, const std::string& relative, const std::string& name,
                                       std::string* copied);
