// A small writer of dBASE-family data files (.DBF) for tests and benchmarks.
//
// It writes a well-formed file by default: header with version 0x03 and the
// update date 1996-12-31, one descriptor per field, the terminator byte
// 0x0D, the records, and an end-of-file byte 0x1A. Every header value can be
// overridden, and `bytes()` gives the image for deliberate damage (patch the
// returned vector; `DescriptorOffset` and `RecordOffset` say where things
// are).
//
//   DbfWriter w;
//   w.field("NAME", 'C', 10).field("AMOUNT", 'N', 8, 2).field("BORN", 'D', 8);
//   w.record({"Smith", "12.50", "19970131"});
//   w.record({"Jones", "-3", ""}, /*deleted=*/true);
//   std::string path = w.write(dir, "PEOPLE.DBF");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir;

class DbfWriter {
public:
    struct Field {
        std::string name;   // written as given (up to 11 bytes; 11 leaves no zero byte)
        uint8_t type;       // the type byte as written
        uint16_t length;    // C: low byte in descriptor byte 16, high byte in byte 17
        uint8_t decimals;   // ignored for a C field longer than 255
    };

    DbfWriter& version(uint8_t v) { version_ = v; return *this; }
    // Header bytes 1-3: year - 1900, month, day.
    DbfWriter& updated(uint8_t year, uint8_t month, uint8_t day) {
        year_ = year, month_ = month, day_ = day;
        return *this;
    }
    DbfWriter& field(const std::string& name, uint8_t type, uint16_t length, uint8_t decimals = 0);

    // Adds a record from one text per field (missing ones are blank). Each
    // text is fitted to its field: N, F, M and B right-aligned, every other
    // type left-aligned, blank-padded, cut when too long.
    DbfWriter& record(const std::vector<std::string>& values, bool deleted = false);
    // Adds a record given as its exact bytes (deletion flag included); its
    // length is not checked, so a record may be short or long on purpose.
    DbfWriter& rawRecord(const std::vector<uint8_t>& bytes);

    // Overrides of header values and of the bytes around the descriptors.
    DbfWriter& recordCount(uint32_t n) { countOverride_ = true, count_ = n; return *this; }
    DbfWriter& headerLength(uint16_t n) { headerLengthOverride_ = true, headerLength_ = n; return *this; }
    DbfWriter& recordLength(uint16_t n) { recordLengthOverride_ = true, recordLength_ = n; return *this; }
    // Header byte `offset` (0-31) set after everything else is written.
    DbfWriter& headerByte(int offset, uint8_t value);
    // The bytes between the last descriptor and the first record (default
    // the single terminator 0x0D); the header length counts them.
    DbfWriter& afterDescriptors(const std::vector<uint8_t>& bytes) { after_ = bytes; return *this; }
    DbfWriter& endOfFileByte(bool on) { eof_ = on; return *this; }

    // 1 + the sum of the field lengths.
    uint32_t naturalRecordLength() const;
    uint32_t headerSize() const;
    // The header and descriptors (everything before record 1).
    std::vector<uint8_t> header() const;
    // One record's bytes, as `record` would add it.
    std::vector<uint8_t> encode(const std::vector<std::string>& values, bool deleted = false) const;
    // The whole file image.
    std::vector<uint8_t> bytes() const;
    // Writes the image as `name` in `dir`; answers the path.
    std::string write(const TempDir& dir, const std::string& name) const;

    static constexpr uint32_t DescriptorOffset(int field) { return 32 + 32 * static_cast<uint32_t>(field); }
    // Offset of record n (from 1) in the image.
    uint32_t RecordOffset(uint32_t n) const;
    // Offset of field `field` within a record.
    uint32_t FieldOffset(int field) const;

    const std::vector<Field>& fields() const { return fields_; }

private:
    uint8_t version_ = 0x03;
    uint8_t year_ = 96, month_ = 12, day_ = 31;
    std::vector<Field> fields_;
    std::vector<uint8_t> records_;  // every record's bytes, one after another
    uint32_t recordsAdded_ = 0;
    bool countOverride_ = false;
    uint32_t count_ = 0;
    bool headerLengthOverride_ = false;
    uint16_t headerLength_ = 0;
    bool recordLengthOverride_ = false;
    uint16_t recordLength_ = 0;
    std::vector<std::pair<int, uint8_t>> headerBytes_;
    std::vector<uint8_t> after_ = {0x0D};
    bool eof_ = true;
};
