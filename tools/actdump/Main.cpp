// actdump: reads and exports an ACT! database through the driver, as the
// report engine does. It loads the driver library at run time and calls
// nothing but its exports (include/actdrv.h), from InitPhysicalDatabase to
// TermPhysicalDatabase; the records it hands over are the shared records.
//
//   actdump [--driver LIB] [--quiet] COMMAND ...    (actdump --help)
//
// Every driver failure is shown with the driver's own message and makes the
// exit code 1; a usage error gives 2. Nothing is ever written into the
// database directory.
//
// This file reads the command line; the parts of the program are:
//   Driver      the exports, typed by include/actdrv.h, from the loaded library
//   Table       one open table: open, describe, read, look up, values
//   Text        code pages and text as UTF-8, CSV and JSON
//   Values      numbers and dates as text
//   Format      the output formats: table view, CSV, JSON lines
//   Out         buffered output
//   Folder      the files of a database folder
//   Notes       the notes of the notes table, gathered as the driver does
//   Sink, CsvSink, SqliteSink, PostgresSink   the export's destinations
//   Describe, Read, Export   the commands
//   Usage       the commands' usage text
//   Messages    failures, counts, progress and --stats on stderr
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "CodePage.h"
#include "Commands.h"
#include "Driver.h"
#include "Messages.h"
#include "Paths.h"
#include "Usage.h"

#ifndef ACTDUMP_VERSION
#define ACTDUMP_VERSION "unknown"
#endif

namespace actdump {

namespace {

bool IsFlag(const std::string& a) {
    return a == "--exclusive-start" || a == "--exclusive-end" || a == "--recno" || a == "--stats";
}
bool TakesValue(const std::string& a) {
    return a == "--fields" || a == "--index" || a == "--from" || a == "--to" || a == "--format" ||
           a == "--limit" || a == "--key" || a == "--sqlite" || a == "--csv" || a == "--codepage" ||
           a == "--postgres";
}

// Reads the options of `command` (after its path); a usage error answers 2.
int ParseOptions(const CommandUsage& command, const std::vector<std::string>& args, Options* o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!IsFlag(a) && !TakesValue(a)) {
            if (!a.empty() && a[0] == '-') return UsageError("unknown option " + a, &command);
            return UsageError(std::string(command.name) + " takes one path; " + a + " is one too many", &command);
        }
        if (std::find(command.options.begin(), command.options.end(), a) == command.options.end())
            return UsageError(std::string(command.name) + " does not take " + a, &command);
        std::string v;
        if (TakesValue(a)) {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value", &command);
            v = args[++i];
        }
        char* end = nullptr;
        if (a == "--fields") {
            o->fields.clear();
            size_t start = 0;
            for (size_t comma; (comma = v.find(',', start)) != std::string::npos; start = comma + 1)
                o->fields.push_back(v.substr(start, comma - start));
            o->fields.push_back(v.substr(start));
        } else if (a == "--index") {
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || !end || *end || n < 0 || n > 65535) return UsageError("--index takes a number", &command);
            o->index = static_cast<int>(n);
        } else if (a == "--from") {
            o->from = v;
            o->hasFrom = true;
        } else if (a == "--to") {
            o->to = v;
            o->hasTo = true;
        } else if (a == "--exclusive-start") {
            o->exclusiveStart = true;
        } else if (a == "--exclusive-end") {
            o->exclusiveEnd = true;
        } else if (a == "--recno") {
            o->recno = true;
        } else if (a == "--format") {
            if (v == "table") o->format = Format::Table;
            else if (v == "csv") o->format = Format::Csv;
            else if (v == "jsonl") o->format = Format::Jsonl;
            else return UsageError("--format takes table, csv or jsonl", &command);
        } else if (a == "--limit") {
            o->limit = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || !end || *end || o->limit < 0) return UsageError("--limit takes a number", &command);
        } else if (a == "--key") {
            o->key = v;
            o->hasKey = true;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--postgres") {
            o->postgres = v;
        } else if (a == "--sqlite") {
            o->sqlite = v;
        } else if (a == "--csv") {
            o->csv = v;
        } else if (a == "--codepage") {
            g_codePage = CodePageByName(v);
            if (!g_codePage) return UsageError("--codepage: no single-byte code page " + v + " here", &command);
        }
    }
    return 0;
}

int Run(const CommandUsage& command, const std::string& path, const Options& o) {
    const std::string name = command.name;
    if (name == "tables") return Tables(path);
    if (name == "fields") return Fields(path);
    if (name == "indexes") return Indexes(path);
    if (name == "read") return Read(path, o);
    if (name == "lookup") return o.hasKey ? Lookup(path, o) : UsageError("lookup needs --key VALUE", &command);
    return ExportCommand(path, o);
}

// The driver's version, as PhysDbVersionNumber tells it.
int Version(const std::string& library) {
    std::printf("actdump %s\n", ACTDUMP_VERSION);
    Library lib = LoadDriverLibrary(library);
    if (!lib) {
        std::fprintf(stderr, "actdump: cannot load the driver %s\n", Shown(library).c_str());
        return 1;
    }
    decltype(&PhysDbVersionNumber) version = nullptr;
    int status = 1;
    if (Take(lib, "PhysDbVersionNumber", &version)) {
        uint16_t major = 0, minor = 0;
        char message[kMessageSize] = {};
        if (version(&major, &minor, message) == ACTDRV_OK) {
            std::printf("driver %s: interface version %u.%u\n", Shown(library).c_str(), major, minor);
            status = 0;
        }
    }
    FreeDriverLibrary(lib);
    return status;
}


}  // namespace
}  // namespace actdump

using namespace actdump;

namespace {

// The command line: `args` are UTF-8 texts.
int Main(const std::vector<std::string>& args) {
    const int argc = static_cast<int>(args.size());
#if defined(_WIN32)
    // Standard output carries CSV (CR LF) and UTF-8 as they are: no text-mode
    // translation of line ends.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Options anywhere on the line: --driver, --quiet, --help, --version.
    std::string library = DefaultDriver();
    bool help = false, version = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string& a = args[i];
        if (a == "--driver") {
            if (i + 1 >= argc) return UsageError("--driver needs a library");
            library = args[++i];
        } else if (a == "--quiet" || a == "-q") {
            g_quiet = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else {
            rest.push_back(a);
        }
    }
    const CommandUsage* command = rest.empty() ? nullptr : FindCommand(rest[0]);
    if (help) {
        if (!rest.empty() && !command) return UsageError("unknown command " + rest[0]);
        PrintUsage(stdout, command);
        return 0;
    }
    if (version) return Version(library);
    if (rest.empty()) return UsageError("");
    if (!command) return UsageError("unknown command " + rest[0]);
    if (rest.size() < 2 || (!rest[1].empty() && rest[1][0] == '-' && rest[1].size() > 1))
        return UsageError(std::string(command->name) + " needs a path", command);
    Options o;
    if (int status = ParseOptions(*command, std::vector<std::string>(rest.begin() + 2, rest.end()), &o)) return status;

    Library lib = LoadDriverLibrary(library);
    if (!lib) {
        std::fprintf(stderr, "actdump: cannot load the driver %s\n", Shown(library).c_str());
        return 1;
    }
    if (!LoadDriver(lib, &g_driver)) {
        FreeDriverLibrary(lib);
        return 1;
    }
    char message[kMessageSize] = {};
    if (g_driver.init(message) != static_cast<uint32_t>(ACTDRV_OK)) {
        std::fprintf(stderr, "actdump: the driver could not start: %s\n", message);
        FreeDriverLibrary(lib);
        return 1;
    }
    int status = Run(*command, rest[1], o);
    g_driver.term(message);
    std::fflush(stdout);
    FreeDriverLibrary(lib);
    return status;
}

}  // namespace

#if defined(_WIN32)
// The arguments as the system holds them (wide), as UTF-8: no character is
// lost to the ANSI code page before actdump looks at it.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(FromSystem(std::filesystem::path(argv[i])));
    return Main(args);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv, argv + argc)); }
#endif
