// dBASE key search speed on generated tags of 1,000,000 keys: a full walk
// with MdxFirst/MdxNext, and 100,000 random equal-key seeks, with the pool
// of 4 pages the driver sets and with the default 10.
//
// The index files are opened as the driver opens them (read-only, shared),
// so every operation also re-reads the header numbers and the tag's root;
// the ",unshared" variants open read-only without sharing, for comparison.
// Each benchmark reports its system calls per key or per seek ("calls/key",
// "calls/seek"), counted in the same run, and the platform's positioned
// reads per key or seek ("reads/key", "reads/seek": pages and header words
// read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MdxWriter.h"
#include "SyscallCounter.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "c_all/MDX.h"

namespace {

constexpr int kKeys = 1000000;
constexpr int kSeeks = 100000;

struct Tags {
    TempDir dir;
    std::string charPath;
    std::string numberPath;
    std::vector<std::vector<uint8_t>> charSearch;    // random stored keys
    std::vector<std::vector<uint8_t>> numberSearch;
};

Tags& Files() {
    static std::unique_ptr<Tags> tags;
    if (tags) return *tags;
    tags = std::make_unique<Tags>();
    std::mt19937 random(12345);
    {
        MdxTagDef s;
        s.name = "NAME";
        s.keyLength = 10;
        s.keys = NumberedCharKeys(kKeys, 10);
        for (int i = 0; i < kSeeks; ++i) {
            std::vector<uint8_t> k = s.keys[random() % kKeys].key;
            k.push_back(0);
            tags->charSearch.push_back(k);
        }
        tags->charPath = tags->dir.write("CHAR.MDX", BuildMdx({s}).bytes);
    }
    {
        MdxTagDef s;
        s.name = "AMOUNT";
        s.type = 'N';
        s.keyLength = 12;
        s.keys.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            std::vector<uint8_t> k(12);
            MdxNumberToKey(k.data(), i * 0.37 - 100000.0);
            s.keys.push_back({k, static_cast<uint32_t>(i + 1)});
        }
        for (int i = 0; i < kSeeks; ++i) tags->numberSearch.push_back(s.keys[random() % kKeys].key);
        tags->numberPath = tags->dir.write("NUMBER.MDX", BuildMdx({s}).bytes);
    }
    return *tags;
}

void Report(benchmark::State& state, const char* name, int64_t count, int64_t items) {
    state.counters[name] = count < 0 || items == 0 ? -1.0 : static_cast<double>(count) / items;
}

struct OpenTag {
    int32_t file = -1;
    int32_t tag = -1;
    OpenTag(const std::string& path, const char* name, int32_t pages, uint32_t mode) {
        StartEngine(255, 0x100);
        MdxOpen(&file, path.c_str(), mode);
        MdxSetBufferCount(file, &pages, 0);
        MdxOpenTag(&tag, file, name);
    }
    ~OpenTag() {
        MdxClose(file);
        StopEngine();
    }
};

// Args: 0 character / 1 numeric tag; pool pages; 1 shared (as the driver).
void Walk(benchmark::State& state) {
    Tags& t = Files();
    bool numeric = state.range(0) == 1;
    OpenTag open(numeric ? t.numberPath : t.charPath, numeric ? "AMOUNT" : "NAME", static_cast<int32_t>(state.range(1)),
                 state.range(2) ? 0x500 : 0x100);
    uint8_t key[16];
    uint32_t record = 0;
    int64_t keys = 0;
    const uint32_t readsBefore = FileCallCounts().reads;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        for (int32_t rc = MdxFirst(open.tag, key, &record); rc == 0; rc = MdxNext(open.tag, key, &record)) ++keys;
    }
    Report(state, "calls/key", calls.Stop(), keys);
    Report(state, "reads/key", static_cast<int64_t>(FileCallCounts().reads - readsBefore), keys);
    if (keys != state.iterations() * kKeys) state.SkipWithError("walk did not see every key");
    state.SetItemsProcessed(keys);
    state.SetLabel("keys");
}

void Seek(benchmark::State& state) {
    Tags& t = Files();
    bool numeric = state.range(0) == 1;
    OpenTag open(numeric ? t.numberPath : t.charPath, numeric ? "AMOUNT" : "NAME", static_cast<int32_t>(state.range(1)),
                 state.range(2) ? 0x500 : 0x100);
    const std::vector<std::vector<uint8_t>>& search = numeric ? t.numberSearch : t.charSearch;
    uint8_t key[16];
    uint32_t record = 0;
    int64_t found = 0, seeks = 0;
    const uint32_t readsBefore = FileCallCounts().reads;
    SyscallCounter calls;
    calls.Start();
    for (auto _ : state) {
        for (const std::vector<uint8_t>& k : search) {
            std::copy(k.begin(), k.end(), key);
            found += MdxSeek(open.tag, key, &record, 1) == 0;
            ++seeks;
        }
    }
    Report(state, "calls/seek", calls.Stop(), seeks);
    Report(state, "reads/seek", static_cast<int64_t>(FileCallCounts().reads - readsBefore), seeks);
    if (found != seeks) state.SkipWithError("a seek missed its key");
    state.SetItemsProcessed(seeks);
    state.SetLabel("seeks");
}

void WalkArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"numeric", "pages", "shared"});
    for (int numeric : {0, 1}) {
        b->Args({numeric, 4, 1});
        b->Args({numeric, 4, 0});
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

void SeekArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"numeric", "pages", "shared"});
    for (int numeric : {0, 1})
        for (int pages : {4, 10}) {
            b->Args({numeric, pages, 1});
            b->Args({numeric, pages, 0});
        }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(Walk)->Apply(WalkArgs);
BENCHMARK(Seek)->Apply(SeekArgs);

}  // namespace

BENCHMARK_MAIN();
