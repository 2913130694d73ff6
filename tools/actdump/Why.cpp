// Why a table did not open (Why.h).
#include "Why.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "Paths.h"

namespace actdump {

namespace fs = std::filesystem;

namespace {

// Each byte goes through unsigned char, because std::tolower on a negative char is undefined.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Two uppercase hex digits after "0x": 0x8B gives "0x8B". Any byte value fits the 8-byte buffer.
std::string Hex(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace

// Reads at most the 32 bytes of a header and judges only by the first (version) byte; a known byte
// is named even when the file is shorter than 32 bytes. For an unknown byte, a short file is
// described by its length, so a 10-byte file gives "(10 bytes, shorter than a header)".
std::string FormOf(const std::string& path) {
    FILE* f = OpenFile(path, "rb");
    if (!f) return "a file that cannot be read";
    unsigned char header[32];
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    if (n == 0) return "an empty file";
    const unsigned v = header[0];
    const std::string byte = " (version byte " + Hex(v) + ")";
    switch (v) {
        case 0x30:
        case 0x31:
        case 0x32: return "a Visual FoxPro table" + byte + ", a form the driver does not read";
        case 0x04:
        case 0x8C: return "a dBASE 7 table" + byte + ", a form the driver does not read";
        case 0x02:
        case 0xFB: return "a FoxBASE table" + byte + " whose header the driver does not take";
        case 0x03:
        case 0x83: return "a dBASE III table" + byte + " whose header the driver does not take";
        case 0x8B:
        case 0xCB:
        case 0x43:
        case 0x63: return "a dBASE IV table" + byte + " whose header the driver does not take";
        case 0xF5: return "a FoxPro 2 table" + byte + " whose header the driver does not take";
        default: break;
    }
    if (n < 32) return "not a dBASE-family file (" + std::to_string(n) + " bytes, shorter than a header)";
    return "not a dBASE-family file (first byte " + Hex(v) + ")";
}

// An empty answer means there is nothing to report: no extension, a .mud table, or a companion
// found. Unknown extensions take "hd", so "x.foo" looks for "x.hdx", and "Contact.dbf" looks for
// "Contact.mdx".
std::string MissingIndex(const std::string& path) {
    const fs::path p = SystemPath(path);
    const std::string extension = Lower(FromSystem(p.extension()));
    if (extension.empty() || extension == ".mud") return std::string();
    // The companion's name: the table's, with two letters by its extension
    // and an x.
    const char* letters = extension == ".dbf" ? "md" : extension == ".adb" ? "ad" : extension == ".ndb" ? "nd"
                          : extension == ".edb" ? "ed" : extension == ".grp" ? "gr" : "hd";
    const std::string name = FromSystem(p.stem()) + "." + letters + "x";
    // The driver finds a file whatever the letter case of its name.
    std::error_code ec;
    const std::string wanted = Lower(name);
    // Both names are lowered before comparing. With no parent the current directory is searched,
    // and a directory that cannot be listed yields no entries, so the message is given.
    for (const fs::directory_entry& e : fs::directory_iterator(p.parent_path().empty() ? fs::path(".") : p.parent_path(), ec))
        if (Lower(FromSystem(e.path().filename())) == wanted) return std::string();
    return "The index " + name + " is missing (tried as MDX and as CDX).";
}

}  // namespace actdump
