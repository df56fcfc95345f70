#pragma once
// Shared pieces of the recorder's tests: a private program and user home per test, waiting
// while the event loop runs, catching the message boxes the window shows, running programs.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "app/MainWnd.h"
#include "platform/WindowMessages.h"
#include "recording/EngineHost.h"
#include "recording/RecordingOwner.h"

extern bool g_haveDisplay;

namespace apptest {

// A private program and user home per test (tests/support/TempHome.h).
using TempHomeTest = testsupport::TempHomeTest;

// The main window shown on the test display with its own engine (the machine's, or `factory`'s
// with `devices` listing what it has), its mode pages and shortcuts made; skipped without a
// display. A test opens it from its SetUp, after TempHomeTest::SetUp.
class MainWindowTest : public TempHomeTest {
  protected:
    void OpenWindow(EngineHost::Factory factory = EngineHost::MakeSystemEngine,
                    DevicePresence::Lister devices = DevicePresence::SystemLister());
    void TearDown() override;
    // Clicks a shown control of the window (or of `in`).
    void Click(const char* name, ui::WindowImplBase* in = nullptr);
    void Choose(const char* combo, const char* item);
    // Clicks a button of the recording bar, shown for good first (as its tray icon does).
    void ClickBar(const char* name);
    bool WaitState(int state, int ms = 15000);
    bool WaitRecording() { return WaitState(MainWnd::kRecording); }
    // The recording is over and its file closed.
    bool WaitSaved();

    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

// Holds the engine thread in a job until opened (or until the watchdog gives up, so a test that
// waits on the engine by mistake fails instead of hanging).
class EngineLatch {
  public:
    // Returns once the engine thread is held.
    void Hold(EngineHost& host);
    void Open();
    // The watchdog opened it: something waited for the engine.
    bool TimedOut();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, open_ = false, timedOut_ = false;
};

// An engine without devices and without a recorder of its own (no system-sound pipe).
EngineHost::Factory DevicelessEngine();

// A recording owner that keeps what the facade told it.
class OwnerLog : public RecordingOwner {
  public:
    bool IsScheduleRunning() const override { return schedule; }
    void ClearScheduleRunning() override { schedule = false; }
    ThreadPipes* PipeReader() const override { return nullptr; }
    void EndByTime() override {}
    void OnRecordingStarted(const StartAnswer& answer) override { started.push_back(answer); }
    void OnRecordingStopped(const StopAnswer& answer) override { stopped.push_back(answer); }
    void OnRecorderFailed(const std::string& words) override { failures.push_back(words); }
    void OnRecordingNotice(const std::string& text) override { notices.push_back(text); }
    bool schedule = false;
    std::vector<StartAnswer> started;
    std::vector<StopAnswer> stopped;
    std::vector<std::string> failures;
    std::vector<std::string> notices;
};

// Another thread posting a task to `window` every 2 ms; Handled() counts those that ran, which
// they do only when the window's thread is free to handle its events.
class TaskPulse {
  public:
    explicit TaskPulse(platform::WindowHandle window);
    ~TaskPulse();
    int Handled() const { return *handled_; }

  private:
    // Shared with the tasks, which may outlive this object in the window's queue.
    std::shared_ptr<std::atomic<int>> handled_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the event loop until `done` holds or `ms` pass; the result of `done`.
bool WaitFor(const std::function<bool()>& done, int ms);

// Answers every message box the program shows (closing it) and keeps its text.
class MessageCatcher {
  public:
    MessageCatcher();
    ~MessageCatcher();
    const QStringList& Texts() const { return texts_; }

  private:
    QTimer timer_;
    QStringList texts_;
};

// The stream kinds ("video", "audio") of a media file, by ffprobe.
std::vector<std::string> StreamKinds(const std::string& file);

// The files in `folder` (names only), without "tmplogs.log".
std::vector<std::string> FilesIn(const std::string& folder);

// The desktop the recorder talks to, stood in for: an `xdg-open` first on PATH that notes how it
// was started, and a private session bus (a dbus-daemon of our own). Made once per process by
// the test program's main, before anything opens a file or looks for the bus; the daemon ends
// with the process.
class DesktopStandIns {
  public:
    static DesktopStandIns& Instance();
    // One entry per start of xdg-open: the number of its arguments, a tab, its first argument.
    std::vector<std::string> Opened() const;
    const std::string& BusAddress() const { return busAddress_; }
    // The bus daemon: a child of the test process that is none of the program's.
    pid_t BusPid() const { return busPid_; }

  private:
    DesktopStandIns();
    ~DesktopStandIns();
    std::string dir_;
    std::string busAddress_;
    pid_t busPid_ = -1;
};

}  // namespace apptest
