// The code page maps and the text conversions of Text.h.
#include "Text.h"

#include "tools/AnsiText.h"

#if !defined(_WIN32)
// The platform's OEM to ANSI conversion, as the driver's (code pages 437 and
// 1252; the tool links the same table).
int OemToCharA(const char* source, char* dest);
#else
#include <windows.h>
#endif

namespace actdump {

TextMap::TextMap(const uint8_t* toAnsi) {
    for (int c = 0; c < 256; ++c) {
        ansi[c] = toAnsi ? toAnsi[c] : static_cast<uint8_t>(c);
        std::string u = AnsiToUtf8(std::string(1, static_cast<char>(ansi[c])));
        length[c] = static_cast<uint8_t>(u.size());
        std::memset(bytes[c], 0, sizeof bytes[c]);
        std::memcpy(bytes[c], u.data(), u.size());
        const uint8_t a = ansi[c];
        asksQuotes[c] = AsksForQuotes(a) ? 1 : 0;
        std::memcpy(csv[c], bytes[c], 4);
        csvLength[c] = length[c];
        if (a == '"') {
            csv[c][1] = '"';
            csvLength[c] = 2;
        }
        if (c < 0x80 && (length[c] != 1 || bytes[c][0] != static_cast<char>(c))) asciiAsIs = false;
    }
}

TextMap::TextMap(const uint16_t* unicode) {
    for (int c = 0; c < 256; ++c) {
        const uint32_t u = unicode[c];
        ansi[c] = u < 0x80 ? static_cast<uint8_t>(u) : 0x80;
        char* b = bytes[c];
        std::memset(b, 0, sizeof bytes[c]);
        if (u < 0x80) {
            b[0] = static_cast<char>(u);
            length[c] = 1;
        } else if (u < 0x800) {
            b[0] = static_cast<char>(0xC0 | (u >> 6));
            b[1] = static_cast<char>(0x80 | (u & 0x3F));
            length[c] = 2;
        } else {
            b[0] = static_cast<char>(0xE0 | (u >> 12));
            b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (u & 0x3F));
            length[c] = 3;
        }
        asksQuotes[c] = AsksForQuotes(ansi[c]) ? 1 : 0;
        std::memcpy(csv[c], bytes[c], 4);
        csvLength[c] = length[c];
        if (ansi[c] == '"') {
            csv[c][1] = '"';
            csvLength[c] = 2;
        }
        if (c < 0x80 && (length[c] != 1 || bytes[c][0] != static_cast<char>(c))) asciiAsIs = false;
    }
}

const TextMap g_utf8(static_cast<const uint8_t*>(nullptr));

#if ACTDUMP_SSE2
const bool g_sse2 = (__builtin_cpu_init(), __builtin_cpu_supports("sse2"));
#endif

namespace {

// The OEM code page through the platform's OemToCharA, the conversion the
// driver applies when it hands out ANSI text.
struct OemTable {
    uint8_t toAnsi[256];
    bool faithful = true;
    OemTable() {
        for (int c = 0; c < 256; ++c) {
            char in[2] = {static_cast<char>(c), 0}, out[2] = {0, 0};
            if (c) OemToCharA(in, out);
            toAnsi[c] = static_cast<uint8_t>(out[0]);
            // The driver converts a zero-terminated value and then trims its
            // trailing blanks: converting afterwards gives the same text only
            // when no other byte becomes a zero byte or a blank.
            if (c && c != ' ' && (out[0] == 0 || out[0] == ' ')) faithful = false;
        }
    }
};
}  // namespace

const TextMap* OemMap() {
    static const OemTable table;
    static const TextMap map(table.toAnsi);
    return table.faithful ? &map : nullptr;
}

std::string AnsiOfOem(const std::string& oem) {
    std::string ansi(oem.size(), '\0');
    if (!oem.empty()) OemToCharA(oem.c_str(), &ansi[0]);
    return ansi;
}

void AppendUtf8(std::string& out, const char* text, size_t n, const TextMap& map) {
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) continue;
        out.append(text + from, i - from);
        out.append(map.bytes[c], map.length[c]);
        from = i + 1;
    }
    out.append(text + from, n - from);
}

std::string Utf8(const std::string& ansi) {
    std::string out;
    AppendUtf8(out, ansi.data(), ansi.size());
    return out;
}

// RFC 4180: a field with a separator, a quote or a line break is quoted, and
// its quotes doubled. The special bytes are ASCII, the same in ANSI and UTF-8.
void AppendCsv(std::string& out, const char* text, size_t n) {
    bool quote = false;
    for (size_t i = 0; i < n && !quote; ++i) quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
    if (!quote) return AppendUtf8(out, text, n);
    out += '"';
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '"') continue;
        AppendUtf8(out, text + from, i + 1 - from);
        out += '"';
        from = i + 1;
    }
    AppendUtf8(out, text + from, n - from);
    out += '"';
}

}  // namespace actdump
