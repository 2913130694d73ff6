// What actdump says on stderr.
#include "Messages.h"

#include "Paths.h"
#include "Text.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace actdump {

// Set by --quiet or -q anywhere on the command line.
bool g_quiet = false;
// When false, Timed adds nothing to g_driverSeconds.
bool g_timing = false;
double g_driverSeconds = 0;

void SayStats(unsigned long rows, std::chrono::steady_clock::time_point start) {
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With no measurable time, nothing is printed and there is no division by zero.
    if (total > 0)
        std::fprintf(stderr, "%lu rows in %.2f s: %.0f rows/s; driver %.2f s (%.0f%%), the rest %.2f s\n", rows, total,
                     rows / total, g_driverSeconds, 100.0 * g_driverSeconds / total, total - g_driverSeconds);
}

void Report(const Failure& f) {
    // actdump's own finding has no driver answer, so only the place and the text are shown.
    if (f.driverless) {
        std::fprintf(stderr, "actdump: %s: %s\n", Shown(f.where).c_str(), Shown(f.message).c_str());
        return;
    }
    // An empty driver message shows as "no message".
    std::fprintf(stderr, "actdump: %s: %s (answer %u)\n", Shown(f.where).c_str(),
                 f.message.empty() ? "no message" : Shown(f.message).c_str(), f.answer);
}

#if defined(_WIN32)
bool StderrIsTerminal() { return _isatty(2) != 0; }
#else
bool StderrIsTerminal() { return isatty(2) != 0; }
#endif

}  // namespace actdump
