// Containers (ActContainer.h) of an ACT! directory that the database writer
// of tests/support made: the seeds of the driver-level fuzz target, and the
// valid inputs its replay test starts from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ActContainer.h"
#include "ActDatabase.h"
#include "TempDir.h"

namespace act_container {

// Choices that find records in `db`: a range from the first contact's
// number to the second's, a lookup of the first contact. `flags` is choice
// byte 0; `text` looks the contact up as text.
inline ActChoices ChoicesFor(const ActDatabase& db, uint8_t flags, bool text) {
    ActChoices choices;
    choices.bytes[0] = flags;
    const uint32_t first = db.contactIds.empty() ? 1 : db.contactIds.front();
    const uint32_t second = db.contactIds.size() > 1 ? db.contactIds[1] : first;
    choices.setNumber(1, static_cast<int32_t>(std::min(first, second)));
    choices.setNumber(5, static_cast<int32_t>(std::max(first, second)));
    choices.setNumber(9, static_cast<int32_t>(first));
    choices.bytes[13] = text ? 1 : 0;
    return choices;
}

// The files of `db` whose names begin with one of `stems` followed by a dot
// (every file when `stems` is empty), read back from its directory. Throws
// std::runtime_error for a file without a number in kActFileNames.
inline std::vector<std::pair<size_t, std::vector<uint8_t>>> FilesOf(const ActDatabase& db,
                                                                   const std::vector<std::string>& stems = {}) {
    std::vector<std::pair<size_t, std::vector<uint8_t>>> files;
    for (const std::string& name : db.files) {
        const size_t number = NameNumber(name);
        if (number == kNameCount) throw std::runtime_error(name + " has no number in the container's names");
        bool wanted = stems.empty();
        for (const std::string& stem : stems) wanted = wanted || name.compare(0, stem.size() + 1, stem + ".") == 0;
        if (wanted) files.emplace_back(number, ReadWholeFile(db.directory + "/" + name));
    }
    return files;
}

}  // namespace act_container
