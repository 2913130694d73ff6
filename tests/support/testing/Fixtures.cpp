#include "Fixtures.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string FixturePath(const std::string& relative) {
    return (fs::path(ACTDRV_FIXTURES) / relative).string();
}

::testing::AssertionResult FixtureExists(const std::string& relative) {
    const std::string path = FixturePath(relative);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return ::testing::AssertionFailure() << "fixture missing: " << path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CopyFixture(const TempDir& dir, const std::string& relative, const std::string& name,
                                       std::string* copied) {
    copied->clear();
    ::testing::AssertionResult there = FixtureExists(relative);
    if (!there) return there;
    const std::string source = FixturePath(relative);
    const std::string target = dir.file(name);
    std::error_code ec;
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec)
        return ::testing::AssertionFailure() << "cannot copy fixture " << source << ": " << ec.message();
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    *copied = target;
    return ::testing::AssertionSuccess();
}

#ifdef _WIN32
namespace {

// Failures printed to standard output only.
//
// On Windows the test framework's printer hands every failure to
// OutputDebugStringA as well, which raises a structured exception (for a
// debugger to pick up) and unwinds it again at once. Where the win32 tests
// run under Wine on qemu-i386 (no 32-bit support in the kernel), the context
// restore at the end of that unwind is not emulated: the test program died at
// its first failed assertion or reported exception ("stack smashing
// detected", wine client errors) and the rest of the run was lost. A missing
// fixture was simply the first failure anyone saw there.
//
// This listener takes the framework's own printer's place and forwards every
// event to it except a test part's result, which it prints the same way but
// without the debugger copy.
class FailurePrinter : public ::testing::TestEventListener {
public:
    explicit FailurePrinter(::testing::TestEventListener* inner) : inner_(inner) {}
    ~FailurePrinter() override { delete inner_; }

    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        if (r.type() == ::testing::TestPartResult::kSuccess) return;
        const char* kind = r.type() == ::testing::TestPartResult::kSkip ? "Skipped\n" : "Failure\n";
        std::printf("%s %s%s\n", ::testing::internal::FormatFileLocation(r.file_name(), r.line_number()).c_str(),
                    kind, r.message());
        std::fflush(stdout);
    }

    void OnTestProgramStart(const ::testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestCaseStart(const ::testing::TestCase& s) override { inner_->OnTestCaseStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestDisabled(const ::testing::TestInfo& t) override { inner_->OnTestDisabled(t); }
    void OnTestEnd(const ::testing::TestInfo& t) override { inner_->OnTestEnd(t); }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnTestCaseEnd(const ::testing::TestCase& s) override { inner_->OnTestCaseEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

private:
    ::testing::TestEventListener* inner_;
};

// Installed before main: every test program links this file as an object
// (the win32 build links all suites into one program).
const bool kFailurePrinterInstalled = [] {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* inner = listeners.Release(listeners.default_result_printer());
    if (inner) listeners.Append(new FailurePrinter(inner));
    return inner != nullptr;
}();

}  // namespace
#endif

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = line.find(sep, start);
        parts.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'x' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
    }
    return out;
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* saved = std::getenv(name);
    had_ = saved != nullptr;
    if (saved) saved_ = saved;
    Set(value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() { Set(had_ ? saved_.c_str() : nullptr); }

void ScopedEnvironment::Set(const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name_, value);
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
}
