// The input of the driver-level fuzz target: a few files of an ACT!
// directory, each under a name from a fixed list, and the choices the report
// engine makes while reading them (range bounds, the lookup value).
//
//   OFFSET SIZE DESCRIPTION
//    0      1   number of files (at most kMaxFiles are taken)
//    1     16   choices (ActChoices)
//   17      .   per file: 1 byte name number (modulo the list's length),
//               3 bytes length (little-endian; cut to what is left), bytes
//
// Anything missing reads as zero bytes; a file whose length runs past the end
// takes what is left. The file names are only ever those of kActFileNames:
// the input chooses files, never paths.
//
// Plain C++ without the engine or the driver, so that the seed writer can
// build containers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace act_container {

// New names go at the end only: a container names its files by position.
const char* const kActFileNames[] = {
    "CONTACT.DBF", "CONTACT.dbt", "CONTACT.mdx", "CONTACT.ntx", "CONTACT.fpt",
    "ACTIVITY.ADB", "ACTIVITY.fpt", "ACTIVITY.adx", "ACTIVITY.dbt",
    "HISTORY.HDB", "HISTORY.dbt", "HISTORY.hdx", "HISTORY.fpt",
    "EMAIL.EDB", "EMAIL.edx", "EMAIL.dbt", "EMAIL.fpt",
    "GROUPS.GRP", "GROUPS.grx", "GROUPS.dbt", "GROUPS.fpt",
    "NOTES.NDB", "NOTES.ndx", "NOTES.dbt", "NOTES.fpt",
    "GROUPS.MUD",
};
constexpr size_t kNameCount = sizeof kActFileNames / sizeof kActFileNames[0];

// The tables the report engine opens, in the order it opens them.
const char* const kActTables[] = {"CONTACT.DBF", "ACTIVITY.ADB", "HISTORY.HDB", "EMAIL.EDB",
                                  "GROUPS.GRP",  "NOTES.NDB",    "GROUPS.MUD"};

constexpr size_t kMaxFiles = 32;
constexpr size_t kChoiceBytes = 16;

// The report engine's choices, from the 16 choice bytes.
//   byte 0  bit 0 a range start, bit 1 a range end, bit 2 start inclusive,
//           bit 3 end inclusive, bits 4-5 the bounds' host type (0 the key
//           field's own, 1 string, 2 long, 3 double), bit 6 every other
//           field wanted in the raw buffer (else every field), bit 7 the
//           options that keep values and memos in OEM
//   1-4     the range start: a 32-bit number (a long, a day number, a
//           double's value) or up to 4 characters of text
//   5-8     the range end, the same way
//   9-12    the lookup value: a 32-bit contact number
//   13      bit 0 look up the value as text (its 12-character key) instead
//           of a number
//   14      bits 0-2: the index kind the report engine writes into the
//           chosen entry (0 the listed one, 1 NDX, 2 MDX, 3 NTX, 4 IDX,
//           5 CDX, 6 and 7 kinds that do not exist)
//   15      not used
struct ActChoices {
    uint8_t bytes[kChoiceBytes] = {};

    bool rangeStart() const { return bytes[0] & 0x01; }
    bool rangeEnd() const { return bytes[0] & 0x02; }
    bool startInclusive() const { return bytes[0] & 0x04; }
    bool endInclusive() const { return bytes[0] & 0x08; }
    int boundType() const { return (bytes[0] >> 4) & 3; }
    bool alternateRaw() const { return bytes[0] & 0x40; }
    bool keepOem() const { return bytes[0] & 0x80; }
    int32_t number(size_t at) const {
        return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                    static_cast<uint32_t>(bytes[at + 3]) << 24);
    }
    std::string text(size_t at) const {
        std::string s;
        for (size_t i = at; i < at + 4 && bytes[i]; ++i) s += static_cast<char>(bytes[i]);
        return s;
    }
    int32_t start() const { return number(1); }
    int32_t end() const { return number(5); }
    int32_t lookup() const { return number(9); }
    bool lookupText() const { return bytes[13] & 0x01; }
    int chosenKind() const { return bytes[14] & 7; }

    void setNumber(size_t at, int32_t value) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
};

struct ActFile {
    size_t name;  // position in kActFileNames
    const uint8_t* data;
    size_t size;
};

struct Container {
    ActChoices choices;
    std::vector<ActFile> files;  // in input order: a later file of a name replaces an earlier one
};

inline Container Parse(const uint8_t* data, size_t size) {
    Container c;
    size_t at = 0;
    const size_t count = size > 0 ? data[0] : 0;
    at = size > 0 ? 1 : 0;
    for (size_t i = 0; i < kChoiceBytes && at < size; ++i) c.choices.bytes[i] = data[at++];
    for (size_t n = 0; n < count && n < kMaxFiles && at < size; ++n) {
        ActFile f{data[at++] % kNameCount, nullptr, 0};
        size_t length = 0;
        for (int i = 0; i < 3; ++i) length |= static_cast<size_t>(at < size ? data[at++] : 0) << (8 * i);
        if (length > size - at) length = size - at;
        f.data = data + at;
        f.size = length;
        at += length;
        c.files.push_back(f);
    }
    return c;
}

// The number of `name` in kActFileNames; kNameCount when it is not there.
inline size_t NameNumber(const std::string& name) {
    for (size_t i = 0; i < kNameCount; ++i)
        if (name == kActFileNames[i]) return i;
    return kNameCount;
}

// Lays a container out: the choices, then each (name number, bytes). Files
// longer than 16 MiB do not fit the length.
inline std::vector<uint8_t> Build(const ActChoices& choices,
                                  const std::vector<std::pair<size_t, std::vector<uint8_t>>>& files) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(files.size()));
    out.insert(out.end(), choices.bytes, choices.bytes + kChoiceBytes);
    for (const auto& f : files) {
        out.push_back(static_cast<uint8_t>(f.first));
        const size_t n = f.second.size();
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
        out.insert(out.end(), f.second.begin(), f.second.end());
    }
    return out;
}

}  // namespace act_container
