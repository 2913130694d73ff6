// Files written by other xBase programs, kept with the tests in
// tests/fixtures/ (see the README there), and what every test program of
// this repository shares beyond the file writers.
//
// Nothing here throws: a missing fixture fails its own test through the
// assertion it is used in, and the run goes on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Sets an environment variable (TMP, TMPDIR) for a scope and puts back what
// it was after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const char* value);
    const char* name_;
    bool had_ = false;
    std::string saved_;
};

// --- The ground truth written beside the fixtures ------------------------------
// Text files of TAB-separated columns, one row a line. In a column a byte is
// written as \xNN, a line feed, carriage return and TAB as \n, \r and \t,
// and a backslash as \\.

// The lines of a text file without their line ends (LF or CR LF); none for a
// missing file.
std::vector<std::string> ReadLines(const std::string& path);

// The parts of `line` between the separators (one part more than there are
// separators).
std::vector<std::string> Split(const std::string& line, char sep);

// A column's text with its escapes undone.
std::string Unescape(const std::string& text);

// The CRC-32 (IEEE 802.3, as zip writes it) of `bytes`.
uint32_t Crc32(const std::string& bytes);
