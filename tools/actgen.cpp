// Writes a demo ACT! database: contacts with their activities, histories,
// notes, e-mail addresses and groups, into a directory (made when missing).
// The same options always give the same files. The notes hold the shapes
// of real databases: contacts whose first note entry is deleted, and notes
// of contact 0, of a contact that never existed and of a deleted contact.
//
//   actgen DIR [--contacts N] [--seed S] [--truth FILE]
//
// --truth writes what was written as one JSON document (text as UTF-8):
// every table's fields, records and memos, the tags' record orders, the
// notes with their joined texts and the group information. Tests of the
// tools read the driver's output against it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ActDatabase.h"
#include "AnsiText.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: actgen DIR [--contacts N] [--seed S] [--truth FILE]\n");
    return 2;
}

// Reads a whole decimal number of at most 10 digits; false when `text` is none.
bool ReadNumber(const char* text, unsigned long long* value) {
    if (!text || !*text || std::strlen(text) > 10) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

// Counts are printed as unsigned: %zu is not known to every C library.
unsigned Count(size_t n) { return static_cast<unsigned>(n); }

void Line(const char* what, const ActTable& t) {
    int deleted = 0;
    for (const ActRecord& r : t.records) deleted += r.deleted ? 1 : 0;
    std::printf("  %-13s %6u records (%d deleted), %2u fields", t.file.c_str(), Count(t.records.size()), deleted,
                Count(t.fields.size()));
    if (!t.memoFile.empty()) std::printf(", %u memos in %s", Count(t.memos.size()), t.memoFile.c_str());
    for (const ActIndex& i : t.indexes) std::printf(", %s", i.file.c_str());
    std::printf("  [%s]\n", what);
}

// OEM text (code page 437, as the files hold it) as a JSON string.
std::string Oem(const std::string& oem) {
    std::string ansi(oem);
    OemToCharA(ansi.c_str(), &ansi[0]);
    return JsonString(ansi);
}

void WriteTable(FILE* f, const char* name, const ActTable& t) {
    std::fprintf(f, "%s:{\"file\":%s,\"memoFile\":%s,\"fields\":[", JsonString(name).c_str(), Oem(t.file).c_str(),
                 Oem(t.memoFile).c_str());
    for (size_t i = 0; i < t.fields.size(); ++i)
        std::fprintf(f, "%s%s", i ? "," : "", Oem(t.fields[i].name).c_str());
    std::fprintf(f, "],\"deleted\":[");
    for (size_t r = 0; r < t.records.size(); ++r) std::fprintf(f, "%s%d", r ? "," : "", t.records[r].deleted ? 1 : 0);
    std::fprintf(f, "],\"records\":[");
    for (size_t r = 0; r < t.records.size(); ++r) {
        std::fprintf(f, "%s[", r ? "," : "");
        for (size_t i = 0; i < t.records[r].values.size(); ++i)
            std::fprintf(f, "%s%s", i ? "," : "", Oem(t.records[r].values[i]).c_str());
        std::fprintf(f, "]");
    }
    std::fprintf(f, "],\"memos\":{");
    bool first = true;
    for (const auto& m : t.memos) {
        std::fprintf(f, "%s\"%u\":%s", first ? "" : ",", static_cast<unsigned>(m.first), Oem(m.second).c_str());
        first = false;
    }
    std::fprintf(f, "},\"indexes\":[");
    for (size_t x = 0; x < t.indexes.size(); ++x) {
        const ActIndex& index = t.indexes[x];
        std::fprintf(f, "%s{\"file\":%s,\"tags\":[", x ? "," : "", Oem(index.file).c_str());
        for (size_t g = 0; g < index.tags.size(); ++g) {
            std::fprintf(f, "%s{\"name\":%s,\"records\":[", g ? "," : "", Oem(index.tags[g].name).c_str());
            for (size_t e = 0; e < index.tags[g].entries.size(); ++e)
                std::fprintf(f, "%s%u", e ? "," : "", static_cast<unsigned>(index.tags[g].entries[e].record));
            std::fprintf(f, "]}");
        }
        std::fprintf(f, "]}");
    }
    std::fprintf(f, "]}");
}

bool WriteTruth(const std::string& path, const ActDatabase& db) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "{\"tables\":{");
    const struct {
        const char* name;
        const ActTable* table;
    } tables[] = {{"contact", &db.contact}, {"activity", &db.activity}, {"history", &db.history},
                  {"email", &db.email},     {"groups", &db.groups},     {"note", &db.notes}};
    for (size_t i = 0; i < sizeof tables / sizeof tables[0]; ++i) {
        if (i) std::fprintf(f, ",");
        WriteTable(f, tables[i].name, *tables[i].table);
    }
    std::fprintf(f, "},\"notes\":[");
    for (size_t i = 0; i < db.noteGroups.size(); ++i) {
        const ActNote& n = db.noteGroups[i];
        std::fprintf(f, "%s{\"contact\":%u,\"group\":%d,\"records\":[", i ? "," : "", static_cast<unsigned>(n.contact),
                     n.group);
        for (size_t r = 0; r < n.records.size(); ++r)
            std::fprintf(f, "%s%u", r ? "," : "", static_cast<unsigned>(n.records[r]));
        std::fprintf(f, "],\"text\":%s}", Oem(n.text).c_str());
    }
    std::fprintf(f, "],\"mudFile\":%s,\"groupInfo\":[", Oem(db.mudFile).c_str());
    for (size_t i = 0; i < db.groupInfo.size(); ++i) {
        const ActGroupInfo& g = db.groupInfo[i];
        std::fprintf(f, "%s{\"kind\":\"%c\",\"group\":%u,\"owner\":%u,\"name\":%s,\"description\":%s}", i ? "," : "",
                     g.kind, static_cast<unsigned>(g.groupId), static_cast<unsigned>(g.ownerId), Oem(g.name).c_str(),
                     Oem(g.description).c_str());
    }
    std::fprintf(f, "]}\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ActOptions options;
    options.contacts = 5000;
    // What real databases hold: deleted first note entries, notes of contact
    // 0 and of contacts that do not exist.
    options.strayNotes = true;
    std::string truth;
    for (int i = 1; i < argc; ++i) {
        unsigned long long n = 0;
        if (std::strcmp(argv[i], "--contacts") == 0) {
            if (!ReadNumber(i + 1 < argc ? argv[++i] : nullptr, &n) || n < 1 || n > 1000000) return Usage();
            options.contacts = static_cast<int>(n);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            if (!ReadNumber(i + 1 < argc ? argv[++i] : nullptr, &n) || n > 0xFFFFFFFFull) return Usage();
            options.seed = static_cast<uint32_t>(n);
        } else if (std::strcmp(argv[i], "--truth") == 0) {
            if (i + 1 >= argc) return Usage();
            truth = argv[++i];
        } else if (argv[i][0] == '-' || !options.directory.empty()) {
            return Usage();
        } else {
            options.directory = argv[i];
        }
    }
    if (options.directory.empty()) return Usage();

    ActDatabase db;
    try {
        db = WriteActDatabase(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "actgen: %s\n", e.what());
        return 1;
    }

    size_t multi = 0;
    for (const ActNote& n : db.noteGroups) multi += n.records.size() > 1 ? 1 : 0;
    size_t groups = 0;
    for (const ActGroupInfo& g : db.groupInfo) groups += g.kind == 'g' ? 1 : 0;
    std::printf("ACT! demo database in %s (seed %u, %d contacts)\n", db.directory.c_str(),
                static_cast<unsigned>(options.seed), options.contacts);
    Line("contacts", db.contact);
    Line("activities", db.activity);
    Line("histories", db.history);
    Line("e-mail", db.email);
    Line("group members", db.groups);
    Line("notes", db.notes);
    std::printf("  %-13s %6u records, %u groups\n", db.mudFile.c_str(), Count(db.groupInfo.size()), Count(groups));
    std::printf("  %u notes, %u of them over several records\n", Count(db.noteGroups.size()), Count(multi));
    std::printf("  %u files\n", Count(db.files.size()));
    if (!truth.empty() && !WriteTruth(truth, db)) {
        std::fprintf(stderr, "actgen: cannot write %s\n", truth.c_str());
        return 1;
    }
    return 0;
}
