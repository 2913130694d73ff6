// read and lookup: the records of one table to standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "Folder.h"
#include "Paths.h"
#include "Usage.h"

namespace actdump {

namespace {

// The range bound `text` in the form of the chosen index's first key field.
struct Bound {
    // The bound is kept both as typed and as the value that pointer() hands out; it must outlive
    // the read, since the range spec holds only pointers into it.
    std::string text;
    int32_t integer = 0;
    double real = 0;
    // String keys point at the text, double keys at real, and date and integer keys both point at
    // integer.
    const void* pointer(uint16_t type) const {
        if (type == ACTDRV_HOST_STRING) return text.c_str();
        if (type == ACTDRV_HOST_DOUBLE) return &real;
        return &integer;
    }
};

// Fills the member that pointer(type) hands out and reports whether text is a valid value of that
// type; strings and other types are taken as they are. A double bound is stored in hundredths, the
// form that Table::Get divides by 100, so "12.5" becomes 1250.
bool MakeBound(const std::string& text, uint16_t type, Bound* b) {
    b->text = text;
    char* end = nullptr;
    switch (type) {
        case ACTDRV_HOST_DATE:
            b->integer = DayNumber(text);
            // A negative day number means DayNumber could not read the date.
            return b->integer >= 0;
        case ACTDRV_HOST_LONG:
            b->integer = static_cast<int32_t>(std::strtol(text.c_str(), &end, 10));
            // The bound is accepted only if strtol consumed the whole text, so "12x" is refused.
            return end && *end == '\0';
        case ACTDRV_HOST_DOUBLE:
            b->real = std::strtod(text.c_str(), &end) * 100.0;
            return end && *end == '\0';
        default:
            return true;
    }
}

// The field positions of --fields, in the order given; false (with the
// table's failure set) when a name is unknown.
bool Resolve(Table& t, const std::vector<std::string>& names, std::vector<int>* out) {
    // Each name must match a field exactly; on the first unknown name the reason goes to stderr
    // and the caller exits with 2.
    for (const std::string& n : names) {
        int f = t.FieldNumber(n);
        if (f < 0) {
            std::fprintf(stderr, "actdump: %s has no field %s\n", Shown(t.path()).c_str(), Shown(n).c_str());
            return false;
        }
        out->push_back(f);
    }
    return true;
}

}  // namespace

int Read(const std::string& path, const Options& o) {
    const CommandUsage* usage = FindCommand("read");
    // g_timing and the start time feed SayStats at the end when --stats is given.
    g_timing = o.stats;
    const auto start = std::chrono::steady_clock::now();
    // Range and exclusivity options act only through an index, so without --index they are a usage
    // error.
    if ((o.hasFrom || o.hasTo || o.exclusiveStart || o.exclusiveEnd) && o.index < 0)
        return UsageError("--from, --to and --exclusive-* need --index N", usage);
    Table t(path);
    // With keepOem set, a table without a code page of its own is read in OEM form and mapped
    // through OemMap, rather than converted by the driver.
    if (!t.Open(o.index, true)) return Report(t.failure()), 1;
    std::vector<int> wanted;
    if (!Resolve(t, o.fields, &wanted)) return 2;
    // The record number: the contact layout's RecordNo field where the
    // table has one; otherwise counted, which a read in record order only
    // allows.
    const int recnoField = o.recno ? t.FieldNumber("RecordNo") : -1;
    // Counting gives the true record numbers only when records come in record order, so index
    // order needs the stored field.
    if (o.recno && recnoField < 0 && o.index >= 0)
        return UsageError("--recno in index order needs a table with the RecordNo field (the contact layout)", usage);
    if (o.recno && t.raw()) return UsageError("--recno: a .MUD file has no record numbers", usage);
    // Zeroed so that an unused range leaves every flag clear; rangePointer stays null without
    // --index, and the whole table is then read in record order.
    ActdrvRangeSpec range = {};
    Bound from, to;
    const ActdrvRangeSpec* rangePointer = nullptr;
    if (o.index >= 0) {
        const ActdrvIndexDesc& d = t.indexes()->entries[o.index];
        // The driver ignores a range on any other kind and reads the whole
        // table in record order: a range asked for is refused, not answered
        // with every record.
        if (!RangesOn(d.kind)) {
            std::fprintf(stderr,
                         "actdump: the driver reads neither ranges nor index order on a %s index (index %d); "
                         "read without --index, or choose an NDX, MDX, NTX or IDX index\n",
                         KindName(d.kind), o.index);
            return 2;
        }
        // A range compares against the index's first key field, so that field must exist and lie
        // inside the field list.
        if (d.keyFieldCount == 0 || d.keyFields[0] >= t.fields()->count) {
            std::fprintf(stderr, "actdump: index %d names no field; a range needs one\n", o.index);
            return 2;
        }
        uint16_t type = t.fields()->fields[d.keyFields[0]].hostType;
        bool bounded = o.hasFrom || o.hasTo;
        // Only these four host types have a Bound form.
        if (bounded && type != ACTDRV_HOST_STRING && type != ACTDRV_HOST_DATE && type != ACTDRV_HOST_LONG &&
            type != ACTDRV_HOST_DOUBLE) {
            std::fprintf(stderr, "actdump: no range on a field of host type %u\n", type);
            return 2;
        }
        if ((o.hasFrom && !MakeBound(o.from, type, &from)) || (o.hasTo && !MakeBound(o.to, type, &to)))
            return UsageError("a bound is not a value of the key field's type", usage);
        // Without bounds the whole index is read: any valid type will do.
        range.type = bounded ? type : static_cast<uint16_t>(ACTDRV_HOST_STRING);
        // A null start or end leaves that side open; pointer(type) picks the member that MakeBound
        // filled.
        range.start = o.hasFrom ? from.pointer(type) : nullptr;
        range.startInclusive = o.exclusiveStart ? 0 : 1;
        range.end = o.hasTo ? to.pointer(type) : nullptr;
        range.endInclusive = o.exclusiveEnd ? 0 : 1;
        range.present = 1;
        rangePointer = &range;
    }
    // The RecordNo field goes first so that the record number leads each row; with no --fields,
    // the other fields follow in their own order and RecordNo is not listed twice.
    if (recnoField >= 0) wanted.insert(wanted.begin(), recnoField);
    if (recnoField >= 0 && o.fields.empty())
        for (uint16_t i = 0; i < t.fields()->count; ++i)
            if (i != recnoField) wanted.push_back(i);
    // The second argument asks for a counted record number column only when no RecordNo field
    // supplies one.
    t.Want(wanted, o.recno && recnoField < 0);
    if (!t.StartReading(rangePointer)) return Report(t.failure()), 1;
    Out out(stdout);
    Writer w(o.format, t, out);
    w.Header();
    uint32_t skipped = 0;
    long delivered = 0;
    Progress progress(Shown(BaseName(path)));
    // A negative limit means no limit; a failed row write ends the loop and shows up at the flush
    // below.
    while ((o.limit < 0 || delivered < o.limit) && t.Next(&skipped)) {
        if (!w.Row()) break;
        ++delivered;
        progress.Tick();
    }
    bool written = out.Flush() && std::fflush(stdout) == 0;
    // A driver failure is reported before a write failure, and both exit with 1.
    if (t.failed()) return Report(t.failure()), 1;
    if (!written) return std::fprintf(stderr, "actdump: cannot write the output\n"), 1;
    Say("%ld records, %u skipped\n", delivered, skipped);
    if (o.stats) SayStats(static_cast<unsigned long>(delivered), start);
    return 0;
}

int Lookup(const std::string& path, const Options& o) {
    Table t(path);
    // Without --index, Table::Open picks the lookup index: index 0 if it is an MDX, otherwise
    // none.
    if (!t.Open(o.index >= 0 ? o.index : Table::kLookupIndex)) return Report(t.failure()), 1;
    std::vector<int> wanted;
    if (!Resolve(t, o.fields, &wanted)) return 2;
    t.Want(wanted, false);
    if (!t.StartLookups()) return Report(t.failure()), 1;
    const ActdrvDataFileIndexInfo* idx = t.indexes();
    const int chosen = o.index < 0 ? 0 : o.index;
    // A table without indexes gives ACTDRV_INDEX_NONE, so the key stays a number.
    uint16_t kind = idx->count ? idx->entries[chosen].kind : static_cast<uint16_t>(ACTDRV_INDEX_NONE);
    // Tags of the contact number and raw group files take a number; single
    // indexes take the key field's own form.
    char type = 'N';
    double number = std::strtod(o.key.c_str(), nullptr);
    std::string text = o.key;
    if (kind == ACTDRV_INDEX_NDX || kind == ACTDRV_INDEX_NTX || kind == ACTDRV_INDEX_IDX) {
        const ActdrvIndexDesc& d = idx->entries[chosen];
        uint16_t letter = d.keyFieldCount ? t.fields()->fields[d.keyFields[0]].typeLetter : 'C';
        // The key field's type letter picks the key form: D for dates, N for any number letter, C
        // for everything else.
        type = letter == 'D' || letter == 'd' ? 'D' : IsNumberLetter(letter) ? 'N' : 'C';
        // A date written as YYYY-MM-DD is passed as YYYYMMDD; any other form goes through
        // unchanged.
        if (type == 'D' && text.size() == 10 && text[4] == '-') text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    }
    std::vector<char> key(text.begin(), text.end());
    key.push_back('\0');
    // Number keys pass a pointer to the double, all others the null-terminated text; both number
    // and key stay alive until the loop ends.
    const void* keyPointer = type == 'N' ? static_cast<const void*>(&number) : key.data();
    Out out(stdout);
    Writer w(o.format, t, out);
    w.Header();
    long delivered = 0;
    // The first call starts the search for the key and each later call asks for the next match,
    // until the driver finds none or the limit is met.
    for (bool first = true; (o.limit < 0 || delivered < o.limit) && t.Lookup(keyPointer, type, first); first = false) {
        if (!w.Row()) break;
        ++delivered;
    }
    bool written = out.Flush() && std::fflush(stdout) == 0;
    if (t.failed()) return Report(t.failure()), 1;
    if (!written) return std::fprintf(stderr, "actdump: cannot write the output\n"), 1;
    Say("%ld records\n", delivered);
    return 0;
}

}  // namespace actdump
