/*
 * Time since Start less every finished pause; Pause and Resume called out of turn do nothing, and
 * Stop returns the reading to zero.
 */
#include "recording/ElapsedClock.h"

void ElapsedClock::Start(Clock::time_point now) {
    start_ = now;
    pausedTotal_ = {};
    running_ = true;
    paused_ = false;
}

void ElapsedClock::Pause(Clock::time_point now) {
    if (!running_ || paused_) return;
    pausedAt_ = now;
    paused_ = true;
}

void ElapsedClock::Resume(Clock::time_point now) {
    if (!running_ || !paused_) return;
    pausedTotal_ += now - pausedAt_;
    paused_ = false;
}

void ElapsedClock::Stop() {
    running_ = paused_ = false;
    pausedTotal_ = {};
}

std::int64_t ElapsedClock::ElapsedMs(Clock::time_point now) const {
    if (!running_) return 0;
    // While paused, the end stays at pausedAt_: start at 0 s, pause at 10 s, resume at 15 s, read
    // at 20 s gives 20 − 0 − 5 = 15 s.
    const auto end = paused_ ? pausedAt_ : now;
    const auto elapsed = end - start_ - pausedTotal_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}
