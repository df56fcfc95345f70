#include "schedule/ScheduleClock.h"

#include <algorithm>
#include <chrono>

namespace {

class SystemClock final : public ScheduleClock {
  public:
    std::int64_t NowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t deadlineMs) override {
        // A wall-clock wait follows a clock that is set while it waits, but a machine that
        // sleeps may still wake it late; a minute at most keeps the scheduler within a minute of
        // a start it slept through, whichever way the clock moved.
        constexpr std::int64_t kLongestWaitMs = 60'000;
        const std::int64_t until = std::min(deadlineMs, NowMs() + kLongestWaitMs);
        cv.wait_until(lock,
                      std::chrono::system_clock::time_point(std::chrono::milliseconds(until)));
    }
};

}  // namespace

ScheduleClock& ScheduleClock::System() {
    static SystemClock clock;
    return clock;
}
