// The files of a database folder, and what actdump says when one of them
// does not open.
#pragma once

#include <string>
#include <vector>

#include "Table.h"

namespace actdump {

// Every file of `dir` that the driver may recognise, in name order.
std::vector<std::string> Candidates(const std::string& dir);

std::string BaseName(const std::string& path);

// Reports a failed open of a directory's file: every driver failure, and a
// table the driver does not recognise. False when nothing was reported.
bool ReportOpen(const Table& t);

// True when `dir` can be given to the driver; otherwise says why (exit 1).
bool FolderNameFits(const std::string& dir);

// The memo file beside a table, if one exists; "-" when none does.
std::string MemoFileOf(const std::string& path);

}  // namespace actdump
