// tables, fields and indexes: what the report engine learns of a table.
#include <cstdio>
#include <filesystem>

#include "Commands.h"
#include "Folder.h"
#include "Paths.h"

namespace actdump {

namespace fs = std::filesystem;

namespace {

// One line per index, with its key fields.
void PrintIndexes(const Table& t) {
    // indexes() may be null; the loop guard then prints nothing.
    const ActdrvDataFileIndexInfo* idx = t.indexes();
    for (uint16_t i = 0; idx && i < idx->count; ++i) {
        const ActdrvIndexDesc& d = idx->entries[i];
        std::string keys;
        for (uint16_t k = 0; k < d.keyFieldCount; ++k)
            if (d.keyFields[k] < t.fields()->count) keys += (k ? "," : "") + std::string(t.fields()->fields[d.keyFields[k]].name);
        std::printf("  index %u: %s file %s tag %s key %u %s expression %s key fields %s\n", i, KindName(d.kind),
                    d.fileName ? Utf8(d.fileName).c_str() : "-", d.tagName ? Utf8(d.tagName).c_str() : "-",
                    d.keyLength, d.ascending ? "ascending" : "descending",
                    d.expression ? Utf8(d.expression).c_str() : "-", keys.empty() ? "-" : Utf8(keys).c_str());
    }
}


}  // namespace

// Exit 1 when any table could not be read, or when the directory holds no
// table the driver reads.
int Tables(const std::string& dir) {
    int status = 0;
    std::error_code ec;
    if (!fs::is_directory(SystemPath(dir), ec)) {
        std::fprintf(stderr, "actdump: %s is not a directory\n", Shown(dir).c_str());
        return 1;
    }
    // The folder's name must be one the driver can take; FolderNameFits reports it when not.
    if (!FolderNameFits(dir)) return 1;
    int read = 0;
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        // A file that does not open counts as a failure only when ReportOpen reports it; other
        // files are skipped silently.
        if (!t.Open(-1)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        uint32_t count = 0;
        // A table whose count fails is reported and sets status 1, and does not count toward
        // `read`.
        if (!t.Count(&count)) {
            Report(t.failure());
            status = 1;
            continue;
        }
        ++read;
        std::printf("%s  table %s  records %u  fields %u  memo %s\n", Shown(BaseName(path)).c_str(), t.name().c_str(),
                    count, t.fields()->count, Shown(MemoFileOf(path)).c_str());
        PrintIndexes(t);
    }
    // `read` counts only tables that opened and counted. Zero is an error even when no file
    // failed, such as a folder of unrelated files.
    if (read == 0) {
        std::fprintf(stderr, "actdump: no table of %s could be read\n", Shown(dir).c_str());
        status = 1;
    }
    return status;
}

int Fields(const std::string& path) {
    Table t(path);
    // The comma expression reports the failure, then returns 1.
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: table %s, %u fields\n", Shown(BaseName(path)).c_str(), t.name().c_str(), t.fields()->count);
    for (uint16_t i = 0; i < t.fields()->count; ++i) {
        const ActdrvFieldDesc& f = t.fields()->fields[i];
        // A type letter outside printable ASCII is shown as '?'.
        char letter = f.typeLetter >= 32 && f.typeLetter < 127 ? static_cast<char>(f.typeLetter) : '?';
        std::printf("  %2u %-12s %c width %3u decimals %u offset %4u host type %2u length %u\n", i,
                    Utf8(f.name).c_str(), letter, f.width, f.decimals, f.offset, f.hostType, f.hostLength);
    }
    return 0;
}

int Indexes(const std::string& path) {
    Table t(path);
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: %u indexes\n", Shown(BaseName(path)).c_str(), t.indexes()->count);
    PrintIndexes(t);
    return 0;
}

}  // namespace actdump
