#pragma once
// The scheduler's view of time, injected so the tests drive it: the wall clock's present, and a
// wait on the scheduler's own condition variable that ends at a wall-clock deadline or at a
// notification, whichever comes first. A wait may end early; the scheduler reads the clock
// again after every wake, so a clock set forward or back, or a machine that slept, is seen at
// the next wake.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

class ScheduleClock {
  public:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    virtual ~ScheduleClock() = default;
    // Milliseconds since the epoch.
    virtual std::int64_t NowMs() const = 0;
    // Called with `lock` held (on the mutex `cv` is used with); returns with it held.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::int64_t deadlineMs) = 0;

    // The system's wall clock.
    static ScheduleClock& System();
};
