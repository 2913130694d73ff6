// The report engine's contact lookups over a whole database directory (an
// actgen database, say), for two jobs the benchmarks cannot do:
//
//   lookup_digest DIR
//     For every contact of CONTACT.DBF, in record order, the whole lookup
//     sequence on the activities, the history (its MDX tag chosen) and the
//     notes, as driver_bench's contact lookups make it; every delivery goes
//     into one 64-bit digest: the answer, the got-record flag, the whole
//     record buffer (gaps included), its null flags and, for a note, the
//     joined text. A second pass wants every field in the raw buffer too.
//     Two builds of the driver that deliver the same bytes print the same
//     digests.
//
//   lookup_digest DIR --profile [ROUNDS]
//     The first pass alone (as driver_bench times it), ROUNDS times
//     (default 1), under a sampling profiler: a timer signal on the
//     process's CPU time records where the program stands and, through the
//     frame pointers, the calls it stands in. Prints the functions by their
//     own samples and by the samples they are on the stack for, and the
//     calls (caller -> callee) they stand in. Build with
//     -fno-omit-frame-pointer for those lists to mean anything; the
//     samples name functions through `nm` of each module. Samples that stand
//     at a module's system call entry are the system calls' time.
//     LOOKUP_NO_SAMPLES=1 runs the same without the profiler (to count the
//     system calls with strace -c, say).
//
//   lookup_digest DIR --engine [ROUNDS]
//     The engine-level floor that driver_bench sets beside the lookups (the
//     CONT_ID tags sought and stepped, each entry's record read), under the
//     profiler when ROUNDS is above 0.
#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DriverLibrary.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/FOX.h"
#include "c_all/MDX.h"

namespace {

// --- Digest -------------------------------------------------------------------

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void value(T v) {
        bytes(&v, sizeof v);
    }
};

// --- Contacts -------------------------------------------------------------------

// The contact numbers of CONTACT.DBF's live records, in record order.
std::vector<uint32_t> ContactIds(const std::string& directory) {
    std::vector<uint32_t> ids;
    StartEngine(255, 0x100);
    SetDateFormat(15);
    int32_t data = -1, field = -1, count = 0;
    if (DataOpen(&data, (directory + "/CONTACT.DBF").c_str(), 0x0501, nullptr) >= 0 &&
        DataFieldNumber(data, &field, "CONT_ID") >= 0 && DataRecordCount(data, &count) >= 0) {
        for (int32_t n = 1; n <= count; ++n) {
            if (GotoRecord(data, n) != XB_OK) continue;
            double id = 0;
            if (GetField(data, field, &id) >= 0) ids.push_back(static_cast<uint32_t>(id));
        }
        DataClose(data);
    }
    StopEngine();
    return ids;
}

// --- Lookups --------------------------------------------------------------------

// One linked table opened and prepared as driver_bench's contact lookups do.
struct LookupTable {
    Pull describer, chosen;
    Pull* p = nullptr;
    bool notes = false;
    LookupTable(DriverLibrary& d, const std::string& path, bool chosenOpen, bool isNotes, bool raw)
        : describer(d), chosen(d), notes(isNotes) {
        if (describer.openRecognised(path) != 0 || describer.describe() != 0 || describer.describeIndexes() != 0)
            return;
        p = &describer;
        if (chosenOpen) {
            PutU16(describer.indexes, kIndexListChosen, 0);
            if (chosen.openChosen(path, describer.indexes) != 0 || chosen.describe() != 0) {
                p = nullptr;
                return;
            }
            p = &chosen;
        }
        p->want([raw](int) { return raw; });
        if (p->initLookups(describer.indexes) != 0) p = nullptr;
    }
    // The sequence of one contact; each delivery into `digest` when given.
    int64_t lookUp(uint32_t contact, Digest* digest) {
        const double value = contact;
        int64_t delivered = 0;
        for (bool first = true;; first = false) {
            const Read r = p->lookup(&value, 'N', first);
            if (digest) {
                digest->value(r.answer);
                digest->value(r.got);
                if (r.answer != 0) digest->bytes(p->message, std::strlen(p->message));
            }
            if (r.got != 1) break;
            ++delivered;
            if (digest) {
                digest->bytes(p->record.data(), p->record.size());
                digest->bytes(p->recordNulls.data(), p->recordNulls.size() * sizeof(uint16_t));
                digest->bytes(p->raw_.data(), p->raw_.size());
                digest->bytes(p->rawNulls.data(), p->rawNulls.size() * sizeof(uint16_t));
            }
            if (notes) {
                bool fetched = false;
                uint32_t answer = 0;
                const std::string text = p->persistentMemo(U32(p->recordAt(p->columns[4]), 0), &fetched, &answer);
                if (digest) {
                    digest->value(answer);
                    digest->value(fetched);
                    digest->bytes(text.data(), text.size());
                }
            }
        }
        return delivered;
    }
};

struct Pass {
    std::vector<std::unique_ptr<LookupTable>> tables;
    bool open(DriverLibrary& d, const std::string& directory, bool raw) {
        tables.push_back(std::make_unique<LookupTable>(d, directory + "/ACTIVITY.ADB", false, false, raw));
        tables.push_back(std::make_unique<LookupTable>(d, directory + "/HISTORY.HDB", true, false, raw));
        tables.push_back(std::make_unique<LookupTable>(d, directory + "/NOTES.NDB", false, true, raw));
        for (const auto& t : tables)
            if (!t->p) return false;
        return true;
    }
};

// The engine-level floor of one table, as driver_bench times it: the
// CONT_ID tag sought by the contact's key, stepped while the key matches,
// each entry's record read.
struct EngineTable {
    int32_t data = -1, index = -1, tag = -1;
    bool fox = false;
    bool open(const std::string& table, const std::string& indexFile, bool compound) {
        fox = compound;
        if (DataOpen(&data, table.c_str(), 0x0501, nullptr) < 0) return false;
        if (fox)
            return FoxOpen(&index, indexFile.c_str(), 0x0500) >= 0 && FoxOpenTag(&tag, index, "CONT_ID") >= 0 &&
                   FoxSetKeyType(tag, 'C') >= 0;
        int32_t pages = 4;
        return MdxOpen(&index, indexFile.c_str(), 0x0500) >= 0 && MdxSetBufferCount(index, &pages, 0) >= 0 &&
               MdxOpenTag(&tag, index, "CONT_ID") >= 0;
    }
    int64_t lookUp(uint32_t contact) {
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, "%12u", contact);
        uint8_t key[16] = {};
        std::memcpy(key, wanted, 13);
        int64_t found = 0;
        int32_t record = 0;
        uint32_t mdxRecord = 0;
        int32_t rc = fox ? FoxSeek(tag, key, &record, 1) : MdxSeek(tag, key, &mdxRecord, 1);
        while (rc == XB_OK && std::memcmp(key, wanted, 12) == 0) {
            GotoRecord(data, fox ? record : static_cast<int32_t>(mdxRecord));
            ++found;
            rc = fox ? FoxNext(tag, key, &record) : MdxNext(tag, key, &mdxRecord);
        }
        return found;
    }
};

// --- Sampling profiler ----------------------------------------------------------

constexpr int kDepth = 24;
struct Sample {
    uintptr_t at[kDepth];
    int depth;
};
Sample* g_samples = nullptr;
size_t g_sampleCount = 0, g_sampleRoom = 0;
uintptr_t g_stackTop = 0;  // a frame of main: the walk stops there

bool Readable(uintptr_t frame, uintptr_t low, uintptr_t high) {
    return frame >= low && frame + 8 <= high && (frame & 3) == 0;
}

void OnSample(int, siginfo_t*, void* context) {
    if (g_sampleCount >= g_sampleRoom) return;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    Sample& s = g_samples[g_sampleCount++];
    s.depth = 0;
    s.at[s.depth++] = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
    const uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
    uintptr_t frame = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EBP]);
    const uintptr_t high = g_stackTop;
    while (s.depth < kDepth && Readable(frame, sp, high)) {
        const uintptr_t* f = reinterpret_cast<const uintptr_t*>(frame);
        s.at[s.depth++] = f[1];
        if (f[0] <= frame) break;
        frame = f[0];
    }
}

void StartSampling(size_t room, const void* top) {
    g_stackTop = reinterpret_cast<uintptr_t>(top);
    g_samples = static_cast<Sample*>(std::calloc(room, sizeof(Sample)));
    g_sampleRoom = g_samples ? room : 0;
    struct sigaction a = {};
    a.sa_sigaction = OnSample;
    a.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGPROF, &a, nullptr);
    itimerval t = {};
    t.it_interval.tv_usec = 1000;
    t.it_value.tv_usec = 1000;
    setitimer(ITIMER_PROF, &t, nullptr);
}

void StopSampling() {
    itimerval t = {};
    setitimer(ITIMER_PROF, &t, nullptr);
}

// The functions of one module, by their addresses in the module's file.
struct Symbols {
    std::vector<std::pair<uintptr_t, std::string>> byAddress;
    bool absolute = false;  // a program not built position-independent
    void load(const char* file, const void* base) {
        absolute = reinterpret_cast<const Elf32_Ehdr*>(base)->e_type == ET_EXEC;
        read(file, "");
        // A stripped module names its exported functions only.
        if (byAddress.empty()) read(file, "-D ");
        std::sort(byAddress.begin(), byAddress.end());
    }
    void read(const char* file, const char* option) {
        const std::string command = std::string("nm -C --defined-only ") + option + "'" + file + "' 2>/dev/null";
        FILE* f = popen(command.c_str(), "r");
        if (!f) return;
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            char* end = nullptr;
            const unsigned long address = std::strtoul(line, &end, 16);
            if (!end || end[0] != ' ' || !end[1] || end[2] != ' ') continue;
            const char type = static_cast<char>(end[1] | 0x20);
            if (type != 't' && type != 'w') continue;
            std::string name(end + 3);
            if (name.compare(0, 2, ".L") == 0) continue;  // a label inside a function
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            byAddress.emplace_back(address, name);
        }
        pclose(f);
    }
};

std::string NameOf(uintptr_t at, std::map<std::string, Symbols>& modules) {
    Dl_info info = {};
    if (!dladdr(reinterpret_cast<void*>(at), &info) || !info.dli_fname) return "?";
    std::string module = info.dli_fname;
    const size_t slash = module.find_last_of('/');
    const std::string shortName = slash == std::string::npos ? module : module.substr(slash + 1);
    auto found = modules.find(module);
    if (found == modules.end()) {
        found = modules.emplace(module, Symbols()).first;
        found->second.load(info.dli_fname, info.dli_fbase);
    }
    const Symbols& s = found->second;
    const uintptr_t address = s.absolute ? at : at - reinterpret_cast<uintptr_t>(info.dli_fbase);
    auto it = std::upper_bound(s.byAddress.begin(), s.byAddress.end(), std::make_pair(address, std::string("\xff")));
    if (it != s.byAddress.begin()) return (it - 1)->second + " [" + shortName + "]";
    if (info.dli_sname) return std::string(info.dli_sname) + " [" + shortName + "]";
    return shortName;
}

void PrintProfile() {
    std::map<std::string, Symbols> modules;
    std::map<uintptr_t, std::string> names;
    auto name = [&](uintptr_t at) -> const std::string& {
        auto it = names.find(at);
        if (it == names.end()) it = names.emplace(at, NameOf(at, modules)).first;
        return it->second;
    };
    std::map<std::string, size_t> self, inclusive;
    for (size_t i = 0; i < g_sampleCount; ++i) {
        const Sample& s = g_samples[i];
        ++self[name(s.at[0])];
        std::set<std::string> seen;
        // A return address lies just after its call: one byte back is in it.
        for (int k = 0; k < s.depth; ++k) seen.insert(name(k == 0 ? s.at[k] : s.at[k] - 1));
        for (const std::string& n : seen) ++inclusive[n];
    }
    auto print = [&](const char* title, const std::map<std::string, size_t>& counts) {
        std::vector<std::pair<size_t, std::string>> rows;
        for (const auto& c : counts) rows.emplace_back(c.second, c.first);
        std::sort(rows.rbegin(), rows.rend());
        std::printf("\n%s (of %zu samples)\n", title, g_sampleCount);
        for (size_t i = 0; i < rows.size() && i < 70; ++i)
            std::printf("%7zu %5.1f%%  %s\n", rows[i].first, 100.0 * static_cast<double>(rows[i].first) /
                                                              static_cast<double>(g_sampleCount ? g_sampleCount : 1),
                        rows[i].second.c_str());
    };
    // Where the samples that fall into modules without symbols of their own
    // stand, by 16-byte line of the module file.
    std::map<std::string, size_t> lines;
    for (size_t i = 0; i < g_sampleCount; ++i) {
        Dl_info info = {};
        const uintptr_t at = g_samples[i].at[0];
        if (!dladdr(reinterpret_cast<void*>(at), &info) || !info.dli_fname || std::strstr(info.dli_fname, "actdrv"))
            continue;
        char line[512];
        std::snprintf(line, sizeof line, "%s+0x%lx (stack %d)", info.dli_fname,
                      static_cast<unsigned long>((at - reinterpret_cast<uintptr_t>(info.dli_fbase)) & ~15ul),
                      g_samples[i].depth);
        ++lines[line];
    }
    print("own samples outside the driver, by place", lines);
    print("own samples", self);
    print("samples on the stack", inclusive);
    // The calls the samples stand in, caller first: where a callee's
    // samples come from.
    std::map<std::string, size_t> calls;
    for (size_t i = 0; i < g_sampleCount; ++i) {
        const Sample& s = g_samples[i];
        std::set<std::string> seen;
        for (int k = 0; k + 1 < s.depth; ++k)
            seen.insert(name(s.at[k + 1] - 1) + "  ->  " + name(k == 0 ? s.at[k] : s.at[k] - 1));
        for (const std::string& n : seen) ++calls[n];
    }
    print("calls on the stack", calls);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lookup_digest DIR [--profile [ROUNDS]]\n");
        return 2;
    }
    const std::string directory = argv[1];
    const bool profile = argc >= 3 && std::strcmp(argv[2], "--profile") == 0;
    const bool engine = argc >= 3 && std::strcmp(argv[2], "--engine") == 0;
    const int rounds = (profile || engine) && argc >= 4 ? std::atoi(argv[3]) : 1;
    const std::vector<uint32_t> ids = ContactIds(directory);
    if (ids.empty()) {
        std::fprintf(stderr, "lookup_digest: no contacts in %s\n", directory.c_str());
        return 1;
    }
    if (engine) {
        // The floor alone, under the profiler when ROUNDS is above 0.
        StartEngine(255, 0x100);
        SetDateFormat(15);
        EngineTable tables[3];
        if (!tables[0].open(directory + "/ACTIVITY.ADB", directory + "/ACTIVITY.adx", true) ||
            !tables[1].open(directory + "/HISTORY.HDB", directory + "/HISTORY.hdx", false) ||
            !tables[2].open(directory + "/NOTES.NDB", directory + "/NOTES.ndx", true)) {
            std::fprintf(stderr, "lookup_digest: the engine cannot open a linked table\n");
            return 1;
        }
        int64_t found = 0;
        if (rounds > 0) StartSampling(static_cast<size_t>(rounds) * 400000, &directory);
        for (int round = 0; round < (rounds > 0 ? rounds : 1); ++round)
            for (uint32_t id : ids)
                for (EngineTable& t : tables) found += t.lookUp(id);
        if (rounds > 0) {
            StopSampling();
            PrintProfile();
        }
        std::printf("engine: %zu contacts, %" PRId64 " entries\n", ids.size(), found);
        StopEngine();
        return 0;
    }
    DriverLibrary d;
    if (!d.load()) {
        std::fprintf(stderr, "lookup_digest: cannot load the driver\n");
        return 1;
    }
    char message[256];
    d.InitPhysicalDatabase(message);
    int status = 0;
    for (int raw = 0; raw <= (profile ? 0 : 1) && status == 0; ++raw) {
        Pass pass;
        if (!pass.open(d, directory, raw != 0)) {
            std::fprintf(stderr, "lookup_digest: cannot open a linked table\n");
            status = 1;
            break;
        }
        Digest digest;
        int64_t delivered[3] = {};
        if (profile && !std::getenv("LOOKUP_NO_SAMPLES")) StartSampling(static_cast<size_t>(rounds) * 400000, &directory);
        for (int round = 0; round < rounds; ++round)
            for (uint32_t id : ids)
                for (size_t t = 0; t < 3; ++t) delivered[t] += pass.tables[t]->lookUp(id, profile ? nullptr : &digest);
        if (profile) {
            StopSampling();
            PrintProfile();
        } else {
            std::printf("%s: %zu contacts, delivered %" PRId64 " activities, %" PRId64 " histories, %" PRId64
                        " notes; digest %016" PRIx64 "\n",
                        raw ? "record and raw buffers" : "record buffer", ids.size(), delivered[0], delivered[1],
                        delivered[2], digest.h);
        }
    }
    d.TermPhysicalDatabase(message);
    return status;
}
