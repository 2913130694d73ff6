// The ground truth written beside the fixtures of tests/fixtures (see the
// README there): what the writing program read back from its own files, in
// the two TAB-separated forms the fixtures come with.
//
// - Harbour (harbour/): a file begins with "#" lines. An order file,
//   FILE.TAG.order.tsv, gives the key and FOR expressions and a line of
//   words (unique=, descending=, keytype=, keysize=, keydec=, ...), then a
//   line an entry in index order: position, record number, deleted flag
//   (1 or 0), the key as the writer decodes it.
// - dBASE (dbase/): a first line of column names. An order file,
//   INDEX.TAG.order.tsv, then gives a line an entry in index order: record
//   number, key, the stored key bytes in hex.
//
// A records file, TABLE.records.tsv, has in both forms a line a record:
// record number, deleted flag, then the fields' columns named by the
// header.
//
// Every column is read with its escapes undone (see Unescape). Nothing here
// fails a test: a missing file reads as no rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One entry of an order file, in index order.
struct OrderEntry {
    uint32_t position = 0;         // Harbour: the writer's position; dBASE: the line's, from 1
    uint32_t record = 0;           // the record number
    bool deleted = false;          // Harbour only (dBASE orders say nothing of it)
    std::string key;               // the key as the writer gives it, escapes undone
    std::vector<uint8_t> stored;   // dBASE only: the stored key bytes
};

// An order file with what its "#" lines say of the key (Harbour only; a
// dBASE order file leaves these at their defaults).
struct OrderTruth {
    bool harbour = false;
    std::string expression, condition;  // key= and for=
    bool unique = false, descending = false;
    char keyType = 'C';
    int keySize = 0, decimals = 0;
    std::vector<OrderEntry> entries;
};

// Reads FILE.TAG.order.tsv (Harbour) or INDEX.TAG.order.tsv (dBASE), told
// apart by their first line.
OrderTruth ReadOrderTruth(const std::string& path);

// A records file: the columns of each record by record number.
struct RecordsTruth {
    bool harbour = false;
    std::vector<std::string> header;
    std::map<uint32_t, std::vector<std::string>> rows;  // record number -> columns as written
    // The column of field `name` (its first column, NAME.len, for a Harbour
    // memo field); -1 for none.
    int column(const std::string& name) const;
    bool deleted(uint32_t record) const { return rows.at(record).at(1) == "1"; }
};

RecordsTruth ReadRecordsTruth(const std::string& path);

// Bytes written as two hex digits each ("3ca5..."); a trailing odd digit is
// passed over.
std::vector<uint8_t> FromHex(const std::string& hex);
