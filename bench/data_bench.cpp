// Sequential reading of a large data file: record positioning alone, record
// positioning with every field taken, and a raw read of the same file in
// 16 KB blocks as the physical limit.
//
// The table: 1,000,000 records of 100 bytes (C, N, D, L and M fields), one
// record in 50 deleted, written once into a temporary directory. The data
// file is opened the way the driver opens it (read-only and shared, block
// buffer of 16383 / record length records); the "Alone" variants open it
// without sharing, which spares the record-count refresh before each read.
//
// The "InNtxOrder" and "InCdxOrder" scans read every record with every field
// in the order of an index on the first 10 bytes of NAME (an NTX file and a
// CDX tag written beside the table): records come physically scattered, as a
// report in index order reads them. Every benchmark reports the system calls
// it made per record ("calls/rec"), counted in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "FoxWriter.h"
#include "NtxWriter.h"
#include "SyscallCounter.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/FOX.h"
#include "c_all/NTX.h"

namespace {

constexpr int32_t kRecords = 1000000;
constexpr uint32_t kDriverMode = 0x0501;
constexpr uint32_t kAloneMode = 0x0101;

DbfWriter Layout() {
    DbfWriter w;
    w.field("NAME", 'C', 30).field("CITY", 'C', 20).field("AMOUNT", 'N', 12, 2).field("QTY", 'N', 7);
    w.field("BORN", 'D', 8).field("ACTIVE", 'L', 1).field("NOTES", 'M', 10).field("CODE", 'C', 11);
    return w;  // record length 100
}

uint64_t FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<uint64_t>(in.tellg());
}

struct Table {
    TempDir dir;
    std::string path;
    uint64_t size = 0;
    std::vector<NtxEntry> order;  // (NAME's first 10 bytes, record), sorted
};

// Writes the table once per process.
const Table& BigTable() {
    static std::unique_ptr<Table> table;
    if (table) return *table;
    table = std::make_unique<Table>();
    DbfWriter w = Layout();
    w.recordCount(kRecords);
    table->path = table->dir.file("BIG.DBF");
    std::ofstream out(table->path, std::ios::binary);
    std::vector<uint8_t> header = w.header();
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));

    const uint32_t recordLength = w.naturalRecordLength();
    std::vector<char> chunk;
    chunk.reserve(recordLength * 10000);
    char text[64];
    for (int32_t n = 1; n <= kRecords; ++n) {
        std::vector<uint8_t> r(recordLength, ' ');
        r[0] = n % 50 == 0 ? '*' : ' ';
        int len = std::snprintf(text, sizeof text, "Name %d", static_cast<int>(static_cast<int64_t>(n) * 7919 % 100000));
        std::memcpy(&r[1], text, static_cast<size_t>(len));
        table->order.push_back({std::string(reinterpret_cast<const char*>(&r[1]), 10), static_cast<uint32_t>(n)});
        len = std::snprintf(text, sizeof text, "City %d", n % 997);
        std::memcpy(&r[31], text, static_cast<size_t>(len));
        if (n % 11 != 0) {
            len = std::snprintf(text, sizeof text, "%12.2f", (n % 2 ? -1 : 1) * static_cast<double>(static_cast<int64_t>(n) * 37 % 1000000) / 100.0);
            std::memcpy(&r[51], text, 12);
        }
        len = std::snprintf(text, sizeof text, "%7d", n % 100000);
        std::memcpy(&r[63], text, 7);
        if (n % 13 != 0) {
            len = std::snprintf(text, sizeof text, "%04d%02d%02d", 1900 + n % 120, 1 + n % 12, 1 + n % 28);
            std::memcpy(&r[70], text, 8);
        }
        r[78] = "TF "[n % 3];
        if (n % 3 == 0) {
            len = std::snprintf(text, sizeof text, "%10d", n / 3);
            std::memcpy(&r[79], text, 10);
        }
        len = std::snprintf(text, sizeof text, "K%05d", n % 65536);
        std::memcpy(&r[89], text, static_cast<size_t>(len));
        chunk.insert(chunk.end(), r.begin(), r.end());
        if (chunk.size() >= recordLength * 10000u) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    chunk.push_back(0x1A);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.close();
    table->size = FileBytes(table->path);
    if (table->size != header.size() + static_cast<uint64_t>(recordLength) * kRecords + 1) std::abort();
    std::sort(table->order.begin(), table->order.end(), [](const NtxEntry& a, const NtxEntry& b) {
        return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    return *table;
}

// The NTX file and the CDX file (tag NAME) of the index order, written once.
const std::string& OrderIndex(bool cdx) {
    static std::string ntx, fox;
    std::string& path = cdx ? fox : ntx;
    if (!path.empty()) return path;
    const Table& table = BigTable();
    if (cdx) {
        FoxTagDef tag;
        tag.name = "NAME";
        tag.expression = "LEFT(NAME,10)";
        tag.keyLength = 10;
        tag.entries.reserve(table.order.size());
        for (const NtxEntry& e : table.order) tag.entries.push_back({e.key, e.record});
        path = table.dir.write("BIG.CDX", FoxBuildCdx({tag}));
    } else {
        NtxOptions o;
        o.keySize = 10;
        path = table.dir.write("BIG.NTX", NtxWriter(o).build(NtxBalanced(table.order, NtxWriter::MaxItems(10))));
    }
    return path;
}

// System calls per record of the run, beside the time.
void ReportCalls(benchmark::State& state, int64_t calls, int64_t records) {
    state.counters["calls/rec"] = calls < 0 || records == 0 ? -1.0 : static_cast<double>(calls) / records;
}

// Opens the table as the driver does and sizes its block buffer.
int32_t OpenTable(benchmark::State& state, uint32_t mode) {
    int32_t handle = -1;
    if (DataOpen(&handle, BigTable().path.c_str(), mode, nullptr) != XB_OK) {
        state.SkipWithError("open failed");
        return -1;
    }
    DataRecordInformation info = {};
    DataRecordInfo(handle, &info);
    int32_t capacity = 16383 / info.recordLength;
    DataBufferSize(handle, &capacity, 0);
    return handle;
}

void Report(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BigTable().size));
}

void GotoEveryRecord(benchmark::State& state, uint32_t mode) {
    StartEngine(255, 0x100);
    int32_t handle = OpenTable(state, mode);
    int64_t deleted = 0;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        for (int32_t n = 1; n <= kRecords; ++n) {
            int32_t rc = GotoRecord(handle, n);
            if (rc < 0) {
                state.SkipWithError("read failed");
                break;
            }
            deleted += rc == XB_W_DELETED;
        }
    }
    ReportCalls(state, calls.Stop(), static_cast<int64_t>(state.iterations()) * kRecords);
    benchmark::DoNotOptimize(deleted);
    Report(state);
    StopEngine();
}

void GotoAndGetEveryField(benchmark::State& state, uint32_t mode) {
    StartEngine(255, 0x100);
    SetDateFormat(15);
    int32_t handle = OpenTable(state, mode);
    DataRecordInformation info = {};
    DataRecordInfo(handle, &info);
    alignas(8) uint8_t out[64];
    uint64_t sink = 0;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        for (int32_t n = 1; n <= kRecords; ++n) {
            if (GotoRecord(handle, n) < 0) {
                state.SkipWithError("read failed");
                break;
            }
            for (int32_t f = 0; f < info.fieldCount; ++f) {
                if (GetField(handle, f, out) < 0) {
                    state.SkipWithError("field failed");
                    break;
                }
                sink += out[0];
            }
        }
    }
    ReportCalls(state, calls.Stop(), static_cast<int64_t>(state.iterations()) * kRecords);
    benchmark::DoNotOptimize(sink);
    Report(state);
    StopEngine();
}

// Every record with every field, in the order of the NTX file or CDX tag.
// The index is opened with the same mode as the table.
void ScanInIndexOrder(benchmark::State& state, bool cdx, uint32_t mode) {
    const std::string& indexPath = OrderIndex(cdx);
    StartEngine(255, 0x100);
    SetDateFormat(15);
    int32_t handle = OpenTable(state, mode);
    DataRecordInformation info = {};
    DataRecordInfo(handle, &info);
    int32_t index = -1, tag = -1;
    if (cdx) {
        if (FoxOpen(&index, indexPath.c_str(), mode & ~0xFFu) < 0 || FoxOpenTag(&tag, index, "NAME") < 0) {
            state.SkipWithError("cannot open the tag");
            return;
        }
    } else {
        if (NtxOpen(&index, indexPath.c_str(), mode & ~0xFFu) < 0) {
            state.SkipWithError("cannot open the index");
            return;
        }
        int32_t count = 4;
        NtxBufferCount(index, &count, 0);
    }
    alignas(8) uint8_t out[64];
    char key[16];
    uint64_t sink = 0;
    int64_t records = 0;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        int32_t record = 0;
        int32_t rc = cdx ? FoxFirst(tag, reinterpret_cast<uint8_t*>(key), &record) : NtxFirst(index, key, &record);
        while (rc == XB_OK) {
            if (GotoRecord(handle, record) < 0) {
                state.SkipWithError("read failed");
                break;
            }
            for (int32_t f = 0; f < info.fieldCount; ++f) {
                GetField(handle, f, out);
                sink += out[0];
            }
            ++records;
            rc = cdx ? FoxNext(tag, reinterpret_cast<uint8_t*>(key), &record) : NtxNext(index, key, &record);
        }
    }
    ReportCalls(state, calls.Stop(), records);
    if (records != static_cast<int64_t>(state.iterations()) * kRecords) state.SkipWithError("scan missed records");
    benchmark::DoNotOptimize(sink);
    Report(state);
    StopEngine();
}

void BM_ScanInNtxOrder_Driver(benchmark::State& state) { ScanInIndexOrder(state, false, kDriverMode); }
void BM_ScanInNtxOrder_Alone(benchmark::State& state) { ScanInIndexOrder(state, false, kAloneMode); }
void BM_ScanInCdxOrder_Driver(benchmark::State& state) { ScanInIndexOrder(state, true, kDriverMode); }
void BM_ScanInCdxOrder_Alone(benchmark::State& state) { ScanInIndexOrder(state, true, kAloneMode); }

void BM_GotoRecord_Driver(benchmark::State& state) { GotoEveryRecord(state, kDriverMode); }
void BM_GotoRecord_Alone(benchmark::State& state) { GotoEveryRecord(state, kAloneMode); }
void BM_GotoRecordGetField_Driver(benchmark::State& state) { GotoAndGetEveryField(state, kDriverMode); }
void BM_GotoRecordGetField_Alone(benchmark::State& state) { GotoAndGetEveryField(state, kAloneMode); }

void BM_RawRead16K(benchmark::State& state) {
    const Table& table = BigTable();
    std::vector<char> block(16384);
    uint64_t sink = 0;
    for (auto _ : state) {
        int fd = ::open(table.path.c_str(), O_RDONLY);
        ssize_t got;
        while ((got = ::read(fd, block.data(), block.size())) > 0) sink += static_cast<uint8_t>(block[0]);
        ::close(fd);
    }
    benchmark::DoNotOptimize(sink);
    Report(state);
}

BENCHMARK(BM_RawRead16K)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GotoRecord_Driver)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GotoRecord_Alone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GotoRecordGetField_Driver)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GotoRecordGetField_Alone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanInNtxOrder_Driver)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanInNtxOrder_Alone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanInCdxOrder_Driver)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanInCdxOrder_Alone)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
