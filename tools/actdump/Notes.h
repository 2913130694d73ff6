// The notes of the notes table, gathered from a read in record order as the
// driver's lookup gathers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Table.h"

namespace actdump {

// The notes table's fields by position (the driver presents the same ones):
// the contact number, the text length, the group number and the text.
constexpr uint16_t kNoteContactField = 0;
constexpr uint16_t kNoteLengthField = 2;
constexpr uint16_t kNoteGroupField = 3;
constexpr uint16_t kNoteTextField = 4;

// them: last entry first, each text cut to its length field (and to its own
// length), then converted from OEM to ANSI.
class NoteGroups {
public:
    // First read: the contact and group number of every live record.
    bool Plan(Table& t);

    // Second read, record by record: the record's text piece is kept; true
    // with the joined note in *ansi when the record is its note's last (in
    // the table's own code page when it has one, Table::own).
    bool Add(Table& t, std::string* ansi);

    // The notes whose records did not all come back in the second read.
    size_t unfinished() const { return open_; }

private:
    static constexpr uint32_t kNoGroup = UINT32_MAX;
    std::vector<uint32_t> groupOf_;  // record number -> note; kNoGroup for a record not read first
    std::vector<uint32_t> sizes_;    // per note: its number of records
    std::vector<std::vector<std::string>> pieces_;  // per note: the pieces read so far
    size_t open_ = 0;                // notes with pieces, not yet complete
};

}  // namespace actdump
