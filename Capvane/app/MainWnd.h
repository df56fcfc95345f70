#pragma once
// The recorder's main window: the page switcher with the five recording modes and the schedule
// page, the dispatch of its clicks, timers, hotkeys and posted messages, and the close
// decision. What it dispatches is done by the parts it owns:
//   - RecordingFlow: every recording (the start path of the pages, pause, resume, stop, the
//     recording state, the floating bar, the camera windows);
//   - ScheduleRunner: the task list, the scheduler and the start of a task that falls due;
//   - MainTray and AppHotkeys: the tray icon and the global shortcuts;
//   - SignIn and UpdateCheck: the account button and the update offer.
// Pause, resume and stop act on the recording that runs, whichever page is shown. UI thread
// only.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/ModePages.h"
#include "app/RecordingFlow.h"
#include "app/ScheduleRunner.h"
#include "desktop/MainTray.h"
#include "recording/DevicePresence.h"
#include "recording/RecordingControls.h"
#include "region/RegionRecording.h"
#include "ui/WindowImplBase.h"

class AppHotkeys;
class CDrRecordingSetting;
class EngineHost;
class SignIn;
class UpdateCheck;

class MainWnd : public ui::WindowImplBase,
                public RecordingControls,
                public RecordingFlow::Shell,
                public TrayHost {
    Q_OBJECT
  public:
    // Timers.
    static constexpr unsigned kTimerNewestVersion = 2;
    static constexpr unsigned kTimerDeferredMessage = 7;
    static constexpr unsigned kTimerBlink = MainTray::kTimerBlink;
    // Messages.
    static constexpr unsigned kMsgTray = MainTray::kMsgTray;
    static constexpr unsigned kMsgNewestVersion = 1225;
    static constexpr unsigned kMsgScheduledRecord = ScheduleRunner::kMsgScheduledRecord;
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
    void BuildPages() override;
    bool PagesBuilt() const { return pagesBuilt_; }
    void SelectPage(int page);
    int CurrentPage() const override;
    // The start sequence of the current page (RecordingFlow::StartFromPage).
    bool StartFromPage() { return flow_.StartFromPage(CurrentPage()); }
    bool IsStarting() const override { return flow_.IsStarting(); }
    // RecordingControls: they act on the recording that runs.
    void PauseActive() override { flow_.PauseActive(); }
    void ResumeActive() override { flow_.ResumeActive(); }
    void StopActive(bool showList) override { flow_.StopActive(showList); }
    int RecordState() const override { return flow_.RecordState(); }
    std::int64_t RecordedMs() const override { return flow_.RecordedMs(); }
    // A minimised window is restored and raised, a shown one hidden, a hidden one shown and
    // raised (the SHOWMAIN hotkey, the tray icon's double click).
    void ShowOrHide() override;
    // Shown (restored when minimised) and raised.
    void ShowMainWindow();
    // The recording list over this window, modal (the list buttons, the schedule page, the
    // menu). The show-list stop opens it by itself once the file is closed.
    void OpenRecordingList() { schedule_.OpenRecordingList(); }
    // The update check a user asks for (the menus: NEWEST_BY_USER).
    void CheckForUpdate();
    // Signs the user out (the menu, the user's pop-up).
    void SignOut();
    SignIn* SignInControl() const { return signIn_.get(); }
    // Closes the window and with it the program (the close command, the end signals): the
    // per-mode settings are saved while the controls still exist.
    void Quit();
    // Before the window goes: saves the task list and the per-mode settings and finishes a
    // running recording's file. Runs once; the destructor calls it when the program did not.
    void Shutdown();

    // A recording is on (recording or paused).
    bool IsRecording() const { return flow_.IsRecording(); }
    // A start or stop is under way.
    bool IsBusy() const { return flow_.IsBusy(); }
    const std::string& OutputFile() const { return flow_.OutputFile(); }
    RecordingFlow& Flow() { return flow_; }
    CDrRecordingSetting* Facade() const { return flow_.Facade(); }
    AppHotkeys* Hotkeys() const { return hotkeys_.get(); }
    MainTray* Tray() { return &tray_; }
    // Region recording: the selector, the frame (CreateRegionFrame, FrameScheduledRegion) and the
    // capture rectangle.
    RegionRecording& Region() { return region_; }
    void ShowRegionSelector();
    // Shows the window in front (with the region frame over it).
    void Reveal() { flow_.Reveal(); }
    // The floating bar of the running recording, or nullptr.
    MediaControl* RecordingBar() const { return flow_.RecordingBar(); }
    StartPath& Starter() { return flow_.Starter(); }
    // The camera preview of the game, full-screen and region pages.
    CameraWnd* CameraPreview() const { return flow_.CameraPreview(); }
    std::vector<std::string> CameraNames() const { return flow_.CameraNames(); }
    // The camera page's recording window while it is open, or nullptr.
    MediaPlay* CameraWindow() const { return flow_.CameraWindow(); }

    // The task list and the scheduler; the schedule page's editor once the pages are built.
    ScheduleBook& Schedule() { return schedule_.Book(); }
    ScheduleThread* Scheduler() const { return schedule_.Scheduler(); }
    ScheduleEditor* SchedulePage() const { return schedule_.Editor(); }
    ScheduleRunner& Scheduling() { return schedule_; }
    bool IsScheduleRunning() const { return schedule_.IsScheduleRunning(); }
    void SetScheduleRunning(bool running) { schedule_.SetRunning(running); }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;
    void OnFinalMessage() override;
    // A right click on the caption opens the caption's menu.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // RecordingFlow::Shell
    void RecordingClosed() override;

  private:
    void OnHotkey(int id);
    void OnClick(const QString& name);
    void OnTimer(unsigned id);
    // A camera combo of the game, full-screen or region page changed.
    void OnCameraCombo(int page, const QString& text);
    void ExitDecision();
    void SwitchToMode(int page);

    DevicePresence::Lister devices_;
    ModePages pages_;
    RegionRecording region_{*this};
    MainTray tray_;
    RecordingFlow flow_;
    ScheduleRunner schedule_;
    std::unique_ptr<AppHotkeys> hotkeys_;
    std::unique_ptr<SignIn> signIn_;
    std::unique_ptr<UpdateCheck> update_;
    QString deferredMessage_;
    bool shutDown_ = false;
    bool pagesBuilt_ = false;
};
