/* include/actdrv.h as a host written in C uses it: compiled as C11 (its
 * layout assertions run at compile time; on win32 that is all) and, on
 * linux32, linked against the driver through the header's prototypes alone
 * and run: every one of the 35 exports is there, and the interface version
 * is the header's. */
#include <stdio.h>

#include "actdrv.h"

typedef void (*AnyExport)(void);
#define EXPORT(name) {#name, (AnyExport)(name)}

static const struct {
    const char* name;
    AnyExport address;
} kExports[] = {
    EXPORT(CanBuildIndex), EXPORT(CanFetchDataFileIndexInfo), EXPORT(CanFetchDataFileInfo),
    EXPORT(CanFetchNRecurringRecords), EXPORT(CanReadRangeOfValues), EXPORT(CanReadSortedOrder),
    EXPORT(CanRecognizeDataFile), EXPORT(CanUseFileLocking), EXPORT(CanUseRecordLocking), EXPORT(CloseDataFile),
    EXPORT(FetchDataFileIndexInfo), EXPORT(FetchDataFileInfo), EXPORT(FetchDatabaseName), EXPORT(FetchMemoField),
    EXPORT(FetchPersistentMemoField), EXPORT(FreeDataFileIndexInfo), EXPORT(FreeDataFileInfo),
    EXPORT(FreeDatabaseName), EXPORT(FreeMemoField), EXPORT(FreePersistentMemoField),
    EXPORT(InitDataFileAndIndexForReading2), EXPORT(InitDataFileForReadingVer11), EXPORT(InitPhysicalDatabase),
    EXPORT(LookupMatchingRecurringRecVer15), EXPORT(NRecurringRecordsToRead), EXPORT(OpenDataAndIndexFileIfRecogVer14),
    EXPORT(OpenDataFileAndIndexChoice), EXPORT(OpenDataFileIfRecognizedVer14), EXPORT(PhysDbVersionNumber),
    EXPORT(ReadFlatRecordVer15), EXPORT(ReadNextRecurringRecordVer15), EXPORT(TermDataFileForReading),
    EXPORT(TermPhysicalDatabase), EXPORT(UseFileLocking), EXPORT(UseRecordLocking),
};

int main(void) {
    size_t n = sizeof kExports / sizeof kExports[0];
    size_t i;
    uint16_t major = 0, minor = 0;
    uint32_t locking;
    char message[256] = {0};
    int failed = 0;
    if (n != 35) {
        printf("the header declares %u exports, not 35\n", (unsigned)n);
        failed = 1;
    }
    for (i = 0; i < n; ++i)
        if (!kExports[i].address) {
            printf("no export %s\n", kExports[i].name);
            failed = 1;
        }
    if (PhysDbVersionNumber(&major, &minor, message) != ACTDRV_OK || major != 1 || minor != 6) {
        printf("interface version %u.%u, not 1.6\n", major, minor);
        failed = 1;
    }
    locking = UseRecordLocking(0, 0);
    if (locking != ACTDRV_NOT_SUPPORTED) {
        printf("UseRecordLocking answered %u\n", (unsigned)locking);
        failed = 1;
    }
    printf("%s\n", failed ? "FAILED" : "35 exports through include/actdrv.h");
    return failed;
}
