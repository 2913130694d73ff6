// One open table (Table.h).
#include "Table.h"

#include <algorithm>
#include <cstring>

#include "CodePage.h"
#include "Paths.h"
#include "Why.h"

namespace actdump {

// Short names for the driver's index kinds, used in messages; an unknown kind reads as "none".
const char* KindName(uint16_t kind) {
    switch (kind) {
        case ACTDRV_INDEX_NDX: return "NDX";
        case ACTDRV_INDEX_MDX: return "MDX";
        case ACTDRV_INDEX_NTX: return "NTX";
        case ACTDRV_INDEX_IDX: return "IDX";
        case ACTDRV_INDEX_CDX: return "CDX";
        case ACTDRV_INDEX_RAW: return "raw";
        default: return "none";
    }
}

// The index kinds on which the driver reads ranges and whole-index order.
bool RangesOn(uint16_t kind) {
    return kind == ACTDRV_INDEX_NDX || kind == ACTDRV_INDEX_MDX || kind == ACTDRV_INDEX_NTX ||
           kind == ACTDRV_INDEX_IDX;
}

// Opens the table through the driver and, for index >= 0, reopens it with that index chosen so
// that reading follows it. handle_ ends on the handle that reads; when false is returned, failure_
// holds the reason.
bool Table::Open(int index, bool keepOem) {
    // Zeroed so that a driver that writes no message leaves an empty one, which Fail then
    // replaces.
    char message[kMessageSize] = {};
    char nameBuffer[64] = {};
    char* namePointer = nameBuffer;
    uint16_t recognised = 0;
    // A table whose header names its code page (or the one --codepage
    // names) is read as the file holds it and converted from that code page.
    const int codePage = g_codePage ? g_codePage : HeaderCodePage(path_);
    own_ = codePage > 0 ? CodePageMap(codePage) : nullptr;
    // oem_ is the map text goes through: the table's own code page, else the OEM map when keepOem
    // is set, else none, in which case the driver converts the text.
    oem_ = own_ ? own_ : keepOem ? OemMap() : nullptr;
    // The option word: 0 converts fields and memos to ANSI.
    const uint32_t options = oem_ ? kKeepFieldsOem | kKeepMemosOem : 0;
    // slot carries the options in and the new handle back out, as a 32-bit value.
    uint32_t slot = options;
    std::string missing;
    // A path the driver cannot take is refused before any driver call.
    if (!DriverPath(path_, &driverPath_, &missing)) {
        failure_ = {path_, ACTDRV_INVALID, NameRefused(missing), true};
        nameRefused_ = true;
        return false;
    }
    uint32_t answer = g_driver.open(driverPath_.c_str(), 0, &recognised, &slot, 1, &namePointer, message);
    // An OK answer for a file the driver did not recognise is still a failure, since no handle
    // came back.
    if (answer == ACTDRV_OK && !recognised) {
        failure_ = {path_, answer, "not recognised by the driver: " + FormOf(path_)};
        return false;
    }
    // The handle is kept even when the open failed, so that Close can release it.
    if (recognised) first_ = reinterpret_cast<ActdrvTable*>(static_cast<uintptr_t>(slot));
    if (answer != ACTDRV_OK) {
        Fail("open", answer, message);
        // The message is extended with whatever MissingIndex finds for the path.
        const std::string missing = MissingIndex(path_);
        if (!missing.empty()) failure_.message += " " + missing;
        return false;
    }
    // name_ must outlive this call because Want hands its text to the driver as the table name.
    name_ = nameBuffer;
    handle_ = first_;
    if (!FetchDescriptions()) return false;
    // kLookupIndex chooses index 0 only when it is an MDX; otherwise the table is read with no
    // index.
    if (index == kLookupIndex)
        index = indexes_->count > 0 && indexes_->entries[0].kind == ACTDRV_INDEX_MDX ? 0 : -1;
    if (index < 0) return true;
    if (index >= indexes_->count) {
        failure_ = {path_, ACTDRV_INVALID, "no index " + std::to_string(index)};
        return false;
    }
    // The choice is written into the index list, which openChoice reads.
    indexes_->chosen = static_cast<uint16_t>(index);
    slot = options;
    answer = g_driver.openChoice(driverPath_.c_str(), 0, indexes_, &slot, message);
    // Stored even on failure so that Close closes it.
    if (slot) chosen_ = reinterpret_cast<ActdrvTable*>(static_cast<uintptr_t>(slot));
    if (answer != ACTDRV_OK) return Fail("open with index " + std::to_string(index), answer, message);
    if (!chosen_) {
        failure_ = {path_, ACTDRV_INVALID, "the index could not be chosen"};
        return false;
    }
    handle_ = chosen_;
    // The field list of the handle that reads.
    g_driver.freeFields(&fields_, message);
    fields_ = nullptr;
    answer = g_driver.fetchFields(handle_, 0, &fields_, message);
    if (answer != ACTDRV_OK) {
        fields_ = nullptr;
        return Fail("fields", answer, message);
    }
    return true;
}

// Ends reading first, which releases any memo through handle_, then frees the lists and closes the
// chosen handle before the first; a close failure is reported, but the rest still runs.
void Table::Close() {
    char message[kMessageSize];
    EndReading();
    if (fields_) g_driver.freeFields(&fields_, message);
    if (indexes_) g_driver.freeIndexes(&indexes_, message);
    fields_ = nullptr;
    indexes_ = nullptr;
    for (ActdrvTable** h : {&chosen_, &first_}) {
        if (*h && g_driver.close(h, message) != ACTDRV_OK) Report({path_, ACTDRV_FAILED, message});
        *h = nullptr;
    }
    handle_ = nullptr;
}

// On failure, count stays 0 and failure_ holds the reason.
bool Table::Count(uint32_t* count) {
    char message[kMessageSize] = {};
    *count = 0;
    uint32_t answer = g_driver.count(handle_, count, message);
    return answer == ACTDRV_OK || Fail("count", answer, message);
}

// Returns the first field whose name matches exactly, case included, or -1.
int Table::FieldNumber(const std::string& name) const {
    for (uint16_t i = 0; i < fields_->count; ++i)
        if (name == fields_->fields[i].name) return i;
    return -1;
}

// Lays out the record and raw buffers the driver fills: each wanted field takes its host length
// plus one byte, and each raw field takes max(width, 8) plus 8 bytes. With host lengths 4 and 8,
// the fields sit at offsets 0 and 5. Columns follow the order asked for, with the counted record
// number first when recno is set; a field named twice is stored once and shown twice.
void Table::Want(const std::vector<int>& wanted, bool recno, const std::vector<uint16_t>& raw) {
    std::vector<int> fields = wanted;
    // Asking for no fields means asking for all of them.
    if (fields.empty())
        for (uint16_t i = 0; i < fields_->count; ++i) fields.push_back(i);
    std::vector<bool> inRecord(fields_->count, false), inRaw(fields_->count, false);
    for (int f : fields) inRecord[static_cast<size_t>(f)] = true;
    for (uint16_t f : raw) inRaw[f] = true;
    uint32_t offset = 0, rawOffset = 0;
    uint16_t wantedCount = 0, rawCount = 0;
    // Null slots are numbered in field order, not in the order asked for; each column keeps its
    // own slot.
    std::vector<uint16_t> nullIndex(fields_->count, 0);
    rawOf_.assign(fields_->count, -1);
    rawNullOf_.assign(fields_->count, 0);
    for (uint16_t i = 0; i < fields_->count; ++i) {
        ActdrvFieldDesc& f = fields_->fields[i];
        f.wantedRecord = inRecord[i] ? 1 : 0;
        f.wantedRaw = inRaw[i] ? 1 : 0;
        if (inRecord[i]) {
            f.recordOffset = static_cast<uint16_t>(offset);
            offset += f.hostLength + 1u;
            nullIndex[i] = wantedCount++;
        }
        if (inRaw[i]) {
            // Natural form: text of width + 1 bytes, numbers as doubles.
            f.rawOffset = static_cast<uint16_t>(rawOffset);
            rawOf_[i] = static_cast<int>(rawOffset);
            // A width of 20 takes 28 bytes and a width of 3 takes 16.
            rawOffset += (f.width > 8u ? f.width : 8u) + 8u;
            rawNullOf_[i] = rawCount++;
        }
    }
    columns_.clear();
    if (recno) columns_.push_back(Column{});
    for (int f : fields) columns_.push_back(Column{f, nullIndex[static_cast<size_t>(f)]});
    fields_->wantedRecordCount = wantedCount;
    fields_->wantedRawCount = rawCount;
    fields_->tableName = const_cast<char*>(name_.c_str());
    // Eight spare bytes go at the end (14 + 8 in the example above), and there is at least one
    // null flag even when nothing is wanted.
    record_.assign(offset + 8, 0);
    nulls_.assign(wantedCount + 1u, 0);
    raw_.assign(rawOffset + 8, 0);
    rawNulls_.assign(rawCount + 1u, 0);
    overrideField_ = -1;
}

// Starts a read, limited by range when one is given, and resets the counted record number.
bool Table::StartReading(const ActdrvRangeSpec* range) {
    char message[kMessageSize] = {};
    uint16_t isTable = 0;
    uint32_t answer = g_driver.initReading(handle_, fields_, indexes_, range, &isTable, message);
    if (answer != ACTDRV_OK) return Fail("init reading", answer, message);
    reading_ = true;
    recno_ = 0;
    return true;
}

// The current memo is freed before the read ends, while handle_ is still reading.
void Table::EndReading() {
    char message[kMessageSize];
    FreeMemo();
    if (reading_) g_driver.termReading(handle_, message);
    reading_ = false;
}

bool Table::StartLookups() {
    char message[kMessageSize] = {};
    uint32_t answer = g_driver.initLookups(handle_, fields_, indexes_, 0, message);
    if (answer != ACTDRV_OK) return Fail("init lookups", answer, message);
    // Setting reading_ makes EndReading terminate the lookups as well.
    reading_ = true;
    return true;
}

bool Table::Next(uint32_t* skipped) {
    char message[kMessageSize] = {};
    uint16_t got = 0;
    uint32_t skip = 0;
    // Each row drops the previous row's memo and null flags, so Cells from the last Get are no
    // longer valid.
    FreeMemo();
    std::fill(nulls_.begin(), nulls_.end(), 0);
    overrideField_ = -1;
    uint32_t answer;
    {
        Timed timed(&g_driverSeconds);
        answer = g_driver.readNext(handle_, record_.data(), nulls_.data(), raw_.data(), rawNulls_.data(), &got,
                                   &skip, message);
    }
    *skipped += skip;
    if (answer != ACTDRV_OK) return Fail("read", answer, message);
    // Records the driver skipped still count: at 4, with 2 skipped and one delivered, recno_
    // becomes 7.
    if (got) recno_ += skip + 1;
    return got != 0;
}

bool Table::Lookup(const void* key, char type, bool first) {
    char message[kMessageSize] = {};
    uint16_t got = 0;
    FreeMemo();
    std::fill(nulls_.begin(), nulls_.end(), 0);
    overrideField_ = -1;
    uint32_t answer;
    {
        Timed timed(&g_driverSeconds);
        // A first value of 1 starts a search for key; 0 continues with the next match.
        answer = g_driver.lookup(handle_, key, 0, static_cast<uint16_t>(type), first ? 1 : 0, record_.data(),
                                 nulls_.data(), raw_.data(), rawNulls_.data(), &got, message);
    }
    if (answer != ACTDRV_OK) return Fail("lookup", answer, message);
    return got != 0;
}

// A null raw field reads as 0; number fields hold a double, and other fields hold text that strtod
// parses.
double Table::RawNumber(uint16_t f) const {
    const uint8_t* p = raw_.data() + rawOf_[f];
    if (rawNulls_[rawNullOf_[f]]) return 0;
    if (IsNumberLetter(fields_->fields[f].typeLetter)) {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return std::strtod(reinterpret_cast<const char*>(p), nullptr);
}

// Fills c from the current record for column k; a null field leaves c as the default Cell.
bool Table::Get(size_t k, Cell* c) {
    const Column& col = columns_[k];
    *c = Cell();
    // A column without a field is the counted record number.
    if (col.field < 0) {
        c->kind = Cell::Integer;
        c->integer = recno_;
        return true;
    }
    // A field given an override shows that text, or null when override_ is empty.
    if (col.field == overrideField_) {
        c->kind = override_ ? Cell::Text : Cell::Null;
        if (override_) {
            c->text = override_->data();
            c->length = override_->size();
            c->map = overrideMap_;
        }
        return true;
    }
    const ActdrvFieldDesc& f = fields_->fields[col.field];
    const uint8_t* p = record_.data() + f.recordOffset;
    if (nulls_[col.nullIndex]) return true;
    switch (f.hostType) {
        case ACTDRV_HOST_LONG: {
            int32_t x;
            std::memcpy(&x, p, 4);
            c->kind = Cell::Integer;
            c->integer = x;
            return true;
        }
        case ACTDRV_HOST_DOUBLE: {
            double x;
            std::memcpy(&x, p, 8);
            c->kind = Cell::Real;
            // The driver gives numbers in hundredths: 1250 becomes 12.5, and hundredths keeps
            // 1250.
            c->real = x / 100.0;
            c->hundredths = x;
            c->decimals = f.decimals;
            return true;
        }
        case ACTDRV_HOST_BOOL: {
            uint16_t x;
            std::memcpy(&x, p, 2);
            c->kind = Cell::Bool;
            c->integer = x != 0;
            return true;
        }
        case ACTDRV_HOST_DATE: {
            int32_t x;
            std::memcpy(&x, p, 4);
            // A negative day number means no date, and the cell stays null.
            if (x >= 0) {
                c->kind = Cell::Date;
                c->integer = x;
            }
            return true;
        }
        case ACTDRV_HOST_MEMO: {
            uint32_t value;
            std::memcpy(&value, p, 4);
            return Memo(value, c);
        }
        default: {
            c->kind = Cell::Text;
            if (oem_) c->map = oem_;
            c->text = reinterpret_cast<const char*>(p);
            // strnlen stops at the host length, so text that fills the field without a terminator
            // is still bounded.
            c->length = strnlen(c->text, f.hostLength);
            return true;
        }
    }
}

// Always returns false, so callers can write return ok || Fail(...).
bool Table::Fail(const std::string& what, uint32_t answer, const char* message) {
    failure_ = {path_ + ": " + what, answer, Utf8(message)};  // the driver's text is ANSI
    // An empty driver message becomes "answer N", where N is the driver's answer code.
    if (failure_.message.empty()) failure_.message = "answer " + std::to_string(answer);
    return false;
}

bool Table::FetchDescriptions() {
    char message[kMessageSize] = {};
    uint32_t answer = g_driver.fetchFields(handle_, 0, &fields_, message);
    if (answer != ACTDRV_OK) {
        fields_ = nullptr;  // released by the driver on failure
        return Fail("fields", answer, message);
    }
    // Indexes are fetched against the field list just fetched.
    answer = g_driver.fetchIndexes(handle_, fields_, &indexes_, message);
    if (answer != ACTDRV_OK) {
        indexes_ = nullptr;
        return Fail("indexes", answer, message);
    }
    return true;
}

// Fetches the memo that value names; its text stays held in memo_ until the next FreeMemo.
bool Table::Memo(uint32_t value, Cell* c) {
    char message[kMessageSize] = {};
    char* text = nullptr;
    uint32_t answer;
    FreeMemo();
    {
        Timed timed(&g_driverSeconds);
        answer = g_driver.fetchMemo(handle_, &value, &text, message);
    }
    if (answer != ACTDRV_OK) return Fail("memo", answer, message);
    memo_ = text;
    if (text || value != 0) {  // no memo at all is null, an empty one is text
        c->kind = Cell::Text;
        c->text = text ? text : "";
        c->length = text ? std::strlen(text) : 0;
        if (oem_) c->map = oem_;
    }
    return true;
}

void Table::FreeMemo() {
    if (!memo_) return;
    char message[kMessageSize];
    // The text pointer goes back to the driver as a 32-bit value, the same way handles come out of
    // slot.
    uint32_t owned = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memo_));
    g_driver.freeMemo(handle_, &owned, message);
    memo_ = nullptr;
}

}  // namespace actdump
