// Builds Clipper NTX index files for tests: a tree of pages described node by
// node, or a balanced tree from a sorted key list, with switches for the
// header fields and for the layout of items inside a page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NtxEntry {
    std::string key;  // blank-padded (or cut) to the key size when written
    uint32_t record;
};

// One page: its keys and, for an interior page, keys.size() + 1 children
// (child i holds the keys before keys[i]; the last child those after the last
// key).
struct NtxNode {
    std::vector<NtxEntry> keys;
    std::vector<NtxNode> children;
};

NtxNode NtxLeaf(std::vector<NtxEntry> keys);
NtxNode NtxInner(std::vector<NtxNode> children, std::vector<NtxEntry> keys);
// A balanced tree of the entries in the order given, at most `perPage` keys
// in a page (every page below the root holds at least one).
NtxNode NtxBalanced(const std::vector<NtxEntry>& entries, int perPage);

struct NtxOptions {
    uint16_t keySize = 10;
    uint16_t decimals = 0;
    bool unique = false;
    bool descending = false;
    uint8_t keyType = 0;                 // header byte 282
    std::string expression = "NAME";
    // Items of a page are written in reverse physical order, so that the item
    // offset table is not in physical order (as after updates).
    bool scrambleItems = false;
    // Pages in pre-order (root first) instead of children before parents.
    bool rootFirst = false;
};

class NtxWriter {
public:
    explicit NtxWriter(NtxOptions options = {});
    // The file bytes for the tree (an empty leaf as root gives an empty index).
    std::vector<uint8_t> build(const NtxNode& root);

    // Header values the checks look at, derived from the key size.
    static uint16_t MaxItems(uint16_t keySize);
    uint16_t itemSize() const { return static_cast<uint16_t>(options_.keySize + 8); }

    // File offset of the page of each node built, in pre-order (root first).
    const std::vector<uint32_t>& pageOffsets() const { return offsets_; }

private:
    uint32_t place(const NtxNode& node, std::vector<uint8_t>& file);
    void writePage(const NtxNode& node, const std::vector<uint32_t>& childOffsets, uint8_t* page) const;

    NtxOptions options_;
    std::vector<uint32_t> offsets_;
};
