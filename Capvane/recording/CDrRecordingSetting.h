#pragma once
// The only door between the recorder's windows and the recording engine: forwards every call,
// logs it, reports engine failures to the server, keeps the elapsed time and the recording
// limit, and drives the pipe reader.
//
// No window ever waits for the engine. The engine runs on its own thread (EngineHost), which may
// be busy for seconds (a recorder starting, a long recording being joined), so every call here
// returns at once and the engine's work is queued there, in the order asked:
// - The add operations record the inputs of the next recording; StartRecord hands them with the
//   start to the engine thread as one job. Their engine results come back with the start's
//   outcome (RecordingOwner::OnRecordingStarted gets a StartAnswer naming the call that failed),
//   and a failure of one of the four virtual add calls is reported to the server then.
// - Pause, resume and stop are queued; the owner hears the stop's outcome
//   (OnRecordingStopped). A start asked for while the previous file is still being saved is
//   queued behind that save.
// - The camera preview calls answer by a message to the window that asks (CameraReply); a camera
//   recording is a recording like the others (StartRecordCamera, PauseRecording, StopRecording).
// - The queries answer from what the latest answers said: GetLastError is the engine's last
//   error of the latest start, stop or camera answer; the device presences come from
//   DevicePresence.
//
// Elapsed time: a monotonic clock started when the engine began the start, paused spans left
// out, frozen from the stop request until the file is saved. Timer 1 ticks for recordings the
// pipe reader runs, timer 2 for those the engine runs itself (system sound, camera); each tick
// checks the limit and, on the engine thread, that the recorder or camera still lives: when it
// does not, the facade ends the recording and tells the owner (OnRecorderFailed).
//
// An invisible window (for its timers and its handle) made once by the main window. UI thread
// only; the engine thread answers through platform::PostTask, so an answer for a facade that is
// gone is dropped.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/ElapsedClock.h"
#include "recording/RecordingOwner.h"
#include "ui/WindowImplBase.h"

class DevicePresence;
class EngineHost;
namespace engine {
class RecordingSetting;
}

// Where the facade answers a camera call: `message` posted to `window` with wParam the engine's
// result (an int) and lParam its last error. No window: no answer.
struct CameraReply {
    ui::WindowHandle window = 0;
    unsigned message = 0;
};

class CDrRecordingSetting : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kTimerPipeReader = 1;
    static constexpr unsigned kTimerCount = 2;
    // Ends a limited recording on time (the counting timers tick once a second).
    static constexpr unsigned kTimerLimit = 3;
    // StartRecord and StartRecordCamera while a recording runs or starts.
    static constexpr int kBusy = -2;

    // `presence` may be null: then no device is known. Neither is owned.
    CDrRecordingSetting(RecordingOwner& owner, EngineHost* host, DevicePresence* presence);
    ~CDrRecordingSetting() override;

    QString GetWindowClassName() const override { return "record"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }

    // The inputs of the next StartRecord (a later call of the same kind replaces an earlier
    // one; the screen inputs are one kind). Always 0: the engine's results come with the start.
    virtual int AddGanmeModeInput(int showMouse, int quality, double fps, int width, int height);
    virtual int AddFullDisplayerInput(int showMouse, int quality, double fps, int width,
                                      int height);
    virtual int AddRegionDisplayerInput(int showMouse, int quality, double fps, int width,
                                        int height, int x, int y, int regionWidth,
                                        int regionHeight);
    // Levels are the user's 0-100; the engine gets 100 minus each.
    virtual int AddVoiceInput(bool system, bool microphone, int systemLevel, int microphoneLevel);
    // `text` is UTF-8 (the picture path for a picture); may be null for none.
    int AddWatermark(int kind, int position, const char* text);

    // Queues the start with the inputs added since the last start (the screen input only when
    // haveVideo): 0 when queued, kBusy while a recording runs or starts. The owner hears the
    // outcome.
    int StartRecord(bool haveVideo, bool haveVoice, int unused, const std::string& outputPath);
    // flag 1 pauses, 0 resumes the running recording (screen or camera); nothing happens
    // without one. Always 0: a recorder that cannot go on is reported (OnRecorderFailed).
    int PauseRecording(int flag);
    // Queues the stop of the running recording (screen or camera); the owner hears when the
    // file is closed. 0 when queued, -1 when nothing records.
    int StopRecording();
    // Stops and waits until the file is closed: program shutdown only, when no window is left
    // to answer. The engine's result.
    int StopRecordingAndWait();
    // Finishes the recordings a crash left unfinished (on the engine thread) and tells the owner
    // of each. Once, at start-up.
    void RecoverInterrupted();

    // Camera. A reply, when given (CameraReply), is posted once the engine has done the call.
    // Opens the camera the engine finds (320 x 240) into the X11 window `host`.
    void ShowCameraWindow(std::uintptr_t host, CameraReply reply = {});
    void OpenRecodeWindow(std::uintptr_t host, const std::string& device, int width, int height,
                          CameraReply reply = {});
    // Ends a camera recording first; the reply comes once the preview's window is gone.
    void CloseCameraWindow(CameraReply reply = {});
    void CLoseRecodeWindow(CameraReply reply = {});
    void AddWatermarkInCamera(int kind, int position, const char* text);
    // A recording of the open camera: as StartRecord (kBusy, the answer to the owner).
    int StartRecordCamera(const std::string& outputPath, int width, int height, bool systemSound,
                          bool microphone);
    int PauseRecordCamera(bool paused) { return PauseRecording(paused ? 1 : 0); }
    int CloseRecordCamera() { return StopRecording(); }

    int GetLastError() const { return lastError_; }
    // The user's words for an engine code of the add operations (the server report's text);
    // empty for the others.
    static QString ErrorText(int code);
    // The user's words for any engine code: ErrorText where it has words, else what failed.
    static QString FailureText(int code);
    std::int64_t ElapsedMs() const { return clock_.ElapsedMs(); }
    bool IsPaused() const { return clock_.IsPaused() && recording_; }
    // A recording has been asked for and not yet asked to stop.
    bool IsRecording() const { return recording_; }
    bool IsStarting() const { return starting_; }
    // A stop has been asked for and its file is not yet closed.
    bool IsSaving() const { return stopsPending_ > 0; }
    bool IsBusy() const { return IsStarting() || IsSaving(); }
    bool HasVideoDevice() const;
    bool HasAudioDevice() const;
    // Seconds; -1 for none. Kept by the next start only while a scheduled recording runs.
    void SetLimit(int seconds) { limitSeconds_ = seconds; }
    int Limit() const { return limitSeconds_; }

  protected:
    // Seeds the device presences with the engine's own listing.
    void InitWindow() override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;

  private:
    using EngineCall = std::function<int(engine::RecordingSetting&)>;
    // An input of the next start: its slot (the kind a later call replaces), its name in the
    // log and the report, and the engine call.
    struct Input {
        int slot;
        const char* name;
        bool report;
        EngineCall call;
    };
    enum class Kind { kScreen, kCamera };

    void Stage(int slot, const char* name, bool report, EngineCall call);
    // Runs `job` on the engine thread, then `answer` with its result here, if this facade
    // still exists then.
    template <class Result>
    void Ask(std::function<Result(engine::RecordingSetting&)> job,
             std::function<void(Result)> answer);
    void CameraCall(const char* name, EngineCall call, CameraReply reply);
    void BeginStart(Kind kind);
    void Started(const StartAnswer& answer);
    void Stopped(const StopAnswer& answer);
    void Fail(const std::string& words);
    void StartCount(unsigned timer);
    void StopCount();
    void Tick(unsigned timer);
    // Arms kTimerLimit for the limit's end; true (and the recording ended) once it is reached.
    bool CheckLimit();

    RecordingOwner& owner_;
    EngineHost* host_;
    DevicePresence* presence_;
    ElapsedClock clock_;
    std::vector<Input> inputs_;
    int limitSeconds_ = -1;
    int lastError_ = 0;
    Kind kind_ = Kind::kScreen;
    bool recording_ = false;  // from a start request until its stop request
    bool starting_ = false;
    int stopsPending_ = 0;
    bool pipeMode_ = false;  // the engine runs the recorder (system sound)
    std::shared_ptr<engine::RecordingCut> cut_;  // of the screen recording, from its start
    // Where the limit ends the run, for the stop it asks for.
    std::optional<std::chrono::steady_clock::time_point> limitEnd_;
    bool failureSeen_ = false;
    bool noticeShown_ = false;  // the user heard about the recording's notice
    bool aliveCheckPending_ = false;
    unsigned generation_ = 0;  // counts starts, so a late answer never acts on a newer recording
};
