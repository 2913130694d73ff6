// A whole ACT!-shaped database, written once for a suite, pulled the way the
// report engine pulls it through a DriverSession (linked or loaded): every
// delivered value is compared with the writer's answer after the conversions
// the report engine expects (text trimmed and in ANSI, numbers as long or as
// hundredths, dates as day numbers, memo texts with their soft breaks
// resolved). Shared by the driver's suites of reads, ranges, lookups, notes
// and the raw group file.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ActDatabase.h"
#include "DriverLibrary.h"
#include "DriverSession.h"
#include "ExpectedValues.h"
#include "FoxWriter.h"
#include "MdxWriter.h"
#include "TempDir.h"

namespace act_pull {

constexpr int kContacts = 30;
constexpr uint32_t kSeed = 11;
constexpr int kRecordNoField = 74;
constexpr int kNotesTextField = 4;
constexpr int kNotesSortField = 13;

// --- The writer's answer in the report engine's forms -------------------------

using expected::Ansi;
using expected::DayNumber;
using expected::MemoAnsi;
using expected::Oem;
using expected::TrimRight;

inline int64_t Hundredths(const std::string& number) {
    return number.empty() ? 0 : std::llround(std::strtod(number.c_str(), nullptr) * 100.0);
}

// The notes table's 48-character sort key of record n.
inline std::string NotesSortKey(const ActTable& t, uint32_t n) {
    auto number = [&](const char* field, const char* format) {
        char text[64];
        std::snprintf(text, sizeof text, format, std::strtod(t.value(n, field).c_str(), nullptr));
        return std::string(text);
    };
    std::string date = t.value(n, "NOTE_DATE");
    if (date.empty()) date = std::string(8, ' ');
    return number("CONT_ID", "%012.0f") + date + number("NOTE_TIME", "%012.0f") + number("GROUP_NO", "%04.0f") +
           number("NOTE_ID", "%012.0f");
}

// A whole number delivered as a long or as hundredths in a double.
inline int64_t Number(const Pull& p, const Column& c) {
    return c.hostType == kHostLong ? I32(p.recordAt(c), 0) : std::llround(F64(p.recordAt(c), 0) / 100.0);
}

// --- The database, written once -------------------------------------------------

class ActPullTest : public DriverSessionTest {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        db_ = new ActDatabase(WriteActDatabase({dir_->path(), kSeed, kContacts}));
    }
    static void TearDownTestSuite() {
        delete db_;
        delete dir_;
        db_ = nullptr;
        dir_ = nullptr;
    }

    static std::string Path(const std::string& name) { return dir_->file(name); }

    inline static TempDir* dir_ = nullptr;
    inline static ActDatabase* db_ = nullptr;
};

// Compares every wanted value of the buffers with record n of `t`; reads the
// memos through FetchPersistentMemoField when `memos` is set.
inline void ExpectRecord(Pull& p, const ActTable& t, uint32_t n, bool notes, bool memos) {
    SCOPED_TRACE(t.file + " record " + std::to_string(n));
    for (const Column& c : p.columns) {
        const uint8_t* v = p.recordAt(c);
        const uint8_t* raw = p.rawAt(c);
        SCOPED_TRACE("field " + std::to_string(c.field));
        EXPECT_EQ(0xCC, v[c.hostLength]) << "written past the value";
        if (c.field == kRecordNoField && !notes) {
            EXPECT_EQ(n, U32(v, 0));
            if (c.raw) {
                EXPECT_EQ(static_cast<double>(n), F64(raw, 0));
            }
            continue;
        }
        if (notes && c.field == kNotesSortField) {
            EXPECT_EQ(NotesSortKey(t, n), std::string(reinterpret_cast<const char*>(v), 48));
            continue;
        }
        const std::string& truth = t.records[n - 1].values[static_cast<size_t>(c.field)];
        const uint16_t null = p.recordNulls[static_cast<size_t>(c.recordFlag)];
        if (notes && c.field == kNotesTextField) {
            EXPECT_EQ(0u, U32(v, 0)) << "no note gathered in a plain read";
            if (c.raw) {
                std::string padded = truth;
                padded.resize(c.width, ' ');
                EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(raw), c.width));
            }
            continue;
        }
        if (c.raw) {
            EXPECT_EQ(0, p.rawNulls[static_cast<size_t>(c.rawFlag)]);
        }
        switch (c.type) {
            case 'C': {
                const std::string expected = TrimRight(Ansi(truth));
                const char* text = reinterpret_cast<const char*>(v);
                EXPECT_EQ(expected, std::string(text, strnlen(text, c.hostLength)));
                for (size_t k = expected.size(); k < c.hostLength; ++k) ASSERT_EQ(0, v[k]) << "byte " << k;
                EXPECT_EQ(0, null);
                if (c.raw) {
                    std::string padded = truth;
                    padded.resize(c.width, ' ');
                    EXPECT_EQ(padded, std::string(reinterpret_cast<const char*>(raw), c.width));
                    EXPECT_EQ(0, raw[c.width]);
                }
                break;
            }
            case 'N':
                if (c.hostType == kHostLong) EXPECT_EQ(std::strtol(truth.c_str(), nullptr, 10), I32(v, 0));
                else EXPECT_EQ(Hundredths(truth), std::llround(F64(v, 0)));
                EXPECT_EQ(0, null);
                if (c.raw) {
                    EXPECT_EQ(Hundredths(truth), std::llround(F64(raw, 0) * 100.0));
                }
                break;
            case 'D':
                EXPECT_EQ(DayNumber(truth), I32(v, 0));
                EXPECT_EQ(0, null);
                if (c.raw) {
                    EXPECT_EQ(truth.empty() ? std::string(8, ' ') : truth,
                              std::string(reinterpret_cast<const char*>(raw), 8));
                }
                break;
            case 'L':
                EXPECT_EQ(truth == "T" ? 1 : 0, U16(v, 0));
                EXPECT_EQ(truth.empty() ? 1 : 0, null);
                if (c.raw) {
                    EXPECT_EQ(truth.empty() ? '?' : truth == "T" ? 1 : 0, raw[0]);
                }
                break;
            case 'M': {
                const uint32_t block = static_cast<uint32_t>(std::strtoul(truth.c_str(), nullptr, 10));
                ASSERT_EQ(kHostMemo, c.hostType);
                EXPECT_EQ(block, U32(v, 0));
                if (c.raw) {
                    EXPECT_EQ(block, U32(raw, 0));
                }
                if (!memos) break;
                bool fetched = false;
                uint32_t answer = 9;
                const std::string text = p.persistentMemo(block, &fetched, &answer);
                EXPECT_EQ(0u, answer) << p.message;
                if (block == 0) {
                    EXPECT_FALSE(fetched);
                } else {
                    EXPECT_EQ(MemoAnsi(t.memos.at(block)), text);
                }
                break;
            }
            default:
                ADD_FAILURE() << "type " << c.type;
        }
    }
}


// --- Indexes built over the contacts ---------------------------------------------

// An index built here over one contact field, in index order (equal keys in
// record order).
inline std::vector<uint32_t> ContactOrder(const ActTable& t, const char* field, bool numeric) {
    std::vector<uint32_t> order;
    for (uint32_t n = 1; n <= t.records.size(); ++n) order.push_back(n);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (numeric) return std::strtod(t.value(a, field).c_str(), nullptr) < std::strtod(t.value(b, field).c_str(), nullptr);
        return t.value(a, field) < t.value(b, field);
    });
    return order;
}

// CREATED (every contact has one) as an NDX of dates.
inline std::vector<uint8_t> CreatedNdx(const ActTable& t) {
    MdxTagDef tagDef;
    tagDef.keyLength = 8;
    tagDef.expression = "CREATED";
    for (uint32_t n : ContactOrder(t, "CREATED", false)) {
        const double jd = DayNumber(t.value(n, "CREATED")) + 1.0;
        tagDef.keys.push_back({DoubleKey(jd), n});
    }
    return BuildNdx(tagDef, true).bytes;
}

// EMPLOYEES as a FoxPro single index of numbers.
inline std::vector<uint8_t> EmployeesIdx(const ActTable& t) {
    FoxTagDef def;
    def.name = "EMPLOYEES";
    def.expression = "EMPLOYEES";
    def.keyLength = 8;
    def.pad = '\0';
    for (uint32_t n : ContactOrder(t, "EMPLOYEES", true))
        def.entries.push_back({FoxNumKey(std::strtod(t.value(n, "EMPLOYEES").c_str(), nullptr)), n});
    return FoxBuildIdx(def);
}

inline std::vector<uint32_t> TagOrder(const ActTag& tag) {
    std::vector<uint32_t> order;
    for (const ActTag::Entry& e : tag.entries) order.push_back(e.record);
    return order;
}

// A directory holding the contact table with `index` as its companion index.
struct ContactCopy {
    TempDir dir;
    std::string path;
    ContactCopy(const std::string& from, const std::vector<uint8_t>& index) {
        path = dir.copy(from + "CONTACT.DBF", "CONTACT.DBF");
        dir.copy(from + "CONTACT.dbt", "CONTACT.dbt");
        dir.write("CONTACT.mdx", index);
    }
};

// --- Lookups ----------------------------------------------------------------------

// The records a lookup of `key` delivers: the entries of `order` whose key
// matches, from the first, up to the first deleted one (which ends the
// matches).
inline std::vector<uint32_t> LeadingLive(const ActTable& t, const std::vector<uint32_t>& order,
                                  const std::function<bool(uint32_t)>& matches) {
    std::vector<uint32_t> out;
    size_t k = 0;
    while (k < order.size() && !matches(order[k])) ++k;
    for (; k < order.size() && matches(order[k]); ++k) {
        if (t.records[order[k] - 1].deleted) break;
        out.push_back(order[k]);
    }
    return out;
}

// Runs one lookup sequence; answers the records delivered, each checked.
inline std::vector<uint32_t> LookUp(Pull& p, const ActTable& t, const void* key, char type,
                             const std::function<uint32_t(Pull&)>& recordOf) {
    std::vector<uint32_t> got;
    Read r = p.lookup(key, type, true);
    for (; r.got == 1; r = p.lookup(key, type, false)) {
        EXPECT_EQ(0u, r.answer) << p.message;
        const uint32_t n = recordOf(p);
        got.push_back(n);
        ExpectRecord(p, t, n, false, false);
        if (got.size() > t.records.size()) break;
    }
    EXPECT_EQ(0u, r.answer) << p.message;
    return got;
}

// The record number of a delivered record of a table without RecordNo: the
// one whose first two fields (numbers that together tell the records apart)
// match.
inline std::function<uint32_t(Pull&)> ByLeadingNumbers(const ActTable& t) {
    return [&t](Pull& p) -> uint32_t {
        const int64_t v[2] = {Number(p, p.columns[0]), Number(p, p.columns[1])};
        for (uint32_t n = 1; n <= t.records.size(); ++n)
            if (std::strtoll(t.records[n - 1].values[0].c_str(), nullptr, 10) == v[0] &&
                std::strtoll(t.records[n - 1].values[1].c_str(), nullptr, 10) == v[1])
                return n;
        return 0;
    };
}


}  // namespace act_pull
