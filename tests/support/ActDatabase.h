// Writes a small ACT!-shaped database directory and answers what it wrote.
//
// The file set, built on the DBF, memo and index writers of this folder:
//
//   CONTACT.DBF   74 fields (C, N with and without decimals, D, L, M), one
//   CONTACT.dbt   record per contact; dBASE IV data file and memo file
//   CONTACT.mdx   tags CONT_ID (STR(CONT_ID,12)), NAME, COMPANY, REVENUE and
//                 EMPLOYEES (12-byte numeric keys), CREATED (date)
//   CONTACT.ntx   a Clipper index on LASTNAME
//   ACTIVITY.ADB  FoxPro data file with an .fpt memo; ACTIVITY.adx is a
//   ACTIVITY.fpt  compound index whose second tag (CONT_ID) is the contact
//   ACTIVITY.adx  number as 12 right-aligned characters
//   HISTORY.HDB   dBASE III data file and memo; HISTORY.hdx is an MDX whose
//   HISTORY.dbt   first tag (CONT_ID) is the contact number as 12
//   HISTORY.hdx   right-aligned characters
//   EMAIL.EDB     e-mail addresses; EMAIL.edx compound, second tag CONT_ID
//   EMAIL.edx
//   GROUPS.GRP    group membership; GROUPS.grx MDX, first tag CONT_ID
//   GROUPS.grx
//   NOTES.NDB     13 fields; NOTES.ndx compound, first tag CONT_ID. A note
//   NOTES.ndx     longer than one record's text spans consecutive records
//                 with the same contact and group number
//   GROUPS.MUD    group information, 160-byte records without a header
//
// Companion file names are spelled as an ACT! reader derives them from the
// data file's name: the extension's first two letters replaced, lower case.
// Text is OEM code page 437. Everything follows from the seed and the number
// of contacts: the same options give the same bytes.
//
//   ActDatabase db = WriteActDatabase({dir.path(), 7, 40});
//   const ActTable& c = db.contact;
//   std::string last = c.value(1, "LASTNAME");
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DbfWriter.h"

struct ActOptions {
    std::string directory;   // made (with its parents) when missing
    uint32_t seed = 1;
    int contacts = 50;       // at least 1
    // Notes as real databases hold them: contacts whose first note entry is
    // a deleted note, and notes of contact 0, of a contact that never
    // existed and of a deleted contact. (Lookups by contact reach none of
    // them: a lookup ends at a deleted first entry.)
    bool strayNotes = false;
};

// One record as written.
struct ActRecord {
    bool deleted = false;
    // Per field, the text handed to the DBF writer, which pads it to the
    // field: C the text (code page 437; a note text may end in blanks, which
    // the file does not tell from its padding), N the decimal number ("" for
    // a blank field), D YYYYMMDD ("" blank), L "T" or "F" ("" blank), M the
    // memo's block number ("" for no memo).
    std::vector<std::string> values;
};

// One tag as written: its entries in index order (equal keys in record
// order), deleted records included.
struct ActTag {
    std::string name;
    std::string expression;
    char type = 'C';             // 'C' character, 'N' numeric, 'D' date
    int keyLength = 0;           // bytes of a stored key
    struct Entry {
        std::string key;         // the stored key bytes
        uint32_t record;
    };
    std::vector<Entry> entries;
};

struct ActIndex {
    std::string file;            // e.g. "CONTACT.mdx"
    char layout = 'M';           // 'M' dBASE MDX, 'C' FoxPro compound (CDX), 'N' Clipper NTX
    std::vector<ActTag> tags;    // in the file's tag order (a compound index: directory order)
    int lookupTag = -1;          // the tag keyed by STR(CONT_ID,12), or -1
};

struct ActTable {
    std::string file;            // e.g. "CONTACT.DBF"
    std::string memoFile;        // "" when the table has no memo field
    std::vector<DbfWriter::Field> fields;
    std::vector<ActRecord> records;           // record n at [n - 1]
    std::map<uint32_t, std::string> memos;    // memo block -> text (every memo written)
    std::vector<ActIndex> indexes;            // [0] the companion index

    // The number (from 0) of the field `name`; -1 when there is none.
    int field(const std::string& name) const;
    // The value of field `name` of record n (from 1).
    const std::string& value(uint32_t record, const std::string& name) const;
    // The memo text of field `name` of record n; "" when it has none.
    std::string memo(uint32_t record, const std::string& name) const;
};

// One note: the records of NOTES.NDB that share a contact and a group number
// and follow one another.
struct ActNote {
    uint32_t contact = 0;        // CONT_ID
    int group = 0;               // GROUP_NO
    std::vector<uint32_t> records;  // ascending, consecutive
    // The note's whole text. The last record holds its beginning: the texts
    // of the records from the last to the first, each cut to its TEXT_LEN,
    // make it up.
    std::string text;
};

// One record of the .MUD file.
struct ActGroupInfo {
    char kind = 'g';             // 'g' a group; other kinds are no groups
    uint32_t groupId = 0;        // GROUP_ID (8 hexadecimal characters)
    uint32_t ownerId = 0;        // OWNER_ID
    std::string name;            // between the quotes of NAME (may hold a quote)
    std::string description;     // between the quotes of DESCRIPTION
};

// Layout of a .MUD record.
constexpr int kMudRecordSize = 160;
constexpr int kMudKind = 4;
constexpr int kMudGroupId = 14;
constexpr int kMudOwnerId = 22;
constexpr int kMudName = 38;
constexpr int kMudDescription = 90;
constexpr int kMudTextWidth = 52;

struct ActDatabase {
    std::string directory;
    ActTable contact, activity, history, email, groups, notes;
    std::vector<ActNote> noteGroups;          // in NOTES.ndx order
    std::string mudFile;                      // "GROUPS.MUD"
    std::vector<ActGroupInfo> groupInfo;      // in file order
    std::vector<std::string> files;           // every file written, in writing order
    // The contact numbers, in CONTACT.DBF record order.
    std::vector<uint32_t> contactIds;
};

// Writes the database into options.directory (files of the same names are
// replaced) and answers what it wrote. Throws std::runtime_error when the
// directory cannot be made or a file cannot be written.
ActDatabase WriteActDatabase(const ActOptions& options);

// The contact number as the lookup tags key it: 12 characters, right-aligned.
std::string ActContactKey(uint32_t contact);
