/*
 * Prints each start-up phase with a monotonic nanosecond stamp to standard error, but only when
 * tracing is switched on.
 */
#include "app/StartupTrace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace StartupTrace {
namespace {

bool On() {
    // Looked up once, so later changes to the environment are ignored.
    static const bool on = std::getenv("CAPVANE_STARTUP_TRACE") != nullptr;
    return on;
}

}  // namespace

void Mark(const char* phase) {
    if (!On()) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "capvane-startup %s %lld\n", phase,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

}  // namespace StartupTrace
