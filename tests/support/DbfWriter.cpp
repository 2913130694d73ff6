/*
 * Builds a dBASE file image in memory: `field` and `record` calls fill the writer's lists, and
 * `header` lays out the 32-byte header, one 32-byte descriptor per field and the after-descriptor
 * bytes. `bytes` then appends the stored records and an optional 0x1A. The record count and the
 * two lengths come from what was added unless an override was set.
 */
#include "DbfWriter.h"

#include <cstring>

#include "Bytes.h"
#include "TempDir.h"

namespace {

// Types whose text is padded on the left; every other type is left-aligned.
bool RightAligned(uint8_t type) { return type == 'N' || type == 'F' || type == 'M' || type == 'B'; }

}  // namespace

DbfWriter& DbfWriter::field(const std::string& name, uint8_t type, uint16_t length, uint8_t decimals) {
    fields_.push_back(Field{name, type, length, decimals});
    return *this;
}

DbfWriter& DbfWriter::headerByte(int offset, uint8_t value) {
    headerBytes_.emplace_back(offset, value);
    return *this;
}

uint32_t DbfWriter::naturalRecordLength() const {
    uint32_t n = 1;
    for (const Field& f : fields_) n += f.length;
    return n;
}

uint32_t DbfWriter::headerSize() const {
    // With three fields and the default single terminator byte, this is 32 + 96 + 1 = 129.
    return 32 + 32 * static_cast<uint32_t>(fields_.size()) + static_cast<uint32_t>(after_.size());
}

std::vector<uint8_t> DbfWriter::header() const {
    std::vector<uint8_t> h(headerSize(), 0);
    h[0] = version_;
    h[1] = year_;
    h[2] = month_;
    h[3] = day_;
    // `recordsAdded_` counts `rawRecord` calls too, since `record` goes through it.
    PutU32(h, 4, countOverride_ ? count_ : recordsAdded_);
    PutU16(h, 8, headerLengthOverride_ ? headerLength_ : headerSize());
    PutU16(h, 10, recordLengthOverride_ ? recordLength_ : naturalRecordLength());
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        size_t at = DescriptorOffset(static_cast<int>(i));
        // Bytes past the name stay zero from the vector's initial fill.
        std::memcpy(&h[at], f.name.data(), f.name.size() < 11 ? f.name.size() : 11);
        h[at + 11] = f.type;
        h[at + 16] = static_cast<uint8_t>(f.length);
        // A C field of length 300 writes 44 in byte 16 and 1 here.
        h[at + 17] = (f.type == 'C' || f.type == 'c') ? static_cast<uint8_t>(f.length >> 8) : f.decimals;
    }
    std::memcpy(&h[32 + 32 * fields_.size()], after_.data(), after_.size());
    // These are applied last, so they win over every computed value.
    for (const auto& [offset, value] : headerBytes_) h[static_cast<size_t>(offset)] = value;
    return h;
}

std::vector<uint8_t> DbfWriter::encode(const std::vector<std::string>& values, bool deleted) const {
    // Starting all blank makes missing values blank fields.
    std::vector<uint8_t> r(naturalRecordLength(), ' ');
    r[0] = deleted ? '*' : ' ';
    size_t at = 1;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        if (i < values.size()) {
            const std::string& v = values[i];
            size_t n = v.size() < f.length ? v.size() : f.length;
            // An N field of length 8 given "12.50" starts 3 bytes in.
            size_t start = RightAligned(f.type) ? at + f.length - n : at;
            std::memcpy(&r[start], v.data(), n);
        }
        at += f.length;
    }
    return r;
}

DbfWriter& DbfWriter::record(const std::vector<std::string>& values, bool deleted) {
    return rawRecord(encode(values, deleted));
}

DbfWriter& DbfWriter::rawRecord(const std::vector<uint8_t>& bytes) {
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    ++recordsAdded_;
    return *this;
}

std::vector<uint8_t> DbfWriter::bytes() const {
    std::vector<uint8_t> image = header();
    image.insert(image.end(), records_.begin(), records_.end());
    if (eof_) image.push_back(0x1A);
    return image;
}

std::string DbfWriter::write(const TempDir& dir, const std::string& name) const {
    return dir.write(name, bytes());
}

uint32_t DbfWriter::RecordOffset(uint32_t n) const {
    // Uses the natural length even when the record length is overridden or raw records differ;
    // with a 129-byte header and 27-byte records, record 2 is at 156.
    return headerSize() + (n - 1) * naturalRecordLength();
}

uint32_t DbfWriter::FieldOffset(int field) const {
    // Offset 0 is the deletion flag, so field 0 starts at 1.
    uint32_t at = 1;
    for (int i = 0; i < field; ++i) at += fields_[static_cast<size_t>(i)].length;
    return at;
}
