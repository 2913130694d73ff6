// What the driver-level fuzz target does with its input, kept in one header
// so that tests/driver_regress_test.cpp replays a finding through exactly the
// same calls.
//
// The input is a container of ACT! files (ActContainer.h), written into a
// directory under fixed names. The report engine's whole sequence then runs
// through the exports, called as linked into the program, with the shared
// records read and written at their byte offsets (tests/support/
// DriverLibrary.h):
//
//   InitPhysicalDatabase
//   for every table written:
//     OpenDataFileIfRecognizedVer14, FetchDataFileInfo, FetchDataFileIndexInfo,
//     every field wanted in the record buffer and in the raw buffer,
//     InitDataFileForReadingVer11 (no range), ReadFlatRecordVer15 and
//     ReadNextRecurringRecordVer15 to the end, every memo slot through
//     FetchPersistentMemoField / FreePersistentMemoField, TermDataFileForReading;
//     InitDataFileAndIndexForReading2, LookupMatchingRecurringRecVer15 first
//     and following, TermDataFileForReading;
//     when there is an index: entry 0 chosen (with the kind the choices
//     give), OpenDataFileAndIndexChoice,
//     FetchDataFileInfo, a read of a range (RangeSpec) and a lookup as above,
//     FreeDataFileInfo, CloseDataFile;
//     FreeDataFileIndexInfo, FreeDataFileInfo, CloseDataFile
//   TermPhysicalDatabase
//
// A damaged file may make any export answer anything; what must hold:
//   - no crash, no out-of-bounds access, no undefined behaviour (the
//     sanitizers watch that);
//   - no value written past its host length in the record buffer;
//   - every CloseDataFile of a table that opened answers 0;
//   - once every table is closed, the driver's heap blocks, the engine's
//     memory blocks, the engine handles and the global blocks of note lists
//     are back where they were when the session started, and after
//     TermPhysicalDatabase where they were before it;
//   - every read and every lookup ends (bounded).
// A broken rule is added to the problems.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ActContainer.h"
#include "Exercise.h"
#include "c_all/ENGINE.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"
#include "tests/support/DriverLibrary.h"

namespace driver_exercise {

using exercise::Problems;
using act_container::ActChoices;

// Records delivered by one read, and by one lookup, at most: more than any
// input of the fuzz size limit holds.
constexpr int kMaxDeliveries = 5000;
// Bytes left untouched after each value of the record buffer.
constexpr size_t kGap = 3;
constexpr uint8_t kGapByte = 0xCC;

// The exports as the report engine calls them: a table is the u32 its slot
// holds, a record an untyped address. Each calls the export linked into this
// program with the driver's own types (a call through a pointer of another
// function type would be undefined).
namespace calls {
inline DataFileHandle* Handle(uint32_t slot) { return reinterpret_cast<DataFileHandle*>(static_cast<uintptr_t>(slot)); }
inline DataFileHandle** Slot(uint32_t* slot) { return reinterpret_cast<DataFileHandle**>(slot); }
static_assert(sizeof(DataFileHandle*) == sizeof(uint32_t), "a slot holds a 32-bit address");

inline uint32_t OpenRecognised(const std::string& path, uint16_t* recognised, uint32_t* slot, char** table,
                               char* message) {
    return ::OpenDataFileIfRecognizedVer14(path.c_str(), 0, recognised, slot, 1, table, message);
}
inline uint32_t OpenChosen(const std::string& path, void* list, uint32_t* slot, char* message) {
    return ::OpenDataFileAndIndexChoice(path.c_str(), 0, static_cast<DataFileIndexInfo*>(list), slot, message);
}
inline uint32_t Close(uint32_t* slot, char* message) { return ::CloseDataFile(Slot(slot), message); }
inline uint32_t FetchInfo(uint32_t slot, void** info, char* message) {
    return ::FetchDataFileInfo(Handle(slot), 0, reinterpret_cast<DataFileInfo**>(info), message);
}
inline uint32_t FreeInfo(void** info, char* message) {
    return ::FreeDataFileInfo(reinterpret_cast<DataFileInfo**>(info), message);
}
inline uint32_t FetchIndexInfo(uint32_t slot, void* fields, void** info, char* message) {
    return ::FetchDataFileIndexInfo(Handle(slot), static_cast<DataFileInfo*>(fields),
                                    reinterpret_cast<DataFileIndexInfo**>(info), message);
}
inline uint32_t FreeIndexInfo(void** info, char* message) {
    return ::FreeDataFileIndexInfo(reinterpret_cast<DataFileIndexInfo**>(info), message);
}
inline uint32_t InitReading(uint32_t slot, void* fields, void* indexes, const void* range, uint16_t* isTable,
                            char* message) {
    return ::InitDataFileForReadingVer11(Handle(slot), static_cast<DataFileInfo*>(fields),
                                         static_cast<DataFileIndexInfo*>(indexes),
                                         static_cast<const RangeSpec*>(range), isTable, message);
}
inline uint32_t InitLookups(uint32_t slot, void* fields, void* indexes, char* message) {
    return ::InitDataFileAndIndexForReading2(Handle(slot), static_cast<DataFileInfo*>(fields),
                                             static_cast<DataFileIndexInfo*>(indexes), 0, message);
}
inline uint32_t ReadFlat(uint32_t slot, uint8_t* record, uint16_t* recordNulls, uint8_t* raw, uint16_t* rawNulls,
                         uint16_t* got, char* message) {
    return ::ReadFlatRecordVer15(Handle(slot), record, recordNulls, raw, rawNulls, got, message);
}
inline uint32_t ReadNext(uint32_t slot, uint8_t* record, uint16_t* recordNulls, uint8_t* raw, uint16_t* rawNulls,
                         uint16_t* got, uint32_t* skipped, char* message) {
    return ::ReadNextRecurringRecordVer15(Handle(slot), record, recordNulls, raw, rawNulls, got, skipped, message);
}
inline uint32_t Lookup(uint32_t slot, const void* key, uint16_t type, uint16_t first, uint8_t* record,
                       uint16_t* recordNulls, uint8_t* raw, uint16_t* rawNulls, uint16_t* got, char* message) {
    return ::LookupMatchingRecurringRecVer15(Handle(slot), key, 0, type, first, record, recordNulls, raw, rawNulls,
                                             got, message);
}
inline uint32_t Term(uint32_t slot, char* message) { return ::TermDataFileForReading(Handle(slot), message); }
inline uint32_t FetchMemo(uint32_t slot, const uint32_t* value, char** text, char* message) {
    return ::FetchPersistentMemoField(Handle(slot), value, text, message);
}
inline uint32_t FreeMemo(uint32_t slot, uint32_t* text, char* message) {
    return ::FreePersistentMemoField(Handle(slot), text, message);
}
}  // namespace calls

struct Counts {
    int32_t driver, memory, handles, global;
    static Counts Now() { return {DriverLiveCount(), MemLiveCount(), UsedHandleCount(), DriverGlobalLiveCount()}; }
};

inline void CheckCounts(Problems* problems, const Counts& before, const Counts& after, const char* when) {
    auto check = [&](int32_t b, int32_t a, const char* what) {
        if (a != b)
            problems->push_back(std::string(when) + ": " + what + " " + std::to_string(b) + " before, " +
                                std::to_string(a) + " after");
    };
    check(before.driver, after.driver, "driver heap blocks");
    check(before.memory, after.memory, "engine memory blocks");
    check(before.handles, after.handles, "engine handles");
    check(before.global, after.global, "note-list and note-text global blocks");
}

// What the sequence got: a valid directory gets some of each.
struct Tally {
    int tables = 0;    // tables whose recognising open handed out a record
    int records = 0;   // records delivered by the plain reads
    int ranged = 0;    // records delivered by the range reads
    int looked = 0;    // records delivered by the lookups
    int memos = 0;     // memo texts fetched
};

// One wanted field of the record buffer.
struct Column {
    uint16_t hostType;
    size_t at;       // offset in the record buffer
    size_t length;   // host length; the gap follows
};

// The buffers of one reading, laid out from a field list.
struct Buffers {
    std::vector<Column> columns;
    std::vector<uint8_t> record, raw;
    std::vector<uint16_t> recordNulls, rawNulls;
};

// Wants every field in the record buffer, each followed by a gap, and every
// field (or every other one) in the raw buffer with room for its natural
// form, as long as the offsets fit their 16 bits.
inline void Want(void* fields, const ActChoices& choices, Buffers* b) {
    b->columns.clear();
    uint8_t* array = static_cast<uint8_t*>(Ptr(fields, kInfoFields));
    const uint16_t count = array ? U16(fields, kInfoCount) : 0;
    size_t recordAt = 0, rawAt = 0;
    uint16_t records = 0, raws = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* f = array + static_cast<size_t>(i) * kFieldDescSize;
        const uint16_t hostLength = U16(f, kFieldHostLength);
        const size_t rawRoom = U16(f, kFieldWidth) + 16u;
        const bool record = recordAt + hostLength + kGap <= 0xFFFF;
        const bool raw = (!choices.alternateRaw() || i % 2 == 0) && rawAt + rawRoom <= 0xFFFF;
        PutU16(f, kFieldWantRecord, record ? 1 : 0);
        PutU16(f, kFieldRecordOffset, record ? static_cast<uint16_t>(recordAt) : 0);
        PutU16(f, kFieldWantRaw, raw ? 1 : 0);
        PutU16(f, kFieldRawOffset, raw ? static_cast<uint16_t>(rawAt) : 0);
        if (record) {
            b->columns.push_back({U16(f, kFieldHostType), recordAt, hostLength});
            recordAt += hostLength + kGap;
            ++records;
        }
        if (raw) {
            rawAt += rawRoom;
            ++raws;
        }
    }
    PutU16(fields, kInfoWantedRecord, records);
    PutU16(fields, kInfoWantedRaw, raws);
    b->record.assign(recordAt, kGapByte);
    b->raw.assign(rawAt, 0);
    b->recordNulls.assign(records, 0);
    b->rawNulls.assign(raws, 0);
}

// One table's handle with its field list, and what a delivery checks.
class Table {
public:
    Table(const ActChoices& choices, Problems* problems, Tally* tally, const std::string& name)
        : slot(choices.keepOem() ? 0x000C : 0), choices_(choices), problems_(problems), tally_(tally), name_(name),
          options_(slot) {}

    // True when an open stored a record in the slot (it carried the option
    // word in).
    bool HasRecord() const { return slot != options_; }

    // Checks the gaps of the record buffer after a delivery and fills them
    // again; fetches and releases every memo slot's text.
    void Delivered(Buffers& b) {
        for (const Column& c : b.columns) {
            uint8_t* gap = b.record.data() + c.at + c.length;
            for (size_t k = 0; k < kGap; ++k) {
                if (gap[k] != kGapByte) {
                    problems_->push_back(name_ + ": a value of host type " + std::to_string(c.hostType) +
                                         " written past its host length " + std::to_string(c.length));
                    break;
                }
            }
            std::memset(gap, kGapByte, kGap);
            if (c.hostType != kHostMemo || c.length < 4) continue;
            uint32_t value = U32(b.record.data(), c.at);
            char* text = nullptr;
            calls::FetchMemo(slot, &value, &text, message);
            if (text) ++tally_->memos;
            uint32_t held = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
            calls::FreeMemo(slot, &held, message);
        }
    }

    // Reads to the end (bounded); answers the records delivered.
    int ReadAll(Buffers& b) {
        int delivered = 0;
        uint16_t got = 0;
        uint32_t skipped = 0;
        calls::ReadFlat(slot, Data(b.record), Data(b.recordNulls), Data(b.raw), Data(b.rawNulls), &got,
                               message);
        for (int i = 0; got == 1 && i < kMaxDeliveries; ++i) {
            Delivered(b);
            ++delivered;
            got = 0;
            calls::ReadNext(slot, Data(b.record), Data(b.recordNulls), Data(b.raw),
                                            Data(b.rawNulls), &got, &skipped, message);
        }
        if (got == 1) Delivered(b);
        return delivered;
    }

    // Looks the chosen value up, first and following (bounded); answers the
    // records delivered.
    int LookUp(Buffers& b) {
        const double number = choices_.lookup();
        char text[32];
        std::snprintf(text, sizeof text, "%12ld", static_cast<long>(choices_.lookup()));
        const void* key = choices_.lookupText() ? static_cast<const void*>(text) : &number;
        const uint16_t type = choices_.lookupText() ? 'C' : 'N';
        for (int i = 0; i < kMaxDeliveries; ++i) {
            uint16_t got = 0;
            calls::Lookup(slot, key, type, i == 0 ? 1 : 0, Data(b.record),
                                               Data(b.recordNulls), Data(b.raw), Data(b.rawNulls), &got, message);
            if (got != 1) return i;
            Delivered(b);
        }
        return kMaxDeliveries;
    }

    void Term() { calls::Term(slot, message); }

    void Close() {
        if (!HasRecord()) return;
        const uint32_t answer = calls::Close(&slot, message);
        if (answer != 0)
            problems_->push_back(name_ + ": CloseDataFile answered " + std::to_string(answer) + ": " + message);
    }

    uint32_t slot;
    char message[256] = "";

private:
    template <typename T>
    static T* Data(std::vector<T>& v) {
        return v.empty() ? nullptr : v.data();
    }

    const ActChoices& choices_;
    Problems* problems_;
    Tally* tally_;
    std::string name_;
    uint32_t options_;
};

// The report engine's RangeSpec from the choices, for the chosen entry's
// first key field.
struct Range {
    RangeBytes record{0, nullptr, 0, nullptr, 0};
    int32_t numbers[2] = {};
    double doubles[2] = {};
    std::string texts[2];

    Range(const ActChoices& choices, void* fields, void* list) {
        uint16_t type = kHostString;
        const uint8_t* entry = static_cast<const uint8_t*>(Ptr(list, kIndexListEntries));
        const uint8_t* fieldArray = static_cast<const uint8_t*>(fields ? Ptr(fields, kInfoFields) : nullptr);
        if (entry && fieldArray && U16(entry, kIndexKeyCount) > 0 && Ptr(entry, kIndexKeys)) {
            const uint16_t field = U16(Ptr(entry, kIndexKeys), 0);
            if (field < U16(fields, kInfoCount)) type = U16(fieldArray + field * kFieldDescSize, kFieldHostType);
        }
        switch (choices.boundType()) {
            case 1: type = kHostString; break;
            case 2: type = kHostLong; break;
            case 3: type = kHostDouble; break;
            default: break;
        }
        const void* bounds[2] = {};
        const size_t at[2] = {1, 5};
        for (int i = 0; i < 2; ++i) {
            numbers[i] = choices.number(at[i]);
            doubles[i] = numbers[i] * 100.0;  // a double bound is in hundredths
            texts[i] = choices.text(at[i]);
            bounds[i] = type == kHostString ? static_cast<const void*>(texts[i].c_str())
                        : type == kHostDouble ? static_cast<const void*>(&doubles[i])
                                              : static_cast<const void*>(&numbers[i]);
        }
        record = RangeBytes(type, choices.rangeStart() ? bounds[0] : nullptr, choices.startInclusive() ? 1 : 0,
                          choices.rangeEnd() ? bounds[1] : nullptr, choices.endInclusive() ? 1 : 0);
    }
    Range(const Range&) = delete;
    Range& operator=(const Range&) = delete;
};

// The range read and the lookup through the open with entry 0 of the
// recognised open's index list chosen.
inline void ChosenIndex(const std::string& path, void* list, const ActChoices& choices, Problems* problems,
                        Tally* tally, const std::string& name) {
    if (!list || U16(list, kIndexListCount) == 0) return;
    PutU16(list, kIndexListChosen, 0);
    uint8_t* entry = static_cast<uint8_t*>(Ptr(list, kIndexListEntries));
    if (entry && choices.chosenKind() != 0) PutU16(entry, kIndexKind, static_cast<uint16_t>(choices.chosenKind()));
    Table t(choices, problems, tally, name + " (index 0)");
    calls::OpenChosen(path, list, &t.slot, t.message);
    // Whatever the answer, a record handed out is read and closed.
    if (!t.HasRecord()) return;
    void* fields = nullptr;
    if (calls::FetchInfo(t.slot, &fields, t.message) == 0 && fields) {
        Buffers b;
        Want(fields, choices, &b);
        Range range(choices, fields, list);
        uint16_t isTable = 0;
        calls::InitReading(t.slot, fields, list, range.record.bytes, &isTable, t.message);
        tally->ranged += t.ReadAll(b);
        t.Term();
        calls::InitLookups(t.slot, fields, list, t.message);
        tally->looked += t.LookUp(b);
        t.Term();
    }
    if (fields) calls::FreeInfo(&fields, t.message);
    t.Close();
}

// One table through the report engine's whole sequence.
inline void OneTable(const std::string& path, const ActChoices& choices, Problems* problems, Tally* tally,
                     const std::string& name) {
    Table t(choices, problems, tally, name);
    char tableName[64] = "";
    char* tableBuffer = tableName;
    uint16_t recognised = 0;
    calls::OpenRecognised(path, &recognised, &t.slot, &tableBuffer, t.message);
    // An open that answers a warning (no index, no memo file) may still
    // hand out its record: it is read and closed like any other. One that
    // hands out none leaves nothing behind (the counters tell otherwise).
    if (!t.HasRecord()) return;
    ++tally->tables;

    void* fields = nullptr;
    void* indexes = nullptr;
    if (calls::FetchInfo(t.slot, &fields, t.message) == 0 && fields) {
        Buffers b;
        Want(fields, choices, &b);
        if (calls::FetchIndexInfo(t.slot, fields, &indexes, t.message) != 0) {
            if (indexes) calls::FreeIndexInfo(&indexes, t.message);
        }
        uint16_t isTable = 0;
        calls::InitReading(t.slot, fields, indexes, nullptr, &isTable, t.message);
        tally->records += t.ReadAll(b);
        t.Term();
        calls::InitLookups(t.slot, fields, indexes, t.message);
        tally->looked += t.LookUp(b);
        t.Term();
        ChosenIndex(path, indexes, choices, problems, tally, name);
    }
    if (indexes) calls::FreeIndexInfo(&indexes, t.message);
    if (fields) calls::FreeInfo(&fields, t.message);
    t.Close();
}

// Writes the container's files into `dir`, runs the sequence over every
// table written and removes the files again. The directory should be empty
// before; the driver leaves nothing in it. `tally` (if given) receives what
// the sequence got.
inline Problems Run(const std::string& dir, const uint8_t* data, size_t size, Tally* tally = nullptr) {
    Problems problems;
    Tally ignored;
    if (!tally) tally = &ignored;
    const act_container::Container c = act_container::Parse(data, size);
    bool written[act_container::kNameCount] = {};
    for (const act_container::ActFile& f : c.files) {
        if (exercise::WriteFile(dir + "/" + act_container::kActFileNames[f.name], f.data, f.size))
            written[f.name] = true;
    }

    char message[256] = "";
    const Counts start = Counts::Now();
    if (::InitPhysicalDatabase(message) != 0) {
        problems.push_back(std::string("InitPhysicalDatabase failed: ") + message);
    } else {
        const Counts session = Counts::Now();
        for (const char* table : act_container::kActTables) {
            if (!written[act_container::NameNumber(table)]) continue;
            OneTable(dir + "/" + table, c.choices, &problems, tally, table);
        }
        CheckCounts(&problems, session, Counts::Now(), "every table closed");
        ::TermPhysicalDatabase(message);
        CheckCounts(&problems, start, Counts::Now(), "after TermPhysicalDatabase");
    }

    for (size_t i = 0; i < act_container::kNameCount; ++i)
        if (written[i]) std::remove((dir + "/" + act_container::kActFileNames[i]).c_str());
    return problems;
}

}  // namespace driver_exercise
