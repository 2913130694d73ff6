/*
 * Gives each test a uniquely named directory under the system temp path and removes it with its
 * contents when the TempDir is destroyed. The name joins a random number with a process-wide
 * counter, and creation is tried up to 100 times. The file helpers build paths inside that
 * directory, write or copy files there, cut a file's length through a separate handle, and read a
 * file whole.
 */
#include "TempDir.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    // create_directory answers false for a name that already exists, so a clash just moves on to
    // the next attempt, and the error_code overload reports failure without throwing.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = base / ("actdrv-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors are swallowed so the destructor never throws.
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
    fs::copy_file(source, p, fs::copy_options::overwrite_existing);
    // Owner read and write are added so a copy of a read-only source can be changed and later
    // removed by the destructor.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return p;
}

bool CutFile(const std::string& path, long size) {
#if defined(_WIN32)
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    const bool ok = _chsize(_fileno(f), size) == 0;
    std::fclose(f);
    return ok;
#else
    return truncate(path.c_str(), size) == 0;
#endif
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the iterators then give an empty
    // vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
