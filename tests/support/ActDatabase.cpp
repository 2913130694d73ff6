// The ACT!-shaped database writer: invents the rows of every table from the
// seed, writes them with the DBF and memo writers, and builds each index from
// the rows written, so that the answer holds exactly what the files hold.
#include "ActDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "FoxWriter.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Randomness: splitmix64, so that the same seed gives the same files with
// every compiler and standard library (the <random> distributions do not
// promise that).

class Random {
public:
    // The seed fills the high 32 bits and the stream is mixed in as an odd constant times (stream
    // + 1), so stream 0 still changes the state. Because multiplying by an odd number is
    // one-to-one modulo 2^64, two different streams under one seed always start from different
    // states.
    Random(uint32_t seed, uint32_t stream)
        : state_((static_cast<uint64_t>(seed) << 32) ^ (0x9E3779B97F4A7C15ull * (stream + 1))) {}
    // Each call adds the same fixed increment to the state and then scrambles a copy with shifts
    // and multiplications. The output sequence therefore depends only on the starting state, and
    // one call always consumes exactly one step.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Both ends are included. For example, range(7, 18) is 7 + below(12), which gives 7..18. high
    // must not be below low.
    int range(int low, int high) { return low + static_cast<int>(below(static_cast<uint32_t>(high - low + 1))); }
    // True for 'percent' of the 100 equally likely outcomes 0..99. For example, chance(35) holds
    // when below(100) returns 0..34.
    bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    template <size_t N>
    const char* pick(const char* const (&list)[N]) { return list[below(N)]; }
    template <typename T>
    void shuffle(std::vector<T>& v) {
        // A Fisher–Yates shuffle run from the end: each slot i - 1 swaps with a slot drawn from
        // 0..i-1. Vectors of zero or one element are left alone and draw nothing, so the same
        // stream state always gives the same permutation.
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(static_cast<uint32_t>(i))]);
    }

private:
    // The only state. Every value the generator makes follows from it.
    uint64_t state_;
};

// Streams of the tables: a change to one table leaves the others' rows alone.
enum Stream : uint32_t { kContacts, kContactMemos, kActivities, kHistories, kEmails, kGroups, kNotes, kMud };

// ---------------------------------------------------------------------------
// Words. Accented letters are code page 437 bytes.

const char* const kFirstNames[] = {
    "Anna", "Bernd", "Carla", "Daniel", "\x90lise", "Fran\x87ois", "Greta", "Hans", "Ingrid", "Jos\x82",
    "Karin", "Lukas", "Mar\xa1" "a", "Nils", "Otto", "Paula", "Ren\x82" "e", "S\x94ren", "Thomas", "Ulla",
    "Zo\x89", "\x8fsa", "J\x81rgen", "Chlo\x82", "In\x82s", "Peter", "Linda", "Michael", "Susan", "Robert"};
const char* const kLastNames[] = {
    "M\x81ller", "Schmidt", "N\xa3\xa4" "ez", "G\xa2mez", "\x8fngstr\x94m", "Br\x84uer", "Lef\x8avre",
    "\x80" "elik", "Wei\xe1", "\x99zt\x81rk", "Smith", "Johnson", "Brown", "Taylor", "Wilson", "Garcia",
    "Martin", "Rossi", "Dubois", "Jensen", "O'Brien", "Van der Berg", "Fischer", "Hoffmann", "Kowalski",
    "Novak", "Ib\xa0\xa4" "ez", "Andersson", "Clark", "Meyer"};
const char* const kCompanies[] = {
    "Acme", "Northwind", "Blue Harbor", "Caf\x82 M\x81ller", "Z\x81rich Instruments", "Global Parts",
    "Sunrise Bakery", "Alpha Consulting", "Nordic Trading", "Lumi\x8are Optics", "Red Canyon", "Bright Path",
    "K\x94nig Logistik", "Summit Health", "Greenfield Farms", "Atlas Software"};
// The empty suffix leaves a trailing blank after the company name, which the contact builder
// trims.
const char* const kCompanySuffixes[] = {"GmbH", "Inc.", "Ltd.", "S.A.", "AG", "& Co.", "LLC", ""};
const char* const kTitles[] = {"Sales Manager", "Director", "Owner", "Purchasing Agent", "CEO", "Engineer",
                               "Office Manager", "Gesch\x84" "ftsf\x81hrer", "Consultant", "Buyer"};
const char* const kDepartments[] = {"Sales", "Purchasing", "Marketing", "Finance", "IT", "Einkauf", "R&D"};
const char* const kStreets[] = {"Main Street", "K\x94nigstra\xe1" "e", "Rue de la Paix", "Elm Road",
                                "Calle Mayor", "Bahnhofstra\xe1" "e", "Harbour View", "Oak Avenue"};
struct City {
    const char* name;
    const char* state;
    const char* country;
};
// An empty state leaves the contact's STATE field blank.
const City kCities[] = {
    {"Berlin", "BE", "Germany"},       {"M\x81nchen", "BY", "Germany"},   {"Z\x81rich", "ZH", "Switzerland"},
    {"K\x94ln", "NW", "Germany"},      {"Paris", "", "France"},           {"Gen\x8ave", "GE", "Switzerland"},
    {"M\xa0laga", "", "Espa\xa4" "a"}, {"London", "", "United Kingdom"},  {"Boston", "MA", "USA"},
    {"Denver", "CO", "USA"},           {"Montr\x82" "al", "QC", "Canada"}, {"Malm\x94", "", "Sweden"},
    {"\x8frhus", "", "Denmark"},       {"Toronto", "ON", "Canada"}};
const char* const kStatuses[] = {"Customer", "Prospect", "Vendor", "Former customer", "Lead"};
const char* const kSources[] = {"Trade show", "Referral", "Web", "Cold call", "Mailing"};
const char* const kResults[] = {"Completed", "Left message", "No answer", "Attempted", "Rescheduled"};
const char* const kWords[] = {
    "meeting", "call", "proposal", "budget", "follow", "up", "contract", "delivery", "invoice", "quote",
    "demo", "training", "renewal", "schedule", "review", "pricing", "caf\x82", "r\x82sum\x82", "na\x8bve",
    "\x81" "ber", "Gr\x81\xe1" "e", "se\xa4or", "fa\x87" "ade", "the", "and", "for", "with", "next", "week",
    "order", "samples", "warehouse", "shipment", "discount", "agreed", "asked", "about", "new", "catalogue"};
const char* const kHistoryKinds[] = {"Call", "Meeting", "Letter", "To-do", "Field chg"};
const char* const kActivityKinds[] = {"Call", "Meeting", "To-do"};
const char* const kPriorities[] = {"High", "Medium", "Low"};
const char* const kRoles[] = {"Member", "Decision maker", "Contact", "Influencer"};
// One name carries double quotes of its own. In the .MUD record it is written inside the
// surrounding quotes unchanged.
const char* const kGroupNames[] = {"Customers", "Partners \"A\" list", "Suppliers", "Press", "Prospects",
                                   "Newsletter", "Trade show", "M\x81nchen office", "Key accounts", "Inactive"};
const char* const kUserNames[] = {"Admin", "Sales 1", "Sales 2", "Support", "J\x81rgen M."};
// Runs in step with kUserNames, one id per name (5 each). A contact's OWNER_ID and REC_MGR use the
// same index.
const uint32_t kUserIds[] = {0x1001, 0x1002, 0x1003, 0x10A4, 0x2F00};

// ---------------------------------------------------------------------------
// Dates: a day is counted from 1970-01-01.

constexpr int64_t kJulianDayOf1970 = 2440588;  // astronomical Julian Day Number of 1970-01-01

// Turns a civil date into days since 1970-01-01. It counts in 400-year eras and years that begin
// in March, so a leap day falls at a year's end. Trace for 1970-01-01: y becomes 1969, era 4, yoe
// 369, doy 306, doe 135080; 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. It returns the date as eight digits, YYYYMMDD, the form the D
// fields hold. Day 0 gives "19700101".
std::string DateText(int64_t day) {
    day += 719468;
    const int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const int64_t doe = day - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
    return text;
}

// Reads a YYYYMMDD string and adds the Julian Day Number of 1970-01-01. For example, "19700101"
// gives 2440588.0. Callers check for an empty date before calling, since an empty string has no
// month or day to read.
double JulianDay(const std::string& date) {
    int y = std::atoi(date.substr(0, 4).c_str()), m = std::atoi(date.substr(4, 2).c_str());
    int d = std::atoi(date.substr(6, 2).c_str());
    return static_cast<double>(DaysFromCivil(y, m, d) + kJulianDayOf1970);
}

// A day drawn evenly from the first of January of fromYear to the last of December of toYear, both
// years included.
int64_t Day(Random& r, int fromYear, int toYear) {
    int64_t from = DaysFromCivil(fromYear, 1, 1), to = DaysFromCivil(toYear, 12, 31);
    return from + static_cast<int64_t>(r.below(static_cast<uint32_t>(to - from + 1)));
}

// ---------------------------------------------------------------------------
// Values.

std::string Number(int64_t v) { return std::to_string(v); }

// A decimal with two places from a count of hundredths.
std::string Cents(int64_t cents) {
    // Works on the magnitude and puts the sign back at the end. For example, -1234 gives "12" and
    // "34", so "-12.34"; 5 gives "0.05" because the single digit of hundredths is padded with a
    // zero.
    int64_t a = cents < 0 ? -cents : cents;
    std::string places = std::to_string(a % 100);
    if (places.size() < 2) places.insert(0, "0");
    return (cents < 0 ? "-" : "") + std::to_string(a / 100) + "." + places;
}

// n random decimal digits. A leading zero can occur, which suits ZIP and the digit parts of phone
// numbers.
std::string Digits(Random& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + r.below(10));
    return s;
}

// Always 15 bytes ("+", 2, 3 and 7 digits, two blanks), so it fits the 20-byte phone fields.
std::string Phone(Random& r) { return "+" + Digits(r, 2) + " " + Digits(r, 3) + " " + Digits(r, 7); }

// The hour is 7..18 and the minute a multiple of 5 from 0 to 55. The result is always "HH:MM",
// exactly the 5 bytes of the time fields.
std::string Time(Random& r) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", r.range(7, 18), 5 * r.range(0, 11));
    return text;
}

// Keeps only ASCII letters (lowered) and digits. Blanks, punctuation and every byte above 127 are
// dropped, so "O'Brien" gives "obrien" and "Van der Berg" gives "vanderberg". The results can go
// into e-mail addresses, domains and tickers.
std::string AsciiLower(const std::string& s) {
    std::string out;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z') out += static_cast<char>(u + 32);
        else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) out += c;
    }
    return out;
}

// Joins 4 to 12 random words with single blanks and ends with a period. Only a first word that
// starts with an ASCII lower-case letter is capitalised; words starting with an accented byte stay
// as they are.
std::string Sentence(Random& r) {
    std::string s;
    int n = r.range(4, 12);
    for (int i = 0; i < n; ++i) {
        std::string w = r.pick(kWords);
        if (i == 0 && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
        s += (i ? " " : "") + w;
    }
    return s + ".";
}

// Text of exactly `length` bytes: sentences, with line breaks (CR LF) when
// `breaks` is set, and now and then a soft line break (8D 0A) in long texts.
std::string Text(Random& r, size_t length, bool breaks) {
    std::string s;
    // The choice of soft breaks is made once per text, and only for texts with line breaks that
    // are longer than 300 bytes.
    bool soft = breaks && length > 300 && r.chance(35);
    // Adds whole sentences until the length is reached or passed. The resize below then cuts the
    // text, possibly mid-word or between CR and LF. A length of 0 never enters the loop and
    // returns an empty string.
    while (s.size() < length) {
        if (!s.empty()) {
            if (breaks && r.chance(20)) s += "\r\n";
            else if (soft && r.chance(10)) s += "\x8d\n";
            else s += " ";
        }
        s += Sentence(r);
    }
    s.resize(length);
    return s;
}

// A memo of any size: empty, small, around a block's end, or spanning many
// blocks; false (no memo at all) for a quarter of the fields.
bool MemoText(Random& r, std::string* text) {
    // One draw out of 100 splits the cases as follows. 25% have no memo, 5% are empty, and 35% are
    // 10..200 bytes. 15% are 300..511 and 10% are 500..1100, which lie around the end of a
    // 512-byte block. The last 10% are 1200..6000 bytes and span many blocks.
    int k = r.below(100);
    size_t length;
    if (k < 25) return false;
    if (k < 30) length = 0;
    else if (k < 65) length = r.range(10, 200);
    else if (k < 80) length = r.range(300, 511);
    else if (k < 90) length = r.range(500, 1100);
    else length = r.range(1200, 6000);
    *text = Text(r, length, true);
    return true;
}

// ---------------------------------------------------------------------------
// Tables.

// Builds one table: its fields, its rows (kept in the answer), its memos.
class TableBuilder {
public:
    // The answer's table and the DBF writer are filled side by side. All tables get the same fixed
    // last-update stamp, so the bytes depend only on the seed.
    TableBuilder(ActTable& table, const std::string& file, uint8_t version, MemoWriter::Layout memoLayout,
                 uint32_t memoBlockSize)
        : t_(table), memo_(memoLayout, memoBlockSize) {
        t_.file = file;
        dbf_.version(version).updated(98, 6, 15);
    }
    // Adds the field to both the answer and the DBF header in the same order. Row values are
    // positional, so that order is what set() and the key functions index by.
    void field(const char* name, uint8_t type, uint16_t length, uint8_t decimals = 0) {
        t_.fields.push_back({name, type, length, decimals});
        dbf_.field(name, type, length, decimals);
    }
    DbfWriter& dbf() { return dbf_; }
    // A row with one empty string per field. Any field never set stays blank in the file.
    std::vector<std::string> row() const { return std::vector<std::string>(t_.fields.size()); }
    // Rejects unknown fields and values longer than the field width by throwing logic_error.
    // Lengths count bytes, so each accented code page 437 letter counts as one.
    void set(std::vector<std::string>& row, const char* name, const std::string& value) const {
        int i = t_.field(name);
        if (i < 0) throw std::logic_error(std::string("no field ") + name + " in " + t_.file);
        if (value.size() > t_.fields[static_cast<size_t>(i)].length)
            throw std::logic_error(std::string("value too long for ") + name + ": " + value);
        row[static_cast<size_t>(i)] = value;
    }
    // Writes a memo; answers the field value (its block number).
    std::string memo(const std::string& text) {
        // The block number comes from the memo writer. Recording the text under that block lets
        // ActTable::memo map the field value back to the text.
        uint32_t block = memo_.add(text);
        t_.memos[block] = text;
        return Number(block);
    }
    // Returns the 1-based record number of the new row, the number an index entry points at.
    uint32_t add(const std::vector<std::string>& row, bool deleted = false) {
        t_.records.push_back({deleted, row});
        return static_cast<uint32_t>(t_.records.size());
    }
    // The rows as written, in record order (their deletion flags may have
    // been changed since they were added).
    std::vector<uint8_t> dataBytes() {
        // Deletion flags are read here, not in add(). That is why deleteSomeLast runs before this
        // call.
        for (const ActRecord& r : t_.records) dbf_.record(r.values, r.deleted);
        return dbf_.bytes();
    }
    const std::vector<uint8_t>& memoBytes() const { return memo_.bytes(); }

private:
    // The table inside the answer. The builder fills it in place, so it must outlive the builder.
    ActTable& t_;
    DbfWriter dbf_;
    MemoWriter memo_;
};

// What a tag is made of: its key from a row, by type: C the text (blank-
// padded to the key), N the decimal number, D the YYYYMMDD date.
struct TagPlan {
    const char* name;
    const char* expression;
    char type;
    // Used as is only for character tags. MakeTag sets the stored length of numeric and date tags
    // from the layout.
    int keyLength;
    // Returns the row's text for the key: a field value, or a built string such as the contact
    // key.
    std::function<std::string(const ActRecord&)> key;
};

// The stored key of `value` for an index of `layout`.
std::string StoredKey(char layout, const TagPlan& plan, const std::string& value) {
    std::vector<uint8_t> k;
    switch (plan.type) {
        case 'C':
            return FoxCharKey(value, plan.keyLength);
        case 'N':
            if (layout == 'C') return FoxNumKey(std::strtod(value.c_str(), nullptr));
            k = NumericKey(value);
            break;
        case 'D':
            // A blank date: dBASE stores the double 1e100, FoxPro the key of 0.
            if (layout == 'C') return FoxNumKey(value.empty() ? 0.0 : JulianDay(value));
            k = DoubleKey(value.empty() ? 1e100 : JulianDay(value));
            break;
    }
    // Reached for numeric and date tags outside the compound layout. A type other than C, N or D
    // leaves k empty and gives an empty key.
    return std::string(k.begin(), k.end());
}

ActTag MakeTag(const ActTable& t, char layout, const TagPlan& plan) {
    ActTag tag;
    tag.name = plan.name;
    tag.expression = plan.expression;
    tag.type = plan.type;
    // Character keys keep the plan's length. Numbers in an MDX take 12 bytes, and every other
    // number or date takes 8. So REVENUE in CONTACT.mdx is 12 bytes and ACT_ID in ACTIVITY.adx is
    // 8.
    tag.keyLength = plan.type == 'C' ? plan.keyLength : (layout == 'M' && plan.type == 'N' ? 12 : 8);
    struct Row {
        std::string value;
        double number;
        uint32_t record;
    };
    std::vector<Row> rows;
    // Record numbers are 1-based, and deleted rows get entries like any other row.
    for (uint32_t n = 1; n <= t.records.size(); ++n) {
        std::string v = plan.key(t.records[n - 1]);
        double number = 0;
        if (plan.type == 'N') number = std::strtod(v.c_str(), nullptr);
        // The sort value of a blank date matches its stored key: 0 in a compound index, so blanks
        // come first, and 1e100 elsewhere, so blanks come last.
        if (plan.type == 'D') number = v.empty() ? (layout == 'C' ? 0.0 : 1e100) : JulianDay(v);
        // Stores the row's stored key, its sort value and its 1-based record number together, so
        // sorting keeps each entry tied to its record.
        rows.push_back({StoredKey(layout, plan, v), number, n});
    }
    // Character keys in byte order (std::string compares bytes as unsigned),
    // numbers and dates by value; equal keys in record order.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (plan.type == 'C') return a.value < b.value;
        return a.number < b.number;
    });
    // The entries keep the stored key bytes in sorted order, each paired with its record number.
    for (const Row& r : rows) tag.entries.push_back({r.value, r.record});
    return tag;
}

// Builds the index file `file` of `t` and notes it in the answer.
std::vector<uint8_t> BuildIndex(ActTable& t, const std::string& file, char layout, std::vector<TagPlan> plans,
                                const std::string& dataName) {
    // The plans arrive as a copy, so the sort below does not touch the caller's list. The index
    // entry is added to the table only after its bytes are built.
    ActIndex index;
    index.file = file;
    index.layout = layout;
    // A compound index lists its tags in name order.
    if (layout == 'C')
        std::sort(plans.begin(), plans.end(),
                  [](const TagPlan& a, const TagPlan& b) { return std::string(a.name) < b.name; });
    for (const TagPlan& p : plans) {
        index.tags.push_back(MakeTag(t, layout, p));
        // Remembers which tag, by its position after any sorting, holds the 12-wide contact key;
        // it is the tag used for contact lookups. If several tags matched, the last one would win.
        if (std::string(p.expression) == "STR(CONT_ID,12)") index.lookupTag = static_cast<int>(index.tags.size()) - 1;
    }
    std::vector<uint8_t> bytes;
    if (layout == 'M') {
        std::vector<MdxTagDef> specs;
        for (const ActTag& tag : index.tags) {
            MdxTagDef s;
            s.name = tag.name;
            s.type = static_cast<uint8_t>(tag.type);
            s.keyLength = tag.keyLength;
            // Items hold the record number and the key rounded up to 4 bytes.
            s.itemLength = ((tag.keyLength + 3) & ~3) + 4;
            s.expression = tag.expression;
            for (const ActTag::Entry& e : tag.entries)
                s.keys.push_back({std::vector<uint8_t>(e.key.begin(), e.key.end()), e.record});
            specs.push_back(s);
        }
        bytes = BuildMdx(specs, 2, dataName).bytes;
    } else if (layout == 'C') {
        std::vector<FoxTagDef> defs;
        for (const ActTag& tag : index.tags) {
            FoxTagDef d;
            d.name = tag.name;
            d.expression = tag.expression;
            d.keyLength = tag.keyLength;
            // Character keys are padded with blanks and numeric or date keys with zero bytes.
            d.pad = tag.type == 'C' ? ' ' : '\0';
            for (const ActTag::Entry& e : tag.entries) d.entries.push_back({e.key, e.record});
            defs.push_back(d);
        }
        bytes = FoxBuildCdx(defs);
    } else {
        // An NTX file holds a single tag, so only the first plan is used. at(0) throws
        // out_of_range if there are no plans.
        const ActTag& tag = index.tags.at(0);
        NtxOptions o;
        o.keySize = static_cast<uint16_t>(tag.keyLength);
        o.expression = tag.expression;
        std::vector<NtxEntry> entries;
        for (const ActTag::Entry& e : tag.entries) entries.push_back({e.key, e.record});
        // The entries are already in key order. NtxBalanced spreads them over pages holding at
        // most the item count that fits the key size.
        bytes = NtxWriter(o).build(NtxBalanced(entries, NtxWriter::MaxItems(o.keySize)));
    }
    t.indexes.push_back(index);
    return bytes;
}

// A key function of field `name` of table `t` (taken by address: the table
// lives in the answer and outlives the build).
std::function<std::string(const ActRecord&)> FieldKey(const ActTable& t, const char* name) {
    int i = t.field(name);
    if (i < 0) throw std::logic_error(std::string("no field ") + name);
    return [i](const ActRecord& r) { return r.values[static_cast<size_t>(i)]; };
}

// Parses CONT_ID as a decimal number and formats it like STR(CONT_ID,12). For example, "105"
// becomes nine blanks followed by "105", and an empty value becomes blanks followed by "0".
std::function<std::string(const ActRecord&)> ContactKey(const ActTable& t) {
    int i = t.field("CONT_ID");
    return [i](const ActRecord& r) {
        return ActContactKey(static_cast<uint32_t>(std::strtoul(r.values[static_cast<size_t>(i)].c_str(), nullptr, 10)));
    };
}

class Writer {
public:
    // At least one contact is needed because later steps read contactIds.back() and the first
    // contact's rows. An error from create_directories is not reported directly; the is_directory
    // check decides instead.
    explicit Writer(const ActOptions& o) : o_(o) {
        if (o.contacts < 1) throw std::invalid_argument("at least one contact");
        db_.directory = o.directory;
        std::error_code ec;
        fs::create_directories(fs::path(o.directory), ec);
        if (!fs::is_directory(fs::path(o.directory)))
            throw std::runtime_error("cannot make the directory " + o.directory);
    }

    // The order matters. contacts() fills contactIds and the contact rows that activities,
    // histories, emails, groups and notes read. mud() fills groupIds_, from which groups() draws.
    // db_ is moved out at the end, so run is meant to be called once.
    ActDatabase run() {
        contacts();
        activities();
        histories();
        emails();
        mud();
        groups();
        notes();
        return std::move(db_);
    }

private:
    // Truncates any existing file. A failed open or write shows up in the stream state after
    // close, and then the name is not added to db_.files.
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path p = fs::path(o_.directory) / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + p.string());
        db_.files.push_back(name);
    }

    // Picks one of the five user ids evenly.
    uint32_t user(Random& r) { return kUserIds[r.below(5)]; }

    // Marks, for the first contact with rows and some others, the row of `t`
    // that comes last among the contact's rows in index order (its highest
    // record number) deleted: a lookup of the contact's rows then ends where
    // it would end anyway.
    void deleteSomeLast(ActTable& t, Random& r, int percent) {
        // Maps each CONT_ID text to the highest record number holding it, since later rows
        // overwrite earlier ones. The map is ordered by the text, not the number. The first entry
        // is always deleted and draws no random number, because the || stops before chance() when
        // first is true.
        int c = t.field("CONT_ID");
        std::map<std::string, uint32_t> last;
        for (uint32_t n = 1; n <= t.records.size(); ++n) last[t.records[n - 1].values[static_cast<size_t>(c)]] = n;
        bool first = true;
        for (const auto& [id, n] : last) {
            if (first || r.chance(percent)) t.records[n - 1].deleted = true;
            first = false;
        }
    }

    void contacts() {
        // Memo texts come from a stream of their own, so changing how memos are drawn leaves every
        // other contact value unchanged.
        Random r(o_.seed, kContacts), mr(o_.seed, kContactMemos);
        ActTable& t = db_.contact;
        // The contact table uses dBASE IV-style memos in 512-byte blocks, in CONTACT.dbt.
        TableBuilder b(t, "CONTACT.DBF", 0x8B, MemoWriter::Layout::Dbase4, 512);
        b.dbf().headerByte(28, 1);  // has a production index
        b.field("CONT_ID", 'N', 10);
        b.field("COMPANY", 'C', 40);
        b.field("CONTACT", 'C', 40);
        b.field("FIRSTNAME", 'C', 20);
        b.field("LASTNAME", 'C', 25);
        b.field("SALUTATION", 'C', 15);
        b.field("TITLE", 'C', 30);
        b.field("DEPARTMENT", 'C', 30);
        b.field("PHONE", 'C', 20);
        b.field("PHONE_EXT", 'C', 6);
        b.field("FAX", 'C', 20);
        b.field("MOBILE", 'C', 20);
        b.field("ADDRESS1", 'C', 40);
        b.field("ADDRESS2", 'C', 40);
        b.field("ADDRESS3", 'C', 40);
        b.field("CITY", 'C', 30);
        b.field("STATE", 'C', 20);
        b.field("ZIP", 'C', 10);
        b.field("COUNTRY", 'C', 25);
        b.field("EMAIL", 'C', 60);
        b.field("WEBSITE", 'C', 60);
        b.field("ID_STATUS", 'C', 20);
        b.field("REFERREDBY", 'C', 30);
        b.field("SOURCE", 'C', 20);
        b.field("CREATED", 'D', 8);
        b.field("EDITED", 'D', 8);
        b.field("LASTMEET", 'D', 8);
        b.field("LASTREACH", 'D', 8);
        b.field("LASTATTEMP", 'D', 8);
        b.field("LETTERDATE", 'D', 8);
        b.field("BIRTHDAY", 'D', 8);
        b.field("CALLS", 'N', 5);
        b.field("MEETINGS", 'N', 5);
        b.field("LETTERS", 'N', 5);
        b.field("REVENUE", 'N', 12, 2);
        b.field("CREDITLIM", 'N', 10, 2);
        b.field("EMPLOYEES", 'N', 7);
        b.field("RATING", 'N', 3, 1);
        b.field("PRIVATE", 'L', 1);
        b.field("ACTIVE", 'L', 1);
        b.field("MAILMERGE", 'L', 1);
        b.field("NOTES", 'M', 10);
        b.field("REMARKS", 'M', 10);
        static const char* const kUser[] = {"USER1", "USER2", "USER3",  "USER4",  "USER5",  "USER6",  "USER7", "USER8",
                                            "USER9", "USER10", "USER11", "USER12", "USER13", "USER14", "USER15"};
        for (const char* u : kUser) b.field(u, 'C', 30);
        b.field("SPOUSE", 'C', 30);
        b.field("ASSISTANT", 'C', 30);
        b.field("ASST_PHONE", 'C', 20);
        b.field("HOMEPHONE", 'C', 20);
        b.field("HOMEADDR", 'C', 40);
        b.field("HOMECITY", 'C', 30);
        b.field("HOMEZIP", 'C', 10);
        b.field("TICKER", 'C', 8);
        b.field("ALTCONTACT", 'C', 40);
        b.field("ALT_PHONE", 'C', 20);
        b.field("OWNER_ID", 'N', 8);
        b.field("REC_MGR", 'C', 20);
        b.field("PUBLIC", 'L', 1);
        b.field("KEYWORDS", 'C', 60);
        b.field("LAST_RESLT", 'C', 40);
        b.field("SYNCSTAMP", 'N', 14);
        // Guards the field list: adding or removing a field without updating this count throws.
        if (t.fields.size() != 74) throw std::logic_error("the contact table has 74 fields");

        // Starts at 100..149 and adds 1..9 for each contact, so ids strictly increase and never
        // repeat. Later steps rely on contactIds.back() being the largest id.
        uint32_t id = 100 + r.below(50);
        for (int i = 0; i < o_.contacts; ++i) {
            id += 1 + r.below(9);
            db_.contactIds.push_back(id);
            std::vector<std::string> v = b.row();
            std::string first = r.pick(kFirstNames), last = r.pick(kLastNames);
            // A company name is always made, even for the 5% of rows whose COMPANY stays blank,
            // because the e-mail domain is built from it.
            std::string company = std::string(r.pick(kCompanies)) + " " + r.pick(kCompanySuffixes);
            while (!company.empty() && company.back() == ' ') company.pop_back();
            // The element count of the array, so a drawn index always falls inside kCities.
            const City& city = kCities[r.below(sizeof kCities / sizeof kCities[0])];
            b.set(v, "CONT_ID", Number(id));
            if (r.chance(95)) b.set(v, "COMPANY", company);
            b.set(v, "CONTACT", first + " " + last);
            b.set(v, "FIRSTNAME", first);
            b.set(v, "LASTNAME", last);
            b.set(v, "SALUTATION", first);
            b.set(v, "TITLE", r.pick(kTitles));
            if (r.chance(60)) b.set(v, "DEPARTMENT", r.pick(kDepartments));
            b.set(v, "PHONE", Phone(r));
            if (r.chance(30)) b.set(v, "PHONE_EXT", Digits(r, 3));
            if (r.chance(50)) b.set(v, "FAX", Phone(r));
            if (r.chance(70)) b.set(v, "MOBILE", Phone(r));
            b.set(v, "ADDRESS1", Number(r.range(1, 250)) + " " + r.pick(kStreets));
            if (r.chance(20)) b.set(v, "ADDRESS2", "Suite " + Number(r.range(100, 999)));
            if (r.chance(5)) b.set(v, "ADDRESS3", "P.O. Box " + Digits(r, 4));
            b.set(v, "CITY", city.name);
            b.set(v, "STATE", city.state);
            b.set(v, "ZIP", Digits(r, 5));
            b.set(v, "COUNTRY", city.country);
            // The domain is the company's first word, lowered and stripped of non-ASCII bytes. For
            // example, "Blue Harbor Inc." gives "blue.example.com".
            std::string domain = AsciiLower(company.substr(0, company.find(' '))) + ".example.com";
            b.set(v, "EMAIL", AsciiLower(first) + "." + AsciiLower(last) + "@" + domain);
            if (r.chance(60)) b.set(v, "WEBSITE", "www." + domain);
            b.set(v, "ID_STATUS", r.pick(kStatuses));
            if (r.chance(15)) b.set(v, "REFERREDBY", std::string(r.pick(kFirstNames)) + " " + r.pick(kLastNames));
            b.set(v, "SOURCE", r.pick(kSources));
            int64_t created = Day(r, 1990, 1997);
            b.set(v, "CREATED", DateText(created));
            b.set(v, "EDITED", DateText(created + r.range(0, 700)));
            if (r.chance(70)) b.set(v, "LASTMEET", DateText(created + r.range(0, 700)));
            if (r.chance(80)) b.set(v, "LASTREACH", DateText(created + r.range(0, 700)));
            if (r.chance(50)) b.set(v, "LASTATTEMP", DateText(created + r.range(0, 700)));
            if (r.chance(40)) b.set(v, "LETTERDATE", DateText(created + r.range(0, 700)));
            if (r.chance(50)) b.set(v, "BIRTHDAY", DateText(Day(r, 1935, 1980)));
            b.set(v, "CALLS", Number(r.range(0, 400)));
            b.set(v, "MEETINGS", Number(r.range(0, 60)));
            b.set(v, "LETTERS", Number(r.range(0, 90)));
            // Up to 99,999,999,999 cents, which is "999999999.99", exactly the 12 bytes of
            // REVENUE. The negative case divides by 1000, so it reaches at most "-999999.99".
            int64_t revenue = static_cast<int64_t>(r.next() % 100000000000ull);  // up to 999,999,999.99
            if (r.chance(5)) revenue = -revenue / 1000;
            if (r.chance(3)) revenue = 0;
            b.set(v, "REVENUE", Cents(revenue));
            // At most 50,000,000 cents, which is "500000.00": 9 bytes within the 10 of CREDITLIM.
            if (r.chance(80)) b.set(v, "CREDITLIM", Cents(100 * r.range(0, 500000)));
            // At most 9,999,999 employees, 7 digits, filling the field's width.
            b.set(v, "EMPLOYEES", Number(r.chance(10) ? r.range(1000, 9999999) : r.range(1, 999)));
            // Always one digit, a point and one digit, the 3 bytes of RATING (N 3,1).
            if (r.chance(70)) b.set(v, "RATING", Number(r.range(0, 9)) + "." + Number(r.range(0, 9)));
            b.set(v, "PRIVATE", r.chance(10) ? "T" : "F");
            b.set(v, "ACTIVE", r.chance(85) ? "T" : "F");
            if (r.chance(90)) b.set(v, "MAILMERGE", r.chance(50) ? "T" : "F");
            std::string text;
            // One memo longer than 64 KiB (on the second contact).
            if (i == 1) b.set(v, "NOTES", b.memo(Text(mr, 70000, true)));
            else if (MemoText(mr, &text)) b.set(v, "NOTES", b.memo(text));
            if (MemoText(mr, &text)) b.set(v, "REMARKS", b.memo(text));
            // USER1..USER3 are filled half the time and the rest one time in ten. The longest
            // value stays within the 30 bytes of the field.
            for (int u = 0; u < 15; ++u)
                if (r.chance(u < 3 ? 50 : 10)) b.set(v, kUser[u], "Custom " + Number(u + 1) + " " + r.pick(kWords));
            if (r.chance(30)) b.set(v, "SPOUSE", r.pick(kFirstNames));
            if (r.chance(20)) {
                b.set(v, "ASSISTANT", std::string(r.pick(kFirstNames)) + " " + r.pick(kLastNames));
                b.set(v, "ASST_PHONE", Phone(r));
            }
            if (r.chance(40)) {
                b.set(v, "HOMEPHONE", Phone(r));
                b.set(v, "HOMEADDR", Number(r.range(1, 99)) + " " + r.pick(kStreets));
                b.set(v, "HOMECITY", kCities[r.below(sizeof kCities / sizeof kCities[0])].name);
                b.set(v, "HOMEZIP", Digits(r, 5));
            }
            // Takes up to 4 bytes of the lowered company. substr returns fewer when the name is
            // shorter.
            if (r.chance(10)) b.set(v, "TICKER", AsciiLower(company).substr(0, 4));
            if (r.chance(15)) {
                b.set(v, "ALTCONTACT", std::string(r.pick(kFirstNames)) + " " + r.pick(kLastNames));
                b.set(v, "ALT_PHONE", Phone(r));
            }
            uint32_t owner = r.below(5);
            // The same owner index picks both the id and the name, so OWNER_ID and REC_MGR always
            // belong together.
            b.set(v, "OWNER_ID", Number(kUserIds[owner]));
            b.set(v, "REC_MGR", kUserNames[owner]);
            b.set(v, "PUBLIC", r.chance(80) ? "T" : "F");
            if (r.chance(40)) b.set(v, "KEYWORDS", std::string(r.pick(kWords)) + ", " + r.pick(kWords));
            if (r.chance(60)) b.set(v, "LAST_RESLT", r.pick(kResults));
            // An 8-digit date and 6 random digits make the 14 digits of SYNCSTAMP.
            b.set(v, "SYNCSTAMP", DateText(created + r.range(0, 700)) + Digits(r, 6));
            // A few deleted contacts, the third always.
            b.add(v, i == 2 || r.chance(3));
        }
        // Written after every row is added, since dataBytes emits all records at once.
        write(t.file, b.dataBytes());
        t.memoFile = "CONTACT.dbt";
        write(t.memoFile, b.memoBytes());
        // LASTNAME is blank-padded to its field width of 25 and FIRSTNAME appended unpadded. The
        // key is therefore at most 45 bytes, the NAME tag's length.
        auto lastFirst = [&t](const ActRecord& rec) {
            std::string last = rec.values[static_cast<size_t>(t.field("LASTNAME"))];
            last.resize(25, ' ');
            return last + rec.values[static_cast<size_t>(t.field("FIRSTNAME"))];
        };
        // An MDX keeps the tags in the order given, since only compound indexes sort them by name.
        // CONT_ID's 12-wide contact key becomes the lookup tag.
        write("CONTACT.mdx", BuildIndex(t, "CONTACT.mdx", 'M',
                                        {{"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)},
                                         {"NAME", "LASTNAME+FIRSTNAME", 'C', 45, lastFirst},
                                         {"COMPANY", "COMPANY", 'C', 40, FieldKey(t, "COMPANY")},
                                         {"REVENUE", "REVENUE", 'N', 12, FieldKey(t, "REVENUE")},
                                         {"EMPLOYEES", "EMPLOYEES", 'N', 12, FieldKey(t, "EMPLOYEES")},
                                         {"CREATED", "CREATED", 'D', 8, FieldKey(t, "CREATED")}},
                                        "CONTACT"));
        // The NTX holds just the one LASTNAME tag, so no data name is passed.
        write("CONTACT.ntx",
              BuildIndex(t, "CONTACT.ntx", 'N', {{"LASTNAME", "LASTNAME", 'C', 25, FieldKey(t, "LASTNAME")}}, ""));
    }

    void activities() {
        Random r(o_.seed, kActivities);
        ActTable& t = db_.activity;
        // Activities use a FoxPro-style memo file with 64-byte blocks, in ACTIVITY.fpt.
        TableBuilder b(t, "ACTIVITY.ADB", 0xF5, MemoWriter::Layout::Fox, 64);
        b.field("ACT_ID", 'N', 8);
        b.field("CONT_ID", 'N', 10);
        b.field("ACT_TYPE", 'C', 10);
        b.field("SCHED_DATE", 'D', 8);
        b.field("SCHED_TIME", 'C', 5);
        b.field("DURATION", 'N', 4);
        b.field("PRIORITY", 'C', 6);
        b.field("REGARDING", 'C', 60);
        b.field("DONE", 'L', 1);
        b.field("ALARM", 'L', 1);
        b.field("LEAD_MIN", 'N', 3);
        b.field("USER_ID", 'N', 8);
        b.field("DETAILS", 'M', 10);
        b.field("CREATED", 'D', 8);
        // Rows are first collected per contact. ACT_IDs and memos are given only after the
        // shuffle, so ACT_ID rises with record number and memo blocks follow record order.
        std::vector<std::vector<std::string>> rows;
        for (uint32_t id : db_.contactIds) {
            // 0 to 4 activities per contact, so some contacts have none.
            int n = r.range(0, 4);
            for (int k = 0; k < n; ++k) {
                std::vector<std::string> v = b.row();
                b.set(v, "CONT_ID", Number(id));
                b.set(v, "ACT_TYPE", r.pick(kActivityKinds));
                int64_t day = Day(r, 1997, 1999);
                b.set(v, "SCHED_DATE", DateText(day));
                b.set(v, "SCHED_TIME", Time(r));
                b.set(v, "DURATION", Number(15 * r.range(0, 16)));
                b.set(v, "PRIORITY", r.pick(kPriorities));
                b.set(v, "REGARDING", Sentence(r).substr(0, 60));
                b.set(v, "DONE", r.chance(40) ? "T" : "F");
                b.set(v, "ALARM", r.chance(30) ? "T" : "F");
                if (r.chance(50)) b.set(v, "LEAD_MIN", Number(5 * r.range(1, 12)));
                b.set(v, "USER_ID", Number(user(r)));
                // CREATED is up to 90 days before the scheduled day.
                b.set(v, "CREATED", DateText(day - r.range(0, 90)));
                rows.push_back(v);
            }
        }
        // Activities are entered over time: rows of one contact lie apart.
        r.shuffle(rows);
        uint32_t actId = 5000;
        for (std::vector<std::string>& v : rows) {
            // Steps of 1..3 from 5000 give strictly increasing, unique ACT_IDs.
            b.set(v, "ACT_ID", Number(actId += 1 + r.below(3)));
            std::string text;
            if (MemoText(r, &text)) b.set(v, "DETAILS", b.memo(text));
            b.add(v);
        }
        // Runs before dataBytes so the changed flags reach the file. It uses the same stream after
        // the memo draws.
        deleteSomeLast(t, r, 10);
        write(t.file, b.dataBytes());
        t.memoFile = "ACTIVITY.fpt";
        write(t.memoFile, b.memoBytes());
        // The compound index sorts its tags by name: ACT_ID, CONT_ID, SCHED_DATE. ACT_ID and
        // SCHED_DATE keys are FoxPro 8-byte number keys.
        write("ACTIVITY.adx", BuildIndex(t, "ACTIVITY.adx", 'C',
                                         {{"ACT_ID", "ACT_ID", 'N', 8, FieldKey(t, "ACT_ID")},
                                          {"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)},
                                          {"SCHED_DATE", "SCHED_DATE", 'D', 8, FieldKey(t, "SCHED_DATE")}},
                                         ""));
    }

    void histories() {
        Random r(o_.seed, kHistories);
        ActTable& t = db_.history;
        TableBuilder b(t, "HISTORY.HDB", 0x83, MemoWriter::Layout::Dbase3, 512);
        // Like the contact table, this header gets the production-index flag.
        b.dbf().headerByte(28, 1);
        b.field("HIST_ID", 'N', 8);
        b.field("CONT_ID", 'N', 10);
        b.field("HIST_TYPE", 'C', 12);
        b.field("HIST_DATE", 'D', 8);
        b.field("HIST_TIME", 'C', 5);
        b.field("DURATION", 'N', 4);
        b.field("REGARDING", 'C', 60);
        b.field("RESULT", 'C', 20);
        b.field("USER_ID", 'N', 8);
        b.field("AMOUNT", 'N', 10, 2);
        b.field("DETAILS", 'M', 10);
        b.field("PRIVATE", 'L', 1);
        b.field("CREATED", 'D', 8);
        b.field("EDITED", 'D', 8);
        std::vector<std::vector<std::string>> rows;
        for (uint32_t id : db_.contactIds) {
            int n = r.range(0, 5);
            for (int k = 0; k < n; ++k) {
                std::vector<std::string> v = b.row();
                b.set(v, "CONT_ID", Number(id));
                b.set(v, "HIST_TYPE", r.pick(kHistoryKinds));
                int64_t day = Day(r, 1993, 1998);
                b.set(v, "HIST_DATE", DateText(day));
                b.set(v, "HIST_TIME", Time(r));
                b.set(v, "DURATION", Number(r.range(0, 240)));
                b.set(v, "REGARDING", Sentence(r).substr(0, 60));
                b.set(v, "RESULT", r.pick(kResults));
                b.set(v, "USER_ID", Number(user(r)));
                // From -500.00 to 20000.00, which fits the 10 bytes of AMOUNT (N 10,2).
                if (r.chance(30)) b.set(v, "AMOUNT", Cents(r.range(-50000, 2000000)));
                if (r.chance(90)) b.set(v, "PRIVATE", r.chance(10) ? "T" : "F");
                b.set(v, "CREATED", DateText(day));
                if (r.chance(50)) b.set(v, "EDITED", DateText(day + r.range(0, 30)));
                rows.push_back(v);
            }
        }
        r.shuffle(rows);
        uint32_t histId = 20000;
        for (std::vector<std::string>& v : rows) {
            // Steps of 1..4 from 20000 give HIST_IDs rising with record number.
            b.set(v, "HIST_ID", Number(histId += 1 + r.below(4)));
            std::string text;
            if (MemoText(r, &text)) b.set(v, "DETAILS", b.memo(text));
            b.add(v);
        }
        deleteSomeLast(t, r, 10);
        write(t.file, b.dataBytes());
        t.memoFile = "HISTORY.dbt";
        write(t.memoFile, b.memoBytes());
        // An MDX with its tags kept in the given order. HIST_ID takes the 12-byte numeric key of
        // that layout.
        write("HISTORY.hdx", BuildIndex(t, "HISTORY.hdx", 'M',
                                        {{"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)},
                                         {"HIST_DATE", "HIST_DATE", 'D', 8, FieldKey(t, "HIST_DATE")},
                                         {"HIST_ID", "HIST_ID", 'N', 12, FieldKey(t, "HIST_ID")}},
                                        "HISTORY"));
    }

    void emails() {
        Random r(o_.seed, kEmails);
        ActTable& t = db_.email;
        // The table has no memo field, so the memo writer stays unused and no memo file is
        // written.
        TableBuilder b(t, "EMAIL.EDB", 0x03, MemoWriter::Layout::Dbase3, 512);
        b.field("EMAIL_ID", 'N', 8);
        b.field("CONT_ID", 'N', 10);
        b.field("ADDRESS", 'C', 60);
        b.field("KIND", 'C', 10);
        b.field("PRIMARY", 'L', 1);
        b.field("ADDED", 'D', 8);
        b.field("VERIFIED", 'D', 8);
        const ActTable& c = db_.contact;
        uint32_t emailId = 300;
        for (size_t i = 0; i < db_.contactIds.size(); ++i) {
            int n = r.range(0, 2);
            // Contact record i belongs to contactIds[i], because the contact builder added exactly
            // one record per id in the same order.
            std::string base = AsciiLower(c.records[i].values[static_cast<size_t>(c.field("FIRSTNAME"))]) + "." +
                               AsciiLower(c.records[i].values[static_cast<size_t>(c.field("LASTNAME"))]);
            for (int k = 0; k < n; ++k) {
                std::vector<std::string> v = b.row();
                b.set(v, "EMAIL_ID", Number(emailId += 1 + r.below(2)));
                b.set(v, "CONT_ID", Number(db_.contactIds[i]));
                b.set(v, "ADDRESS", base + (k ? Number(k) : "") + (k ? "@mail.example.org" : "@example.com"));
                b.set(v, "KIND", k ? "Home" : "Work");
                b.set(v, "PRIMARY", k ? "F" : "T");
                int64_t day = Day(r, 1995, 1999);
                b.set(v, "ADDED", DateText(day));
                if (r.chance(60)) b.set(v, "VERIFIED", DateText(day + r.range(0, 60)));
                b.add(v);
            }
        }
        deleteSomeLast(t, r, 5);
        write(t.file, b.dataBytes());
        write("EMAIL.edx", BuildIndex(t, "EMAIL.edx", 'C',
                                      {{"ADDRESS", "ADDRESS", 'C', 60, FieldKey(t, "ADDRESS")},
                                       {"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)}},
                                      ""));
    }

    // .MUD record:
    //   OFFSET SIZE DESCRIPTION
    //   0      4    record number, 4 digits
    //   4      1    record kind: 'g' group; 'u' user and 'f' filter records are
    //               no groups
    //   5      9    blanks
    //   14     8    GROUP_ID, 8 hexadecimal digits (upper case)
    //   22     8    OWNER_ID, 8 hexadecimal digits
    //   30     8    blanks
    //   38     52   NAME: a double quote, the text, a double quote, blanks
    //   90     52   DESCRIPTION, as NAME
    //   142    16   blanks
    //   158    2    CR LF
    void mud() {
        Random r(o_.seed, kMud);
        // Two groups plus one per 40 contacts, at most 200. For example, 100 contacts give 4
        // groups.
        int groups = std::min(2 + o_.contacts / 40, 200);
        std::vector<ActGroupInfo> list;
        // Ids start at 0x100..0x10F and grow by 1..0x40 per group. They are unique and stay far
        // below the 0x7000 range of the other records.
        uint32_t gid = 0x100 + r.below(16);
        for (int g = 0; g < groups; ++g) {
            ActGroupInfo info;
            gid += 1 + r.below(0x40);
            info.groupId = gid;
            info.ownerId = user(r);
            // Names repeat every ten groups with a number added. For example, g = 10 gives
            // "Customers 2" and g = 25 gives "Newsletter 3".
            info.name = std::string(kGroupNames[g % 10]) + (g >= 10 ? " " + Number(g / 10 + 1) : "");
            // Every third group has an empty description, written as just two quotes.
            info.description = g % 3 == 2 ? "" : Sentence(r).substr(0, 50);
            list.push_back(info);
            groupIds_.push_back(gid);
        }
        // Records of other kinds among the groups, and the groups out of order.
        for (int k = 0; k < 1 + groups / 3; ++k) {
            ActGroupInfo other;
            other.kind = k % 2 ? 'f' : 'u';
            other.groupId = 0x7000 + static_cast<uint32_t>(k);
            other.ownerId = user(r);
            other.name = k % 2 ? "Filter " + Number(k) : kUserNames[k % 5];
            other.description = "Not a group";
            list.push_back(other);
        }
        r.shuffle(list);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < list.size(); ++i) {
            const ActGroupInfo& g = list[i];
            std::string rec(kMudRecordSize, ' ');
            char text[16];
            // The running number counts from 1 in file order and is taken modulo 10000 so it
            // always fits four digits.
            std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(i + 1) % 10000);
            rec.replace(0, 4, text);
            rec[kMudKind] = g.kind;
            std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(g.groupId));
            rec.replace(kMudGroupId, 8, text);
            std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(g.ownerId));
            rec.replace(kMudOwnerId, 8, text);
            std::string name = "\"" + g.name + "\"", description = "\"" + g.description + "\"";
            // Throws if quotes plus text would overflow the field. For example, a 50-byte
            // description becomes 52 bytes with its quotes.
            if (name.size() > kMudTextWidth || description.size() > kMudTextWidth)
                throw std::logic_error("group text too long");
            rec.replace(kMudName, name.size(), name);
            rec.replace(kMudDescription, description.size(), description);
            // Every record ends with CR LF at offsets 158 and 159, as the layout above lists.
            rec[158] = '\r';
            rec[159] = '\n';
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        db_.mudFile = "GROUPS.MUD";
        // The answer keeps the records in the shuffled file order, records of other kinds
        // included.
        db_.groupInfo = list;
        write(db_.mudFile, bytes);
    }

    void groups() {
        Random r(o_.seed, kGroups);
        ActTable& t = db_.groups;
        TableBuilder b(t, "GROUPS.GRP", 0x03, MemoWriter::Layout::Dbase3, 512);
        b.field("GROUP_ID", 'N', 8);
        b.field("CONT_ID", 'N', 10);
        b.field("JOINED", 'D', 8);
        b.field("ROLE", 'C', 20);
        b.field("OWNER_ID", 'N', 8);
        for (uint32_t id : db_.contactIds) {
            int n = r.range(0, 2);
            // Each contact starts at a random group and takes consecutive ones, wrapping at the
            // end. With at least two groups, a contact's two memberships always differ.
            size_t first = r.below(static_cast<uint32_t>(groupIds_.size()));
            for (int k = 0; k < n; ++k) {
                std::vector<std::string> v = b.row();
                b.set(v, "GROUP_ID", Number(groupIds_[(first + static_cast<size_t>(k)) % groupIds_.size()]));
                b.set(v, "CONT_ID", Number(id));
                b.set(v, "JOINED", DateText(Day(r, 1994, 1999)));
                b.set(v, "ROLE", r.pick(kRoles));
                b.set(v, "OWNER_ID", Number(user(r)));
                b.add(v);
            }
        }
        // The same last-row deletion as the other tables, with a 5% chance beyond the first
        // contact.
        deleteSomeLast(t, r, 5);
        write(t.file, b.dataBytes());
        write("GROUPS.grx", BuildIndex(t, "GROUPS.grx", 'M',
                                       {{"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)},
                                        {"GROUP_ID", "GROUP_ID", 'N', 12, FieldKey(t, "GROUP_ID")}},
                                       "GROUPS"));
    }

    // Notes: a contact's notes lie in consecutive records; a note longer
    // than one record's text spans several, each holding a piece of the text
    // and its length, the last record the beginning.
    void notes() {
        Random r(o_.seed, kNotes);
        ActTable& t = db_.notes;
        TableBuilder b(t, "NOTES.NDB", 0x03, MemoWriter::Layout::Dbase3, 512);
        b.field("CONT_ID", 'N', 10);
        b.field("NOTE_ID", 'N', 10);
        b.field("TEXT_LEN", 'N', 3);
        b.field("GROUP_NO", 'N', 6, 1);
        b.field("NOTE_TEXT", 'C', 240);
        b.field("NOTE_DATE", 'D', 8);
        b.field("NOTE_TIME", 'N', 6);
        b.field("USER_ID", 'N', 8);
        b.field("NOTE_TYPE", 'C', 1);
        b.field("PRIVATE", 'L', 1);
        b.field("CREATED", 'D', 8);
        b.field("EDITED", 'D', 8);
        b.field("ATTACHMENT", 'C', 60);
        // Contacts get their notes in shuffled order, so record order differs from contact order.
        // The index and the final sort put them back in key order.
        std::vector<uint32_t> order = db_.contactIds;
        r.shuffle(order);
        // NOTE_ID counts records, not notes, so each piece of a long note has its own id.
        uint32_t noteId = 1;
        std::vector<ActNote> groups;
        // One note of contact `id`, group `g`, over as many records as its
        // text needs (a deleted one: its first record only).
        auto note = [&](uint32_t id, int g, bool deleted, bool spans) {
            // A forced span takes the longest case, 241..1000 bytes, which never fits one 240-byte
            // record. Otherwise the split is 30% short, 35% up to 240 and 35% long.
            int k = spans ? 99 : r.below(100);
            size_t length = k < 30 ? r.range(20, 120) : k < 65 ? r.range(121, 240) : r.range(241, 1000);
            ActNote n;
            n.contact = id;
            n.group = g;
            n.text = Text(r, length, false);
            // The pieces, the beginning last.
            std::vector<std::string> pieces;
            // Cuts pieces of 120..240 bytes from the front and inserts each at the start of the
            // list. If less than 20 bytes would remain, the piece takes everything when 240 or
            // fewer are left, or else leaves exactly 20. For example, 250 bytes with a draw of 235
            // gives a 230-byte piece and then a 20-byte piece, stored as [20, 230].
            for (size_t at = 0; at < n.text.size();) {
                // Pieces of 20 bytes at least: no piece is all blanks.
                const size_t left = n.text.size() - at;
                size_t piece = std::min<size_t>(left, r.range(120, 240));
                if (left - piece < 20) piece = left <= 240 ? left : left - 20;
                pieces.insert(pieces.begin(), n.text.substr(at, piece));
                at += piece;
            }
            // A deleted note keeps only pieces[0]: the text's final piece, or the whole text when
            // it fits one record.
            if (deleted) pieces.resize(1);
            int64_t day = Day(r, 1994, 1999);
            // Hours, minutes and seconds as one number with no leading zero. For example, 7:05:09
            // gives 70509; the largest, 185959, fits N 6.
            std::string time = Number(r.range(7, 18) * 10000 + r.range(0, 59) * 100 + r.range(0, 59));
            uint32_t owner = user(r);
            // A note's records are consecutive and share the date, time and owner. PRIVATE, EDITED
            // and ATTACHMENT are drawn again for each record.
            for (const std::string& piece : pieces) {
                std::vector<std::string> v = b.row();
                b.set(v, "CONT_ID", Number(id));
                b.set(v, "NOTE_ID", Number(noteId++));
                b.set(v, "TEXT_LEN", Number(static_cast<int64_t>(piece.size())));
                b.set(v, "GROUP_NO", Number(g) + ".0");
                b.set(v, "NOTE_TEXT", piece);
                b.set(v, "NOTE_DATE", DateText(day));
                b.set(v, "NOTE_TIME", time);
                b.set(v, "USER_ID", Number(owner));
                b.set(v, "NOTE_TYPE", "N");
                b.set(v, "PRIVATE", r.chance(5) ? "T" : "F");
                b.set(v, "CREATED", DateText(day));
                if (r.chance(20)) b.set(v, "EDITED", DateText(day + r.range(0, 10)));
                if (r.chance(3)) b.set(v, "ATTACHMENT", "C:\\ACT\\ATTACH\\DOC" + Number(noteId) + ".TXT");
                // Record numbers are collected for the answer. Deleted notes are written but never
                // listed in noteGroups.
                n.records.push_back(b.add(v, deleted));
            }
            if (!deleted) groups.push_back(n);
        };
        int deletedFirst = 0;  // contacts whose first entry is a deleted note
        for (uint32_t id : order) {
            int n = r.range(0, 4);
            int g = 1;
            // Stray shapes: a deleted note as the contact's first entry, for
            // the first four contacts with notes and now and then.
            if (o_.strayNotes && n > 0 && (deletedFirst < 4 || r.chance(5))) {
                note(id, g++, true, false);
                ++deletedFirst;
            }
            // Writes notes g..g+n-1 and then one more, g == last, which is deleted and written
            // only 8% of the time. For example, g = 1 and n = 3 give live notes 1–3 and possibly a
            // deleted note 4. With n = 0 a contact can end up with only a deleted note.
            for (int last = g + n; g <= last; ++g) {
                bool deleted = g == last;  // one more note, deleted, now and then
                if (deleted && !r.chance(8)) break;
                note(id, g, deleted, false);
            }
        }
        if (o_.strayNotes) {
            // Notes of contact 0, of a contact that never existed and of a
            // deleted contact (the third): each one of one record and one
            // over several. The deleted contact's follow its own notes in
            // index order, under group numbers above theirs (at most 6).
            const uint32_t none = db_.contactIds.back() + 1000;
            // The third contact is the one always deleted in the contact table. With fewer than
            // three contacts, another id that belongs to no contact takes its place.
            for (uint32_t id : {0u, none, db_.contactIds.size() > 2 ? db_.contactIds[2] : none + 1}) {
                // Groups 8 and 9 lie above any group the normal pass can give. That pass reaches
                // at most 6: one stray note plus up to four notes and one deleted note.
                const int g = id == 0 || id == none ? 1 : 8;
                note(id, g, false, false);
                note(id, g + 1, false, true);
            }
        }
        // This table calls no deleteSomeLast. Its deleted records come only from note().
        write(t.file, b.dataBytes());
        // NOTE_DATE is indexed as text: the YYYYMMDD value padded to 8 bytes, with blanks for an
        // empty date.
        write("NOTES.ndx", BuildIndex(t, "NOTES.ndx", 'C',
                                      {{"CONT_ID", "STR(CONT_ID,12)", 'C', 12, ContactKey(t)},
                                       {"NOTE_DATE", "DTOS(NOTE_DATE)", 'C', 8, FieldKey(t, "NOTE_DATE")}},
                                      ""));
        // Note groups in index order: by contact key, then record.
        std::stable_sort(groups.begin(), groups.end(), [](const ActNote& a, const ActNote& b) {
            return ActContactKey(a.contact) < ActContactKey(b.contact);
        });
        db_.noteGroups = groups;
    }

    // A reference: the options must outlive the Writer, which holds as long as WriteActDatabase's
    // caller keeps its argument alive.
    const ActOptions& o_;
    ActDatabase db_;
    // Filled by mud() and read by groups(), so mud() must run first.
    std::vector<uint32_t> groupIds_;  // the groups of the .MUD file
};

}  // namespace

// A linear search that returns the first field with this exact name, or -1 when there is none.
int ActTable::field(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

// record is 1-based. An unknown field, zero or a number past the last record throws out_of_range.
const std::string& ActTable::value(uint32_t record, const std::string& name) const {
    int i = field(name);
    if (i < 0 || record < 1 || record > records.size()) throw std::out_of_range("no value " + name);
    return records[record - 1].values[static_cast<size_t>(i)];
}

// A blank field gives "". So does a memo written empty, because its text is stored as "". Any
// other value is read as a block number, and memos.at throws if no memo was recorded there.
std::string ActTable::memo(uint32_t record, const std::string& name) const {
    const std::string& v = value(record, name);
    if (v.empty()) return "";
    return memos.at(static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10)));
}

// Right-justified in 12 columns, as STR(CONT_ID,12) is. A 32-bit value has at most 10 digits, so
// the key is always exactly 12 bytes; 105 gives nine blanks and "105".
std::string ActContactKey(uint32_t contact) {
    char text[16];
    std::snprintf(text, sizeof text, "%12u", static_cast<unsigned>(contact));
    return text;
}

// The Writer lives only for this call, so options only needs to stay valid until it returns.
ActDatabase WriteActDatabase(const ActOptions& options) { return Writer(options).run(); }
