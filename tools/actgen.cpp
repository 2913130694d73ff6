// Writes a demo ACT! database: contacts with their activities, histories,
// notes, e-mail addresses and groups, into a directory (made when missing).
// The same options always give the same files.
//
//   actgen DIR [--contacts N] [--seed S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "ActDatabase.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: actgen DIR [--contacts N] [--seed S]\n");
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

}  // namespace

int main(int argc, char** argv) {
    ActOptions options;
    options.contacts = 5000;
    for (int i = 1; i < argc; ++i) {
        unsigned long long n = 0;
        if (std::strcmp(argv[i], "--contacts") == 0) {
            if (!ReadNumber(i + 1 < argc ? argv[++i] : nullptr, &n) || n < 1 || n > 1000000) return Usage();
            options.contacts = static_cast<int>(n);
        } else if (std::strcmp(argv[i], "--seed") == 0) {
            if (!ReadNumber(i + 1 < argc ? argv[++i] : nullptr, &n) || n > 0xFFFFFFFFull) return Usage();
            options.seed = static_cast<uint32_t>(n);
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
    return 0;
}
