// Values at byte offsets, as the files and the shared records lay them out:
// little-endian (the xBase headers, the driver's records) and big-endian
// (FoxPro keys and node links, memo block headers), read and written on a raw
// pointer or on a byte vector, and the in-place patch of a file on disk.
// Plain C++ without GoogleTest: the writers, the tools and the tests include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// --- On a raw pointer and a byte offset ------------------------------------
inline uint16_t U16(const void* base, size_t at) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + at;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32(const void* base, size_t at) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t I32(const void* base, size_t at) { return static_cast<int32_t>(U32(base, at)); }
inline uint16_t BeU16(const void* base, size_t at) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + at;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t BeU32(const void* base, size_t at) {
    const uint8_t* p = static_cast<const uint8_t*>(base) + at;
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

inline void PutU16(void* base, size_t at, uint16_t value) {
    uint8_t* p = static_cast<uint8_t*>(base) + at;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(void* base, size_t at, uint32_t value) {
    uint8_t* p = static_cast<uint8_t*>(base) + at;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutBeU16(void* base, size_t at, uint16_t value) {
    uint8_t* p = static_cast<uint8_t*>(base) + at;
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}
inline void PutBeU32(void* base, size_t at, uint32_t value) {
    uint8_t* p = static_cast<uint8_t*>(base) + at;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// --- On a byte vector: the offset is checked against its size --------------
namespace bytes_detail {
inline size_t Checked(const std::vector<uint8_t>& v, size_t at, size_t width) {
    if (at > v.size() || v.size() - at < width) {
        throw std::out_of_range("byte offset " + std::to_string(at) + " + " + std::to_string(width) +
                                " lies past the end of " + std::to_string(v.size()) + " bytes");
    }
    return at;
}
}  // namespace bytes_detail

inline uint16_t U16(const std::vector<uint8_t>& v, size_t at) { return U16(v.data(), bytes_detail::Checked(v, at, 2)); }
inline uint32_t U32(const std::vector<uint8_t>& v, size_t at) { return U32(v.data(), bytes_detail::Checked(v, at, 4)); }
inline int32_t I32(const std::vector<uint8_t>& v, size_t at) { return I32(v.data(), bytes_detail::Checked(v, at, 4)); }
inline uint16_t BeU16(const std::vector<uint8_t>& v, size_t at) {
    return BeU16(v.data(), bytes_detail::Checked(v, at, 2));
}
inline uint32_t BeU32(const std::vector<uint8_t>& v, size_t at) {
    return BeU32(v.data(), bytes_detail::Checked(v, at, 4));
}
inline void PutU16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
    PutU16(v.data(), bytes_detail::Checked(v, at, 2), value);
}
inline void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    PutU32(v.data(), bytes_detail::Checked(v, at, 4), value);
}
inline void PutBeU16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
    PutBeU16(v.data(), bytes_detail::Checked(v, at, 2), value);
}
inline void PutBeU32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
    PutBeU32(v.data(), bytes_detail::Checked(v, at, 4), value);
}

// --- Files on disk ----------------------------------------------------------
// Overwrites `bytes` of the file at `offset` in place, through a handle of its
// own (as another program changes a file the engine holds open). The file
// keeps its size: a file shorter than offset + bytes is an error of the test,
// thrown rather than silently grown.
inline void PatchFile(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) throw std::runtime_error("PatchFile: cannot open " + path);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || static_cast<size_t>(size) < offset || static_cast<size_t>(size) - offset < bytes.size()) {
        std::fclose(f);
        throw std::runtime_error("PatchFile: " + path + " holds " + std::to_string(size) + " bytes, fewer than " +
                                 std::to_string(offset) + " + " + std::to_string(bytes.size()));
    }
    const bool written = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
                         std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) throw std::runtime_error("PatchFile: cannot write " + path);
}

// Appends `bytes` to the end of the file (another program grows it).
inline void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) throw std::runtime_error("AppendToFile: cannot open " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) throw std::runtime_error("AppendToFile: cannot write " + path);
}
