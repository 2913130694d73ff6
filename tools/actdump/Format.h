// The output formats of read and lookup, and of the CSV export: a table
// view for people, CSV (RFC 4180, CR LF) and JSON lines.
#pragma once

#include <string>
#include <vector>

#include "Out.h"
#include "Table.h"
#include "Text.h"
#include "Values.h"

namespace actdump {

enum class Format { Table, Csv, Jsonl };

// The plain text of a cell (CSV and the table view): UTF-8.
template <class S>
void AppendPlain(S& out, const Cell& c) {
    switch (c.kind) {
        case Cell::Null: break;
        case Cell::Integer: AppendInteger(out, c.integer); break;
        case Cell::Real: AppendReal(out, c.real, c.decimals, c.hundredths); break;
        case Cell::Bool: out += c.integer ? 'T' : 'F'; break;
        case Cell::Date: AppendIsoDate(out, static_cast<int32_t>(c.integer)); break;
        case Cell::Text:
            for (size_t i = 0; i < c.length; ++i) {
                const uint8_t b = static_cast<uint8_t>(c.text[i]);
                out.append(c.map->bytes[b], c.map->length[b]);
            }
            break;
    }
}

inline void AppendCsvCell(Out& out, const Cell& c) {
    if (c.kind == Cell::Text) AppendCsvTo(out, c.text, c.length, *c.map);
    else AppendPlain(out, c);  // numbers and dates need neither quotes nor conversion
}

// JSON: integers as integers, text as strings, dates as ISO strings, a
// blank or missing value as null.
template <class S>
void AppendJsonCell(S& out, const Cell& c) {
    switch (c.kind) {
        case Cell::Null: out += "null"; break;
        case Cell::Bool: out += c.integer ? "true" : "false"; break;
        case Cell::Date:
            out += '"';
            AppendIsoDate(out, static_cast<int32_t>(c.integer));
            out += '"';
            break;
        case Cell::Text:
            if (c.length == 0) out += "null";
            else AppendJson(out, c.text, c.length, *c.map);
            break;
        default: AppendPlain(out, c); break;
    }
}

class Writer {
public:
    Writer(Format format, Table& table, Out& out) : format_(format), table_(table), out_(out) {}

    void Header();

    // Writes the record just delivered; false when a memo could not be read.
    bool Row();

private:
    // Cut and padded by characters (UTF-8 continuation bytes take no room).
    void AppendCell(Out& line, const std::string& text, size_t k);

    Format format_;
    Table& table_;
    Out& out_;
    std::vector<std::string> names_, jsonNames_;
    std::vector<size_t> widths_;
    std::string plain_;
};

}  // namespace actdump
