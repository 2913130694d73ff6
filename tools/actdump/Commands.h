// The commands: tables, fields, indexes, read, lookup and export.
#pragma once

#include <string>
#include <vector>

#include "Format.h"

namespace actdump {

// The options of a command line (Main.cpp reads them).
struct Options {
    std::vector<std::string> fields;
    int index = -1;
    bool hasFrom = false, hasTo = false;
    std::string from, to;
    bool exclusiveStart = false, exclusiveEnd = false;
    bool recno = false;
    Format format = Format::Table;
    long limit = -1;
    bool hasKey = false;
    std::string key;
    bool stats = false;
    std::string sqlite, csv, postgres;
};

int Tables(const std::string& dir);
int Fields(const std::string& path);
int Indexes(const std::string& path);
int Read(const std::string& path, const Options& o);
int Lookup(const std::string& path, const Options& o);
int ExportCommand(const std::string& path, const Options& o);

}  // namespace actdump
