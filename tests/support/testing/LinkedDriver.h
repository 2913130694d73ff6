// The driver's exports as linked into a test program, bound into a
// DriverLibrary in place of the loaded library's: the same report-engine
// calls, with the driver's and the engine's counters within reach.
#pragma once

#include "DriverLibrary.h"
#include "driver/ACTDRV.h"

// Casts through the generic function-pointer type void(*)() so that a linked function can be
// stored in a DriverLibrary member whose declared pointer type differs.
template <typename To, typename From>
inline void BindExport(To& to, From from) {
    to = reinterpret_cast<To>(reinterpret_cast<void (*)()>(from));
}

// Sets each listed DriverLibrary member to the export of the same name linked into this program.
// The report-engine calls made through it then run the linked driver, whose counters the tests can
// read. Members not named here are left as they were.
inline void BindLinked(DriverLibrary& d) {
    BindExport(d.InitPhysicalDatabase, &::InitPhysicalDatabase);
    BindExport(d.TermPhysicalDatabase, &::TermPhysicalDatabase);
    BindExport(d.OpenDataFileIfRecognizedVer14, &::OpenDataFileIfRecognizedVer14);
    BindExport(d.OpenDataAndIndexFileIfRecogVer14, &::OpenDataAndIndexFileIfRecogVer14);
    BindExport(d.OpenDataFileAndIndexChoice, &::OpenDataFileAndIndexChoice);
    BindExport(d.CloseDataFile, &::CloseDataFile);
    BindExport(d.FetchDataFileInfo, &::FetchDataFileInfo);
    BindExport(d.FreeDataFileInfo, &::FreeDataFileInfo);
    BindExport(d.FetchDataFileIndexInfo, &::FetchDataFileIndexInfo);
    BindExport(d.FreeDataFileIndexInfo, &::FreeDataFileIndexInfo);
    BindExport(d.InitDataFileForReadingVer11, &::InitDataFileForReadingVer11);
    BindExport(d.InitDataFileAndIndexForReading2, &::InitDataFileAndIndexForReading2);
    BindExport(d.ReadFlatRecordVer15, &::ReadFlatRecordVer15);
    BindExport(d.TermDataFileForReading, &::TermDataFileForReading);
    BindExport(d.NRecurringRecordsToRead, &::NRecurringRecordsToRead);
    BindExport(d.ReadNextRecurringRecordVer15, &::ReadNextRecurringRecordVer15);
    BindExport(d.LookupMatchingRecurringRecVer15, &::LookupMatchingRecurringRecVer15);
    BindExport(d.FetchMemoField, &::FetchMemoField);
    BindExport(d.FreeMemoField, &::FreeMemoField);
    BindExport(d.FetchPersistentMemoField, &::FetchPersistentMemoField);
    BindExport(d.FreePersistentMemoField, &::FreePersistentMemoField);
}
