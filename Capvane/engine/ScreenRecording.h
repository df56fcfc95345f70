#pragma once
// One screen or sound recording made by the external recorder, as a series of runs written into
// one file.
//
// The recorder cannot pause: suspending it leaves a frozen span in the picture and a burst of
// stale sound. So every stretch between a start or resume and the next pause or stop is a run of
// its own: a recorder process that encodes into a stream, which the RecordingWriter adds to the
// file as it comes (see there). Nothing is joined at the stop.
//
// Exactness, for the screen and the sounds alike:
// - A pause starts the next run at once, held at its gate (CRunSoftwareUtil::RunHeld): loaded and
//   idle, it has opened nothing. The resume only releases it; its inputs open then, and its media
//   begin with the first frame of the screen, one frame interval later (the grabber waits that
//   long for its first frame), or at once without a screen.
// - The sounds are captured by the engine for the whole recording (SoundCapture): each run's
//   tracks start at the moment of its first frame, from what was heard then, so picture,
//   system sound and microphone line up whatever each took to open.
// - At a pause or stop the sounds end exactly at the request and the recorder ends with them
//   ("-shortest"); a run without sound is quit once all it took up to the request is encoded.
//   Whatever the run holds from after the request is left out of the file.
// So the file holds the active spans, each from its first frame to its request.
//
// All calls come from one thread (the one that owns the recording; children die with it).
// Failures are negative Results.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecordingCut.h"
#include "engine/RecordingFiles.h"
#include "engine/RecordingSetting.h"
#include "platform/Fifo.h"

namespace engine {

class CRunSoftwareUtil;
class SoundCapture;

class ScreenRecording final : public PipeRecorder {
  public:
    enum Result : int {
        kNotRecording = -1,
        kStartFailed = -2,                    // the recorder or a sound could not be started
        kKilled = -3,                         // the recorder did not end by itself and was killed
        kFileFailed = -4,                     // the file could not be made or written
        kRecorderFailed = -5,                 // the recorder ended with an error (see its output)
        kDiskFull = PipeRecorder::kDiskFull,  // free space ran out: the recording ended early
        kSourceGone = PipeRecorder::kSourceGone,  // the microphone is not there
        kScreenCancelled = PipeRecorder::kScreenCancelled,      // the user would not share
        kScreenUnavailable = PipeRecorder::kScreenUnavailable,  // no way to ask the desktop
        kScreenNoPipeWire = PipeRecorder::kScreenNoPipeWire,    // nothing to carry the screen
        kScreenOutside = PipeRecorder::kScreenOutside,  // the region is off the shared monitor
    };
    // The FIFO each run encodes into.
    static constexpr const char* kStreamFifo = "recorder-stream";
    // The FIFO each run reads the engine's screen grab from, when it has one.
    static constexpr const char* kScreenFifo = "recorder-screen";

    // The recorder's own screen grab in `args` ("-f x11grab" and its options up to its "-i"), if
    // there is one: what it grabs, and where in `args` it stands ([first, last) ).
    struct ScreenInput {
        ScreenGrab grab;
        size_t first = 0, last = 0;
    };
    static std::optional<ScreenInput> FindScreenInput(const std::vector<std::string>& args);

    // `files`: where the file is written (RecordingWriter::Files(), or the recorder's media
    // module), asked for at the first start.
    explicit ScreenRecording(RecordingFilesSource files,
                             std::shared_ptr<CRunSoftwareUtil> runner = nullptr);
    ~ScreenRecording() override;

    // `commandString` names the file last; `sounds`, in the order of its inputs, are the FIFOs it
    // reads that the engine feeds.
    int Start(const std::string& commandString, const std::string& outputLog,
              const std::vector<SoundInput>& sounds = {}) override;
    using PipeRecorder::Pause;
    using PipeRecorder::Stop;
    int Pause(Clock::time_point requested) override;
    int Resume() override;
    // Ends the recording and closes the file; 0 also when nothing was recording.
    int Stop(Clock::time_point requested) override;
    bool IsPaused() const override { return paused_; }
    std::shared_ptr<RecordingCut> Cut() const override { return cut_; }
    bool IsRecording() const { return writer_ != nullptr; }
    // False once the recording cannot go on: the recorder of the running run ended on its own
    // (an input that cannot be read), or the file cannot be written (a full disk).
    bool IsRecorderAlive() override;
    // Seconds recorded so far; after the stop, what the file holds.
    double RecordedSeconds() const override;
    int Notice() const override;
    std::vector<InterruptedRecording> RecoverInterrupted() override;
    std::optional<Clock::time_point> MediaStart() const override;

    // The runner's code of the latest failure (a start errno, a pipe failure), 0 when none.
    int LastRunnerError() const { return runnerError_; }
    // The recorder's last output lines of the latest run, for error messages.
    std::vector<std::string> LastOutput() const;

  private:
    int LaunchRun();
    int OpenRun(bool waitForFile);
    int EndRun(Clock::time_point at);
    int Finish(int result);
    void StopScreen();

    // The files service, asked for once.
    std::shared_ptr<RecordingFiles> Files();

    RecordingFilesSource filesSource_;
    std::shared_ptr<RecordingFiles> files_;
    std::shared_ptr<CRunSoftwareUtil> runner_;
    std::unique_ptr<RecordingFile> writer_;
    // Reaches the writer of the running run from a click (armed while it runs).
    const std::shared_ptr<RecordingCut> cut_ = std::make_shared<RecordingCut>();
    std::vector<std::unique_ptr<SoundCapture>> captures_;
    std::vector<std::string> soundPaths_;  // the FIFOs of the captures, in the same order
    std::string runCommand_;               // a run's arguments: the stream instead of the file
    std::string outputLog_;
    // The next run's FIFOs, made when it is launched.
    std::optional<platform::Fifo> stream_;
    std::vector<platform::Fifo> soundFifos_;
    // The engine's grab of the screen, when the recorder does not grab it itself: what it grabs,
    // the next run's FIFO and the grab of the running (or next) run.
    std::optional<ScreenGrab> screen_;
    std::optional<platform::Fifo> screenFifo_;
    std::unique_ptr<ScreenStream> screenStream_;
    Clock::time_point runStart_{};  // the media start of the running run
    bool running_ = false;          // a run is released and recording
    bool held_ = false;             // the next run waits at its gate
    bool paused_ = false;
    bool failed_ = false;
    int runnerError_ = 0;
    double lastSeconds_ = 0;  // what the latest recording holds, once it is closed
};

}  // namespace engine
