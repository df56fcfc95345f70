#pragma once
// The wall clock as this test program reads it, which a test may step, as a user setting the
// time or time synchronisation steps the system's: every reading of the wall clock in this
// process (the engine's and the FFmpeg libraries') is moved by the sum of the steps. The steady
// clock is left as it is.

#include <chrono>

namespace testclock {

void StepWallClock(std::chrono::microseconds step);
// Takes back every step.
void ResetWallClock();

}  // namespace testclock
