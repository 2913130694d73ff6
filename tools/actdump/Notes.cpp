// The notes of the notes table (Notes.h).
#include "Notes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace actdump {

// Consecutive sorted entries with the same contact and group form one note. Records 0 (c1,g1), 1
// (c2,g1) and 2 (c1,g1) sort as 0, 2, 1, giving note 0 = {0, 2} and note 1 = {1}.
bool NoteGroups::Plan(Table& t) {
    t.Want({kNoteContactField}, false, {kNoteContactField, kNoteGroupField});
    if (!t.StartReading(nullptr)) return false;
    struct Entry {
        double contact, group;
        uint32_t record;
    };
    std::vector<Entry> entries;
    uint32_t skipped = 0;
    while (t.Next(&skipped))
        entries.push_back({t.RawNumber(kNoteContactField), t.RawNumber(kNoteGroupField), t.recno()});
    t.EndReading();
    if (t.failed()) return false;
    // Index order: by contact, each contact's records in record order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.contact < b.contact; });
    for (size_t i = 0; i < entries.size(); ++i) {
        bool starts = i == 0 || entries[i].contact != entries[i - 1].contact ||
                      entries[i].group != entries[i - 1].group;
        if (starts) sizes_.push_back(0);
        const uint32_t group = static_cast<uint32_t>(sizes_.size() - 1);
        // Record numbers with no live entry stay kNoGroup.
        if (entries[i].record >= groupOf_.size()) groupOf_.resize(entries[i].record + 1u, kNoGroup);
        groupOf_[entries[i].record] = group;
        ++sizes_.back();
    }
    pieces_.resize(sizes_.size());
    return true;
}

bool NoteGroups::Add(Table& t, std::string* ansi) {
    const uint32_t record = t.recno();
    // Not seen by the first read: a record appended since.
    if (record >= groupOf_.size() || groupOf_[record] == kNoGroup) return false;
    const uint32_t group = groupOf_[record];
    std::vector<std::string>& pieces = pieces_[group];
    // A note counts as open from its first piece until it is joined.
    if (pieces.empty()) ++open_;
    const char* text = t.RawText(kNoteTextField);
    const size_t own = strnlen(text, t.RawTextRoom(kNoteTextField));
    const double length = std::trunc(t.RawNumber(kNoteLengthField));
    // The length field is truncated. A value that is not positive (or NaN) takes nothing, and the
    // text's own length caps it: 7.9 with 5 bytes gives 5.
    const size_t piece = !(length > 0) ? 0 : length < static_cast<double>(own) ? static_cast<size_t>(length) : own;
    pieces.emplace_back(text, piece);
    if (pieces.size() < sizes_[group]) return false;
    std::string oem;
    // Pieces are joined last first.
    for (size_t i = pieces.size(); i-- > 0;) oem += pieces[i];
    // The swap releases the note's memory, not just its contents.
    std::vector<std::string>().swap(pieces);
    --open_;
    *ansi = t.own() ? oem : AnsiOfOem(oem);
    return true;
}

}  // namespace actdump
