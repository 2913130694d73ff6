// The CSV export: one file per table in a folder.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "Format.h"
#include "Sink.h"

namespace actdump {

class CsvSink : public Sink {
public:
    explicit CsvSink(std::string dir) : dir_(std::move(dir)) {}
    ~CsvSink() override { End(); }
    bool Begin(const std::string& table, Table& t) override;
    bool Add(Table&) override { return writer_->Row() && !out_->failed(); }
    bool End() override;

private:
    std::string dir_;
    FILE* file_ = nullptr;
    std::unique_ptr<Out> out_;
    std::unique_ptr<Writer> writer_;
};

}  // namespace actdump
