// actdump: reads and exports an ACT! database through the driver, as the
// report engine does. It loads the driver library at run time and calls
// nothing but its exports (include/actdrv.h), from InitPhysicalDatabase to
// TermPhysicalDatabase; the records it hands over are the shared records.
//
//   actdump [--driver LIB] [--quiet] COMMAND ...    (actdump --help)
//
// Every driver failure is shown with the driver's own message and makes the
// exit code 1; a usage error gives 2. Nothing is ever written into the
// database directory.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
// The platform's OEM to ANSI conversion, as the driver's (code pages 437 and
// 1252; the tool links the same table).
int OemToCharA(const char* source, char* dest);
#endif
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define ACTDUMP_SSE2 1
#endif

#if defined(ACTDUMP_SQLITE)
#include <sqlite3.h>
#endif

#include "AnsiText.h"
#include "driver/CALENDAR.h"
#include "include/actdrv.h"

#ifndef ACTDUMP_VERSION
#define ACTDUMP_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageSize = 256;

// The report engine's option bits at open: keep field values, keep memo
// texts in the file's OEM code page.
constexpr uint32_t kKeepFieldsOem = 0x0004;
constexpr uint32_t kKeepMemosOem = 0x0008;

// --- The driver library -----------------------------------------------------

// The exports actdump calls, taken by name from the loaded library.
struct Driver {
    decltype(&InitPhysicalDatabase) init = nullptr;
    decltype(&TermPhysicalDatabase) term = nullptr;
    decltype(&PhysDbVersionNumber) version = nullptr;
    decltype(&OpenDataFileIfRecognizedVer14) open = nullptr;
    decltype(&OpenDataFileAndIndexChoice) openChoice = nullptr;
    decltype(&CloseDataFile) close = nullptr;
    decltype(&FetchDataFileInfo) fetchFields = nullptr;
    decltype(&FreeDataFileInfo) freeFields = nullptr;
    decltype(&FetchDataFileIndexInfo) fetchIndexes = nullptr;
    decltype(&FreeDataFileIndexInfo) freeIndexes = nullptr;
    decltype(&InitDataFileForReadingVer11) initReading = nullptr;
    decltype(&InitDataFileAndIndexForReading2) initLookups = nullptr;
    decltype(&ReadNextRecurringRecordVer15) readNext = nullptr;
    decltype(&TermDataFileForReading) termReading = nullptr;
    decltype(&NRecurringRecordsToRead) count = nullptr;
    decltype(&LookupMatchingRecurringRecVer15) lookup = nullptr;
    decltype(&FetchPersistentMemoField) fetchMemo = nullptr;
    decltype(&FreePersistentMemoField) freeMemo = nullptr;
};

#if defined(_WIN32)
typedef HMODULE Library;
Library LoadDriverLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Symbol(Library lib, const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); }
void FreeDriverLibrary(Library lib) { FreeLibrary(lib); }
std::string ProgramDirectory() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n < sizeof path ? n : 0);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
const char kDriverFile[] = "actdrv.dll";
bool StderrIsTerminal() { return _isatty(2) != 0; }
#else
typedef void* Library;
Library LoadDriverLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
void FreeDriverLibrary(Library lib) { dlclose(lib); }
std::string ProgramDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string() + "/";
}
const char kDriverFile[] = "libactdrv.so";
bool StderrIsTerminal() { return isatty(2) != 0; }
#endif

// The driver a plain run loads: beside the program, or in the lib/ folder
// beside its bin/ folder (an installed tree).
std::string DefaultDriver() {
    const std::string here = ProgramDirectory();
    std::error_code ec;
    if (fs::exists(here + kDriverFile, ec)) return here + kDriverFile;
    const std::string installed = here + "../lib/" + kDriverFile;
    if (fs::exists(installed, ec)) return installed;
    return here + kDriverFile;
}

template <typename T>
bool Take(Library lib, const char* name, T* fn) {
    *fn = reinterpret_cast<T>(Symbol(lib, name));
    if (!*fn) std::fprintf(stderr, "actdump: the driver has no export %s\n", name);
    return *fn != nullptr;
}

bool LoadDriver(Library lib, Driver* d) {
    bool ok = true;
    ok &= Take(lib, "InitPhysicalDatabase", &d->init);
    ok &= Take(lib, "TermPhysicalDatabase", &d->term);
    ok &= Take(lib, "PhysDbVersionNumber", &d->version);
    ok &= Take(lib, "OpenDataFileIfRecognizedVer14", &d->open);
    ok &= Take(lib, "OpenDataFileAndIndexChoice", &d->openChoice);
    ok &= Take(lib, "CloseDataFile", &d->close);
    ok &= Take(lib, "FetchDataFileInfo", &d->fetchFields);
    ok &= Take(lib, "FreeDataFileInfo", &d->freeFields);
    ok &= Take(lib, "FetchDataFileIndexInfo", &d->fetchIndexes);
    ok &= Take(lib, "FreeDataFileIndexInfo", &d->freeIndexes);
    ok &= Take(lib, "InitDataFileForReadingVer11", &d->initReading);
    ok &= Take(lib, "InitDataFileAndIndexForReading2", &d->initLookups);
    ok &= Take(lib, "ReadNextRecurringRecordVer15", &d->readNext);
    ok &= Take(lib, "TermDataFileForReading", &d->termReading);
    ok &= Take(lib, "NRecurringRecordsToRead", &d->count);
    ok &= Take(lib, "LookupMatchingRecurringRecVer15", &d->lookup);
    ok &= Take(lib, "FetchPersistentMemoField", &d->fetchMemo);
    ok &= Take(lib, "FreePersistentMemoField", &d->freeMemo);
    return ok;
}

Driver g_driver;
bool g_quiet = false;  // --quiet: no counts, no progress, no warnings

// Time spent in the driver's reading exports, measured with --stats only.
bool g_timing = false;
double g_driverSeconds = 0;

// Adds the time of its scope to a total when timing is on.
class Timed {
public:
    explicit Timed(double* total) : total_(g_timing ? total : nullptr) {
        if (total_) start_ = std::chrono::steady_clock::now();
    }
    ~Timed() {
        if (total_) *total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    double* total_;
    std::chrono::steady_clock::time_point start_;
};

// The --stats line on stderr: rows per second and the share of the time
// the driver's reading exports took, since `start`.
void SayStats(unsigned long rows, std::chrono::steady_clock::time_point start) {
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (total > 0)
        std::fprintf(stderr, "%lu rows in %.2f s: %.0f rows/s; driver %.2f s (%.0f%%), the rest %.2f s\n", rows, total,
                     rows / total, g_driverSeconds, 100.0 * g_driverSeconds / total, total - g_driverSeconds);
}

// A failure of the driver: its own message text.
struct Failure {
    std::string where;
    uint32_t answer;
    std::string message;
};

void Report(const Failure& f) {
    std::fprintf(stderr, "actdump: %s: %s (answer %u)\n", f.where.c_str(),
                 f.message.empty() ? "no message" : f.message.c_str(), f.answer);
}

// --- Output -------------------------------------------------------------------

// Buffered output to a file (standard output or an export file): rows are
// written into one buffer, which goes out in large pieces. Writers either
// append, or take room (Room) and write into it directly, then say how much
// they used (Used).
class Out {
public:
    explicit Out(FILE* file) : file_(file), buffer_(new char[kSize]), capacity_(kSize) {}
    ~Out() { Flush(); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    // At least `n` bytes of room after what is written; the buffer grows
    // only for a single row larger than it.
    char* Room(size_t n) {
        if (capacity_ - used_ < n) Grow(n);
        return buffer_.get() + used_;
    }
    void Used(size_t n) { used_ += n; }
    void Append(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        used_ += n;
    }
    void Put(char c) {
        *Room(1) = c;
        ++used_;
    }
    // The std::string forms, so that the formatting templates write here too.
    void append(const char* text, size_t n) { Append(text, n); }
    Out& operator+=(char c) {
        Put(c);
        return *this;
    }
    Out& operator+=(const char* text) {
        Append(text, std::strlen(text));
        return *this;
    }
    Out& operator+=(const std::string& text) {
        Append(text.data(), text.size());
        return *this;
    }
    // Writes the buffer when it is full enough; false when the file failed.
    bool Maybe() { return used_ < kFlushAt || Flush(); }
    bool Flush() {
        if (used_ && file_ && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
        used_ = 0;
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    static constexpr size_t kFlushAt = 1 << 18;
    static constexpr size_t kSize = kFlushAt + (1 << 16);
    void Grow(size_t n) {
        size_t capacity = capacity_;
        while (capacity - used_ < n) capacity *= 2;
        std::unique_ptr<char[]> bigger(new char[capacity]);
        std::memcpy(bigger.get(), buffer_.get(), used_);
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }
    FILE* file_;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool failed_ = false;
};

// The bytes that make a CSV field quoted.
constexpr bool AsksForQuotes(uint8_t a) { return a == ',' || a == '"' || a == '\r' || a == '\n'; }

// A single-byte code page as the tool writes it, one entry per byte: the
// byte as ANSI (code page 1252) text, that character as UTF-8 (length and
// bytes), and its CSV form.
struct TextMap {
    uint8_t ansi[256];
    uint8_t length[256];
    char bytes[256][4];
    char csv[256][4];      // the UTF-8 bytes, a quote doubled
    uint8_t csvLength[256];
    uint8_t asksQuotes[256];  // 1 when the byte makes a CSV text quoted
    bool asciiAsIs = true;    // every ASCII byte is its own UTF-8 form
    explicit TextMap(const uint8_t* toAnsi) {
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
};
const TextMap g_utf8(nullptr);  // ANSI text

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

// The OEM text map; null when converting after the driver would not give
// the driver's own ANSI text byte for byte (the tool then asks for ANSI).
const TextMap* OemMap() {
    static const OemTable table;
    static const TextMap map(table.toAnsi);
    return table.faithful ? &map : nullptr;
}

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
const bool g_sse2 = (__builtin_cpu_init(), __builtin_cpu_supports("sse2"));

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

#if defined(ACTDUMP_SQLITE)
// Text through a map as UTF-8, written at `p` (room for 3 bytes a byte and
// 1 more); answers the end.
char* Utf8Into(char* p, const char* text, size_t n, const TextMap& map) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    uint8_t unused = 0;
    for (size_t i = MapBulk<false>(p, s, n, map, unused); i < n; ++i) PutMapped<false>(p, s[i], map, unused);
    return p;
}
#endif

// ASCII runs are copied whole; only the bytes from 0x80 up are looked up.
void AppendUtf8(std::string& out, const char* text, size_t n, const TextMap& map = g_utf8) {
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

// AppendCsv straight into the output, converting and quoting in one pass
// (MapBulk, then a byte at a time without a branch): each byte's CSV form (a quote
// already doubled: a text that holds one is quoted) is stored whole, and
// whether it asks for quoting is gathered. A quoted text is then moved by
// one for its opening quote. Each byte becomes at most 3 bytes, plus the 2
// quotes and the 1 byte the 4-byte store writes beyond a character.
void AppendCsvTo(Out& out, const char* text, size_t n, const TextMap& map) {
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
                    out.append(g_utf8.bytes[c], g_utf8.length[c]);
                }
        }
    }
    out += '"';
}

template <class S>
void AppendInteger(S& out, int64_t v) {
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Divisions of 64 bits are calls on a 32-bit machine: the digits that
    // fit 32 bits are made with 32-bit ones.
    while (u > 0xFFFFFFFFu) {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    uint32_t w = static_cast<uint32_t>(u);
    do {
        *--p = static_cast<char>('0' + w % 10);
        w /= 10;
    } while (w);
    if (negative) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

// A number with `decimals` places; whole numbers without decimals as integers.
// `hundredths`, when known, is the value x 100 that `v` was divided from.
template <class S>
void AppendReal(S& out, double v, int decimals, double hundredths = NAN) {
    if (decimals == 0 && std::fabs(v) < 9e15) {
        // Most numbers are whole and fit 32 bits: a conversion tells.
        if (std::fabs(v) < 2147483647.0) {
            const int32_t i = static_cast<int32_t>(v);
            if (static_cast<double>(i) == v) return AppendInteger(out, i);
        }
        const double r = std::nearbyint(v);
        if (r == v) return AppendInteger(out, static_cast<int64_t>(r));
    }
    // A whole number of hundredths h below 1e9: v is the double nearest to
    // h / 100, within far less than half the last of 1 to 6 decimals of it,
    // so "%.*f" prints h / 100 exactly when it has no more decimals than
    // asked. It is written without printf. A negative zero keeps printf's
    // sign.
    if (decimals >= 1 && decimals <= 6 && std::fabs(hundredths) < 1e9 && hundredths == std::trunc(hundredths) &&
        !(hundredths == 0 && std::signbit(hundredths))) {
        const int32_t h = static_cast<int32_t>(hundredths);
        const uint32_t u = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
        if (decimals >= 2 || u % 10 == 0) {
            if (h < 0) out += '-';
            AppendInteger(out, static_cast<int64_t>(u / 100));
            const char tail[8] = {'.', static_cast<char>('0' + u / 10 % 10), static_cast<char>('0' + u % 10),
                                  '0', '0', '0', '0', '0'};
            out.append(tail, static_cast<size_t>(decimals) + 1);
            return;
        }
    }
    char text[64];
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, v);
    if (n > 0) out.append(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

// A day number as an ISO date. The driver's calendar counts the years before
// 1 AD from -1; ISO counts them from 0 (1 BC is year 0000).
template <class S>
void AppendIsoDate(S& out, int32_t dayNumber) {
    // Dates repeat: the last text of each of 16384 slots is kept, so that
    // the days of 44 years in a row never take each other's slot.
    struct Slot {
        int32_t day = -1;
        char text[10];
    };
    static Slot slots[16384];
    Slot& slot = slots[static_cast<uint32_t>(dayNumber) % 16384];
    if (slot.day == dayNumber && dayNumber >= 0) {
        out.append(slot.text, sizeof slot.text);
        return;
    }
    int16_t y = 0, m = 0, d = 0;
    CalendarDate(dayNumber, &y, &m, &d);
    const int32_t year = y < 0 ? y + 1 : y;
    if (year >= 0 && year <= 9999) {
        char text[10] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10), '-',
                         static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                         static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
        out.append(text, sizeof text);
        slot.day = dayNumber;
        std::memcpy(slot.text, text, sizeof text);
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%05d-%02d-%02d", static_cast<int>(year), static_cast<int>(m),
                  static_cast<int>(d));
    out += text;
}

// The day number of an ISO date; -1 when the text is not a date that exists.
int32_t DayNumber(const std::string& iso) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return -1;
    // ISO's year 0 is 1 BC, the calendar's -1: years below 0 move by one.
    if (y < -4712 || y > 9999) return -1;
    return CalendarDayNumber(y < 0 ? y - 1 : y, m, d);
}

// --- One open table ---------------------------------------------------------

const char* KindName(uint16_t kind) {
    switch (kind) {
        case ACTDRV_INDEX_NDX: return "NDX";
        case ACTDRV_INDEX_MDX: return "MDX";
        case ACTDRV_INDEX_NTX: return "NTX";
        case ACTDRV_INDEX_IDX: return "IDX";
        case ACTDRV_INDEX_CDX: return "CDX";
        case ACTDRV_INDEX_RAW: return "raw";
        default: return "none";
    }
}

// The index kinds on which the driver reads ranges and whole-index order.
bool RangesOn(uint16_t kind) {
    return kind == ACTDRV_INDEX_NDX || kind == ACTDRV_INDEX_MDX || kind == ACTDRV_INDEX_NTX ||
           kind == ACTDRV_INDEX_IDX;
}

bool IsNumberLetter(uint16_t letter) { return letter == 'N' || letter == 'F' || letter == 'n' || letter == 'f'; }

// One value of the record just delivered, pointing into the table's buffers.
struct Cell {
    enum Kind { Null, Integer, Real, Bool, Date, Text } kind = Null;
    int64_t integer = 0;
    double real = 0;
    double hundredths = NAN;  // a Real as the driver gives it: the value x 100
    int decimals = 0;
    const char* text = nullptr;
    size_t length = 0;
    const TextMap* map = &g_utf8;  // the text's code page: ANSI, or OEM as the file holds it
};

// An output column: a field of the record buffer, or the record number.
struct Column {
    int field = -1;          // position in the FieldDesc array; -1 the record number
    uint16_t nullIndex = 0;  // the field's place among the wanted fields, in field order
};

// The notes table's fields by position (the driver presents the same ones):
// the contact number, the text length, the group number and the text.
constexpr uint16_t kNoteContactField = 0;
constexpr uint16_t kNoteLengthField = 2;
constexpr uint16_t kNoteGroupField = 3;
constexpr uint16_t kNoteTextField = 4;

class Table {
public:
    explicit Table(std::string path) : path_(std::move(path)) {}
    ~Table() { Close(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens the table as the report engine does; with `index` >= 0 it is
    // opened a second time with that index chosen. kLookupIndex chooses the
    // first index when it is an MDX tag: the recognising open leaves MDX tags
    // closed, and a lookup needs its tag open.
    static constexpr int kLookupIndex = -2;
    //
    // With `keepOem` the driver hands out field values and memo texts as the
    // file holds them (OEM), and the tool converts them on output, in the
    // same pass as the format's quoting: the output is the same, without a
    // conversion pass of the driver's. Lookups stay in ANSI: the driver
    // converts a lookup key to OEM only when it converts the fields.
    bool Open(int index, bool keepOem = false) {
        char message[kMessageSize] = {};
        char nameBuffer[64] = {};
        char* namePointer = nameBuffer;
        uint16_t recognised = 0;
        oem_ = keepOem ? OemMap() : nullptr;
        // The option word: 0 converts fields and memos to ANSI.
        const uint32_t options = oem_ ? kKeepFieldsOem | kKeepMemosOem : 0;
        uint32_t slot = options;
        uint32_t answer = g_driver.open(path_.c_str(), 0, &recognised, &slot, 1, &namePointer, message);
        if (answer == ACTDRV_OK && !recognised) {
            failure_ = {path_, answer, "not recognised by the driver"};
            return false;
        }
        if (recognised) first_ = reinterpret_cast<ActdrvTable*>(static_cast<uintptr_t>(slot));
        if (answer != ACTDRV_OK) return Fail("open", answer, message);
        name_ = nameBuffer;
        handle_ = first_;
        if (!FetchDescriptions()) return false;
        if (index == kLookupIndex)
            index = indexes_->count > 0 && indexes_->entries[0].kind == ACTDRV_INDEX_MDX ? 0 : -1;
        if (index < 0) return true;
        if (index >= indexes_->count) {
            failure_ = {path_, ACTDRV_INVALID, "no index " + std::to_string(index)};
            return false;
        }
        indexes_->chosen = static_cast<uint16_t>(index);
        slot = options;
        answer = g_driver.openChoice(path_.c_str(), 0, indexes_, &slot, message);
        if (slot) chosen_ = reinterpret_cast<ActdrvTable*>(static_cast<uintptr_t>(slot));
        if (answer != ACTDRV_OK) return Fail("open with index " + std::to_string(index), answer, message);
        if (!chosen_) {
            failure_ = {path_, ACTDRV_INVALID, "the index could not be chosen"};
            return false;
        }
        handle_ = chosen_;
        // The field list of the handle that reads.
        g_driver.freeFields(&fields_, message);
        fields_ = nullptr;
        answer = g_driver.fetchFields(handle_, 0, &fields_, message);
        if (answer != ACTDRV_OK) {
            fields_ = nullptr;
            return Fail("fields", answer, message);
        }
        return true;
    }

    void Close() {
        char message[kMessageSize];
        EndReading();
        if (fields_) g_driver.freeFields(&fields_, message);
        if (indexes_) g_driver.freeIndexes(&indexes_, message);
        fields_ = nullptr;
        indexes_ = nullptr;
        for (ActdrvTable** h : {&chosen_, &first_}) {
            if (*h && g_driver.close(h, message) != ACTDRV_OK) Report({path_, ACTDRV_FAILED, message});
            *h = nullptr;
        }
        handle_ = nullptr;
    }

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const Failure& failure() const { return failure_; }
    ActdrvDataFileInfo* fields() const { return fields_; }
    ActdrvDataFileIndexInfo* indexes() const { return indexes_; }
    bool notes() const { return name_ == "note"; }
    bool raw() const { return indexes_ && indexes_->count > 0 && indexes_->entries[0].kind == ACTDRV_INDEX_RAW; }

    bool Count(uint32_t* count) {
        char message[kMessageSize] = {};
        *count = 0;
        uint32_t answer = g_driver.count(handle_, count, message);
        return answer == ACTDRV_OK || Fail("count", answer, message);
    }

    // The position of field `name`; -1 when there is none.
    int FieldNumber(const std::string& name) const {
        for (uint16_t i = 0; i < fields_->count; ++i)
            if (name == fields_->fields[i].name) return i;
        return -1;
    }

    // Marks the fields of `wanted` (positions, in the order of the output
    // columns; every field when empty) in the record buffer and `raw` in the
    // raw buffer, and lays them out one after another. `recno` puts the
    // record number first.
    void Want(const std::vector<int>& wanted, bool recno, const std::vector<uint16_t>& raw = {}) {
        std::vector<int> fields = wanted;
        if (fields.empty())
            for (uint16_t i = 0; i < fields_->count; ++i) fields.push_back(i);
        std::vector<bool> inRecord(fields_->count, false), inRaw(fields_->count, false);
        for (int f : fields) inRecord[static_cast<size_t>(f)] = true;
        for (uint16_t f : raw) inRaw[f] = true;
        uint32_t offset = 0, rawOffset = 0;
        uint16_t wantedCount = 0, rawCount = 0;
        std::vector<uint16_t> nullIndex(fields_->count, 0);
        rawOf_.assign(fields_->count, -1);
        rawNullOf_.assign(fields_->count, 0);
        for (uint16_t i = 0; i < fields_->count; ++i) {
            ActdrvFieldDesc& f = fields_->fields[i];
            f.wantedRecord = inRecord[i] ? 1 : 0;
            f.wantedRaw = inRaw[i] ? 1 : 0;
            if (inRecord[i]) {
                f.recordOffset = static_cast<uint16_t>(offset);
                offset += f.hostLength + 1u;
                nullIndex[i] = wantedCount++;
            }
            if (inRaw[i]) {
                // Natural form: text of width + 1 bytes, numbers as doubles.
                f.rawOffset = static_cast<uint16_t>(rawOffset);
                rawOf_[i] = static_cast<int>(rawOffset);
                rawOffset += (f.width > 8u ? f.width : 8u) + 8u;
                rawNullOf_[i] = rawCount++;
            }
        }
        columns_.clear();
        if (recno) columns_.push_back(Column{});
        for (int f : fields) columns_.push_back(Column{f, nullIndex[static_cast<size_t>(f)]});
        fields_->wantedRecordCount = wantedCount;
        fields_->wantedRawCount = rawCount;
        fields_->tableName = const_cast<char*>(name_.c_str());
        record_.assign(offset + 8, 0);
        nulls_.assign(wantedCount + 1u, 0);
        raw_.assign(rawOffset + 8, 0);
        rawNulls_.assign(rawCount + 1u, 0);
        overrideField_ = -1;
    }

    const std::vector<Column>& columns() const { return columns_; }
    const ActdrvFieldDesc* FieldOf(const Column& c) const { return c.field < 0 ? nullptr : &fields_->fields[c.field]; }
    std::string ColumnName(const Column& c) const { return c.field < 0 ? "RecordNo" : fields_->fields[c.field].name; }

    bool StartReading(const ActdrvRangeSpec* range) {
        char message[kMessageSize] = {};
        uint16_t isTable = 0;
        uint32_t answer = g_driver.initReading(handle_, fields_, indexes_, range, &isTable, message);
        if (answer != ACTDRV_OK) return Fail("init reading", answer, message);
        reading_ = true;
        recno_ = 0;
        return true;
    }

    void EndReading() {
        char message[kMessageSize];
        FreeMemo();
        if (reading_) g_driver.termReading(handle_, message);
        reading_ = false;
    }

    bool StartLookups() {
        char message[kMessageSize] = {};
        uint32_t answer = g_driver.initLookups(handle_, fields_, indexes_, 0, message);
        if (answer != ACTDRV_OK) return Fail("init lookups", answer, message);
        reading_ = true;
        return true;
    }

    // The next record; false at the end or on failure (failed() tells).
    // Every read goes through ReadNextRecurringRecordVer15: right after the
    // init it delivers the first record without stepping, and it counts the
    // records it passes over, so the record number of a read in record
    // order is known (recno()).
    bool Next(uint32_t* skipped) {
        char message[kMessageSize] = {};
        uint16_t got = 0;
        uint32_t skip = 0;
        FreeMemo();
        std::fill(nulls_.begin(), nulls_.end(), 0);
        overrideField_ = -1;
        uint32_t answer;
        {
            Timed timed(&g_driverSeconds);
            answer = g_driver.readNext(handle_, record_.data(), nulls_.data(), raw_.data(), rawNulls_.data(), &got,
                                       &skip, message);
        }
        *skipped += skip;
        if (answer != ACTDRV_OK) return Fail("read", answer, message);
        if (got) recno_ += skip + 1;
        return got != 0;
    }

    // The record number of the record just read in record order.
    uint32_t recno() const { return recno_; }

    // The first or a following record matching `key` (a double, or text for
    // a text key of the kind's `type`).
    bool Lookup(const void* key, char type, bool first) {
        char message[kMessageSize] = {};
        uint16_t got = 0;
        FreeMemo();
        std::fill(nulls_.begin(), nulls_.end(), 0);
        overrideField_ = -1;
        uint32_t answer;
        {
            Timed timed(&g_driverSeconds);
            answer = g_driver.lookup(handle_, key, 0, static_cast<uint16_t>(type), first ? 1 : 0, record_.data(),
                                     nulls_.data(), raw_.data(), rawNulls_.data(), &got, message);
        }
        if (answer != ACTDRV_OK) return Fail("lookup", answer, message);
        return got != 0;
    }

    bool failed() const { return !failure_.message.empty(); }

    // The number held by raw field `f` (a number field, or text read as one).
    double RawNumber(uint16_t f) const {
        const uint8_t* p = raw_.data() + rawOf_[f];
        if (rawNulls_[rawNullOf_[f]]) return 0;
        if (IsNumberLetter(fields_->fields[f].typeLetter)) {
            double v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        return std::strtod(reinterpret_cast<const char*>(p), nullptr);
    }

    // The natural (OEM, untrimmed) text of raw field `f`.
    const char* RawText(uint16_t f) const { return reinterpret_cast<const char*>(raw_.data() + rawOf_[f]); }
    size_t RawTextRoom(uint16_t f) const { return fields_->fields[f].width + 1u; }

    // The value of field `f` in the record just delivered is `ansi` instead
    // (the notes export puts the joined note there).
    void Override(int f, const std::string* ansi) {
        overrideField_ = f;
        override_ = ansi;
    }

    // The value of column `k` of the record just delivered; false when a
    // memo could not be read. A text stays valid until the next call.
    bool Get(size_t k, Cell* c) {
        const Column& col = columns_[k];
        *c = Cell();
        if (col.field < 0) {
            c->kind = Cell::Integer;
            c->integer = recno_;
            return true;
        }
        if (col.field == overrideField_) {
            c->kind = override_ ? Cell::Text : Cell::Null;
            if (override_) {
                c->text = override_->data();
                c->length = override_->size();
            }
            return true;
        }
        const ActdrvFieldDesc& f = fields_->fields[col.field];
        const uint8_t* p = record_.data() + f.recordOffset;
        if (nulls_[col.nullIndex]) return true;
        switch (f.hostType) {
            case ACTDRV_HOST_LONG: {
                int32_t x;
                std::memcpy(&x, p, 4);
                c->kind = Cell::Integer;
                c->integer = x;
                return true;
            }
            case ACTDRV_HOST_DOUBLE: {
                double x;
                std::memcpy(&x, p, 8);
                c->kind = Cell::Real;
                c->real = x / 100.0;
                c->hundredths = x;
                c->decimals = f.decimals;
                return true;
            }
            case ACTDRV_HOST_BOOL: {
                uint16_t x;
                std::memcpy(&x, p, 2);
                c->kind = Cell::Bool;
                c->integer = x != 0;
                return true;
            }
            case ACTDRV_HOST_DATE: {
                int32_t x;
                std::memcpy(&x, p, 4);
                if (x >= 0) {
                    c->kind = Cell::Date;
                    c->integer = x;
                }
                return true;
            }
            case ACTDRV_HOST_MEMO: {
                uint32_t value;
                std::memcpy(&value, p, 4);
                return Memo(value, c);
            }
            default: {
                c->kind = Cell::Text;
                if (oem_) c->map = oem_;
                c->text = reinterpret_cast<const char*>(p);
                c->length = strnlen(c->text, f.hostLength);
                return true;
            }
        }
    }

private:
    bool Fail(const std::string& what, uint32_t answer, const char* message) {
        failure_ = {path_ + ": " + what, answer, message};
        if (failure_.message.empty()) failure_.message = "answer " + std::to_string(answer);
        return false;
    }

    bool FetchDescriptions() {
        char message[kMessageSize] = {};
        uint32_t answer = g_driver.fetchFields(handle_, 0, &fields_, message);
        if (answer != ACTDRV_OK) {
            fields_ = nullptr;  // released by the driver on failure
            return Fail("fields", answer, message);
        }
        answer = g_driver.fetchIndexes(handle_, fields_, &indexes_, message);
        if (answer != ACTDRV_OK) {
            indexes_ = nullptr;
            return Fail("indexes", answer, message);
        }
        return true;
    }

    // The driver's memo text is used in place and released at the next
    // memo, the next record or the end of reading.
    bool Memo(uint32_t value, Cell* c) {
        char message[kMessageSize] = {};
        char* text = nullptr;
        uint32_t answer;
        FreeMemo();
        {
            Timed timed(&g_driverSeconds);
            answer = g_driver.fetchMemo(handle_, &value, &text, message);
        }
        if (answer != ACTDRV_OK) return Fail("memo", answer, message);
        memo_ = text;
        if (text || value != 0) {  // no memo at all is null, an empty one is text
            c->kind = Cell::Text;
            c->text = text ? text : "";
            c->length = text ? std::strlen(text) : 0;
            if (oem_) c->map = oem_;
        }
        return true;
    }

    void FreeMemo() {
        if (!memo_) return;
        char message[kMessageSize];
        uint32_t owned = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memo_));
        g_driver.freeMemo(handle_, &owned, message);
        memo_ = nullptr;
    }

    std::string path_;
    std::string name_;
    ActdrvTable* first_ = nullptr;   // the recognising open
    ActdrvTable* chosen_ = nullptr;  // the open with a chosen index
    ActdrvTable* handle_ = nullptr;  // the one that reads
    ActdrvDataFileInfo* fields_ = nullptr;
    ActdrvDataFileIndexInfo* indexes_ = nullptr;
    bool reading_ = false;
    uint32_t recno_ = 0;
    std::vector<Column> columns_;
    std::vector<int> rawOf_;             // per field: offset in the raw buffer, -1 not wanted there
    std::vector<uint16_t> rawNullOf_;    // per field: its raw null flag
    std::vector<uint8_t> record_, raw_;
    std::vector<uint16_t> nulls_, rawNulls_;
    char* memo_ = nullptr;             // the driver's text of the last memo read
    const TextMap* oem_ = nullptr;     // set when the driver hands out OEM text
    int overrideField_ = -1;
    const std::string* override_ = nullptr;
    Failure failure_;
};

// --- Formats --------------------------------------------------------------------

enum class Format { Table, Csv, Jsonl };

// The plain text of a cell (CSV and the table view): ANSI.
template <class S>
void AppendPlainAnsi(S& out, const Cell& c) {
    switch (c.kind) {
        case Cell::Null: break;
        case Cell::Integer: AppendInteger(out, c.integer); break;
        case Cell::Real: AppendReal(out, c.real, c.decimals, c.hundredths); break;
        case Cell::Bool: out += c.integer ? 'T' : 'F'; break;
        case Cell::Date: AppendIsoDate(out, static_cast<int32_t>(c.integer)); break;
        case Cell::Text:
            if (c.map == &g_utf8) {
                out.append(c.text, c.length);
            } else {
                for (size_t i = 0; i < c.length; ++i) out += static_cast<char>(c.map->ansi[static_cast<uint8_t>(c.text[i])]);
            }
            break;
    }
}

void AppendCsvCell(Out& out, const Cell& c) {
    if (c.kind == Cell::Text) AppendCsvTo(out, c.text, c.length, *c.map);
    else AppendPlainAnsi(out, c);  // numbers and dates need neither quotes nor conversion
}

// JSON: integers as integers, text as strings, dates as ISO strings, a
// blank or missing value as null.
template <class S>
void AppendJsonCell(S& out, const Cell& c) {
    switch (c.kind) {
        case Cell::Null: out += "null"; break;
        case Cell::Bool: out += c.integer ? "true" : "false"; break;
        case Cell::Date:
            out += '"';
            AppendIsoDate(out, static_cast<int32_t>(c.integer));
            out += '"';
            break;
        case Cell::Text:
            if (c.length == 0) out += "null";
            else AppendJson(out, c.text, c.length, *c.map);
            break;
        default: AppendPlainAnsi(out, c); break;
    }
}

class Writer {
public:
    Writer(Format format, Table& table, Out& out) : format_(format), table_(table), out_(out) {}

    void Header() {
        for (const Column& c : table_.columns()) {
            names_.push_back(table_.ColumnName(c));
            const ActdrvFieldDesc* f = table_.FieldOf(c);
            size_t room = !f ? 8 : std::min<size_t>(f->hostType == ACTDRV_HOST_STRING ? f->width : 12, 30);
            widths_.push_back(std::max(names_.back().size(), room));
        }
        for (const std::string& n : names_) {
            std::string json;
            AppendJson(json, n.data(), n.size());
            jsonNames_.push_back(json + ":");
        }
        Out& line = out_;
        if (format_ == Format::Csv) {
            for (size_t k = 0; k < names_.size(); ++k) {
                if (k) line += ',';
                std::string name;
                AppendCsv(name, names_[k].data(), names_[k].size());
                line += name;
            }
            line += "\r\n";
        } else if (format_ == Format::Table) {
            for (size_t k = 0; k < names_.size(); ++k) AppendCell(line, names_[k], k);
            line += '\n';
        }
    }

    // Writes the record just delivered; false when a memo could not be read.
    bool Row() {
        Out& line = out_;
        Cell c;
        if (format_ == Format::Jsonl) line += '{';
        for (size_t k = 0; k < names_.size(); ++k) {
            if (!table_.Get(k, &c)) return false;
            switch (format_) {
                case Format::Csv:
                    if (k) line += ',';
                    AppendCsvCell(line, c);
                    break;
                case Format::Jsonl:
                    if (k) line += ',';
                    line += jsonNames_[k];
                    AppendJsonCell(line, c);
                    break;
                case Format::Table:
                    plain_.clear();
                    AppendPlainAnsi(plain_, c);
                    AppendCell(line, plain_, k);
                    break;
            }
        }
        if (format_ == Format::Jsonl) line += '}';
        line += format_ == Format::Csv ? "\r\n" : "\n";
        out_.Maybe();
        return true;
    }

private:
    // Cut and padded by characters (UTF-8 continuation bytes take no room).
    void AppendCell(Out& line, const std::string& text, size_t k) {
        std::string one;
        size_t shown = 0;
        for (char ch : Utf8(text)) {
            bool continuation = (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
            if (!continuation && shown == widths_[k]) break;
            if (!continuation) ++shown;
            one += ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : ch;
        }
        one.append(widths_[k] - shown + 1, ' ');
        line += one;
        if (k + 1 < widths_.size()) line += "| ";
    }

    Format format_;
    Table& table_;
    Out& out_;
    std::vector<std::string> names_, jsonNames_;
    std::vector<size_t> widths_;
    std::string plain_;
};

// A progress line on stderr, only when stderr is a terminal.
class Progress {
public:
    explicit Progress(std::string what) : what_(std::move(what)), on_(!g_quiet && StderrIsTerminal()) {}
    ~Progress() {
        if (on_ && shown_) std::fprintf(stderr, "\r%s: %lu records\n", what_.c_str(), count_);
    }
    void Tick() {
        ++count_;
        if (on_ && count_ % 1000 == 0) {
            std::fprintf(stderr, "\r%s: %lu records", what_.c_str(), count_);
            shown_ = true;
        }
    }

private:
    std::string what_;
    bool on_;
    bool shown_ = false;
    unsigned long count_ = 0;
};

// A line on stderr that --quiet leaves out (counts, warnings).
template <typename... A>
void Say(const char* format, A... args) {
    if (!g_quiet) std::fprintf(stderr, format, args...);
}

// --- Usage ----------------------------------------------------------------------

struct CommandUsage {
    const char* name;
    const char* synopsis;
    const char* text;
    std::vector<std::string> options;  // the options it takes
};

const std::vector<CommandUsage>& Commands() {
    static const std::vector<CommandUsage> commands = {
        {"tables", "tables DIR", "every table of DIR: records, fields, memo file, indexes with their key fields", {}},
        {"fields", "fields PATH", "the field list the report engine receives", {}},
        {"indexes", "indexes PATH", "the index list, each index with its key fields", {}},
        {"read",
         "read PATH [--fields A,B] [--index N [--from V] [--to V] [--exclusive-start] [--exclusive-end]]\n"
         "            [--recno] [--format table|csv|jsonl] [--limit N] [--stats]",
         "the live records in record order; with --index N in that index's order (the whole\n"
         "    table, or the range --from/--to on its first key field; NDX, MDX, NTX, IDX indexes);\n"
         "    --fields in the order given; --recno puts the record number first; --stats tells\n"
         "    the time spent in the driver",
         {"--fields", "--index", "--from", "--to", "--exclusive-start", "--exclusive-end", "--recno", "--format",
          "--limit", "--stats"}},
        {"lookup", "lookup PATH --key VALUE [--index N] [--fields A,B] [--format ...] [--limit N]",
         "the records whose index key matches VALUE, as the report engine looks them up\n"
         "    (a contact's history, notes, ...; a lookup ends at a deleted matching record)",
         {"--key", "--index", "--fields", "--format", "--limit"}},
        {"export", "export DIR (--sqlite FILE | --csv OUTDIR) [--stats]",
         "every live record of every table: one SQLite table or CSV file per table; one row\n"
         "    per note with its whole text; --stats tells the time spent in the driver",
         {"--sqlite", "--csv", "--stats"}},
    };
    return commands;
}

const CommandUsage* FindCommand(const std::string& name) {
    for (const CommandUsage& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

const char kGlobalUsage[] =
    "usage: actdump [--driver LIB] [--quiet] COMMAND ...\n"
    "       actdump --help | COMMAND --help | --version\n";

void PrintUsage(FILE* f, const CommandUsage* only) {
    if (only) {
        std::fprintf(f, "usage: actdump [--driver LIB] [--quiet] %s\n    %s\n", only->synopsis, only->text);
        return;
    }
    std::fprintf(f, "%s\ncommands:\n", kGlobalUsage);
    for (const CommandUsage& c : Commands()) std::fprintf(f, "  %s\n    %s\n", c.synopsis, c.text);
    std::fprintf(f,
                 "\noptions anywhere on the line:\n"
                 "  --driver LIB  the driver library (default: the one beside actdump)\n"
                 "  --quiet       no counts, progress or warnings on stderr; failures still show\n"
                 "exit: 0 done, 1 a table or record could not be read (the driver's message\n"
                 "on stderr), 2 a usage error\n");
}

// A usage error: what was wrong, then the usage, on stderr; exit code 2.
int UsageError(const std::string& what, const CommandUsage* command = nullptr) {
    if (!what.empty()) std::fprintf(stderr, "actdump: %s\n", what.c_str());
    if (command) PrintUsage(stderr, command);
    else std::fprintf(stderr, "%s", kGlobalUsage);
    return 2;
}

// --- Commands -----------------------------------------------------------------

// Every file of `dir` that the driver may recognise, in name order.
std::vector<std::string> Candidates(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// True for the extensions of the ACT! tables: such a file that the driver
// does not recognise is damaged, and worth a word.
bool NamedAsTable(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".dbf", ".adb", ".hdb", ".edb", ".grp", ".ndb", ".mud"})
        if (ext == known) return true;
    return false;
}

// Reports a failed open of a directory's file: every driver failure, and a
// table the driver does not recognise. False when nothing was reported.
bool ReportOpen(const Table& t) {
    if (t.failure().answer == ACTDRV_OK && !NamedAsTable(t.path())) return false;
    Report(t.failure());
    return true;
}

// The memo file beside a table, if one exists.
std::string MemoFileOf(const std::string& path) {
    fs::path p(path);
    for (const char* ext : {".dbt", ".DBT", ".fpt", ".FPT"}) {
        fs::path memo = p;
        memo.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(memo, ec)) return memo.filename().string();
    }
    return "-";
}

// One line per index, with its key fields.
void PrintIndexes(const Table& t) {
    const ActdrvDataFileIndexInfo* idx = t.indexes();
    for (uint16_t i = 0; idx && i < idx->count; ++i) {
        const ActdrvIndexDesc& d = idx->entries[i];
        std::string keys;
        for (uint16_t k = 0; k < d.keyFieldCount; ++k)
            if (d.keyFields[k] < t.fields()->count) keys += (k ? "," : "") + std::string(t.fields()->fields[d.keyFields[k]].name);
        std::printf("  index %u: %s file %s tag %s key %u %s expression %s key fields %s\n", i, KindName(d.kind),
                    d.fileName ? Utf8(d.fileName).c_str() : "-", d.tagName ? Utf8(d.tagName).c_str() : "-",
                    d.keyLength, d.ascending ? "ascending" : "descending",
                    d.expression ? Utf8(d.expression).c_str() : "-", keys.empty() ? "-" : Utf8(keys).c_str());
    }
}

// Exit 1 when any table could not be read, or when the directory holds no
// table the driver reads.
int Tables(const std::string& dir) {
    int status = 0;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "actdump: %s is not a directory\n", dir.c_str());
        return 1;
    }
    int read = 0;
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        if (!t.Open(-1)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        uint32_t count = 0;
        if (!t.Count(&count)) {
            Report(t.failure());
            status = 1;
            continue;
        }
        ++read;
        std::printf("%s  table %s  records %u  fields %u  memo %s\n", BaseName(path).c_str(), t.name().c_str(), count,
                    t.fields()->count, MemoFileOf(path).c_str());
        PrintIndexes(t);
    }
    if (read == 0) {
        std::fprintf(stderr, "actdump: no table of %s could be read\n", dir.c_str());
        status = 1;
    }
    return status;
}

int Fields(const std::string& path) {
    Table t(path);
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: table %s, %u fields\n", BaseName(path).c_str(), t.name().c_str(), t.fields()->count);
    for (uint16_t i = 0; i < t.fields()->count; ++i) {
        const ActdrvFieldDesc& f = t.fields()->fields[i];
        char letter = f.typeLetter >= 32 && f.typeLetter < 127 ? static_cast<char>(f.typeLetter) : '?';
        std::printf("  %2u %-12s %c width %3u decimals %u offset %4u host type %2u length %u\n", i,
                    Utf8(f.name).c_str(), letter, f.width, f.decimals, f.offset, f.hostType, f.hostLength);
    }
    return 0;
}

int Indexes(const std::string& path) {
    Table t(path);
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: %u indexes\n", BaseName(path).c_str(), t.indexes()->count);
    PrintIndexes(t);
    return 0;
}

struct Options {
    std::vector<std::string> fields;
    int index = -1;
    bool hasFrom = false, hasTo = false;
    std::string from, to;
    bool exclusiveStart = false, exclusiveEnd = false;
    bool recno = false;
    Format format = Format::Table;
    long limit = -1;
    bool hasKey = false;
    std::string key;
    bool stats = false;
    std::string sqlite, csv;
};

// The range bound `text` in the form of the chosen index's first key field.
struct Bound {
    std::string text;
    int32_t integer = 0;
    double real = 0;
    const void* pointer(uint16_t type) const {
        if (type == ACTDRV_HOST_STRING) return text.c_str();
        if (type == ACTDRV_HOST_DOUBLE) return &real;
        return &integer;
    }
};

bool MakeBound(const std::string& text, uint16_t type, Bound* b) {
    b->text = text;
    char* end = nullptr;
    switch (type) {
        case ACTDRV_HOST_DATE:
            b->integer = DayNumber(text);
            return b->integer >= 0;
        case ACTDRV_HOST_LONG:
            b->integer = static_cast<int32_t>(std::strtol(text.c_str(), &end, 10));
            return end && *end == '\0';
        case ACTDRV_HOST_DOUBLE:
            b->real = std::strtod(text.c_str(), &end) * 100.0;
            return end && *end == '\0';
        default:
            return true;
    }
}

// The field positions of --fields, in the order given; false (with the
// table's failure set) when a name is unknown.
bool Resolve(Table& t, const std::vector<std::string>& names, std::vector<int>* out) {
    for (const std::string& n : names) {
        int f = t.FieldNumber(n);
        if (f < 0) {
            std::fprintf(stderr, "actdump: %s has no field %s\n", t.path().c_str(), n.c_str());
            return false;
        }
        out->push_back(f);
    }
    return true;
}

int Read(const std::string& path, const Options& o) {
    const CommandUsage* usage = FindCommand("read");
    g_timing = o.stats;
    const auto start = std::chrono::steady_clock::now();
    if ((o.hasFrom || o.hasTo || o.exclusiveStart || o.exclusiveEnd) && o.index < 0)
        return UsageError("--from, --to and --exclusive-* need --index N", usage);
    Table t(path);
    if (!t.Open(o.index, true)) return Report(t.failure()), 1;
    std::vector<int> wanted;
    if (!Resolve(t, o.fields, &wanted)) return 2;
    // The record number: the contact layout's RecordNo field where the
    // table has one; otherwise counted, which a read in record order only
    // allows.
    const int recnoField = o.recno ? t.FieldNumber("RecordNo") : -1;
    if (o.recno && recnoField < 0 && o.index >= 0)
        return UsageError("--recno in index order needs a table with the RecordNo field (the contact layout)", usage);
    if (o.recno && t.raw()) return UsageError("--recno: a .MUD file has no record numbers", usage);
    ActdrvRangeSpec range = {};
    Bound from, to;
    const ActdrvRangeSpec* rangePointer = nullptr;
    if (o.index >= 0) {
        const ActdrvIndexDesc& d = t.indexes()->entries[o.index];
        // The driver ignores a range on any other kind and reads the whole
        // table in record order: a range asked for is refused, not answered
        // with every record.
        if (!RangesOn(d.kind)) {
            std::fprintf(stderr,
                         "actdump: the driver reads neither ranges nor index order on a %s index (index %d); "
                         "read without --index, or choose an NDX, MDX, NTX or IDX index\n",
                         KindName(d.kind), o.index);
            return 2;
        }
        if (d.keyFieldCount == 0 || d.keyFields[0] >= t.fields()->count) {
            std::fprintf(stderr, "actdump: index %d names no field; a range needs one\n", o.index);
            return 2;
        }
        uint16_t type = t.fields()->fields[d.keyFields[0]].hostType;
        bool bounded = o.hasFrom || o.hasTo;
        if (bounded && type != ACTDRV_HOST_STRING && type != ACTDRV_HOST_DATE && type != ACTDRV_HOST_LONG &&
            type != ACTDRV_HOST_DOUBLE) {
            std::fprintf(stderr, "actdump: no range on a field of host type %u\n", type);
            return 2;
        }
        if ((o.hasFrom && !MakeBound(o.from, type, &from)) || (o.hasTo && !MakeBound(o.to, type, &to)))
            return UsageError("a bound is not a value of the key field's type", usage);
        // Without bounds the whole index is read: any valid type will do.
        range.type = bounded ? type : static_cast<uint16_t>(ACTDRV_HOST_STRING);
        range.start = o.hasFrom ? from.pointer(type) : nullptr;
        range.startInclusive = o.exclusiveStart ? 0 : 1;
        range.end = o.hasTo ? to.pointer(type) : nullptr;
        range.endInclusive = o.exclusiveEnd ? 0 : 1;
        range.present = 1;
        rangePointer = &range;
    }
    if (recnoField >= 0) wanted.insert(wanted.begin(), recnoField);
    if (recnoField >= 0 && o.fields.empty())
        for (uint16_t i = 0; i < t.fields()->count; ++i)
            if (i != recnoField) wanted.push_back(i);
    t.Want(wanted, o.recno && recnoField < 0);
    if (!t.StartReading(rangePointer)) return Report(t.failure()), 1;
    Out out(stdout);
    Writer w(o.format, t, out);
    w.Header();
    uint32_t skipped = 0;
    long delivered = 0;
    Progress progress(BaseName(path));
    while ((o.limit < 0 || delivered < o.limit) && t.Next(&skipped)) {
        if (!w.Row()) break;
        ++delivered;
        progress.Tick();
    }
    bool written = out.Flush() && std::fflush(stdout) == 0;
    if (t.failed()) return Report(t.failure()), 1;
    if (!written) return std::fprintf(stderr, "actdump: cannot write the output\n"), 1;
    Say("%ld records, %u skipped\n", delivered, skipped);
    if (o.stats) SayStats(static_cast<unsigned long>(delivered), start);
    return 0;
}

int Lookup(const std::string& path, const Options& o) {
    Table t(path);
    if (!t.Open(o.index >= 0 ? o.index : Table::kLookupIndex)) return Report(t.failure()), 1;
    std::vector<int> wanted;
    if (!Resolve(t, o.fields, &wanted)) return 2;
    t.Want(wanted, false);
    if (!t.StartLookups()) return Report(t.failure()), 1;
    const ActdrvDataFileIndexInfo* idx = t.indexes();
    const int chosen = o.index < 0 ? 0 : o.index;
    uint16_t kind = idx->count ? idx->entries[chosen].kind : static_cast<uint16_t>(ACTDRV_INDEX_NONE);
    // Tags of the contact number and raw group files take a number; single
    // indexes take the key field's own form.
    char type = 'N';
    double number = std::strtod(o.key.c_str(), nullptr);
    std::string text = o.key;
    if (kind == ACTDRV_INDEX_NDX || kind == ACTDRV_INDEX_NTX || kind == ACTDRV_INDEX_IDX) {
        const ActdrvIndexDesc& d = idx->entries[chosen];
        uint16_t letter = d.keyFieldCount ? t.fields()->fields[d.keyFields[0]].typeLetter : 'C';
        type = letter == 'D' || letter == 'd' ? 'D' : IsNumberLetter(letter) ? 'N' : 'C';
        if (type == 'D' && text.size() == 10 && text[4] == '-') text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    }
    std::vector<char> key(text.begin(), text.end());
    key.push_back('\0');
    const void* keyPointer = type == 'N' ? static_cast<const void*>(&number) : key.data();
    Out out(stdout);
    Writer w(o.format, t, out);
    w.Header();
    long delivered = 0;
    for (bool first = true; (o.limit < 0 || delivered < o.limit) && t.Lookup(keyPointer, type, first); first = false) {
        if (!w.Row()) break;
        ++delivered;
    }
    bool written = out.Flush() && std::fflush(stdout) == 0;
    if (t.failed()) return Report(t.failure()), 1;
    if (!written) return std::fprintf(stderr, "actdump: cannot write the output\n"), 1;
    Say("%ld records\n", delivered);
    return 0;
}

// --- Export -------------------------------------------------------------------

// Where the records of one table go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Begin(const std::string& table, Table& t) = 0;
    virtual bool Add(Table& t) = 0;
    virtual bool End() = 0;
};

class CsvSink : public Sink {
public:
    explicit CsvSink(std::string dir) : dir_(std::move(dir)) {}
    ~CsvSink() override { End(); }
    bool Begin(const std::string& table, Table& t) override {
        file_ = std::fopen((fs::path(dir_) / (table + ".csv")).string().c_str(), "wb");
        if (!file_) {
            std::fprintf(stderr, "actdump: cannot write %s.csv in %s\n", table.c_str(), dir_.c_str());
            return false;
        }
        out_ = std::make_unique<Out>(file_);
        writer_ = std::make_unique<Writer>(Format::Csv, t, *out_);
        writer_->Header();
        return true;
    }
    bool Add(Table&) override { return writer_->Row() && !out_->failed(); }
    bool End() override {
        if (!file_) return true;
        writer_.reset();
        bool ok = out_->Flush();
        out_.reset();
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok) std::fprintf(stderr, "actdump: cannot write a file in %s\n", dir_.c_str());
        return ok;
    }

private:
    std::string dir_;
    FILE* file_ = nullptr;
    std::unique_ptr<Out> out_;
    std::unique_ptr<Writer> writer_;
};

#if defined(ACTDUMP_SQLITE)
std::string SqlName(const std::string& name) {
    std::string out = "\"";
    for (char c : Utf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Numbers without decimals are integers whatever their width.
const char* SqlType(const ActdrvFieldDesc* f) {
    if (!f) return "INTEGER";
    switch (f->hostType) {
        case ACTDRV_HOST_LONG:
        case ACTDRV_HOST_BOOL: return "INTEGER";
        case ACTDRV_HOST_DOUBLE: return f->decimals == 0 ? "INTEGER" : "REAL";
        case ACTDRV_HOST_DATE: return "DATE";
        default: return "TEXT";
    }
}

// One SQL table per ACT! table, all in one transaction.
class SqliteSink : public Sink {
public:
    ~SqliteSink() override {
        if (insert_) sqlite3_finalize(insert_);
        if (db_) sqlite3_close(db_);
    }
    bool Open(const std::string& file) {
        // One thread uses the connection: SQLite's own locking is not needed.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return Error("open");
        // One transaction, written once at the end: no syncs on the way.
        return Exec("PRAGMA synchronous=OFF") && Exec("BEGIN");
    }
    bool Commit() { return Exec("COMMIT"); }
    bool Begin(const std::string& table, Table& t) override {
        std::string create = "CREATE TABLE " + SqlName(table) + " (";
        std::string insert = "INSERT INTO " + SqlName(table) + " VALUES (";
        for (size_t k = 0; k < t.columns().size(); ++k) {
            const Column& c = t.columns()[k];
            create += (k ? ", " : "") + SqlName(t.ColumnName(c)) + " " + SqlType(t.FieldOf(c));
            insert += k ? ", ?" : "?";
        }
        if (!Exec("DROP TABLE IF EXISTS " + SqlName(table)) || !Exec(create + ")")) return false;
        if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            return Error("prepare");
        texts_.clear();
        texts_.resize(t.columns().size());
        return true;
    }
    bool Add(Table& t) override {
        sqlite3_reset(insert_);
        Cell c;
        for (size_t k = 0; k < t.columns().size(); ++k) {
            if (!t.Get(k, &c)) return false;
            int column = static_cast<int>(k) + 1;
            switch (c.kind) {
                case Cell::Null: sqlite3_bind_null(insert_, column); break;
                case Cell::Integer:
                case Cell::Bool: sqlite3_bind_int64(insert_, column, c.integer); break;
                case Cell::Real:
                    if (c.decimals == 0) sqlite3_bind_int64(insert_, column, std::llround(c.real));
                    else sqlite3_bind_double(insert_, column, c.real);
                    break;
                case Cell::Date:
                case Cell::Text: {
                    // One buffer per column, alive until the insert: SQLite
                    // reads it in place.
                    Text& text = texts_[k];
                    const char* start;
                    const char* end;
                    if (c.kind == Cell::Date) {
                        text.date.clear();
                        AppendIsoDate(text.date, static_cast<int32_t>(c.integer));
                        start = text.date.data();
                        end = start + text.date.size();
                    } else {
                        start = text.Room(3 * c.length + 1);
                        end = Utf8Into(text.bytes.get(), c.text, c.length, *c.map);
                    }
                    sqlite3_bind_text(insert_, column, start, static_cast<int>(end - start), SQLITE_STATIC);
                    break;
                }
            }
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) return Error("insert");
        return true;
    }
    bool End() override {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        return true;
    }

private:
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Error(sql.c_str());
    }
    bool Error(const char* what) {
        std::fprintf(stderr, "actdump: sqlite %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no database");
        return false;
    }
    // A column's text as UTF-8, kept until the insert.
    struct Text {
        std::string date;
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        char* Room(size_t n) {
            if (capacity < n) {
                capacity = std::max(n, 2 * capacity);
                bytes.reset(new char[capacity]);
            }
            return bytes.get();
        }
    };
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::vector<Text> texts_;
};
#endif

// The name of a table in the export: the driver's table name, made unique
// with the file's name when two files give the same one.
std::string ExportName(const Table& t, std::set<std::string>* used) {
    std::string name = t.name();
    if (!used->insert(name).second) {
        name += "_" + BaseName(t.path());
        for (char& c : name)
            if (c == '.') c = '_';
        used->insert(name);
    }
    return name;
}

unsigned long g_exported = 0;  // rows exported, every table

// The notes of the notes table, from every live record of a read in record
// order (a lookup contact by contact would lose the notes it cannot reach: a
// contact whose first entry is deleted, contact 0, notes of no contact).
//
// A note is what the driver's lookup gathers: the entries of one contact in
// index order (its records in record order) that follow one another with the
// same group number, deleted entries passed over. Its row is the record of
// its last entry with the texts joined as FetchPersistentMemoField joins
// them: last entry first, each text cut to its length field (and to its own
// length), then converted from OEM to ANSI.
class NoteGroups {
public:
    // First read: the contact and group number of every live record.
    bool Plan(Table& t) {
        t.Want({kNoteContactField}, false, {kNoteContactField, kNoteGroupField});
        if (!t.StartReading(nullptr)) return false;
        struct Entry {
            double contact, group;
            uint32_t record;
        };
        std::vector<Entry> entries;
        uint32_t skipped = 0;
        while (t.Next(&skipped))
            entries.push_back({t.RawNumber(kNoteContactField), t.RawNumber(kNoteGroupField), t.recno()});
        t.EndReading();
        if (t.failed()) return false;
        // Index order: by contact, each contact's records in record order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.contact < b.contact; });
        for (size_t i = 0; i < entries.size(); ++i) {
            bool starts = i == 0 || entries[i].contact != entries[i - 1].contact ||
                          entries[i].group != entries[i - 1].group;
            if (starts) sizes_.push_back(0);
            const uint32_t group = static_cast<uint32_t>(sizes_.size() - 1);
            if (entries[i].record >= groupOf_.size()) groupOf_.resize(entries[i].record + 1u, kNoGroup);
            groupOf_[entries[i].record] = group;
            ++sizes_.back();
        }
        pieces_.resize(sizes_.size());
        return true;
    }

    // Second read, record by record: the record's text piece is kept; true
    // with the joined note in *ansi when the record is its note's last.
    bool Add(Table& t, std::string* ansi) {
        const uint32_t record = t.recno();
        // Not seen by the first read: a record appended since.
        if (record >= groupOf_.size() || groupOf_[record] == kNoGroup) return false;
        const uint32_t group = groupOf_[record];
        std::vector<std::string>& pieces = pieces_[group];
        if (pieces.empty()) ++open_;
        const char* text = t.RawText(kNoteTextField);
        const size_t own = strnlen(text, t.RawTextRoom(kNoteTextField));
        const double length = std::trunc(t.RawNumber(kNoteLengthField));
        const size_t piece = !(length > 0) ? 0 : length < static_cast<double>(own) ? static_cast<size_t>(length) : own;
        pieces.emplace_back(text, piece);
        if (pieces.size() < sizes_[group]) return false;
        std::string oem;
        for (size_t i = pieces.size(); i-- > 0;) oem += pieces[i];
        std::vector<std::string>().swap(pieces);
        --open_;
        ansi->assign(oem.size(), '\0');
        if (!oem.empty()) OemToCharA(oem.c_str(), &(*ansi)[0]);
        return true;
    }

    // The notes whose records did not all come back in the second read.
    size_t unfinished() const { return open_; }

private:
    static constexpr uint32_t kNoGroup = UINT32_MAX;
    std::vector<uint32_t> groupOf_;  // record number -> note; kNoGroup for a record not read first
    std::vector<uint32_t> sizes_;    // per note: its number of records
    std::vector<std::vector<std::string>> pieces_;  // per note: the pieces read so far
    size_t open_ = 0;                // notes with pieces, not yet complete
};

// Exports one table: every live record of a read in record order; for the
// notes table one row per note (NoteGroups).
bool ExportTable(Table& t, const std::string& name, Sink& sink, bool* sinkFailed) {
    // A notes table has the text at field 4 (the driver presents the same);
    // one with fewer fields is exported record by record.
    const bool notes = t.notes() && t.fields()->count > kNoteTextField;
    NoteGroups groups;
    if (notes && !groups.Plan(t)) return false;
    if (notes) t.Want({}, false, {kNoteLengthField, kNoteTextField});
    else t.Want({}, false);
    if (!t.StartReading(nullptr)) return false;
    if (!sink.Begin(name, t)) return !(*sinkFailed = true);
    uint32_t skipped = 0;
    unsigned long delivered = 0, records = 0;
    Progress progress(name);
    std::string note;
    while (t.Next(&skipped)) {
        ++records;
        if (notes) {
            if (!groups.Add(t, &note)) continue;
            t.Override(kNoteTextField, &note);
        }
        if (!sink.Add(t)) {
            if (!t.failed()) *sinkFailed = true;
            return false;
        }
        ++delivered;
        ++g_exported;
        progress.Tick();
    }
    if (!sink.End()) return !(*sinkFailed = true);
    if (t.failed()) return false;
    if (notes && groups.unfinished()) {
        Say("%s: %u notes incomplete: the table changed while it was read\n", name.c_str(),
            static_cast<unsigned>(groups.unfinished()));
        return false;
    }
    if (notes) Say("%s: %lu notes of %lu records, %u skipped\n", name.c_str(), delivered, records, skipped);
    else Say("%s: %lu records, %u skipped\n", name.c_str(), delivered, skipped);
    return true;
}

int ExportAll(const std::string& dir, Sink& sink) {
    int status = 0;
    std::set<std::string> used;
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        if (!t.Open(-1, true)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        bool sinkFailed = false;
        if (!ExportTable(t, ExportName(t, &used), sink, &sinkFailed)) {
            if (sinkFailed) return 1;  // the output itself failed: nothing more can go
            if (t.failed()) Report(t.failure());
            status = 1;
        }
    }
    return status;
}

// With `stats`, says on stderr how many rows went out per second and which
// share of the time the driver's reading exports took.
int Export(const std::string& dir, Sink& sink, bool stats) {
    g_timing = stats;
    const auto start = std::chrono::steady_clock::now();
    int status = ExportAll(dir, sink);
    if (stats) SayStats(g_exported, start);
    return status;
}

// True when `inner` is `dir` or lies inside it.
bool Inside(const std::string& inner, const std::string& dir) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(dir, ec);
    for (fs::path p = a; !p.empty(); p = p.parent_path()) {
        if (p == b) return true;
        if (p == p.parent_path()) break;
    }
    return false;
}

int ExportCommand(const std::string& path, const Options& o) {
    const CommandUsage* usage = FindCommand("export");
    if (o.sqlite.empty() == o.csv.empty()) return UsageError("export takes one of --sqlite FILE and --csv OUTDIR", usage);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        std::fprintf(stderr, "actdump: %s is not a directory\n", path.c_str());
        return 1;
    }
    if (Inside(o.sqlite.empty() ? o.csv : o.sqlite, path))
        return UsageError("the export must not go into the database directory", usage);
    if (!o.csv.empty()) {
        fs::create_directories(o.csv, ec);
        CsvSink sink(o.csv);
        return Export(path, sink, o.stats);
    }
#if defined(ACTDUMP_SQLITE)
    SqliteSink sink;
    if (!sink.Open(o.sqlite)) return 1;
    int status = Export(path, sink, o.stats);
    if (!sink.Commit()) return 1;
    return status;
#else
    std::fprintf(stderr, "actdump: this build has no SQLite export\n");
    return 2;
#endif
}

// --- The command line -----------------------------------------------------------

bool IsFlag(const std::string& a) {
    return a == "--exclusive-start" || a == "--exclusive-end" || a == "--recno" || a == "--stats";
}
bool TakesValue(const std::string& a) {
    return a == "--fields" || a == "--index" || a == "--from" || a == "--to" || a == "--format" ||
           a == "--limit" || a == "--key" || a == "--sqlite" || a == "--csv";
}

// Reads the options of `command` (after its path); a usage error answers 2.
int ParseOptions(const CommandUsage& command, const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!IsFlag(a) && !TakesValue(a)) {
            if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a, &command);
            return UsageError(std::string(command.name) + " takes one path; " + a + " is one too many", &command);
        }
        if (std::find(command.options.begin(), command.options.end(), a) == command.options.end())
            return UsageError(std::string(command.name) + " does not take " + a, &command);
        std::string v;
        if (TakesValue(a)) {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value", &command);
            v = args[++i];
        }
        char* end = nullptr;
        if (a == "--fields") {
            o->fields.clear();
            size_t start = 0;
            for (size_t comma; (comma = v.find(',', start)) != std::string::npos; start = comma + 1)
                o->fields.push_back(v.substr(start, comma - start));
            o->fields.push_back(v.substr(start));
        } else if (a == "--index") {
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || !end || *end || n < 0 || n > 65535) return UsageError("--index takes a number", &command);
            o->index = static_cast<int>(n);
        } else if (a == "--from") {
            o->from = v;
            o->hasFrom = true;
        } else if (a == "--to") {
            o->to = v;
            o->hasTo = true;
        } else if (a == "--exclusive-start") {
            o->exclusiveStart = true;
        } else if (a == "--exclusive-end") {
            o->exclusiveEnd = true;
        } else if (a == "--recno") {
            o->recno = true;
        } else if (a == "--format") {
            if (v == "table") o->format = Format::Table;
            else if (v == "csv") o->format = Format::Csv;
            else if (v == "jsonl") o->format = Format::Jsonl;
            else return UsageError("--format takes table, csv or jsonl", &command);
        } else if (a == "--limit") {
            o->limit = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || !end || *end || o->limit < 0) return UsageError("--limit takes a number", &command);
        } else if (a == "--key") {
            o->key = v;
            o->hasKey = true;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--sqlite") {
            o->sqlite = v;
        } else if (a == "--csv") {
            o->csv = v;
        }
    }
    return 0;
}

int Run(const CommandUsage& command, const std::string& path, const Options& o) {
    const std::string name = command.name;
    if (name == "tables") return Tables(path);
    if (name == "fields") return Fields(path);
    if (name == "indexes") return Indexes(path);
    if (name == "read") return Read(path, o);
    if (name == "lookup") return o.hasKey ? Lookup(path, o) : UsageError("lookup needs --key VALUE", &command);
    return ExportCommand(path, o);
}

// The driver's version, as PhysDbVersionNumber tells it.
int Version(const std::string& library) {
    std::printf("actdump %s\n", ACTDUMP_VERSION);
    Library lib = LoadDriverLibrary(library);
    if (!lib) {
        std::fprintf(stderr, "actdump: cannot load the driver %s\n", library.c_str());
        return 1;
    }
    decltype(&PhysDbVersionNumber) version = nullptr;
    int status = 1;
    if (Take(lib, "PhysDbVersionNumber", &version)) {
        uint16_t major = 0, minor = 0;
        char message[kMessageSize] = {};
        if (version(&major, &minor, message) == ACTDRV_OK) {
            std::printf("driver %s: interface version %u.%u\n", library.c_str(), major, minor);
            status = 0;
        }
    }
    FreeDriverLibrary(lib);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Standard output carries CSV (CR LF) and UTF-8 as they are: no text-mode
    // translation of line ends.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Options anywhere on the line: --driver, --quiet, --help, --version.
    std::string library = DefaultDriver();
    bool help = false, version = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--driver") {
            if (i + 1 >= argc) return UsageError("--driver needs a library");
            library = argv[++i];
        } else if (a == "--quiet" || a == "-q") {
            g_quiet = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else {
            rest.push_back(a);
        }
    }
    const CommandUsage* command = rest.empty() ? nullptr : FindCommand(rest[0]);
    if (help) {
        if (!rest.empty() && !command) return UsageError("unknown command " + rest[0]);
        PrintUsage(stdout, command);
        return 0;
    }
    if (version) return Version(library);
    if (rest.empty()) return UsageError("");
    if (!command) return UsageError("unknown command " + rest[0]);
    if (rest.size() < 2 || (!rest[1].empty() && rest[1][0] == '-' && rest[1].size() > 1))
        return UsageError(std::string(command->name) + " needs a path", command);
    Options o;
    if (int status = ParseOptions(*command, std::vector<std::string>(rest.begin() + 2, rest.end()), &o)) return status;

    Library lib = LoadDriverLibrary(library);
    if (!lib) {
        std::fprintf(stderr, "actdump: cannot load the driver %s\n", library.c_str());
        return 1;
    }
    if (!LoadDriver(lib, &g_driver)) {
        FreeDriverLibrary(lib);
        return 1;
    }
    char message[kMessageSize] = {};
    if (g_driver.init(message) != static_cast<uint32_t>(ACTDRV_OK)) {
        std::fprintf(stderr, "actdump: the driver could not start: %s\n", message);
        FreeDriverLibrary(lib);
        return 1;
    }
    int status = Run(*command, rest[1], o);
    g_driver.term(message);
    std::fflush(stdout);
    FreeDriverLibrary(lib);
    return status;
}
