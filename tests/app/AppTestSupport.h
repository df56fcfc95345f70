#pragma once
// Shared pieces of the recorder's tests: a private program and user home per test, waiting
// while the event loop runs, catching the message boxes the window shows, running programs.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

extern bool g_haveDisplay;

namespace apptest {

// CAPVANE_HOME, HOME (and with it the videos folder) in a fresh folder for one test.
class TempHomeTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string root_;
    std::string saveFolder_;  // where recordings go by default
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

// The stream kinds ("video", "audio") of a media file and its duration in seconds, by ffprobe.
std::vector<std::string> StreamKinds(const std::string& file);
double DurationSeconds(const std::string& file);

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
