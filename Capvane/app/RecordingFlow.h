#pragma once
// The controller of every recording the main window runs: the start path of the mode pages
// (the checks, the countdown, the wait until the X server has our windows off the screen, the
// facade's start request), pause, resume and stop from wherever they come (the pages, the
// hotkeys, the tray, the floating bar, the scheduler), the recording state (idle, recording,
// paused) and what shows it (the tray icon, the floating bar, the sound page's buttons), the
// camera preview and the camera page's window.
//
// One recording state says what the user's recording is doing; the facade says what is still in
// flight. Starting and stopping go through the facade without waiting, and a start asked for
// while the previous file is being saved waits for that save in the engine's queue.
//
// The main window owns the flow; the flow reaches it through its controls (the pages' values,
// showing and hiding) and the small Shell interface below, so the window's header is not its
// business. UI thread only.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraHost.h"
#include "camera/CameraWnd.h"
#include "camera/MediaPlay.h"
#include "library/VideoList.h"
#include "recording/DevicePresence.h"
#include "recording/MediaControl.h"
#include "recording/RecordingOwner.h"
#include "recording/StartPath.h"

class CDrRecordingSetting;
class EngineHost;
class MainTray;
class ModePages;
class RegionRecording;
class ScheduleTask;
class ThreadPipes;
namespace ui {
class WindowImplBase;
}

class RecordingFlow : public RecordingOwner, public CameraHost {
  public:
    // What the flow needs of the window that shows the pages.
    class Shell {
      public:
        virtual ~Shell() = default;
        // The mode pages are built (a start reads their controls).
        virtual void BuildPages() = 0;
        virtual int CurrentPage() const = 0;
        // A recording's file is closed: what waited for that (an update offer) goes on.
        virtual void RecordingClosed() = 0;
    };
    // What a scheduled task decides for the recording it starts (the scheduler's host side).
    class Schedule {
      public:
        virtual ~Schedule() = default;
        // The task starting or recording now, or nullptr for the user's own recording.
        virtual const ScheduleTask* ActiveTask() const = 0;
        // A task's recording runs: it is not paused, and its limit was set by the scheduler.
        virtual bool Running() const = 0;
        virtual void ClearRunning() = 0;
        // A message told while a task starts is that start's failure.
        virtual void StartFailed() = 0;
        // A recording's file is closed, or the recording never started.
        virtual void RecordingEnded() = 0;
    };

    RecordingFlow(ui::WindowImplBase& window, Shell& shell, ModePages& pages,
                  RegionRecording& region, MainTray& tray, EngineHost* host);
    ~RecordingFlow() override;
    RecordingFlow(const RecordingFlow&) = delete;
    RecordingFlow& operator=(const RecordingFlow&) = delete;

    // After the window is created: the facade (and the recovery of an interrupted file) and the
    // pipe reader, which posts to the window.
    void Init(DevicePresence::Lister devices);
    // The camera preview and its window, made with the pages after the first paint.
    void MakeCameraPreview();
    void SetSchedule(Schedule* schedule) { schedule_ = schedule; }

    // The start sequence of `page`; true when a start was requested (or, on the camera page,
    // the camera window opened). Ignored (false) while a start is under way.
    bool StartFromPage(int page);
    // A start is under way: its checks and their messages, the countdown, the wait for the
    // screen, the engine starting it.
    bool IsStarting() const;
    // A scheduled task's start of `page`, without countdown: the window steps aside and the
    // recording starts once the X server has it and `aside` (windows the task hid) off the
    // screen; `answer` gets true when the start was requested. False when nothing could be
    // begun (`answer` is not called then).
    bool StartScheduledPage(int page, const QVector<QPointer<QWidget>>& aside,
                            std::function<void(bool)> answer);

    // RecordingControls: they act on the recording that runs.
    void PauseActive() override;
    void ResumeActive() override;
    // Also gives up a start under way (the countdown).
    void StopActive(bool showList) override;
    int RecordState() const override { return state_; }
    std::int64_t RecordedMs() const override;
    bool IsRecording() const { return state_ != kIdle; }
    // A start or stop is under way.
    bool IsBusy() const;
    // The file the recording list must leave alone: the one being recorded or saved.
    std::string ActiveRecordingFile() const;
    // The same with the time recorded so far, for the recording list.
    VideoList::Active ActiveRecording() const;

    // The sound page's buttons and the windows that show the state follow it.
    void RefreshStateButtons();
    // The pages' state line ("录制中"/"已暂停" and the recorded time), each second while recording.
    void ShowRecordedTime();
    // Shows the window in front (with the region frame over it).
    void Reveal();
    // Tells the user, over the camera window while it is open. A message while a scheduled
    // task starts is that start's failure: the scheduler hears it first, so it never waits on a
    // box nobody answers.
    void Tell(const QString& text, const QString& title = QString(), bool help = false);
    void ShowEngineFailure(int result, int lastError);
    // The camera combos of the game, full-screen and region pages.
    void TurnCameraOn(int page);
    void TurnCameraOff(int page);
    // Before the window goes: the running recording's file is finished before anything it uses
    // goes, and the camera closed before the windows it draws into.
    void Shutdown();

    CDrRecordingSetting* Facade() const { return facade_.get(); }
    StartPath& Starter() { return startPath_; }
    MediaControl* RecordingBar() const { return bar_.data(); }
    CameraWnd* CameraPreview() const { return cameraWnd_.get(); }
    MediaPlay* CameraWindow() const { return play_.data(); }

    // CameraHost
    CDrRecordingSetting& CameraFacade() override { return *facade_; }
    std::vector<std::string> CameraNames() const override;
    bool StartCameraRecording() override;
    void ChooseSaveFolder() override;
    const std::string& OutputFile() const override { return outputPath_; }

    // RecordingOwner
    bool IsScheduleRunning() const override { return schedule_ && schedule_->Running(); }
    void ClearScheduleRunning() override {
        if (schedule_) schedule_->ClearRunning();
    }
    ThreadPipes* PipeReader() const override { return pipes_.get(); }
    void EndByTime() override { StopActive(false); }
    void OnRecordingStarted(const StartAnswer& answer) override;
    void OnRecordingStopped(const StopAnswer& answer) override;
    void OnRecorderFailed(const std::string& words) override;
    void OnRecordingNotice(const std::string& text) override;

    // The recorder reported an I/O error early in a run (ThreadPipes::kIoErrorMessage).
    void OnIoError(bool tell);

  private:
    bool StartPage(int page);
    bool StartScreen(int page);
    bool StartAudio();
    // The page's watermark for the next start (the camera's for the camera page).
    bool ApplyWatermark(int page);
    // The facade's answer to a start request (0: queued) for `page`'s recording into `path`.
    bool Requested(int page, const std::string& path, int result);
    void RunCameraWindow();
    void ShowRecordingBar();
    void CloseRecordingBar();
    // The sources of the next recording: the scheduled task's, else the page's.
    bool WantSystemSound(int page) const;
    bool WantMicrophone(int page) const;
    // The pages' value of `control` as text (format, frame rate).
    std::string ControlText(const char* control) const;
    void ScheduleEnded();

    ui::WindowImplBase& window_;
    Shell& shell_;
    ModePages& pages_;
    RegionRecording& region_;
    MainTray& tray_;
    EngineHost* host_;
    Schedule* schedule_ = nullptr;
    std::unique_ptr<DevicePresence> presence_;
    std::unique_ptr<CDrRecordingSetting> facade_;
    std::unique_ptr<ThreadPipes> pipes_;
    StartPath startPath_;
    QPointer<MediaControl> bar_;
    std::unique_ptr<CameraWnd> cameraWnd_;
    QPointer<MediaPlay> play_;
    // The user's recording: kIdle, kRecording or kPaused. It turns kRecording when the facade
    // reports a started recording and kIdle at the stop request.
    int state_ = kIdle;
    int recordingPage_ = 0;
    std::string outputPath_;
    bool failureShown_ = false;   // this recording's failure was told already
    bool listAfterStop_ = false;  // the stop asked for the recording list
    int startSteps_ = 0;          // start steps on the stack (checks, their messages)
    // A failed start shows the hidden window again with its message.
    bool showWithMessage_ = false;
    bool shutDown_ = false;
};
