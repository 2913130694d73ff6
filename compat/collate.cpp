// lstrcmpA: Windows' word sort for code page 1252, in four passes.
//
// 1. Symbols, digits and letters by their primary weight: every symbol
//    before every digit, every digit before every letter; letters without
//    regard to case or accent. Æ æ Œ œ ß Þ þ ™ count as two letters (ae, oe,
//    ss, th, tm); ˆ is '^'; ¼ ½ ¾ sort between 0 and 1.
// 2. Accents: none < ª º < acute < grave < circumflex < diaeresis < tilde <
//    ring < cedilla < caron < stroke (Ø) < other marks (Ð ƒ ¹ ² ³).
// 3. Case: lower case before upper case.
// 4. The characters the first three passes skip: the control characters
//    other than tab, line feed, vertical tab, form feed and carriage return,
//    then apostrophe, hyphen, en dash and em dash. So "coop" < "co-op" < "cop".
// The soft hyphen is ignored altogether. The table below reproduces Windows'
// order of all 255 one-character strings (equal ones included) and its
// answers for pairs that test each pass.
#include "windows.h"

namespace {

struct SortWeight {
    uint8_t kind;       // 0 ignored, 1 fourth pass only, 2 weighted
    uint16_t primary;   // kind 1: its fourth-pass order; kind 2: symbols 1-199,
                        // digits 200-209, letters 300-325
    uint16_t second;    // the second letter of a ligature, or 0
    uint8_t accent;
    uint8_t upper;
};

const SortWeight kSortWeights[256] = {
    {0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 0, 0, 0}, {1, 3, 0, 0, 0}, {1, 4, 0, 0, 0}, {1, 5, 0, 0, 0}, {1, 6, 0, 0, 0}, {1, 7, 0, 0, 0},  // 00
    {1, 8, 0, 0, 0}, {2, 3, 0, 0, 0}, {2, 4, 0, 0, 0}, {2, 5, 0, 0, 0}, {2, 6, 0, 0, 0}, {2, 7, 0, 0, 0}, {1, 9, 0, 0, 0}, {1, 10, 0, 0, 0},  // 08
    {1, 11, 0, 0, 0}, {1, 12, 0, 0, 0}, {1, 13, 0, 0, 0}, {1, 14, 0, 0, 0}, {1, 15, 0, 0, 0}, {1, 16, 0, 0, 0}, {1, 17, 0, 0, 0}, {1, 18, 0, 0, 0},  // 10
    {1, 19, 0, 0, 0}, {1, 20, 0, 0, 0}, {1, 21, 0, 0, 0}, {1, 22, 0, 0, 0}, {1, 23, 0, 0, 0}, {1, 24, 0, 0, 0}, {1, 25, 0, 0, 0}, {1, 26, 0, 0, 0},  // 18
    {2, 1, 0, 0, 0}, {2, 8, 0, 0, 0}, {2, 9, 0, 0, 0}, {2, 10, 0, 0, 0}, {2, 11, 0, 0, 0}, {2, 12, 0, 0, 0}, {2, 13, 0, 0, 0}, {1, 28, 0, 0, 0},  // 20
    {2, 14, 0, 0, 0}, {2, 15, 0, 0, 0}, {2, 16, 0, 0, 0}, {2, 55, 0, 0, 0}, {2, 17, 0, 0, 0}, {1, 29, 0, 0, 0}, {2, 18, 0, 0, 0}, {2, 19, 0, 0, 0},  // 28
    {2, 200, 0, 0, 0}, {2, 201, 0, 0, 0}, {2, 202, 0, 0, 0}, {2, 203, 0, 0, 0}, {2, 204, 0, 0, 0}, {2, 205, 0, 0, 0}, {2, 206, 0, 0, 0}, {2, 207, 0, 0, 0},  // 30
    {2, 208, 0, 0, 0}, {2, 209, 0, 0, 0}, {2, 20, 0, 0, 0}, {2, 21, 0, 0, 0}, {2, 56, 0, 0, 0}, {2, 57, 0, 0, 0}, {2, 58, 0, 0, 0}, {2, 22, 0, 0, 0},  // 38
    {2, 23, 0, 0, 0}, {2, 300, 0, 0, 1}, {2, 301, 0, 0, 1}, {2, 302, 0, 0, 1}, {2, 303, 0, 0, 1}, {2, 304, 0, 0, 1}, {2, 305, 0, 0, 1}, {2, 306, 0, 0, 1},  // 40
    {2, 307, 0, 0, 1}, {2, 308, 0, 0, 1}, {2, 309, 0, 0, 1}, {2, 310, 0, 0, 1}, {2, 311, 0, 0, 1}, {2, 312, 0, 0, 1}, {2, 313, 0, 0, 1}, {2, 314, 0, 0, 1},  // 48
    {2, 315, 0, 0, 1}, {2, 316, 0, 0, 1}, {2, 317, 0, 0, 1}, {2, 318, 0, 0, 1}, {2, 319, 0, 0, 1}, {2, 320, 0, 0, 1}, {2, 321, 0, 0, 1}, {2, 322, 0, 0, 1},  // 50
    {2, 323, 0, 0, 1}, {2, 324, 0, 0, 1}, {2, 325, 0, 0, 1}, {2, 24, 0, 0, 0}, {2, 25, 0, 0, 0}, {2, 26, 0, 0, 0}, {2, 27, 0, 0, 0}, {2, 28, 0, 0, 0},  // 58
    {2, 29, 0, 0, 0}, {2, 300, 0, 0, 0}, {2, 301, 0, 0, 0}, {2, 302, 0, 0, 0}, {2, 303, 0, 0, 0}, {2, 304, 0, 0, 0}, {2, 305, 0, 0, 0}, {2, 306, 0, 0, 0},  // 60
    {2, 307, 0, 0, 0}, {2, 308, 0, 0, 0}, {2, 309, 0, 0, 0}, {2, 310, 0, 0, 0}, {2, 311, 0, 0, 0}, {2, 312, 0, 0, 0}, {2, 313, 0, 0, 0}, {2, 314, 0, 0, 0},  // 68
    {2, 315, 0, 0, 0}, {2, 316, 0, 0, 0}, {2, 317, 0, 0, 0}, {2, 318, 0, 0, 0}, {2, 319, 0, 0, 0}, {2, 320, 0, 0, 0}, {2, 321, 0, 0, 0}, {2, 322, 0, 0, 0},  // 70
    {2, 323, 0, 0, 0}, {2, 324, 0, 0, 0}, {2, 325, 0, 0, 0}, {2, 30, 0, 0, 0}, {2, 31, 0, 0, 0}, {2, 32, 0, 0, 0}, {2, 33, 0, 0, 0}, {1, 27, 0, 0, 0},  // 78
    {2, 54, 0, 0, 0}, {2, 77, 0, 0, 0}, {2, 44, 0, 0, 0}, {2, 305, 0, 11, 0}, {2, 47, 0, 0, 0}, {2, 72, 0, 0, 0}, {2, 73, 0, 0, 0}, {2, 74, 0, 0, 0},  // 80
    {2, 27, 0, 0, 0}, {2, 76, 0, 0, 0}, {2, 318, 0, 9, 1}, {2, 48, 0, 0, 0}, {2, 314, 304, 0, 1}, {2, 78, 0, 0, 0}, {2, 325, 0, 9, 1}, {2, 79, 0, 0, 0},  // 88
    {2, 80, 0, 0, 0}, {2, 42, 0, 0, 0}, {2, 43, 0, 0, 0}, {2, 45, 0, 0, 0}, {2, 46, 0, 0, 0}, {2, 75, 0, 0, 0}, {1, 30, 0, 0, 0}, {1, 31, 0, 0, 0},  // 90
    {2, 41, 0, 0, 0}, {2, 319, 312, 0, 0}, {2, 318, 0, 9, 0}, {2, 49, 0, 0, 0}, {2, 314, 304, 0, 0}, {2, 81, 0, 0, 0}, {2, 325, 0, 9, 0}, {2, 324, 0, 5, 1},  // 98
    {2, 2, 0, 0, 0}, {2, 34, 0, 0, 0}, {2, 50, 0, 0, 0}, {2, 51, 0, 0, 0}, {2, 52, 0, 0, 0}, {2, 53, 0, 0, 0}, {2, 35, 0, 0, 0}, {2, 64, 0, 0, 0},  // A0
    {2, 36, 0, 0, 0}, {2, 65, 0, 0, 0}, {2, 300, 0, 1, 0}, {2, 60, 0, 0, 0}, {2, 66, 0, 0, 0}, {0, 0, 0, 0, 0}, {2, 67, 0, 0, 0}, {2, 37, 0, 0, 0},  // A8
    {2, 68, 0, 0, 0}, {2, 59, 0, 0, 0}, {2, 202, 0, 11, 0}, {2, 203, 0, 11, 0}, {2, 38, 0, 0, 0}, {2, 69, 0, 0, 0}, {2, 70, 0, 0, 0}, {2, 71, 0, 0, 0},  // B0
    {2, 39, 0, 0, 0}, {2, 201, 0, 11, 0}, {2, 314, 0, 1, 0}, {2, 61, 0, 0, 0}, {2, 200, 0, 11, 0}, {2, 200, 0, 12, 0}, {2, 200, 0, 13, 0}, {2, 40, 0, 0, 0},  // B8
    {2, 300, 0, 3, 1}, {2, 300, 0, 2, 1}, {2, 300, 0, 4, 1}, {2, 300, 0, 6, 1}, {2, 300, 0, 5, 1}, {2, 300, 0, 7, 1}, {2, 300, 304, 0, 1}, {2, 302, 0, 8, 1},  // C0
    {2, 304, 0, 3, 1}, {2, 304, 0, 2, 1}, {2, 304, 0, 4, 1}, {2, 304, 0, 5, 1}, {2, 308, 0, 3, 1}, {2, 308, 0, 2, 1}, {2, 308, 0, 4, 1}, {2, 308, 0, 5, 1},  // C8
    {2, 303, 0, 11, 1}, {2, 313, 0, 6, 1}, {2, 314, 0, 3, 1}, {2, 314, 0, 2, 1}, {2, 314, 0, 4, 1}, {2, 314, 0, 6, 1}, {2, 314, 0, 5, 1}, {2, 62, 0, 0, 0},  // D0
    {2, 314, 0, 10, 1}, {2, 320, 0, 3, 1}, {2, 320, 0, 2, 1}, {2, 320, 0, 4, 1}, {2, 320, 0, 5, 1}, {2, 324, 0, 2, 1}, {2, 319, 307, 0, 1}, {2, 318, 318, 0, 0},  // D8
    {2, 300, 0, 3, 0}, {2, 300, 0, 2, 0}, {2, 300, 0, 4, 0}, {2, 300, 0, 6, 0}, {2, 300, 0, 5, 0}, {2, 300, 0, 7, 0}, {2, 300, 304, 0, 0}, {2, 302, 0, 8, 0},  // E0
    {2, 304, 0, 3, 0}, {2, 304, 0, 2, 0}, {2, 304, 0, 4, 0}, {2, 304, 0, 5, 0}, {2, 308, 0, 3, 0}, {2, 308, 0, 2, 0}, {2, 308, 0, 4, 0}, {2, 308, 0, 5, 0},  // E8
    {2, 303, 0, 11, 0}, {2, 313, 0, 6, 0}, {2, 314, 0, 3, 0}, {2, 314, 0, 2, 0}, {2, 314, 0, 4, 0}, {2, 314, 0, 6, 0}, {2, 314, 0, 5, 0}, {2, 63, 0, 0, 0},  // F0
    {2, 314, 0, 10, 0}, {2, 320, 0, 3, 0}, {2, 320, 0, 2, 0}, {2, 320, 0, 4, 0}, {2, 320, 0, 5, 0}, {2, 324, 0, 2, 0}, {2, 319, 307, 0, 0}, {2, 324, 0, 5, 0},  // F8
};

// One pass over the weighted characters: the weights of one kind in order.
class WeightWalk {
public:
    WeightWalk(LPCSTR text, int pass) : p_(reinterpret_cast<const unsigned char*>(text)), pass_(pass) {}
    // The next weight, or -1 at the end of the text.
    int Next() {
        if (pendingSecond_) {
            int w = Weight(*pendingSecond_, true);
            pendingSecond_ = nullptr;
            return w;
        }
        for (; *p_; ++p_) {
            const SortWeight& w = kSortWeights[*p_];
            if (w.kind == 2) {
                if (w.second) pendingSecond_ = &w;
                ++p_;
                return Weight(w, false);
            }
        }
        return -1;
    }

private:
    int Weight(const SortWeight& w, bool second) const {
        switch (pass_) {
            case 0: return second ? w.second : w.primary;
            case 1: return w.accent;
            default: return w.upper;
        }
    }
    const unsigned char* p_;
    int pass_;
    const SortWeight* pendingSecond_ = nullptr;
};

// The weight of the next character of the fourth pass, or -1 at the end.
int NextSkipped(const unsigned char*& p) {
    for (; *p; ++p)
        if (kSortWeights[*p].kind == 1) return kSortWeights[*p++].primary;
    return -1;
}

int Sign(int difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

}  // namespace

namespace {

// The word sort of both comparisons; `passes` 3 weighs case, 2 ignores it.
int WordSort(LPCSTR a, LPCSTR b, int passes) {
    if (!a) a = "";
    if (!b) b = "";
    for (int pass = 0; pass < passes; ++pass) {
        WeightWalk wa(a, pass), wb(b, pass);
        for (;;) {
            int x = wa.Next(), y = wb.Next();
            if (x != y) return Sign(x - y);
            if (x < 0) break;
        }
    }
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        int x = NextSkipped(pa), y = NextSkipped(pb);
        if (x != y) return Sign(x - y);
        if (x < 0) return 0;
    }
}

}  // namespace

int lstrcmpA(LPCSTR a, LPCSTR b) { return WordSort(a, b, 3); }
int lstrcmpiA(LPCSTR a, LPCSTR b) { return WordSort(a, b, 2); }
