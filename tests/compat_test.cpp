// The Win32 calls the driver uses. On win32 these run against the real
// system (under Wine), so that the linux32 stand-ins are held to the same
// expectations; tests of choices only the stand-in makes are linux32 only.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"

namespace {

// Every character of code page 1252 with an exact counterpart in code page
// 437, as (ANSI, OEM).
const unsigned char kExactPairs[][2] = {
    {0x83, 0x9F}, {0xA0, 0xFF}, {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C}, {0xA5, 0x9D},
    {0xAA, 0xA6}, {0xAB, 0xAE}, {0xAC, 0xAA}, {0xB0, 0xF8}, {0xB1, 0xF1}, {0xB2, 0xFD},
    {0xB5, 0xE6}, {0xB7, 0xFA}, {0xBA, 0xA7}, {0xBB, 0xAF}, {0xBC, 0xAC}, {0xBD, 0xAB},
    {0xBF, 0xA8}, {0xC4, 0x8E}, {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90},
    {0xD1, 0xA5}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0},
    {0xE2, 0x83}, {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A},
    {0xE9, 0x82}, {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C},
    {0xEF, 0x8B}, {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94},
    {0xF7, 0xF6}, {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
};

// Converts one byte through CharToOemA as a one-character string. The output starts as a filler
// byte rather than zero, so the check on the second byte proves the call wrote its own terminator:
// one byte in must give exactly one byte out.
unsigned char ToOem(unsigned char c) {
    char in[2] = {static_cast<char>(c), '\0'}, out[2] = {'\xAA', '\xAA'};
    EXPECT_TRUE(CharToOemA(in, out));
    EXPECT_EQ('\0', out[1]);
    return static_cast<unsigned char>(out[0]);
}

// Does the same as ToOem in the other direction, through OemToCharA, with the same filler and
// terminator check.
unsigned char ToAnsi(unsigned char c) {
    char in[2] = {static_cast<char>(c), '\0'}, out[2] = {'\xAA', '\xAA'};
    EXPECT_TRUE(OemToCharA(in, out));
    EXPECT_EQ('\0', out[1]);
    return static_cast<unsigned char>(out[0]);
}

// Each pair is checked in both directions, so every row asserts a full round trip: the ANSI byte
// gives the pair's second byte, and that byte gives the first one back.
TEST(CompatCodePage, ExactCounterpartsConvertBothWays) {
    for (const auto& pair : kExactPairs) {
        EXPECT_EQ(pair[1], ToOem(pair[0])) << std::hex << int(pair[0]);
        EXPECT_EQ(pair[0], ToAnsi(pair[1])) << std::hex << int(pair[1]);
    }
}

// Covers space through tilde. 0x7F is left to the control-byte test below.
TEST(CompatCodePage, PrintableAsciiStaysAsItIs) {
    for (int c = 0x20; c < 0x7F; ++c) {
        EXPECT_EQ(c, ToOem(static_cast<unsigned char>(c)));
        EXPECT_EQ(c, ToAnsi(static_cast<unsigned char>(c)));
    }
}

// Source and destination are the same buffer, so both calls must convert in place. The round trip
// gives back the starting text only because every byte in it has an exact counterpart in both
// directions.
TEST(CompatCodePage, TextConvertsInPlaceAndWhole) {
    char text[] = "Caf\xE9 M\xFCller \xC4rger";
    ASSERT_TRUE(CharToOemA(text, text));
    EXPECT_STREQ("Caf\x82 M\x81ller \x8Erger", text);
    ASSERT_TRUE(OemToCharA(text, text));
    EXPECT_STREQ("Caf\xE9 M\xFCller \xC4rger", text);
}

// The counted form converts exactly its bytes, zero bytes among them, and
// agrees with the zero-terminated form on every byte.
TEST(CompatCodePage, CountedTextConvertsItsBytesOnly) {
    // The literal is 10 bytes: six letters, an embedded zero, two trailing bytes and the
    // terminator.
    char text[] = "M\x81ller\0\x81\x81";
    // A count of 8 covers the letters, the embedded zero and the first trailing byte. The ninth
    // byte lies outside the count and must come back unchanged, and the memcmp over all 10 bytes
    // checks that.
    ASSERT_TRUE(OemToCharBuffA(text, text, 8));
    EXPECT_EQ(0, std::memcmp("M\xFCller\0\xFC\x81", text, sizeof text));
    // Starts at 1 because ToAnsi passes a zero-terminated string, and a zero byte would make that
    // string empty.
    for (int c = 1; c < 256; ++c) {
        char one = static_cast<char>(c);
        ASSERT_TRUE(OemToCharBuffA(&one, &one, 1));
        EXPECT_EQ(ToAnsi(static_cast<unsigned char>(c)), static_cast<unsigned char>(one)) << std::hex << c;
    }
}

// Each row pairs an ANSI byte with the plain ASCII capital its conversion must give. Only the OEM
// direction is checked, because the plain letter converts back to itself.
TEST(CompatCodePage, AccentedCapitalsWithoutCounterpartLoseTheirAccent) {
    const unsigned char cases[][2] = {{0xC0, 'A'}, {0xC1, 'A'}, {0xC8, 'E'}, {0xCD, 'I'}, {0xD3, 'O'}, {0xDA, 'U'}};
    for (const auto& c : cases) EXPECT_EQ(c[1], ToOem(c[0])) << std::hex << int(c[0]);
}

// Characters without an exact counterpart take Windows' best fit.
TEST(CompatCodePage, BestFitForCharactersWithoutCounterpart) {
    // Best-fit results are one-way: unlike kExactPairs, converting a result back need not return
    // the source byte. Each table is therefore checked only in its own direction.
    const unsigned char toOem[][2] = {
        {0x80, 0x3F}, {0x84, 0x2C}, {0x85, 0x2E}, {0x86, 0x2B}, {0x87, 0xD8}, {0x89, 0x25},
        {0x8A, 0x53}, {0x8C, 0x4F}, {0x99, 0x54}, {0x9C, 0x6F}, {0xA6, 0xDD}, {0xA7, 0x15},
        {0xAF, 0x5F}, {0xB6, 0x14}, {0x95, 0x07}, {0xBE, 0x5F}, {0xD8, 0x4F}, {0xDE, 0x5F},
        {0xE3, 0x61}, {0xFD, 0x79},
    };
    for (const auto& c : toOem) EXPECT_EQ(c[1], ToOem(c[0])) << std::hex << int(c[0]);
    const unsigned char toAnsi[][2] = {
        {0x9E, 0x50}, {0xA9, 0xAC}, {0xB0, 0xA6}, {0xB3, 0xA6}, {0xBA, 0xA6}, {0xC4, 0x2D},
        {0xC9, 0x2B}, {0xDB, 0xA6}, {0xE0, 0x61}, {0xE3, 0x70}, {0xEA, 0x4F}, {0xF0, 0x3D},
        {0xF2, 0x3D}, {0xF4, 0x28}, {0xF9, 0xB7}, {0xFE, 0xA6},
    };
    for (const auto& c : toAnsi) EXPECT_EQ(c[1], ToAnsi(c[0])) << std::hex << int(c[0]);
}

// Bytes 1 through 0x1F and 0x7F pass unchanged in both directions. Byte 0 is left out because it
// ends the string.
TEST(CompatCodePage, ControlBytesStayAsTheyAre) {
    for (int c = 1; c < 0x20; ++c) {
        EXPECT_EQ(c, ToOem(static_cast<unsigned char>(c)));
        EXPECT_EQ(c, ToAnsi(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(0x7F, ToOem(0x7F));
    EXPECT_EQ(0x7F, ToAnsi(0x7F));
}

// --- strings and characters ------------------------------------------------

TEST(CompatText, CopyWithALimitAlwaysEndsWithAZero) {
    // lstrcpynA's size counts the terminator, so at most size minus 1 bytes are copied. Size 4
    // gives "abc", size 1 leaves only the zero, and 7 or more copies all six letters.
    const struct {
        int size;
        const char* expected;
    } cases[] = {{1, ""}, {2, "a"}, {4, "abc"}, {7, "abcdef"}, {100, "abcdef"}};
    for (const auto& c : cases) {
        char dest[8] = "-------";
        // The return value must be the destination pointer itself, and the trailing dashes past
        // the new terminator do not matter to EXPECT_STREQ.
        EXPECT_EQ(dest, lstrcpynA(dest, "abcdef", c.size)) << c.size;
        EXPECT_STREQ(c.expected, dest) << c.size;
    }
    // With size 0 nothing is written, not even a terminator, so the buffer keeps its dashes.
    char dest[8] = "-------";
    lstrcpynA(dest, "abcdef", 0);
    EXPECT_STREQ("-------", dest);
}

TEST(CompatText, Length) {
    EXPECT_EQ(0, lstrlenA(""));
    EXPECT_EQ(5, lstrlenA("ACT!5"));
#if !defined(_WIN32)
    EXPECT_EQ(0, lstrlenA(nullptr));  // Windows too, through an exception handler
#endif
}

// lstrcmpA sorts as Windows' word sort does; each row is checked both ways.
TEST(CompatText, ComparisonFollowsTheWordSort) {
    // Each row gives the expected sign of comparing a with b. The loop also swaps them and expects
    // the opposite sign, so a row with 0 asserts equality both ways. Lowercase sorts before
    // uppercase here, as the rows "a" before "A" and "smith" before "Smith" show.
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Smith", "Smith", 0},       {"Smit", "Smith", -1},       {"Smith", "Smyth", -1},
        {"a", "B", -1},              {"a", "A", -1},              {"smith", "Smith", -1},
        {"Smith", "SMITH", -1},      {"abc", "ABD", -1},          {"coop", "co-op", -1},
        {"co-op", "cop", -1},        {"ab", "a'b", -1},           {"a'b", "a-b", -1},
        {"e", "\xE9", -1},           {"\xE9", "\xE8", -1},        {"\xE8", "\xEA", -1},
        {"\xEA", "\xEB", -1},        {"\xE9", "f", -1},           {"Muller", "M\xFCller", -1},
        {"M\xFCller", "Mullers", -1}, {"\xC4", "\xC5", -1},        {"\xD6", "\xD8", -1},
        {"\xE6", "ae", 0},           {"Stra\xDF" "e", "Strasse", 0}, {"_", "A", -1},
        {"_", "0", -1},              {"9", "a", -1},              {" ", "!", -1},
        {"!", "_", -1},              {"_", "+", -1},              {"~", "+", -1},
        {"+", "<", -1},              {"a b", "ab", -1},           {"\xB2", "3", -1},
        {"2", "\xB2", -1},           {"\xAA", "b", -1},           {"\xA9", "a", -1},
        {"-", "", 1},                {"\xAD", "", 0},             {"ab", "a\x01" "b", -1},
        {"\"", "#", -1},             {"@", "[", -1},              {"`", "{", -1},
    };
    // The result is reduced to its sign because lstrcmpA only promises a negative, zero or
    // positive value.
    for (const auto& c : cases) {
        EXPECT_EQ(c.sign, lstrcmpA(c.a, c.b) < 0 ? -1 : (lstrcmpA(c.a, c.b) > 0 ? 1 : 0)) << c.a << " : " << c.b;
        EXPECT_EQ(-c.sign, lstrcmpA(c.b, c.a) < 0 ? -1 : (lstrcmpA(c.b, c.a) > 0 ? 1 : 0)) << c.b << " : " << c.a;
    }
}

// Windows' order of every one-character string, lowest first; "=" joins a
// code that compares equal to the one before it.
const char kOneCharacterOrder[] =
    "AD 01 02 03 04 05 06 07 08 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 7F "
    "27 2D 96 97 20 A0 09 0A 0B 0C 0D 21 22 23 24 25 26 28 29 2A 2C 2E 2F 3A 3B 3F 40 5B "
    "5C 5D 5E=88 5F 60 7B 7C 7D 7E A1 A6 A8 AF B4 B8 BF 98 91 92 82 93 94 84 8B 9B A2 A3 "
    "A4 A5 80 2B 3C 3D 3E B1 AB BB D7 F7 A7 A9 AC AE B0 B5 B6 B7 85 86 87 95 89 81 8D 8F "
    "90 9D 30 BC BD BE 31 B9 32 B2 33 B3 34 35 36 37 38 39 61 41 AA E1 C1 E0 C0 E2 C2 E4 "
    "C4 E3 C3 E5 C5 E6 C6 62 42 63 43 E7 C7 64 44 F0 D0 65 45 E9 C9 E8 C8 EA CA EB CB 66 "
    "46 83 67 47 68 48 69 49 ED CD EC CC EE CE EF CF 6A 4A 6B 4B 6C 4C 6D 4D 6E 4E F1 D1 "
    "6F 4F BA F3 D3 F2 D2 F4 D4 F6 D6 F5 D5 F8 D8 9C 8C 70 50 71 51 72 52 73 53 9A 8A DF "
    "74 54 FE DE 99 75 55 FA DA F9 D9 FB DB FC DC 76 56 77 57 78 58 79 59 FD DD FF 9F 7A "
    "5A 9E 8E";

// Parses the table: each step skips one separator (a space or "="), then reads two hex digits. For
// example, "5E=88" yields (0x5E, not equal) followed by (0x88, equal to the previous). The first
// code has no separator before it.
TEST(CompatText, OrderOfEveryOneCharacterString) {
    std::vector<std::pair<int, bool>> expected;  // code, equal to the previous
    for (const char* p = kOneCharacterOrder; *p;) {
        bool equal = *p == '=';
        if (equal || *p == ' ') ++p;
        expected.push_back({static_cast<int>(std::strtol(std::string(p, 2).c_str(), nullptr, 16)), equal});
        p += 2;
    }
    // There are 255 possible nonzero bytes, and a one-character string cannot hold a zero byte, so
    // the table must name each of them.
    ASSERT_EQ(255u, expected.size());
    // Only neighbours are compared. If the comparison is transitive, each adjacent pair being less
    // than or equal fixes the whole order.
    for (size_t i = 1; i < expected.size(); ++i) {
        char a[2] = {static_cast<char>(expected[i - 1].first), '\0'};
        char b[2] = {static_cast<char>(expected[i].first), '\0'};
        int r = lstrcmpA(a, b);
        if (expected[i].second) {
            EXPECT_EQ(0, r) << std::hex << expected[i - 1].first << " = " << expected[i].first;
        } else {
            EXPECT_LT(r, 0) << std::hex << expected[i - 1].first << " < " << expected[i].first;
        }
    }
}

// Steps are one byte each. CharNextA at the terminator stays on it, and CharPrevA at the start of
// the text stays at the start.
TEST(CompatText, CharacterStepsStayInsideTheText) {
    const char text[] = "ab";
    EXPECT_EQ(text + 1, CharNextA(text));
    EXPECT_EQ(text + 2, CharNextA(text + 1));
    EXPECT_EQ(text + 2, CharNextA(text + 2));
    EXPECT_EQ(text + 1, CharPrevA(text, text + 2));
    EXPECT_EQ(text, CharPrevA(text, text + 1));
    EXPECT_EQ(text, CharPrevA(text, text));
}

// Every byte, zero included, must be a non-lead byte. That makes every character one byte long,
// which matches the one-byte steps above.
TEST(CompatText, TheAnsiCodePageHasNoLeadBytes) {
    for (int c = 0; c < 256; ++c) EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(c))) << c;
}

// A row with alpha false and alnum true is a byte counted as a digit only. A row with both false
// is neither a letter nor a digit.
TEST(CompatText, LettersAndDigits) {
    const struct {
        unsigned char c;
        bool alpha;
        bool alnum;
    } cases[] = {
        {'a', true, true},   {'Z', true, true},   {0xE9, true, true},  {0xC0, true, true},  {0x8A, true, true},
        {0xFF, true, true},  {'0', false, true},  {'9', false, true},  {' ', false, false}, {'%', false, false},
        {'_', false, false}, {0xD7, false, false}, {0xF7, false, false}, {0xA7, false, false}, {0, false, false},
        {0x88, true, true},  {0xAA, true, true},  {0xB5, true, true},  {0xB2, false, true}, {0xB9, false, true},
        {0xBC, false, false}, {0xA0, false, false},
    };
    for (const auto& c : cases) {
        // Compares against FALSE because these calls promise only a nonzero value for true, not
        // exactly 1.
        EXPECT_EQ(c.alpha, IsCharAlphaA(static_cast<CHAR>(c.c)) != FALSE) << std::hex << int(c.c);
        EXPECT_EQ(c.alnum, IsCharAlphaNumericA(static_cast<CHAR>(c.c)) != FALSE) << std::hex << int(c.c);
    }
}

// --- atoms -----------------------------------------------------------------

TEST(CompatAtoms, AddFindAndDeleteCountReferences) {
    // Removes an atom left by an earlier run. GlobalDeleteAtom answers 0 on success, so a nonzero
    // answer ends the loop instead of spinning on an atom that will not go.
    const char name[] = "ActdrvCompatTestAtom";
    while (ATOM stale = GlobalFindAtomA(name))
        if (GlobalDeleteAtom(stale) != 0) break;
    ASSERT_EQ(0, GlobalFindAtomA(name));

    ATOM atom = GlobalAddAtomA(name);
    // String atoms are numbered from 0xC000 up. Values below that are integer atoms.
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(atom, GlobalFindAtomA("ACTDRVCOMPATTESTATOM")) << "names compare without case";
    // Adding an existing name returns the same atom and adds a reference. The first delete
    // therefore leaves the atom findable, and only the second removes it.
    EXPECT_EQ(atom, GlobalAddAtomA(name));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(atom, GlobalFindAtomA(name)) << "one reference left";
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(0, GlobalFindAtomA(name));
}

// --- modules and string resources ------------------------------------------

std::string ProgramPath() {
    // GetModuleFileNameA answers the number of characters copied. An answer equal to the buffer
    // size means the path was cut, and the function then returns an empty string instead.
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

// Keeps everything up to and including the last slash or backslash. With neither present,
// find_last_of gives npos, and npos plus 1 wraps to 0, so the file name comes back alone.
std::string BesideProgram(const char* file) {
    std::string path = ProgramPath();
    return path.substr(0, path.find_last_of("\\/") + 1) + file;
}

// The first check proves nothing has loaded the library yet, so the last check shows that
// FreeLibrary dropped the only reference.
TEST(CompatModules, LoadFindCallAndFreeALibrary) {
    std::string file = BesideProgram("W7M2QEde.dll");
    ASSERT_EQ(nullptr, GetModuleHandleA(file.c_str()));
    HMODULE library = LoadLibraryA(file.c_str());
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(library, GetModuleHandleA(file.c_str()));

    FARPROC proc = GetProcAddress(library, "GetResDllVersion");
    ASSERT_NE(nullptr, proc);
    // The export is called with the stdcall convention. The pointer passes through a plain
    // function-pointer type on its way from FARPROC.
    auto version = reinterpret_cast<uint32_t(__attribute__((stdcall))*)()>(reinterpret_cast<void (*)()>(proc));
    EXPECT_EQ(0x06000000u, version());
    EXPECT_EQ(nullptr, GetProcAddress(library, "NoSuchExport"));

    char text[64];
    // LoadStringA answers the characters copied, not counting the terminator. Identifiers are
    // taken as 16 bits, so adding 0x10000 reaches the same string. A 5-byte buffer holds 4
    // characters and a zero, and an identifier with no string answers 0.
    EXPECT_EQ(34, LoadStringA(library, 200, text, sizeof text));
    EXPECT_STREQ("Test library: no warning or error.", text);
    EXPECT_EQ(34, LoadStringA(library, 200 + 0x10000, text, sizeof text)) << "identifiers are 16-bit";
    EXPECT_EQ(4, LoadStringA(library, 200, text, 5));
    EXPECT_STREQ("Test", text);
    EXPECT_EQ(0, LoadStringA(library, 201, text, sizeof text));

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(nullptr, GetModuleHandleA(file.c_str()));
}

TEST(CompatModules, AMissingLibraryIsNotLoaded) {
    EXPECT_EQ(nullptr, LoadLibraryA(BesideProgram("W7M2QEjp.dll").c_str()));
}

TEST(CompatModules, TheProgramsOwnStringTable) {
    char text[64] = "";
    // 37 is the length of the expected text, without its terminator.
    EXPECT_EQ(37, LoadStringA(GetModuleHandleA(nullptr), 154, text, sizeof text));
    EXPECT_STREQ("xBase error: Could not open the file.", text);
}

TEST(CompatModules, ErrorModeGivesThePreviousMode) {
    // SetErrorMode answers the mode in force before the call. Restoring the original therefore
    // answers the mode just set and leaves the process as it was.
    UINT original = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, SetErrorMode(original));
}

#if !defined(_WIN32)
// The path must be absolute and end in the test program's own file name. Passing the program's
// module handle must give the same path as passing null.
TEST(CompatModules, FileNameOfTheProgramAndCut) {
    std::string path = ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path[0]);
    EXPECT_EQ("compat_test", path.substr(path.find_last_of('/') + 1));
    EXPECT_EQ(path, [] {
        char p[1024];
        DWORD n = GetModuleFileNameA(GetModuleHandleA(nullptr), p, sizeof p);
        return std::string(p, n);
    }());

    // With a 6-byte buffer and a longer path, the call answers 6, and the buffer holds the first
    // five characters and a zero.
    char cut[6];
    EXPECT_EQ(6u, GetModuleFileNameA(nullptr, cut, sizeof cut));
    EXPECT_EQ(path.substr(0, 5), cut);
}

// The address of a static inside the test program must map to the program's own module handle.
TEST(CompatModules, ModuleOfAnAddressInTheProgramIsTheProgram) {
    static int inProgram;
    EXPECT_EQ(GetModuleHandleA(nullptr), CompatModuleOf(&inProgram));
}

// The name reported for a loaded library must equal the path it was loaded by.
TEST(CompatModules, FileNameOfALoadedLibrary) {
    std::string file = BesideProgram("W7M2QEen.dll");
    HMODULE library = LoadLibraryA(file.c_str());
    ASSERT_NE(nullptr, library);
    char path[1024];
    DWORD length = GetModuleFileNameA(library, path, sizeof path);
    EXPECT_EQ(file, std::string(path, length));
    FreeLibrary(library);
}

// --- profile ---------------------------------------------------------------

TEST(CompatProfile, ValuesDefaultsAndRemoval) {
    // Setting a value to null removes the entry, so the read gives the default "def" and its
    // length 3. A later read ignores the case of both names. An 8-byte buffer holds "a long value"
    // as its first seven characters, and the answer is 7. After removal with an empty default, the
    // answer is 0.
    char value[8];
    CompatSetProfileString("intl", "sLanguage", nullptr);
    EXPECT_EQ(3u, GetProfileStringA("intl", "sLanguage", "def", value, sizeof value));
    EXPECT_STREQ("def", value);

    CompatSetProfileString("intl", "sLanguage", "deu");
    EXPECT_EQ(3u, GetProfileStringA("INTL", "slanguage", "", value, sizeof value)) << "names without case";
    EXPECT_STREQ("deu", value);

    CompatSetProfileString("intl", "sLanguage", "a long value");
    EXPECT_EQ(7u, GetProfileStringA("intl", "sLanguage", "", value, sizeof value));
    EXPECT_STREQ("a long ", value);

    CompatSetProfileString("intl", "sLanguage", nullptr);
    EXPECT_EQ(0u, GetProfileStringA("intl", "sLanguage", "", value, sizeof value));
    EXPECT_STREQ("", value);
}
#endif

}  // namespace

// These checks hold lstrcmpiA to exactly -1, 0 or 1. lstrcpyA and lstrcatA must both return the
// destination.
TEST(CompatText, CaseBlindComparisonAndCopies) {
    EXPECT_EQ(0, lstrcmpiA("adx", "ADX"));
    EXPECT_EQ(0, lstrcmpiA("Contact.Mdx", "CONTACT.mdx"));
    EXPECT_EQ(-1, lstrcmpiA("abc", "ABD"));
    EXPECT_EQ(1, lstrcmpiA("b", "A"));
    EXPECT_EQ(-1, lstrcmpiA("coop", "co-op"));  // the word sort's last pass still counts
    char text[16];
    EXPECT_EQ(text, lstrcpyA(text, "CONT"));
    EXPECT_EQ(text, lstrcatA(text, "ACT.mdx"));
    EXPECT_STREQ("CONTACT.mdx", text);
}

// The 16-bit-era file calls, with the path written with backslashes as the
// driver builds it.
TEST(CompatFiles, OldFileCallsReadWriteSeekAndCloseABackslashPath) {
    // The path is built with a backslash separator. _llseek's origin is 0 for the start, 1 for the
    // current position and 2 for the end, and it answers the new position. Reading 8 bytes from
    // offset 8 of 10 gives 2 bytes, and the next read gives 0. Writing 3 bytes at the end leaves
    // the position at 13, so seeking back 10 lands on 3.
    TempDir dir;
    dir.write("RAW.MUD", std::string("0123456789"));
    std::string path = dir.path() + "\\RAW.MUD";
    HFILE file = _lopen(path.c_str(), OF_READWRITE | OF_SHARE_DENY_NONE);
    ASSERT_NE(HFILE_ERROR, file);
    char buffer[8] = {};
    EXPECT_EQ(4u, _lread(file, buffer, 4));
    EXPECT_EQ(std::string("0123"), std::string(buffer, 4));
    EXPECT_EQ(8, _llseek(file, 8, 0));
    EXPECT_EQ(2u, _lread(file, buffer, 8));  // short at the end
    EXPECT_EQ(0u, _lread(file, buffer, 8));
    EXPECT_EQ(10, _llseek(file, 0, 2));
    EXPECT_EQ(3u, _lwrite(file, "abc", 3));
    EXPECT_EQ(3, _llseek(file, -10, 1));
    EXPECT_EQ(0, _lclose(file));
    std::vector<uint8_t> bytes = ReadWholeFile(dir.file("RAW.MUD"));
    EXPECT_EQ(std::string("0123456789abc"), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(HFILE_ERROR, _lopen((dir.path() + "\\MISSING.MUD").c_str(), OF_READ));

    // After _lclose, CreateFileA must open the same backslash path again.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
}

// GetTempPathA answers the length without the terminator, and the path ends in a separator. When
// the buffer is too small, it answers the size needed, terminator included, which is length plus
// 1.
TEST(CompatFiles, TemporaryFilesAreNewAndDeletedByName) {
    char tempDir[MAX_PATH];
    DWORD length = GetTempPathA(sizeof tempDir, tempDir);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof tempDir);
    EXPECT_TRUE(tempDir[length - 1] == '\\' || tempDir[length - 1] == '/');
    char small[2];
    EXPECT_EQ(length + 1, GetTempPathA(sizeof small, small));

    // With 0 as the unique number, GetTempFileNameA creates each file, so the second call must
    // choose a different name and the first file must exist and be empty. OF_DELETE removes the
    // first file, and a second DeleteFileA on the other file fails because it is already gone.
    char first[MAX_PATH], second[MAX_PATH];
    ASSERT_NE(0u, GetTempFileNameA(tempDir, "tov", 0, first));
    ASSERT_NE(0u, GetTempFileNameA(tempDir, "tov", 0, second));
    EXPECT_STRNE(first, second);
    HFILE file = _lopen(first, OF_READWRITE | OF_SHARE_DENY_READ);
    ASSERT_NE(HFILE_ERROR, file);
    EXPECT_EQ(0, _llseek(file, 0, 2));  // created empty
    EXPECT_EQ(0, _lclose(file));
    OFSTRUCT info;
    EXPECT_NE(HFILE_ERROR, OpenFile(first, &info, OF_DELETE));
    EXPECT_EQ(HFILE_ERROR, OpenFile(first, &info, OF_EXIST));
    EXPECT_TRUE(DeleteFileA(second));
    EXPECT_FALSE(DeleteFileA(second));
}

TEST(CompatMemory, MovableBlocksKeepTheirHandleAndContents) {
    // GHND makes the block movable and zero-filled. GlobalSize may round the size up, hence the
    // greater-or-equal checks.
    HGLOBAL memory = GlobalAlloc(GHND, 40);
    ASSERT_NE(nullptr, memory);
    EXPECT_GE(GlobalSize(memory), 40u);
    uint32_t* words = static_cast<uint32_t*>(GlobalLock(memory));
    ASSERT_NE(nullptr, words);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(0u, words[i]);  // zero-filled
    words[0] = 7;
    words[9] = 9;
    // GlobalHandle maps a locked pointer back to its block's handle.
    EXPECT_EQ(memory, GlobalHandle(words));
    GlobalUnlock(memory);
    // The block is unlocked before it is resized. A movable block keeps its handle across
    // GlobalReAlloc, and GMEM_ZEROINIT zeroes the new part: word 19 is the last of the 80 bytes.
    // GlobalFree answers null on success.
    HGLOBAL grown = GlobalReAlloc(memory, 80, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_EQ(memory, grown);
    EXPECT_GE(GlobalSize(memory), 80u);
    words = static_cast<uint32_t*>(GlobalLock(memory));
    EXPECT_EQ(7u, words[0]);
    EXPECT_EQ(9u, words[9]);
    EXPECT_EQ(0u, words[19]);
    GlobalUnlock(memory);
    EXPECT_EQ(nullptr, GlobalFree(memory));
}
