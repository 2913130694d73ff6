// One open table, read through the driver's exports as the report engine
// reads it: open (with an index chosen), describe, read in record or index
// order, look up, and the values of the record just delivered.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Driver.h"
#include "Messages.h"
#include "Text.h"

namespace actdump {

const char* KindName(uint16_t kind);

// The index kinds on which the driver reads ranges and whole-index order.
bool RangesOn(uint16_t kind);

inline bool IsNumberLetter(uint16_t letter) { return letter == 'N' || letter == 'F' || letter == 'n' || letter == 'f'; }

// One value of the record just delivered, pointing into the table's buffers.
struct Cell {
    enum Kind { Null, Integer, Real, Bool, Date, Text } kind = Null;
    int64_t integer = 0;
    double real = 0;
    double hundredths = NAN;  // a Real as the driver gives it: the value x 100
    int decimals = 0;
    const char* text = nullptr;
    size_t length = 0;
    const TextMap* map = &g_utf8;  // the text's code page: ANSI, or OEM as the file holds it
};

// An output column: a field of the record buffer, or the record number.
struct Column {
    int field = -1;          // position in the FieldDesc array; -1 the record number
    uint16_t nullIndex = 0;  // the field's place among the wanted fields, in field order
};

class Table {
public:
    explicit Table(std::string path) : path_(std::move(path)) {}
    ~Table() { Close(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens the table as the report engine does; with `index` >= 0 it is
    // opened a second time with that index chosen. kLookupIndex chooses the
    // first index when it is an MDX tag: the recognising open leaves MDX tags
    // closed, and a lookup needs its tag open.
    static constexpr int kLookupIndex = -2;
    //
    // With `keepOem` the driver hands out field values and memo texts as the
    // file holds them (OEM), and the tool converts them on output, in the
    // same pass as the format's quoting: the output is the same, without a
    // conversion pass of the driver's. Lookups stay in ANSI: the driver
    // converts a lookup key to OEM only when it converts the fields.
    bool Open(int index, bool keepOem = false);

    void Close();

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const Failure& failure() const { return failure_; }
    ActdrvDataFileInfo* fields() const { return fields_; }
    ActdrvDataFileIndexInfo* indexes() const { return indexes_; }
    // The driver's code page cannot hold the path: the driver was not asked.
    bool nameRefused() const { return nameRefused_; }
    bool notes() const { return name_ == "note"; }
    bool raw() const { return indexes_ && indexes_->count > 0 && indexes_->entries[0].kind == ACTDRV_INDEX_RAW; }

    bool Count(uint32_t* count);

    // The position of field `name`; -1 when there is none.
    int FieldNumber(const std::string& name) const;

    // Marks the fields of `wanted` (positions, in the order of the output
    // columns; every field when empty) in the record buffer and `raw` in the
    // raw buffer, and lays them out one after another. `recno` puts the
    // record number first.
    void Want(const std::vector<int>& wanted, bool recno, const std::vector<uint16_t>& raw = {});

    const std::vector<Column>& columns() const { return columns_; }
    const ActdrvFieldDesc* FieldOf(const Column& c) const { return c.field < 0 ? nullptr : &fields_->fields[c.field]; }
    std::string ColumnName(const Column& c) const { return c.field < 0 ? "RecordNo" : fields_->fields[c.field].name; }

    bool StartReading(const ActdrvRangeSpec* range);

    void EndReading();

    bool StartLookups();

    // The next record; false at the end or on failure (failed() tells).
    // Every read goes through ReadNextRecurringRecordVer15: right after the
    // init it delivers the first record without stepping, and it counts the
    // records it passes over, so the record number of a read in record
    // order is known (recno()).
    bool Next(uint32_t* skipped);

    // The record number of the record just read in record order.
    uint32_t recno() const { return recno_; }

    // The first or a following record matching `key` (a double, or text for
    // a text key of the kind's `type`).
    bool Lookup(const void* key, char type, bool first);

    bool failed() const { return !failure_.message.empty(); }

    // The number held by raw field `f` (a number field, or text read as one).
    double RawNumber(uint16_t f) const;

    // The natural (OEM, untrimmed) text of raw field `f`.
    const char* RawText(uint16_t f) const { return reinterpret_cast<const char*>(raw_.data() + rawOf_[f]); }
    size_t RawTextRoom(uint16_t f) const { return fields_->fields[f].width + 1u; }

    // The value of field `f` in the record just delivered is `ansi` instead
    // (the notes export puts the joined note there).
    void Override(int f, const std::string* ansi, const TextMap* map = &g_utf8) {
        overrideField_ = f;
        override_ = ansi;
        overrideMap_ = map;
    }

    // The map of the table's own code page (its header's, or --codepage);
    // null when its text is OEM.
    const TextMap* own() const { return own_; }

    // The value of column `k` of the record just delivered; false when a
    // memo could not be read. A text stays valid until the next call.
    bool Get(size_t k, Cell* c);

private:
    bool Fail(const std::string& what, uint32_t answer, const char* message);

    bool FetchDescriptions();

    // The driver's memo text is used in place and released at the next
    // memo, the next record or the end of reading.
    bool Memo(uint32_t value, Cell* c);

    void FreeMemo();

    std::string path_;        // UTF-8, as the system gave it
    std::string driverPath_;  // in the driver's ANSI code page
    std::string name_;
    ActdrvTable* first_ = nullptr;   // the recognising open
    ActdrvTable* chosen_ = nullptr;  // the open with a chosen index
    ActdrvTable* handle_ = nullptr;  // the one that reads
    ActdrvDataFileInfo* fields_ = nullptr;
    ActdrvDataFileIndexInfo* indexes_ = nullptr;
    bool reading_ = false;
    uint32_t recno_ = 0;
    std::vector<Column> columns_;
    std::vector<int> rawOf_;             // per field: offset in the raw buffer, -1 not wanted there
    std::vector<uint16_t> rawNullOf_;    // per field: its raw null flag
    std::vector<uint8_t> record_, raw_;
    std::vector<uint16_t> nulls_, rawNulls_;
    char* memo_ = nullptr;             // the driver's text of the last memo read
    const TextMap* oem_ = nullptr;     // set when the driver hands out the file's text: its map
    const TextMap* own_ = nullptr;     // the table's own code page, when it has one
    int overrideField_ = -1;
    const std::string* override_ = nullptr;
    const TextMap* overrideMap_ = &g_utf8;
    Failure failure_;
    bool nameRefused_ = false;
};

}  // namespace actdump
