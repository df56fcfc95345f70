#pragma once
// The recorder's main window and the controller of every recording: the page switcher with the
// five recording modes, the per-mode controls, the start checks, the calls into the recording
// facade, the recording state (0 idle, 2 recording, 1 paused) and the close decision.
//
// Starting and stopping go through the facade without waiting: a start shows "starting" until
// the facade reports the outcome, a stop shows "saving" until the file is closed. Until the
// floating recording bar exists, the window stays shown while recording and carries the
// recording strip ("recbar": elapsed time, pause, resume, stop). UI thread only.

#include <QString>
#include <memory>
#include <string>

#include "ModePages.h"
#include "RecordingOwner.h"
#include "ui/CTrayIcon.h"
#include "ui/WindowImplBase.h"

class CDrRecordingSetting;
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
    bool IsRecording() const { return m_bRecording != 0; }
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
    void OnRecordingStarted(int result, int systemError) override;
    void OnRecordingStopped(int result) override;
    void OnRecorderFailed(const std::string& lastWords) override;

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
    void ShowEngineFailure(int result);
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
    std::unique_ptr<CDrRecordingSetting> facade_;
    std::unique_ptr<ThreadPipes> pipes_;
    ui::CTrayIcon tray_;
    int m_bRecording = 0;
    int m_bScheduleRunning = 0;
    int m_nRecordState = kIdle;
    int recordingPage_ = 0;
    std::string outputPath_;
    QString deferredMessage_;
    bool failureShown_ = false;   // this recording's failure was told already
    bool listAfterStop_ = false;  // the stop asked for the recording list
    bool shutDown_ = false;
};
