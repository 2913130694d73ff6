// Shows what the driver is and can do: its version, its capability answers,
// the database name and a few message texts. Given the path of a table, it
// also opens it through the engine and prints its fields and first records.
//
//   actdrv_demo [TABLE.DBF [RECORDS]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "c_all/DATA.h"
#include "c_all/ENGINE.h"
#include "driver/ACTDRV.h"
#include "driver/DRIVER.h"

namespace {

// Each capability call writes its answer into `flag` or `count` and its text into the shared
// `message` buffer. Each call overwrites that buffer, so only the printed numbers are kept.
void ShowDriver() {
    char message[256] = {};
    uint16_t major = 0, minor = 0;
    PhysDbVersionNumber(&major, &minor, message);
    char engine[32] = {};
    GetEngineVersion(engine);
    std::printf("driver interface %u.%u, xBase engine %s\n", major, minor, engine);

    uint16_t flag = 0, second = 0;
    uint32_t count = 0;
    CanRecognizeDataFile(&flag, message);
    std::printf("  recognizes data files      %u\n", flag);
    CanFetchDataFileInfo(&flag, message);
    std::printf("  describes fields           %u\n", flag);
    CanFetchDataFileIndexInfo(&count, message);
    std::printf("  describes indexes          %u\n", count);
    CanBuildIndex(&count, message);
    std::printf("  builds indexes             %u\n", count);
    CanFetchNRecurringRecords(&flag, message);
    std::printf("  reads recurring records    %u\n", flag);
    CanReadSortedOrder(&flag, message);
    std::printf("  reads in index order       %u\n", flag);
    CanReadRangeOfValues(&flag, message);
    std::printf("  reads ranges of values     %u\n", flag);
    CanUseRecordLocking(&flag, &second, message);
    std::printf("  record locking             %u %u\n", flag, second);
    CanUseFileLocking(&flag, &second, message);
    std::printf("  file locking               %u %u\n", flag, second);

    char* name = nullptr;
    // The name is printed only when the fetch succeeds, and only then is it handed back to
    // FreeDatabaseName.
    if (FetchDatabaseName(&name, message) == DRV_OK) {
        std::printf("database name \"%s\"\n", name);
        FreeDatabaseName(&name, message);
    }

    std::printf("messages:\n");
    // Each code is set as the last result so that MessageForLastResult gives that code's text.
    for (int32_t code : {XB_OK, XB_W_DELETED, XB_E_OPEN, XB_E_VERSION, XB_E_SEEK}) {
        SetLastResult(code);
        MessageForLastResult(message);
        std::printf("  %6d  %s\n", code, message);
    }
    // Resets the last result after the loop. Otherwise later calls would still see XB_E_SEEK, the
    // last code the demo set.
    SetLastResult(XB_OK);
}

int ShowTable(const char* path, int32_t records) {
    char message[256] = {};
    int32_t handle = -1;
    // A negative answer is a failure. ReportEngineFailure turns it into text, and nothing else is
    // done with the table.
    int32_t rc = DataOpen(&handle, path, XB_OPEN_READ_ONLY | XB_OPEN_SHARED, nullptr);
    if (rc < 0) {
        ReportEngineFailure(rc, message);
        std::printf("%s: %s\n", path, message);
        return 1;
    }
    DataRecordInformation info = {};
    DataRecordInfo(handle, &info);
    int32_t count = 0;
    DataRecordCount(handle, &count);
    // The field array is sized from `info.fieldCount`, so DataRecordInfo must come before
    // DataFieldInfo. That call also gives the longest field text in `longest`.
    std::vector<DataFieldInformation> fields(static_cast<size_t>(info.fieldCount));
    int32_t longest = 0;
    DataFieldInfo(handle, &longest, fields.data());
    std::printf("%s: %d records of %d bytes, %d fields\n", path, count, info.recordLength, info.fieldCount);
    for (const DataFieldInformation& f : fields)
        std::printf("  %-11s %c %3d %2d\n", f.name, f.type >= 32 ? f.type : '?', f.length, f.decimals);

    // The text buffer holds the longest field plus 64 spare bytes.
    std::vector<char> text(static_cast<size_t>(longest) + 64);
    // Records are listed up to the smaller of the table's count and `records`. A `records` of 0 or
    // less lists none. A deleted record is still listed, with a mark.
    for (int32_t n = 1; n <= count && n <= records; ++n) {
        rc = GotoRecord(handle, n);
        if (rc < 0) break;
        std::printf("record %d%s\n", n, rc == XB_W_DELETED ? " (deleted)" : "");
        for (int32_t i = 0; i < info.fieldCount; ++i) {
            // The last result is cleared before each field, so a field whose text fails is skipped
            // without a code left over from earlier.
            SetLastResult(XB_OK);
            if (GetFieldText(handle, i, text.data()) >= 0) std::printf("  %-11s %s\n", fields[i].name, text.data());
        }
    }
    DataClose(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char message[256] = {};
    // No driver call is made unless InitPhysicalDatabase succeeds. TermPhysicalDatabase runs after
    // the table is shown.
    if (InitPhysicalDatabase(message) != DRV_OK) {
        std::printf("the driver could not start: %s\n", message);
        return 1;
    }
    ShowDriver();
    int status = 0;
    // Without a count, 5 records are shown. A count that atoi cannot read gives 0, so no records
    // are listed.
    if (argc > 1) status = ShowTable(argv[1], argc > 2 ? std::atoi(argv[2]) : 5);
    TermPhysicalDatabase(message);
    return status;
}
