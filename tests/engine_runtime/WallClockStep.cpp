#include "WallClockStep.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int64_t> g_stepMicros{0};

void Move(timespec* t) {
    const int64_t ns = int64_t{t->tv_sec} * 1000000000 + t->tv_nsec + g_stepMicros * 1000;
    t->tv_sec = static_cast<time_t>(ns / 1000000000);
    t->tv_nsec = static_cast<long>(ns % 1000000000);
}

}  // namespace

namespace testclock {

void StepWallClock(std::chrono::microseconds step) { g_stepMicros += step.count(); }
void ResetWallClock() { g_stepMicros = 0; }

}  // namespace testclock

// This program's own definitions stand in for the C library's, for its libraries too. The kernel
// is asked directly (no vDSO), which costs a little more per reading.
extern "C" int clock_gettime(clockid_t id, timespec* t) noexcept {
    if (::syscall(SYS_clock_gettime, id, t) != 0) return -1;
    if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) Move(t);
    return 0;
}

extern "C" int gettimeofday(timeval* tv, void*) noexcept {
    timespec t{};
    if (clock_gettime(CLOCK_REALTIME, &t) != 0) return -1;
    if (tv) {
        tv->tv_sec = t.tv_sec;
        tv->tv_usec = t.tv_nsec / 1000;
    }
    return 0;
}
