// The field description: FetchDataFileInfo and FreeDataFileInfo, with the
// pseudo-fields of the contact and notes tables and the fixed layout of the
// raw .MUD group files.
#include <windows.h>

#include "../c_all/DATA.h"
#include "../c_all/ENGINE.h"
#include "ACTLAYOUT.h"
#include "DRIVER.h"
#include "RECORDS.h"

namespace {

// The contact table gets "RecordNo"; the notes table shows its text field
// as a memo (ACTLAYOUT.h).

struct FixedField {
    const char* name;
    uint8_t type;
    uint16_t offset;
    uint16_t width;
    uint16_t hostType;
    uint16_t hostLength;
};

// Raw group files have no field table: these four fields are positions in
// their 160-byte records. The strings have no room for a zero byte of their
// own, so their host length is the width.
const FixedField kGroupFields[] = {
    {"GROUP_ID", 'N', 14, 8, HOST_DOUBLE, 8},
    {"OWNER_ID", 'N', 22, 8, HOST_DOUBLE, 8},
    {"NAME", 'C', 38, 52, HOST_STRING, 52},
    {"DESCRIPTION", 'C', 90, 52, HOST_STRING, 52},
};
constexpr uint16_t kGroupFieldCount = sizeof kGroupFields / sizeof kGroupFields[0];

const FixedField kRecordNo = {"RecordNo", 'N', 0, 12, HOST_LONG, 4};
const FixedField kSortNotes = {"SortNotes", 'C', 0, 48, HOST_STRING, 48};

void FillEntry(FieldDesc* f, uint16_t type, uint16_t offset, uint16_t width, uint16_t decimals,
               uint16_t hostType, uint16_t hostLength) {
    f->typeLetter = type;
    f->offset = offset;
    f->width = width;
    f->decimals = decimals;
    f->hostType = hostType;
    f->hostLength = hostLength;
    f->zero8 = 0;
    f->zero12 = 0;
    f->one14 = 1;
}

// Adds a fixed entry at the end of the list (the array has room for it).
// False when its name cannot be allocated.
bool AppendFixed(DataFileInfo* info, const FixedField& field, uint16_t offset) {
    char* name = DriverCopyText(field.name);
    if (!name) return false;
    FieldDesc* f = &info->fields[info->count];
    f->name = name;
    FillEntry(f, field.type, offset, field.width, 0, field.hostType, field.hostLength);
    ++info->count;
    return true;
}

uint32_t FailNoMemory(DataFileInfo** info, char* message) {
    FreeDataFileInfo(info, message);
    *info = nullptr;
    return DRV_NO_MEMORY;
}

uint32_t FailEngine(DataFileInfo** info, int32_t code, char* message) {
    FreeDataFileInfo(info, message);
    *info = nullptr;
    return ReportEngineFailure(code, message);
}

uint32_t DescribeGroups(DataFileInfo** info, char* message) {
    DataFileInfo* list = *info;
    list->fields = static_cast<FieldDesc*>(DriverAlloc(sizeof(FieldDesc) * kGroupFieldCount));
    if (!list->fields) return FailNoMemory(info, message);
    for (const FixedField& g : kGroupFields)
        if (!AppendFixed(list, g, g.offset)) return FailNoMemory(info, message);
    return DRV_OK;
}

}  // namespace

HostMapping MapField(uint8_t type, int32_t length, int32_t decimals) {
    uint16_t width = static_cast<uint16_t>(length);
    switch (type) {
        case 'C': case 'c':
            return {width, HOST_STRING, static_cast<uint16_t>(width + 1)};
        case 'D': case 'd':
            return {8, HOST_DATE, 4};
        case 'N': case 'n': case 'F': case 'f':
            if (width < 8) width = 8;
            if (decimals == 0 && width <= 9) return {width, HOST_LONG, 4};
            return {width, HOST_DOUBLE, 8};
        case 'L': case 'l':
            return {1, HOST_BOOL, 2};
        case 'M': case 'm':
            return {4, HOST_MEMO, 4};
        default:
            return {width, HOST_STRING, 1};
    }
}

uint32_t ACTDRV_CALL FetchDataFileInfo(DataFileHandle* handle, uint32_t, DataFileInfo** info, char* message) {
    if (!info) return DRV_INVALID;
    *info = static_cast<DataFileInfo*>(DriverAlloc(sizeof(DataFileInfo)));
    if (!*info) return DRV_NO_MEMORY;
    DataFileInfo* list = *info;
    list->one = 1;
    if (!handle) {
        FreeDataFileInfo(info, message);
        *info = nullptr;
        return DRV_INVALID;
    }
    if (handle->rawFile) return DescribeGroups(info, message);

    const int32_t data = static_cast<int32_t>(handle->dataHandle);
    DataRecordInformation record = {};
    int32_t rc = DataRecordInfo(data, &record);
    if (rc < 0) return FailEngine(info, rc, message);
    const uint16_t fieldCount = static_cast<uint16_t>(record.fieldCount);

    list->fields = static_cast<FieldDesc*>(DriverAlloc(sizeof(FieldDesc) * (fieldCount + 1u)));
    if (!list->fields) return FailNoMemory(info, message);
    DataFieldInformation* table =
        static_cast<DataFieldInformation*>(DriverAlloc(sizeof(DataFieldInformation) * (fieldCount + 1u)));
    if (!table) return FailNoMemory(info, message);
    int32_t longest = 0;
    rc = DataFieldInfo(data, &longest, table);
    if (rc < 0) {
        DriverFree(table);
        return FailEngine(info, rc, message);
    }

    uint16_t offset = 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        const DataFieldInformation& source = table[i];
        HostMapping host = MapField(static_cast<uint8_t>(source.type), source.length, source.decimals);
        char name[sizeof source.name];
        lstrcpynA(name, source.name, sizeof name);
        char* copy = DriverCopyText(name);
        if (!copy) {
            DriverFree(table);
            return FailNoMemory(info, message);
        }
        OemToCharA(copy, copy);
        FieldDesc* f = &list->fields[i];
        f->name = copy;
        list->count = static_cast<uint16_t>(i + 1);
        FillEntry(f, static_cast<uint16_t>(source.type & 0xFF), offset, host.width,
                  static_cast<uint16_t>(source.decimals), host.hostType, host.hostLength);
        offset = static_cast<uint16_t>(offset + host.width);
    }
    DriverFree(table);

    // A pseudo-field whose name cannot be allocated fails the list: without
    // it the report engine would lay out its records differently.
    if (!handle->notesTable) {
        if (fieldCount == kContactOwnFieldCount && !AppendFixed(list, kRecordNo, offset))
            return FailNoMemory(info, message);
        return DRV_OK;
    }
    // A notes table too small to have its text field is described as it is.
    if (fieldCount <= kNoteTextField) return DRV_OK;
    FieldDesc* text = &list->fields[kNoteTextField];
    text->typeLetter = 0;
    text->hostType = HOST_MEMO;
    text->hostLength = 4;
    if (!AppendFixed(list, kSortNotes, offset)) return FailNoMemory(info, message);
    return DRV_OK;
}

uint32_t ACTDRV_CALL FreeDataFileInfo(DataFileInfo** info, char*) {
    if (!info || !*info) return DRV_OK;
    DataFileInfo* list = *info;
    if (list->fields) {
        for (uint16_t i = 0; i < list->count; ++i) {
            DriverFree(list->fields[i].name);
            list->fields[i].name = nullptr;
        }
    }
    DriverFree(list->fields);
    list->fields = nullptr;
    DriverFree(list);
    return DRV_OK;
}
