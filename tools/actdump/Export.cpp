// export: every table of a folder into one destination (Sink).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "Commands.h"
#include "CsvSink.h"
#include "Folder.h"
#include "Notes.h"
#include "Paths.h"
#include "PostgresSink.h"
#include "SqliteSink.h"
#include "Usage.h"

namespace actdump {

namespace fs = std::filesystem;

namespace {

// The name of a table in the export: the driver's table name, made unique
// with the file's name when two files give the same one.
std::string ExportName(const Table& t, std::set<std::string>* used) {
    std::string name = t.name();
    if (!used->insert(name).second) {
        std::string base, missing;
        DriverPath(BaseName(t.path()), &base, &missing);  // it opened: the driver's code page holds it
        name += "_" + base;
        for (char& c : name)
            if (c == '.') c = '_';
        used->insert(name);
    }
    return name;
}

unsigned long g_exported = 0;  // rows exported, every table

// The notes of the notes table, from every live record of a read in record
// order (a lookup contact by contact would lose the notes it cannot reach: a
// contact whose first entry is deleted, contact 0, notes of no contact).
//
// A note is what the driver's lookup gathers: the entries of one contact in
// index order (its records in record order) that follow one another with the

// Exports one table: every live record of a read in record order; for the
// notes table one row per note (NoteGroups).
bool ExportTable(Table& t, const std::string& name, Sink& sink, bool* sinkFailed) {
    // A notes table has the text at field 4 (the driver presents the same);
    // one with fewer fields is exported record by record.
    const bool notes = t.notes() && t.fields()->count > kNoteTextField;
    NoteGroups groups;
    if (notes && !groups.Plan(t)) return false;
    if (notes) t.Want({}, false, {kNoteLengthField, kNoteTextField});
    else t.Want({}, false);
    if (!t.StartReading(nullptr)) return false;
    if (!sink.Begin(name, t)) return !(*sinkFailed = true);
    uint32_t skipped = 0;
    unsigned long delivered = 0, records = 0;
    Progress progress(name);
    std::string note;
    while (t.Next(&skipped)) {
        ++records;
        if (notes) {
            if (!groups.Add(t, &note)) continue;
            t.Override(kNoteTextField, &note, t.own() ? t.own() : &g_utf8);
        }
        if (!sink.Add(t)) {
            if (!t.failed()) *sinkFailed = true;
            return false;
        }
        ++delivered;
        ++g_exported;
        progress.Tick();
    }
    if (!sink.End()) return !(*sinkFailed = true);
    if (t.failed()) return false;
    if (notes && groups.unfinished()) {
        Say("%s: %u notes incomplete: the table changed while it was read\n", name.c_str(),
            static_cast<unsigned>(groups.unfinished()));
        return false;
    }
    if (notes) Say("%s: %lu notes of %lu records, %u skipped\n", name.c_str(), delivered, records, skipped);
    else Say("%s: %lu records, %u skipped\n", name.c_str(), delivered, skipped);
    return true;
}

int ExportAll(const std::string& dir, Sink& sink) {
    int status = 0;
    std::set<std::string> used;
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        if (!t.Open(-1, true)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        bool sinkFailed = false;
        if (!ExportTable(t, ExportName(t, &used), sink, &sinkFailed)) {
            if (sinkFailed) return 1;  // the output itself failed: nothing more can go
            if (t.failed()) Report(t.failure());
            status = 1;
        }
    }
    return status;
}

// With `stats`, says on stderr how many rows went out per second and which
// share of the time the driver's reading exports took.
int Export(const std::string& dir, Sink& sink, bool stats) {
    g_timing = stats;
    const auto start = std::chrono::steady_clock::now();
    int status = ExportAll(dir, sink);
    if (stats) SayStats(g_exported, start);
    return status;
}

}  // namespace

// True when `inner` is `dir` or lies inside it.
static bool Inside(const std::string& inner, const std::string& dir) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(SystemPath(inner), ec), b = fs::weakly_canonical(SystemPath(dir), ec);
    for (fs::path p = a; !p.empty(); p = p.parent_path()) {
        if (p == b) return true;
        if (p == p.parent_path()) break;
    }
    return false;
}

int ExportCommand(const std::string& path, const Options& o) {
    const CommandUsage* usage = FindCommand("export");
    if (o.sqlite.empty() + o.csv.empty() + o.postgres.empty() != 2)
        return UsageError("export takes one of --sqlite FILE, --postgres FILE and --csv OUTDIR", usage);
    std::error_code ec;
    if (!fs::is_directory(SystemPath(path), ec)) {
        std::fprintf(stderr, "actdump: %s is not a directory\n", Shown(path).c_str());
        return 1;
    }
    if (!FolderNameFits(path)) return 1;
    const std::string& target = !o.sqlite.empty() ? o.sqlite : !o.csv.empty() ? o.csv : o.postgres;
    if (target != "-" && Inside(target, path))
        return UsageError("the export must not go into the database directory", usage);
    if (!o.csv.empty()) {
        fs::create_directories(SystemPath(o.csv), ec);
        CsvSink sink(o.csv);
        return Export(path, sink, o.stats);
    }
    if (!o.postgres.empty()) {
        std::unique_ptr<DatabaseSink> sink = OpenPostgres(o.postgres);
        if (!sink) return 1;
        int status = Export(path, *sink, o.stats);
        if (!sink->Commit()) return 1;
        return status;
    }
#if defined(ACTDUMP_SQLITE)
    std::unique_ptr<DatabaseSink> sink = OpenSqlite(o.sqlite);
    if (!sink) return 1;
    int status = Export(path, *sink, o.stats);
    if (!sink->Commit()) return 1;
    return status;
#else
    std::fprintf(stderr, "actdump: this build has no SQLite export\n");
    return 2;
#endif
}

}  // namespace actdump
