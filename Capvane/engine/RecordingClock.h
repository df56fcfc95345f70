#pragma once
// The time line of one camera recording: steady-clock microseconds mapped onto recording time,
// with the paused spans left out. Video frames are stamped from it by their capture time and the
// sound tracks are paced by it, so pictures and sound stay aligned across pauses. Any thread.

#include <cstdint>
#include <mutex>

namespace engine {

class RecordingClock {
  public:
    // Steady-clock microseconds (the clock every capture time is read from).
    static int64_t NowMicros();

    void Start(int64_t nowUs);
    // Pausing twice or resuming twice changes nothing.
    void SetPaused(bool paused, int64_t nowUs);
    bool Paused() const;
    // Whether steady time `t` falls into the current pause (a picture taken then is not recorded).
    bool PausedAt(int64_t t) const;
    // Recording microseconds at steady time `t`: -1 before the start; a time inside the current
    // pause maps to the moment the pause began (the clock stands still).
    int64_t MediaMicros(int64_t t) const;

  private:
    mutable std::mutex mutex_;
    bool started_ = false;
    bool paused_ = false;
    int64_t start_ = 0;
    int64_t pausedTotal_ = 0;
    int64_t pauseStart_ = 0;
};

}  // namespace engine
