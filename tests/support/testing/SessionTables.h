// Tables written for a test and read the way the report engine reads them,
// through a DriverSession (linked or loaded): index files of every kind the
// report engine chooses, their keys, and a fixture that opens a table with
// the index of the caller's choice. Shared by the driver's suites of lookups,
// ranges, raw group files, opens, descriptions, memos and notes.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"

namespace session_tables {

// Index kinds as the report engine names them.
constexpr uint16_t kNdx = 1, kMdx = 2, kNtx = 3, kIdx = 4, kCdx = 5;

inline const char* KindName(uint16_t kind) {
    switch (kind) {
        case kNdx: return "NDX";
        case kMdx: return "MDX";
        case kNtx: return "NTX";
        case kIdx: return "IDX";
        default: return "CDX";
    }
}

// One stored index entry: the key's bytes (exactly the key length) and its
// record.
struct Entry {
    std::string key;
    uint32_t record;
};

// An index file of `kind` holding `stored` in the order the file keeps them
// (a descending FoxPro index keeps its keys ascending). MDX and CDX files
// have one tag, KEY. `numeric`: the keys are numbers in the kind's own form.
inline std::vector<uint8_t> IndexFile(uint16_t kind, const std::vector<Entry>& stored, int keyLength, bool descending,
                               const std::string& expression, bool numeric = false, int decimals = 0) {
    switch (kind) {
        case kNdx:
        case kMdx: {
            MdxTagDef tag;
            tag.name = "KEY";
            tag.keyLength = keyLength;
            tag.expression = expression;
            if (numeric) tag.type = 'N';
            if (descending) tag.switches = 0x18;
            for (const Entry& e : stored)
                tag.keys.push_back({std::vector<uint8_t>(e.key.begin(), e.key.end()), e.record});
            return kind == kNdx ? BuildNdx(tag, numeric).bytes : BuildMdx({tag}).bytes;
        }
        case kNtx: {
            NtxOptions o;
            o.keySize = static_cast<uint16_t>(keyLength);
            o.decimals = static_cast<uint16_t>(decimals);
            o.descending = descending;
            o.expression = expression;
            std::vector<NtxEntry> entries;
            for (const Entry& e : stored) entries.push_back({e.key, e.record});
            return NtxWriter(o).build(NtxBalanced(entries, 2));
        }
        default: {
            FoxTagDef def;
            def.name = "KEY";
            def.expression = expression;
            def.keyLength = keyLength;
            def.descending = descending;
            if (numeric) def.pad = '\0';
            for (const Entry& e : stored) def.entries.push_back({e.key, e.record});
            return kind == kIdx ? FoxBuildIdx(def) : FoxBuildCdx({def});
        }
    }
}

// A blank-padded text key.
inline std::string TextKey(const std::string& text, int length) {
    std::string k = text;
    k.resize(static_cast<size_t>(length), ' ');
    return k;
}

// The numeric key of `value` as `kind` stores it (NTX: the digits, zero
// padded, with `decimals`; NDX: a double; IDX: FoxPro's ordered double).
inline std::string NumberKey(uint16_t kind, double value, int length, int decimals) {
    if (kind == kNtx) {
        char text[64];
        std::snprintf(text, sizeof text, "%0*.*f", length, decimals, value);
        return text;
    }
    if (kind == kNdx) {
        std::vector<uint8_t> k = DoubleKey(value);
        return std::string(k.begin(), k.end());
    }
    return FoxNumKey(value);
}

// The ACT! key of a contact number: 12 characters, right-aligned.
inline std::string ContactKey(int contact) {
    char key[16];
    std::snprintf(key, sizeof key, "%12d", contact);
    return key;
}

// A whole number delivered as a long or as hundredths in a double.
inline int64_t Number(const Pull& p, int field) {
    const Column& c = p.columns[static_cast<size_t>(field)];
    return c.hostType == kHostLong ? I32(p.recordAt(c), 0) : static_cast<int64_t>(F64(p.recordAt(c), 0) / 100.0);
}

// The index entry of a list (`at` the entry's number).
inline uint8_t* ListEntry(void* list, int at) {
    return static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + static_cast<size_t>(at) * kIndexDescSize;
}

// One range case: bounds as text, the ids delivered in the walk's order.
struct RangeCase {
    const char* start;
    uint16_t startInclusive;
    const char* end;
    uint16_t endInclusive;
    std::vector<int64_t> ids;
};

// A small table of five fields and one record.
inline DbfWriter SmallTable() {
    DbfWriter w;
    w.field("NAME", 'C', 10).field("ID", 'N', 4).field("A", 'C', 2).field("B", 'C', 2).field("TEXT", 'C', 20);
    w.record({"Smith", "1", "", "", "a text"});
    return w;
}

// A record of a raw group file: its kind ('g' a group), group number and
// name.
inline std::vector<uint8_t> RawRecord(char kind, uint32_t group, const std::string& name) {
    std::vector<uint8_t> r(160, ' ');
    r[4] = static_cast<uint8_t>(kind);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", group);
    std::memcpy(&r[14], hex, 8);
    std::memcpy(&r[22], "000000AB", 8);
    const std::string quoted = "\"" + name + "\"";
    std::memcpy(&r[38], quoted.data(), quoted.size());
    return r;
}

class SessionTableTest : public DriverSessionTest {
protected:
    // The table `name` of `w` in its own directory beside `companion`, the
    // bytes of an index of `kind`; the report engine's list comes from the
    // same table described with an MDX companion (tag KEY over `expression`),
    // its entry 0 chosen with `kind`. Opens `p` by choice with that list.
    void OpenChosen(Pull& describer, Pull& p, const TempDir& data, const DbfWriter& w, const std::string& name,
                    const std::string& companion, uint16_t kind, const std::vector<uint8_t>& index,
                    const std::string& expression) {
        w.write(describeDir_, name);
        describeDir_.write(companion, IndexFile(kMdx, {{TextKey("X", 4), 1}}, 4, false, expression));
        ASSERT_EQ(0u, describer.openRecognised(describeDir_.file(name))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        ASSERT_EQ(1, U16(describer.indexes, kIndexListCount));
        ChooseIndex(describer.indexes, 0);
        PutU16(ListEntry(describer.indexes, 0), kIndexKind, kind);
        const std::string path = w.write(data, name);
        data.write(companion, index);
        ASSERT_EQ(0u, p.openChosen(path, describer.indexes)) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
    }

    TempDir describeDir_;
};

}  // namespace session_tables
