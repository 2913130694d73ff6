// Text: the driver's ANSI (code page 1252) and OEM texts turned into UTF-8,
// for CSV (RFC 4180 quoting) and JSON, a byte at a time through a map of
// the code page or 16 bytes at a time where the text is ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Out.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define ACTDUMP_SSE2 1
#endif

namespace actdump {

// The bytes that make a CSV field quoted.
constexpr bool AsksForQuotes(uint8_t a) { return a == ',' || a == '"' || a == '\r' || a == '\n'; }

// A single-byte code page as the tool writes it, one entry per byte: the
// byte as ANSI (code page 1252) text (for a code page of its own, the byte's
// character when it is ASCII and 0x80 otherwise), that character as UTF-8 (length and
// bytes), and its CSV form.
struct TextMap {
    uint8_t ansi[256];
    uint8_t length[256];
    char bytes[256][4];
    char csv[256][4];      // the UTF-8 bytes, a quote doubled
    uint8_t csvLength[256];
    uint8_t asksQuotes[256];  // 1 when the byte makes a CSV text quoted
    bool asciiAsIs = true;    // every ASCII byte is its own UTF-8 form
    explicit TextMap(const uint8_t* toAnsi);
    // A code page by the Unicode character of each byte (below 0x10000).
    explicit TextMap(const uint16_t* unicode);
};
extern const TextMap g_utf8;  // ANSI text

// The OEM text map; null when converting after the driver would not give
// the driver's own ANSI text byte for byte (the tool then asks for ANSI).
const TextMap* OemMap();

// OEM text as ANSI, converted as the driver converts it.
std::string AnsiOfOem(const std::string& oem);

// One byte through a map: its UTF-8 form, or for CSV its CSV form (a quote
// doubled), stored whole (4 bytes; the pointer moves by the form's length).
// For CSV, a byte that makes the text quoted sets `quote`.
template <bool kCsv>
inline void PutMapped(char*& p, unsigned char c, const TextMap& map, uint8_t& quote) {
    if (kCsv) {
        std::memcpy(p, map.csv[c], 4);
        p += map.csvLength[c];
        quote |= map.asksQuotes[c];
    } else {
        std::memcpy(p, map.bytes[c], 4);
        p += map.length[c];
    }
}

// Text through a map, 16 bytes at a time, for all but the last 16 bytes of
// a text, where the map leaves ASCII as it is: the 16 bytes are stored as
// they stand; the first of them that asks for the map (from 0x80 up, or for
// CSV a quote), or with none the byte after them, is written from the map,
// and the next 16 start after it. For CSV, a comma or a line break among the
// bytes sets `quote`. Answers the bytes done: 0 without SSE2, where the
// caller's byte loop does all of it. A store of 16 bytes reaches no further
// than the rest of the text, at least 17 bytes, will be written.
#if ACTDUMP_SSE2
// Asked while static objects are made: the processor's description is
// filled in first.
extern const bool g_sse2;

template <bool kCsv>
__attribute__((target("sse2"))) size_t MapBulkSse2(char*& out, const unsigned char* s, size_t n, const TextMap& map,
                                                   uint8_t& quote) {
    const __m128i dquote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n');
    __m128i asks = _mm_setzero_si128();
    char* p = out;
    size_t i = 0;
    while (n - i > 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        unsigned special;
        if (kCsv) {
            asks = _mm_or_si128(asks, _mm_or_si128(_mm_cmpeq_epi8(v, comma),
                                                   _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
            special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, dquote))));
        } else {
            special = static_cast<unsigned>(_mm_movemask_epi8(v));
        }
        const unsigned k = static_cast<unsigned>(__builtin_ctz(special | 0x10000u));
        p += k;
        i += k;
        PutMapped<kCsv>(p, s[i++], map, quote);
    }
    if (kCsv && _mm_movemask_epi8(asks)) quote = 1;
    out = p;
    return i;
}
#endif

template <bool kCsv>
size_t MapBulk(char*& p, const unsigned char* s, size_t n, const TextMap& map, uint8_t& quote) {
#if ACTDUMP_SSE2
    if (g_sse2 && map.asciiAsIs && n > 16) return MapBulkSse2<kCsv>(p, s, n, map, quote);
#endif
    (void)p, (void)s, (void)n, (void)map, (void)quote;
    return 0;
}

// Text through a map as UTF-8, written at `p` (room for 3 bytes a byte and
// 1 more); answers the end.
inline char* Utf8Into(char* p, const char* text, size_t n, const TextMap& map) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    uint8_t unused = 0;
    for (size_t i = MapBulk<false>(p, s, n, map, unused); i < n; ++i) PutMapped<false>(p, s[i], map, unused);
    return p;
}

// ASCII runs are copied whole; only the bytes from 0x80 up are looked up.
void AppendUtf8(std::string& out, const char* text, size_t n, const TextMap& map = g_utf8);

// ANSI text as UTF-8.
std::string Utf8(const std::string& ansi);

// RFC 4180: a field with a separator, a quote or a line break is quoted, and
// its quotes doubled. The special bytes are ASCII, the same in ANSI and UTF-8.
void AppendCsv(std::string& out, const char* text, size_t n);


// AppendCsv straight into the output, converting and quoting in one pass
// (MapBulk, then a byte at a time without a branch): each byte's CSV form (a quote
// already doubled: a text that holds one is quoted) is stored whole, and
// whether it asks for quoting is gathered. A quoted text is then moved by
// one for its opening quote. Each byte becomes at most 3 bytes, plus the 2
// quotes and the 1 byte the 4-byte store writes beyond a character.
inline void AppendCsvTo(Out& out, const char* text, size_t n, const TextMap& map) {
    char* const start = out.Room(3 * n + 3);
    char* p = start;
    uint8_t quote = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = MapBulk<true>(p, s, n, map, quote); i < n; ++i) PutMapped<true>(p, s[i], map, quote);
    if (quote) {
        std::memmove(start + 1, start, static_cast<size_t>(p - start));
        *start = '"';
        p[1] = '"';
        p += 2;
    }
    out.Used(static_cast<size_t>(p - start));
}

template <class S>
void AppendJson(S& out, const char* text, size_t n, const TextMap& map = g_utf8) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = map.ansi[static_cast<unsigned char>(text[i])];
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else {
                    const unsigned char b = static_cast<unsigned char>(text[i]);
                    out.append(map.bytes[b], map.length[b]);
                }
        }
    }
    out += '"';
}

}  // namespace actdump
