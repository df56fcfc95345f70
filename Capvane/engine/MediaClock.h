#pragma once
// The one clock every input of a screen recording is placed by: the steady clock, which a change
// of the system time (set by hand, stepped by time synchronisation) does not move. The sound is
// captured on it (SoundCapture), and the pictures the engine grabs are stamped on it (ScreenFeed),
// so a step of the wall clock during a run shifts neither against the other.
//
// The recorder reads a picture stream's times as those of its own screen grab, which are
// wall-clock microseconds; a stamp is therefore the steady clock's microseconds moved by a fixed
// amount (kEpochMicros) into the wall clock's range, so it reads like such a time. The amount is
// a constant, not the wall clock's offset now, so every process and every copy of the engine (the
// program's and its media module's) maps a stamp back onto the same steady moment.
//
// Any thread.

#include <chrono>
#include <cstdint>

namespace engine {

class MediaClock {
  public:
    using Steady = std::chrono::steady_clock;
    // 2020-09-13 12:26:40 UTC as wall-clock microseconds: stamps begin there at the boot.
    static constexpr int64_t kEpochMicros = 1600000000LL * 1000000;

    // The stamp of the moment `t`, and of now.
    static int64_t StampMicros(Steady::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() +
               kEpochMicros;
    }
    static int64_t NowMicros() { return StampMicros(Steady::now()); }
    // The moment a stamp stands for.
    static Steady::time_point SteadyOf(int64_t stampMicros) {
        return Steady::time_point(std::chrono::duration_cast<Steady::duration>(
            std::chrono::microseconds(stampMicros - kEpochMicros)));
    }
};

}  // namespace engine
