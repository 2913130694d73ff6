// A directory made for one test at run time and removed with everything in it
// when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const;
    // Writes `bytes` as the file `name`; answers its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string write(const std::string& name, const std::string& bytes) const;
    // Copies a file into the directory under `name`; answers the new path, or
    // an empty one (and a test failure naming the source) when the copy fails.
    std::string copy(const std::string& source, const std::string& name) const;

private:
    std::string path_;
};

// The whole content of a file (empty when it cannot be read).
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Files written by other xBase programs, kept with the tests in
// tests/fixtures/ (see the README there).
//
// Nothing here throws: a missing fixture fails its own test through the
// assertion it is used in, and the run goes on. (Under Wine an exception that
// reaches the test framework's handler corrupted the test program and lost
// the rest of the run, so fixture loading reports by assertion instead.)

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
