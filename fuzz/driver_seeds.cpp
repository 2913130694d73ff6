// Writes the first inputs of the driver-level fuzz target: containers
// (ActContainer.h) of whole ACT! directories that the database writer of
// tests/support makes, and of each table's files alone, with choices that
// find records (ActSeeds.h).
//
//   driver_seeds OUTPUT-DIRECTORY
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "ActSeeds.h"

namespace {

bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: driver_seeds OUTPUT-DIRECTORY\n");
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
