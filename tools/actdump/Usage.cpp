// The commands, their options and the usage text (Usage.h).
#include "Usage.h"

namespace actdump {

// Built once, on the first call, as a function-local static and handed out by reference, so the
// pointers FindCommand returns stay valid for the rest of the run. The table's order is the order
// of the full usage listing, and each entry's options list is what that command takes: the flags
// of its synopsis, with no operands.
const std::vector<CommandUsage>& Commands() {
    static const std::vector<CommandUsage> commands = {
        {"tables", "tables DIR", "every table of DIR: records, fields, memo file, indexes with their key fields", {}},
        {"fields", "fields PATH", "the field list the report engine receives", {}},
        {"indexes", "indexes PATH", "the index list, each index with its key fields", {}},
        {"read",
         "read PATH [--fields A,B] [--index N [--from V] [--to V] [--exclusive-start] [--exclusive-end]]\n"
         "            [--recno] [--format table|csv|jsonl] [--limit N] [--stats] [--codepage NAME]",
         "the live records in record order; with --index N in that index's order (the whole\n"
         "    table, or the range --from/--to on its first key field; NDX, MDX, NTX, IDX indexes);\n"
         "    --fields in the order given; --recno puts the record number first; --stats tells\n"
         "    the time spent in the driver",
         {"--fields", "--index", "--from", "--to", "--exclusive-start", "--exclusive-end", "--recno", "--format",
          "--limit", "--stats", "--codepage"}},
        {"lookup", "lookup PATH --key VALUE [--index N] [--fields A,B] [--format ...] [--limit N] [--codepage NAME]",
         "the records whose index key matches VALUE, as the report engine looks them up\n"
         "    (a contact's history, notes, ...; a lookup ends at a deleted matching record)",
         {"--key", "--index", "--fields", "--format", "--limit", "--codepage"}},
        {"export", "export DIR (--sqlite FILE | --postgres FILE | --csv OUTDIR) [--stats] [--codepage NAME]",
         "every live record of every table: one SQLite table, PostgreSQL table (a psql script;\n"
         "    - for standard output) or CSV file per table; one row\n"
         "    per note with its whole text; --stats tells the time spent in the driver",
         {"--sqlite", "--postgres", "--csv", "--stats", "--codepage"}},
    };
    return commands;
}

// A linear search by exact, case-sensitive name over Commands(); null when nothing matches, so
// "Read" finds no command.
const CommandUsage* FindCommand(const std::string& name) {
    for (const CommandUsage& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

// Shared by the full listing and by UsageError when it has no command, so the two global usage
// lines always read the same.
const char kGlobalUsage[] =
    "usage: actdump [--driver LIB] [--quiet] COMMAND ...\n"
    "       actdump --help | COMMAND --help | --version\n";

// With `only`, prints just that command, its synopsis prefixed by the global options; with null,
// prints the global lines, every command in table order, then the notes on global options, text
// code pages and exit codes.
void PrintUsage(FILE* f, const CommandUsage* only) {
    if (only) {
        std::fprintf(f, "usage: actdump [--driver LIB] [--quiet] %s\n    %s\n", only->synopsis, only->text);
        return;
    }
    std::fprintf(f, "%s\ncommands:\n", kGlobalUsage);
    // Synopses and texts carry their own line breaks and four-space indents, so a long entry stays
    // lined up under this two-space layout.
    for (const CommandUsage& c : Commands()) std::fprintf(f, "  %s\n    %s\n", c.synopsis, c.text);
    std::fprintf(f,
                 "\noptions anywhere on the line:\n"
                 "  --driver LIB  the driver library (default: the one beside actdump)\n"
                 "  --quiet       no counts, progress or warnings on stderr; failures still show\n"
                 "text: from the code page a table's header names (byte 29), else OEM as the driver\n"
                 "  converts it; --codepage NAME (cp1251, 866, oem, ...) on read, lookup, export\n"
                 "  overrides both\n"
                 "exit: 0 done, 1 a table or record could not be read (the driver's message\n"
                 "on stderr), 2 a usage error\n");
}


// The message is printed only when non-empty; then comes the command's usage, or the two global
// lines without one. The 2 it returns is the caller's exit code, matching the exit codes the full
// usage describes.
int UsageError(const std::string& what, const CommandUsage* command) {
    if (!what.empty()) std::fprintf(stderr, "actdump: %s\n", what.c_str());
    if (command) PrintUsage(stderr, command);
    else std::fprintf(stderr, "%s", kGlobalUsage);
    return 2;
}

}  // namespace actdump
