// Writes small dBASE index files for tests: MDX files with any number of
// tags and NDX files, each tag a real B-tree (leaf and interior pages, right
// pointers) laid out from a list of keys in index order. Page fill is
// chosen per tag, so trees of any depth come from a few keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexKey {
    std::vector<uint8_t> key;  // exactly the tag's key length
    uint32_t record;
};

struct MdxTagDef {
    std::string name;
    uint8_t type = 'C';          // stored key type byte
    int keyLength = 10;
    int itemLength = 0;          // 0: key length + 4 (MDX) / + 8 (NDX)
    int maxKeys = 0;             // 0: as many as the page holds
    int perLeaf = 0;             // keys per leaf page; 0: max keys
    int perInterior = 0;         // keys per interior page; 0: max keys
    uint8_t switches = 0x10;     // MDX key format switches (NDX: byte 8)
    std::string expression = "NAME";
    std::vector<IndexKey> keys;  // in index order
};

// Where the writer put a tag's pieces (page references: block numbers; NDX: page numbers).
struct BuiltTag {
    uint32_t headerRef = 0;
    int32_t rootRef = 0;
    std::vector<std::vector<int32_t>> levels;  // levels[0]: the leaves, last: the root
};

struct BuiltIndex {
    std::vector<uint8_t> bytes;
    std::vector<BuiltTag> tags;
    int pageSize = 512;
    int firstEntryOffset = 8;
    // The byte offset of page `block`.
    size_t PageOffset(int32_t block) const { return static_cast<size_t>(block) * 512; }
};

// An MDX file: header, tag table, then per tag its header page and B-tree.
// `name` goes into the header's data file name (bytes 4-19).
BuiltIndex BuildMdx(const std::vector<MdxTagDef>& tags, int blocksPerPage = 1, const std::string& name = "TEST");
// An NDX file of one tag. `numeric` sets the key type word (16-17) to 1.
BuiltIndex BuildNdx(const MdxTagDef& tag, bool numeric = false, bool unique = false);

// Key helpers.
std::vector<uint8_t> CharKey(const std::string& text, int keyLength);  // blank-padded
std::vector<uint8_t> DoubleKey(double value);                          // 8 bytes, little-endian
// The 12-byte key of a numeric (N or F) tag for the number written as the
// decimal text `number` ("-12.50", "0", "7"; blanks around it are ignored).
std::vector<uint8_t> NumericKey(const std::string& number);
// Keys "prefix" + zero-padded number, records 1.., e.g. K00001 ... in order.
std::vector<IndexKey> NumberedCharKeys(int count, int keyLength, const std::string& prefix = "K");
