// The CSV export (CsvSink.h).
#include "CsvSink.h"

#include <filesystem>

#include "Paths.h"

namespace actdump {

namespace fs = std::filesystem;

bool CsvSink::Begin(const std::string& table, Table& t) {
    // The file is dir_/table.csv, opened in binary so line endings go out exactly as Writer writes
    // them.
    file_ = OpenFile(FromSystem(SystemPath(dir_) / SystemPath(Utf8(table) + ".csv")), "wb");
    if (!file_) {
        std::fprintf(stderr, "actdump: cannot write %s.csv in %s\n", Shown(Utf8(table)).c_str(), Shown(dir_).c_str());
        return false;
    }
    out_ = std::make_unique<Out>(file_);
    writer_ = std::make_unique<Writer>(Format::Csv, t, *out_);
    // The header row goes out at Begin, before any Add.
    writer_->Header();
    return true;
}

bool CsvSink::End() {
    if (!file_) return true;
    // Teardown runs writer, then buffer, then file, since each writes into the next. Once file_ is
    // null, a second End, such as the destructor's, just returns true.
    writer_.reset();
    bool ok = out_->Flush();
    out_.reset();
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) std::fprintf(stderr, "actdump: cannot write a file in %s\n", Shown(dir_).c_str());
    return ok;
}

}  // namespace actdump
