#pragma once
// The recording engine: turns a user's choices into one run of the external recorder.
//
// One engine object exists per program. Every operation runs on one thread, the engine thread
// that makes the engine and outlives its recordings (the program's EngineHost; Probex's main
// thread), one after another: starting and stopping wait for the recorder, so no window calls
// the engine directly. Operations return an EngineCode. The add operations prepare text pieces of
// the command string (see RecorderCommand) and may be called again, each replacing its own
// pieces; StartRecord assembles them. When the engine feeds the sound itself ("pipe mode"),
// StartRecord also starts the recorder through the PipeRecorder; otherwise the caller runs the
// command string.
//
// Regions and sizes are in device pixels of the X root window (what the recorder grabs); a
// caller that works in scaled (HiDPI) coordinates converts before it calls. Widths and heights
// are made even, as the recorder's picture format needs. Paths may be relative to the caller's
// folder: the engine makes them absolute, since the recorder runs in the program home.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CameraDevice.h"
#include "engine/DeviceBackend.h"
#include "engine/DeviceRecord.h"
#include "engine/PulseSourceWatch.h"
#include "engine/RecorderCommand.h"
#include "engine/RecordingCut.h"
#include "engine/RecordingFiles.h"
#include "engine/XScreen.h"

namespace engine {

// A sound the engine captures itself and feeds to the recorder through a FIFO.
struct SoundInput {
    std::string fifoPath;  // the path the command line reads
    std::string source;    // the sound server source; empty: what the default output plays
};

// Runs the recorder when the engine supplies the sound through its FIFOs.
class PipeRecorder {
  public:
    using Clock = std::chrono::steady_clock;
    // Stop() when the disk ran full: the recording ended early, its file holds what came before.
    static constexpr int kDiskFull = -6;
    // Start() when a named source (the microphone) cannot be recorded: it went away.
    static constexpr int kSourceGone = -7;
    // Start() when the desktop would not share its screen: the user cancelled its dialog, there
    // is no way to ask (no portal), or no PipeWire to carry the screen; or when the region is not
    // wholly on the monitor it shared.
    static constexpr int kScreenCancelled = -8;
    static constexpr int kScreenUnavailable = -9;
    static constexpr int kScreenNoPipeWire = -10;
    static constexpr int kScreenOutside = -11;

    virtual ~PipeRecorder() = default;
    // Starts the recorder with `commandString` (no program path), feeding `sounds` (in the order
    // of its inputs); its output goes to `outputLog` when that is not empty. 0 or a negative
    // runner code.
    virtual int Start(const std::string& commandString, const std::string& outputLog,
                      const std::vector<SoundInput>& sounds) = 0;
    // Ends the recording at `requested` (not after now; what came later is left out), waits for
    // the recorder and finishes the file. 0, kDiskFull, or another negative value when the
    // recording could not be finished cleanly.
    virtual int Stop(Clock::time_point requested) = 0;
    int Stop() { return Stop(Clock::now()); }
    // Pauses at `requested` (not after now): the file holds nothing from after it.
    virtual int Pause(Clock::time_point /*requested*/) { return 0; }
    int Pause() { return Pause(Clock::now()); }
    virtual int Resume() { return 0; }
    // Ends the running run's content at a click from any thread, before Pause() or Stop() runs;
    // nullptr when the recorder has no such thing.
    virtual std::shared_ptr<RecordingCut> Cut() const { return nullptr; }
    virtual bool IsPaused() const { return false; }
    // Seconds recorded so far, paused spans left out.
    virtual double RecordedSeconds() const { return 0; }
    // When the running run's media began (its first frame), if one runs.
    virtual std::optional<Clock::time_point> MediaStart() const { return std::nullopt; }
    // Finishes the recordings a crash left unfinished (see RecordingJournal) and names them.
    virtual std::vector<InterruptedRecording> RecoverInterrupted() { return {}; }
    // False when a running (not paused) recording cannot go on: its recorder ended on its own,
    // or its file cannot be written.
    virtual bool IsRecorderAlive() { return true; }
    // An engine code the user should hear about: kMicrophoneLost while the recording goes on,
    // kDiskFull for one that could not; 0 when nothing.
    virtual int Notice() const { return 0; }
};

class RecordingSetting {
  public:
    // Lists the devices through `devices` (kept for the probes). `pipe` may be null: then a
    // pipe-mode StartRecord fails with kRecorderStartFailed.
    // `cameras` makes the camera recorder when camera mode is first used.
    RecordingSetting(RecorderCommand command, std::unique_ptr<DeviceBackend> devices,
                     std::unique_ptr<PipeRecorder> pipe = nullptr,
                     CameraFactory cameras = CameraRecorderFactory());
    ~RecordingSetting();
    RecordingSetting(const RecordingSetting&) = delete;
    RecordingSetting& operator=(const RecordingSetting&) = delete;

    int AddGanmeModeInput(int showMouse, int quality, double frameRate, int width, int height);
    int AddFullDisplayerInput(int showMouse, int quality, double frameRate, int width, int height);
    // kRegionOffScreen when the region does not lie wholly on the X screen.
    int AddRegionDisplayerInput(int showMouse, int quality, double frameRate, int width, int height,
                                int x, int y, int regionWidth, int regionHeight);
    // Reductions are 100 minus the user's 0-100 level; 100 drops the source.
    int AddVoiceInput(bool system, bool microphone, int systemReduction, int microphoneReduction);
    // `text` (UTF-8) is the watermark text for kind 1, the picture path for kind 2; may be null.
    int AddWatermark(int kind, int position, const char* text);
    // The engine code of a failed PipeRecorder::Start (kRecorderStartFailed for most).
    static int StartFailure(int pipeResult);
    // Before anything starts it refuses: no input at all (kNoInput), a save folder that is missing
    // or not writable (kOutputFolderUnusable), too little free space (kDiskFull).
    int StartRecord(bool haveVideo, bool haveVoice, int unused, const std::string& outputPath,
                    bool recordOut, bool betaLog);
    // 0; kDiskFull when the disk ran full (the file holds what came before); kRecorderStopFailed
    // when the recorder had to be killed or its file not finished. `requested`: when the user
    // asked (the call may come later, from a queue); nothing after it is in the file.
    int StopRecording(std::chrono::steady_clock::time_point requested);
    int StopRecording() { return StopRecording(std::chrono::steady_clock::now()); }
    // Pause and resume a recording the engine runs itself (pipe mode). A paused span leaves no
    // gap and no frozen picture in the file, and nothing from after `requested`.
    int PauseRecording(std::chrono::steady_clock::time_point requested);
    int PauseRecording() { return PauseRecording(std::chrono::steady_clock::now()); }
    int ResumeRecording();
    bool IsRecordingPaused() const { return pipe_ && pipe_->IsPaused(); }
    // What ends a recording's run at the click (PipeRecorder::Cut); any thread.
    std::shared_ptr<RecordingCut> Cut() const { return pipe_ ? pipe_->Cut() : nullptr; }
    double RecordedSeconds() const { return pipe_ ? pipe_->RecordedSeconds() : 0; }
    bool IsRecorderAlive() { return !pipe_ || pipe_->IsRecorderAlive(); }
    int RecordingNotice() const { return pipe_ ? pipe_->Notice() : 0; }
    std::optional<std::chrono::steady_clock::time_point> MediaStart() const {
        return pipe_ ? pipe_->MediaStart() : std::nullopt;
    }

    // The assembly half of StartRecord: builds the command string into `command` without
    // starting anything or touching the diagnostic text. 0 or kNoVideoInput.
    int BuildCommand(bool haveVideo, bool haveVoice, const std::string& outputPath, bool betaLog,
                     std::string& command);

    int LastError() const { return lastError_; }
    // After StartRecord: the command string, or "isWritePipe_" when the engine runs it.
    const std::string& CommandResult() const { return commandResult_; }
    bool HasAudioDevice() const;
    bool HasVideoDevice() const;

    const std::vector<DeviceRecord>& Devices() const { return devices_; }
    // After StartRecord: the engine runs that start's recorder (it feeds the sound itself).
    bool IsWritePipe() const { return isWritePipe_; }
    // The sounds a start with sound feeds through the engine's FIFOs, in input order.
    std::vector<SoundInput> SoundInputs() const;
    bool HasScreenCaptureDevice() const { return screenDevice_; }
    const std::string& DiagnosticText() const { return diagnostic_; }
    const RecorderCommand& Command() const { return command_; }

    static constexpr const char* kScreenDeviceName = "screen-capture-recorder";
    static constexpr const char* kVirtualAudioName = "virtual-audio-capturer";
    // Free space a start needs in the save folder.
    static constexpr uint64_t kMinFreeBytes = 256ull << 20;

    // Where the X screen's size comes from (tests give their own); nothing: not known.
    void SetScreenSize(std::function<std::optional<XScreen::Size>()> query) {
        screenSize_ = std::move(query);
    }

    // Recordings a crash left unfinished (the writer's journal): each is finished in its place.
    // Call once at start-up, before recording; the caller tells the user.
    std::vector<InterruptedRecording> RecoverInterrupted() {
        return pipe_ ? pipe_->RecoverInterrupted() : std::vector<InterruptedRecording>{};
    }

  private:
    int AddScreenInput(const char* label, int failureCode, int showMouse, int quality,
                       double frameRate, int width, int height);
    int Probe(const std::string& name, DeviceKind kind);
    void ListDevices();
    // A microphone plugged in after start-up is recorded when the next start asks for one.
    void ListDevicesIfSourcesChanged();
    void ResetRecordingState();
    // The pixel counts the recorder takes: even, at least 2.
    static int Even(int pixels);
    bool VoiceTakesPart(bool haveVoice) const;

    RecorderCommand command_;
    std::function<std::optional<XScreen::Size>()> screenSize_;
    std::unique_ptr<DeviceBackend> backend_;
    std::unique_ptr<PipeRecorder> pipe_;
    std::vector<DeviceRecord> devices_;
    bool screenDevice_ = false;

    std::string commandResult_;
    std::string videoCommand_, videoRateCommand_;
    std::string voiceCommand_, voiceRateCommand_;
    std::string filterCommand_;

    WatermarkKind watermarkKind_ = WatermarkKind::None;
    std::string watermarkText_, watermarkX_, watermarkY_;

    bool systemOn_ = false;
    bool microphoneOn_ = false;
    bool systemThroughPipe_ = false;  // the system sound piece reads the engine's FIFO
    std::string microphoneName_;      // the source the engine captures for the microphone
    int systemDb_ = 0;
    int microphoneDb_ = 0;
    int audioNum_ = 0;
    bool isWritePipe_ = false;  // of the latest start

    std::string diagnostic_;
    std::string runLogPath_;
    int lastError_ = 0;

  public:
    // Camera mode: a camera recorded in process (see CameraRecorder). Device names are those of
    // the device list; "lavfi:GRAPH" opens an FFmpeg test source instead (tests and demos).
    // `hostWindow` is the X11 window the preview draws into (0: no preview); close the camera
    // before the host window is hidden or destroyed.
    int ShowCameraWindow(uintptr_t hostWindow);
    int OpenRecodeWindow(uintptr_t hostWindow, const char* deviceName, int width, int height);
    int CloseCameraWindow();
    int CLoseRecodeWindow();
    int AddWatermarkInCamera(int kind, int position, const char* text);
    int StartRecordCamera(const char* outputPath, int width, int height, bool systemSound,
                          bool microphone, int unused1, int unused2);
    int PauseRecordCamera(bool paused);
    int CloseRecordCamera();
    // The camera recorder's own state: its threads' failures (read, decode, preview) land in
    // CameraLastError() while the user-interface thread goes on.
    bool IsCameraRecording() const;
    bool IsCameraAlive() const;
    double CameraRecordedSeconds() const;
    int CameraLastError() const;

  private:
    CameraDevice& Camera();
    CameraFactory cameraFactory_;
    std::unique_ptr<CameraDevice> camera_;

    std::atomic<bool> sourcesChanged_{false};
    std::unique_ptr<PulseSourceWatch> sourceWatch_;  // last: it sets the flag until it is gone
};

}  // namespace engine
