// FoxPro index writer for tests: builds each tag's tree bottom-up (leaves,
// then interior levels until one root), in 512-byte nodes.
#include "FoxWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Bytes.h"

namespace {

// Every node the writer makes (leaf, interior node, tag header, expression pool) is exactly this
// many bytes, and NewNode grows the file by this much each time, so each node offset is a multiple
// of 512.
constexpr int kNode = 512;

// Shared by every builder below: each builder resets it first and the tree writer appends node
// offsets to it as it goes, so FoxLastLayout only ever describes the file built most recently.
FoxLayout g_layout;


// Appends one zero-filled node and answers its offset. Callers keep offsets, not pointers, because
// the resize may move the buffer. They also rely on the zero fill for the unused fields, the free
// space and the expression terminators.
uint32_t NewNode(std::vector<uint8_t>& f) {
    uint32_t at = static_cast<uint32_t>(f.size());
    f.resize(f.size() + kNode, 0);
    return at;
}

// Answers the number of bits needed to hold `value`, which is the position of its highest set bit
// plus one; for example 10 (binary 1010) gives 4, 256 gives 9 and 0 gives 0.
int BitsFor(uint32_t value) {
    int bits = 0;
    while (bits < 32 && (value >> bits) != 0) ++bits;
    return bits;
}

// One written node as its parent level sees it: where the node is, and the last key and record of
// its subtree, which the parent stores as that child's entry.
struct Built {
    uint32_t offset;
    std::string lastKey;
    uint32_t lastRecord;
};

// The encoded form of one leaf key.
struct Encoded {
    // Record number, duplicate count and trailing count, packed from the low bits up, in widths
    // rb_, db_ and tb_.
    uint64_t info;
    // The key bytes left between the shared prefix and the trailing padding.
    std::string stored;
};

class TreeWriter {
public:
    TreeWriter(std::vector<uint8_t>& file, const FoxTagDef& tag, bool compact)
        : f_(file), tag_(tag), compact_(compact) {
        // Rejects any entry whose key is not exactly keyLength bytes, then fills in each field
        // width the tag left at 0. For example, keyLength 10 and a highest record of 300 give
        // keyBits 4, rb_ 9, db_ 4, tb_ 4 and ib_ (17+7)/8 = 3.
        uint32_t maxRecord = 0;
        for (const FoxEntry& e : tag.entries) {
            if (static_cast<int>(e.key.size()) != tag.keyLength) throw std::invalid_argument("key length");
            maxRecord = std::max(maxRecord, e.record);
        }
        int keyBits = BitsFor(static_cast<uint32_t>(tag.keyLength));
        // At least one record bit, so an empty tag or one whose records are all 0 still gets a
        // field.
        rb_ = tag.bits.recordBits ? tag.bits.recordBits : std::max(BitsFor(maxRecord), 1);
        db_ = tag.bits.dupBits ? tag.bits.dupBits : keyBits;
        tb_ = tag.bits.trailBits ? tag.bits.trailBits : keyBits;
        ib_ = tag.bits.infoBytes ? tag.bits.infoBytes : (rb_ + db_ + tb_ + 7) / 8;
    }

    // Writes the tree; answers the root's offset.
    uint32_t Write() {
        // Leaves come first, then each interior pass groups the level above them until a single
        // node is left; a tag that fits one leaf uses that leaf as its root.
        std::vector<Built> level = WriteLeaves();
        if (level.size() == 1) {
            MarkRoot(level[0].offset);
            return level[0].offset;
        }
        while (level.size() > 1) level = WriteInterior(level);
        MarkRoot(level[0].offset);
        return level[0].offset;
    }

private:
    // Sets bit 0 of the node's type word, which turns 0x02 (leaf) into 0x03 and 0x00 (interior)
    // into 0x01.
    void MarkRoot(uint32_t at) { f_[at] |= 0x01; }

    // 32 is handled apart because shifting 1u by 32 is undefined; Mask(0) is 0.
    uint32_t Mask(int bits) const { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1); }

    // Trailing count: pad bytes at the key's end, capped by the trail mask. Duplicate count:
    // shared prefix with `prev`, kept out of the previous key's padding unless dupIntoPadding, and
    // out of this key's own trailing bytes, so dup + trail never exceeds kl. Example: kl 6, prev
    // "ABC   ", key "ABD   " gives trail 3, dup 2, stored "D".
    Encoded Encode(const std::string& key, const std::string& prev, int prevTrail, uint32_t record) const {
        const int kl = tag_.keyLength;
        int trail = 0;
        while (trail < kl && key[kl - 1 - trail] == tag_.pad) ++trail;
        trail = std::min<int>(trail, static_cast<int>(Mask(tb_)));
        int dup = 0;
        while (dup < kl && key[dup] == prev[dup]) ++dup;
        if (!tag_.dupIntoPadding) dup = std::min(dup, kl - prevTrail);
        dup = std::min(dup, kl - trail);
        dup = std::min<int>(dup, static_cast<int>(Mask(db_)));
        Encoded e;
        // Only the low rb_ bits of the record are kept.
        e.info = (static_cast<uint64_t>(record) & Mask(rb_)) | (static_cast<uint64_t>(dup) << rb_) |
                 (static_cast<uint64_t>(trail) << (rb_ + db_));
        e.stored = key.substr(static_cast<size_t>(dup), static_cast<size_t>(kl - dup - trail));
        return e;
    }

    // The do-while makes even a tag with no entries get one empty leaf. In compact mode, `used`
    // starts at the 24 header bytes and each key costs ib_ plus its stored bytes until 512 would
    // be passed. Each leaf restarts its prefix chain from an all-pad key, exactly as WriteLeaf
    // replays it, so the sizes checked here match the bytes written.
    std::vector<Built> WriteLeaves() {
        std::vector<Built> out;
        const std::vector<FoxEntry>& entries = tag_.entries;
        size_t next = 0;
        do {
            std::vector<size_t> members;
            if (compact_) {
                int used = 24;
                std::string prev(static_cast<size_t>(tag_.keyLength), tag_.pad);
                int prevTrail = tag_.keyLength;
                while (next < entries.size()) {
                    if (tag_.leafKeys && static_cast<int>(members.size()) == tag_.leafKeys) break;
                    Encoded e = Encode(entries[next].key, members.empty() ? std::string(tag_.keyLength, tag_.pad) : prev,
                                       members.empty() ? tag_.keyLength : prevTrail, entries[next].record);
                    int need = ib_ + static_cast<int>(e.stored.size());
                    if (used + need > kNode) break;
                    used += need;
                    prev = entries[next].key;
                    prevTrail = 0;
                    while (prevTrail < tag_.keyLength && prev[tag_.keyLength - 1 - prevTrail] == tag_.pad) ++prevTrail;
                    members.push_back(next++);
                }
            } else {
                // Standard entries are key plus a 4-byte record after a 12-byte header; keyLength
                // 10 gives 500 / 14 = 35 per leaf.
                int capacity = (kNode - 12) / (tag_.keyLength + 4);
                if (tag_.leafKeys) capacity = std::min(capacity, tag_.leafKeys);
                while (next < entries.size() && static_cast<int>(members.size()) < capacity) members.push_back(next++);
            }
            // A fresh leaf that cannot take even its first key would otherwise loop forever.
            if (members.empty() && next < entries.size()) throw std::invalid_argument("key does not fit a leaf");
            uint32_t at = NewNode(f_);
            g_layout.leaves.push_back(at);
            WriteLeaf(at, members);
            Built b{at, members.empty() ? std::string() : entries[members.back()].key,
                    members.empty() ? 0 : entries[members.back()].record};
            out.push_back(b);
        } while (next < entries.size());
        Link(out);
        return out;
    }

    // Both kinds begin with type 0x02 and the key count; Link fills the sibling words at 4 and 8
    // later. Compact leaves keep the info entries growing up from byte 24 and the stored key bytes
    // growing down from the node's end.
    void WriteLeaf(uint32_t at, const std::vector<size_t>& members) {
        PutU16(f_, at, 0x02);
        PutU16(f_, at + 2, static_cast<uint32_t>(members.size()));
        const int kl = tag_.keyLength;
        if (!compact_) {
            for (size_t i = 0; i < members.size(); ++i) {
                const FoxEntry& e = tag_.entries[members[i]];
                size_t entry = at + 12 + i * static_cast<size_t>(kl + 4);
                std::memcpy(&f_[entry], e.key.data(), static_cast<size_t>(kl));
                PutBeU32(f_, entry + static_cast<size_t>(kl), e.record);
            }
            return;
        }
        PutU32(f_, at + 14, Mask(rb_));
        f_[at + 18] = static_cast<uint8_t>(Mask(db_));
        f_[at + 19] = static_cast<uint8_t>(Mask(tb_));
        f_[at + 20] = static_cast<uint8_t>(rb_);
        f_[at + 21] = static_cast<uint8_t>(db_);
        f_[at + 22] = static_cast<uint8_t>(tb_);
        f_[at + 23] = static_cast<uint8_t>(ib_);
        std::string prev(static_cast<size_t>(kl), tag_.pad);
        int prevTrail = kl;
        size_t end = at + kNode;
        for (size_t i = 0; i < members.size(); ++i) {
            const FoxEntry& e = tag_.entries[members[i]];
            Encoded enc = Encode(e.key, prev, prevTrail, e.record);
            for (int b = 0; b < ib_; ++b)
                f_[at + 24 + i * ib_ + b] = b < 8 ? static_cast<uint8_t>(enc.info >> (8 * b)) : 0;
            end -= enc.stored.size();
            std::memcpy(&f_[end], enc.stored.data(), enc.stored.size());
            prev = e.key;
            prevTrail = 0;
            while (prevTrail < kl && prev[kl - 1 - prevTrail] == tag_.pad) ++prevTrail;
        }
        // Free space is the gap between the info array and the key bytes. For example, 3 keys with
        // ib_ 3 and 10 stored bytes give 502 - 33 = 469.
        PutU16(f_, at + 12, static_cast<uint32_t>(end - (at + 24 + members.size() * ib_)));
    }

    // Each entry is the child's last key, then either its big-endian last record and offset
    // (compact) or just the offset. Compact with keyLength 10 gives items of 18 bytes and a
    // capacity of 500 / 18 = 27.
    std::vector<Built> WriteInterior(const std::vector<Built>& children) {
        const int kl = tag_.keyLength;
        const int item = kl + (compact_ ? 8 : 4);
        int capacity = (kNode - 12) / item;
        if (tag_.interiorKeys) capacity = std::min(capacity, tag_.interiorKeys);
        std::vector<Built> out;
        for (size_t first = 0; first < children.size(); first += static_cast<size_t>(capacity)) {
            size_t last = std::min(children.size(), first + static_cast<size_t>(capacity));
            uint32_t at = NewNode(f_);
            g_layout.interiors.push_back(at);
            PutU16(f_, at, 0x00);
            PutU16(f_, at + 2, static_cast<uint32_t>(last - first));
            for (size_t i = first; i < last; ++i) {
                size_t entry = at + 12 + (i - first) * static_cast<size_t>(item);
                std::memcpy(&f_[entry], children[i].lastKey.data(), static_cast<size_t>(kl));
                if (compact_) {
                    PutBeU32(f_, entry + kl, children[i].lastRecord);
                    PutBeU32(f_, entry + kl + 4, children[i].offset);
                } else {
                    PutBeU32(f_, entry + kl, children[i].offset);
                }
            }
            // The new node carries its last child's key and record, so every separator one level
            // up is the largest key of its subtree.
            out.push_back(Built{at, children[last - 1].lastKey, children[last - 1].lastRecord});
        }
        Link(out);
        return out;
    }

    // Left and right neighbours of the nodes of one level.
    void Link(const std::vector<Built>& nodes) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            PutU32(f_, nodes[i].offset + 4, i == 0 ? 0xFFFFFFFFu : nodes[i - 1].offset);
            PutU32(f_, nodes[i].offset + 8, i + 1 == nodes.size() ? 0xFFFFFFFFu : nodes[i + 1].offset);
        }
    }

    std::vector<uint8_t>& f_;
    const FoxTagDef& tag_;
    bool compact_;
    int rb_, db_, tb_, ib_;
};

// Writes a compact tag header (and its expression pool node) at `at`.
void CompactHeader(std::vector<uint8_t>& f, uint32_t at, const FoxTagDef& tag, uint8_t options) {
    PutU32(f, at + 4, 0xFFFFFFFFu);
    PutU16(f, at + 12, static_cast<uint32_t>(tag.keyLength));
    f[at + 14] = static_cast<uint8_t>(options | (tag.unique ? 0x01 : 0));
    f[at + 15] = 1;
    PutU16(f, at + 502, tag.descending ? 1 : 0);
    // Pool: the key expression, then the FOR expression, each with a zero.
    uint32_t keyLen = static_cast<uint32_t>(tag.expression.size() + 1);
    uint32_t forLen = static_cast<uint32_t>(tag.forExpression.size() + 1);
    PutU16(f, at + 504, keyLen);
    PutU16(f, at + 506, forLen);
    // The key expression starts at 0 in the pool and the FOR expression at keyLen, as the two
    // memcpy calls below place them; the zero fill supplies each terminator.
    PutU16(f, at + 508, 0);
    PutU16(f, at + 510, keyLen);
    std::memcpy(&f[at + kNode], tag.expression.data(), tag.expression.size());
    std::memcpy(&f[at + kNode + keyLen], tag.forExpression.data(), tag.forExpression.size());
}

uint32_t WriteCompactTag(std::vector<uint8_t>& f, const FoxTagDef& tag, uint8_t options) {
    // The header and pool are reserved before the tree, so the tag's nodes follow them in the
    // file.
    uint32_t header = NewNode(f);
    NewNode(f);  // expression pool
    CompactHeader(f, header, tag, options);
    uint32_t root = TreeWriter(f, tag, true).Write();
    PutU32(f, header, root);
    g_layout.headers.push_back(header);
    g_layout.roots.push_back(root);
    return header;
}

}  // namespace

std::string FoxCharKey(const std::string& text, int keyLength) {
    // Cut or blank-padded to exactly keyLength; for example "ab" with 4 gives "ab  ".
    std::string key = text.substr(0, static_cast<size_t>(keyLength));
    key.resize(static_cast<size_t>(keyLength), ' ');
    return key;
}

std::string FoxNumKey(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Negatives get every bit flipped and non-negatives get the sign bit set, so byte order
    // matches numeric order: 1.0 (0x3FF0…) becomes 0xBFF0…, -1.0 becomes 0x400F…, and -0.0 sorts
    // just below 0.0.
    bits = (bits >> 63) ? ~bits : (bits | (1ull << 63));
    std::string key(8, '\0');
    for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (56 - 8 * i));
    return key;
}

// The directory header and its pool take the first two nodes, then each tag follows. Each
// directory entry uses the tag header offset as its record. The entries are sorted by their
// 10-byte padded names because tree entries must be ascending.
std::vector<uint8_t> FoxBuildCdx(const std::vector<FoxTagDef>& tags, const FoxLeafBits& directoryBits) {
    g_layout = FoxLayout();
    std::vector<uint8_t> f;
    uint32_t dirHeader = NewNode(f);
    NewNode(f);
    FoxTagDef directory;
    directory.expression = "";
    directory.keyLength = 10;
    directory.bits = directoryBits;
    std::vector<FoxEntry> names;
    FoxLayout tagsLayout;
    for (const FoxTagDef& tag : tags) {
        uint32_t header = WriteCompactTag(f, tag, 0x60);
        names.push_back(FoxEntry{FoxCharKey(tag.name, 10), header});
    }
    // Keeps the tags' node offsets before the leaves and interiors are cleared, so that the
    // directory tree's nodes can be listed first.
    tagsLayout = g_layout;
    std::sort(names.begin(), names.end(), [](const FoxEntry& a, const FoxEntry& b) { return a.key < b.key; });
    directory.entries = names;
    CompactHeader(f, dirHeader, directory, 0xE0);
    g_layout.leaves.clear();
    g_layout.interiors.clear();
    // The directory tree goes after all tags, so its nodes sit at the end of the file even though
    // its header is at offset 0.
    uint32_t root = TreeWriter(f, directory, true).Write();
    PutU32(f, dirHeader, root);
    FoxLayout layout;
    layout.headers.push_back(dirHeader);
    layout.roots.push_back(root);
    layout.leaves = g_layout.leaves;
    layout.interiors = g_layout.interiors;
    for (size_t i = 0; i < tagsLayout.headers.size(); ++i) {
        layout.headers.push_back(tagsLayout.headers[i]);
        layout.roots.push_back(tagsLayout.roots[i]);
    }
    layout.leaves.insert(layout.leaves.end(), tagsLayout.leaves.begin(), tagsLayout.leaves.end());
    layout.interiors.insert(layout.interiors.end(), tagsLayout.interiors.begin(), tagsLayout.interiors.end());
    g_layout = layout;
    return f;
}

std::vector<uint8_t> FoxBuildIdx(const FoxTagDef& tag) {
    g_layout = FoxLayout();
    std::vector<uint8_t> f;
    uint32_t header = NewNode(f);
    NewNode(f);
    CompactHeader(f, header, tag, 0x20);
    uint32_t root = TreeWriter(f, tag, true).Write();
    PutU32(f, header, root);
    g_layout.headers.push_back(header);
    g_layout.roots.push_back(root);
    return f;
}

// One 512-byte header with no pool node. The expression is copied in at 16, capped at 219 bytes.
// The word at 8 gets the file size once the tree is written.
std::vector<uint8_t> FoxBuildStandardIdx(const FoxTagDef& tag) {
    g_layout = FoxLayout();
    std::vector<uint8_t> f;
    uint32_t header = NewNode(f);
    PutU32(f, header + 4, 0xFFFFFFFFu);
    PutU16(f, header + 12, static_cast<uint32_t>(tag.keyLength));
    f[header + 14] = tag.unique ? 0x01 : 0x00;
    std::memcpy(&f[header + 16], tag.expression.data(), std::min<size_t>(tag.expression.size(), 219));
    uint32_t root = TreeWriter(f, tag, false).Write();
    PutU32(f, header, root);
    PutU32(f, header + 8, static_cast<uint32_t>(f.size()));
    g_layout.headers.push_back(header);
    g_layout.roots.push_back(root);
    return f;
}

// A reference into the shared layout, which the next build overwrites.
const FoxLayout& FoxLastLayout() { return g_layout; }
