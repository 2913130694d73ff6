// Where the export puts the records of each table: one sink per destination.
#pragma once

#include <string>

#include "Table.h"

namespace actdump {

// Where the records of one table go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Begin(const std::string& table, Table& t) = 0;
    virtual bool Add(Table& t) = 0;
    virtual bool End() = 0;
};

// A sink into one database: what it holds is kept at Commit.
class DatabaseSink : public Sink {
public:
    virtual bool Commit() = 0;
};

}  // namespace actdump
