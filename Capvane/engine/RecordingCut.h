#pragma once
// Where the running run of a recording ends, set at the moment of the user's click.
//
// A pause or stop runs on the recording's own thread, which may be busy when the click comes (a
// camera preview, a slow device call); meanwhile the writer goes on adding what the recorder
// encodes. So the click itself ends the run's content: the writer's end is an atomic value
// (RecordingFile::EndRunAt), which this sets at once; the pause or stop that follows ends the run
// at the same moment.
//
// Threads: Arm() and Disarm() come from the recording's thread, At() from any thread. The file
// is reached only while armed, under the lock, and the recording disarms before it lets it go.

#include <chrono>
#include <mutex>
#include <optional>

namespace engine {

class RecordingFile;

class RecordingCut {
  public:
    using Clock = std::chrono::steady_clock;

    // Ends the running run at `requested` (not after now); nothing when no run is recording.
    void At(Clock::time_point requested);

    // The running run's start (its media's zero), or nothing when no run is recording.
    std::optional<Clock::time_point> RunStart();

    // `file` takes a run whose media start at `runStart`, until Disarm().
    void Arm(RecordingFile* file, Clock::time_point runStart);
    void Disarm();

  private:
    std::mutex mutex_;
    RecordingFile* file_ = nullptr;
    Clock::time_point runStart_{};
};

}  // namespace engine
