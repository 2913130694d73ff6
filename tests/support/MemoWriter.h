// Builds small memo files for tests: dBASE III and dBASE IV .DBT files and
// FoxPro .FPT files, with hooks for deliberate damage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MemoWriter {
public:
    enum class Layout { Dbase3, Dbase4, Fox };

    // `blockSize` is used by dBASE IV and FoxPro (dBASE III blocks are always
    // 512 bytes). The header takes block 0, or for FoxPro `headerBytes`
    // rounded up to whole blocks.
    explicit MemoWriter(Layout layout, uint32_t blockSize = 512, uint32_t headerBytes = 512);

    // Appends a memo on fresh blocks and answers its first block number:
    // dBASE III text + 1A 1A; dBASE IV FF FF 08 00, length + 8, text; FoxPro
    // type 1, length, text (lengths in each format's byte order). The last
    // block is filled up with `fill`.
    uint32_t add(const std::string& text, uint8_t fill = 0);
    // Appends bytes as they are, on fresh blocks, without any marker or block
    // header (a dBASE III memo without its end marker, a damaged block).
    uint32_t addRaw(const std::string& bytes, uint8_t fill = 0);

    // Damage and adjustments of the bytes built so far.
    void setLength(uint32_t block, uint32_t length);  // the length word of a dBASE IV / FoxPro block
    void setNextBlock(uint32_t next);                 // the header's next available block
    void setBlockSizeField(uint32_t value);           // the header's block size field as stored
    void truncate(uint32_t size);                     // cuts the file to `size` bytes

    uint32_t blockSize() const { return blockSize_; }
    uint32_t nextBlock() const { return next_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    uint32_t append(const std::vector<uint8_t>& bytes, uint8_t fill);
    void storeNext();

    Layout layout_;
    uint32_t blockSize_;
    uint32_t next_;
    std::vector<uint8_t> bytes_;
};
