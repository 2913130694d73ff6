// The PostgreSQL export. The script sets the session (UTF-8, standard
// strings), opens one transaction, and per table creates it with typed
// columns and fills it with COPY ... FROM stdin in PostgreSQL's text format;
// it commits at the end. Names are quoted identifiers and every value is
// escaped for the COPY format (backslash, tab, line feed, carriage return),
// so nothing of the data can end a COPY or become a command.
#include "PostgresSink.h"

#include <cstdio>
#include <memory>

#include "Format.h"
#include "Out.h"
#include "Paths.h"
#include "Values.h"

namespace actdump {

namespace {

// A quoted identifier: quotes doubled, the driver's ANSI name as UTF-8.
std::string Identifier(const std::string& ansi) {
    std::string out = "\"";
    for (char c : Utf8(ansi)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The column type of a field: integers, numbers with their scale, dates,
// booleans and text (memos and the notes' joined text too).
std::string ColumnType(const ActdrvFieldDesc* f) {
    if (!f) return "integer";  // the record number
    switch (f->hostType) {
        case ACTDRV_HOST_LONG: return "integer";
        case ACTDRV_HOST_BOOL: return "boolean";
        case ACTDRV_HOST_DATE: return "date";
        case ACTDRV_HOST_DOUBLE:
            // dBASE's width holds the sign and the point: the digits fit.
            if (f->width > 0 && f->width <= 1000 && f->decimals <= f->width)
                return "numeric(" + std::to_string(f->width) + "," + std::to_string(f->decimals) + ")";
            return "numeric";
        default: return "text";
    }
}

// A date as PostgreSQL reads it: ISO, years before 1 AD with BC.
void AppendPgDate(Out& out, int32_t dayNumber) {
    int16_t y, m, d;
    ActdrvDate(dayNumber, &y, &m, &d);
    if (y > 0) return AppendIsoDate(out, dayNumber);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d BC", -static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d));
    out += text;
}

// Text in COPY's text format: UTF-8 with the four special bytes escaped.
void AppendCopyText(Out& out, const char* text, size_t n, const TextMap& map) {
    char* const start = out.Room(4 * n + 4);
    char* p = start;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const uint8_t a = map.ansi[b];
        char escape = a == '\\' ? '\\' : a == '\t' ? 't' : a == '\n' ? 'n' : a == '\r' ? 'r' : 0;
        if (escape) {
            *p++ = '\\';
            *p++ = escape;
        } else {
            std::memcpy(p, map.bytes[b], 4);
            p += map.length[b];
        }
    }
    out.Used(static_cast<size_t>(p - start));
}

class PostgresSink : public DatabaseSink {
public:
    ~PostgresSink() override {
        out_.reset();
        if (file_ && file_ != stdout) std::fclose(file_);
    }

    bool Open(const std::string& file) {
        name_ = file;
        file_ = file == "-" ? stdout : OpenFile(file, "wb");
        if (!file_) {
            std::fprintf(stderr, "actdump: cannot write %s\n", Shown(file).c_str());
            return false;
        }
        out_.reset(new Out(file_));
        *out_ += "-- An ACT! database, exported by actdump: load it into an empty database with\n"
                 "--   psql -v ON_ERROR_STOP=1 -f FILE\n"
                 "SET client_encoding = 'UTF8';\n"
                 "SET standard_conforming_strings = on;\n"
                 "BEGIN;\n";
        return true;
    }

    bool Begin(const std::string& table, Table& t) override {
        Out& out = *out_;
        const std::string name = Identifier(table);
        std::string create = "\nCREATE TABLE " + name + " (\n", copy = "COPY " + name + " (";
        for (size_t k = 0; k < t.columns().size(); ++k) {
            const Column& c = t.columns()[k];
            const std::string column = Identifier(t.ColumnName(c));
            create += (k ? ",\n    " : "    ") + column + " " + ColumnType(t.FieldOf(c));
            copy += (k ? ", " : "") + column;
        }
        out += create + "\n);\n" + copy + ") FROM stdin;\n";
        return out.Maybe();
    }

    bool Add(Table& t) override {
        Out& out = *out_;
        Cell c;
        for (size_t k = 0; k < t.columns().size(); ++k) {
            if (!t.Get(k, &c)) return false;
            if (k) out += '\t';
            switch (c.kind) {
                case Cell::Null: out.Append("\\N", 2); break;
                case Cell::Bool: out += c.integer ? 't' : 'f'; break;
                case Cell::Date: AppendPgDate(out, static_cast<int32_t>(c.integer)); break;
                case Cell::Text: AppendCopyText(out, c.text, c.length, *c.map); break;
                default: AppendPlain(out, c); break;
            }
        }
        out += '\n';
        return out.Maybe();
    }

    bool End() override {
        out_->Append("\\.\n", 3);
        return out_->Maybe();
    }

    bool Commit() override {
        *out_ += "\nCOMMIT;\n";
        bool ok = out_->Flush();
        ok = (file_ == stdout ? std::fflush(stdout) == 0 : std::fclose(file_) == 0) && ok;
        if (file_ != stdout) file_ = nullptr;
        if (!ok) std::fprintf(stderr, "actdump: cannot write %s\n", Shown(name_).c_str());
        return ok;
    }

private:
    std::string name_;
    FILE* file_ = nullptr;
    std::unique_ptr<Out> out_;
};

}  // namespace

std::unique_ptr<DatabaseSink> OpenPostgres(const std::string& file) {
    std::unique_ptr<PostgresSink> sink(new PostgresSink);
    if (!sink->Open(file)) return nullptr;
    return std::unique_ptr<DatabaseSink>(sink.release());
}

}  // namespace actdump
