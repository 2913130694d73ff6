// Clipper NTX key search on a generated index of 1,000,000 character keys
// (key size 10, full pages, four levels) with the driver's 4 page buffers:
// a full walk in key order and 100,000 random equal-key seeks. The first
// argument, "shared", is the open mode: 1 opens with 0x500 (read-only,
// shared: the driver's), which re-reads the header before every operation,
// as a shared file must; 0 opens with 0x100 (read-only, not shared) and shows
// the search alone. A second index of the same keys with at most 16 keys a
// page is five levels deep: the seeks run on both (second argument,
// "page_keys": keys a page, 0 for full pages). Each benchmark reports its system calls per
// key or per seek ("calls/key", "calls/seek"), counted in the same run, and
// a seek also the platform's reads per seek ("reads/seek") and the user CPU
// time per seek ("user us/seek": the engine's own work, the kernel's share
// of the reads left out).
#include <benchmark/benchmark.h>

#include <map>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "NtxWriter.h"
#include "SyscallCounter.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/NTX.h"

namespace {

constexpr int kKeys = 1000000;
constexpr int kSeeks = 100000;
constexpr uint32_t kSharedMode = 0x500;  // the driver's open
constexpr uint32_t kAloneMode = 0x100;

std::string KeyOf(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%09d", i * 3);
    return k;
}

// The index file with at most `perPage` keys a page (0: full pages),
// written once per run.
const std::string& IndexPath(int perPage) {
    static TempDir dir;
    static std::map<int, std::string> paths;
    std::string& path = paths[perPage];
    if (path.empty()) {
        std::vector<NtxEntry> entries;
        entries.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) entries.push_back({KeyOf(i), static_cast<uint32_t>(i + 1)});
        NtxOptions o;
        o.keySize = 10;
        path = dir.write("bench" + std::to_string(perPage) + ".ntx",
                         NtxWriter(o).build(NtxBalanced(entries, perPage ? perPage : NtxWriter::MaxItems(10))));
    }
    return path;
}

void ReportCalls(benchmark::State& state, const char* name, int64_t calls, int64_t items) {
    state.counters[name] = calls < 0 || items == 0 ? -1.0 : static_cast<double>(calls) / items;
}

int32_t OpenIndex(const benchmark::State& state) {
    StartEngine(255, 0x100);
    int32_t handle = -1;
    const int perPage = state.range(1);
    if (NtxOpen(&handle, IndexPath(perPage).c_str(), state.range(0) ? kSharedMode : kAloneMode) != XB_OK) return -1;
    int32_t count = 4;
    NtxBufferCount(handle, &count, 0);
    return handle;
}

void BM_NtxFullWalk(benchmark::State& state) {
    const int32_t handle = OpenIndex(state);
    if (handle < 0) {
        state.SkipWithError("cannot open the index");
        return;
    }
    char key[11];
    int32_t record = 0;
    int64_t keys = 0;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        SetLastResult(XB_OK);
        int32_t rc = NtxFirst(handle, key, &record);
        int32_t n = 0;
        while (rc == XB_OK) {
            ++n;
            rc = NtxNext(handle, key, &record);
        }
        if (n != kKeys) state.SkipWithError("walk did not see every key");
        keys += n;
        benchmark::DoNotOptimize(record);
    }
    ReportCalls(state, "calls/key", calls.Stop(), keys);
    state.SetItemsProcessed(keys);
    StopEngine();
}
BENCHMARK(BM_NtxFullWalk)
    ->ArgNames({"shared", "page_keys"})
    ->Args({1, 0})->Args({0, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NtxRandomSeeks(benchmark::State& state) {
    const int32_t handle = OpenIndex(state);
    if (handle < 0) {
        state.SkipWithError("cannot open the index");
        return;
    }
    std::mt19937 random(20240101);
    std::vector<std::string> wanted;
    wanted.reserve(kSeeks);
    for (int i = 0; i < kSeeks; ++i) wanted.push_back(KeyOf(static_cast<int>(random() % kKeys)));
    char key[11];
    int32_t record = 0;
    int64_t seeks = 0;
    const uint32_t readsBefore = FileCallCounts().reads;
    SyscallCounter calls;
    UserCpu user;
    calls.Start();
    user.Start();
    for (auto _ : state) {
        for (const std::string& w : wanted) {
            std::memcpy(key, w.c_str(), 11);
            if (NtxSeek(handle, key, &record, kSeekEqual) != XB_OK) state.SkipWithError("seek missed");
        }
        seeks += kSeeks;
        benchmark::DoNotOptimize(record);
    }
    const double userMicroseconds = user.StopMicroseconds();
    ReportCalls(state, "calls/seek", calls.Stop(), seeks);
    ReportCalls(state, "reads/seek", static_cast<int64_t>(FileCallCounts().reads - readsBefore), seeks);
    state.counters["user us/seek"] = seeks ? userMicroseconds / static_cast<double>(seeks) : -1.0;
    state.SetItemsProcessed(seeks);
    StopEngine();
}
BENCHMARK(BM_NtxRandomSeeks)
    ->ArgNames({"shared", "page_keys"})
    ->Args({1, 0})->Args({0, 0})->Args({1, 16})->Args({0, 16})
    ->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
