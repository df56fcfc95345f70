#pragma once
// The recorder's main window and the controller of every recording: the page switcher with the
// five recording modes, the per-mode controls, the start checks, the calls into the recording
// facade, the recording state (0 idle, 2 recording, 1 paused) and the close decision.
//
// One recording state (idle, recording, paused) says what the user's recording is doing; the
// facade says what is still in flight. Starting and stopping go through the facade without
// waiting: a start shows "starting" until the facade reports the outcome, a stop shows "saving"
// (with the recorded time) until the file is closed, and a start asked for while the previous
// file is being saved waits for that save. Until the floating recording bar exists, the window
// stays shown while recording and carries the recording strip ("recbar": elapsed time, pause,
// resume, stop). UI thread only.

#include <QString>
#include <memory>
#include <string>

#include "ModePages.h"
#include "RecordingOwner.h"
#include "ui/CTrayIcon.h"
#include "ui/WindowImplBase.h"

class CDrRecordingSetting;
class DevicePresence;
class EngineHost;
class ThreadPipes;

class MainWnd : public ui::WindowImplBase, public RecordingOwner {
    Q_OBJECT
  public:
    enum State { kIdle = 0, kPaused = 1, kRecording = 2 };

    // Timers.
    static constexpr unsigned kTimerNewestVersion = 2;
    static constexpr unsigned kTimerDeferredMessage = 7;
    static constexpr unsigned kTimerBlink = 10;
    static constexpr unsigned kTimerPeriod = 12;
    // Messages.
    static constexpr unsigned kMsgTray = 9217;
    static constexpr unsigned kMsgNewestVersion = 1225;

    explicit MainWnd(EngineHost* host);
    ~MainWnd() override;

    QString GetWindowClassName() const override { return "MainWnd"; }
    QString GetSkinFile() const override { return "MainUI.xml"; }

    // The mode and schedule pages (skin "MainPages.xml") with their stored settings; built right
    // after the window first paints, or when first needed. Runs once.
    void BuildPages();
    bool PagesBuilt() const { return pagesBuilt_; }
    void SelectPage(int page);
    int CurrentPage() const;
    // The start sequence of the current page; true when a start was requested.
    bool StartFromPage();
    void PauseActive();
    void ResumeActive();
    void StopActive(bool showList);
    // The recording list over this window, modal (the list buttons, the schedule page, the
    // menu). The show-list stop opens it by itself once the file is closed.
    void OpenRecordingList();
    // Closes the window and with it the program (the close command, the end signals): the
    // per-mode settings are saved while the controls still exist.
    void Quit();
    // Before the window goes: saves the per-mode settings and finishes a running recording's
    // file. Runs once; the destructor calls it when the program did not.
    void Shutdown();

    int RecordState() const { return m_nRecordState; }
    // A recording is on (recording or paused).
    bool IsRecording() const { return m_nRecordState != kIdle; }
    // A start or stop is under way.
    bool IsBusy() const;
    const std::string& OutputFile() const { return outputPath_; }
    CDrRecordingSetting* Facade() const { return facade_.get(); }
    void SetScheduleRunning(bool running) { m_bScheduleRunning = running ? 1 : 0; }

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

  private:
    void OnClick(const QString& name);
    bool StartScreen(int page);
    bool StartAudio();
    bool ApplyWatermark(int page);
    bool RequestStart(int page, bool haveVideo, bool haveVoice, const std::string& path);
    void ShowEngineFailure(int result, int lastError);
    void ShowMessage(const QString& text, const QString& title = QString(), bool help = false);
    void ChooseSaveFolder();
    void ExitDecision();
    void SwitchToMode(int page);
    void TurnCameraOff(int page);
    void RefreshStateButtons();
    void RefreshRecordingStrip();
    // The file the recording list must leave alone: the one being recorded or saved.
    std::string ActiveRecordingFile() const;
    void StartBlink();
    void StopBlink(bool removeIcon);

    EngineHost* host_;
    ModePages pages_;
    std::unique_ptr<DevicePresence> presence_;
    std::unique_ptr<CDrRecordingSetting> facade_;
    std::unique_ptr<ThreadPipes> pipes_;
    ui::CTrayIcon tray_;
    int m_bScheduleRunning = 0;
    // The user's recording: kIdle, kRecording or kPaused. It turns kRecording when the facade
    // reports a started recording and kIdle at the stop request.
    int m_nRecordState = kIdle;
    int recordingPage_ = 0;
    std::string outputPath_;
    QString deferredMessage_;
    bool failureShown_ = false;   // this recording's failure was told already
    bool listAfterStop_ = false;  // the stop asked for the recording list
    bool shutDown_ = false;
    bool pagesBuilt_ = false;
};
