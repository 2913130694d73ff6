// The code page of a table's text (CodePage.h).
#include "CodePage.h"

#include <cstdio>
#include <map>
#include <memory>

#include "Paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace actdump {

// The code page --codepage chose; CodePageByName can also give kOem (-1) for the driver's own OEM
// conversion.
int g_codePage = 0;

namespace {

// The language driver IDs of the single-byte code pages: dBASE's and
// FoxPro's numbers.
const struct {
    // The value of header byte 29 that HeaderCodePage looks for. Several ids share one code page:
    // 0x01 and 0x09 both give 437.
    uint8_t id;
    int codePage;
} kDrivers[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x08, 865},  {0x09, 437},  {0x0A, 850},
    {0x0B, 437},  {0x0D, 437},  {0x0E, 850},  {0x0F, 437},   {0x10, 850},  {0x11, 437},  {0x12, 850},
    {0x14, 850},  {0x15, 437},  {0x16, 850},  {0x17, 865},   {0x18, 437},  {0x19, 437},  {0x1A, 850},
    {0x1B, 437},  {0x1F, 852},  {0x22, 852},  {0x23, 852},   {0x24, 860},  {0x25, 850},  {0x26, 866},
    {0x37, 850},  {0x40, 852},  {0x57, 1252}, {0x58, 1252},  {0x59, 1252}, {0x64, 852},  {0x65, 866},
    {0x66, 865},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},   {0x6C, 863},  {0x96, 10007}, {0x97, 10029},
    {0x98, 10006}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

// The Unicode character of every byte of `codePage`; false when the system
// does not know the code page.
bool Characters(int codePage, uint16_t* unicode) {
#if defined(_WIN32)
    // Each byte is converted alone. A byte that fails gives U+FFFD, but a failure on byte 0 is
    // taken to mean the system lacks the code page, so false is returned before any entry is
    // filled.
    for (int c = 0; c < 256; ++c) {
        const char in = static_cast<char>(c);
        wchar_t out[2] = {0, 0};
        // Only a result of exactly one UTF-16 unit counts; none, or a surrogate pair, is treated
        // as an undefined byte.
        if (MultiByteToWideChar(static_cast<UINT>(codePage), 0, &in, 1, out, 2) != 1) {
            if (c == 0) return false;
            out[0] = 0xFFFD;
        }
        unicode[c] = static_cast<uint16_t>(out[0]);
    }
    return true;
#else
    // Builds the iconv name. 437 gives "IBM437" and 1252 gives "CP1252".
    const std::string name = codePage >= 10000 ? "MAC" : (codePage < 1000 ? "IBM" : "CP") + std::to_string(codePage);
    // 10000 becomes "MACINTOSH". Any other number from 10000 up (10006, 10007, 10029) gets no
    // name, so this path reports them unknown.
    const std::string from = codePage == 10000 ? "MACINTOSH" : codePage >= 10000 ? std::string() : name;
    if (from.empty()) return false;
    // UTF-16LE puts each character in two little-endian bytes, which the else branch below
    // reassembles.
    iconv_t cd = iconv_open("UTF-16LE", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int c = 0; c < 256; ++c) {
        char in[1] = {static_cast<char>(c)};
        unsigned char out[4] = {0, 0, 0, 0};
        char* inp = in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        // Resets the shift state so nothing carries over from the previous byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte the code page leaves undefined is the replacement character.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || outLeft != 2) unicode[c] = 0xFFFD;
        else unicode[c] = static_cast<uint16_t>(out[0] | out[1] << 8);
    }
    iconv_close(cd);
    return true;
#endif
}

}  // namespace

int HeaderCodePage(const std::string& path) {
    FILE* f = OpenFile(path, "rb");
    if (!f) return 0;
    unsigned char header[32];
    const size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    // A file shorter than the 32-byte header names no code page.
    if (n < sizeof header) return 0;
    for (const auto& d : kDrivers)
        if (d.id == header[29]) return d.codePage;
    // An id not in kDrivers, 0 included, means the header names no known code page.
    return 0;
}

int CodePageByName(const std::string& name) {
    std::string n;
    // Only ASCII letters are lowered, so "CP1251" and "cp1251" match alike.
    for (char c : name) n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n == "oem") return kOem;
    for (const char* prefix : {"cp", "windows-", "ibm"})
        if (n.compare(0, std::string(prefix).size(), prefix) == 0) n = n.substr(std::string(prefix).size());
    // At most five digits, so stoi cannot overflow. A bare "cp" leaves an empty string and gives
    // 0.
    if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int number = std::stoi(n);
    // A well-formed number still gives 0 unless the system can convert it: "0" fails because
    // CodePageMap(0) is null.
    return CodePageMap(number) ? number : 0;
}

const TextMap* CodePageMap(int codePage) {
    // Lives for the whole run, so returned pointers stay valid. Null results are cached too, so
    // Characters runs at most once per code page.
    static std::map<int, std::unique_ptr<TextMap>> maps;
    auto it = maps.find(codePage);
    if (it != maps.end()) return it->second.get();
    uint16_t unicode[256];
    std::unique_ptr<TextMap> map;
    // 0 and kOem (any value not above 0) get a null map without asking the system.
    if (codePage > 0 && Characters(codePage, unicode)) map.reset(new TextMap(unicode));
    return (maps[codePage] = std::move(map)).get();
}

}  // namespace actdump
