// actdump: reads and exports an ACT! database through the driver, as the
// report engine does. It loads the driver library at run time and calls
// nothing but its exports, from InitPhysicalDatabase to TermPhysicalDatabase;
// the records it hands over are the driver's shared records.
//
//   actdump [--driver LIB] tables DIR
//   actdump [--driver LIB] fields PATH
//   actdump [--driver LIB] indexes PATH
//   actdump [--driver LIB] read PATH [--fields A,B,...] [--index N --from V --to V
//           [--exclusive-start] [--exclusive-end]] [--format table|csv|jsonl] [--limit N]
//   actdump [--driver LIB] lookup PATH --key VALUE [--index N] [--format ...] [--limit N]
//   actdump [--driver LIB] export DIR (--sqlite FILE | --csv OUTDIR) [--stats]
//
// Every driver failure is shown with the driver's own message and makes the
// exit code non-zero. Nothing is ever written into the database directory.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif
#if defined(ACTDUMP_SQLITE)
#include <sqlite3.h>
#endif

#include "AnsiText.h"
#include "driver/ACTDRV.h"
#include "driver/RECORDS.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageSize = 256;

// --- The driver library -----------------------------------------------------

// The exports actdump calls, taken by name from the loaded library.
struct Driver {
    decltype(&InitPhysicalDatabase) init = nullptr;
    decltype(&TermPhysicalDatabase) term = nullptr;
    decltype(&OpenDataFileIfRecognizedVer14) open = nullptr;
    decltype(&OpenDataFileAndIndexChoice) openChoice = nullptr;
    decltype(&CloseDataFile) close = nullptr;
    decltype(&FetchDataFileInfo) fetchFields = nullptr;
    decltype(&FreeDataFileInfo) freeFields = nullptr;
    decltype(&FetchDataFileIndexInfo) fetchIndexes = nullptr;
    decltype(&FreeDataFileIndexInfo) freeIndexes = nullptr;
    decltype(&InitDataFileForReadingVer11) initReading = nullptr;
    decltype(&InitDataFileAndIndexForReading2) initLookups = nullptr;
    decltype(&ReadFlatRecordVer15) readFirst = nullptr;
    decltype(&ReadNextRecurringRecordVer15) readNext = nullptr;
    decltype(&TermDataFileForReading) termReading = nullptr;
    decltype(&NRecurringRecordsToRead) count = nullptr;
    decltype(&LookupMatchingRecurringRecVer15) lookup = nullptr;
    decltype(&FetchPersistentMemoField) fetchMemo = nullptr;
    decltype(&FreePersistentMemoField) freeMemo = nullptr;
};

#if defined(_WIN32)
typedef HMODULE Library;
Library LoadDriverLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Symbol(Library lib, const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); }
void FreeDriverLibrary(Library lib) { FreeLibrary(lib); }
std::string ProgramDirectory() {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n < sizeof path ? n : 0);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
const char kDriverFile[] = "actdrv.dll";
bool StderrIsTerminal() { return _isatty(2) != 0; }
#else
typedef void* Library;
Library LoadDriverLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
void FreeDriverLibrary(Library lib) { dlclose(lib); }
std::string ProgramDirectory() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string() + "/";
}
const char kDriverFile[] = "libactdrv.so";
bool StderrIsTerminal() { return isatty(2) != 0; }
#endif

template <typename T>
bool Take(Library lib, const char* name, T* fn) {
    *fn = reinterpret_cast<T>(Symbol(lib, name));
    if (!*fn) std::fprintf(stderr, "actdump: the driver has no export %s\n", name);
    return *fn != nullptr;
}

bool LoadDriver(Library lib, Driver* d) {
    bool ok = true;
    ok &= Take(lib, "InitPhysicalDatabase", &d->init);
    ok &= Take(lib, "TermPhysicalDatabase", &d->term);
    ok &= Take(lib, "OpenDataFileIfRecognizedVer14", &d->open);
    ok &= Take(lib, "OpenDataFileAndIndexChoice", &d->openChoice);
    ok &= Take(lib, "CloseDataFile", &d->close);
    ok &= Take(lib, "FetchDataFileInfo", &d->fetchFields);
    ok &= Take(lib, "FreeDataFileInfo", &d->freeFields);
    ok &= Take(lib, "FetchDataFileIndexInfo", &d->fetchIndexes);
    ok &= Take(lib, "FreeDataFileIndexInfo", &d->freeIndexes);
    ok &= Take(lib, "InitDataFileForReadingVer11", &d->initReading);
    ok &= Take(lib, "InitDataFileAndIndexForReading2", &d->initLookups);
    ok &= Take(lib, "ReadFlatRecordVer15", &d->readFirst);
    ok &= Take(lib, "ReadNextRecurringRecordVer15", &d->readNext);
    ok &= Take(lib, "TermDataFileForReading", &d->termReading);
    ok &= Take(lib, "NRecurringRecordsToRead", &d->count);
    ok &= Take(lib, "LookupMatchingRecurringRecVer15", &d->lookup);
    ok &= Take(lib, "FetchPersistentMemoField", &d->fetchMemo);
    ok &= Take(lib, "FreePersistentMemoField", &d->freeMemo);
    return ok;
}

Driver g_driver;

// Time spent in the driver's reading exports (export --stats).
double g_driverSeconds = 0;

// Adds the time of its scope to a total.
class Timed {
public:
    explicit Timed(double* total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~Timed() { *total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    double* total_;
    std::chrono::steady_clock::time_point start_;
};

// A failure of the driver: its own message text.
struct Failure {
    std::string where;
    uint32_t answer;
    std::string message;
};

void Report(const Failure& f) {
    std::fprintf(stderr, "actdump: %s: %s (answer %u)\n", f.where.c_str(),
                 f.message.empty() ? "no message" : f.message.c_str(), f.answer);
}

// --- Text ---------------------------------------------------------------------

std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

// RFC 4180: a field with a separator, a quote or a line break is quoted, and
// its quotes doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Day numbers are the Julian Day Number minus one; dates before 15 October
// 1582 are Julian-calendar dates.
std::string IsoDate(int32_t dayNumber) {
    int64_t z = int64_t(dayNumber) + 1;
    int64_t a = z;
    if (z >= 2299161) {
        int64_t alpha = static_cast<int64_t>(std::floor((z - 1867216.25) / 36524.25));
        a = z + 1 + alpha - alpha / 4;
    }
    int64_t b = a + 1524;
    int64_t c = static_cast<int64_t>(std::floor((b - 122.1) / 365.25));
    int64_t d = static_cast<int64_t>(std::floor(365.25 * c));
    int64_t e = static_cast<int64_t>(std::floor((b - d) / 30.6001));
    int64_t day = b - d - static_cast<int64_t>(std::floor(30.6001 * e));
    int64_t month = e < 14 ? e - 1 : e - 13;
    int64_t year = month > 2 ? c - 4716 : c - 4715;
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return text;
}

// The day number of an ISO date (Gregorian from 15 October 1582); -1 when
// the text is not a date.
int32_t DayNumber(const std::string& iso) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return -1;
    int64_t yy = y, mm = m;
    if (mm <= 2) {
        yy -= 1;
        mm += 12;
    }
    int64_t b = 0;
    if ((int64_t(y) * 100 + m) * 100 + d >= 15821015) {
        int64_t a = yy / 100;
        b = 2 - a + a / 4;
    }
    int64_t jdn = static_cast<int64_t>(std::floor(365.25 * (yy + 4716))) +
                  static_cast<int64_t>(std::floor(30.6001 * (mm + 1))) + d + b - 1524;
    return static_cast<int32_t>(jdn - 1);
}

// --- One open table ---------------------------------------------------------

const char* KindName(uint16_t kind) {
    switch (kind) {
        case INDEX_NDX: return "NDX";
        case INDEX_MDX: return "MDX";
        case INDEX_NTX: return "NTX";
        case INDEX_IDX: return "IDX";
        case INDEX_CDX: return "CDX";
        case INDEX_RAW: return "raw";
        default: return "none";
    }
}

struct Value {
    bool null = true;
    uint16_t hostType = 0;
    int64_t integer = 0;
    double real = 0;
    std::string text;  // ANSI; dates as ISO text
};

class Table {
public:
    explicit Table(std::string path) : path_(std::move(path)) {}
    ~Table() { Close(); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens the table as the report engine does; with `index` >= 0 it is
    // opened a second time with that index chosen. kLookupIndex chooses the
    // first index when it is an MDX tag: the recognising open leaves MDX tags
    // closed, and a lookup needs its tag open.
    static constexpr int kLookupIndex = -2;
    bool Open(int index) {
        char message[kMessageSize] = {};
        char nameBuffer[64] = {};
        char* namePointer = nameBuffer;
        uint16_t recognised = 0;
        uint32_t slot = 0;  // option word 0: convert fields and memos to ANSI
        uint32_t answer = g_driver.open(path_.c_str(), 0, &recognised, &slot, 1, &namePointer, message);
        if (answer == DRV_OK && !recognised) {
            failure_ = {path_, answer, "not recognised by the driver"};
            return false;
        }
        if (recognised) first_ = reinterpret_cast<DataFileHandle*>(static_cast<uintptr_t>(slot));
        if (answer != DRV_OK) return Fail("open", answer, message);
        name_ = nameBuffer;
        handle_ = first_;
        if (!FetchDescriptions()) return false;
        if (index == kLookupIndex)
            index = indexes_->count > 0 && indexes_->entries[0].kind == INDEX_MDX ? 0 : -1;
        if (index < 0) return true;
        if (index >= indexes_->count) {
            failure_ = {path_, DRV_INVALID, "no index " + std::to_string(index)};
            return false;
        }
        indexes_->chosen = static_cast<uint16_t>(index);
        slot = 0;
        answer = g_driver.openChoice(path_.c_str(), 0, indexes_, &slot, message);
        if (slot) chosen_ = reinterpret_cast<DataFileHandle*>(static_cast<uintptr_t>(slot));
        if (answer != DRV_OK) return Fail("open with index " + std::to_string(index), answer, message);
        if (!chosen_) {
            failure_ = {path_, DRV_INVALID, "the index could not be chosen"};
            return false;
        }
        handle_ = chosen_;
        // The field list of the handle that reads.
        g_driver.freeFields(&fields_, message);
        fields_ = nullptr;
        answer = g_driver.fetchFields(handle_, 0, &fields_, message);
        if (answer != DRV_OK) {
            fields_ = nullptr;
            return Fail("fields", answer, message);
        }
        return true;
    }

    void Close() {
        char message[kMessageSize];
        if (reading_) g_driver.termReading(handle_, message);
        reading_ = false;
        if (fields_) g_driver.freeFields(&fields_, message);
        if (indexes_) g_driver.freeIndexes(&indexes_, message);
        fields_ = nullptr;
        indexes_ = nullptr;
        for (DataFileHandle** h : {&chosen_, &first_}) {
            if (*h && g_driver.close(h, message) != DRV_OK)
                Report({path_, DRV_FAILED, message});
            *h = nullptr;
        }
        handle_ = nullptr;
    }

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const Failure& failure() const { return failure_; }
    DataFileInfo* fields() const { return fields_; }
    DataFileIndexInfo* indexes() const { return indexes_; }

    bool Count(uint32_t* count) {
        char message[kMessageSize] = {};
        *count = 0;
        uint32_t answer = g_driver.count(handle_, count, message);
        return answer == DRV_OK || Fail("count", answer, message);
    }

    // Marks the wanted fields (all when `wanted` is empty) and lays them out
    // one after another in the record buffer. False when a name is unknown.
    bool Want(const std::vector<std::string>& wanted) {
        picks_.clear();
        uint32_t offset = 0;
        for (uint16_t i = 0; i < fields_->count; ++i) {
            FieldDesc& f = fields_->fields[i];
            f.wantedRecord = 0;
            f.wantedRaw = 0;
            bool want = wanted.empty() || std::find(wanted.begin(), wanted.end(), f.name) != wanted.end();
            if (!want) continue;
            f.wantedRecord = 1;
            f.recordOffset = static_cast<uint16_t>(offset);
            picks_.push_back(i);
            offset += f.hostLength;
        }
        for (const std::string& w : wanted) {
            bool found = false;
            for (uint16_t i = 0; i < fields_->count; ++i) found |= w == fields_->fields[i].name;
            if (!found) {
                failure_ = {path_, DRV_INVALID, "no field " + w};
                return false;
            }
        }
        fields_->wantedRecordCount = static_cast<uint16_t>(picks_.size());
        fields_->wantedRawCount = 0;
        fields_->tableName = const_cast<char*>(name_.c_str());
        record_.assign(offset + 8, 0);
        nulls_.assign(picks_.size() + 1, 0);
        return true;
    }

    const std::vector<uint16_t>& picks() const { return picks_; }

    bool StartReading(const RangeSpec* range) {
        char message[kMessageSize] = {};
        uint16_t isTable = 0;
        uint32_t answer = g_driver.initReading(handle_, fields_, indexes_, range, &isTable, message);
        if (answer != DRV_OK) return Fail("init reading", answer, message);
        reading_ = true;
        first_read_ = true;
        return true;
    }

    void EndReading() {
        char message[kMessageSize];
        if (reading_) g_driver.termReading(handle_, message);
        reading_ = false;
    }

    bool StartLookups() {
        char message[kMessageSize] = {};
        uint32_t answer = g_driver.initLookups(handle_, fields_, indexes_, 0, message);
        if (answer != DRV_OK) return Fail("init lookups", answer, message);
        reading_ = true;
        return true;
    }

    // The next record; false at the end or on failure (failed() tells).
    bool Next(uint32_t* skipped) {
        char message[kMessageSize] = {};
        uint16_t got = 0;
        uint32_t skip = 0;
        Clear();
        Timed timed(&g_driverSeconds);
        uint32_t answer = first_read_
                              ? g_driver.readFirst(handle_, record_.data(), nulls_.data(), nullptr, nullptr, &got, message)
                              : g_driver.readNext(handle_, record_.data(), nulls_.data(), nullptr, nullptr, &got, &skip,
                                                  message);
        first_read_ = false;
        *skipped += skip;
        if (answer != DRV_OK) return Fail("read", answer, message);
        return got != 0;
    }

    // The first or a following record matching `key` (a double, or text for
    // a text key of the kind's `type`).
    bool Lookup(const void* key, char type, bool first) {
        char message[kMessageSize] = {};
        uint16_t got = 0;
        Clear();
        Timed timed(&g_driverSeconds);
        uint32_t answer = g_driver.lookup(handle_, key, 0, static_cast<uint16_t>(type), first ? 1 : 0, record_.data(),
                                          nulls_.data(), nullptr, nullptr, &got, message);
        if (answer != DRV_OK) return Fail("lookup", answer, message);
        return got != 0;
    }

    bool failed() const { return !failure_.message.empty(); }

    // The value of pick `k` of the record just delivered.
    bool Get(size_t k, Value* v) {
        const FieldDesc& f = fields_->fields[picks_[k]];
        const uint8_t* p = record_.data() + f.recordOffset;
        *v = Value();
        v->hostType = f.hostType;
        if (nulls_[k]) return true;
        v->null = false;
        switch (f.hostType) {
            case HOST_LONG: {
                int32_t x;
                std::memcpy(&x, p, 4);
                v->integer = x;
                break;
            }
            case HOST_DOUBLE: {
                double x;
                std::memcpy(&x, p, 8);
                v->real = x / 100.0;
                break;
            }
            case HOST_BOOL: {
                uint16_t x;
                std::memcpy(&x, p, 2);
                v->integer = x != 0;
                break;
            }
            case HOST_DATE: {
                int32_t x;
                std::memcpy(&x, p, 4);
                if (x < 0) v->null = true;
                else v->text = IsoDate(x);
                break;
            }
            case HOST_MEMO: {
                uint32_t value;
                std::memcpy(&value, p, 4);
                return Memo(value, v);
            }
            default: {
                size_t n = strnlen(reinterpret_cast<const char*>(p), f.hostLength);
                v->text.assign(reinterpret_cast<const char*>(p), n);
                break;
            }
        }
        return true;
    }

private:
    bool Fail(const std::string& what, uint32_t answer, const char* message) {
        failure_ = {path_ + ": " + what, answer, message};
        if (failure_.message.empty()) failure_.message = "answer " + std::to_string(answer);
        return false;
    }

    bool FetchDescriptions() {
        char message[kMessageSize] = {};
        uint32_t answer = g_driver.fetchFields(handle_, 0, &fields_, message);
        if (answer != DRV_OK) {
            fields_ = nullptr;  // released by the driver on failure
            return Fail("fields", answer, message);
        }
        answer = g_driver.fetchIndexes(handle_, fields_, &indexes_, message);
        if (answer != DRV_OK) {
            indexes_ = nullptr;
            return Fail("indexes", answer, message);
        }
        return true;
    }

    void Clear() {
        std::fill(record_.begin(), record_.end(), 0);
        std::fill(nulls_.begin(), nulls_.end(), 0);
    }

    bool Memo(uint32_t value, Value* v) {
        char message[kMessageSize] = {};
        char* text = nullptr;
        Timed timed(&g_driverSeconds);
        uint32_t answer = g_driver.fetchMemo(handle_, &value, &text, message);
        if (answer != DRV_OK) return Fail("memo", answer, message);
        if (text) {
            v->text = text;
            uint32_t owned = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
            g_driver.freeMemo(handle_, &owned, message);
        }
        v->null = !text && value == 0;  // no memo at all, not an empty one
        return true;
    }

    std::string path_;
    std::string name_;
    DataFileHandle* first_ = nullptr;   // the recognising open
    DataFileHandle* chosen_ = nullptr;  // the open with a chosen index
    DataFileHandle* handle_ = nullptr;  // the one that reads
    DataFileInfo* fields_ = nullptr;
    DataFileIndexInfo* indexes_ = nullptr;
    bool reading_ = false;
    bool first_read_ = true;
    std::vector<uint16_t> picks_;
    std::vector<uint8_t> record_;
    std::vector<uint16_t> nulls_;
    Failure failure_;
};

// --- Output -----------------------------------------------------------------

enum class Format { Table, Csv, Jsonl };

std::string Plain(const Value& v, int decimals) {
    if (v.null) return std::string();
    switch (v.hostType) {
        case HOST_LONG: return std::to_string(v.integer);
        case HOST_BOOL: return v.integer ? "T" : "F";
        case HOST_DOUBLE: {
            char text[64];
            std::snprintf(text, sizeof text, "%.*f", decimals, v.real);
            return text;
        }
        default: return v.text;
    }
}

class Writer {
public:
    Writer(Format format, Table& table) : format_(format), table_(table) {}

    void Header() {
        const DataFileInfo* info = table_.fields();
        for (size_t k = 0; k < table_.picks().size(); ++k) {
            const FieldDesc& f = info->fields[table_.picks()[k]];
            names_.push_back(f.name);
            decimals_.push_back(f.decimals);
            widths_.push_back(std::max<size_t>(std::strlen(f.name), std::min<size_t>(f.hostType == HOST_STRING ? f.width : 12, 30)));
        }
        if (format_ == Format::Csv) {
            std::string line;
            for (size_t k = 0; k < names_.size(); ++k) line += (k ? "," : "") + CsvField(Utf8(names_[k]));
            std::printf("%s\r\n", line.c_str());
        } else if (format_ == Format::Table) {
            std::string line;
            for (size_t k = 0; k < names_.size(); ++k) line += Cell(names_[k], k);
            std::printf("%s\n", line.c_str());
        }
    }

    // Writes the record just delivered; false when a memo could not be read.
    bool Row() {
        std::string line;
        for (size_t k = 0; k < names_.size(); ++k) {
            Value v;
            if (!table_.Get(k, &v)) return false;
            switch (format_) {
                case Format::Csv: line += (k ? "," : "") + CsvField(Utf8(Plain(v, decimals_[k]))); break;
                case Format::Table: line += Cell(Plain(v, decimals_[k]), k); break;
                case Format::Jsonl: {
                    line += k ? "," : "{";
                    line += JsonString(names_[k]) + ":";
                    if (v.null) line += "null";
                    else if (v.hostType == HOST_BOOL) line += v.integer ? "true" : "false";
                    else if (v.hostType == HOST_LONG || v.hostType == HOST_DOUBLE) line += Plain(v, decimals_[k]);
                    else line += JsonString(v.text);
                    break;
                }
            }
        }
        if (format_ == Format::Jsonl) line += names_.empty() ? "{}" : "}";
        std::printf(format_ == Format::Csv ? "%s\r\n" : "%s\n", line.c_str());
        return true;
    }

private:
    std::string Cell(const std::string& text, size_t k) {
        // Cut and padded by characters (UTF-8 continuation bytes take no room).
        std::string one;
        size_t shown = 0;
        for (char c : Utf8(text)) {
            bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
            if (!continuation && shown == widths_[k]) break;
            if (!continuation) ++shown;
            one += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        }
        one.append(widths_[k] - shown + 1, ' ');
        return one + (k + 1 < widths_.size() ? "| " : "");
    }

    Format format_;
    Table& table_;
    std::vector<std::string> names_;
    std::vector<int> decimals_;
    std::vector<size_t> widths_;
};

// A progress line on stderr, only when stderr is a terminal.
class Progress {
public:
    explicit Progress(std::string what) : what_(std::move(what)), on_(StderrIsTerminal()) {}
    ~Progress() {
        if (on_ && shown_) std::fprintf(stderr, "\r%s: %lu records\n", what_.c_str(), count_);
    }
    void Tick() {
        ++count_;
        if (on_ && count_ % 1000 == 0) {
            std::fprintf(stderr, "\r%s: %lu records", what_.c_str(), count_);
            shown_ = true;
        }
    }

private:
    std::string what_;
    bool on_;
    bool shown_ = false;
    unsigned long count_ = 0;
};

// --- Commands -----------------------------------------------------------------

int Usage() {
    std::fprintf(stderr,
                 "usage: actdump [--driver LIB] tables DIR | fields PATH | indexes PATH |\n"
                 "       read PATH [--fields A,B] [--index N --from V --to V [--exclusive-start] [--exclusive-end]]\n"
                 "            [--format table|csv|jsonl] [--limit N] |\n"
                 "       lookup PATH --key VALUE [--index N] [--format ...] [--limit N] |\n"
                 "       export DIR (--sqlite FILE | --csv OUTDIR) [--stats]\n");
    return 2;
}

// Every file of `dir` that the driver may recognise, in name order.
std::vector<std::string> Candidates(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// True for the extensions of the ACT! tables: such a file that the driver
// does not recognise is damaged, and worth a word.
bool NamedAsTable(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {".dbf", ".adb", ".hdb", ".edb", ".grp", ".ndb", ".mud"})
        if (ext == known) return true;
    return false;
}

// Reports a failed open of a directory's file: every driver failure, and a
// table the driver does not recognise. False when nothing was reported.
bool ReportOpen(const Table& t) {
    if (t.failure().answer == DRV_OK && !NamedAsTable(t.path())) return false;
    Report(t.failure());
    return true;
}

// The memo file beside a table, if one exists.
std::string MemoFileOf(const std::string& path) {
    fs::path p(path);
    for (const char* ext : {".dbt", ".DBT", ".fpt", ".FPT"}) {
        fs::path memo = p;
        memo.replace_extension(ext);
        std::error_code ec;
        if (fs::exists(memo, ec)) return memo.filename().string();
    }
    return "-";
}

void PrintIndexes(const DataFileIndexInfo* idx) {
    for (uint16_t i = 0; idx && i < idx->count; ++i) {
        const IndexDesc& d = idx->entries[i];
        std::printf("  index %u: %s file %s tag %s key %u %s expression %s\n", i, KindName(d.kind),
                    d.fileName ? Utf8(d.fileName).c_str() : "-", d.tagName ? Utf8(d.tagName).c_str() : "-",
                    d.keyLength, d.ascending ? "ascending" : "descending",
                    d.expression ? Utf8(d.expression).c_str() : "-");
    }
}

int Tables(const std::string& dir) {
    int status = 0;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "actdump: %s is not a directory\n", dir.c_str());
        return 1;
    }
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        if (!t.Open(-1)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        uint32_t count = 0;
        if (!t.Count(&count)) {
            Report(t.failure());
            status = 1;
            continue;
        }
        std::printf("%s  table %s  records %u  fields %u  memo %s\n", BaseName(path).c_str(), t.name().c_str(), count,
                    t.fields()->count, MemoFileOf(path).c_str());
        PrintIndexes(t.indexes());
    }
    return status;
}

int Fields(const std::string& path) {
    Table t(path);
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: table %s, %u fields\n", BaseName(path).c_str(), t.name().c_str(), t.fields()->count);
    for (uint16_t i = 0; i < t.fields()->count; ++i) {
        const FieldDesc& f = t.fields()->fields[i];
        char letter = f.typeLetter >= 32 && f.typeLetter < 127 ? static_cast<char>(f.typeLetter) : '?';
        std::printf("  %2u %-12s %c width %3u decimals %u offset %4u host type %2u length %u\n", i,
                    Utf8(f.name).c_str(), letter, f.width, f.decimals, f.offset, f.hostType, f.hostLength);
    }
    return 0;
}

int Indexes(const std::string& path) {
    Table t(path);
    if (!t.Open(-1)) return Report(t.failure()), 1;
    std::printf("%s: %u indexes\n", BaseName(path).c_str(), t.indexes()->count);
    PrintIndexes(t.indexes());
    for (uint16_t i = 0; i < t.indexes()->count; ++i) {
        const IndexDesc& d = t.indexes()->entries[i];
        std::string keys;
        for (uint16_t k = 0; k < d.keyFieldCount; ++k)
            keys += (k ? "," : "") + std::string(t.fields()->fields[d.keyFields[k]].name);
        std::printf("  index %u key fields: %s\n", i, keys.empty() ? "-" : Utf8(keys).c_str());
    }
    return 0;
}

struct ReadOptions {
    std::vector<std::string> fields;
    int index = -1;
    bool hasFrom = false, hasTo = false;
    std::string from, to;
    bool exclusiveStart = false, exclusiveEnd = false;
    Format format = Format::Table;
    long limit = -1;
    bool hasKey = false;
    std::string key;
    bool stats = false;
};

// The range bound `text` in the form of the chosen index's first key field.
struct Bound {
    std::string text;
    int32_t integer = 0;
    double real = 0;
    const void* pointer(uint16_t type) const {
        if (type == HOST_STRING) return text.c_str();
        if (type == HOST_DOUBLE) return &real;
        return &integer;
    }
};

bool MakeBound(const std::string& text, uint16_t type, Bound* b) {
    b->text = text;
    char* end = nullptr;
    switch (type) {
        case HOST_DATE:
            b->integer = DayNumber(text);
            return b->integer >= 0;
        case HOST_LONG:
            b->integer = static_cast<int32_t>(std::strtol(text.c_str(), &end, 10));
            return end && *end == '\0';
        case HOST_DOUBLE:
            b->real = std::strtod(text.c_str(), &end) * 100.0;
            return end && *end == '\0';
        default:
            return true;
    }
}

int Read(const std::string& path, const ReadOptions& o) {
    Table t(path);
    if (!t.Open(o.index) || !t.Want(o.fields)) return Report(t.failure()), 1;
    RangeSpec range = {};
    Bound from, to;
    const RangeSpec* rangePointer = nullptr;
    if (o.index >= 0 && (o.hasFrom || o.hasTo)) {
        const IndexDesc& d = t.indexes()->entries[o.index];
        if (d.keyFieldCount == 0) {
            std::fprintf(stderr, "actdump: index %d names no field; a range needs one\n", o.index);
            return 1;
        }
        uint16_t type = t.fields()->fields[d.keyFields[0]].hostType;
        if (type != HOST_STRING && type != HOST_DATE && type != HOST_LONG && type != HOST_DOUBLE) {
            std::fprintf(stderr, "actdump: no range on a field of host type %u\n", type);
            return 1;
        }
        if ((o.hasFrom && !MakeBound(o.from, type, &from)) || (o.hasTo && !MakeBound(o.to, type, &to))) {
            std::fprintf(stderr, "actdump: a bound is not a value of the key field's type\n");
            return 2;
        }
        if (d.kind != INDEX_NDX && d.kind != INDEX_MDX && d.kind != INDEX_NTX && d.kind != INDEX_IDX)
            std::fprintf(stderr, "actdump: the driver reads no range on a %s index; every record follows\n",
                         KindName(d.kind));
        range.type = type;
        range.start = o.hasFrom ? from.pointer(type) : nullptr;
        range.startInclusive = o.exclusiveStart ? 0 : 1;
        range.end = o.hasTo ? to.pointer(type) : nullptr;
        range.endInclusive = o.exclusiveEnd ? 0 : 1;
        range.present = 1;
        rangePointer = &range;
    }
    if (!t.StartReading(rangePointer)) return Report(t.failure()), 1;
    Writer w(o.format, t);
    w.Header();
    uint32_t skipped = 0;
    long delivered = 0;
    Progress progress(BaseName(path));
    while ((o.limit < 0 || delivered < o.limit) && t.Next(&skipped)) {
        if (!w.Row()) break;
        ++delivered;
        progress.Tick();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%ld records, %u skipped\n", delivered, skipped);
    if (t.failed()) return Report(t.failure()), 1;
    return 0;
}

int Lookup(const std::string& path, const ReadOptions& o) {
    Table t(path);
    if (!t.Open(o.index >= 0 ? o.index : Table::kLookupIndex) || !t.Want(o.fields) || !t.StartLookups())
        return Report(t.failure()), 1;
    const DataFileIndexInfo* idx = t.indexes();
    uint16_t kind = idx->count ? idx->entries[o.index < 0 ? 0 : o.index].kind : static_cast<uint16_t>(INDEX_NONE);
    // Tags of the contact number and raw group files take a number; single
    // indexes take the key field's own form.
    char type = 'N';
    double number = std::strtod(o.key.c_str(), nullptr);
    std::string text = o.key;
    if (kind == INDEX_NDX || kind == INDEX_NTX || kind == INDEX_IDX) {
        const IndexDesc& d = idx->entries[o.index < 0 ? 0 : o.index];
        uint16_t letter = d.keyFieldCount ? t.fields()->fields[d.keyFields[0]].typeLetter : 'C';
        type = letter == 'D' || letter == 'd' ? 'D' : letter == 'N' || letter == 'F' || letter == 'n' || letter == 'f' ? 'N' : 'C';
        if (type == 'D' && text.size() == 10 && text[4] == '-') text = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    }
    std::vector<char> key(text.begin(), text.end());
    key.push_back('\0');
    const void* keyPointer = type == 'N' ? static_cast<const void*>(&number) : key.data();
    Writer w(o.format, t);
    w.Header();
    long delivered = 0;
    for (bool first = true; (o.limit < 0 || delivered < o.limit) && t.Lookup(keyPointer, type, first); first = false) {
        if (!w.Row()) break;
        ++delivered;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%ld records\n", delivered);
    if (t.failed()) return Report(t.failure()), 1;
    return 0;
}

// --- Export -------------------------------------------------------------------

// Where the records of one table go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Begin(const std::string& table, Table& t) = 0;
    virtual bool Add(Table& t) = 0;
    virtual bool End() = 0;
};

class CsvSink : public Sink {
public:
    explicit CsvSink(std::string dir) : dir_(std::move(dir)) {}
    bool Begin(const std::string& table, Table& t) override {
        file_ = std::fopen((fs::path(dir_) / (table + ".csv")).string().c_str(), "wb");
        if (!file_) {
            std::fprintf(stderr, "actdump: cannot write %s.csv in %s\n", table.c_str(), dir_.c_str());
            return false;
        }
        std::string line;
        for (size_t k = 0; k < t.picks().size(); ++k)
            line += (k ? "," : "") + CsvField(Utf8(t.fields()->fields[t.picks()[k]].name));
        std::fprintf(file_, "%s\r\n", line.c_str());
        return true;
    }
    bool Add(Table& t) override {
        std::string line;
        for (size_t k = 0; k < t.picks().size(); ++k) {
            Value v;
            if (!t.Get(k, &v)) return false;
            line += (k ? "," : "") + CsvField(Utf8(Plain(v, t.fields()->fields[t.picks()[k]].decimals)));
        }
        std::fprintf(file_, "%s\r\n", line.c_str());
        return true;
    }
    bool End() override {
        bool ok = file_ && std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

private:
    std::string dir_;
    FILE* file_ = nullptr;
};

#if defined(ACTDUMP_SQLITE)
std::string SqlName(const std::string& name) {
    std::string out = "\"";
    for (char c : Utf8(name)) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Numbers without decimals are integers whatever their width.
const char* SqlType(const FieldDesc& f) {
    switch (f.hostType) {
        case HOST_LONG:
        case HOST_BOOL: return "INTEGER";
        case HOST_DOUBLE: return f.decimals == 0 ? "INTEGER" : "REAL";
        case HOST_DATE: return "DATE";
        default: return "TEXT";
    }
}

// One SQL table per ACT! table, all in one transaction.
class SqliteSink : public Sink {
public:
    ~SqliteSink() override {
        if (insert_) sqlite3_finalize(insert_);
        if (db_) sqlite3_close(db_);
    }
    bool Open(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) return Error("open");
        return Exec("BEGIN");
    }
    bool Commit() { return Exec("COMMIT"); }
    bool Begin(const std::string& table, Table& t) override {
        std::string create = "CREATE TABLE " + SqlName(table) + " (";
        std::string insert = "INSERT INTO " + SqlName(table) + " VALUES (";
        for (size_t k = 0; k < t.picks().size(); ++k) {
            const FieldDesc& f = t.fields()->fields[t.picks()[k]];
            create += (k ? ", " : "") + SqlName(f.name) + " " + SqlType(f);
            insert += k ? ", ?" : "?";
        }
        if (!Exec("DROP TABLE IF EXISTS " + SqlName(table)) || !Exec(create + ")")) return false;
        if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            return Error("prepare");
        return true;
    }
    bool Add(Table& t) override {
        sqlite3_reset(insert_);
        for (size_t k = 0; k < t.picks().size(); ++k) {
            Value v;
            if (!t.Get(k, &v)) return false;
            int column = static_cast<int>(k) + 1;
            if (v.null) sqlite3_bind_null(insert_, column);
            else if (v.hostType == HOST_LONG || v.hostType == HOST_BOOL) sqlite3_bind_int64(insert_, column, v.integer);
            else if (v.hostType == HOST_DOUBLE && t.fields()->fields[t.picks()[k]].decimals == 0)
                sqlite3_bind_int64(insert_, column, std::llround(v.real));
            else if (v.hostType == HOST_DOUBLE) sqlite3_bind_double(insert_, column, v.real);
            else sqlite3_bind_text(insert_, column, Utf8(v.text).c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert_) != SQLITE_DONE) return Error("insert");
        return true;
    }
    bool End() override {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        return true;
    }

private:
    bool Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Error(sql.c_str());
    }
    bool Error(const char* what) {
        std::fprintf(stderr, "actdump: sqlite %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "no database");
        return false;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};
#endif

// The name of a table in the export: the driver's table name, made unique
// with the file's name when two files give the same one.
std::string ExportName(const Table& t, std::set<std::string>* used) {
    std::string name = t.name();
    if (!used->insert(name).second) {
        name += "_" + BaseName(t.path());
        for (char& c : name)
            if (c == '.') c = '_';
        used->insert(name);
    }
    return name;
}

// The values of the first key field of the table's first index, in the
// order of a flat read, each once (for the notes table: its contacts).
bool KeyValues(Table& t, std::vector<double>* values) {
    const DataFileIndexInfo* idx = t.indexes();
    if (!idx || idx->count == 0 || idx->entries[0].keyFieldCount == 0) return true;
    std::string field = t.fields()->fields[idx->entries[0].keyFields[0]].name;
    if (!t.Want({field}) || !t.StartReading(nullptr)) return false;
    std::set<double> seen;
    uint32_t skipped = 0;
    Value v;
    while (t.Next(&skipped)) {
        if (!t.Get(0, &v)) return false;
        double key = v.hostType == HOST_DOUBLE ? v.real : static_cast<double>(v.integer);
        if (!v.null && seen.insert(key).second) values->push_back(key);
    }
    t.EndReading();
    return !t.failed();
}

// Exports one table: every record of a flat read; for the notes table one
// row per note, looked up contact by contact so that each note comes with
// the joined text of all its records.
unsigned long g_exported = 0;  // records exported, every table

bool ExportTable(Table& t, const std::string& name, Sink& sink, bool* sinkFailed) {
    bool notes = t.name() == "note";
    std::vector<double> keys;
    if (notes && !KeyValues(t, &keys)) return false;
    if (!t.Want({})) return false;
    if (notes ? !t.StartLookups() : !t.StartReading(nullptr)) return false;
    if (!sink.Begin(name, t)) return !(*sinkFailed = true);
    uint32_t skipped = 0;
    unsigned long delivered = 0;
    Progress progress(name);
    auto add = [&]() {
        if (!sink.Add(t)) return !(*sinkFailed = true);
        ++delivered;
        ++g_exported;
        progress.Tick();
        return true;
    };
    if (notes) {
        for (double key : keys)
            for (bool first = true; t.Lookup(&key, 'N', first); first = false)
                if (!add()) return false;
    } else {
        while (t.Next(&skipped))
            if (!add()) return false;
    }
    if (!sink.End()) return !(*sinkFailed = true);
    if (!t.failed()) std::fprintf(stderr, "%s: %lu records, %u skipped\n", name.c_str(), delivered, skipped);
    return !t.failed();
}

int Export(const std::string& dir, Sink& sink);

// With `stats`, says on stderr how many records went out per second and
// which share of the time the driver's reading exports took.
int Export(const std::string& dir, Sink& sink, bool stats) {
    const auto start = std::chrono::steady_clock::now();
    int status = Export(dir, sink);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (stats && total > 0)
        std::fprintf(stderr, "%lu records in %.2f s: %.0f records/s; driver %.2f s (%.0f%%), the rest %.2f s\n",
                     g_exported, total, g_exported / total, g_driverSeconds, 100.0 * g_driverSeconds / total,
                     total - g_driverSeconds);
    return status;
}

int Export(const std::string& dir, Sink& sink) {
    int status = 0;
    std::set<std::string> used;
    for (const std::string& path : Candidates(dir)) {
        Table t(path);
        if (!t.Open(Table::kLookupIndex)) {
            if (ReportOpen(t)) status = 1;
            continue;
        }
        bool sinkFailed = false;
        if (!ExportTable(t, ExportName(t, &used), sink, &sinkFailed)) {
            if (sinkFailed) return 1;  // the output itself failed: nothing more can go
            Report(t.failure());
            status = 1;
        }
    }
    return status;
}

// Arguments after the command and its path.
bool ParseOptions(int argc, char** argv, int i, ReadOptions* o, std::string* sqlite, std::string* csv) {
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--fields" && value(&v)) {
            o->fields.clear();
            size_t start = 0;
            for (size_t comma; (comma = v.find(',', start)) != std::string::npos; start = comma + 1)
                o->fields.push_back(v.substr(start, comma - start));
            o->fields.push_back(v.substr(start));
        } else if (a == "--index" && value(&v)) {
            char* end = nullptr;
            o->index = static_cast<int>(std::strtol(v.c_str(), &end, 10));
            if (!end || *end || o->index < 0) return false;
        } else if (a == "--from" && value(&o->from)) {
            o->hasFrom = true;
        } else if (a == "--to" && value(&o->to)) {
            o->hasTo = true;
        } else if (a == "--exclusive-start") {
            o->exclusiveStart = true;
        } else if (a == "--exclusive-end") {
            o->exclusiveEnd = true;
        } else if (a == "--format" && value(&v)) {
            if (v == "table") o->format = Format::Table;
            else if (v == "csv") o->format = Format::Csv;
            else if (v == "jsonl") o->format = Format::Jsonl;
            else return false;
        } else if (a == "--limit" && value(&v)) {
            char* end = nullptr;
            o->limit = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || o->limit < 0) return false;
        } else if (a == "--key" && value(&o->key)) {
            o->hasKey = true;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--sqlite" && sqlite && value(sqlite)) {
        } else if (a == "--csv" && csv && value(csv)) {
        } else {
            return false;
        }
    }
    return true;
}

// True when `inner` is `dir` or lies inside it.
bool Inside(const std::string& inner, const std::string& dir) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec), b = fs::weakly_canonical(dir, ec);
    for (fs::path p = a; !p.empty(); p = p.parent_path()) {
        if (p == b) return true;
        if (p == p.parent_path()) break;
    }
    return false;
}

int Run(int argc, char** argv, int i) {
    std::string command = argv[i++];
    if (i >= argc) return Usage();
    std::string path = argv[i++];
    ReadOptions o;
    std::string sqlite, csv;
    if (!ParseOptions(argc, argv, i, &o, command == "export" ? &sqlite : nullptr, command == "export" ? &csv : nullptr))
        return Usage();
    if (command == "tables") return Tables(path);
    if (command == "fields") return Fields(path);
    if (command == "indexes") return Indexes(path);
    if (command == "read") return Read(path, o);
    if (command == "lookup") return o.hasKey ? Lookup(path, o) : Usage();
    if (command == "export") {
        if (sqlite.empty() == csv.empty()) return Usage();
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            std::fprintf(stderr, "actdump: %s is not a directory\n", path.c_str());
            return 1;
        }
        if (Inside(sqlite.empty() ? csv : sqlite, path)) {
            std::fprintf(stderr, "actdump: the export must not go into the database directory\n");
            return 2;
        }
        if (!csv.empty()) {
            fs::create_directories(csv, ec);
            CsvSink sink(csv);
            return Export(path, sink, o.stats);
        }
#if defined(ACTDUMP_SQLITE)
        SqliteSink sink;
        if (!sink.Open(sqlite)) return 1;
        int status = Export(path, sink, o.stats);
        if (!sink.Commit()) return 1;
        return status;
#else
        std::fprintf(stderr, "actdump: this build has no SQLite export\n");
        return 2;
#endif
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    std::string library = ProgramDirectory() + kDriverFile;
    if (i + 1 < argc && std::strcmp(argv[i], "--driver") == 0) {
        library = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return Usage();
    Library lib = LoadDriverLibrary(library);
    if (!lib) {
        std::fprintf(stderr, "actdump: cannot load the driver %s\n", library.c_str());
        return 1;
    }
    if (!LoadDriver(lib, &g_driver)) {
        FreeDriverLibrary(lib);
        return 1;
    }
    char message[kMessageSize] = {};
    if (g_driver.init(message) != static_cast<uint32_t>(DRV_OK)) {
        std::fprintf(stderr, "actdump: the driver could not start: %s\n", message);
        FreeDriverLibrary(lib);
        return 1;
    }
    int status = Run(argc, argv, i);
    g_driver.term(message);
    std::fflush(stdout);
    FreeDriverLibrary(lib);
    return status;
}
