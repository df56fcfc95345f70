#pragma once
// One screen or sound recording made by the external recorder, as a series of runs.
//
// The recorder cannot pause: suspending it leaves a frozen span in the picture and a burst of
// stale sound on resume. So a pause ends the current run cleanly ("q"), a resume starts the next
// run into its own segment file, and Stop() joins the segments losslessly into the file asked for
// (see SegmentPlan). Recorded time is the sum of the runs.
//
// Every run starts a recorder process, whose first frame and sound come 0.1-0.3 s after the
// request on a busy two-core machine. So a run is ended that much after the request that ends it,
// and the join cuts each segment to its active span: the file lasts exactly the active time, its
// content a start-up delay later than the requests.
//
// All calls come from one thread (the one that owns the recording; children die with it). Failures
// are negative values; a segment that cannot be joined is kept, never deleted.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecordingSetting.h"
#include "engine/SegmentPlan.h"

namespace engine {

class CRunSoftwareUtil;

class ScreenRecording final : public PipeRecorder {
  public:
    enum Result : int {
        kNotRecording = -1,
        kStartFailed = -2,     // the recorder could not be started (or the sound pipe failed)
        kKilled = -3,          // the recorder did not end by itself and was killed
        kJoinFailed = -4,      // the segments are kept; the file asked for holds the first one
        kRecorderFailed = -5,  // the recorder ended with an error (see its output)
    };

    // `pipeMode`: the command reads the system sound from the engine's FIFO.
    explicit ScreenRecording(bool pipeMode, std::shared_ptr<CRunSoftwareUtil> runner = nullptr);
    ~ScreenRecording() override;

    int Start(const std::string& commandString, const std::string& outputLog) override;
    int Pause() override;
    int Resume() override;
    // Ends and joins; 0 also when nothing was recording.
    int Stop() override;
    bool IsPaused() const override { return paused_; }
    bool IsRecording() const { return plan_.has_value(); }
    // False once the recorder of the running segment has ended on its own (an input that cannot
    // be read, a folder that cannot be written): the recording has failed.
    bool IsRecorderAlive() override;
    double RecordedSeconds() const override;

    // The runner's code of the latest failure (a start errno, a pipe failure), 0 when none.
    int LastRunnerError() const { return runnerError_; }
    // The recorder's last output lines of the latest run, for error messages.
    std::vector<std::string> LastOutput() const;

  private:
    int StartSegment();
    int EndSegment();
    int Join();
    // Runs the recorder with `args` to its end: 0, or kJoinFailed.
    int RunToEnd(const std::vector<std::string>& args);
    void Reset();

    using Clock = std::chrono::steady_clock;

    bool pipeMode_;
    std::shared_ptr<CRunSoftwareUtil> runner_;
    std::optional<SegmentPlan> plan_;
    std::string outputLog_;
    struct Segment {
        std::string path;
        double seconds = 0;  // active time, once the segment has ended
    };
    std::vector<Segment> segments_;
    Clock::time_point segmentStart_{};
    Clock::duration recorded_{};
    bool running_ = false;
    bool paused_ = false;
    bool failed_ = false;
    int runnerError_ = 0;
};

}  // namespace engine
