// Opening and closing ACT! tables: recognition of the file set, the data
// file with its companion index and memo files, the raw .MUD group files, the
// open with an index the report engine chose, and CloseDataFile.
#include <windows.h>

#include <cstring>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "../c_all/FOX.h"
#include "../c_all/MDX.h"
#include "../c_all/MEMO.h"
#include "../c_all/NTX.h"
#include "DRIVER.h"
#include "KINDS.h"
#include "RECORDS.h"

namespace {

// The ACT! tables by the extension their path contains. Only the all-upper
// and all-lower spellings are recognised; the first match in this order wins.
struct ActTable {
    const char* upper;
    const char* lower;
    const char* name;
};
const ActTable kTables[] = {
    {".DBF", ".dbf", "contact"}, {".ADB", ".adb", "activity"}, {".HDB", ".hdb", "history"},
    {".EDB", ".edb", "email"},   {".GRP", ".grp", "groups"},
};
const char kGroupInfoTable[] = "groupInfo";
const char kNoteTable[] = "note";

// The companion index letters by the extension the text contains, in this
// order; everything else gets "hd" (the history index, and the notes table
// of a path that matches none of them).
struct IndexLetters {
    const char* upper;
    const char* lower;
    const char* letters;
};
const char kNotesIndexLetters[] = "nd";  // the notes table's
const IndexLetters kIndexLetters[] = {
    {".DBF", ".dbf", "md"}, {".ADB", ".adb", "ad"}, {".NDB", ".ndb", kNotesIndexLetters},
    {".EDB", ".edb", "ed"}, {".GRP", ".grp", "gr"},
};
const char kOtherIndexLetters[] = "hd";

bool Contains(const char* text, const char* upper, const char* lower) {
    return std::strstr(text, upper) != nullptr || std::strstr(text, lower) != nullptr;
}

// The DataOpen failures that mean "not a table this driver reads": the
// report engine may then offer the path to another driver.
const int32_t kNotRecognised[] = {
    XB_E_UNKNOWN_SWITCH, XB_E_OPEN,        XB_E_PATH_NOT_FOUND, XB_E_MDX_FLAG,      XB_E_FIELD_TYPE,
    XB_E_FIELD_NAME,     XB_E_CHANGE_DATE, XB_E_HEADER_LENGTH,  XB_E_VERSION,       XB_E_INVALID_FILENAME,
    XB_E_INVALID_COMMAND, XB_E_NOT_FOUND,  XB_E_REPOSITION,     XB_E_READ,
};

// Marks a data file (engine or raw) that CloseDataFile has closed, so that a
// later close of a record it had to keep does not close it twice.
constexpr uint32_t kClosedData = 0xFFFFFFFFu;

// Copies the report engine's ANSI path and converts the copy to OEM. False
// for a null path or one too long for any file name.
bool OemPath(const char* path, char* oem) {
    if (!path || lstrlenA(path) >= static_cast<int>(kDriverPathSize)) return false;
    lstrcpyA(oem, path);
    CharToOemA(oem, oem);
    return true;
}

// The data file's name without its directory ("CONTACT.DBF").
void BareName(const PathParts& parts, char* bare) {
    lstrcpyA(bare, parts.name);
    lstrcatA(bare, parts.extension);
}

// Closes the data file and reports the failure `code`: its text in
// `message`, the last result cleared, answer 1.
uint32_t FailClosingData(int32_t handle, int32_t code, char* message) {
    DataClose(handle);
    return ReportEngineFailure(code, message);
}

// Sizes the data file's block buffer to as many records as fit in `bytes`.
int32_t SizeBlockBuffer(int32_t handle, int32_t bytes) {
    DataRecordInformation info = {};
    int32_t rc = DataRecordInfo(handle, &info);
    if (rc < 0) return rc;
    int32_t records = info.recordLength > 0 ? bytes / info.recordLength : 0;
    if (records >= 1) return DataBufferSize(handle, &records, 0);
    return XB_OK;
}

// The data file of an open, before its record exists.
struct OpenedData {
    uint32_t handle;
    bool raw;
    int32_t memoFlag;  // bit 0x08 of the version byte
    bool hasMemo;      // the table has memo fields
};

// Opens a raw .MUD file for reading, sharing it with everyone, by the name
// the caller gave (ANSI: no engine call reads it). False when it cannot be
// opened.
bool OpenRaw(const char* path, OpenedData* data) {
    HFILE file = SYSCALL(_lopen)(path, OF_READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return false;
    data->handle = static_cast<uint32_t>(file);
    data->raw = true;
    return true;
}

// Opens and checks the data file: DataOpen, DataInfo, the encryption byte
// and the block buffer. 0; 1 with the message (the data file closed again);
// 4 for an encrypted file (closed). `*openFailure` is DataOpen's own failure,
// 0 when it opened the file: the recognising opens tell "not recognised"
// from a failure by it, and on it nothing is reported here.
uint32_t OpenData(const char* oem, int32_t blockBytes, OpenedData* data, int32_t* openFailure, char* message) {
    int32_t handle = -1;
    *openFailure = DataOpen(&handle, oem, kDataOpenMode, &data->memoFlag);
    if (*openFailure < 0) return DRV_FAILED;
    *openFailure = XB_OK;
    DataFileInformation info = {};
    int32_t rc = DataInfo(handle, &info);
    if (rc < 0) return FailClosingData(handle, rc, message);
    if (info.encryption != 0) {
        DataClose(handle);
        SetLastResult(XB_OK);
        return DRV_ENCRYPTED;
    }
    rc = SizeBlockBuffer(handle, blockBytes);
    if (rc < 0) return FailClosingData(handle, rc, message);
    data->handle = static_cast<uint32_t>(handle);
    data->raw = false;
    data->hasMemo = info.hasMemo != 0;
    return DRV_OK;
}

// Closes the data file of an open that could not allocate its record.
void CloseOpenedData(const OpenedData& data) {
    if (data.raw) SYSCALL(_lclose)(static_cast<HFILE>(data.handle));
    else DataClose(static_cast<int32_t>(data.handle));
    SetLastResult(XB_OK);
}

// Allocates the record of an open table with the report engine's options.
DataFileHandle* NewRecord(const OpenedData& data, uint32_t options) {
    DataFileHandle* record = static_cast<DataFileHandle*>(DriverAlloc(sizeof(DataFileHandle)));
    if (!record) return nullptr;
    record->dataHandle = data.handle;
    record->indexNameNotOwned = 1;
    record->rawFile = data.raw ? 1 : 0;
    record->convertMemo = (options & kOptionKeepMemoOem) ? 0 : 1;
    record->convertFields = (options & kOptionKeepFieldsOem) ? 0 : 1;
    return record;
}

void StoreRecord(uint32_t* slot, DataFileHandle* record) {
    *slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
}

// Releases the record's owned index name.
void DropIndexName(DataFileHandle* record) {
    if (record->indexNameNotOwned == 0) DriverFree(record->indexName);
    record->indexName = nullptr;
    record->indexNameNotOwned = 1;
}

// Opens the memo file `name` of the directory `parts` as `kind`. The
// compatibility code of a .DBT follows the data file's memo flag: a flagged
// table's .DBT that the dBASE IV layout refuses is opened in the dBASE III
// layout. A failure of the machine (the file could not be opened or read,
// memory ran out) says nothing about the layout and is not retried: read in
// the other layout, a dBASE IV memo file would give wrong texts.
int32_t OpenMemo(const PathParts& parts, const char* name, uint32_t kind, int32_t memoFlag,
                 int32_t* handle) {
    char path[kDriverPathSize];
    if (!CompanionPath(parts, name, path)) return SetLastResult(XB_E_INVALID_FILENAME);
    if (kind == MEMO_FPT) return FptOpen(handle, path, kFptOpenMode);
    if (memoFlag == 0) return DbtOpen(handle, path, kDbtOpenMode);
    int32_t rc = DbtOpen(handle, path, kDbtFlaggedOpenMode);
    if (rc >= 0 || rc == XB_E_NOT_DBT || IsMachineFailure(rc)) return rc;
    SetLastResult(XB_OK);
    return DbtOpen(handle, path, kDbtOpenMode);
}

// True when `handle` is still an open engine handle of `type`. A handle the
// engine no longer knows (closed already, or the engine restarted since)
// leaves nothing to close.
bool StillOpen(uint32_t handle, int32_t type) {
    bool open = HandleBlock(static_cast<int32_t>(handle), type) != nullptr;
    SetLastResult(XB_OK);
    return open;
}

// The outcome of the parts of one CloseDataFile.
struct CloseOutcome {
    bool failed;
    char* message;
    // Notes the result of one close: true when the part is closed. The first
    // failure's text goes into the message buffer.
    bool Closed(int32_t code) {
        if (code >= 0) {
            SetLastResult(XB_OK);
            return true;
        }
        if (!failed) MessageForResult(code, message);
        failed = true;
        SetLastResult(XB_OK);
        return false;
    }
};

void CloseMemoPart(DataFileHandle* r, CloseOutcome* out) {
    if (r->memoHandle == 0) return;
    int32_t handle = static_cast<int32_t>(r->memoHandle);
    int32_t rc = XB_OK;
    if (r->memoKind == MEMO_FPT) {
        if (StillOpen(r->memoHandle, XB_TYPE_FPT)) rc = FptClose(handle);
    } else if (StillOpen(r->memoHandle, XB_TYPE_DBT)) {
        rc = DbtClose(handle);
    }
    if (out->Closed(rc)) {
        r->memoHandle = 0;
        r->memoKind = MEMO_NONE;
    }
}

// A tag's close failure is not reported: closing the file closes every tag.
void CloseIndexPart(DataFileHandle* r, CloseOutcome* out) {
    const IndexKindRow* row = KindRow(r->indexKind);
    int32_t rc = XB_OK;
    if (row && row->close && StillOpen(r->indexHandle, row->handleType))
        rc = CloseIndexFiles(row, r->indexHandle, r->tagOpen != 0, r->tagHandle);
    r->tagOpen = 0;
    if (r->foxTagList) {
        MemFree(r->foxTagList);
        r->foxTagList = nullptr;
    }
    if (out->Closed(rc)) {
        r->indexKind = INDEX_NONE;
        r->indexHandle = 0;
    }
}

void CloseDataPart(DataFileHandle* r, CloseOutcome* out) {
    if (r->dataHandle == kClosedData) return;
    int32_t rc = XB_OK;
    if (r->rawFile) {
        // A raw handle that failed to close is no handle any more: reported,
        // but not tried again.
        if (SYSCALL(_lclose)(static_cast<HFILE>(r->dataHandle)) == HFILE_ERROR) out->Closed(SetLastResult(XB_E_CLOSE));
        r->dataHandle = kClosedData;
        return;
    }
    if (StillOpen(r->dataHandle, XB_TYPE_DATA)) {
        rc = DataClose(static_cast<int32_t>(r->dataHandle));
    }
    if (out->Closed(rc)) r->dataHandle = kClosedData;
}

// Opens a table for the recognising opens (the open flag already checked).
uint32_t OpenRecognised(const char* path, uint16_t* recognised, uint32_t* slot, char** tableName,
                        char* message) {
    uint32_t options = *slot & 0xFFFFu;
    char oem[kDriverPathSize];
    PathParts parts;
    if (!OemPath(path, oem) || !SplitPath(path, &parts)) return DRV_OK;  // no file has such a name

    OpenedData data = {};
    if (IsRawGroupPath(oem)) {
        if (!OpenRaw(path, &data)) return DRV_OK;
    } else {
        int32_t openFailure = XB_OK;
        uint32_t answer = OpenData(oem, kRecognisedBlockBytes, &data, &openFailure, message);
        if (openFailure < 0) {
            if (IsNotRecognisedResult(openFailure)) {
                SetLastResult(XB_OK);
                return DRV_OK;
            }
            return ReportEngineFailure(openFailure, message);
        }
        if (answer == DRV_ENCRYPTED) return answer;  // recognised stays 0
        *recognised = 1;
        if (answer != DRV_OK) return answer;
    }
    *recognised = 1;

    DataFileHandle* record = NewRecord(data, options);
    if (!record) {
        CloseOpenedData(data);
        return DRV_NO_MEMORY;
    }
    StoreRecord(slot, record);

    const char* table = ActTableName(path, data.raw);
    if (table == kNoteTable) record->notesTable = 1;
    if (tableName && *tableName) lstrcpyA(*tableName, table);

    uint32_t answer = IndexStep(record, parts, message);
    if (answer != DRV_OK || data.raw) return answer;
    if (data.hasMemo) return MemoStep(record, parts, data.memoFlag, message);
    return DRV_OK;
}

}  // namespace

// --- Recognition and names ---------------------------------------------------

bool IsRawGroupPath(const char* path) { return Contains(path, ".MUD", ".mud"); }

const char* ActTableName(const char* path, bool raw) {
    for (const ActTable& t : kTables)
        if (Contains(path, t.upper, t.lower)) return t.name;
    return raw ? kGroupInfoTable : kNoteTable;
}

const char* CompanionIndexLetters(const char* text) {
    for (const IndexLetters& l : kIndexLetters)
        if (Contains(text, l.upper, l.lower)) return l.letters;
    return kOtherIndexLetters;
}

bool IsNotRecognisedResult(int32_t code) {
    for (int32_t c : kNotRecognised)
        if (c == code) return true;
    return false;
}

bool CompanionName(const PathParts& parts, const char* letters, char* name) {
    if (parts.extension[0] != '.') return false;
    lstrcpyA(name, parts.name);
    lstrcatA(name, ".");
    lstrcatA(name, letters);
    lstrcatA(name, "x");
    return true;
}

bool CompanionPath(const PathParts& parts, const char* name, char* path) {
    if (!name) return false;
    size_t length = std::strlen(parts.drive) + std::strlen(parts.directory) + std::strlen(name);
    if (length >= kDriverPathSize) return false;
    lstrcpyA(path, parts.drive);
    lstrcatA(path, parts.directory);
    lstrcatA(path, name);
    CharToOemA(path, path);
    return true;
}

// --- The steps of the opens --------------------------------------------------

uint32_t IndexStep(DataFileHandle* record, const PathParts& parts, char* message) {
    if (parts.extension[0] != '.') return DRV_INVALID;
    if (record->rawFile) {
        record->indexKind = INDEX_RAW;
        record->indexHandle = record->dataHandle;
        return DRV_OK;
    }
    char bare[kBareNameSize];
    char name[kBareNameSize];
    BareName(parts, bare);
    CompanionName(parts, CompanionIndexLetters(bare), name);
    char* owned = DriverCopyText(name);
    if (!owned) return DRV_NO_MEMORY;
    CharToOemA(owned, owned);
    DropIndexName(record);
    record->indexName = owned;
    record->indexNameNotOwned = 0;

    char path[kDriverPathSize];
    if (!CompanionPath(parts, name, path)) return ReportEngineFailure(XB_E_INVALID_FILENAME, message);
    int32_t handle = -1;
    if (MdxOpen(&handle, path, kIndexOpenMode) >= 0) {
        record->indexKind = INDEX_MDX;
        record->indexHandle = handle;
        return DRV_OK;
    }
    SetLastResult(XB_OK);
    const int32_t rc = FoxOpen(&handle, path, kIndexOpenMode);
    if (rc >= 0) {
        record->indexKind = INDEX_CDX;
        record->indexHandle = handle;
        return DRV_OK;
    }
    // Neither layout opened: the record has no index, so that its close has
    // nothing to close.
    record->indexKind = INDEX_NONE;
    record->indexHandle = 0;
    return ReportEngineFailure(rc, message);
}

uint32_t MemoStep(DataFileHandle* record, const PathParts& parts, int32_t memoFlag, char* message) {
    record->memoKind = MEMO_NONE;
    record->memoHandle = 0;
    const struct {
        uint32_t kind;
        const char* extension;
    } kTries[] = {{MEMO_DBT, ".dbt"}, {MEMO_FPT, ".fpt"}};
    if (parts.extension[0] == '.') {
        for (const auto& t : kTries) {
            char name[kBareNameSize];
            lstrcpyA(name, parts.name);
            lstrcatA(name, t.extension);
            int32_t handle = -1;
            int32_t rc = OpenMemo(parts, name, t.kind, memoFlag, &handle);
            // A file too short for its layout counts as no memo file at all.
            if (rc >= 0 || rc == XB_E_NOT_DBT) {
                record->memoKind = t.kind;
                record->memoHandle = rc >= 0 ? static_cast<uint32_t>(handle) : 0;
                SetLastResult(XB_OK);
                return DRV_OK;
            }
            SetLastResult(XB_OK);
            // A memo file that is there but cannot be read now is not taken
            // for the other kind's (one that cannot be opened may be absent).
            if (IsMachineFailure(rc) && rc != XB_E_OPEN) break;
        }
    }
    char bare[kBareNameSize];
    BareName(parts, bare);
    MessageArg args[] = {TextArg(bare)};
    FormatResourceMessage(ResourceModule(), MSG_MEMO_NOT_OPENED, message, args, 1);
    SetLastResult(XB_OK);
    return DRV_FAILED;
}

uint32_t IndexSetUp(DataFileHandle* record, const PathParts& parts, const char* indexName, uint32_t kind,
                    const char* tagName, char* message) {
    DropIndexName(record);
    record->indexKind = INDEX_NONE;
    record->indexHandle = 0;
    char path[kDriverPathSize];
    const IndexKindRow* row = KindRow(kind);
    if (!row || !row->open || !CompanionPath(parts, indexName, path)) return DRV_INVALID;
    // The report engine's tag name is ANSI; the index holds OEM names.
    char tag[kBareNameSize] = "";
    if (tagName) {
        lstrcpynA(tag, tagName, sizeof tag);
        CharToOemA(tag, tag);
    }
    const char* engineTag = tagName ? tag : nullptr;

    int32_t handle = -1;
    int32_t rc = row->open(&handle, path, kIndexOpenMode);
    if (rc < 0) return ReportEngineFailure(rc, message);

    int32_t tagHandle = 0;
    bool tagOpen = false;
    int32_t pages = kIndexPages;
    if (row->tagged) {
        rc = row->openTag(handle, engineTag, &tagHandle);
        tagOpen = rc >= 0;
    }
    if (rc >= 0) rc = row->setPages(handle, tagHandle, &pages);
    if (rc < 0) {
        CloseIndexFiles(row, handle, tagOpen, tagHandle);
        return ReportEngineFailure(rc, message);
    }
    SetLastResult(XB_OK);

    char* owned = DriverCopyText(indexName);
    if (!owned) {
        // Nothing may stay open that the record does not name.
        CloseIndexFiles(row, handle, tagOpen, tagHandle);
        SetLastResult(XB_OK);
        return DRV_NO_MEMORY;
    }
    CharToOemA(owned, owned);
    record->indexKind = kind;
    record->indexHandle = handle;
    record->tagOpen = tagOpen ? 1 : 0;
    record->tagHandle = tagOpen ? tagHandle : 0;
    record->indexName = owned;
    record->indexNameNotOwned = 0;
    return DRV_OK;
}

uint32_t CloseRecord(DataFileHandle* record, char* message) {
    CloseOutcome outcome = {false, message};
    CloseMemoPart(record, &outcome);
    CloseIndexPart(record, &outcome);
    CloseDataPart(record, &outcome);
    SetLastResult(XB_OK);
    if (outcome.failed) return DRV_FAILED;  // kept: a later close retries what is left
    // A report engine that closes without ending the reading leaves nothing behind.
    ReleaseReading(record);
    DropIndexName(record);
    DriverFree(record);
    return DRV_OK;
}

// --- The exports -------------------------------------------------------------

uint32_t ACTDRV_CALL OpenDataFileIfRecognizedVer14(const char* path, uint32_t, uint16_t* recognised,
                                                   uint32_t* slot, uint16_t openFlag, char** tableName,
                                                   char* message) {
    if (!recognised || !slot) return DRV_INVALID;
    *recognised = 0;
    if (openFlag == 0) return DRV_OK;
    return OpenRecognised(path, recognised, slot, tableName, message);
}

uint32_t ACTDRV_CALL OpenDataAndIndexFileIfRecogVer14(const char* path, uint32_t, uint16_t* recognised,
                                                      uint32_t* slot, char** tableName, char* message) {
    return OpenDataFileIfRecognizedVer14(path, 0, recognised, slot, 1, tableName, message);
}

uint32_t ACTDRV_CALL OpenDataFileAndIndexChoice(const char* path, uint32_t, DataFileIndexInfo* choice,
                                                uint32_t* slot, char* message) {
    if (!slot) return DRV_INVALID;
    uint32_t options = *slot & 0xFFFFu;
    char oem[kDriverPathSize];
    PathParts parts;
    if (!OemPath(path, oem) || !SplitPath(path, &parts)) return ReportEngineFailure(XB_E_INVALID_FILENAME, message);
    const bool raw = IsRawGroupPath(oem);
    // The chosen entry must be one of the list's (a raw file needs none).
    IndexDesc* entry = nullptr;
    if (!raw) {
        if (!choice || !choice->entries || choice->chosen >= choice->count) return DRV_INVALID;
        entry = &choice->entries[choice->chosen];
    }

    OpenedData data = {};
    if (raw) {
        if (!OpenRaw(path, &data)) {
            // No record to hand out: a failure, never a success.
            return ReportEngineFailure(XB_E_OPEN, message);
        }
    } else {
        int32_t openFailure = XB_OK;
        uint32_t answer = OpenData(oem, kChosenBlockBytes, &data, &openFailure, message);
        if (openFailure < 0) return ReportEngineFailure(openFailure, message);
        if (answer != DRV_OK) return answer;
    }

    DataFileHandle* record = NewRecord(data, options);
    if (!record) {
        CloseOpenedData(data);
        return DRV_NO_MEMORY;
    }
    StoreRecord(slot, record);
    if (raw) {
        record->indexKind = INDEX_RAW;
        record->indexHandle = record->dataHandle;
        return DRV_OK;
    }

    char scratch[kMessageSize];
    if (data.hasMemo) {
        uint32_t answer = MemoStep(record, parts, data.memoFlag, message);
        if (answer != DRV_OK) {
            if (CloseRecord(record, scratch) == DRV_OK) *slot = 0;
            return answer;
        }
    }

    // The chosen entry gets the companion index name, owned by the list.
    char bare[kBareNameSize];
    BareName(parts, bare);
    char name[kBareNameSize];
    const char* letters = CompanionIndexLetters(path);
    const bool hasExtension = CompanionName(parts, letters, name);
    const char* derived = hasExtension ? name : bare;
    // The report engine may still read the name the description handed it:
    // an equal name is kept, another is released only with the list.
    const bool owned = entry->fileNameNotOwned == 0 && entry->fileName;
    if (!owned || std::strcmp(entry->fileName, derived) != 0) {
        char* copy = DriverCopyText(derived);
        if (copy && owned && !RetireListText(choice, entry->fileName)) {
            DriverFree(copy);
            copy = nullptr;
        }
        if (!copy) {
            // As every other failure of this open: no record is handed out.
            if (CloseRecord(record, scratch) == DRV_OK) *slot = 0;
            return DRV_NO_MEMORY;
        }
        entry->fileName = copy;
        entry->fileNameNotOwned = 0;
    }
    // The notes table is the one whose extension test matched, as the
    // companion's letters say (a directory named like one does not count).
    if (std::strcmp(letters, kNotesIndexLetters) == 0) record->notesTable = 1;
    if (!hasExtension) return DRV_INVALID;

    uint32_t kind = entry->kind;
    uint32_t answer = IndexSetUp(record, parts, entry->fileName, kind, entry->tagName, message);
    if (answer == DRV_OK) return DRV_OK;
    if (CloseRecord(record, scratch) == DRV_OK) *slot = 0;
    if (answer == DRV_NO_MEMORY) return answer;
    if (kind == INDEX_MDX) {
        MessageArg args[] = {TextArg(entry->fileName), TextArg(entry->tagName), TextArg(bare)};
        FormatResourceMessage(ResourceModule(), MSG_INDEX_TAG_NOT_OPENED, message, args, 3);
    } else {
        MessageArg args[] = {TextArg(entry->fileName), TextArg(bare)};
        FormatResourceMessage(ResourceModule(), MSG_INDEX_NOT_OPENED, message, args, 2);
    }
    SetLastResult(XB_OK);
    return DRV_FAILED;
}

uint32_t ACTDRV_CALL CloseDataFile(DataFileHandle** slot, char* message) {
    if (!slot) return DRV_INVALID;
    if (!*slot) return DRV_OK;
    return CloseRecord(*slot, message);
}
