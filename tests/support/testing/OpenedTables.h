// The white-box open suites' common ground: the tables and index files they
// write (an ACT! contact table, small tables, an MDX of every tag kind) and a
// fixture that calls the linked exports and reads the driver's records
// through its own structs, with the check that nothing is left behind.
// Shared by the suites of opens and descriptions.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbfWriter.h"
#include "FoxWriter.h"
#include "LeftBehind.h"
#include "MdxWriter.h"
#include "MemoWriter.h"
#include "NtxWriter.h"
#include "SessionTables.h"
#include "TempDir.h"
#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "c_all/MEMO.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"
#include "driver/RECORDS.h"

namespace opened_tables {

// --- files -------------------------------------------------------------------

// The contact layout: nine fields of every kind, then two-character fields up
// to `count`. Field 8's name holds the OEM (code page 437) letter e-acute.
const char kOemName[] = "CAF\x82";
const char kAnsiName[] = "CAF\xE9";

inline DbfWriter ContactTable(int count = 74) {
    DbfWriter w;
    w.version(0x83);
    w.field("LASTNAME", 'C', 20).field("FIRSTNAME", 'C', 15).field("BORN", 'D', 8);
    w.field("COUNT", 'N', 9).field("BIG", 'N', 10).field("PRICE", 'N', 5, 2);
    w.field("ACTIVE", 'L', 1).field("NOTES", 'M', 10).field(kOemName, 'C', 5);
    for (int i = 9; i < count; ++i) w.field("F" + std::to_string(i), 'C', 2);
    w.record({"SMITH", "JOHN", "19700101", "12", "1234567890", "1.50", "T", "1", "x"});
    w.record({"JONES", "MARY", "19801231", "7", "1", "2.25", "F", "", "y"});
    return w;
}

// A table of `count` character fields A, B, C, D, TEXT, F5, F6 ...
inline DbfWriter SmallTable(int count = 5) {
    DbfWriter w;
    const char* names[] = {"A", "B", "C", "D", "TEXT"};
    for (int i = 0; i < count; ++i) w.field(i < 5 ? names[i] : "F" + std::to_string(i), 'C', i == 4 ? 60 : 10);
    w.record({"one", "two", "three", "four", "a note"});
    return w;
}

// The contact MDX: six tags, one numeric, one descending.
struct TagCase {
    const char* name;
    const char* expression;
    uint8_t type;
    int keyLength;
    bool descending;
};
const TagCase kContactTags[] = {
    {"LASTNAME", "LASTNAME", 'C', 20, false},
    {"FULLNAME", "LASTNAME+FIRSTNAME", 'C', 35, false},
    {"BYBORN", "UPPER(LASTNAME)+DTOS(BORN)", 'C', 28, false},
    {"COUNTNUM", "COUNT", 'N', 12, false},
    {"DESCLAST", "LASTNAME", 'C', 20, true},
    {"BYCITY", "CITY", 'C', 10, false},  // no such field
};

inline std::vector<uint8_t> ContactMdx() {
    std::vector<MdxTagDef> tags;
    for (const TagCase& t : kContactTags) {
        MdxTagDef s;
        s.name = t.name;
        s.expression = t.expression;
        s.type = t.type;
        s.keyLength = t.keyLength;
        if (t.descending) s.switches = 0x18;
        s.keys = {{std::vector<uint8_t>(static_cast<size_t>(t.keyLength), t.type == 'N' ? 0x34 : 'A'), 1}};
        tags.push_back(s);
    }
    return BuildMdx(tags).bytes;
}

inline MdxTagDef CharTag(const std::string& name, const std::string& expression) {
    MdxTagDef s;
    s.name = name;
    s.expression = expression;
    s.keys = {{CharKey("ONE", 10), 1}};
    return s;
}

inline FoxTagDef FoxTag(const std::string& name, const std::string& expression, bool descending = false) {
    FoxTagDef t;
    t.name = name;
    t.expression = expression;
    t.descending = descending;
    t.entries = {{FoxCharKey("ONE", 10), 1}};
    return t;
}

inline std::vector<uint8_t> MemoFile() {
    MemoWriter m(MemoWriter::Layout::Dbase3);
    m.add("a memo");
    return m.bytes();
}

// --- the driver's records ---------------------------------------------------

inline DataFileHandle* RecordOf(uint32_t slot) {
    return reinterpret_cast<DataFileHandle*>(static_cast<uintptr_t>(slot));
}


class ActOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr);
        ASSERT_EQ(DRV_OK, InitPhysicalDatabase(message_));
        start_ = HeldCounts::Linked();
    }
    void TearDown() override {
        ExpectBalanced("end of test");
        TermPhysicalDatabase(message_);
    }
    void ExpectBalanced(const std::string& where) {
        EXPECT_TRUE(NothingLeftBehind(start_, HeldCounts::Linked())) << where;
        EXPECT_EQ(XB_OK, GetLastResult()) << where;
    }

    struct Open {
        uint32_t answer;
        uint16_t recognised;
        uint32_t slot;
        std::string table;
        DataFileHandle* record() const { return RecordOf(slot); }
    };
    Open Recognise(const std::string& path, uint32_t options = 0, uint16_t openFlag = 1) {
        Open o = {0, 99, options, ""};
        char table[32] = "unchanged";
        char* buffer = table;
        o.answer = OpenDataFileIfRecognizedVer14(path.c_str(), 0, &o.recognised, &o.slot, openFlag, &buffer, message_);
        o.table = table;
        return o;
    }
    uint32_t Close(uint32_t slot) {
        DataFileHandle* record = RecordOf(slot);
        return CloseDataFile(&record, message_);
    }
    DataFileInfo* Fields(DataFileHandle* record) {
        DataFileInfo* info = nullptr;
        EXPECT_EQ(DRV_OK, FetchDataFileInfo(record, 0, &info, message_));
        return info;
    }
    DataFileIndexInfo* Indexes(DataFileHandle* record, DataFileInfo* fields) {
        DataFileIndexInfo* info = nullptr;
        EXPECT_EQ(DRV_OK, FetchDataFileIndexInfo(record, fields, &info, message_));
        return info;
    }
    void Free(DataFileInfo* fields, DataFileIndexInfo* indexes) {
        EXPECT_EQ(DRV_OK, FreeDataFileIndexInfo(&indexes, message_));
        EXPECT_EQ(DRV_OK, FreeDataFileInfo(&fields, message_));
    }
    std::string WriteContact(const std::string& name = "CONTACT.DBF") {
        dir_.write("CONTACT.mdx", ContactMdx());
        dir_.write("CONTACT.dbt", MemoFile());
        return ContactTable().write(dir_, name);
    }

    TempDir dir_;
    char message_[kMessageSize] = "";
    HeldCounts start_;
};


}  // namespace opened_tables
