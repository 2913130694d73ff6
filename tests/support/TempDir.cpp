#include "TempDir.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("actdrv-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
    }
    ADD_FAILURE() << "cannot make a temporary directory in " << base.string();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return (fs::path(path_) / name).string();
}

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    return write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string TempDir::copy(const std::string& source, const std::string& name) const {
    std::string p = file(name);
    std::error_code ec;
    if (!fs::copy_file(source, p, fs::copy_options::overwrite_existing, ec) || ec) {
        ADD_FAILURE() << "cannot copy " << source << " to " << p << ": " << ec.message();
        return std::string();
    }
    // Copies of read-only originals must stay writable, or the directory
    // could not be removed on every system.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    return p;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FixturePath(const std::string& relative) {
    return (fs::path(ACTDRV_FIXTURES) / relative).string();
}

::testing::AssertionResult FixtureExists(const std::string& relative) {
    const std::string path = FixturePath(relative);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return ::testing::AssertionFailure() << "fixture missing: " << path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CopyFixture(const TempDir& dir, const std::string& relative, const std::string& name,
                                       std::string* copied) {
    copied->clear();
    ::testing::AssertionResult there = FixtureExists(relative);
    if (!there) return there;
    const std::string source = FixturePath(relative);
    const std::string target = dir.file(name);
    std::error_code ec;
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec)
        return ::testing::AssertionFailure() << "cannot copy fixture " << source << ": " << ec.message();
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    *copied = target;
    return ::testing::AssertionSuccess();
}
