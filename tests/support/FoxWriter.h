// Writes small FoxPro index files for tests: compound CDX files (a tag
// directory and tags), compact IDX files and standard IDX files, with real
// compact leaves, interior nodes and standard nodes. Every node field can be
// chosen, so tests reach the layouts other writers may produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One index entry: the key (exactly the tag's key length) and its record.
struct FoxEntry {
    std::string key;
    uint32_t record;
};

// Bit fields of the compact leaves; 0 chooses the smallest that fits.
struct FoxLeafBits {
    int recordBits = 0;
    int dupBits = 0;
    int trailBits = 0;
    int infoBytes = 0;
};

struct FoxTagDef {
    std::string name;                 // directory key of a CDX tag
    std::string expression = "KEY";
    std::string forExpression;        // empty: none
    int keyLength = 10;
    char pad = ' ';                   // padding cut by the trailing count
    bool unique = false;
    bool descending = false;
    std::vector<FoxEntry> entries;    // in stored (ascending) order
    FoxLeafBits bits;
    int leafKeys = 0;                 // most keys a leaf holds (0: as many as fit)
    int interiorKeys = 0;             // most entries an interior node holds (0: as many as fit)
    bool dupIntoPadding = true;       // a shared prefix may reach into the previous key's padding
};

// The key `text` padded with blanks (or cut) to `keyLength`.
std::string FoxCharKey(const std::string& text, int keyLength);
// The 8-byte numeric key of `value` (big-endian double, made byte-orderable).
std::string FoxNumKey(double value);

// A compound CDX file holding every tag of `tags` (names upper case).
std::vector<uint8_t> FoxBuildCdx(const std::vector<FoxTagDef>& tags, const FoxLeafBits& directoryBits = {});
// A compact single-order IDX file.
std::vector<uint8_t> FoxBuildIdx(const FoxTagDef& tag);
// A standard (uncompressed) IDX file.
std::vector<uint8_t> FoxBuildStandardIdx(const FoxTagDef& tag);

// Node offsets of a file built by the functions above, for tests that damage
// particular nodes: the root of each tag and every leaf, in file order.
struct FoxLayout {
    std::vector<uint32_t> headers;   // tag header offsets (CDX: directory first)
    std::vector<uint32_t> roots;     // root node of each tag, same order
    std::vector<uint32_t> leaves;    // every leaf node
    std::vector<uint32_t> interiors; // every interior node
};
// The layout of the file most recently built.
const FoxLayout& FoxLastLayout();
