// Writes the first inputs of the driver-level fuzz target: containers
// (ActContainer.h) of whole ACT! directories that the database writer of
// tests/support makes, and of each table's files alone, with choices that
// find records (ActSeeds.h); and, for each table named after the directory,
// a container of that table (a file another program wrote) with its memo
// file, laid under one of the ACT! table names with a one-tag MDX beside it.
//
//   driver_seeds OUTPUT-DIRECTORY [TABLE[,MEMO]...]
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ActSeeds.h"
#include "MdxWriter.h"

namespace {

bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name of the first character field of a DBF ("NAME" when there is
// none): the one-tag MDX laid beside the table indexes it.
std::string FirstCharacterField(const std::vector<uint8_t>& dbf) {
    const size_t headerLength = dbf.size() >= 12 ? static_cast<size_t>(dbf[8] | dbf[9] << 8) : 0;
    for (size_t at = 32; at + 32 <= dbf.size() && at < headerLength && dbf[at] != 0x0D; at += 32) {
        if (dbf[at + 11] != 'C') continue;
        std::string name;
        for (size_t k = 0; k < 10 && dbf[at + k]; ++k) name += static_cast<char>(dbf[at + k]);
        return name;
    }
    return "NAME";
}

// A table written by another program as a container: under the ACT! name
// `which` picks, with its memo file and a one-tag MDX.
std::vector<uint8_t> TableSeed(const std::string& table, const std::string& memo, size_t which) {
    struct Names {
        const char* data;
        const char* dbt;
        const char* fpt;
        const char* index;
    };
    static const Names kNames[] = {
        {"CONTACT.DBF", "CONTACT.dbt", "CONTACT.fpt", "CONTACT.mdx"},
        {"ACTIVITY.ADB", "ACTIVITY.dbt", "ACTIVITY.fpt", "ACTIVITY.adx"},
        {"HISTORY.HDB", "HISTORY.dbt", "HISTORY.fpt", "HISTORY.hdx"},
        {"EMAIL.EDB", "EMAIL.dbt", "EMAIL.fpt", "EMAIL.edx"},
        {"GROUPS.GRP", "GROUPS.dbt", "GROUPS.fpt", "GROUPS.grx"},
    };
    const Names& n = kNames[which % (sizeof kNames / sizeof kNames[0])];
    std::vector<std::pair<size_t, std::vector<uint8_t>>> files;
    const std::vector<uint8_t> dbf = ReadFile(table);
    files.push_back({act_container::NameNumber(n.data), dbf});
    if (!memo.empty()) {
        const bool fpt = memo.size() > 4 && (memo.substr(memo.size() - 4) == ".fpt" || memo.substr(memo.size() - 4) == ".FPT");
        files.push_back({act_container::NameNumber(fpt ? n.fpt : n.dbt), ReadFile(memo)});
    }
    MdxTagDef tag;
    tag.name = FirstCharacterField(dbf);
    tag.expression = tag.name;
    tag.keyLength = 20;
    files.push_back({act_container::NameNumber(n.index), BuildMdx({tag}).bytes});
    act_container::ActChoices choices;
    choices.bytes[0] = which % 2 ? 0xC0 : 0x40;  // every other field raw; OEM kept or converted
    return act_container::Build(choices, files);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: driver_seeds OUTPUT-DIRECTORY [TABLE[,MEMO]...]\n");
        return 2;
    }
    const std::string out = argv[1];
    struct Seed {
        const char* name;
        uint32_t seed;
        int contacts;
        uint8_t flags;  // choice byte 0
        bool text;      // look the contact up as text
    };
    const Seed seeds[] = {
        {"act-3-range", 3, 3, 0x0F, false},
        {"act-5-open-start", 5, 5, 0x0A, true},
        {"act-8-oem", 8, 8, 0x8D | 0x40, false},
        {"act-12-long-bounds", 12, 12, 0x2F, true},
    };
    try {
        for (const Seed& s : seeds) {
            TempDir dir;
            const ActDatabase db = WriteActDatabase({dir.path(), s.seed, s.contacts});
            const act_container::ActChoices choices = act_container::ChoicesFor(db, s.flags, s.text);
            // The whole directory, then each table with its companions alone
            // (the files of its name): smaller inputs mutate faster.
            std::vector<std::pair<std::string, std::vector<std::string>>> sets = {{s.name, {}}};
            for (const char* table : act_container::kActTables) {
                const std::string stem = std::string(table).substr(0, std::string(table).find('.'));
                const std::string name = std::string(s.name) + "-" + stem;
                if (std::none_of(sets.begin(), sets.end(), [&](const auto& set) { return set.first == name; }))
                    sets.push_back({name, {stem}});
            }
            for (const auto& set : sets) {
                const std::string path = out + "/" + set.first;
                if (!WriteSeed(path, act_container::Build(choices, act_container::FilesOf(db, set.second)))) {
                    std::fprintf(stderr, "driver_seeds: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            const size_t comma = arg.find(',');
            const std::string table = arg.substr(0, comma);
            const std::string memo = comma == std::string::npos ? std::string() : arg.substr(comma + 1);
            std::string base = table.substr(table.find_last_of('/') + 1);
            const std::string parent = table.substr(0, table.find_last_of('/'));
            base = parent.substr(parent.find_last_of('/') + 1) + "-" + base;
            const std::string path = out + "/table-" + base;
            if (!WriteSeed(path, TableSeed(table, memo, static_cast<size_t>(i - 2)))) {
                std::fprintf(stderr, "driver_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
