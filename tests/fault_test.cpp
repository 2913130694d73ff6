// Failures of the machine, answered. The test library (the driver built with
// the failure switch of c_win32/FAULT.h, loaded by name like the driver
// itself) makes the Nth call of one kind fail: a file open, a read (an error,
// or half the bytes), a size query, a seek, an engine or a driver allocation,
// a global block, a write of the note-list file; once, or from then on.
//
// The sweep runs the report engine's whole sequence over every table of a
// small ACT! database once without a failure, counting the calls of each
// kind, and then once for every kind, every N up to that count and every way
// of failing. Each run must answer only what the exports document (0; 1
// with a message; 2; 7), never pass a failure off as success (what it
// delivered is what the clean run delivered, all of it when every answer was
// 0, and the first part of it otherwise), let the table close with 0, give
// back everything it held, and leave the table to be read exactly again.
//
// For looking into a failure: FAULT_SWEEP_TABLE (a file name),
// FAULT_SWEEP_KIND (a kind's number) and FAULT_SWEEP_N narrow the sweep;
// FAULT_SWEEP_REPORTS sets how many failing runs a table reports (12);
// FAULT_SWEEP_ITEMS prints what a failing run and the clean run delivered.
//
// Then every export that allocates is made to fail each of its allocations
// in turn: it answers 2 and holds nothing more than before the call.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "Fixtures.h"
#include "TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
// Thousands of runs of the sequence: under qemu-i386 the default quarantine
// of the 32-bit AddressSanitizer fills the emulated address space with freed
// blocks (as in the long-run test). A small quarantine keeps every check.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

#if defined(_WIN32)
constexpr char kFaultLibraryFile[] = "actdrv_faults.dll";
#else
constexpr char kFaultLibraryFile[] = "libactdrv_faults.so";
#endif

// The kinds of calls and the ways of failing, as the test library numbers
// them (c_win32/FAULT.h).
enum Kind : int32_t { kOpen, kRead, kSize, kSeek, kEngineAlloc, kDriverAlloc, kGlobalAlloc, kWrite, kKinds };
const char* const kKindNames[kKinds] = {"open",         "read",         "size query",   "seek",
                                        "engine alloc", "driver alloc", "global alloc", "write"};
constexpr uint32_t kOnce = 0, kFromThenOn = 1, kShort = 2;

// What the test library reports as held (FaultSwitchHeld's order).
constexpr int kHeldCount = 6;
const char* const kHeldNames[kHeldCount] = {"driver blocks", "engine blocks", "engine handles",
                                            "global blocks", "open files",    "note-list files"};
struct Held {
    int32_t v[kHeldCount] = {};
    bool operator==(const Held& o) const {
        for (int i = 0; i < kHeldCount; ++i)
            if (v[i] != o.v[i]) return false;
        return true;
    }
    std::string text() const {
        std::ostringstream s;
        for (int i = 0; i < kHeldCount; ++i) s << kHeldNames[i] << " " << v[i] << (i + 1 < kHeldCount ? ", " : "");
        return s.str();
    }
};

// The test library with the switch's exports.
class FaultDriver {
public:
    bool load() {
        if (!d.load(kFaultLibraryFile)) return false;
        set_ = d.other<SetFn>("FaultSwitchSet");
        count_ = d.other<CountFn>("FaultSwitchCount");
        failed_ = d.other<FailedFn>("FaultSwitchFailed");
        held_ = d.other<HeldFn>("FaultSwitchHeld");
        fetchName_ = d.other<FetchNameFn>("FetchDatabaseName");
        freeName_ = d.other<FetchNameFn>("FreeDatabaseName");
        return set_ && count_ && failed_ && held_ && fetchName_ && freeName_;
    }
    void arm(int32_t kind, uint32_t nth, uint32_t how) { set_(kind, nth, how); }
    void disarm() { set_(-1, 0, 0); }
    uint32_t calls(int32_t kind) { return count_(kind); }
    uint32_t failed() { return failed_(); }
    Held held() {
        Held h;
        held_(h.v);
        return h;
    }
    uint32_t FetchDatabaseName(char** name, char* message) { return fetchName_(name, message); }
    uint32_t FreeDatabaseName(char** name, char* message) { return freeName_(name, message); }

    DriverLibrary d;

private:
    typedef void(DRIVER_CALL* SetFn)(int32_t, uint32_t, uint32_t);
    typedef uint32_t(DRIVER_CALL* CountFn)(int32_t);
    typedef uint32_t(DRIVER_CALL* FailedFn)();
    typedef void(DRIVER_CALL* HeldFn)(int32_t*);
    typedef uint32_t(DRIVER_CALL* FetchNameFn)(char**, char*);
    SetFn set_ = nullptr;
    CountFn count_ = nullptr;
    FailedFn failed_ = nullptr;
    HeldFn held_ = nullptr;
    FetchNameFn fetchName_ = nullptr, freeName_ = nullptr;
};


size_t FilesIn(const std::string& directory) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
        (void)e;
        ++n;
    }
    return n;
}

// --- One run of the report engine's sequence over one table -------------------

struct TableCase {
    const char* file;
    bool lookups;  // looked up by contact number (or group number, for the group file)
    bool chosen;   // the lookups need the chosen-index open (an MDX tag)
    bool notes;    // the notes table: each lookup gathers a note group
    bool range;    // a range of values on the NAME tag, through the chosen-index open
    // Read in the second database, whose notes hold the shapes of real ones
    // (deleted first entries, notes of contacts that do not exist) and span
    // more blocks, so that a lookup's first entry is read from the file.
    bool strays = false;
};

const TableCase kTables[] = {
    {"CONTACT.DBF", false, false, false, true}, {"ACTIVITY.ADB", true, false, false, false},
    {"HISTORY.HDB", true, true, false, false},  {"EMAIL.EDB", true, false, false, false},
    {"GROUPS.GRP", true, true, false, false},   {"NOTES.NDB", true, false, true, false},
    {"GROUPS.MUD", true, false, false, false},  {"NOTES.NDB", true, false, true, false, true},
};

// A non-zero answer, or an open that did not recognise the table.
struct Answer {
    std::string step;
    uint32_t answer;
    std::string message;
};

// What a run delivered, phase by phase, and how it was answered.
struct Outcome {
    std::map<std::string, std::vector<std::string>> items;
    std::vector<Answer> answers;
    std::vector<std::string> faults;  // what the run did that no export may do
    std::map<std::string, bool> failedPhase;
};

class Sequence {
public:
    Sequence(FaultDriver& f, const std::string& directory, const ActDatabase& db, const TableCase& table)
        : f_(f), directory_(directory), db_(db), table_(table) {}

    // The whole sequence: open, describe, count, read flat with every memo,
    // a range, lookups with their note groups, close.
    Outcome run() {
        Outcome r;
        run_ = &r;
        {
            Pull p(f_.d);
            if (open(p)) {
                phase_ = "describe";
                bool described = step("describe fields", p.describe(), p.message);
                if (described) r.items[phase_].push_back(Fields(p));
                if (described) described = step("describe indexes", p.describeIndexes(), p.message);
                if (described) {
                    r.items[phase_].push_back(Indexes(p));
                    phase_ = "count";
                    uint32_t count = 0;
                    if (step("count", f_.d.NRecurringRecordsToRead(p.slot, &count, p.message), p.message))
                        r.items[phase_].push_back("count " + std::to_string(count));
                    phase_ = "flat";
                    flat(p);
                    if (table_.range) {
                        phase_ = "range";
                        range(p);
                    }
                    if (table_.lookups) {
                        phase_ = "lookups";
                        lookups(p);
                    }
                }
                phase_ = "close";
                close(p);
            }
        }
        run_ = nullptr;
        return r;
    }

    // A fresh open and a flat read with every memo, as the first phases of
    // a run.
    Outcome reread() {
        Outcome r;
        run_ = &r;
        {
            Pull p(f_.d);
            if (open(p)) {
                phase_ = "describe";
                if (step("describe fields", p.describe(), p.message)) {
                    r.items[phase_].push_back(Fields(p));
                    phase_ = "flat";
                    p.want([](int i) { return i % 3 == 0; });
                    readFlat(p, nullptr, nullptr);
                }
                phase_ = "close";
                close(p);
            }
        }
        run_ = nullptr;
        return r;
    }

private:
    // Records a step's answer; true when it answered 0.
    bool step(const std::string& name, uint32_t answer, const char* message) {
        if (answer == 0) return true;
        run_->answers.push_back({phase_ + ": " + name, answer, message});
        run_->failedPhase[phase_] = true;
        if (answer != 1 && answer != 2 && answer != 7)
            run_->faults.push_back(phase_ + ": " + name + " answered " + std::to_string(answer));
        if (answer == 1 && message[0] == '\0')
            run_->faults.push_back(phase_ + ": " + name + " answered 1 without a message");
        return false;
    }
    void mustAnswerZero(const std::string& name, uint32_t answer, const char* message) {
        if (answer != 0)
            run_->faults.push_back(phase_ + ": " + name + " answered " + std::to_string(answer) + " (" + message +
                                   ")");
    }

    bool open(Pull& p) {
        phase_ = "open";
        if (!step("open", p.openRecognised(directory_ + "/" + table_.file), p.message)) return false;
        if (!p.recognised) {
            // An open or a read of the header that fails leaves the path
            // unrecognised: the report engine is told that nothing was opened.
            run_->answers.push_back({"open: not recognised", 0, ""});
            run_->failedPhase[phase_] = true;
            if (p.slot != 0) run_->faults.push_back("open: not recognised, yet a record was handed out");
            p.slot = 0;
            return false;
        }
        run_->items[phase_].push_back(p.tableName);
        return true;
    }

    void close(Pull& p) {
        if (p.indexes) mustAnswerZero("free index list", f_.d.FreeDataFileIndexInfo(&p.indexes, p.message), p.message);
        if (p.fields) mustAnswerZero("free field list", f_.d.FreeDataFileInfo(&p.fields, p.message), p.message);
        p.indexes = p.fields = nullptr;
        if (p.slot) mustAnswerZero("close", f_.d.CloseDataFile(&p.slot, p.message), p.message);
        p.slot = 0;
    }

    void flat(Pull& p) {
        p.want([](int i) { return i % 3 == 0; });
        uint16_t isTable = 0;
        readFlat(p, nullptr, &isTable);
    }

    // Reads from the first record to the end, each memo fetched; ends
    // reading. `list` is the index list of a chosen-index open.
    void readFlat(Pull& p, const void* rangeSpec, void* list) {
        uint16_t isTable = 0;
        const uint32_t init = list ? p.initWith(list, rangeSpec, &isTable) : p.init(rangeSpec, &isTable);
        if (step("init", init, p.message)) {
            uint32_t skipped = 0, records = 0;
            Read r = p.first();
            for (; r.answer == 0 && r.got == 1 && records < 10000; r = p.next(), ++records) {
                skipped += r.skipped;
                std::string item;
                if (!recordItem(p, false, &item)) break;
                run_->items[phase_].push_back(item);
            }
            if (step("read", r.answer, p.message) && r.got == 0)
                run_->items[phase_].push_back("end, skipped " + std::to_string(skipped + r.skipped));
        }
        mustAnswerZero("term", p.term(), p.message);
    }

    void range(Pull& p) {
        // The NAME tag (entry 1) of the contacts' MDX, chosen.
        uint8_t* list = static_cast<uint8_t*>(p.indexes);
        if (U16(list, kIndexListCount) < 2) {
            run_->faults.push_back("range: the index list has no NAME tag");
            return;
        }
        ChooseIndex(list, 1);
        PutU16(static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + kIndexDescSize, kIndexKind, 2);
        Pull q(f_.d);
        if (!step("open chosen", q.openChosen(directory_ + "/" + table_.file, list), q.message)) return;
        if (step("describe", q.describe(), q.message)) {
            q.want([](int i) { return i % 4 == 0; });
            RangeBytes bounds(kHostString, "A", 1, "R", 1);
            readFlat(q, bounds.bytes, list);
        }
        close(q);
    }

    void lookups(Pull& p) {
        Pull q(f_.d);
        Pull* l = &p;
        if (table_.chosen) {
            ChooseIndex(p.indexes, 0);
            if (!step("open chosen", q.openChosen(directory_ + "/" + table_.file, p.indexes), q.message)) return;
            if (!step("describe", q.describe(), q.message)) {
                close(q);
                return;
            }
            l = &q;
        }
        l->want([](int i) { return i == 1; });
        if (step("init", l->initLookups(p.indexes), l->message)) {
            std::vector<uint32_t> keys;
            if (std::string(table_.file) == "GROUPS.MUD") {
                for (const ActGroupInfo& g : db_.groupInfo) keys.push_back(g.groupId);
            } else {
                keys = db_.contactIds;
            }
            keys.push_back(1);  // nobody
            bool going = true;
            for (size_t k = 0; k < keys.size() && going; ++k) {
                const double value = keys[k];
                Read r = l->lookup(&value, 'N', true);
                size_t matches = 0;
                for (; r.answer == 0 && r.got == 1 && matches < 1000; r = l->lookup(&value, 'N', false), ++matches) {
                    std::string item;
                    if (!recordItem(*l, table_.notes, &item)) {
                        going = false;
                        break;
                    }
                    run_->items[phase_].push_back(std::to_string(keys[k]) + ": " + item);
                }
                if (going && !step("lookup", r.answer, l->message)) going = false;
                if (going) run_->items[phase_].push_back(std::to_string(keys[k]) + ": end");
            }
        }
        mustAnswerZero("term", l->term(), l->message);
        if (l == &q) close(q);
    }

    // The delivered record as bytes, every memo with its text; false when a
    // memo fetch failed (its answer recorded).
    bool recordItem(Pull& p, bool notes, std::string* item) {
        std::string s;
        for (const Column& c : p.columns) {
            const uint8_t* at = p.recordAt(c);
            const bool noteSlot = notes && c.field == 4;
            if (!noteSlot) s.append(reinterpret_cast<const char*>(at), c.hostLength);
            s += static_cast<char>(p.recordNulls[static_cast<size_t>(c.recordFlag)] & 0xFF);
            if (c.raw) {
                s.append(reinterpret_cast<const char*>(p.rawAt(c)), c.width + 16u);
                s += static_cast<char>(p.rawNulls[static_cast<size_t>(c.rawFlag)] & 0xFF);
            }
            if ((c.hostType == kHostMemo && c.type == 'M') || noteSlot) {
                bool fetched = false;
                uint32_t answer = 9;
                const std::string text = p.persistentMemo(U32(at, 0), &fetched, &answer);
                if (!step("memo", answer, p.message)) return false;
                s += fetched ? "[" + text + "]" : "[none]";
            }
            s += '|';
        }
        *item = s;
        return true;
    }

    static std::string Fields(Pull& p) {
        std::string s;
        for (int i = 0; i < p.fieldCount(); ++i) {
            const uint8_t* d = p.desc(i);
            s += std::string(Text(d, kFieldName)) + ":" + std::to_string(U16(d, kFieldHostType)) + "/" +
                 std::to_string(U16(d, kFieldHostLength)) + "/" + std::to_string(U16(d, kFieldWidth)) + " ";
        }
        return s;
    }
    static std::string Indexes(Pull& p) {
        std::string s;
        const uint16_t count = U16(p.indexes, kIndexListCount);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* e = static_cast<const uint8_t*>(Ptr(p.indexes, kIndexListEntries)) + i * kIndexDescSize;
            const char* expression = Text(e, kIndexExpression);
            const char* file = Text(e, kIndexFile);
            const char* tag = Text(e, kIndexTag);
            s += std::to_string(U16(e, kIndexKind)) + " " + std::to_string(U16(e, kIndexKeyLength)) + " " +
                 (expression ? expression : "-") + " " + (file ? file : "-") + " " + (tag ? tag : "-") + "; ";
        }
        return s;
    }

    FaultDriver& f_;
    std::string directory_;
    const ActDatabase& db_;
    const TableCase& table_;
    Outcome* run_ = nullptr;
    std::string phase_;
};

// The checks of one run against the clean run; "" when it passed.
std::string Judge(const Outcome& run, const Outcome& clean) {
    std::ostringstream why;
    for (const std::string& f : run.faults) why << f << "; ";
    bool failed = !run.answers.empty();
    for (const auto& phase : run.items) {
        const auto it = clean.items.find(phase.first);
        const std::vector<std::string> none;
        const std::vector<std::string>& expected = it == clean.items.end() ? none : it->second;
        const bool phaseFailed = run.failedPhase.count(phase.first) != 0;
        const std::vector<std::string>& got = phase.second;
        if (got.size() > expected.size()) {
            why << phase.first << ": " << got.size() << " items delivered, " << expected.size() << " in the clean run; ";
            continue;
        }
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expected[i]) {
                why << phase.first << ": item " << i << " differs from the clean run's; ";
                break;
            }
        }
        if (!phaseFailed && got.size() != expected.size())
            why << phase.first << ": " << got.size() << " of " << expected.size()
                << " items delivered, every answer 0; ";
    }
    if (!failed) {
        for (const auto& phase : clean.items)
            if (run.items.count(phase.first) == 0) why << phase.first << ": nothing delivered, every answer 0; ";
    }
    return why.str();
}

std::string Answers(const Outcome& run) {
    std::string s;
    for (const Answer& a : run.answers) s += a.step + " -> " + std::to_string(a.answer) + " " + a.message + "; ";
    return s;
}

// An item with its unprintable bytes as dots, for reading a failure.
std::string Printable(const std::string& s) {
    std::string out;
    for (char c : s) out += (c >= 32 && c < 127) ? c : '.';
    return out;
}

// How many failing runs a table reports in full (FAULT_SWEEP_REPORTS raises it).
int MaxReports() {
    const char* v = std::getenv("FAULT_SWEEP_REPORTS");
    return v ? std::atoi(v) : 12;
}

class FaultSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.load()) << "the test library " << kFaultLibraryFile << " with the switch's exports";
        db = WriteActDatabase({dir.path(), 3, 3});
        strays = WriteActDatabase({strayDir.path(), 3, 8, true});
#if defined(_WIN32)
        tmp.reset(new ScopedEnvironment("TMP", temp.path()));
        tmp2.reset(new ScopedEnvironment("TEMP", temp.path()));
#else
        tmp.reset(new ScopedEnvironment("TMPDIR", temp.path()));
#endif
        ASSERT_EQ(0u, f.d.InitPhysicalDatabase(message)) << message;
    }
    void TearDown() override {
        if (f.d.TermPhysicalDatabase) f.d.TermPhysicalDatabase(message);
    }

    FaultDriver f;
    TempDir dir, strayDir, temp;
    ActDatabase db, strays;
    std::unique_ptr<ScopedEnvironment> tmp, tmp2;
    char message[256] = "";
};

// The ways each kind fails: reads and writes also deliver half the bytes.
std::vector<uint32_t> Ways(int32_t kind) {
    if (kind == kRead || kind == kWrite) return {kOnce, kFromThenOn, kOnce | kShort, kFromThenOn | kShort};
    return {kOnce, kFromThenOn};
}

std::string WayName(uint32_t how) {
    std::string s = (how & kShort) ? "half the bytes" : "fails";
    return s + ((how & kFromThenOn) ? ", from then on" : ", once");
}

TEST_F(FaultSweep, EveryFailureOfEveryCallOfTheSequenceIsAnswered) {
    size_t points = 0, runs = 0;
    const char* only = std::getenv("FAULT_SWEEP_TABLE");
    const char* onlyKind = std::getenv("FAULT_SWEEP_KIND");
    const char* onlyN = std::getenv("FAULT_SWEEP_N");
    for (const TableCase& table : kTables) {
        if (only && std::string(only) != table.file) continue;
        const std::string name = std::string(table.file) + (table.strays ? " (stray notes)" : "");
        SCOPED_TRACE(name);
        Sequence sequence(f, table.strays ? strayDir.path() : dir.path(), table.strays ? strays : db, table);
        const Held start = f.held();
        f.disarm();
        const Outcome clean = sequence.run();
        uint32_t calls[kKinds];
        for (int32_t k = 0; k < kKinds; ++k) calls[k] = f.calls(k);
        ASSERT_TRUE(clean.answers.empty()) << Answers(clean);
        ASSERT_TRUE(clean.faults.empty()) << clean.faults.front();
        ASSERT_EQ(start.text(), f.held().text());
        ASSERT_GT(clean.items.at("flat").size(), 1u);
        ASSERT_GT(calls[kRead], 0u);
        ASSERT_GT(calls[kDriverAlloc], 0u);
        const Outcome cleanReread = sequence.reread();
        ASSERT_TRUE(cleanReread.answers.empty()) << Answers(cleanReread);

        std::ostringstream counts;
        size_t tablePoints = 0;
        int reported = 0;
        for (int32_t kind = 0; kind < kKinds; ++kind) {
            counts << kKindNames[kind] << " " << calls[kind] << ", ";
            if (onlyKind && std::atoi(onlyKind) != kind) continue;
            for (uint32_t how : Ways(kind)) {
                for (uint32_t n = 1; n <= calls[kind]; ++n) {
                    if (onlyN && std::atoi(onlyN) != static_cast<int>(n)) continue;
                    ++tablePoints;
                    f.arm(kind, n, how);
                    const Outcome run = sequence.run();
                    const uint32_t fired = f.failed();
                    f.disarm();
                    ++runs;
                    std::string why = Judge(run, clean);
                    if (fired == 0) why += "the call never failed; ";
                    const Held after = f.held();
                    if (!(after == start)) why += "held afterwards: " + after.text() + " (at the start " + start.text() + "); ";
                    if (FilesIn(temp.path()) != 0) why += "a note-list file was left behind; ";
                    const Outcome again = sequence.reread();
                    if (!again.answers.empty() || Judge(again, cleanReread) != "")
                        why += "the table did not read exactly again: " + Answers(again) + Judge(again, cleanReread);
                    if (!why.empty() && std::getenv("FAULT_SWEEP_ITEMS")) {
                        for (const auto& phase : run.items)
                            for (size_t i = 0; i < phase.second.size(); ++i)
                                std::cout << phase.first << " " << i << " " << Printable(phase.second[i]) << "\n";
                        for (const auto& phase : clean.items)
                            for (size_t i = 0; i < phase.second.size(); ++i)
                                std::cout << "clean " << phase.first << " " << i << " " << Printable(phase.second[i]) << "\n";
                    }
                    if (!why.empty() && reported++ < MaxReports()) {
                        ADD_FAILURE() << kKindNames[kind] << " #" << n << " " << WayName(how) << ": " << why
                                      << "\n  answers: " << Answers(run);
                    }
                }
            }
        }
        points += tablePoints;
        std::cout << "[ sweep    ] " << name << ": " << tablePoints << " points (calls: " << counts.str()
                  << ")" << std::endl;
    }
    std::cout << "[ sweep    ] " << points << " points, " << runs << " runs of the whole sequence" << std::endl;
}


// --- Answer 2: every export that allocates, with each of its allocations failing ---

// The state one case works on: a table opened, described and prepared as
// far as the export under test needs.
struct Stage {
    explicit Stage(FaultDriver& f) : p(f.d), q(f.d) {}
    Pull p, q;
    char* name = nullptr;
    uint32_t pending = 0;
    char* text = nullptr;
};

struct MemoryCase {
    const char* name;
    int32_t kind;  // kDriverAlloc or kGlobalAlloc
    std::function<void(Stage&, const std::string&)> prepare;
    std::function<uint32_t(Stage&, const std::string&)> call;
    std::function<void(Stage&)> release;  // what the call handed out on success
    // The recognising opens keep the record of a table whose index or memo
    // step failed, for the report engine to close.
    bool keepsRecord = false;
};

void Opened(Stage& s, const std::string& path) {
    ASSERT_EQ(0u, s.p.openRecognised(path)) << s.p.message;
}
void Described(Stage& s, const std::string& path) {
    Opened(s, path);
    ASSERT_EQ(0u, s.p.describe()) << s.p.message;
    ASSERT_EQ(0u, s.p.describeIndexes()) << s.p.message;
    s.p.want([](int i) { return i % 2 == 0; });
}
void Close(Stage& s) {
    if (s.p.slot) s.p.d_.CloseDataFile(&s.p.slot, s.p.message);
    s.p.slot = 0;
}

class FaultMemory : public FaultSweep {};

TEST_F(FaultMemory, EveryExportThatAllocatesAnswersTwoAndHoldsNothing) {
    const std::vector<MemoryCase> cases = {
        {"FetchDatabaseName", kDriverAlloc, [](Stage&, const std::string&) {},
         [this](Stage& s, const std::string&) { return f.FetchDatabaseName(&s.name, message); },
         [this](Stage& s) { f.FreeDatabaseName(&s.name, message); }},
        {"OpenDataFileIfRecognizedVer14", kDriverAlloc, [](Stage&, const std::string&) {},
         [](Stage& s, const std::string& dir) { return s.p.openRecognised(dir + "/CONTACT.DBF"); }, Close, true},
        {"OpenDataAndIndexFileIfRecogVer14", kDriverAlloc, [](Stage&, const std::string&) {},
         [](Stage& s, const std::string& dir) {
             char table[64] = "";
             char* buffer = table;
             return s.p.d_.OpenDataAndIndexFileIfRecogVer14((dir + "/NOTES.NDB").c_str(), 0, &s.p.recognised,
                                                             &s.p.slot, &buffer, s.p.message);
         },
         Close, true},
        {"OpenDataFileAndIndexChoice", kDriverAlloc,
         [](Stage& s, const std::string& dir) {
             Described(s, dir + "/HISTORY.HDB");
             ChooseIndex(s.p.indexes, 0);
         },
         [](Stage& s, const std::string& dir) { return s.q.openChosen(dir + "/HISTORY.HDB", s.p.indexes); },
         [](Stage& s) {
             s.q.d_.CloseDataFile(&s.q.slot, s.q.message);
             s.q.slot = 0;
         }},
        {"FetchDataFileInfo", kDriverAlloc,
         [](Stage& s, const std::string& dir) { Opened(s, dir + "/CONTACT.DBF"); },
         [](Stage& s, const std::string&) { return s.p.describe(); },
         [](Stage& s) {
             s.p.d_.FreeDataFileInfo(&s.p.fields, s.p.message);
             s.p.fields = nullptr;
         }},
        {"FetchDataFileInfo (notes)", kDriverAlloc,
         [](Stage& s, const std::string& dir) { Opened(s, dir + "/NOTES.NDB"); },
         [](Stage& s, const std::string&) { return s.p.describe(); },
         [](Stage& s) {
             s.p.d_.FreeDataFileInfo(&s.p.fields, s.p.message);
             s.p.fields = nullptr;
         }},
        {"FetchDataFileIndexInfo", kDriverAlloc,
         [](Stage& s, const std::string& dir) {
             Opened(s, dir + "/CONTACT.DBF");
             ASSERT_EQ(0u, s.p.describe()) << s.p.message;
         },
         [](Stage& s, const std::string&) { return s.p.describeIndexes(); },
         [](Stage& s) {
             s.p.d_.FreeDataFileIndexInfo(&s.p.indexes, s.p.message);
             s.p.indexes = nullptr;
         }},
        {"InitDataFileForReadingVer11 (range)", kDriverAlloc,
         [](Stage& s, const std::string& dir) {
             Described(s, dir + "/CONTACT.DBF");
             ChooseIndex(s.p.indexes, 1);
             ASSERT_EQ(0u, s.q.openChosen(dir + "/CONTACT.DBF", s.p.indexes)) << s.q.message;
             ASSERT_EQ(0u, s.q.describe()) << s.q.message;
             s.q.want([](int i) { return i % 4 == 0; });
         },
         [](Stage& s, const std::string&) {
             RangeBytes bounds(kHostString, "A", 1, "R", 1);
             uint16_t isTable = 0;
             return s.q.initWith(s.p.indexes, bounds.bytes, &isTable);
         },
         [](Stage& s) { s.q.term(); }},
        {"InitDataFileAndIndexForReading2", kDriverAlloc,
         [](Stage& s, const std::string& dir) { Described(s, dir + "/ACTIVITY.ADB"); },
         [](Stage& s, const std::string&) { return s.p.initLookups(s.p.indexes); },
         [](Stage& s) { s.p.term(); }},
        {"InitDataFileAndIndexForReading2 (group file)", kDriverAlloc,
         [](Stage& s, const std::string& dir) { Described(s, dir + "/GROUPS.MUD"); },
         [](Stage& s, const std::string&) { return s.p.initLookups(s.p.indexes); },
         [](Stage& s) { s.p.term(); }},
        {"NRecurringRecordsToRead (group file)", kDriverAlloc,
         [](Stage& s, const std::string& dir) { Described(s, dir + "/GROUPS.MUD"); },
         [](Stage& s, const std::string&) {
             uint32_t count = 0;
             return s.p.d_.NRecurringRecordsToRead(s.p.slot, &count, s.p.message);
         },
         [](Stage&) {}},
        {"LookupMatchingRecurringRecVer15 (a note group)", kGlobalAlloc,
         [this](Stage& s, const std::string& dir) {
             Described(s, dir + "/NOTES.NDB");
             ASSERT_EQ(0u, s.p.initLookups(s.p.indexes)) << s.p.message;
             s.pending = db.noteGroups.front().contact;
         },
         [](Stage& s, const std::string&) {
             const double value = s.pending;
             return s.p.lookup(&value, 'N', true).answer;
         },
         [](Stage&) {}},
        {"FetchPersistentMemoField (a joined note)", kGlobalAlloc,
         [this](Stage& s, const std::string& dir) {
             Described(s, dir + "/NOTES.NDB");
             ASSERT_EQ(0u, s.p.initLookups(s.p.indexes)) << s.p.message;
             const double value = db.noteGroups.front().contact;
             const Read r = s.p.lookup(&value, 'N', true);
             ASSERT_EQ(0u, r.answer) << s.p.message;
             ASSERT_EQ(1, r.got);
             s.pending = U32(s.p.recordAt(s.p.columns[4]), 0);
             ASSERT_NE(0u, s.pending);
         },
         [](Stage& s, const std::string&) {
             return s.p.d_.FetchPersistentMemoField(s.p.slot, &s.pending, &s.text, s.p.message);
         },
         [](Stage& s) {
             uint32_t held = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s.text));
             s.p.d_.FreePersistentMemoField(s.p.slot, &held, s.p.message);
         }},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t failing = 0;
        for (uint32_t n = 1; n < 1000; ++n) {
            SCOPED_TRACE(n);
            const Held start = f.held();
            uint32_t answer = 0, fired = 0;
            Held after;
            {
                Stage s(f);
                f.disarm();
                c.prepare(s, dir.path());
                if (HasFatalFailure()) return;
                const Held before = f.held();
                f.arm(c.kind, n, kOnce);
                answer = c.call(s, dir.path());
                fired = f.failed();
                f.disarm();
                if (fired == 0) {
                    // Every allocation of the call has been made to fail.
                    EXPECT_EQ(0u, answer) << s.p.message;
                    c.release(s);
                } else {
                    ++failing;
                    EXPECT_EQ(2u, answer) << s.p.message << s.q.message;
                    if (c.keepsRecord && s.p.slot) {
                        EXPECT_EQ(0u, s.p.d_.CloseDataFile(&s.p.slot, s.p.message)) << s.p.message;
                        s.p.slot = 0;
                    }
                    EXPECT_EQ(before.text(), f.held().text()) << "the failed call gave back all it held";
                    if (answer == 0) c.release(s);
                }
            }
            after = f.held();
            EXPECT_EQ(start.text(), after.text());
            if (fired == 0) break;
        }
        EXPECT_GT(failing, 0u) << "the export allocates";
        std::cout << "[ answer 2 ] " << c.name << ": " << failing << " allocations" << std::endl;
    }
}

}  // namespace
