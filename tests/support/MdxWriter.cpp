/*
 * Builds dBASE MDX and NDX index images in memory for tests. BuildMdx and BuildNdx write the file
 * and tag headers, work out page capacities and call WriteTree. WriteTree appends a tag's B-tree a
 * page at a time, leaves first from the ordered key list, then interior levels until one page
 * remains, and reports the root and each level's pages. Page numbers count 512-byte blocks through
 * a shared next-block counter, so header pages and tree pages interleave in the order they are
 * written. Helpers build character, double, numbered and dBASE numeric keys.
 */
#include "MdxWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Bytes.h"

namespace {

// Where things sit in a page: entries start at firstEntry, and within each entry the child, record
// and key lie at the given offsets.
struct Layout {
    int pageSize;
    int blocksPerPage;
    int firstEntry;   // 8 MDX, 4 NDX
    int childOffset;  // 0 both
    int recordOffset; // 0 MDX, 4 NDX
    int keyOffset;    // 4 MDX, 8 NDX
};

// Lays the tree of `def` out in `bytes` from `*nextBlock` on.
BuiltTag WriteTree(std::vector<uint8_t>& bytes, const MdxTagDef& def, const Layout& lay, int itemLength,
                   int maxKeys, int32_t* nextBlock) {
    BuiltTag built;
    // Zero or less in the definition means a full page.
    int perLeaf = def.perLeaf > 0 ? def.perLeaf : maxKeys;
    int perInterior = def.perInterior > 0 ? def.perInterior : maxKeys;
    // Damage is made by patching the image afterwards: the writer itself
    // only lays out pages that hold their keys.
    if (perLeaf > maxKeys || perInterior > maxKeys) {
        std::fprintf(stderr, "MdxWriter: %d/%d keys per page, the page holds %d\n", perLeaf, perInterior, maxKeys);
        std::abort();
    }
    // Hands out the next free block and advances the counter by a whole page, growing the image
    // with zeros. For example, with 2 blocks per page and next at 4, it returns 4, leaves next at
    // 6 and makes the image 3072 bytes.
    auto newPage = [&]() {
        int32_t block = *nextBlock;
        *nextBlock += lay.blocksPerPage;
        bytes.resize(static_cast<size_t>(*nextBlock) * 512, 0);
        return block;
    };
    // Byte offset of entry i; in MDX, item 14 and entry 2 of block 5 give 2560 + 8 + 28 = 2596.
    auto entryAt = [&](int32_t block, int i) {
        return static_cast<size_t>(block) * 512 + lay.firstEntry + static_cast<size_t>(i) * itemLength;
    };

    // A child: its page and the last key of its subtree.
    struct Child {
        int32_t block;
        std::vector<uint8_t> lastKey;
    };
    std::vector<Child> level;
    std::vector<int32_t> pages;
    size_t n = def.keys.size();
    size_t at = 0;
    // The do-while gives zero keys one empty leaf, which then becomes the root. Each leaf starts
    // with its key count word.
    do {
        int32_t block = newPage();
        size_t take = n - at < static_cast<size_t>(perLeaf) ? n - at : static_cast<size_t>(perLeaf);
        PutU16(bytes, static_cast<size_t>(block) * 512, static_cast<uint32_t>(take));
        for (size_t i = 0; i < take; ++i) {
            const IndexKey& k = def.keys[at + i];
            size_t e = entryAt(block, static_cast<int>(i));
            PutU32(bytes, e + lay.recordOffset, k.record);
            std::memcpy(&bytes[e + lay.keyOffset], k.key.data(), k.key.size());
        }
        // A leaf's last key is the separator its parent stores for it.
        level.push_back({block, take ? def.keys[at + take - 1].key : std::vector<uint8_t>()});
        pages.push_back(block);
        at += take;
    } while (at < n);
    built.levels.push_back(pages);

    // A page with k keys holds k + 1 children, and the last child has no key beside it, so each
    // page takes up to perInterior + 1 children and stores take - 1 as its key count.
    while (level.size() > 1) {
        std::vector<Child> up;
        pages.clear();
        size_t i = 0;
        while (i < level.size()) {
            int32_t block = newPage();
            size_t take = level.size() - i < static_cast<size_t>(perInterior + 1)
                              ? level.size() - i : static_cast<size_t>(perInterior + 1);
            // A page of one child would hold no key; give it a sibling.
            if (level.size() - i - take == 1 && take > 2) --take;
            PutU16(bytes, static_cast<size_t>(block) * 512, static_cast<uint32_t>(take - 1));
            for (size_t c = 0; c < take; ++c) {
                size_t e = entryAt(block, static_cast<int>(c));
                PutU32(bytes, e + lay.childOffset, static_cast<uint32_t>(level[i + c].block));
                if (c + 1 < take)
                    std::memcpy(&bytes[e + lay.keyOffset], level[i + c].lastKey.data(), level[i + c].lastKey.size());
            }
            // The parent's separator for this page is its last child's last key, which is the
            // largest key in its subtree.
            up.push_back({block, level[i + take - 1].lastKey});
            pages.push_back(block);
            i += take;
        }
        built.levels.push_back(pages);
        level.swap(up);
    }
    // With one leaf, that leaf is the root and levels holds only the leaf level.
    built.rootRef = level[0].block;
    return built;
}

// Extra covers the record and child fields: 4 in MDX and 8 in NDX.
int DefaultItem(const MdxTagDef& s, int extra) { return s.itemLength > 0 ? s.itemLength : s.keyLength + extra; }

}  // namespace

BuiltIndex BuildMdx(const std::vector<MdxTagDef>& tags, int blocksPerPage, const std::string& name) {
    BuiltIndex out;
    out.pageSize = blocksPerPage * 512;
    out.firstEntryOffset = 8;
    std::vector<uint8_t>& b = out.bytes;
    // Four blocks for the file header and tag table; the first tag header page is block 4.
    b.assign(4 * 512, 0);
    b[0] = 2;
    b[1] = 99;  // 1999-12-12
    b[2] = 12;
    b[3] = 12;
    std::memcpy(&b[4], name.data(), name.size() < 16 ? name.size() : 16);
    PutU16(b, 20, static_cast<uint32_t>(blocksPerPage));
    PutU16(b, 22, static_cast<uint32_t>(out.pageSize));
    b[24] = 1;
    b[25] = 48;
    b[26] = 32;
    PutU16(b, 28, static_cast<uint32_t>(tags.size()));

    Layout lay{out.pageSize, blocksPerPage, 8, 0, 0, 4};
    int32_t next = 4;
    for (size_t t = 0; t < tags.size(); ++t) {
        const MdxTagDef& s = tags[t];
        int item = DefaultItem(s, 4);
        // A 512-byte page with keyLength 10 gives item 14 and (512 - 12) / 14 = 35 keys.
        int maxKeys = s.maxKeys > 0 ? s.maxKeys : (out.pageSize - 12) / item;
        BuiltTag built;
        // The tag's header page is reserved before its tree, so the tree's pages follow it.
        built.headerRef = static_cast<uint32_t>(next);
        next += blocksPerPage;
        b.resize(static_cast<size_t>(next) * 512, 0);
        BuiltTag tree = WriteTree(b, s, lay, item, maxKeys, &next);
        built.rootRef = tree.rootRef;
        built.levels = tree.levels;

        size_t h = static_cast<size_t>(built.headerRef) * 512;
        PutU32(b, h, static_cast<uint32_t>(built.rootRef));
        b[h + 8] = s.switches;
        b[h + 9] = s.type;
        PutU16(b, h + 12, static_cast<uint32_t>(s.keyLength));
        PutU16(b, h + 14, static_cast<uint32_t>(maxKeys));
        b[h + 18] = static_cast<uint8_t>(item);
        std::memcpy(&b[h + 24], s.expression.data(), s.expression.size() < 224 ? s.expression.size() : 224);

        // Tag t's table entry sits 32 bytes apart from the next, starting at 544 for the first
        // tag; it holds the header block, a name of up to 11 bytes and the type byte.
        size_t e = 512 + 32 * (t + 1);
        PutU32(b, e, built.headerRef);
        std::memcpy(&b[e + 4], s.name.data(), s.name.size() < 11 ? s.name.size() : 11);
        b[e + 20] = s.type;
        out.tags.push_back(built);
    }
    // The next free block is written last, once every tag's pages are laid out.
    PutU32(b, 32, static_cast<uint32_t>(next));
    return out;
}

// A 512-byte header page, then the tree from page 1 with one block per page. keyLength 10 gives
// item 18 and 508 / 18 = 28 keys. The default switches value 0x10 is written as 0 in byte 8.
BuiltIndex BuildNdx(const MdxTagDef& s, bool numeric, bool unique) {
    BuiltIndex out;
    out.pageSize = 512;
    out.firstEntryOffset = 4;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(512, 0);
    Layout lay{512, 1, 4, 0, 4, 8};
    int item = DefaultItem(s, 8);
    int maxKeys = s.maxKeys > 0 ? s.maxKeys : 508 / item;
    int32_t next = 1;
    BuiltTag built = WriteTree(b, s, lay, item, maxKeys, &next);
    PutU32(b, 0, static_cast<uint32_t>(built.rootRef));
    PutU32(b, 4, static_cast<uint32_t>(next));
    b[8] = s.switches == 0x10 ? 0 : s.switches;
    PutU16(b, 12, static_cast<uint32_t>(s.keyLength));
    PutU16(b, 14, static_cast<uint32_t>(maxKeys));
    PutU16(b, 16, numeric ? 1 : 0);
    b[18] = static_cast<uint8_t>(item);
    b[23] = unique ? 1 : 0;
    std::memcpy(&b[24], s.expression.data(), s.expression.size() < 224 ? s.expression.size() : 224);
    out.tags.push_back(built);
    return out;
}

std::vector<uint8_t> CharKey(const std::string& text, int keyLength) {
    std::vector<uint8_t> k(static_cast<size_t>(keyLength), ' ');
    std::memcpy(k.data(), text.data(), text.size() < k.size() ? text.size() : k.size());
    return k;
}

// The double's bytes are copied in host order, with no reordering for sorting.
std::vector<uint8_t> DoubleKey(double value) {
    std::vector<uint8_t> k(8);
    std::memcpy(k.data(), &value, 8);
    return k;
}

// Keys are prefix plus a 7-digit zero-padded number (for example K0000012 for 12, record 12), so
// they sort in numeric order. CharKey cuts them to keyLength, and snprintf cuts any text past 31
// characters.
std::vector<IndexKey> NumberedCharKeys(int count, int keyLength, const std::string& prefix) {
    std::vector<IndexKey> keys;
    keys.reserve(static_cast<size_t>(count));
    char text[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(text, sizeof text, "%s%07d", prefix.c_str(), i);
        keys.push_back({CharKey(text, keyLength), static_cast<uint32_t>(i)});
    }
    return keys;
}

// Numeric key, 12 bytes:
//   OFFSET SIZE DESCRIPTION
//   0      1    52 + digits before the point; below 1: 52 - zeros between the
//               point and the first other digit (zero itself: 52)
//   1      1    0x80 for a negative value, plus 4 x significant digits + 1
//               (as dBASE IV writes it in the files of tests/fixtures; the
//               engine reads the sign bit only)
//   2      10   the significant digits, two per byte, high half-byte first
// Made from the text rather than a double, so that the digits are exactly
// those the data file holds.
std::vector<uint8_t> NumericKey(const std::string& number) {
    std::vector<uint8_t> k(12, 0);
    // Reading skips leading blanks, takes an optional sign and stops at the first blank after the
    // number.
    size_t at = number.find_first_not_of(' ');
    bool negative = false;
    if (at != std::string::npos && (number[at] == '-' || number[at] == '+')) negative = number[at++] == '-';
    std::string whole, fraction;
    bool point = false;
    for (; at < number.size() && number[at] != ' '; ++at) {
        if (number[at] == '.') point = true;
        else (point ? fraction : whole) += number[at];
    }
    // Drops leading zeros; a whole part of only zeros becomes empty.
    whole.erase(0, whole.find_first_not_of('0') == std::string::npos ? whole.size() : whole.find_first_not_of('0'));
    int exponent = 52 + static_cast<int>(whole.size());
    std::string digits = whole + fraction;
    // Below 1, the exponent counts down by the zeros after the point. For example, "0.005" gives
    // digits "5" and exponent 50, while "0" gives no digits and 52.
    if (whole.empty()) {
        size_t zeros = fraction.find_first_not_of('0');
        if (zeros == std::string::npos) zeros = fraction.size();
        digits = fraction.substr(zeros);
        exponent = digits.empty() ? 52 : 52 - static_cast<int>(zeros);
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.size() > 20) digits.resize(20);
    if (digits.empty()) negative = false;
    k[0] = static_cast<uint8_t>(exponent);
    k[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (4 * digits.size() + 1));
    for (size_t i = 0; i < digits.size(); ++i)
        k[2 + i / 2] |= static_cast<uint8_t>((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
    return k;
}
