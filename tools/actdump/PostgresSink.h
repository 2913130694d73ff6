// The PostgreSQL export: one script that psql loads into an empty database
// in one transaction (PostgresSink.cpp).
#pragma once

#include <memory>
#include <string>

#include "Sink.h"

namespace actdump {

// A new script `file` ("-": standard output), or null with the reason on
// stderr.
std::unique_ptr<DatabaseSink> OpenPostgres(const std::string& file);

}  // namespace actdump
