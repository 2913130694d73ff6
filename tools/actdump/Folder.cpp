// The files of a database folder (Folder.h).
#include "Folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Paths.h"

namespace actdump {

namespace fs = std::filesystem;

// Only regular files, sorted by path so every command walks a folder in the same order. A folder
// that cannot be listed gives an empty list.
std::vector<std::string> Candidates(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(SystemPath(dir), ec))
        if (e.is_regular_file(ec)) files.push_back(FromSystem(e.path()));
    std::sort(files.begin(), files.end());
    return files;
}

std::string BaseName(const std::string& path) { return FromSystem(SystemPath(path).filename()); }

// True for the extensions of the ACT! tables: such a file that the driver
// does not recognise is damaged, and worth a word.
bool NamedAsTable(const std::string& path) {
    std::string ext = FromSystem(SystemPath(path).extension());
    // Lowered so ".DBF" matches ".dbf".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".dbf", ".adb", ".hdb", ".edb", ".grp", ".ndb", ".mud"})
        if (ext == known) return true;
    return false;
}

bool ReportOpen(const Table& t) {
    // A file stays silent when it opened, or when the driver refused its name, unless its
    // extension marks it as a table. Any other failure is reported, and true tells callers it was.
    if ((t.failure().answer == ACTDRV_OK || t.nameRefused()) && !NamedAsTable(t.path())) return false;
    Report(t.failure());
    return true;
}

bool FolderNameFits(const std::string& dir) {
    std::string ansi, missing;
    if (DriverPath(dir, &ansi, &missing)) return true;
    // A refused folder name goes through the same Report as a table failure, with ACTDRV_INVALID.
    Report({dir, ACTDRV_INVALID, NameRefused(missing), true});
    return false;
}

std::string MemoFileOf(const std::string& path) {
    fs::path p = SystemPath(path);
    // Both cases are tried for filesystems that tell them apart. The first that exists wins, and
    // "-" means no memo file.
    for (const char* ext : {".dbt", ".DBT", ".fpt", ".FPT"}) {
        fs::path memo = p;
        memo.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(memo, ec)) return FromSystem(memo.filename());
    }
    return "-";
}


}  // namespace actdump
