/*
 * Maps steady-clock microseconds onto recording time under one mutex. Start sets the zero and
 * clears the paused total. SetPaused adds each finished pause to pausedTotal_. MediaMicros
 * subtracts that total and, while a pause is open, stands still at pauseStart_.
 */
#include "engine/RecordingClock.h"

#include <algorithm>
#include <chrono>

namespace engine {

int64_t RecordingClock::NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RecordingClock::Start(int64_t nowUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    paused_ = false;
    start_ = nowUs;
    pausedTotal_ = 0;
}

void RecordingClock::SetPaused(bool paused, int64_t nowUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused == paused_) return;
    if (paused)
        pauseStart_ = nowUs;
    else
        pausedTotal_ += std::max<int64_t>(0, nowUs - pauseStart_);
    paused_ = paused;
}

bool RecordingClock::Paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool RecordingClock::PausedAt(int64_t t) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_ && t >= pauseStart_;
}

int64_t RecordingClock::MediaMicros(int64_t t) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || t < start_) return -1;
    if (paused_ && t > pauseStart_) t = pauseStart_;
    // With a start at 1000 and a pause from 3000 to 5000 (pausedTotal_ 2000), t=6000 gives
    // 6000-1000-2000 = 3000.
    return std::max<int64_t>(0, t - start_ - pausedTotal_);
}

}  // namespace engine
