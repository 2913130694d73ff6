// The seek modes over one small ascending tag, as every index family answers
// them: the dBASE, FoxPro and Clipper search tests each run this table over
// their own tree shapes. Character keys of three bytes: ABC (record 1), ABD
// (2), ABD (3), ABF (4) and, for the rows that ask for it, ABH (5); ABE and
// ABG lie in the gaps.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "c_all/ENGINE.h"
#include "c_all/INDEX.h"

struct SeekCase {
    const char* what;
    bool withAbh;          // the tag holds ABH (5) as well
    int32_t mode;
    const char* search;    // the caller's text; cut to the key length
    int32_t recordIn;      // mode 2: the wanted record; else what the area holds
    int32_t code;
    const char* keyOut;    // the entry answered; nullptr: past the end, the
                           // caller's areas stay as they were (the Clipper
                           // reader gives the last entry there)
    int32_t recordOut;
};

inline std::ostream& operator<<(std::ostream& os, const SeekCase& c) {
    return os << c.what << " (mode " << c.mode << ", \"" << c.search << "\")";
}

// The keys and records of the tag, in index order.
inline std::vector<std::pair<std::string, uint32_t>> SeekCaseKeys(bool withAbh) {
    std::vector<std::pair<std::string, uint32_t>> keys = {{"ABC", 1}, {"ABD", 2}, {"ABD", 3}, {"ABF", 4}};
    if (withAbh) keys.push_back({"ABH", 5});
    return keys;
}

inline const SeekCase kSeekCases[] = {
    {"equal", false, kSeekEqual, "ABD", 0, XB_OK, "ABD", 2},
    {"equal, the first key", false, kSeekEqual, "ABC", 0, XB_OK, "ABC", 1},
    {"equal, the last key", false, kSeekEqual, "ABF", 0, XB_OK, "ABF", 4},
    {"equal, partial key", false, kSeekEqual, "AB", 0, XB_OK, "ABC", 1},
    {"equal, partial key of one byte", false, kSeekEqual, "A", 0, XB_OK, "ABC", 1},
    {"equal, below every key", false, kSeekEqual, "AAA", 0, XB_W_NO_MORE_KEYS, "ABC", 1},
    {"equal, above every key", false, kSeekEqual, "ZZZ", 77, XB_W_KEY_NOT_FOUND, nullptr, 77},
    {"equal, in a gap: the entry before", true, kSeekEqual, "ABG", 0, XB_W_KEY_NOT_FOUND, "ABF", 4},
    {"equal, in a gap after duplicates: the last of them", false, kSeekEqual, "ABE", 0, XB_W_KEY_NOT_FOUND,
     "ABD", 3},
    {"equal, longer than the key: cut to it", true, kSeekEqual, "ABCA", 0, XB_OK, "ABC", 1},
    {"equal record", false, kSeekEqualRecord, "ABD", 3, XB_OK, "ABD", 3},
    {"equal record, no such record: the entry after", false, kSeekEqualRecord, "ABD", 9, XB_W_KEY_NOT_FOUND,
     "ABF", 4},
    {"equal record, the last key without the record", false, kSeekEqualRecord, "ABF", 9, XB_W_NO_MORE_KEYS,
     nullptr, 9},
    {"equal record, past the last", true, kSeekEqualRecord, "ABH", 9, XB_W_NO_MORE_KEYS, nullptr, 9},
    {"equal record compares the full key (zero bytes)", false, kSeekEqualRecord, "AB", 1, XB_W_KEY_NOT_FOUND,
     "ABC", 1},
    {"equal record compares the full key (a blank)", false, kSeekEqualRecord, "AB ", 1, XB_W_KEY_NOT_FOUND,
     "ABC", 1},
    {"below", false, kSeekBelow, "ABD", 0, XB_OK, "ABC", 1},
    {"below, none", false, kSeekBelow, "ABC", 0, XB_W_KEY_NOT_FOUND, "ABC", 1},
    {"below, every key below", false, kSeekBelow, "ZZZ", 77, XB_OK, nullptr, 77},
    {"below or equal, equal", false, kSeekBelowOrEqual, "ABD", 0, XB_OK, "ABD", 2},
    {"below or equal, gap", true, kSeekBelowOrEqual, "ABG", 0, XB_OK, "ABF", 4},
    {"below or equal, gap after duplicates", false, kSeekBelowOrEqual, "ABE", 0, XB_OK, "ABD", 3},
    {"below or equal, none", false, kSeekBelowOrEqual, "AAA", 0, XB_W_KEY_NOT_FOUND, "ABC", 1},
    {"below or equal, every key below", false, kSeekBelowOrEqual, "ZZZ", 77, XB_OK, nullptr, 77},
    {"equal or before, equal", false, kSeekEqualOrBefore, "ABD", 0, XB_OK, "ABD", 2},
    {"equal or before, gap", true, kSeekEqualOrBefore, "ABG", 0, XB_W_KEY_NOT_FOUND, "ABF", 4},
    {"equal or before, gap after duplicates", false, kSeekEqualOrBefore, "ABE", 0, XB_W_KEY_NOT_FOUND, "ABD",
     3},
    {"equal or before, at the start", false, kSeekEqualOrBefore, "AAA", 0, XB_W_KEY_NOT_FOUND, "ABC", 1},
    {"equal or before, at the end", false, kSeekEqualOrBefore, "ZZZ", 77, XB_W_KEY_NOT_FOUND, nullptr, 77},
    {"above or equal", false, kSeekAboveOrEqual, "ABD", 0, XB_OK, "ABD", 2},
    {"above or equal, gap", true, kSeekAboveOrEqual, "ABG", 0, XB_OK, "ABH", 5},
    {"above or equal, gap before the last", false, kSeekAboveOrEqual, "ABE", 0, XB_OK, "ABF", 4},
    {"above or equal, partial", false, kSeekAboveOrEqual, "AA", 0, XB_OK, "ABC", 1},
    {"above or equal, every key below", false, kSeekAboveOrEqual, "ZZZ", 77, XB_W_KEY_NOT_FOUND, nullptr, 77},
    {"above", false, kSeekAbove, "ABD", 0, XB_OK, "ABF", 4},
    {"above, over the duplicates", false, kSeekAbove, "ABC", 0, XB_OK, "ABD", 2},
    {"above, every key below or equal", false, kSeekAbove, "ABF", 77, XB_W_KEY_NOT_FOUND, nullptr, 77},
    // Modes outside the named ones (not for the Clipper reader, which
    // answers them by the tree's shape).
    {"mode 3, equal", false, 3, "ABD", 0, XB_OK, "ABD", 2},
    {"mode 5, gap: the entry after", false, 5, "ABE", 0, XB_OK, "ABF", 4},
    {"mode 10, gap: the entry after", true, 10, "ABG", 0, XB_OK, "ABH", 5},
    {"mode 5, every key below: the internal 100", false, 5, "ZZZ", 77, kPastEnd, nullptr, 77},
};
