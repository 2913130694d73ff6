// Text of code page 1252 (the driver's ANSI text) as UTF-8, for the tools'
// JSON, CSV and SQLite output.
#pragma once

#include <cstdint>
#include <string>

// Bytes 0x80-0x9F go through the table below and every other byte is its own code point, since
// code page 1252 and Latin-1 agree from 0xA0 up. All code points stay below 0x10000, so each byte
// becomes one to three UTF-8 bytes.
inline std::string AnsiToUtf8(const std::string& ansi) {
    // 0x80-0x9F are not the C1 controls in code page 1252.
    static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (unsigned char c : ansi) {
        // For example, 0x80 becomes U+20AC, written as E2 82 AC, and 0xE9 stays U+00E9, written as
        // C3 A9.
        uint32_t u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// A JSON string of ANSI text.
inline std::string JsonString(const std::string& ansi) {
    // Escaping runs on the converted UTF-8. Its multi-byte sequences use only bytes from 0x80 up,
    // so they never match an escape and pass through unchanged.
    std::string out = "\"";
    for (char ch : AnsiToUtf8(ansi)) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}
