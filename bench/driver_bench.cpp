// The driver read as the report engine reads it: the library loaded by
// name, every field wanted in the record buffer and in the raw buffer, one
// export call per record. Beside it, in the same run, the engine-level scan
// of the same file (GotoRecord and GetField of every field), the floor the
// driver's conversions stand on.
//
//   Flat      1,000,000 records of 90 bytes (C, N with and without
//             decimals, D, L), one record in 50 deleted.
//   Ranges    100,000 records of a 200,000-record table read between two
//             bounds of an MDX tag and of an NTX (the keys in another order
//             than the records).
//   Lookups   the report engine's linked-table pattern on an ACT! database
//             of 10,000 contacts: for each contact, the whole lookup
//             sequence (the first call and the following ones while the key
//             matches) on the activities (compound index), the history (MDX
//             tag, chosen) and the notes (compound index, each note group
//             joined into one text, fetched and released), every field
//             wanted. Beside it, timed in the same run, the engine-level
//             seek and step of the same keys on the same index files with
//             each entry's record read: the driver's CPU time per delivered
//             record and per contact, and its ratio to the engine's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DbfWriter.h"
#include "DriverLibrary.h"
#include "MdxWriter.h"
#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"

namespace {

constexpr int32_t kFlatRecords = 1000000;
constexpr int32_t kRangeRecords = 200000;
constexpr int32_t kRangeFirst = 50000, kRangeLast = 149999;  // 100,000 keys
constexpr int kNameWidth = 12;

DbfWriter Layout(int32_t records) {
    DbfWriter w;
    w.field("NAME", 'C', kNameWidth).field("CITY", 'C', 30).field("AMOUNT", 'N', 12, 2).field("QTY", 'N', 7);
    w.field("BORN", 'D', 8).field("ACTIVE", 'L', 1).field("CODE", 'C', 19);
    w.recordCount(records);
    return w;  // record length 90
}

// The name of record n: a permutation of the record numbers, so that index
// order is not record order.
std::string Name(int32_t n, int32_t records) {
    char text[32];
    std::snprintf(text, sizeof text, "N%011d", static_cast<int>(static_cast<int64_t>(n) * 7919 % records));
    return text;
}

// Writes a table of `records` records; answers its path.
std::string WriteTable(const TempDir& dir, const std::string& file, int32_t records) {
    DbfWriter w = Layout(records);
    const std::string path = dir.file(file);
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> header = w.header();
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const uint32_t length = w.naturalRecordLength();
    std::vector<char> chunk;
    char text[64];
    for (int32_t n = 1; n <= records; ++n) {
        std::vector<char> r(length, ' ');
        r[0] = n % 50 == 0 ? '*' : ' ';
        const std::string name = Name(n, records);
        std::memcpy(&r[1], name.data(), name.size());
        int len = std::snprintf(text, sizeof text, "City %d", n % 997);
        std::memcpy(&r[13], text, static_cast<size_t>(len));
        if (n % 11 != 0) {
            std::snprintf(text, sizeof text, "%12.2f", (n % 2 ? -1 : 1) * static_cast<double>(n % 1000000) / 100.0);
            std::memcpy(&r[43], text, 12);
        }
        std::snprintf(text, sizeof text, "%7d", n % 100000);
        std::memcpy(&r[55], text, 7);
        if (n % 13 != 0) {
            std::snprintf(text, sizeof text, "%04d%02d%02d", 1900 + n % 120, 1 + n % 12, 1 + n % 28);
            std::memcpy(&r[62], text, 8);
        }
        r[70] = "TF "[n % 3];
        len = std::snprintf(text, sizeof text, "K%05d", n % 65536);
        std::memcpy(&r[71], text, static_cast<size_t>(len));
        chunk.insert(chunk.end(), r.begin(), r.end());
        if (chunk.size() >= length * 10000u) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    chunk.push_back(0x1A);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return path;
}

struct Files {
    TempDir dir, ntxDir;
    std::string flat, ranged, rangedNtx;
};

// The keys of NAME in index order.
std::vector<std::pair<std::string, uint32_t>> NameKeys(int32_t records) {
    std::vector<std::pair<std::string, uint32_t>> keys(static_cast<size_t>(records));
    for (int32_t n = 1; n <= records; ++n) keys[static_cast<size_t>(n - 1)] = {Name(n, records), static_cast<uint32_t>(n)};
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Written once per process: the flat table with a one-tag MDX (the
// recognising open wants a companion index), the range table with an MDX
// tag on NAME, and a copy of it whose companion is an NTX on NAME.
const Files& TheFiles() {
    static std::unique_ptr<Files> files;
    if (files) return *files;
    files = std::make_unique<Files>();
    files->flat = WriteTable(files->dir, "FLAT.DBF", kFlatRecords);
    MdxTagDef empty;
    empty.name = "NAME";
    empty.expression = "NAME";
    empty.keyLength = kNameWidth;
    files->dir.write("FLAT.mdx", BuildMdx({empty}).bytes);

    files->ranged = WriteTable(files->dir, "RANGE.DBF", kRangeRecords);
    const auto keys = NameKeys(kRangeRecords);
    MdxTagDef tag = empty;
    for (const auto& k : keys) tag.keys.push_back({CharKey(k.first, kNameWidth), k.second});
    files->dir.write("RANGE.mdx", BuildMdx({tag}, 2).bytes);

    files->rangedNtx = files->ntxDir.copy(files->ranged, "RANGE.DBF");
    NtxOptions o;
    o.keySize = kNameWidth;
    o.expression = "NAME";
    std::vector<NtxEntry> entries;
    for (const auto& k : keys) entries.push_back({k.first, k.second});
    files->ntxDir.write("RANGE.mdx", NtxWriter(o).build(NtxBalanced(entries, NtxWriter::MaxItems(o.keySize))));
    return *files;
}

DriverLibrary& Driver() {
    static DriverLibrary driver;
    static bool loaded = driver.load();
    if (!loaded) std::abort();
    return driver;
}

// The engine-level scan: the data file opened as the driver opens it, every
// record made current, every field taken in its natural form.
void BM_EngineScan(benchmark::State& state) {
    const std::string& path = TheFiles().flat;
    StartEngine(255, 0x100);
    SetDateFormat(15);
    int32_t handle = -1;
    if (DataOpen(&handle, path.c_str(), 0x0501, nullptr) != XB_OK) {
        state.SkipWithError("open failed");
        StopEngine();
        return;
    }
    DataRecordInformation info = {};
    DataRecordInfo(handle, &info);
    int32_t capacity = 16383 / info.recordLength;
    DataBufferSize(handle, &capacity, 0);
    alignas(8) uint8_t out[64];
    uint64_t sink = 0;
    for (auto _ : state) {
        for (int32_t n = 1; n <= kFlatRecords; ++n) {
            const int32_t rc = GotoRecord(handle, n);
            if (rc < 0) {
                state.SkipWithError("read failed");
                break;
            }
            if (rc == XB_W_DELETED) continue;
            for (int32_t f = 0; f < info.fieldCount; ++f) {
                GetField(handle, f, out);
                sink += out[0];
            }
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFlatRecords);
    StopEngine();
}

// Reads the open table to its end; answers the records delivered.
int64_t PullAll(Pull& p) {
    int64_t delivered = 0;
    for (Read r = p.first(); r.got == 1; r = p.next()) ++delivered;
    return delivered;
}

// Every field in the record buffer, and in the raw buffer too when `raw`.
void DriverFlatRead(benchmark::State& state, bool raw) {
    DriverLibrary& d = Driver();
    char message[256];
    d.InitPhysicalDatabase(message);
    int64_t delivered = 0;
    {
        Pull p(d);
        if (p.openRecognised(TheFiles().flat) != 0 || p.describe() != 0) {
            state.SkipWithError(p.message);
            return;
        }
        p.want([raw](int) { return raw; });
        p.describeIndexes();
        for (auto _ : state) {
            uint16_t isTable = 0;
            p.init(nullptr, &isTable);
            delivered = PullAll(p);
            p.term();
        }
    }
    d.TermPhysicalDatabase(message);
    if (delivered != kFlatRecords - kFlatRecords / 50) state.SkipWithError("records missing");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFlatRecords);
}

void BM_DriverFlatRead(benchmark::State& state) { DriverFlatRead(state, true); }
void BM_DriverFlatReadRecordOnly(benchmark::State& state) { DriverFlatRead(state, false); }

// A range of 100,000 names through the chosen index kind (2 MDX tag, 3 NTX).
void DriverRange(benchmark::State& state, uint32_t kind) {
    DriverLibrary& d = Driver();
    char message[256];
    d.InitPhysicalDatabase(message);
    int64_t delivered = 0;
    {
        Pull describer(d), p(d);
        if (describer.openRecognised(TheFiles().ranged) != 0 || describer.describe() != 0 ||
            describer.describeIndexes() != 0) {
            state.SkipWithError(describer.message);
            return;
        }
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        PutU16(list, kIndexListChosen, 0);
        PutU16(Ptr(list, kIndexListEntries), kIndexKind, static_cast<uint16_t>(kind));
        if (p.openChosen(kind == 3 ? TheFiles().rangedNtx : TheFiles().ranged, list) != 0 || p.describe() != 0) {
            state.SkipWithError(p.message);
            return;
        }
        p.want([](int) { return true; });
        char start[32], end[32];
        std::snprintf(start, sizeof start, "N%011d", kRangeFirst);
        std::snprintf(end, sizeof end, "N%011d", kRangeLast);
        RangeBytes range(kHostString, start, 1, end, 1);
        for (auto _ : state) {
            uint16_t isTable = 0;
            p.initWith(list, range.bytes, &isTable);
            delivered = PullAll(p);
            p.term();
        }
    }
    d.TermPhysicalDatabase(message);
    int64_t live = 0;
    for (int32_t n = 1; n <= kRangeRecords; ++n) {
        const int64_t k = static_cast<int64_t>(n) * 7919 % kRangeRecords;
        live += n % 50 != 0 && k >= kRangeFirst && k <= kRangeLast;
    }
    if (delivered != live) state.SkipWithError("range delivered the wrong count");
    state.counters["delivered"] = static_cast<double>(delivered);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kRangeLast - kRangeFirst + 1));
}

void BM_DriverRangeMdx(benchmark::State& state) { DriverRange(state, 2); }
void BM_DriverRangeNtx(benchmark::State& state) { DriverRange(state, 3); }

// ---------------------------------------------------------------------------
// Lookups of contacts.

constexpr int kLookupContacts = 10000;

const ActDatabase& TheContacts() {
    static TempDir dir;
    static std::unique_ptr<ActDatabase> db;
    if (!db) db = std::make_unique<ActDatabase>(WriteActDatabase({dir.path(), 23, kLookupContacts}));
    return *db;
}

// The CPU time this thread has used, in seconds: the two sides of one run
// are compared by the work they cost, whatever else the machine runs.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One linked table as the report engine looks it up: opened as it opens it
// (`chosen`: the lookup tag through the chosen-index open, as for an MDX),
// every field wanted, lookups started.
struct LookupTable {
    Pull describer, chosen;
    Pull* p = nullptr;
    bool notes = false;
    LookupTable(DriverLibrary& d, const std::string& path, bool chosenOpen, bool isNotes)
        : describer(d), chosen(d), notes(isNotes) {
        if (describer.openRecognised(path) != 0 || describer.describe() != 0 || describer.describeIndexes() != 0)
            return;
        p = &describer;
        if (chosenOpen) {
            PutU16(describer.indexes, kIndexListChosen, 0);  // the list's one entry: the lookup tag
            if (chosen.openChosen(path, describer.indexes) != 0 || chosen.describe() != 0) {
                p = nullptr;
                return;
            }
            p = &chosen;
        }
        p->want([](int) { return false; });
        if (p->initLookups(describer.indexes) != 0) p = nullptr;
    }
    // The whole sequence for one contact; answers the records delivered.
    int64_t lookUp(uint32_t contact) {
        const double value = contact;
        int64_t delivered = 0;
        for (Read r = p->lookup(&value, 'N', true); r.got == 1; r = p->lookup(&value, 'N', false)) {
            ++delivered;
            if (notes) {
                bool fetched = false;
                p->persistentMemo(U32(p->recordAt(p->columns[4]), 0), &fetched);
            }
        }
        return delivered;
    }
};

// The engine-level floor of one table: its lookup tag sought by the
// contact's key, stepped while the key matches, each entry's record read.
struct EngineTable {
    int32_t data = -1, index = -1, foxTag = -1;
    int32_t mdxTag = -1;
    bool fox = false;
    bool open(const std::string& directory, const ActTable& t) {
        const ActIndex& ix = t.indexes.at(0);
        const std::string& tagName = ix.tags.at(static_cast<size_t>(ix.lookupTag)).name;
        if (DataOpen(&data, (directory + "/" + t.file).c_str(), 0x0501, nullptr) < 0) return false;
        fox = ix.layout == 'C';
        const std::string path = directory + "/" + ix.file;
        if (fox)
            return FoxOpen(&index, path.c_str(), 0x0500) >= 0 && FoxOpenTag(&foxTag, index, tagName.c_str()) >= 0 &&
                   FoxSetKeyType(foxTag, 'C') >= 0;
        int32_t pages = 4;
        return MdxOpen(&index, path.c_str(), 0x0500) >= 0 && MdxSetBufferCount(index, &pages, 0) >= 0 &&
               MdxOpenTag(&mdxTag, index, tagName.c_str()) >= 0;
    }
    int64_t lookUp(uint32_t contact) {
        const std::string wanted = ActContactKey(contact);
        uint8_t key[16] = {};
        std::memcpy(key, wanted.c_str(), wanted.size() + 1);
        int64_t found = 0;
        int32_t record = 0;
        uint32_t mdxRecord = 0;
        int32_t rc = fox ? FoxSeek(foxTag, key, &record, 1) : MdxSeek(mdxTag, key, &mdxRecord, 1);
        while (rc == XB_OK && std::memcmp(key, wanted.data(), wanted.size()) == 0) {
            GotoRecord(data, fox ? record : static_cast<int32_t>(mdxRecord));
            ++found;
            rc = fox ? FoxNext(foxTag, key, &record) : MdxNext(mdxTag, key, &mdxRecord);
        }
        return found;
    }
};

void BM_ContactLookups(benchmark::State& state) {
    const ActDatabase& db = TheContacts();
    DriverLibrary& d = Driver();
    char message[256];
    d.InitPhysicalDatabase(message);
    StartEngine(255, 0x100);
    SetDateFormat(15);
    {
        const ActTable* tables[] = {&db.activity, &db.history, &db.notes};
        std::vector<std::unique_ptr<LookupTable>> driven;
        std::vector<EngineTable> engine(3);
        for (int i = 0; i < 3; ++i) {
            const ActTable& t = *tables[i];
            driven.push_back(std::make_unique<LookupTable>(d, db.directory + "/" + t.file,
                                                           t.indexes.at(0).layout == 'M', tables[i] == &db.notes));
            if (!driven.back()->p || !engine[static_cast<size_t>(i)].open(db.directory, t)) {
                state.SkipWithError("cannot open a linked table");
                break;
            }
        }
        double driverSeconds = 0, engineSeconds = 0;
        int64_t delivered = 0, entries = 0, contacts = 0;
        for (auto _ : state) {
            if (driven.size() < 3) break;
            double start = CpuSeconds();
            for (uint32_t id : db.contactIds)
                for (auto& t : driven) delivered += t->lookUp(id);
            driverSeconds += CpuSeconds() - start;
            start = CpuSeconds();
            for (uint32_t id : db.contactIds)
                for (EngineTable& t : engine) entries += t.lookUp(id);
            engineSeconds += CpuSeconds() - start;
            contacts += static_cast<int64_t>(db.contactIds.size());
        }
        if (delivered == 0 || delivered > entries) state.SkipWithError("the lookups delivered nothing, or too much");
        const double per = 1e6 / static_cast<double>(contacts ? contacts : 1);
        state.counters["records/contact"] = static_cast<double>(delivered) / static_cast<double>(contacts ? contacts : 1);
        state.counters["driver us/contact"] = driverSeconds * per;
        state.counters["driver us/record"] = delivered ? driverSeconds * 1e6 / static_cast<double>(delivered) : -1.0;
        state.counters["engine us/contact"] = engineSeconds * per;
        state.counters["driver/engine"] = engineSeconds > 0 ? driverSeconds / engineSeconds : -1.0;
        for (EngineTable& t : engine) {
            if (t.index >= 0 && t.fox) FoxClose(t.index);
            if (t.index >= 0 && !t.fox) MdxClose(t.index);
            if (t.data >= 0) DataClose(t.data);
        }
    }
    StopEngine();
    d.TermPhysicalDatabase(message);
}

BENCHMARK(BM_EngineScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverFlatRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverFlatReadRecordOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverRangeMdx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverRangeNtx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactLookups)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
