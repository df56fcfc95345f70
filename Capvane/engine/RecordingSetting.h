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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CameraDevice.h"
#include "engine/DeviceBackend.h"
#include "engine/DeviceRecord.h"
#include "engine/RecorderCommand.h"

namespace engine {

// Runs the recorder when the engine supplies the system sound through its pipe.
class PipeRecorder {
  public:
    virtual ~PipeRecorder() = default;
    // Starts the recorder with `commandString` (no program path); its output goes to
    // `outputLog` when that is not empty. 0 or a negative runner code.
    virtual int Start(const std::string& commandString, const std::string& outputLog) = 0;
    // Quits the recorder ("q", then a grace period, then kill), waits for it and finishes the
    // file. 0, or negative when the recording could not be finished cleanly.
    virtual int Stop() = 0;
    virtual int Pause() { return 0; }
    virtual int Resume() { return 0; }
    virtual bool IsPaused() const { return false; }
    // Seconds recorded so far, paused spans left out.
    virtual double RecordedSeconds() const { return 0; }
    // False when the recorder of a running (not paused) recording has ended on its own.
    virtual bool IsRecorderAlive() { return true; }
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
    int AddRegionDisplayerInput(int showMouse, int quality, double frameRate, int width, int height,
                                int x, int y, int regionWidth, int regionHeight);
    // Reductions are 100 minus the user's 0-100 level; 100 drops the source.
    int AddVoiceInput(bool system, bool microphone, int systemReduction, int microphoneReduction);
    // `text` (UTF-8) is the watermark text for kind 1, the picture path for kind 2; may be null.
    int AddWatermark(int kind, int position, const char* text);
    int StartRecord(bool haveVideo, bool haveVoice, int unused, const std::string& outputPath,
                    bool recordOut, bool betaLog);
    // 0, or kRecorderStopFailed when the recorder had to be killed or its file not finished.
    int StopRecording();
    // Pause and resume a recording the engine runs itself (pipe mode). A paused span leaves no
    // gap and no frozen picture in the file.
    int PauseRecording();
    int ResumeRecording();
    bool IsRecordingPaused() const { return pipe_ && pipe_->IsPaused(); }
    double RecordedSeconds() const { return pipe_ ? pipe_->RecordedSeconds() : 0; }
    bool IsRecorderAlive() { return !pipe_ || pipe_->IsRecorderAlive(); }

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
    bool IsWritePipe() const { return isWritePipe_; }
    bool HasScreenCaptureDevice() const { return screenDevice_; }
    const std::string& DiagnosticText() const { return diagnostic_; }
    const RecorderCommand& Command() const { return command_; }

    static constexpr const char* kScreenDeviceName = "screen-capture-recorder";
    static constexpr const char* kVirtualAudioName = "virtual-audio-capturer";

  private:
    int AddScreenInput(const char* label, int failureCode, int showMouse, int quality,
                       double frameRate, int width, int height);
    int Probe(const std::string& name, DeviceKind kind);
    void ResetRecordingState();

    RecorderCommand command_;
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
    int systemDb_ = 0;
    int microphoneDb_ = 0;
    int audioNum_ = 0;
    bool isWritePipe_ = false;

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
};

}  // namespace engine
