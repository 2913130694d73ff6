// The tables written by other programs that come with what an independent
// reader read from them (tests/fixtures/written/WRITER/truth/NAME.jsonl and
// tests/fixtures/real/truth/NAME.jsonl), the reader's values, and the
// stored bytes of each field as the file holds them (read here, without the
// engine, for the tests that must tell how a value was stored).
//
// The expected values are JSON lines: recno, deleted, then every field in
// descriptor order. Text is latin-1 (a code point per stored byte), dates
// ISO strings, numbers JSON numbers, logicals true/false; null is no value.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One value of the expected record.
struct TruthValue {
    enum Kind { Null, Bool, Number, Text } kind = Null;
    bool boolean = false;
    std::string text;  // a number's JSON text, or a text's bytes
};

struct TruthRecord {
    uint32_t recno = 0;
    bool deleted = false;
    std::vector<std::pair<std::string, TruthValue>> fields;  // descriptor order
};

// The records of a JSON-lines file; a line that does not parse makes the
// answer empty and says why in *error.
std::vector<TruthRecord> ReadTruthLines(const std::string& path, std::string* error);

// A table and its companions, relative to the fixture directory.
struct RealTable {
    std::string data;   // "written/pydbf/CONTACT.DBF"
    std::string memo;   // its .dbt/.fpt in any case, "" for none
    std::string truth;  // its JSON lines
    bool fpt = false;   // the memo file is a FoxPro one
};

// GoogleTest names a table by its path.
inline void PrintTo(const RealTable& t, std::ostream* os) { *os << t.data; }

// Every table with expected values under written/*/truth and real/truth,
// sorted by path.
std::vector<RealTable> RealTables();

// A test name made of a table's path ("written_pydbf_CONTACT_DBF").
std::string RealTableTestName(const std::string& data);

// The fields and records of a DBF as stored: the descriptors up to the 0x0D
// terminator, the records from the header length.
struct StoredField {
    std::string name;
    char type = 0;
    uint32_t offset = 0;  // within the record, the deletion flag at 0
    uint32_t length = 0;
};

struct StoredTable {
    uint8_t version = 0;
    uint32_t headerLength = 0, recordLength = 0, records = 0;
    std::vector<StoredField> fields;
    std::vector<uint8_t> bytes;  // the whole file
    // The stored bytes of field f of record n (from 1); empty past the file.
    std::string field(uint32_t n, size_t f) const;
};

bool ReadStoredTable(const std::string& path, StoredTable* table);

// The report engine's day number of an ISO date "YYYY-MM-DD" (the Julian
// Day Number less one; the Julian calendar before 15 October 1582).
int32_t IsoDayNumber(const std::string& iso);
