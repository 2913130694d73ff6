// A directory made for one test at run time and removed with everything in it
// when the test ends.
#pragma once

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
    // Copies a file into the directory under `name`; answers the new path.
    std::string copy(const std::string& source, const std::string& name) const;

private:
    std::string path_;
};

// The whole content of a file (empty when it cannot be read).
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Another writer cuts the file to `size` bytes through a handle of its own
// (the file may be open elsewhere). Answers whether it could.
bool CutFile(const std::string& path, long size);
