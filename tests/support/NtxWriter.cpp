/*
 * Turns a tree of nodes into the bytes of a Clipper-style index file, one 1024-byte page per node.
 * build starts the file with an empty header page and calls place, which walks the tree depth
 * first, appends a page for each node (before or after its children, by rootFirst) and has
 * writePage fill it. Only then does build write the header, because the header needs the root
 * page's offset. NtxBalanced picks the smallest tree height whose capacity holds the entries and
 * lets Build split them evenly over the pages.
 */
#include "NtxWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Bytes.h"

namespace {

// Page 0 holds the header and every tree page follows it at a multiple of this size.
constexpr uint32_t kPage = 1024;

// Keys a tree of `height` levels below its root level holds at most.
uint64_t Capacity(int height, int perPage) {
    uint64_t cap = static_cast<uint64_t>(perPage);
    // Each level adds a root with perPage keys over perPage + 1 full subtrees; with perPage 2,
    // height 0 holds 2, height 1 holds 2 + 3*2 = 8 and height 2 holds 2 + 3*8 = 26.
    for (int h = 0; h < height; ++h) cap = perPage + (perPage + 1) * cap;
    return cap;
}

NtxNode Build(const std::vector<NtxEntry>& e, size_t from, size_t count, int height, int perPage) {
    NtxNode node;
    if (height == 0) {
        node.keys.assign(e.begin() + from, e.begin() + from + count);
        return node;
    }
    const uint64_t below = Capacity(height - 1, perPage);
    // Each child except the last is followed by one separator key, so c children use c - 1 keys of
    // their own; with count 5, perPage 2 and height 1, below is 2 and (5+1+2)/3 gives 2 children.
    size_t children = static_cast<size_t>((count + 1 + below) / (below + 1));  // ceil((count+1)/(below+1))
    // Two children keep at least one separator key in the page.
    if (children < 2) children = 2;
    // Continuing the example, 4 keys go to the children and e[2] becomes the separator.
    const size_t inChildren = count - (children - 1);
    size_t at = from;
    for (size_t c = 0; c < children; ++c) {
        // The remainder goes one key each to the first children, so shares differ by at most one.
        const size_t share = inChildren / children + (c < inChildren % children ? 1 : 0);
        // An empty child would give an empty page below the root.
        if (share == 0) throw std::runtime_error("NtxBalanced: too few keys for the tree height");
        node.children.push_back(Build(e, at, share, height - 1, perPage));
        at += share;
        if (c + 1 < children) node.keys.push_back(e[at++]);
    }
    return node;
}

}  // namespace

NtxNode NtxLeaf(std::vector<NtxEntry> keys) {
    NtxNode n;
    n.keys = std::move(keys);
    return n;
}

NtxNode NtxInner(std::vector<NtxNode> children, std::vector<NtxEntry> keys) {
    // Child i precedes keys[i], so an interior page needs exactly one more child than keys.
    if (children.size() != keys.size() + 1) throw std::runtime_error("NtxInner: needs keys + 1 children");
    NtxNode n;
    n.keys = std::move(keys);
    n.children = std::move(children);
    return n;
}

NtxNode NtxBalanced(const std::vector<NtxEntry>& entries, int perPage) {
    // The loop stops at the first height whose capacity reaches the entry count, so the tree is as
    // shallow as possible.
    int height = 0;
    while (Capacity(height, perPage) < entries.size()) ++height;
    return Build(entries, 0, entries.size(), height, perPage);
}

NtxWriter::NtxWriter(NtxOptions options) : options_(std::move(options)) {}

uint16_t NtxWriter::MaxItems(uint16_t keySize) {
    // Each item takes keySize + 8 bytes plus 2 for its offset table entry, and one item is kept
    // for the rightmost child; the result is forced even. keySize 10 gives 1020/20 - 1 = 50, and
    // keySize 8 gives 56 - 1 = 55, rounded down to 54.
    return static_cast<uint16_t>(((1020 / (keySize + 8 + 2)) - 1) & ~1);
}

std::vector<uint8_t> NtxWriter::build(const NtxNode& root) {
    // Clearing the offsets makes pageOffsets describe only this build when a writer is reused.
    offsets_.clear();
    std::vector<uint8_t> file(kPage, 0);
    const uint32_t rootOffset = place(root, file);
    const uint16_t maxItems = MaxItems(options_.keySize);
    PutU16(file, 0, 6);  // signature as Clipper writes it
    PutU16(file, 2, 1);
    PutU32(file, 4, rootOffset);
    PutU32(file, 8, 0);
    PutU16(file, 12, itemSize());
    PutU16(file, 14, options_.keySize);
    PutU16(file, 16, options_.decimals);
    PutU16(file, 18, maxItems);
    PutU16(file, 20, static_cast<uint16_t>(maxItems / 2));
    // The expression is cut to 255 bytes, which ends before the flag words at 278.
    std::memcpy(&file[22], options_.expression.data(), std::min<size_t>(options_.expression.size(), 255));
    PutU16(file, 278, options_.unique ? 1 : 0);
    PutU16(file, 280, options_.descending ? 1 : 0);
    file[282] = options_.keyType;
    return file;
}

uint32_t NtxWriter::place(const NtxNode& node, std::vector<uint8_t>& file) {
    // The slot is reserved before recursing, so offsets_ stays in pre-order even when children's
    // pages come first in the file.
    const size_t slot = offsets_.size();
    offsets_.push_back(0);
    uint32_t offset = 0;
    if (options_.rootFirst) {
        offset = static_cast<uint32_t>(file.size());
        file.resize(file.size() + kPage, 0);
    }
    std::vector<uint32_t> childOffsets;
    for (const NtxNode& child : node.children) childOffsets.push_back(place(child, file));
    if (!options_.rootFirst) {
        offset = static_cast<uint32_t>(file.size());
        file.resize(file.size() + kPage, 0);
    }
    offsets_[slot] = offset;
    // The page pointer is taken only after every resize for the children, since a resize may move
    // the vector's storage.
    writePage(node, childOffsets, &file[offset]);
    return offset;
}

void NtxWriter::writePage(const NtxNode& node, const std::vector<uint32_t>& childOffsets, uint8_t* page) const {
    const uint16_t maxItems = MaxItems(options_.keySize);
    const size_t n = node.keys.size();
    if (n > maxItems) throw std::runtime_error("NtxWriter: more keys than a page holds");
    // Items start after the count word and maxItems + 1 offset words; maxItems 50 gives 104.
    const uint32_t first = 2 + 2 * (maxItems + 1u);
    PutU16(page, 0, static_cast<uint16_t>(n));
    // A page of n keys writes n + 1 items, and the last one carries only the rightmost child
    // pointer.
    for (size_t i = 0; i <= n; ++i) {
        const size_t physical = options_.scrambleItems ? n - i : i;
        const uint32_t at = first + static_cast<uint32_t>(physical) * itemSize();
        PutU16(page, 2 + 2 * i, static_cast<uint16_t>(at));
        uint8_t* item = page + at;
        const uint32_t child = node.children.empty() ? 0 : childOffsets[i];
        const uint32_t record = i < n ? node.keys[i].record : 0;
        PutU32(item, 0, child);
        PutU32(item, 4, record);
        // Key bytes are blank-padded and cut to keySize, while the extra last item stays zero.
        std::memset(item + 8, i < n ? ' ' : 0, options_.keySize);
        if (i < n) {
            const std::string& k = node.keys[i].key;
            std::memcpy(item + 8, k.data(), std::min<size_t>(k.size(), options_.keySize));
        }
    }
}
