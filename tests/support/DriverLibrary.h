// The driver as the report engine meets it: the built library loaded by name
// at run time, each export taken by name with GetProcAddress, and the shared
// records read and written at their byte offsets (never through the driver's
// own structs). Header-only; for the tests and benchmarks that load the
// library (they link GoogleTest or Google Benchmark, the writers do not).
//
//   DriverLibrary d;
//   if (!d.load()) ...;
//   char message[256];
//   d.InitPhysicalDatabase(message);
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"

#define DRIVER_CALL __attribute__((stdcall))

#if defined(_WIN32)
constexpr char kDriverLibraryFile[] = "actdrv.dll";
#else
constexpr char kDriverLibraryFile[] = "libactdrv.so";
#endif

// The directory of the running program, with its separator: the library is
// built beside the programs that load it.
inline std::string ProgramDirectory() {
    char path[1024];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, length < sizeof path ? length : 0);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

// --- Values at byte offsets (little-endian, as the records are laid out;
// the integers are those of Bytes.h) ---
inline double F64(const void* base, size_t at) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + at, sizeof v);
    return v;
}
inline void* Ptr(const void* base, size_t at) { return reinterpret_cast<void*>(static_cast<uintptr_t>(U32(base, at))); }
inline const char* Text(const void* base, size_t at) { return static_cast<const char*>(Ptr(base, at)); }
inline void PutPtr(void* base, size_t at, const void* value) {
    PutU32(base, at, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
}
inline void* SlotPtr(uint32_t slot) { return reinterpret_cast<void*>(static_cast<uintptr_t>(slot)); }

// --- Record layouts the report engine knows ---------------------------------
// DataFileInfo: 0 u16 1, 2 table name, 8 u16 count, 10 FieldDesc array,
// 14/18 words of the caller, 16 u16 wanted in the record buffer, 20 u16
// wanted in the raw buffer.
constexpr size_t kInfoCount = 8, kInfoFields = 10, kInfoWantedRecord = 16, kInfoWantedRaw = 20;
// FieldDesc, 32 bytes: 0 name, 4 host type, 6 host length, 16 type letter,
// 18 offset, 20 width, 22 decimals, 24 wanted (record), 26 record offset,
// 28 wanted (raw), 30 raw offset.
constexpr size_t kFieldDescSize = 32;
constexpr size_t kFieldName = 0, kFieldHostType = 4, kFieldHostLength = 6, kFieldType = 16, kFieldWidth = 20,
                 kFieldDecimals = 22, kFieldWantRecord = 24, kFieldRecordOffset = 26, kFieldWantRaw = 28,
                 kFieldRawOffset = 30;
// DataFileIndexInfo: 0 u16 count, 2 IndexDesc array, 6 u16 chosen entry.
constexpr size_t kIndexListCount = 0, kIndexListEntries = 2, kIndexListChosen = 6;
// IndexDesc, 32 bytes: 2 key-field count, 4 key-field list, 8 expression,
// 12 key length, 14 kind, 16/18 not-owned flags, 20 file name, 24 tag name,
// 28 ascending.
constexpr size_t kIndexDescSize = 32;
constexpr size_t kIndexKeyCount = 2, kIndexKeys = 4, kIndexExpression = 8, kIndexKeyLength = 12, kIndexKind = 14,
                 kIndexFile = 20, kIndexTag = 24, kIndexAscending = 28;
// RangeSpec, 22 bytes: 4 u16 type, 8 start, 12 u16 start inclusive, 14 end,
// 18 u16 end inclusive, 20 u16 present.
constexpr size_t kRangeSize = 22;
// Host value types.
constexpr uint16_t kHostLong = 4, kHostDouble = 6, kHostBool = 8, kHostDate = 9, kHostString = 11,
                   kHostMemo = 13;

// A RangeSpec laid out byte by byte.
struct RangeBytes {
    uint8_t bytes[kRangeSize] = {};
    RangeBytes(uint16_t type, const void* start, uint16_t startInclusive, const void* end, uint16_t endInclusive) {
        PutU16(bytes, 4, type);
        PutPtr(bytes, 8, start);
        PutU16(bytes, 12, startInclusive);
        PutPtr(bytes, 14, end);
        PutU16(bytes, 18, endInclusive);
        PutU16(bytes, 20, 1);
    }
};

// --- The exports -------------------------------------------------------------
// Records pass as untyped addresses; a DataFileHandle is the u32 slot value.
namespace driver_exports {
typedef uint32_t(DRIVER_CALL* Session)(char*);
typedef uint32_t(DRIVER_CALL* Recognise)(const char*, uint32_t, uint16_t*, uint32_t*, uint16_t, char**, char*);
typedef uint32_t(DRIVER_CALL* RecogniseIndex)(const char*, uint32_t, uint16_t*, uint32_t*, char**, char*);
typedef uint32_t(DRIVER_CALL* Choice)(const char*, uint32_t, void*, uint32_t*, char*);
typedef uint32_t(DRIVER_CALL* Close)(uint32_t*, char*);
typedef uint32_t(DRIVER_CALL* FetchFields)(uint32_t, uint32_t, void**, char*);
typedef uint32_t(DRIVER_CALL* FreeList)(void**, char*);
typedef uint32_t(DRIVER_CALL* FetchIndexes)(uint32_t, void*, void**, char*);
typedef uint32_t(DRIVER_CALL* InitReading)(uint32_t, void*, void*, const void*, uint16_t*, char*);
typedef uint32_t(DRIVER_CALL* InitLookups)(uint32_t, void*, void*, uint32_t, char*);
typedef uint32_t(DRIVER_CALL* ReadFlat)(uint32_t, uint8_t*, uint16_t*, uint8_t*, uint16_t*, uint16_t*, char*);
typedef uint32_t(DRIVER_CALL* Term)(uint32_t, char*);
typedef uint32_t(DRIVER_CALL* Count)(uint32_t, uint32_t*, char*);
typedef uint32_t(DRIVER_CALL* ReadNext)(uint32_t, uint8_t*, uint16_t*, uint8_t*, uint16_t*, uint16_t*, uint32_t*,
                                        char*);
typedef uint32_t(DRIVER_CALL* Lookup)(uint32_t, const void*, uint32_t, uint16_t, uint16_t, uint8_t*, uint16_t*,
                                      uint8_t*, uint16_t*, uint16_t*, char*);
typedef uint32_t(DRIVER_CALL* FetchMemo)(const uint32_t*, uint32_t*, char*);
typedef uint32_t(DRIVER_CALL* FreeMemo)(uint32_t*, char*);
typedef uint32_t(DRIVER_CALL* FetchPersistent)(uint32_t, const uint32_t*, char**, char*);
typedef uint32_t(DRIVER_CALL* FreePersistent)(uint32_t, uint32_t*, char*);
}  // namespace driver_exports

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary() {
        if (module_) FreeLibrary(module_);
    }
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // Loads the library beside the program (by default the driver itself)
    // and takes every export used here. False when the library or one of the
    // exports is missing.
    bool load(const char* file = kDriverLibraryFile) {
        module_ = LoadLibraryA((ProgramDirectory() + file).c_str());
        if (!module_) return false;
        bool all = true;
        take(InitPhysicalDatabase, "InitPhysicalDatabase", all);
        take(TermPhysicalDatabase, "TermPhysicalDatabase", all);
        take(OpenDataFileIfRecognizedVer14, "OpenDataFileIfRecognizedVer14", all);
        take(OpenDataAndIndexFileIfRecogVer14, "OpenDataAndIndexFileIfRecogVer14", all);
        take(OpenDataFileAndIndexChoice, "OpenDataFileAndIndexChoice", all);
        take(CloseDataFile, "CloseDataFile", all);
        take(FetchDataFileInfo, "FetchDataFileInfo", all);
        take(FreeDataFileInfo, "FreeDataFileInfo", all);
        take(FetchDataFileIndexInfo, "FetchDataFileIndexInfo", all);
        take(FreeDataFileIndexInfo, "FreeDataFileIndexInfo", all);
        take(InitDataFileForReadingVer11, "InitDataFileForReadingVer11", all);
        take(InitDataFileAndIndexForReading2, "InitDataFileAndIndexForReading2", all);
        take(ReadFlatRecordVer15, "ReadFlatRecordVer15", all);
        take(TermDataFileForReading, "TermDataFileForReading", all);
        take(NRecurringRecordsToRead, "NRecurringRecordsToRead", all);
        take(ReadNextRecurringRecordVer15, "ReadNextRecurringRecordVer15", all);
        take(LookupMatchingRecurringRecVer15, "LookupMatchingRecurringRecVer15", all);
        take(FetchMemoField, "FetchMemoField", all);
        take(FreeMemoField, "FreeMemoField", all);
        take(FetchPersistentMemoField, "FetchPersistentMemoField", all);
        take(FreePersistentMemoField, "FreePersistentMemoField", all);
        return all;
    }

    driver_exports::Session InitPhysicalDatabase = nullptr, TermPhysicalDatabase = nullptr;
    driver_exports::Recognise OpenDataFileIfRecognizedVer14 = nullptr;
    driver_exports::RecogniseIndex OpenDataAndIndexFileIfRecogVer14 = nullptr;
    driver_exports::Choice OpenDataFileAndIndexChoice = nullptr;
    driver_exports::Close CloseDataFile = nullptr;
    driver_exports::FetchFields FetchDataFileInfo = nullptr;
    driver_exports::FreeList FreeDataFileInfo = nullptr, FreeDataFileIndexInfo = nullptr;
    driver_exports::FetchIndexes FetchDataFileIndexInfo = nullptr;
    driver_exports::InitReading InitDataFileForReadingVer11 = nullptr;
    driver_exports::InitLookups InitDataFileAndIndexForReading2 = nullptr;
    driver_exports::ReadFlat ReadFlatRecordVer15 = nullptr;
    driver_exports::Term TermDataFileForReading = nullptr;
    driver_exports::Count NRecurringRecordsToRead = nullptr;
    driver_exports::ReadNext ReadNextRecurringRecordVer15 = nullptr;
    driver_exports::Lookup LookupMatchingRecurringRecVer15 = nullptr;
    driver_exports::FetchMemo FetchMemoField = nullptr;
    driver_exports::FreeMemo FreeMemoField = nullptr;
    driver_exports::FetchPersistent FetchPersistentMemoField = nullptr;
    driver_exports::FreePersistent FreePersistentMemoField = nullptr;

    // Another export of the loaded library, by name; null when it has none.
    template <typename Fn>
    Fn other(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

private:
    template <typename Fn>
    void take(Fn& fn, const char* name, bool& all) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
        if (!fn) all = false;
    }

    HMODULE module_ = nullptr;
};

// --- The report engine's side of one open table ------------------------------------
// Opens, describes and reads one table as the report engine does, with every
// field wanted at its own offset of the record buffer and some also in the
// raw buffer; releases whatever is still held when it goes.

struct Column {
    int field;
    uint16_t hostType, hostLength, type, width;
    size_t recordAt;
    int recordFlag;
    bool raw;
    size_t rawAt;
    int rawFlag;
};

struct Read {
    uint32_t answer;
    uint16_t got;
    uint32_t skipped;
};

class Pull {
public:
    explicit Pull(DriverLibrary& driver) : d_(driver) {}
    ~Pull() {
        if (reading_) d_.TermDataFileForReading(slot, message);
        if (indexes) d_.FreeDataFileIndexInfo(&indexes, message);
        if (fields) d_.FreeDataFileInfo(&fields, message);
        if (slot) d_.CloseDataFile(&slot, message);
    }
    Pull(const Pull&) = delete;
    Pull& operator=(const Pull&) = delete;

    // `options`: the report engine's option word (0x0004 field values stay
    // OEM, 0x0008 memo texts stay OEM).
    uint32_t openRecognised(const std::string& path, uint32_t options = 0) {
        char table[64] = "";
        char* buffer = table;
        slot = options;
        uint32_t answer = d_.OpenDataFileIfRecognizedVer14(path.c_str(), 0, &recognised, &slot, 1, &buffer, message);
        tableName = table;
        return answer;
    }
    uint32_t openChosen(const std::string& path, void* list, uint32_t options = 0) {
        slot = options;
        return d_.OpenDataFileAndIndexChoice(path.c_str(), 0, list, &slot, message);
    }
    uint32_t describe() { return d_.FetchDataFileInfo(slot, 0, &fields, message); }
    uint32_t describeIndexes() { return d_.FetchDataFileIndexInfo(slot, fields, &indexes, message); }

    uint16_t fieldCount() const { return U16(fields, kInfoCount); }
    const uint8_t* desc(int i) const {
        return static_cast<const uint8_t*>(Ptr(fields, kInfoFields)) + static_cast<size_t>(i) * kFieldDescSize;
    }

    // Wants every field in the record buffer (or those `record` names) and
    // those `raw` names in the raw buffer, each at its own offset; fills the
    // buffers with a pattern so that a value not written shows.
    void want(const std::function<bool(int)>& raw, const std::function<bool(int)>& inRecord = nullptr) {
        uint8_t* array = static_cast<uint8_t*>(Ptr(fields, kInfoFields));
        size_t recordAt = 0, rawAt = 0;
        int records = 0, raws = 0;
        columns.clear();
        for (int i = 0; i < fieldCount(); ++i) {
            uint8_t* f = array + static_cast<size_t>(i) * kFieldDescSize;
            const bool wanted = !inRecord || inRecord(i);
            Column c{i, U16(f, kFieldHostType), U16(f, kFieldHostLength), U16(f, kFieldType), U16(f, kFieldWidth),
                     recordAt, wanted ? records++ : -1, raw(i), rawAt, -1};
            PutU16(f, kFieldWantRecord, wanted ? 1 : 0);
            PutU16(f, kFieldRecordOffset, static_cast<uint16_t>(recordAt));
            if (wanted) recordAt += c.hostLength + 3;  // a gap that must stay untouched
            PutU16(f, kFieldWantRaw, c.raw ? 1 : 0);
            if (c.raw) {
                c.rawFlag = raws++;
                PutU16(f, kFieldRawOffset, static_cast<uint16_t>(rawAt));
                rawAt += c.width + 16u;  // room for any natural form
            }
            columns.push_back(c);
        }
        PutU16(fields, kInfoWantedRecord, static_cast<uint16_t>(records));
        PutU16(fields, kInfoWantedRaw, static_cast<uint16_t>(raws));
        record.assign(recordAt, 0);
        raw_.assign(rawAt + 1, 0);
        recordNulls.assign(static_cast<size_t>(records), 0);
        rawNulls.assign(static_cast<size_t>(raws) + 1, 0);
    }

    uint32_t init(const void* range, uint16_t* isTable) {
        uint32_t answer = d_.InitDataFileForReadingVer11(slot, fields, indexes, range, isTable, message);
        reading_ = true;
        return answer;
    }
    uint32_t initWith(void* list, const void* range, uint16_t* isTable) {
        uint32_t answer = d_.InitDataFileForReadingVer11(slot, fields, list, range, isTable, message);
        reading_ = true;
        return answer;
    }
    uint32_t initLookups(void* list) {
        uint32_t answer = d_.InitDataFileAndIndexForReading2(slot, fields, list, 0, message);
        reading_ = true;
        return answer;
    }
    uint32_t term() {
        reading_ = false;
        return d_.TermDataFileForReading(slot, message);
    }

    Read first() {
        clear();
        Read r{0, 9, 0};
        r.answer = d_.ReadFlatRecordVer15(slot, record.data(), recordNulls.data(), raw_.data(), rawNulls.data(), &r.got,
                                          message);
        return r;
    }
    Read next() {
        clear();
        Read r{0, 9, 77};
        r.answer = d_.ReadNextRecurringRecordVer15(slot, record.data(), recordNulls.data(), raw_.data(),
                                                   rawNulls.data(), &r.got, &r.skipped, message);
        return r;
    }
    Read lookup(const void* key, char type, bool isFirst) {
        clear();
        Read r{0, 9, 0};
        r.answer = d_.LookupMatchingRecurringRecVer15(slot, key, 0, static_cast<uint16_t>(type), isFirst ? 1 : 0,
                                                      record.data(), recordNulls.data(), raw_.data(), rawNulls.data(),
                                                      &r.got, message);
        return r;
    }

    // The text FetchPersistentMemoField hands out for a slot value, released
    // again; `fetched` tells whether there was one, *answer the fetch's
    // answer (or the release's when that is not 0).
    std::string persistentMemo(uint32_t value, bool* fetched, uint32_t* answer = nullptr) {
        char* text = nullptr;
        uint32_t a = d_.FetchPersistentMemoField(slot, &value, &text, message);
        *fetched = text != nullptr;
        std::string s = text ? text : "";
        uint32_t held = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        const uint32_t freed = d_.FreePersistentMemoField(slot, &held, message);
        if (answer) *answer = a ? a : freed;
        return s;
    }

    const uint8_t* recordAt(const Column& c) const { return record.data() + c.recordAt; }
    const uint8_t* rawAt(const Column& c) const { return raw_.data() + c.rawAt; }

    uint32_t slot = 0;
    uint16_t recognised = 0;
    std::string tableName;
    void* fields = nullptr;
    void* indexes = nullptr;
    std::vector<Column> columns;
    std::vector<uint8_t> record, raw_;
    std::vector<uint16_t> recordNulls, rawNulls;
    char message[256] = "";
    DriverLibrary& d_;

private:
    void clear() {
        std::fill(record.begin(), record.end(), 0xCC);
        std::fill(raw_.begin(), raw_.end(), 0xCC);
        // The driver sets record-buffer null flags and never clears them.
        std::fill(recordNulls.begin(), recordNulls.end(), 0);
        std::fill(rawNulls.begin(), rawNulls.end(), 7);
    }
    bool reading_ = false;
};

