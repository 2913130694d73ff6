// Win32 text calls for the single-byte ANSI code page 1252.
#include "windows.h"

#include <cstring>

namespace {

// Letters of code page 1252 above 0x7F, as Windows classifies them:
// ƒ ˆ Š Œ Ž š œ ž Ÿ ª µ º and 0xC0-0xFF except × (0xD7) and ÷ (0xF7).
bool IsHighLetter(unsigned char c) {
    switch (c) {
        case 0x83: case 0x88: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
        case 0xAA: case 0xB5: case 0xBA:
            return true;
        default:
            return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

// Digits as Windows classifies them: 0-9 and the superscripts ¹ ² ³.
bool IsDigitChar(unsigned char c) {
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

}  // namespace

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

// Copies at most size - 1 characters and always ends with a zero (when size
// is at least 1); answers dest, or null for a null argument.
LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int size) {
    if (!dest || !source) return nullptr;
    if (size <= 0) return dest;
    int i = 0;
    for (; i < size - 1 && source[i] != '\0'; ++i) dest[i] = source[i];
    dest[i] = '\0';
    return dest;
}

LPSTR lstrcpyA(LPSTR dest, LPCSTR source) {
    if (!dest || !source) return nullptr;
    return std::strcpy(dest, source);
}

LPSTR lstrcatA(LPSTR dest, LPCSTR source) {
    if (!dest || !source) return nullptr;
    return std::strcat(dest, source);
}

// Does not step past the terminating zero.
LPSTR CharNextA(LPCSTR text) {
    if (!text) return nullptr;
    return const_cast<LPSTR>(*text ? text + 1 : text);
}

// Does not step before `start`.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    if (!current) return nullptr;
    return const_cast<LPSTR>(start && current > start ? current - 1 : current);
}

BOOL IsDBCSLeadByte(BYTE) { return FALSE; }

BOOL IsCharAlphaA(CHAR c) {
    unsigned char u = static_cast<unsigned char>(c);
    return ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || IsHighLetter(u)) ? TRUE : FALSE;
}

BOOL IsCharAlphaNumericA(CHAR c) {
    return (IsCharAlphaA(c) || IsDigitChar(static_cast<unsigned char>(c))) ? TRUE : FALSE;
}
