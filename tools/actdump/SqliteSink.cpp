// The SQLite export: one SQL table per ACT! table, in one transaction.
#include "SqliteSink.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Values.h"

namespace actdump {

// Quotes a name as an SQL identifier after converting it to UTF-8, doubling inner quotes: a"b
// becomes "a""b".
std::string SqlName(const std::string& name) {
    std::string out = "\"";
    for (char c : Utf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Numbers without decimals are integers whatever their width.
const char* SqlType(const ActdrvFieldDesc* f) {
    // A null description stands for the record number column.
    if (!f) return "INTEGER";
    switch (f->hostType) {
        case ACTDRV_HOST_LONG:
        case ACTDRV_HOST_BOOL: return "INTEGER";
        // This matches Add, which binds such values through llround.
        case ACTDRV_HOST_DOUBLE: return f->decimals == 0 ? "INTEGER" : "REAL";
        case ACTDRV_HOST_DATE: return "DATE";
        default: return "TEXT";
    }
}

// One SQL table per ACT! table, all in one transaction.
class SqliteSink : public DatabaseSink {
public:
    // The statement is finalized before the connection closes, because sqlite3_close refuses a
    // connection that still has unfinalized statements.
    ~SqliteSink() override {
        if (insert_) sqlite3_finalize(insert_);
        if (db_) sqlite3_close(db_);
    }
    // Leaves a transaction open; Commit ends it.
    bool Open(const std::string& file) {
        // One thread uses the connection: SQLite's own locking is not needed.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return Error("open");
        // One transaction, written once at the end: no syncs on the way.
        return Exec("PRAGMA synchronous=OFF") && Exec("BEGIN");
    }
    bool Commit() override { return Exec("COMMIT"); }
    bool Begin(const std::string& table, Table& t) override {
        std::string create = "CREATE TABLE " + SqlName(table) + " (";
        std::string insert = "INSERT INTO " + SqlName(table) + " VALUES (";
        for (size_t k = 0; k < t.columns().size(); ++k) {
            const Column& c = t.columns()[k];
            create += (k ? ", " : "") + SqlName(t.ColumnName(c)) + " " + SqlType(t.FieldOf(c));
            insert += k ? ", ?" : "?";
        }
        // An existing table of the same name is dropped first, so the export replaces it.
        if (!Exec("DROP TABLE IF EXISTS " + SqlName(table)) || !Exec(create + ")")) return false;
        // insert_ is prepared once per table and reused for every row until End.
        if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            return Error("prepare");
        texts_.clear();
        // One Text per column; the buffers from the previous table are dropped.
        texts_.resize(t.columns().size());
        return true;
    }
    bool Add(Table& t) override {
        // Reset lets the prepared insert run again for this row.
        sqlite3_reset(insert_);
        Cell c;
        for (size_t k = 0; k < t.columns().size(); ++k) {
            if (!t.Get(k, &c)) return false;
            int column = static_cast<int>(k) + 1;
            switch (c.kind) {
                case Cell::Null: sqlite3_bind_null(insert_, column); break;
                case Cell::Integer:
                case Cell::Bool: sqlite3_bind_int64(insert_, column, c.integer); break;
                case Cell::Real:
                    // A number without decimals is stored as the nearest integer, so 12.0 becomes
                    // 12, matching the INTEGER column.
                    if (c.decimals == 0) sqlite3_bind_int64(insert_, column, std::llround(c.real));
                    else sqlite3_bind_double(insert_, column, c.real);
                    break;
                case Cell::Date:
                case Cell::Text: {
                    // One buffer per column, alive until the insert: SQLite
                    // reads it in place.
                    Text& text = texts_[k];
                    const char* start;
                    const char* end;
                    if (c.kind == Cell::Date) {
                        text.date.clear();
                        AppendIsoDate(text.date, static_cast<int32_t>(c.integer));
                        start = text.date.data();
                        end = start + text.date.size();
                    } else {
                        // Reserves three UTF-8 bytes per source byte plus one; start is taken
                        // before Utf8Into fills the buffer and returns its end.
                        start = text.Room(3 * c.length + 1);
                        end = Utf8Into(text.bytes.get(), c.text, c.length, *c.map);
                    }
                    sqlite3_bind_text(insert_, column, start, static_cast<int>(end - start), SQLITE_STATIC);
                    break;
                }
            }
        }
        // Any result other than SQLITE_DONE fails the table with SQLite's message.
        if (sqlite3_step(insert_) != SQLITE_DONE) return Error("insert");
        return true;
    }
    bool End() override {
        // insert_ is cleared so that the destructor does not finalize it again and the next Begin
        // prepares its own.
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        return true;
    }

private:
    bool Exec(const std::string& sql) {
        // The SQL text itself names the failing step in the message.
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Error(sql.c_str());
    }
    bool Error(const char* what) {
        std::fprintf(stderr, "actdump: sqlite %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no database");
        return false;
    }
    // A column's text as UTF-8, kept until the insert.
    struct Text {
        std::string date;
        std::unique_ptr<char[]> bytes;
        size_t capacity = 0;
        // Grows to at least double the old size and discards the old bytes, since each use
        // overwrites them: at capacity 20, asking for 25 gives 40 and asking for 50 gives 50.
        char* Room(size_t n) {
            if (capacity < n) {
                capacity = std::max(n, 2 * capacity);
                bytes.reset(new char[capacity]);
            }
            return bytes.get();
        }
    };
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::vector<Text> texts_;
};

// On failure the sink is destroyed, which closes any connection that sqlite3_open_v2 left behind,
// and the caller gets null.
std::unique_ptr<DatabaseSink> OpenSqlite(const std::string& file) {
    std::unique_ptr<SqliteSink> sink(new SqliteSink);
    if (!sink->Open(file)) return nullptr;
    return std::unique_ptr<DatabaseSink>(sink.release());
}

}  // namespace actdump
