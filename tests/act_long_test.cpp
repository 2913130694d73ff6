// Long use of the driver, its last handle slot, and files that change under
// the reader.
//
// - Long runs: thousands of cycles of open, describe, read with memos, range
//   read, lookups and close, after which handle slots, live allocations and
//   open files are back where they started. Run twice: through the loaded
//   library (as the report engine meets it: open files counted, and the
//   engine's handle slots counted from outside as the tables that can be open
//   at once), and white-box through the exports linked into this program,
//   where the driver's and the engine's own counters can be read.
// - The open that needs an engine handle slot beyond the last fails with its
//   answer, and every table opened before still reads and closes.
// - Another writer appends to a table being read, or cuts a data, memo or
//   index file short while it is open: the reader sees the appended records,
//   and a cut file gives answers, never a crash or a hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "LinkedDriver.h"
#include "PullAll.h"
#include "TempDir.h"
#include "c_all/ENGINE.h"
#include "driver/DRIVER.h"

#if defined(__SANITIZE_ADDRESS__)
// Under qemu-i386 the 32-bit AddressSanitizer allocator can be handed
// regions outside the memory it knows once the default quarantine has
// filled the emulated address space with freed blocks (it stops on an
// internal check); thousands of cycles get there. A small quarantine keeps
// every check and fits.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

// Under Wine every file open and close is a round trip to the Wine server,
// which makes a cycle many times dearer than a native one: the win32 run
// keeps to a tenth, enough for a leak of one block or handle per cycle to
// show.
#if defined(_WIN32)
constexpr int kCycles = 1000;
#else
constexpr int kCycles = 10000;
#endif
constexpr int kContacts = 3;
constexpr uint32_t kSeed = 23;
constexpr char kNoHandles[] = "No handles available.";

// --- The two ways to reach the exports --------------------------------------------


long FileSizeOf(const std::string& path) { return static_cast<long>(ReadWholeFile(path).size()); }

// --- One report-engine pass over a table -----------------------------------------------

struct CycleTable {
    const char* file;
    ActTable ActDatabase::*table;  // null for the group file
    int lookupEntry;               // the index entry opened by choice for lookups; -1: lookups on the recognised open
};

// Every table of the database; the cycles go round them.
const CycleTable kCycleTables[] = {
    {"CONTACT.DBF", &ActDatabase::contact, 0}, {"ACTIVITY.ADB", &ActDatabase::activity, -1},
    {"HISTORY.HDB", &ActDatabase::history, 0}, {"EMAIL.EDB", &ActDatabase::email, -1},
    {"GROUPS.GRP", &ActDatabase::groups, 0},   {"NOTES.NDB", &ActDatabase::notes, -1},
    {"GROUPS.MUD", nullptr, -1},
};
constexpr int kTableCount = sizeof kCycleTables / sizeof kCycleTables[0];

// What one cycle delivered; every cycle over the same table delivers the same.
struct Figures {
    size_t count = 0, records = 0, memos = 0, range = 0, lookups = 0;
    bool operator==(const Figures& o) const {
        return count == o.count && records == o.records && memos == o.memos && range == o.range &&
               lookups == o.lookups;
    }
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
    return os << "{count " << f.count << ", records " << f.records << ", memos " << f.memos << ", range "
              << f.range << ", lookups " << f.lookups << "}";
}

// One cycle over `tc`: the recognised open, both descriptions, the count,
// every record with its memos; a range on the contacts' NAME tag through an
// open with that index chosen; lookups of every contact (every group of the
// group file) on the same open, or on one with the lookup tag chosen; every
// table closed. Failures are reported as test failures.
Figures Cycle(DriverLibrary& driver, const ActDatabase& db, const TempDir& dir, const CycleTable& tc) {
    Figures f;
    char message[256] = "";
    Pull p(driver);
    EXPECT_EQ(0u, p.openRecognised(dir.file(tc.file))) << p.message;
    EXPECT_EQ(0u, p.describe()) << p.message;
    p.want([](int i) { return i % 3 == 0 || i == 4; });
    EXPECT_EQ(0u, p.describeIndexes()) << p.message;
    uint32_t count = 0;
    EXPECT_EQ(0u, driver.NRecurringRecordsToRead(p.slot, &count, message)) << message;
    f.count = count;
    uint16_t isTable = 9;
    EXPECT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
    f.records = ReadAllWithMemos(p, &f.memos);
    EXPECT_EQ(0u, p.term());
    {
        // The range.
        Pull contacts(driver), ranged(driver);
        const bool contact = std::strcmp(tc.file, "CONTACT.DBF") == 0;
        Pull& describer = contact ? p : contacts;
        if (!contact) {
            EXPECT_EQ(0u, describer.openRecognised(dir.file("CONTACT.DBF"))) << describer.message;
            EXPECT_EQ(0u, describer.describe()) << describer.message;
            EXPECT_EQ(0u, describer.describeIndexes()) << describer.message;
        }
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        ChooseIndex(list, 1);  // the NAME tag
        EXPECT_EQ(0u, ranged.openChosen(dir.file("CONTACT.DBF"), list)) << ranged.message;
        EXPECT_EQ(0u, ranged.describe()) << ranged.message;
        ranged.want([](int i) { return i % 4 == 0; });
        RangeBytes range(kHostString, "A", 1, "R", 1);
        EXPECT_EQ(0u, ranged.initWith(list, range.bytes, &isTable)) << ranged.message;
        size_t memos = 0;
        f.range = ReadAllWithMemos(ranged, &memos);
    }
    if (!tc.table) {
        // The group file: by group number.
        EXPECT_EQ(0u, p.initLookups(p.indexes)) << p.message;
        for (const ActGroupInfo& g : db.groupInfo) {
            const double value = g.groupId;
            f.lookups += p.lookup(&value, 'N', true).got;
        }
    } else if (tc.lookupEntry < 0) {
        EXPECT_EQ(0u, p.initLookups(p.indexes)) << p.message;
        f.lookups = LookUpContacts(p, db.contactIds, std::strcmp(tc.file, "NOTES.NDB") == 0);
    } else {
        Pull chosen(driver);
        ChooseIndex(p.indexes, tc.lookupEntry);
        EXPECT_EQ(0u, chosen.openChosen(dir.file(tc.file), p.indexes)) << chosen.message;
        EXPECT_EQ(0u, chosen.describe()) << chosen.message;
        chosen.want([](int i) { return i == 4; });
        EXPECT_EQ(0u, chosen.initLookups(p.indexes)) << chosen.message;
        f.lookups = LookUpContacts(chosen, db.contactIds, false);
    }
    return f;
}

// The tables that can be open at once through `driver` (each holding data,
// index and memo slots), all closed again: the engine's handle slots seen
// from outside.
int TablesOpenAtOnce(DriverLibrary& driver, const TempDir& dir) {
    std::vector<uint32_t> slots;
    char message[256] = "";
    for (int i = 0; i < 300; ++i) {
        uint16_t recognised = 0;
        uint32_t slot = 0;
        char table[64] = "";
        char* buffer = table;
        const uint32_t answer = driver.OpenDataFileIfRecognizedVer14(dir.file("CONTACT.DBF").c_str(), 0, &recognised,
                                                                     &slot, 1, &buffer, message);
        if (answer != 0) {
            if (slot) driver.CloseDataFile(&slot, message);
            break;
        }
        slots.push_back(slot);
    }
    for (uint32_t& slot : slots) EXPECT_EQ(0u, driver.CloseDataFile(&slot, message)) << message;
    return static_cast<int>(slots.size());
}

// --- Long runs ---------------------------------------------------------------------

class ActLongRun : public ::testing::TestWithParam<Binding> {};

TEST_P(ActLongRun, ThousandsOfCyclesLeaveNothingBehind) {
    TempDir dir;
    const ActDatabase db = WriteActDatabase({dir.path(), kSeed, kContacts});
    DriverLibrary driver;
    ASSERT_TRUE(BindDriver(driver, GetParam()));
    char message[256] = "";
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;

    // The slots of a freshly started engine, seen through the exports.
    const int atOnce = TablesOpenAtOnce(driver, dir);
    EXPECT_EQ(250 / 3, atOnce) << "data, index and memo slot per contact table";
    const HeldCounts before = HeldBy(driver, GetParam());

    Figures first[kTableCount];
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int t = cycle % kTableCount;
        const CycleTable& tc = kCycleTables[t];
        const Figures f = Cycle(driver, db, dir, tc);
        if (cycle < kTableCount) {
            first[t] = f;
            SCOPED_TRACE(tc.file);
            EXPECT_GT(f.range, 0u);
            if (tc.table) {
                const ActTable& table = db.*tc.table;
                size_t live = 0;
                for (const ActRecord& r : table.records) live += r.deleted ? 0 : 1;
                EXPECT_EQ(table.records.size(), f.count);
                EXPECT_EQ(live, f.records);
            }
            if (cycle == kTableCount - 1) {
                size_t records = 0, lookups = 0;
                for (const Figures& g : first) records += g.records, lookups += g.lookups;
                EXPECT_GT(records, 0u);
                EXPECT_GT(lookups, 0u);
            }
        } else if (!(f == first[t])) {
            ADD_FAILURE() << "cycle " << cycle << " over " << tc.file << ": " << f << ", first " << first[t];
            break;
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "stopped at cycle " << cycle;
            break;
        }
    }

    const HeldCounts after = HeldBy(driver, GetParam());
    std::printf("%d cycles: open files %d -> %d; driver blocks %d -> %d, engine blocks %d -> %d, handle slots %d -> %d, "
                "global blocks %d -> %d%s; tables open at once %d\n",
                kCycles, before.openFiles, after.openFiles, before.driverBlocks, after.driverBlocks,
                before.engineBlocks, after.engineBlocks, before.handles, after.handles, before.globalBlocks,
                after.globalBlocks, after.inside ? "" : " (not told by the loaded library)", atOnce);
    EXPECT_TRUE(NothingLeftBehind(before, after));
    EXPECT_EQ(atOnce, TablesOpenAtOnce(driver, dir)) << "engine handle slots";
    EXPECT_EQ(0u, driver.TermPhysicalDatabase(message)) << message;
#if defined(_WIN32)
    // No handle is left open on any file of the database.
    for (const std::string& name : db.files) EXPECT_EQ(0, std::remove(dir.file(name).c_str())) << name;
#endif
}

INSTANTIATE_TEST_SUITE_P(Exports, ActLongRun, BothBindings(), BindingName);


// --- The last handle slot ------------------------------------------------------------------

// The engine starts with 250 handle slots. An ACT! table takes one for its
// data file, one for its index and one for its memo file (GROUPS.GRP has no
// memo file): fillers first, then the subject table again and again until an
// open finds no slot.
struct SlotCase {
    const char* name;
    const char* filler;      // opened `fillers` times first (recognising open)
    int fillers;
    const char* subject;     // then opened until an open fails
    bool chosen;             // through OpenDataFileAndIndexChoice (the NAME tag)
    int subjectOpens;        // the opens that succeed
    const char* messageHas;  // in the failing open's message
    bool recordKept;         // the failing open leaves its record for CloseDataFile
};

const SlotCase kSlotCases[] = {
    // 83 x 3 = 249 slots; the 84th data file takes the last, its index none.
    {"no slot for the index", nullptr, 0, "CONTACT.DBF", false, 83, kNoHandles, true},
    // 125 x 2 = 250 slots; the 126th data file finds none.
    {"no slot for the data file", nullptr, 0, "GROUPS.GRP", false, 125, kNoHandles, false},
    // 2 + 82 x 3 = 248; the data file and index of the next take the last two.
    {"no slot for the memo file", "GROUPS.GRP", 1, "CONTACT.DBF", false, 82,
     "Memo file could not be opened for file CONTACT.DBF.", true},
    // The chosen open opens the memo file before the index.
    {"chosen index: no slot for the memo file", nullptr, 0, "CONTACT.DBF", true, 83,
     "Memo file could not be opened for file CONTACT.DBF.", false},
    {"chosen index: no slot for the index", "GROUPS.GRP", 1, "CONTACT.DBF", true, 82,
     "Index file CONTACT.mdx (tag NAME) could not be opened for file CONTACT.DBF.", false},
};

class ActLastSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(ActLastSlot, OpenBeyondTheLastSlotFailsAndEveryEarlierTableStillReads) {
    const SlotCase& sc = GetParam();
    TempDir dir;
    const ActDatabase db = WriteActDatabase({dir.path(), kSeed, kContacts});
    DriverLibrary driver;
    ASSERT_TRUE(driver.load());
    char message[256] = "";
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;
    {
        // The index list of the chosen opens (its own table closed again).
        Pull describer(driver);
        ASSERT_EQ(0u, describer.openRecognised(dir.file("CONTACT.DBF"))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        ChooseIndex(describer.indexes, 1);
        ASSERT_EQ(0u, driver.CloseDataFile(&describer.slot, message)) << message;
        describer.slot = 0;

        std::vector<std::unique_ptr<Pull>> open;
        std::vector<const char*> files;
        for (int i = 0; i < sc.fillers; ++i) {
            open.emplace_back(new Pull(driver));
            files.push_back(sc.filler);
            ASSERT_EQ(0u, open.back()->openRecognised(dir.file(sc.filler))) << open.back()->message;
        }
        uint32_t answer = 0;
        for (int i = 0; i <= sc.subjectOpens && answer == 0; ++i) {
            open.emplace_back(new Pull(driver));
            files.push_back(sc.subject);
            Pull& p = *open.back();
            answer = sc.chosen ? p.openChosen(dir.file(sc.subject), describer.indexes)
                               : p.openRecognised(dir.file(sc.subject));
            if (answer == 0) {
                ASSERT_LT(i, sc.subjectOpens) << "an open beyond the last slot succeeded";
            }
        }
        ASSERT_EQ(1u, answer);
        Pull& failed = *open.back();
        EXPECT_NE(nullptr, std::strstr(failed.message, sc.messageHas)) << failed.message;
        EXPECT_EQ(static_cast<size_t>(sc.fillers + sc.subjectOpens + 1), open.size());
        if (sc.recordKept) {
            // The record the open stored: CloseDataFile releases it.
            ASSERT_NE(0u, failed.slot);
            EXPECT_EQ(0u, driver.CloseDataFile(&failed.slot, message)) << message;
        } else {
            EXPECT_EQ(0u, failed.slot) << "no record handed out";
        }
        failed.slot = 0;
        open.pop_back();
        files.pop_back();

        // Every table opened before reads to its end and closes.
        for (size_t k = 0; k < open.size(); ++k) {
            Pull& p = *open[k];
            SCOPED_TRACE(std::to_string(k) + " " + files[k]);
            const ActTable& t = std::strcmp(files[k], "GROUPS.GRP") == 0 ? db.groups : db.contact;
            ASSERT_EQ(0u, p.describe()) << p.message;
            p.want([](int i) { return i % 2 == 0; });
            uint32_t count = 0;
            EXPECT_EQ(0u, driver.NRecurringRecordsToRead(p.slot, &count, message)) << message;
            EXPECT_EQ(t.records.size(), count);
            uint16_t isTable = 9;
            ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
            size_t live = 0, memos = 0;
            for (const ActRecord& r : t.records) live += r.deleted ? 0 : 1;
            if (sc.chosen && files[k] == sc.subject) {
                EXPECT_GT(ReadAllWithMemos(p, &memos), 0u);  // in NAME order
            } else {
                EXPECT_EQ(live, ReadAllWithMemos(p, &memos));
            }
            EXPECT_EQ(0u, p.term());
            if (k % 2 == 1) {
                EXPECT_EQ(0u, driver.CloseDataFile(&p.slot, message)) << message;
                p.slot = 0;
            }
        }
        // The slots are free again: the open that failed now succeeds.
        Pull again(driver);
        EXPECT_EQ(0u, sc.chosen ? again.openChosen(dir.file(sc.subject), describer.indexes)
                                : again.openRecognised(dir.file(sc.subject)))
            << again.message;
    }
    EXPECT_EQ(0u, driver.TermPhysicalDatabase(message)) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ActLastSlot, ::testing::ValuesIn(kSlotCases),
                         [](const ::testing::TestParamInfo<SlotCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// --- Files that change under the reader ------------------------------------------------------

struct Header {
    uint32_t count;
    uint16_t headerLength, recordLength;
};

Header ReadHeader(const std::vector<uint8_t>& file) { return {U32(file.data(), 4), U16(file.data(), 8), U16(file.data(), 10)}; }

// Another writer appends copies of `records` (numbers from 1) to the data
// file and moves its record count, through a handle of its own.
void AppendCopies(const std::string& path, const std::vector<uint32_t>& records) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const Header h = ReadHeader(file);
    std::vector<uint8_t> bytes;
    for (uint32_t n : records) {
        const size_t at = h.headerLength + static_cast<size_t>(h.recordLength) * (n - 1);
        bytes.insert(bytes.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + h.recordLength));
    }
    bytes.push_back(0x1A);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(0, std::fseek(f, static_cast<long>(h.headerLength + static_cast<size_t>(h.recordLength) * h.count), SEEK_SET));
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    const uint32_t count = h.count + static_cast<uint32_t>(records.size());
    const uint8_t le[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    ASSERT_EQ(0, std::fseek(f, 4, SEEK_SET));
    ASSERT_EQ(4u, std::fwrite(le, 1, 4, f));
    std::fclose(f);
}

class ActChangingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        db_.reset(new ActDatabase(WriteActDatabase({dir_.path(), kSeed, 6})));
        ASSERT_TRUE(driver_.load());
        ASSERT_EQ(0u, driver_.InitPhysicalDatabase(message_)) << message_;
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            EXPECT_EQ(0u, driver_.TermPhysicalDatabase(message_)) << message_;
        }
    }
    TempDir dir_;
    std::unique_ptr<ActDatabase> db_;
    DriverLibrary driver_;
    bool started_ = false;
    char message_[256] = "";
};

TEST_F(ActChangingFiles, RecordsAppendedByAnotherWriterAreRead) {
    const struct {
        const char* file;
        ActTable ActDatabase::*table;
    } cases[] = {
        {"CONTACT.DBF", &ActDatabase::contact},   // dBASE IV
        {"ACTIVITY.ADB", &ActDatabase::activity},  // FoxPro
        {"HISTORY.HDB", &ActDatabase::history},    // dBASE III
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.file);
        const ActTable& t = db_.get()->*tc.table;
        std::vector<uint32_t> live;
        for (uint32_t n = 1; n <= t.records.size(); ++n)
            if (!t.records[n - 1].deleted) live.push_back(n);
        ASSERT_GE(live.size(), 3u);
        const uint32_t n0 = static_cast<uint32_t>(t.records.size());
        const bool contact = t.file == "CONTACT.DBF";

        Pull p(driver_);
        ASSERT_EQ(0u, p.openRecognised(dir_.file(tc.file))) << p.message;
        ASSERT_EQ(0u, p.describe()) << p.message;
        p.want([](int i) { return i == 0; });
        uint16_t isTable = 9;
        ASSERT_EQ(0u, p.init(nullptr, &isTable)) << p.message;
        std::vector<uint32_t> got;  // record numbers (contacts), or the first field's text
        std::vector<std::string> firsts;
        auto take = [&](const Read& r) {
            EXPECT_EQ(0u, r.answer) << p.message;
            if (contact) got.push_back(U32(p.recordAt(p.columns[74]), 0));
            firsts.push_back(reinterpret_cast<const char*>(p.recordAt(p.columns[0])));
        };
        Read r = p.first();
        ASSERT_EQ(1, r.got);
        take(r);
        r = p.next();
        ASSERT_EQ(1, r.got);
        take(r);

        // The other writer appends copies of three live records.
        const std::vector<uint32_t> copies = {live[0], live[1], live.back()};
        AppendCopies(dir_.file(tc.file), copies);
        uint32_t count = 0;
        ASSERT_EQ(0u, driver_.NRecurringRecordsToRead(p.slot, &count, message_)) << message_;
        EXPECT_EQ(n0 + copies.size(), count);

        for (r = p.next(); r.got == 1 && firsts.size() <= n0 + copies.size(); r = p.next()) take(r);
        EXPECT_EQ(0u, r.answer) << p.message;
        EXPECT_EQ(live.size() + copies.size(), firsts.size());
        if (contact) {
            std::vector<uint32_t> expected = live;
            for (uint32_t k = 1; k <= copies.size(); ++k) expected.push_back(n0 + k);
            EXPECT_EQ(expected, got);
        }
        // The appended records carry the values of the records copied.
        for (size_t k = 0; k < copies.size() && firsts.size() == live.size() + copies.size(); ++k) {
            const size_t source = static_cast<size_t>(std::find(live.begin(), live.end(), copies[k]) - live.begin());
            EXPECT_EQ(firsts[source], firsts[live.size() + k]) << k;
        }
    }
}

// How a table is being read when another writer cuts one of its files.
enum class Reading { Flat, NameRange, Lookups };

struct CutCase {
    const char* name;
    const char* table;
    const char* cut;     // the file cut short
    long keep;           // bytes left; -1 the header and half the records of a data file
    Reading reading;
    uint32_t indexKind;  // the kind chosen for the NAME range (2 MDX, 3 NTX); the lookups' entry is chosen when 2
    const char* failure = nullptr;  // the message the reading must end with, if any
};

// A data file cut inside its record count: the count can no longer be read,
// and the reading ends with the failure instead of stepping on without end.
constexpr char kReadFailure[] = "File read failure.";

const CutCase kCutCases[] = {
    {"data file to nothing", "CONTACT.DBF", "CONTACT.DBF", 0, Reading::Flat, 0, kReadFailure},
    {"data file inside its record count", "CONTACT.DBF", "CONTACT.DBF", 6, Reading::Flat, 0, kReadFailure},
    {"data file inside its header", "CONTACT.DBF", "CONTACT.DBF", 40, Reading::Flat, 0},
    {"data file inside its records", "CONTACT.DBF", "CONTACT.DBF", -1, Reading::Flat, 0},
    {"FoxPro data file inside its record count", "ACTIVITY.ADB", "ACTIVITY.ADB", 6, Reading::Flat, 0, kReadFailure},
    {"FoxPro data file inside its records", "ACTIVITY.ADB", "ACTIVITY.ADB", -1, Reading::Flat, 0},
    {"data file under a range", "CONTACT.DBF", "CONTACT.DBF", 6, Reading::NameRange, 2, kReadFailure},
    {"data file under lookups", "ACTIVITY.ADB", "ACTIVITY.ADB", 6, Reading::Lookups, 0},
    {"DBT memo file to nothing", "CONTACT.DBF", "CONTACT.dbt", 0, Reading::Flat, 0},
    {"DBT memo file inside its first memo", "CONTACT.DBF", "CONTACT.dbt", 600, Reading::Flat, 0},
    {"dBASE III memo file inside its header", "HISTORY.HDB", "HISTORY.dbt", 100, Reading::Flat, 0},
    {"FPT memo file to nothing", "ACTIVITY.ADB", "ACTIVITY.fpt", 0, Reading::Flat, 0},
    {"FPT memo file inside its first memo", "ACTIVITY.ADB", "ACTIVITY.fpt", 530, Reading::Flat, 0},
    {"MDX to nothing under a range", "CONTACT.DBF", "CONTACT.mdx", 0, Reading::NameRange, 2},
    {"MDX inside its tags under a range", "CONTACT.DBF", "CONTACT.mdx", 1536, Reading::NameRange, 2},
    {"MDX to nothing under lookups", "HISTORY.HDB", "HISTORY.hdx", 0, Reading::Lookups, 2},
    {"MDX inside its tags under lookups", "HISTORY.HDB", "HISTORY.hdx", 1100, Reading::Lookups, 2},
    {"CDX to nothing under lookups", "ACTIVITY.ADB", "ACTIVITY.adx", 0, Reading::Lookups, 0},
    {"CDX inside its tags under lookups", "ACTIVITY.ADB", "ACTIVITY.adx", 1024, Reading::Lookups, 0},
    {"NTX to nothing under a range", "CONTACT.DBF", "CONTACT.mdx", 0, Reading::NameRange, 3},
    {"NTX inside its pages under a range", "CONTACT.DBF", "CONTACT.mdx", 1030, Reading::NameRange, 3},
};

class ActCutFile : public ::testing::TestWithParam<CutCase> {};

// Answers stay 0 or 1 (1 with a message), every reading comes to an end
// within as many calls as the table has records, and the tables close.
TEST_P(ActCutFile, AnswersAndEndsNeverCrashesNorHangs) {
    const CutCase& cc = GetParam();
    TempDir dir, copy;
    const ActDatabase db = WriteActDatabase({dir.path(), kSeed, 6});
    DriverLibrary driver;
    ASSERT_TRUE(driver.load());
    char message[256] = "";
    ASSERT_EQ(0u, driver.InitPhysicalDatabase(message)) << message;
    {
        // The table read: in the database, or (an NTX chosen) in a copy with
        // the contacts' NTX as its companion index.
        const TempDir& at = cc.indexKind == 3 ? copy : dir;
        if (cc.indexKind == 3) {
            copy.copy(dir.file("CONTACT.DBF"), "CONTACT.DBF");
            copy.copy(dir.file("CONTACT.dbt"), "CONTACT.dbt");
            copy.copy(dir.file("CONTACT.ntx"), "CONTACT.mdx");
        }
        const std::string cut = at.file(cc.cut);
        const size_t records = ReadHeader(ReadWholeFile(at.file(cc.table))).count;
        long keep = cc.keep;
        if (keep < 0) {
            const Header h = ReadHeader(ReadWholeFile(cut));
            keep = static_cast<long>(h.headerLength + h.recordLength * (h.count / 2) + h.recordLength / 2);
        }
        ASSERT_LT(keep, FileSizeOf(cut));

        Pull describer(driver), chosen(driver);
        ASSERT_EQ(0u, describer.openRecognised(dir.file(cc.table))) << describer.message;
        ASSERT_EQ(0u, describer.describe()) << describer.message;
        ASSERT_EQ(0u, describer.describeIndexes()) << describer.message;
        uint8_t* list = static_cast<uint8_t*>(describer.indexes);
        Pull* p = &describer;
        if (cc.indexKind != 0) {
            const int entry = cc.reading == Reading::NameRange ? 1 : 0;
            ChooseIndex(list, entry);
            PutU16(static_cast<uint8_t*>(Ptr(list, kIndexListEntries)) + entry * kIndexDescSize, kIndexKind,
                   static_cast<uint16_t>(cc.indexKind));
            ASSERT_EQ(0u, chosen.openChosen(at.file(cc.table), list)) << chosen.message;
            ASSERT_EQ(0u, chosen.describe()) << chosen.message;
            p = &chosen;
        }
        p->want([](int i) { return i % 2 == 0; });

        size_t calls = 0, failures = 0;
        std::string last;
        auto answered = [&](uint32_t answer, const char* text) {
            ++calls;
            EXPECT_TRUE(answer == 0 || answer == 1) << answer;
            if (answer == 1) {
                ++failures;
                last = text;
                EXPECT_NE('\0', text[0]) << "a failure without a message";
            }
        };
        auto memos = [&] {
            for (const Column& c : p->columns) {
                if (c.hostType != kHostMemo || c.type != 'M') continue;
                bool fetched = false;
                uint32_t answer = 9;
                p->message[0] = '\0';
                p->persistentMemo(U32(p->recordAt(c), 0), &fetched, &answer);
                answered(answer, p->message);
            }
        };
        const double firstContact = db.contactIds.at(0);
        if (cc.reading == Reading::Lookups) {
            ASSERT_EQ(0u, p->initLookups(list)) << p->message;
            const Read r = p->lookup(&firstContact, 'N', true);
            ASSERT_EQ(0u, r.answer) << p->message;
        } else {
            RangeBytes range(kHostString, "A", 1, "R", 1);
            uint16_t isTable = 9;
            ASSERT_EQ(0u, p->init(cc.reading == Reading::NameRange ? range.bytes : nullptr, &isTable)) << p->message;
            const Read r = p->first();
            ASSERT_EQ(0u, r.answer) << p->message;
            ASSERT_EQ(1, r.got);
        }

        ASSERT_TRUE(CutFile(cut, keep));
        ASSERT_EQ(keep, FileSizeOf(cut));

        bool ended = false;
        if (cc.reading == Reading::Lookups) {
            for (uint32_t id : db.contactIds) {
                const double value = id;
                size_t k = 0;
                Read r;
                for (r = p->lookup(&value, 'N', true); r.answer == 0 && r.got == 1 && k <= records;
                     r = p->lookup(&value, 'N', false), ++k)
                    answered(r.answer, p->message);
                answered(r.answer, p->message);
                ASSERT_LE(k, records) << "the lookups of contact " << id << " do not end";
            }
            ended = true;
        } else {
            memos();
            for (size_t k = 0; k <= records + 1; ++k) {
                p->message[0] = '\0';
                const Read r = p->next();
                answered(r.answer, p->message);
                if (r.answer != 0 || r.got == 0) {
                    ended = true;
                    break;
                }
                memos();
            }
        }
        EXPECT_TRUE(ended) << "the reading does not end";
        if (cc.failure) {
            EXPECT_NE(std::string::npos, last.find(cc.failure)) << last;
        }
        std::printf("%s: %zu calls after the cut, %zu answered 1\n", cc.name, calls, failures);
        // The tables close (a close that fails keeps its record, and the
        // session's end closes what is left).
        p->term();
        uint32_t closed = driver.CloseDataFile(&p->slot, message);
        EXPECT_TRUE(closed == 0 || closed == 1) << closed;
        if (closed == 0) p->slot = 0;
    }
    EXPECT_EQ(0u, driver.TermPhysicalDatabase(message)) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ActCutFile, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
