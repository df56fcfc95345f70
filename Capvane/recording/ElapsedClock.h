#pragma once
// Recording time on the monotonic clock: the time since Start() minus the paused spans, in 64-bit
// milliseconds, so it neither wraps nor drifts however long a recording runs. UI thread only.

#include <chrono>
#include <cstdint>

class ElapsedClock {
  public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point now = Clock::now());
    void Pause(Clock::time_point now = Clock::now());
    void Resume(Clock::time_point now = Clock::now());
    void Stop();

    bool IsRunning() const { return running_; }
    bool IsPaused() const { return paused_; }
    // 0 before the first start and after Stop.
    std::int64_t ElapsedMs(Clock::time_point now = Clock::now()) const;

  private:
    Clock::time_point start_{};
    Clock::time_point pausedAt_{};
    Clock::duration pausedTotal_{};
    bool running_ = false;
    bool paused_ = false;
};
