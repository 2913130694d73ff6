// The index description: FetchDataFileIndexInfo and FreeDataFileIndexInfo.
// Each index (or tag) of the open table becomes an IndexDesc with its key
// expression, key length, key fields, direction, kind, file and tag names.
#include <windows.h>

#include <cstring>

#include "../c_all/ENGINE.h"
#include "../c_all/FOX.h"
#include "../c_all/MDX.h"
#include "../c_all/NTX.h"
#include "DRIVER.h"
#include "KINDS.h"
#include "RECORDS.h"

namespace {

// Tables with fewer fields than this have one index only: their companion's
// principal tag. Only the contact layout has more.
constexpr uint16_t kManyIndexFields = 73;
// Tag names are shown cut to this many characters.
constexpr int32_t kTagNameLength = 10;
// A dBASE numeric key is 12 bytes; the report engine holds it as a double.
constexpr int32_t kDbaseNumericKeyLength = 12;
constexpr uint16_t kReportedNumericKeyLength = 8;

// The groups list of a raw .MUD file: one fixed index on GROUP_ID.
const char kGroupsExpression[] = "STR (GROUP_ID,8)";
constexpr uint16_t kGroupsKeyLength = 8;
constexpr uint16_t kGroupsWord8 = 4;

bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool SameIgnoringCase(const char* a, size_t length, const char* b) {
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (y == '\0') return false;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return b[length] == '\0';
}

bool SameExactly(const char* a, size_t length, const char* b) {
    return std::strncmp(a, b, length) == 0 && b[length] == '\0';
}

// The first field named exactly [part, part + length), or -1.
int32_t FieldNamed(const DataFileInfo* fields, const char* part, size_t length) {
    if (!fields || !fields->fields) return -1;
    for (uint16_t f = 0; f < fields->count; ++f)
        if (fields->fields[f].name && SameExactly(part, length, fields->fields[f].name)) return f;
    return -1;
}

// Plain splitting at '+'. Answers the number of parts matched, 0 when a part
// is no field name.
uint16_t SplitKeyFields(const char* expression, const DataFileInfo* fields, uint16_t* list, uint16_t capacity) {
    uint16_t count = 0;
    const char* part = expression;
    for (;;) {
        const char* end = std::strchr(part, '+');
        size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
        int32_t field = FieldNamed(fields, part, length);
        if (field < 0) return 0;
        if (count < capacity) list[count++] = static_cast<uint16_t>(field);
        if (!end) return count;
        part = end + 1;
    }
}

// Every field whose name equals an identifier of the expression, for each
// identifier in order.
uint16_t ScanKeyFields(const char* expression, const DataFileInfo* fields, uint16_t* list, uint16_t capacity) {
    uint16_t count = 0;
    if (!fields || !fields->fields) return 0;
    for (const char* p = expression; *p;) {
        if (!IsIdentifierChar(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (IsIdentifierChar(*p)) ++p;
        size_t length = static_cast<size_t>(p - start);
        for (uint16_t f = 0; f < fields->count && count < capacity; ++f)
            if (fields->fields[f].name && SameIgnoringCase(start, length, fields->fields[f].name))
                list[count++] = f;
    }
    return count;
}

// An owned ANSI copy of the OEM text `text`, cut to `limit` characters
// (negative: whole); null when it cannot be allocated.
char* AnsiCopy(const char* text, int32_t limit) {
    char cut[kBareNameSize];
    lstrcpynA(cut, text, limit >= 0 && limit + 1 < static_cast<int32_t>(sizeof cut) ? limit + 1 : sizeof cut);
    char* copy = DriverCopyText(cut);
    if (copy) OemToCharA(copy, copy);
    return copy;
}

}  // namespace

// Tag `i` of an MDX file is its tag number i + 1.
uint32_t DescribeMdxTag(DataFileHandle* r, int32_t i, int32_t, IndexDesc* e, IndexFacts* facts, char* expression,
                        char* message) {
    const int32_t file = r->indexHandle;
    const int32_t number = i + 1;
    int32_t tag = 0;
    bool opened = true;
    int32_t rc = MdxOpenTagByNumber(&tag, file, number);
    if (rc == XB_E_TAG_IN_USE && r->tagOpen) {
        // The record holds this tag open (an index the report engine chose):
        // describe it through the record's handle and leave it open.
        SetLastResult(XB_OK);
        tag = r->tagHandle;
        opened = false;
    } else if (rc < 0) {
        return ReportEngineFailure(rc, message);
    }
    MdxTagInfoRecord info = {};
    rc = MdxTagInfo(tag, &info);
    if (rc >= 0) rc = MdxTagExpression(tag, expression);
    if (opened) MdxCloseTag(tag);
    if (rc < 0) return ReportEngineFailure(rc, message);
    SetLastResult(XB_OK);

    info.name[sizeof info.name - 1] = '\0';
    e->tagName = AnsiCopy(info.name, kTagNameLength);
    if (!e->tagName) return DRV_NO_MEMORY;
    e->tagNameNotOwned = 0;
    e->ascending = info.descending == 0 ? 1 : 0;
    facts->keyLength = info.keyLength;
    facts->keyType = info.keyType;
    return DRV_OK;
}

namespace {

// Marks the record as the notes table (a notes index was met); a record that
// is one already keeps its notes state.
void BecomeNotesTable(DataFileHandle* r) {
    if (r->notesTable) return;
    r->notesTable = 1;
    r->pendingNotes = 0;
    r->nextNoteOffset = 0;
    r->noteFile = 0;
    std::memset(&r->notePath, 0, sizeof r->notePath);
}

}  // namespace

uint32_t DescribeFoxTag(DataFileHandle* r, int32_t i, int32_t tagCount, IndexDesc* e, IndexFacts* facts,
                        char* expression, char* message) {
    int32_t entry = r->indexName ? FoxTagEntryFor(r->indexName, i) : 0;
    if (entry == 0) return DRV_INVALID;
    if (entry == 1 && lstrcmpiA(r->indexName + lstrlenA(r->indexName) - 3, "ndx") == 0) BecomeNotesTable(r);
    const FoxTagInfoRecord* list = static_cast<const FoxTagInfoRecord*>(r->foxTagList);
    if (!list || entry > tagCount) {
        // The index lacks the tag this table is read by.
        return ReportEngineFailure(XB_E_TAG_NAME, message);
    }
    r->chosenFoxTag = static_cast<uint32_t>(entry);
    const FoxTagInfoRecord& tag = list[entry];
    char name[sizeof tag.name];
    lstrcpynA(name, tag.name, sizeof name);
    e->tagName = AnsiCopy(name, kTagNameLength);
    if (!e->tagName) return DRV_NO_MEMORY;
    e->tagNameNotOwned = 0;
    e->ascending = (tag.flags & kFoxInfoDescending) ? 0 : 1;

    // The record holds one tag open: the one described last.
    if (r->tagOpen) {
        FoxCloseTag(r->tagHandle);
        r->tagOpen = 0;
        SetLastResult(XB_OK);
    }
    int32_t handle = -1;
    int32_t rc = FoxOpenTag(&handle, r->indexHandle, name);
    if (rc < 0) return ReportEngineFailure(rc, message);
    int32_t pages = kIndexPages;
    rc = FoxSetBufferCount(handle, &pages, 0);
    if (rc < 0) {
        // The index file stays open; only the tag that could not be sized goes.
        FoxCloseTag(handle);
        return ReportEngineFailure(rc, message);
    }
    r->tagHandle = handle;
    r->tagOpen = 1;
    SetLastResult(XB_OK);

    facts->keyLength = tag.keyLength;
    facts->keyType = tag.keyType;
    // The expression of the open tag, whatever its length, in the one form
    // the engine keeps (upper case, blanks removed), as a FoxPro single
    // index shows it: the tag list holds only the first 99 characters, in
    // another form.
    rc = FoxTagExpression(handle, expression);
    return rc < 0 ? ReportEngineFailure(rc, message) : DRV_OK;
}

uint32_t CountMdxTags(DataFileHandle* r, int32_t* count, char* message) {
    MdxFileInfoRecord info = {};
    const int32_t rc = MdxFileInfo(r->indexHandle, &info);
    if (rc < 0) return ReportEngineFailure(rc, message);
    *count = info.tagCount;
    return DRV_OK;
}

// The tag list is kept by the record: the tags are described from it.
uint32_t CountFoxTags(DataFileHandle* r, int32_t* count, char* message) {
    if (r->foxTagList) {
        MemFree(r->foxTagList);
        r->foxTagList = nullptr;
    }
    FoxTagInfoRecord* list = nullptr;
    const int32_t rc = FoxTagList(r->indexHandle, count, &list);
    if (rc < 0) return ReportEngineFailure(rc, message);
    r->foxTagList = list;
    return DRV_OK;
}

namespace {

// An index of an untagged kind: one index, no tag.
uint32_t DescribeSingle(const DataFileHandle* r, const IndexKindRow* row, IndexFacts* facts, char* expression,
                        char* message) {
    const int32_t handle = r->indexHandle;
    int32_t rc = row->info(handle, facts);
    if (rc >= 0) rc = row->expression(handle, expression);
    return rc < 0 ? ReportEngineFailure(rc, message) : DRV_OK;
}

// Describes entry `i` of the record's index (`tagCount` tags for a CDX).
uint32_t DescribeEntry(DataFileHandle* r, const DataFileInfo* fields, int32_t i, int32_t tagCount, IndexDesc* e,
                       char* message) {
    e->groups = 0;
    e->ascending = 1;
    e->one30 = 1;
    e->kind = static_cast<uint16_t>(r->indexKind);
    e->fileNameNotOwned = 1;
    e->tagNameNotOwned = 1;
    const char* indexName = (r->indexNameNotOwned == 0) ? r->indexName : nullptr;
    if (indexName) {
        e->fileName = AnsiCopy(indexName, -1);
        if (!e->fileName) return DRV_NO_MEMORY;
        e->fileNameNotOwned = 0;
    }

    const IndexKindRow* row = KindRow(r->indexKind);
    if (!row || !row->info) return DRV_INVALID;
    IndexFacts facts = {};
    char expression[kExpressionSize] = "";
    uint32_t answer;
    if (row->tagged) {
        answer = row->describeTag(r, i, tagCount, e, &facts, expression, message);
    } else {
        answer = DescribeSingle(r, row, &facts, expression, message);
        // A descending Clipper or FoxPro single index is read from its
        // highest key down: the report engine swaps its bounds for it.
        e->ascending = facts.descending ? 0 : 1;
    }
    if (answer != DRV_OK) return answer;

    const bool numeric = facts.keyType == 'N' || facts.keyType == 'F';
    if (row->tagged && numeric && facts.keyLength == kDbaseNumericKeyLength)
        e->keyLength = kReportedNumericKeyLength;
    else
        e->keyLength = static_cast<uint16_t>(facts.keyLength);

    // The expression in ANSI, then the key fields from it, then the index
    // file's name beside it.
    OemToCharA(expression, expression);
    size_t length = std::strlen(expression);
    size_t room = length + 1 + (e->fileName ? std::strlen(e->fileName) + 3 : 0);
    e->expression = static_cast<char*>(DriverAlloc(room));
    if (!e->expression) return DRV_NO_MEMORY;
    std::memcpy(e->expression, expression, length + 1);

    const uint16_t capacity = static_cast<uint16_t>((fields ? fields->count : 0) + 1);
    e->keyFields = static_cast<uint16_t*>(DriverAlloc(sizeof(uint16_t) * capacity));
    if (!e->keyFields) return DRV_NO_MEMORY;
    e->keyFieldCount = KeyFieldsOf(e->expression, fields, e->keyFields, capacity);

    if (e->fileName) {
        std::strcat(e->expression, " (");
        std::strcat(e->expression, e->fileName);
        std::strcat(e->expression, ")");
    }
    return DRV_OK;
}

uint32_t DescribeGroups(DataFileHandle* r, DataFileIndexInfo* list) {
    list->chosen = 0;
    list->word8 = kGroupsWord8;
    list->word10 = 0;
    r->chosenFoxTag = 0;
    list->entries = static_cast<IndexDesc*>(DriverAlloc(sizeof(IndexDesc)));
    if (!list->entries) return DRV_NO_MEMORY;
    list->count = 1;
    IndexDesc* e = list->entries;
    e->groups = 1;
    e->keyFields = static_cast<uint16_t*>(DriverAlloc(sizeof(uint16_t)));
    if (!e->keyFields) return DRV_NO_MEMORY;
    e->keyFields[0] = 0;  // GROUP_ID
    e->keyFieldCount = 1;
    e->expression = const_cast<char*>(kGroupsExpression);  // fixed: never released
    e->keyLength = kGroupsKeyLength;
    e->kind = INDEX_RAW;
    e->fileNameNotOwned = 1;
    e->tagNameNotOwned = 1;
    e->ascending = 1;
    e->one30 = 1;
    return DRV_OK;
}

// The number of indexes the record's index has; for a CDX also its tag list,
// which the record keeps. 0; 1 with the engine's message; 7 a bad kind.
uint32_t CountIndexes(DataFileHandle* r, int32_t* count, char* message) {
    *count = 0;
    if (r->indexKind == INDEX_NONE) return DRV_OK;
    const IndexKindRow* row = KindRow(r->indexKind);
    if (!row || !row->info) return DRV_INVALID;
    if (row->tagged) return row->countTags(r, count, message);
    *count = 1;
    return DRV_OK;
}

uint32_t Fail(DataFileIndexInfo** info, uint32_t answer, char* message) {
    FreeDataFileIndexInfo(info, message);
    *info = nullptr;
    return answer;
}

}  // namespace

uint16_t KeyFieldsOf(const char* expression, const DataFileInfo* fields, uint16_t* list, uint16_t capacity) {
    if (!expression || !list || capacity == 0) return 0;
    uint16_t count = SplitKeyFields(expression, fields, list, capacity);
    return count ? count : ScanKeyFields(expression, fields, list, capacity);
}

int32_t FoxTagEntryFor(const char* indexName, int32_t entry) {
    int32_t length = lstrlenA(indexName);
    if (length < 5) return 0;
    const char* last = indexName + length - 3;
    static const char* const kSecondTag[] = {"adx", "hdx", "edx", "grx"};
    for (const char* e : kSecondTag)
        if (lstrcmpiA(last, e) == 0) return 2;
    if (lstrcmpiA(last, "ndx") == 0) return 1;
    return entry + 1;
}

uint32_t ACTDRV_CALL FetchDataFileIndexInfo(DataFileHandle* handle, DataFileInfo* fields, DataFileIndexInfo** info,
                                            char* message) {
    if (!info) return DRV_INVALID;
    *info = static_cast<DataFileIndexInfo*>(DriverAlloc(sizeof(DataFileIndexInfo)));
    if (!*info) return DRV_NO_MEMORY;
    DataFileIndexInfo* list = *info;
    if (!handle) return Fail(info, DRV_INVALID, message);
    if (handle->rawFile) {
        uint32_t answer = DescribeGroups(handle, list);
        return answer == DRV_OK ? answer : Fail(info, answer, message);
    }

    int32_t count = 0;
    uint32_t answer = CountIndexes(handle, &count, message);
    if (answer != DRV_OK) return Fail(info, answer, message);
    if (count <= 0) return DRV_OK;
    const uint16_t fieldCount = fields ? fields->count : 0;
    const int32_t tagCount = count;
    if (fieldCount < kManyIndexFields) count = 1;

    list->entries = static_cast<IndexDesc*>(DriverAlloc(sizeof(IndexDesc) * static_cast<uint32_t>(count)));
    if (!list->entries) return Fail(info, DRV_NO_MEMORY, message);
    list->count = static_cast<uint16_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        answer = DescribeEntry(handle, fields, i, tagCount, &list->entries[i], message);
        if (answer != DRV_OK) return Fail(info, answer, message);
    }
    if (fieldCount < kManyIndexFields) {
        // These tables are always handed back with a tag-capable kind.
        IndexDesc* e = &list->entries[0];
        e->kind = static_cast<uint16_t>(handle->indexKind == INDEX_CDX ? INDEX_CDX : INDEX_MDX);
        e->tagNameNotOwned = 0;
    }
    return DRV_OK;
}

uint32_t ACTDRV_CALL FreeDataFileIndexInfo(DataFileIndexInfo** info, char*) {
    if (!info || !*info) return DRV_OK;
    DataFileIndexInfo* list = *info;
    for (uint16_t i = 0; list->entries && i < list->count; ++i) {
        IndexDesc* e = &list->entries[i];
        if (e->fileNameNotOwned == 0) DriverFree(e->fileName);
        if (e->tagNameNotOwned == 0) DriverFree(e->tagName);
        if (e->groups == 0) DriverFree(e->expression);
        DriverFree(e->keyFields);
        e->fileName = e->tagName = e->expression = nullptr;
        e->keyFields = nullptr;
    }
    DriverFree(list->entries);
    list->entries = nullptr;
    for (RetiredText* r = list->retired; r;) {
        RetiredText* next = r->next;
        DriverFree(r->text);
        DriverFree(r);
        r = next;
    }
    list->retired = nullptr;
    DriverFree(list);
    return DRV_OK;
}

bool RetireListText(DataFileIndexInfo* list, char* text) {
    RetiredText* r = static_cast<RetiredText*>(DriverAlloc(sizeof(RetiredText)));
    if (!r) return false;
    r->text = text;
    r->next = list->retired;
    list->retired = r;
    return true;
}
