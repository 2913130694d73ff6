// FoxPro compound index (CDX) key search on a generated tag of 1,000,000
// character keys (key length 10) with the driver's buffer count: a full walk
// in key order with FoxFirst/FoxNext, and 100,000 random equal-key seeks. The
// first argument, "shared", is the open mode: 1 opens with 0x500 (read-only,
// shared: the driver's), 0 with 0x100 (read-only, not shared). The second,
// "node_keys", is the most keys a node holds (0: as many as fit, four
// levels; 32 gives a tree five levels deep).
// Each benchmark reports its system calls per key or per seek, counted in
// the same run, and a seek also the platform's reads per seek ("reads/seek")
// and its user CPU time ("user us/seek", the kernel's share left out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FoxWriter.h"
#include "SyscallCounter.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"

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

const std::string& IndexPath(int perNode) {
    static TempDir dir;
    static std::map<int, std::string> paths;
    std::string& path = paths[perNode];
    if (path.empty()) {
        FoxTagDef tag;
        tag.name = "KEY";
        tag.keyLength = 10;
        tag.leafKeys = perNode;
        tag.interiorKeys = perNode / 2;
        tag.entries.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) tag.entries.push_back({KeyOf(i), static_cast<uint32_t>(i + 1)});
        path = dir.write("bench" + std::to_string(perNode) + ".cdx", FoxBuildCdx({tag}));
    }
    return path;
}

void ReportCalls(benchmark::State& state, const char* name, int64_t calls, int64_t items) {
    state.counters[name] = calls < 0 || items == 0 ? -1.0 : static_cast<double>(calls) / items;
}

struct OpenTag {
    int32_t file = -1;
    int32_t tag = -1;
    explicit OpenTag(const benchmark::State& state) {
        StartEngine(255, 0x100);
        if (FoxOpen(&file, IndexPath(static_cast<int>(state.range(1))).c_str(),
                    state.range(0) ? kSharedMode : kAloneMode) < 0)
            return;
        int32_t count = 4;
        FoxSetBufferCount(file, &count, 0);
        FoxOpenTag(&tag, file, "KEY");
    }
    ~OpenTag() { StopEngine(); }
};

void BM_CdxFullWalk(benchmark::State& state) {
    OpenTag open(state);
    if (open.tag < 0) {
        state.SkipWithError("cannot open the tag");
        return;
    }
    uint8_t key[16];
    int32_t record = 0;
    int64_t keys = 0;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        int32_t n = 0;
        for (int32_t rc = FoxFirst(open.tag, key, &record); rc == XB_OK; rc = FoxNext(open.tag, key, &record)) ++n;
        if (n != kKeys) state.SkipWithError("walk did not see every key");
        keys += n;
    }
    ReportCalls(state, "calls/key", calls.Stop(), keys);
    state.SetItemsProcessed(keys);
}
BENCHMARK(BM_CdxFullWalk)
    ->ArgNames({"shared", "node_keys"})
    ->Args({1, 0})->Args({0, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CdxRandomSeeks(benchmark::State& state) {
    OpenTag open(state);
    if (open.tag < 0) {
        state.SkipWithError("cannot open the tag");
        return;
    }
    std::mt19937 random(20240101);
    std::vector<std::string> wanted;
    wanted.reserve(kSeeks);
    for (int i = 0; i < kSeeks; ++i) wanted.push_back(KeyOf(static_cast<int>(random() % kKeys)));
    uint8_t key[16];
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
            if (FoxSeek(open.tag, key, &record, 1) != XB_OK) state.SkipWithError("seek missed");
        }
        seeks += kSeeks;
    }
    const double userMicroseconds = user.StopMicroseconds();
    ReportCalls(state, "calls/seek", calls.Stop(), seeks);
    ReportCalls(state, "reads/seek", static_cast<int64_t>(FileCallCounts().reads - readsBefore), seeks);
    state.counters["user us/seek"] = seeks ? userMicroseconds / static_cast<double>(seeks) : -1.0;
    state.SetItemsProcessed(seeks);
}
BENCHMARK(BM_CdxRandomSeeks)
    ->ArgNames({"shared", "node_keys"})
    ->Args({1, 0})->Args({0, 0})->Args({1, 32})->Args({0, 32})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
