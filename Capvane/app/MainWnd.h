#pragma once
// The recorder's main window and the controller of every recording: the page switcher with the
// five recording modes, the per-mode controls, the start checks, the calls into the recording
// facade, the recording state (0 idle, 2 recording, 1 paused) and the close decision.
//
// One recording state (idle, recording, paused) says what the user's recording is doing; the
// facade says what is still in flight. Starting and stopping go through the facade without
// waiting, and a start asked for while the previous file is being saved waits for that save.
//
// The start path (StartFromPage, the one entry every start takes: the record buttons, the start
// hotkey): the checks, then for every page but the camera page the window hides, the countdown
// runs and the start is requested once the X server has the windows off the screen
// (StartPath); the floating recording bar (MediaControl) follows the facade's report of
// success, and the window shows again only with a failed start's message. Pause, resume and stop
// act on the recording that runs, whichever page is shown. UI thread only.

#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/ModePages.h"
#include "camera/CameraHost.h"
#include "camera/CameraWnd.h"
#include "camera/MediaPlay.h"
#include "recording/DevicePresence.h"
#include "recording/MediaControl.h"
#include "recording/RecordingControls.h"
#include "recording/RecordingOwner.h"
#include "recording/StartPath.h"
#include "region/RegionRecording.h"
#include "schedule/ScheduleEditor.h"
#include "schedule/ScheduleThread.h"
#include "ui/WindowImplBase.h"

class AppHotkeys;
class CDrRecordingSetting;
class MainTray;
class EngineHost;
class SignIn;
class ThreadPipes;
class UpdateCheck;

class MainWnd : public ui::WindowImplBase,
                public RecordingOwner,
                public CameraHost,
                public ScheduleHost {
    Q_OBJECT
  public:
    // Timers.
    static constexpr unsigned kTimerNewestVersion = 2;
    static constexpr unsigned kTimerDeferredMessage = 7;
    static constexpr unsigned kTimerBlink = 10;
    // Messages.
    static constexpr unsigned kMsgTray = 9217;
    static constexpr unsigned kMsgNewestVersion = 1225;
    // The scheduler's firing: the payload is a ScheduledRecord, lParam its seconds.
    static constexpr unsigned kMsgScheduledRecord = 0x4401;
    // The setup buttons of the five mode pages: each opens the options dialog.
    static constexpr const char* kSetupButtons[] = {"gmbtnsetup", "fsbtnsetup", "rgbtnsetup",
                                                    "vdbtnsetup", "atbtnsetup"};

    // `devices` lists the machine's devices when they change (tests give their own).
    explicit MainWnd(EngineHost* host,
                     DevicePresence::Lister devices = DevicePresence::SystemLister());
    ~MainWnd() override;

    QString GetWindowClassName() const override { return "MainWnd"; }
    QString GetSkinFile() const override { return "MainUI.xml"; }

    // The mode and schedule pages (skin "MainPages.xml") with their stored settings; built right
    // after the window first paints, or when first needed. Runs once.
    void BuildPages();
    bool PagesBuilt() const { return pagesBuilt_; }
    void SelectPage(int page);
    int CurrentPage() const;
    // The start sequence of the current page; true when a start was requested (or, on the
    // camera page, the camera window opened). Ignored (false) while a start is under way.
    bool StartFromPage();
    // A start is under way: its checks and their messages, the countdown, the wait for the
    // screen, the engine starting it.
    bool IsStarting() const;
    // RecordingControls: they act on the recording that runs.
    void PauseActive() override;
    void ResumeActive() override;
    // Also gives up a start under way (the countdown).
    void StopActive(bool showList) override;
    int RecordState() const override { return m_nRecordState; }
    std::int64_t RecordedMs() const override;
    // A minimised window is restored and raised, a shown one hidden, a hidden one shown and
    // raised (the SHOWMAIN hotkey, the tray icon's double click).
    void ShowOrHide();
    // Shown (restored when minimised) and raised.
    void ShowMainWindow();
    // The recording list over this window, modal (the list buttons, the schedule page, the
    // menu). The show-list stop opens it by itself once the file is closed.
    void OpenRecordingList() override;
    // The update check a user asks for (the menus: NEWEST_BY_USER).
    void CheckForUpdate();
    // Signs the user out (the menu, the user's pop-up).
    void SignOut();
    SignIn* SignInControl() const { return signIn_.get(); }
    // Closes the window and with it the program (the close command, the end signals): the
    // per-mode settings are saved while the controls still exist.
    void Quit();
    // Before the window goes: saves the per-mode settings and finishes a running recording's
    // file. Runs once; the destructor calls it when the program did not.
    void Shutdown();

    // A recording is on (recording or paused).
    bool IsRecording() const { return m_nRecordState != kIdle; }
    // A start or stop is under way.
    bool IsBusy() const;
    const std::string& OutputFile() const override { return outputPath_; }
    CDrRecordingSetting* Facade() const { return facade_.get(); }
    AppHotkeys* Hotkeys() const { return hotkeys_.get(); }
    MainTray* Tray() const { return tray_.get(); }
    // Region recording: the selector, the frame (CreateRegionFrame, FrameScheduledRegion) and the
    // capture rectangle.
    RegionRecording& Region() { return region_; }
    void ShowRegionSelector();
    // Shows the window in front (with the region frame over it).
    void Reveal();
    // The floating bar of the running recording, or nullptr.
    MediaControl* RecordingBar() const { return bar_.data(); }
    StartPath& Starter() { return startPath_; }
    // The camera preview of the game, full-screen and region pages.
    CameraWnd* CameraPreview() const { return cameraWnd_.get(); }
    // The camera page's recording window while it is open, or nullptr.
    MediaPlay* CameraWindow() const { return play_.data(); }

    // CameraHost
    CDrRecordingSetting& CameraFacade() override { return *facade_; }
    std::vector<std::string> CameraNames() const override;
    bool StartCameraRecording() override;
    void ChooseSaveFolder() override;
    void SetScheduleRunning(bool running) { m_bScheduleRunning = running ? 1 : 0; }

    // The task list and the scheduler; the schedule page's editor once the pages are built.
    ScheduleBook& Schedule() { return *book_; }
    ScheduleThread* Scheduler() const { return scheduler_.get(); }
    ScheduleEditor* SchedulePage() const { return scheduleEditor_.get(); }

    // ScheduleHost
    std::uint64_t RunningScheduleTask() const override;
    void AddScheduleEditor(ScheduleEditor* editor) override;
    void RemoveScheduleEditor(ScheduleEditor* editor) override;
    std::string ScheduleRegionText() const override;
    void ShowScheduleRegionSelector() override;
    void HideScheduleRegion() override;
    void OpenSaveFolder() override;

    // RecordingOwner
    bool IsScheduleRunning() const override { return m_bScheduleRunning != 0; }
    void ClearScheduleRunning() override { m_bScheduleRunning = 0; }
    ThreadPipes* PipeReader() const override { return pipes_.get(); }
    void EndByTime() override;
    void OnRecordingStarted(const StartAnswer& answer) override;
    void OnRecordingStopped(const StopAnswer& answer) override;
    void OnRecorderFailed(const std::string& words) override;
    void OnRecordingNotice(const std::string& text) override;

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;
    void OnFinalMessage() override;
    // A right click on the caption opens the caption's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void OnHotkey(int id);
    void OnClick(const QString& name);
    bool StartPage(int page);
    bool StartScreen(int page);
    bool StartAudio();
    // The page's watermark for the next start (the camera's for the camera page).
    bool ApplyWatermark(int page);
    bool RequestStart(int page, bool haveVideo, bool haveVoice, const std::string& path);
    // The facade's answer to a start request (0: queued) for `page`'s recording into `path`.
    bool Requested(int page, const std::string& path, int result);
    void ShowEngineFailure(int result, int lastError);
    void ShowMessage(const QString& text, const QString& title = QString(), bool help = false);
    void RunCameraWindow();
    void TurnCameraOn(int page);
    void ExitDecision();
    void SwitchToMode(int page);
    void TurnCameraOff(int page);
    void RefreshStateButtons();
    void ShowRecordingBar();
    void CloseRecordingBar();
    // The file the recording list must leave alone: the one being recorded or saved.
    std::string ActiveRecordingFile() const;
    // A due task from the scheduler: starts it in its mode, or tells the scheduler why not.
    void StartScheduled(const ScheduledRecord& record);
    // The one answer to the scheduler's firing (a failure also drops the task's state).
    void AnswerSchedule(ScheduleThread::Answer answer);
    // The scheduled recording's file is closed, or it never started.
    void ScheduledEnded();
    // Every open editor's rows show which task records now.
    void RefreshScheduleRows();
    // The sources of the next recording: the scheduled task's, else the page's.
    bool WantSystemSound(int page) const;
    bool WantMicrophone(int page) const;

    EngineHost* host_;
    DevicePresence::Lister devices_;
    ModePages pages_;
    std::unique_ptr<DevicePresence> presence_;
    std::unique_ptr<CDrRecordingSetting> facade_;
    std::unique_ptr<ThreadPipes> pipes_;
    std::unique_ptr<AppHotkeys> hotkeys_;
    std::unique_ptr<MainTray> tray_;
    std::unique_ptr<SignIn> signIn_;
    std::unique_ptr<UpdateCheck> update_;
    StartPath startPath_{*this};
    RegionRecording region_{*this};
    QPointer<MediaControl> bar_;
    std::unique_ptr<CameraWnd> cameraWnd_;
    QPointer<MediaPlay> play_;
    int m_bScheduleRunning = 0;
    // The page's editor and the options window's while it is open.
    std::vector<ScheduleEditor*> scheduleEditors_;
    std::unique_ptr<ScheduleBook> book_;
    std::unique_ptr<ScheduleThread> scheduler_;
    std::unique_ptr<ScheduleEditor> scheduleEditor_;
    // The task whose recording is starting or running.
    std::unique_ptr<ScheduledRecord> scheduled_;
    bool scheduleAnswerDue_ = false;
    // The user's recording: kIdle, kRecording or kPaused. It turns kRecording when the facade
    // reports a started recording and kIdle at the stop request.
    int m_nRecordState = kIdle;
    int recordingPage_ = 0;
    std::string outputPath_;
    QString deferredMessage_;
    bool failureShown_ = false;   // this recording's failure was told already
    bool listAfterStop_ = false;  // the stop asked for the recording list
    int startSteps_ = 0;          // start steps on the stack (checks, their messages)
    // A failed start shows the hidden window again with its message.
    bool showWithMessage_ = false;
    bool shutDown_ = false;
    bool pagesBuilt_ = false;
};
