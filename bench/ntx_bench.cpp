// Clipper NTX key search on a generated index of 1,000,000 character keys
// (key size 10, full pages, four levels) with the driver's 4 page buffers:
// a full walk in key order and 100,000 random equal-key seeks. The argument is
// the open mode: 0x500 (read-only, shared: the driver's) re-reads the header
// before every operation, as a shared file must; 0x100 (read-only, not shared)
// shows the search alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "NtxWriter.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/NTX.h"

namespace {

constexpr int kKeys = 1000000;
constexpr int kSeeks = 100000;

std::string KeyOf(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%09d", i * 3);
    return k;
}

// The index file, written once per run.
const std::string& IndexPath() {
    static TempDir dir;
    static std::string path;
    if (path.empty()) {
        std::vector<NtxEntry> entries;
        entries.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) entries.push_back({KeyOf(i), static_cast<uint32_t>(i + 1)});
        NtxOptions o;
        o.keySize = 10;
        path = dir.write("bench.ntx", NtxWriter(o).build(NtxBalanced(entries, NtxWriter::MaxItems(10))));
    }
    return path;
}

int32_t OpenIndex(const benchmark::State& state) {
    StartEngine(255, 0x100);
    int32_t handle = -1;
    if (NtxOpen(&handle, IndexPath().c_str(), static_cast<uint32_t>(state.range(0))) != XB_OK) return -1;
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
    state.SetItemsProcessed(keys);
    StopEngine();
}
BENCHMARK(BM_NtxFullWalk)->Arg(0x500)->Arg(0x100)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    for (auto _ : state) {
        for (const std::string& w : wanted) {
            std::memcpy(key, w.c_str(), 11);
            if (NtxSeek(handle, key, &record, NTX_SEEK_EQUAL) != XB_OK) state.SkipWithError("seek missed");
        }
        seeks += kSeeks;
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(seeks);
    StopEngine();
}
BENCHMARK(BM_NtxRandomSeeks)->Arg(0x500)->Arg(0x100)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
