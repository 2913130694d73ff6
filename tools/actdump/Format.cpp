// The output formats (Format.h).
#include "Format.h"

#include <algorithm>

namespace actdump {

// Builds the column names, display widths and JSON keys that Row indexes by column number, so it
// must run before the first Row. For Jsonl it writes no header line.
void Writer::Header() {
    for (const Column& c : table_.columns()) {
        names_.push_back(table_.ColumnName(c));
        const ActdrvFieldDesc* f = table_.FieldOf(c);
        // A string field gets its own width, other fields get 12, and a column with no field
        // description gets 8, all capped at 30. The name's length can still widen it: a 50-wide
        // string named "City" gives min(50, 30) = 30, and max(4, 30) = 30.
        size_t room = !f ? 8 : std::min<size_t>(f->hostType == ACTDRV_HOST_STRING ? f->width : 12, 30);
        widths_.push_back(std::max(names_.back().size(), room));
    }
    for (const std::string& n : names_) {
        std::string json;
        AppendJson(json, n.data(), n.size());
        // Each key is quoted once here, colon included, so Row only appends it.
        jsonNames_.push_back(json + ":");
    }
    Out& line = out_;
    if (format_ == Format::Csv) {
        for (size_t k = 0; k < names_.size(); ++k) {
            if (k) line += ',';
            std::string name;
            AppendCsv(name, names_[k].data(), names_[k].size());
            line += name;
        }
        // The header ends in CR LF, like every CSV row.
        line += "\r\n";
    } else if (format_ == Format::Table) {
        for (size_t k = 0; k < names_.size(); ++k) AppendCell(line, Utf8(names_[k]), k);
        line += '\n';
    }
}

bool Writer::Row() {
    Out& line = out_;
    Cell c;
    if (format_ == Format::Jsonl) line += '{';
    for (size_t k = 0; k < names_.size(); ++k) {
        if (!table_.Get(k, &c)) return false;
        switch (format_) {
            case Format::Csv:
                if (k) line += ',';
                AppendCsvCell(line, c);
                break;
            case Format::Jsonl:
                if (k) line += ',';
                line += jsonNames_[k];
                AppendJsonCell(line, c);
                break;
            case Format::Table:
                plain_.clear();
                AppendPlain(plain_, c);
                AppendCell(line, plain_, k);
                break;
        }
    }
    if (format_ == Format::Jsonl) line += '}';
    line += format_ == Format::Csv ? "\r\n" : "\n";
    // Writes the buffer out once it passes the flush threshold.
    out_.Maybe();
    return true;
}

void Writer::AppendCell(Out& line, const std::string& text, size_t k) {
    std::string one;
    size_t shown = 0;
    for (char ch : text) {
        bool continuation = (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
        // Continuation bytes are still copied after the width is reached, so the last character is
        // never split.
        if (!continuation && shown == widths_[k]) break;
        if (!continuation) ++shown;
        one += ch == '\n' || ch == '\r' || ch == '\t' ? ' ' : ch;
    }
    // Pads to the width plus one space. With width 5, "ab" gets 5 - 2 + 1 = 4 spaces.
    one.append(widths_[k] - shown + 1, ' ');
    line += one;
    // No separator after the last column.
    if (k + 1 < widths_.size()) line += "| ";
}

}  // namespace actdump
