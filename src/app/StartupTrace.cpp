#include "app/StartupTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <time.h>
#include <unistd.h>
#endif

namespace kt57::gui {

namespace {

bool TraceRequested() {
    const char* value = std::getenv("KT57_STARTUP_TRACE");
    return value && *value && std::strcmp(value, "0") != 0;
}

// Milliseconds since the process began (exec), −1 where unknown: what the process spent before
// the trace began (loading libraries, the Qt application object).
double ProcessAgeMs() {
#if defined(__linux__)
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The command name may hold spaces: the fields are counted from its closing parenthesis.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) startTicks = std::stoull(field);
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (ticks <= 0 || startTicks == 0) return -1;
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - startTicks / ticks) * 1000.0;
#else
    return -1;
#endif
}

}  // namespace

namespace {

// The CPU time of the calling thread in microseconds, -1 where unknown: a step whose wall time
// is much longer than its CPU time waited (for the X server, the disk or the device).
qint64 ThreadCpuMicros() {
#if defined(__linux__)
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
    return static_cast<qint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
#else
    return -1;
#endif
}

}  // namespace

StartupTrace::StartupTrace() : StartupTrace(TraceRequested()) {}

StartupTrace::StartupTrace(bool on) : on_(on) {
    if (!on_) return;
    timer_.start();
    lastCpu_ = ThreadCpuMicros();
    // Clock ticks are coarse (10 ms): a rough figure of the time before the trace.
    std::fprintf(stderr, "kt57 startup: trace begins about %.0f ms after exec\n", ProcessAgeMs());
}

void StartupTrace::Mark(const char* step) {
    if (!on_) return;
    const qint64 now = timer_.nsecsElapsed() / 1000;
    const qint64 cpu = ThreadCpuMicros();
    const double cpuStep = cpu >= 0 && lastCpu_ >= 0 ? (cpu - lastCpu_) / 1000.0 : -1.0;
    std::fprintf(stderr, "kt57 startup: %8.2f ms  +%7.2f ms (cpu %6.2f)  %s\n",
                 static_cast<double>(now) / 1000.0, static_cast<double>(now - last_) / 1000.0,
                 cpuStep, step);
    last_ = now;
    lastCpu_ = cpu;
}

}  // namespace kt57::gui
