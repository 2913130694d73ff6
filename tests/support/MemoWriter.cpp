/*
 * Builds memo file images in the dBASE III, dBASE IV and FoxPro layouts. The constructor reserves
 * whole header blocks. add wraps the text in each layout's memo framing, and append places every
 * memo at the next block boundary and pads it to whole blocks. Each append rewrites the header's
 * next-free-block word, and the setters patch header and memo fields afterwards.
 */
#include "MemoWriter.h"

#include "Bytes.h"

MemoWriter::MemoWriter(Layout layout, uint32_t blockSize, uint32_t headerBytes)
    : layout_(layout), blockSize_(layout == Layout::Dbase3 ? 512 : blockSize) {
    uint32_t header = 24;
    if (layout_ == Layout::Fox) header = headerBytes;
    // The header is rounded up to whole blocks, at least one; for example, a Fox header of 512
    // bytes with 64-byte blocks takes 8 blocks.
    if (header < blockSize_) header = blockSize_;
    uint32_t blocks = (header + blockSize_ - 1) / blockSize_;
    bytes_.assign(static_cast<size_t>(blocks) * blockSize_, 0);
    next_ = blocks;
    if (layout_ == Layout::Dbase4) PutU16(bytes_, 20, static_cast<uint16_t>(blockSize_));
    if (layout_ == Layout::Fox) PutBeU16(bytes_, 6, static_cast<uint16_t>(blockSize_));
    storeNext();
}

uint32_t MemoWriter::add(const std::string& text, uint8_t fill) {
    std::vector<uint8_t> memo;
    uint8_t header[8] = {};
    switch (layout_) {
        case Layout::Dbase3:
            memo.assign(text.begin(), text.end());
            memo.push_back(0x1A);
            memo.push_back(0x1A);
            return append(memo, fill);
        case Layout::Dbase4:
            // dBASE IV frames a memo with FF FF 08 00 and a length that counts its own 8-byte
            // header.
            header[0] = 0xFF;
            header[1] = 0xFF;
            header[2] = 0x08;
            PutU32(header, 4, static_cast<uint32_t>(text.size() + 8));
            break;
        case Layout::Fox:
            PutBeU32(header, 0, 1);
            PutBeU32(header, 4, static_cast<uint32_t>(text.size()));
            break;
    }
    memo.assign(header, header + 8);
    memo.insert(memo.end(), text.begin(), text.end());
    return append(memo, fill);
}

uint32_t MemoWriter::addRaw(const std::string& bytes, uint8_t fill) {
    return append(std::vector<uint8_t>(bytes.begin(), bytes.end()), fill);
}

uint32_t MemoWriter::append(const std::vector<uint8_t>& memo, uint8_t fill) {
    uint32_t block = next_;
    bytes_.resize(static_cast<size_t>(block) * blockSize_, 0);
    bytes_.insert(bytes_.end(), memo.begin(), memo.end());
    // An empty memo still takes a block; the last block's tail is filled with `fill`.
    uint32_t blocks = static_cast<uint32_t>((memo.size() + blockSize_ - 1) / blockSize_);
    if (blocks == 0) blocks = 1;
    next_ = block + blocks;
    bytes_.resize(static_cast<size_t>(next_) * blockSize_, fill);
    storeNext();
    return block;
}

void MemoWriter::storeNext() {
    if (layout_ == Layout::Fox) PutBeU32(bytes_, 0, next_);
    else PutU32(bytes_, 0, next_);
}

void MemoWriter::setLength(uint32_t block, uint32_t length) {
    // The length word sits 4 bytes into the memo's first block.
    const size_t at = static_cast<size_t>(block) * blockSize_ + 4;
    if (layout_ == Layout::Fox) PutBeU32(bytes_, at, length);
    else PutU32(bytes_, at, length);
}

void MemoWriter::setNextBlock(uint32_t next) {
    next_ = next;
    storeNext();
}

void MemoWriter::setBlockSizeField(uint32_t value) {
    if (layout_ == Layout::Fox) PutBeU32(bytes_, 4, value);
    else PutU16(bytes_, 20, static_cast<uint16_t>(value));
}

void MemoWriter::truncate(uint32_t size) { bytes_.resize(size); }
