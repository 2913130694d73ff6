// What actdump says on stderr: the driver's failures, counts and warnings
// (--quiet leaves those out), progress, and the --stats figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace actdump {

extern bool g_quiet;  // --quiet: no counts, no progress, no warnings

// Time spent in the driver's reading exports, measured with --stats only.
extern bool g_timing;
extern double g_driverSeconds;

// Adds the time of its scope to a total when timing is on.
class Timed {
public:
    explicit Timed(double* total) : total_(g_timing ? total : nullptr) {
        if (total_) start_ = std::chrono::steady_clock::now();
    }
    ~Timed() {
        if (total_) *total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    double* total_;
    std::chrono::steady_clock::time_point start_;
};

// The --stats line on stderr: rows per second and the share of the time

// The --stats line on stderr: rows per second and the share of the time
// the driver's reading exports took, since `start`.
void SayStats(unsigned long rows, std::chrono::steady_clock::time_point start);

// A failure of the driver: its own message text.
// `where` (a path and what failed) and `message` are UTF-8.
struct Failure {
    std::string where;
    uint32_t answer;
    std::string message;
    bool driverless = false;  // actdump's own finding: no answer of the driver to show
};

void Report(const Failure& f);

bool StderrIsTerminal();

// A progress line on stderr, only when stderr is a terminal.
class Progress {
public:
    explicit Progress(std::string what) : what_(std::move(what)), on_(!g_quiet && StderrIsTerminal()) {}
    ~Progress() {
        if (on_ && shown_) std::fprintf(stderr, "\r%s: %lu records\n", what_.c_str(), count_);
    }
    void Tick() {
        ++count_;
        if (on_ && count_ % 1000 == 0) {
            std::fprintf(stderr, "\r%s: %lu records", what_.c_str(), count_);
            shown_ = true;
        }
    }

private:
    std::string what_;
    bool on_;
    bool shown_ = false;
    unsigned long count_ = 0;
};

// A line on stderr that --quiet leaves out (counts, warnings).
template <typename... A>
void Say(const char* format, A... args) {
    if (!g_quiet) std::fprintf(stderr, format, args...);
}
}  // namespace actdump
