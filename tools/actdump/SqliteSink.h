// The SQLite export (SqliteSink.cpp): one SQL table per ACT! table, all in
// one transaction, committed when every table is in.
#pragma once

#include <memory>
#include <string>

#include "Sink.h"

namespace actdump {

// A new SQLite file `file` (a table that exists is replaced), or null with
// the reason on stderr.
std::unique_ptr<DatabaseSink> OpenSqlite(const std::string& file);

}  // namespace actdump
