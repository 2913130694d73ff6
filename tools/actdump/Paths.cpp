// File names (Paths.h).
#include "Paths.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include "tools/AnsiText.h"
#endif

namespace actdump {

namespace fs = std::filesystem;

namespace {

// The next character of UTF-8 text at `i`; -1 for a byte that starts none.
int32_t NextCharacter(const std::string& s, size_t* i) {
    const unsigned char c = static_cast<unsigned char>(s[*i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || *i + extra >= s.size() + (extra ? 0 : 1)) return ++*i, -1;
    int32_t u = extra ? c & (0x3F >> extra) : c;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[*i + k]);
        if ((d & 0xC0) != 0x80) return ++*i, -1;
        u = u << 6 | (d & 0x3F);
    }
    *i += extra + 1;
    return u;
}

// The UTF-8 text of the character of `s` that starts at `at`, or the byte
// there in hexadecimal when it starts none.
std::string CharacterAt(const std::string& s, size_t at) {
    size_t next = at;
    if (NextCharacter(s, &next) >= 0) return "\"" + s.substr(at, next - at) + "\"";
    char text[32];
    std::snprintf(text, sizeof text, "the byte 0x%02X (not UTF-8)", static_cast<unsigned char>(s[at]));
    return text;
}

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& w, UINT codePage) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// `w` in code page `codePage` when every character has its own place there
// (no best fit, no default character).
bool Exactly(const std::wstring& w, UINT codePage, std::string* out) {
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, &usedDefault);
    if (usedDefault || (n == 0 && !w.empty())) return false;
    out->assign(static_cast<size_t>(n), '\0');
    if (n) WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), &(*out)[0], n,
                               nullptr, &usedDefault);
    return !usedDefault;
}
#endif

}  // namespace

#if defined(_WIN32)
bool DriverPath(const std::string& path, std::string* ansi, std::string* missing) {
    for (size_t i = 0; i < path.size();) {
        const size_t at = i;
        const int32_t u = NextCharacter(path, &i);
        std::string one;
        if (u < 0 || !Exactly(Wide(path.substr(at, i - at)), CP_ACP, &one)) {
            *missing = CharacterAt(path, at);
            return false;
        }
    }
    return Exactly(Wide(path), CP_ACP, ansi) || (*missing = "a character", false);
}

std::string DriverCodePage() { return "code page " + std::to_string(GetACP()); }

fs::path SystemPath(const std::string& path) { return fs::path(Wide(path)); }
std::string FromSystem(const fs::path& path) { return Narrow(path.wstring(), CP_UTF8); }

std::string Shown(const std::string& text) {
    // Plain ASCII is the same in every code page the console may use.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    const UINT console = GetConsoleOutputCP();
    return Narrow(Wide(text), console ? console : GetOEMCP());
}

FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}
#else
bool DriverPath(const std::string& path, std::string* ansi, std::string* missing) {
    // Code page 1252 from its UTF-8 forms: the inverse of AnsiToUtf8.
    static const std::vector<std::string> forms = [] {
        std::vector<std::string> f(256);
        for (int c = 1; c < 256; ++c) f[c] = AnsiToUtf8(std::string(1, static_cast<char>(c)));
        return f;
    }();
    ansi->clear();
    for (size_t i = 0; i < path.size();) {
        const size_t at = i;
        if (NextCharacter(path, &i) < 0) {
            *missing = CharacterAt(path, at);
            return false;
        }
        const std::string one = path.substr(at, i - at);
        int found = 0;
        for (int c = 1; c < 256 && !found; ++c)
            if (forms[c] == one) found = c;
        // The five bytes that code page 1252 leaves undefined come back as
        // the C1 controls of their own numbers: those are no names' letters.
        if (!found || (found >= 0x80 && found < 0xA0 && one.size() == 2 && static_cast<unsigned char>(one[0]) == 0xC2)) {
            *missing = CharacterAt(path, at);
            return false;
        }
        *ansi += static_cast<char>(found);
    }
    return true;
}

std::string DriverCodePage() { return "code page 1252"; }

fs::path SystemPath(const std::string& path) { return fs::path(path); }
std::string FromSystem(const fs::path& path) { return path.string(); }
std::string Shown(const std::string& text) { return text; }
FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
#endif

std::string NameRefused(const std::string& missing) {
    return "the name holds " + missing + ", which the driver's " + DriverCodePage() +
           " lacks: rename it, or copy the database to a folder named without it";
}

}  // namespace actdump
