#pragma once
// Where the start-up's time goes, for the start-up benchmark (bench/app_bench.cpp): with
// CAPVANE_STARTUP_TRACE set in the environment, each Mark writes one line to standard error,
//   capvane-startup <phase> <CLOCK_MONOTONIC nanoseconds>
// which another process can set against its own clock. Without it nothing is written. UI thread.

namespace StartupTrace {

void Mark(const char* phase);
}  // namespace StartupTrace
