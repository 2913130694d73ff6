// File names of the Win32 file calls on POSIX: code page 1252 to UTF-8 and
// back, and the letter case Windows does not tell apart in a file name.
// 64-bit inode numbers and offsets: a directory entry of any file system
// can be read.
#define _FILE_OFFSET_BITS 64
#include "filename.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace {

// Code page 1252, bytes 0x80-0x9F (the rest is Latin-1: the byte is the
// character). The five bytes the page leaves undefined map to the C1
// controls of the same value, as MultiByteToWideChar does.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t AnsiCharacter(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kHighControls[c - 0x80] : c; }

void PutUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The characters of a UTF-8 text; false for bytes that are no UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<uint32_t>* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) return false;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        out->push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The upper-case letter of a character of code page 1252 (Windows compares
// file names through its upper-case table; these are the letters the page
// holds).
uint32_t Upper(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
        case 0xFF: return 0x0178;
        case 0x0161: return 0x0160;
        case 0x0153: return 0x0152;
        case 0x017E: return 0x017D;
        default: return c;
    }
}

bool SameIgnoringCase(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string PosixPath(const char* name) {
    std::string path;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        PutUtf8(c == '\\' ? '/' : AnsiCharacter(c), &path);
    }
    return path;
}

std::string ExistingPosixPath(const char* name) {
    const std::string path = PosixPath(name);
    if (Exists(path)) return path;
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<uint32_t> wanted, entry;
    if (last.empty() || !DecodeUtf8(last, &wanted)) return path;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return path;
    std::string found;
    int matches = 0;
    while (const dirent* e = readdir(dir)) {
        if (!DecodeUtf8(e->d_name, &entry) || !SameIgnoringCase(wanted, entry)) continue;
        found = e->d_name;
        ++matches;
    }
    closedir(dir);
    if (matches != 1) return path;
    return slash == std::string::npos ? found : directory + found;
}

bool AnsiPath(const std::string& path, std::string* ansi) {
    std::vector<uint32_t> characters;
    if (!DecodeUtf8(path, &characters)) return false;
    ansi->clear();
    for (uint32_t c : characters) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *ansi += static_cast<char>(c);
            continue;
        }
        int at = -1;
        for (int k = 0; k < 32; ++k)
            if (kHighControls[k] == c) at = k;
        if (at < 0) return false;
        *ansi += static_cast<char>(0x80 + at);
    }
    return true;
}
