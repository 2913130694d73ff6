#include "RealTables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ExpectedValues.h"
#include "Fixtures.h"

namespace fs = std::filesystem;

namespace {

// A small reader for the one shape these files have: a flat object of
// strings, numbers, true, false and null.
class LineParser {
public:
    // Keeps a reference to the line, so the string must outlive the parser. at_ is the read
    // position, which only moves forward.
    explicit LineParser(const std::string& s) : s_(s) {}

    // Accepts "{}" as an object with no members. Members are appended in file order, and on
    // failure *error gets the reason and the column. Only whitespace may follow the closing brace.
    bool object(std::vector<std::pair<std::string, TruthValue>>* members, std::string* error) {
        skip();
        if (!take('{')) return fail("no object", error);
        skip();
        if (take('}')) return true;
        for (;;) {
            skip();
            std::string key;
            if (!string(&key)) return fail("bad key", error);
            skip();
            if (!take(':')) return fail("no ':'", error);
            skip();
            TruthValue v;
            if (!value(&v)) return fail("bad value of " + key, error);
            members->emplace_back(key, v);
            skip();
            if (take(',')) continue;
            if (take('}')) break;
            return fail("no ',' or '}'", error);
        }
        skip();
        return at_ == s_.size() || fail("text after the object", error);
    }

private:
    // Columns count from 1, so a failure at the first character reports column 1. Returns false so
    // that a caller can write return fail(...).
    bool fail(const std::string& why, std::string* error) {
        *error = why + " at column " + std::to_string(at_ + 1);
        return false;
    }
    // Does not pass over line feeds, since ReadLines already removed the line ends.
    void skip() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    bool take(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Matches the letters only, not a word boundary. Whatever follows is left for the caller's
    // next check.
    bool word(const char* w) {
        const std::string x(w);
        if (s_.compare(at_, x.size(), x) != 0) return false;
        at_ += x.size();
        return true;
    }
    int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // A JSON string whose code points are all below 256: one byte each.
    bool string(std::string* out) {
        if (!take('"')) return false;
        while (at_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[at_++]);
            if (c == '"') return true;
            if (c == '\\') {
                if (at_ >= s_.size()) return false;
                char e = s_[at_++];
                switch (e) {
                    case '"': out->push_back('"'); break;
                    case '\\': out->push_back('\\'); break;
                    case '/': out->push_back('/'); break;
                    case 'b': out->push_back('\b'); break;
                    case 'f': out->push_back('\f'); break;
                    case 'n': out->push_back('\n'); break;
                    case 'r': out->push_back('\r'); break;
                    case 't': out->push_back('\t'); break;
                    case 'u': {
                        if (at_ + 4 > s_.size()) return false;
                        int code = 0;
                        for (int k = 0; k < 4; ++k) {
                            const int h = hex(s_[at_++]);
                            if (h < 0) return false;
                            code = code * 16 + h;
                        }
                        if (code > 0xFF) return false;
                        out->push_back(static_cast<char>(code));
                        break;
                    }
                    default: return false;
                }
            } else if (c < 0x80) {
                out->push_back(static_cast<char>(c));
            } else if ((c & 0xE0) == 0xC0 && at_ < s_.size()) {
                // Unescaped UTF-8 of a code point below 256.
                const int code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s_[at_++]) & 0x3F);
                // A two-byte lead of 0xC2 or 0xC3 yields 0x80 to 0xFF. For example, C3 A9 gives (3
                // << 6) | 0x29 = 0xE9. A lead of 0xC4 or above makes a value over 0xFF and is
                // refused.
                if (code > 0xFF) return false;
                out->push_back(static_cast<char>(code));
            } else {
                return false;
            }
        }
        // The line ended before a closing quote.
        return false;
    }
    bool value(TruthValue* v) {
        if (at_ >= s_.size()) return false;
        if (s_[at_] == '"') {
            v->kind = TruthValue::Text;
            return string(&v->text);
        }
        if (word("null")) { v->kind = TruthValue::Null; return true; }
        if (word("true")) { v->kind = TruthValue::Bool; v->boolean = true; return true; }
        if (word("false")) { v->kind = TruthValue::Bool; v->boolean = false; return true; }
        // Numbers are kept as their text for the caller to convert, taking any run of sign, digit,
        // point and exponent characters.
        const size_t start = at_;
        while (at_ < s_.size() && std::strchr("+-0123456789.eE", s_[at_])) ++at_;
        if (at_ == start) return false;
        v->kind = TruthValue::Number;
        v->text = s_.substr(start, at_ - start);
        return true;
    }

    const std::string& s_;
    size_t at_ = 0;
};

bool HasSuffix(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<TruthRecord> ReadTruthLines(const std::string& path, std::string* error) {
    std::vector<TruthRecord> records;
    error->clear();
    const std::vector<std::string> lines = ReadLines(path);
    if (lines.empty()) {
        *error = "no lines in " + path;
        return records;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        std::vector<std::pair<std::string, TruthValue>> members;
        LineParser parser(lines[i]);
        // The first two members must be "recno" as a number, then "deleted" as a boolean, in that
        // order.
        if (!parser.object(&members, error) || members.size() < 2 || members[0].first != "recno" ||
            members[0].second.kind != TruthValue::Number || members[1].first != "deleted" ||
            members[1].second.kind != TruthValue::Bool) {
            // The parser succeeded but the members had the wrong shape, so nothing has set the
            // reason yet.
            if (error->empty()) *error = "no recno and deleted";
            *error = path + " line " + std::to_string(i + 1) + ": " + *error;
            return {};
        }
        TruthRecord r;
        // Converted from the number's text, so "12" gives 12 and "1.5" gives 1.
        r.recno = static_cast<uint32_t>(std::strtoul(members[0].second.text.c_str(), nullptr, 10));
        r.deleted = members[1].second.boolean;
        // Every member after recno and deleted, in line order.
        r.fields.assign(members.begin() + 2, members.end());
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<RealTable> RealTables() {
    std::vector<RealTable> tables;
    std::vector<fs::path> truthDirs;
    std::error_code ec;
    // With ec set, a missing directory gives no entries instead of an exception.
    for (const auto& writer : fs::directory_iterator(FixturePath("written"), ec))
        if (fs::is_directory(writer.path() / "truth")) truthDirs.push_back(writer.path() / "truth");
    truthDirs.push_back(FixturePath("real/truth"));
    const fs::path root = FixturePath("");
    for (const fs::path& dir : truthDirs) {
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string file = entry.path().filename().string();
            if (!HasSuffix(file, ".jsonl")) continue;
            // Drops ".jsonl", which is 6 characters.
            const std::string stem = file.substr(0, file.size() - 6);
            RealTable t;
            t.truth = fs::relative(entry.path(), root).generic_string();
            // Data and memo files sit in the truth directory's parent and are matched to the stem
            // without regard to case. A table with no match keeps its default empty paths.
            for (const auto& beside : fs::directory_iterator(dir.parent_path(), ec)) {
                const std::string name = beside.path().filename().string();
                const std::string lower = Lower(name);
                if (lower == Lower(stem) + ".dbf") t.data = fs::relative(beside.path(), root).generic_string();
                if (lower == Lower(stem) + ".dbt" || lower == Lower(stem) + ".fpt") {
                    t.memo = fs::relative(beside.path(), root).generic_string();
                    // When both a .dbt and a .fpt match, whichever the directory lists last
                    // decides memo and fpt.
                    t.fpt = HasSuffix(lower, ".fpt");
                }
            }
            tables.push_back(t);
        }
    }
    // Directory order is unspecified, so sorting by truth path keeps the list and the test order
    // the same from run to run.
    std::sort(tables.begin(), tables.end(), [](const RealTable& a, const RealTable& b) { return a.truth < b.truth; });
    return tables;
}

// Every byte that is not a letter or a digit becomes '_': "real/A.dbf" becomes "real_A_dbf".
std::string RealTableTestName(const std::string& data) {
    std::string name = data;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::string StoredTable::field(uint32_t n, size_t f) const {
    if (n < 1 || f >= fields.size()) return std::string();
    // Records count from 1, and field offsets start at 1 past each record's deletion-flag byte.
    // With headerLength 97, recordLength 31, n = 2 and offset 11, the field starts at 97 + 31 + 11
    // = 139.
    const size_t at = headerLength + static_cast<size_t>(n - 1) * recordLength + fields[f].offset;
    // A record past the end of the read bytes gives an empty string, as does a bad n or f.
    if (at + fields[f].length > bytes.size()) return std::string();
    return std::string(bytes.begin() + at, bytes.begin() + at + fields[f].length);
}

bool ReadStoredTable(const std::string& path, StoredTable* t) {
    t->bytes = ReadWholeFile(path);
    const std::vector<uint8_t>& b = t->bytes;
    if (b.size() < 32) return false;
    t->version = b[0];
    // Little-endian header words: the record count in bytes 4 to 7, the header length in bytes 8
    // and 9, and the record length in bytes 10 and 11.
    t->records = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
    t->headerLength = b[8] | b[9] << 8;
    t->recordLength = b[10] | b[11] << 8;
    t->fields.clear();
    uint32_t offset = 1;
    // Field descriptors are 32 bytes each, starting at 32. Reading stops at a 0x0D terminator, at
    // the header length or at the end of the file.
    for (size_t at = 32; at + 32 <= b.size() && at < t->headerLength && b[at] != 0x0D; at += 32) {
        StoredField f;
        // A name is at most 11 bytes and ends early at a NUL.
        for (size_t k = 0; k < 11 && b[at + k]; ++k) f.name.push_back(static_cast<char>(b[at + k]));
        f.type = static_cast<char>(b[at + 11]);
        f.length = b[at + 16];
        // For a 'C' field, byte 17 is taken as the length's high byte: byte 16 = 0x2C with byte 17
        // = 1 gives 300. Other types keep the one-byte length.
        if (f.type == 'C') f.length += 256u * b[at + 17];
        f.offset = offset;
        offset += f.length;
        t->fields.push_back(f);
    }
    // True only when the flag byte plus every field's length adds up to the header's record
    // length.
    return offset == t->recordLength;
}

int32_t IsoDayNumber(const std::string& iso) {
    // Takes the digits at fixed positions of a YYYY-MM-DD text and hands them on as YYYYMMDD.
    return expected::DayNumber(iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2));
}
