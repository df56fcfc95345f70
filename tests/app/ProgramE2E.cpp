// The recorder program as a user starts it: one instance per user, the first-run guide once, and
// an end request in the middle of a recording that still leaves a playable file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppServices.h"
#include "AppTestSupport.h"
#include "EngineHost.h"
#include "MainWnd.h"
#include "MediaTools.h"
#include "ModeSettings.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProfileStore.h"
#include "ui/CComboUI.h"

namespace {

namespace fs = std::filesystem;

class ProgramE2E : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
    }
    void TearDown() override {
        // Any child a test left running is killed and reaped, so no recorder outlives its test or
        // lingers as a zombie.
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // SetUp skips before the base sets up its home, so the base teardown runs only when there
        // is a display.
        if (g_haveDisplay) TempHomeTest::TearDown();
    }

    pid_t Start(const std::string& program) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        running_.push_back(pid);
        return pid;
    }
    // The exit status, or -1 when it did not exit within `ms`.
    int WaitExit(pid_t pid, int ms) {
        // Polls without blocking every 20 ms, so ms = 10000 allows about 501 tries; a death by
        // signal is reported as 128 plus the signal number, for example 137 for SIGKILL.
        for (int waited = 0; waited <= ms; waited += 20) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Already reaped, so TearDown must not wait on it again.
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20000);
        }
        return -1;
    }
    // The program's main window is on the display.
    static bool WindowShown(pid_t pid) {
        // --sync makes xdotool wait until a visible window of that process named Quillo appears,
        // and timeout caps the wait at 15 seconds; the status is 0 only when such a window was
        // found.
        const std::string command = "timeout 15 xdotool search --all --sync --onlyvisible --pid " +
                                    std::to_string(pid) + " --name Quillo >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    void MarkInstalled() {
        // With ISINSTALLED at 1 the program treats its first run as done, as the guide test shows,
        // so no guide is started.
        platform::IniFile(root_ + "/home/Capvane.ini").Write("COMMON", "ISINSTALLED", "1");
    }

    std::vector<pid_t> running_;
};

TEST_F(ProgramE2E, SecondInstanceEndsAtOnceWithOne) {
    MarkInstalled();
    const std::string program = std::string(CAPVANE_BIN_DIR) + "/Capvane";
    const pid_t first = Start(program);
    ASSERT_TRUE(WindowShown(first));
    const pid_t second = Start(program);
    // A second copy on the same home must end by itself with status 1 while the first keeps
    // running.
    EXPECT_EQ(WaitExit(second, 10000), 1);
    // Another program home is another user's recorder.
    ::setenv("CAPVANE_HOME", (root_ + "/other").c_str(), 1);
    const pid_t other = Start(program);
    EXPECT_TRUE(WindowShown(other));
    ::kill(other, SIGTERM);
    EXPECT_EQ(WaitExit(other, 10000), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(WaitExit(first, 10000), 0);
}

TEST_F(ProgramE2E, FirstRunGuideStartsOnceBesideTheRecorder) {
    // A copy of the recorder with a stand-in guide that notes each start.
    const std::string dir = root_ + "/bin";
    fs::create_directories(dir);
    // A private copy of the binary, so the guide is looked for beside it in this folder; the
    // layout folder is linked in for its skins.
    fs::copy_file(std::string(CAPVANE_BIN_DIR) + "/Capvane", dir + "/Capvane");
    fs::create_directory_symlink(std::string(CAPVANE_BIN_DIR) + "/layout", dir + "/layout");
    const std::string starts = root_ + "/guide-starts";
    std::ofstream(dir + "/Tourlin") << "#!/bin/sh\necho started >> '" << starts << "'\n";
    // owner_all makes the script executable; each start appends one "started" line.
    fs::permissions(dir + "/Tourlin", fs::perms::owner_all);

    for (int run = 0; run < 2; ++run) {
        const pid_t pid = Start(dir + "/Capvane");
        ASSERT_TRUE(WindowShown(pid)) << "run " << run;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitExit(pid, 10000), 0);
    }
    std::ifstream in(starts);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Two runs but one line: the guide starts only on the first run, after which ISINSTALLED reads
    // 1.
    EXPECT_EQ(lines, std::vector<std::string>{"started"});
    EXPECT_EQ(platform::IniFile(root_ + "/home/Capvane.ini").Read("COMMON", "ISINSTALLED"), "1");

    // A guide that is missing is skipped and not tried again.
    fs::remove(platform::ProfileStore::VolatileFile());
    // With the profile files gone and ISINSTALLED back at 0, the next start is a first run again,
    // this time with no guide present.
    fs::remove(platform::ProfileStore::PersistentFile());
    platform::IniFile(root_ + "/home/Capvane.ini").Write("COMMON", "ISINSTALLED", "0");
    fs::remove(dir + "/Tourlin");
    const pid_t pid = Start(dir + "/Capvane");
    ASSERT_TRUE(WindowShown(pid));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid, 10000), 0);
    EXPECT_EQ(AppServices::Instance().GuideMark(), AppServices::MarkState::kPresent);
}

// Children of this process that are still alive.
std::vector<std::string> LiveChildren() {
    std::vector<std::string> names;
    const std::string self = std::to_string(::getpid());
    // An entry that is not a process has no readable stat, so the failed read skips it.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(stat >> pid >> comm >> state >> ppid)) continue;
        if (ppid == self && state != "Z") names.push_back(comm);
    }
    return names;
}

TEST_F(ProgramE2E, ClosingDuringARecordingFinishesTheFile) {
    auto host = std::make_unique<EngineHost>();
    auto window = std::make_unique<MainWnd>(host.get());
    ASSERT_TRUE(window->Create(nullptr, "Quillo录屏软件"));
    window->ShowWindow(true, true);
    window->SelectPage(2);
    QWidget* record = window->FindControl("fsbtnrec").Widget();
    QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
    ASSERT_TRUE(
        apptest::WaitFor([&] { return window->RecordState() == MainWnd::kRecording; }, 15000));
    // Lets about 1.5 seconds of media reach the file, so the later check for more than 0.5 seconds
    // has margin.
    QTest::qWait(1500);
    const std::string file = window->OutputFile();
    // Changes the frame-rate combo during the recording without notification; the last check
    // expects quitting to have saved it as "15 fps".
    window->FindControl<ui::CComboUI>("fscombovideofps").SelectItem(0, false);
    // What the end signals and the close command do.
    window->Quit();
    ASSERT_TRUE(apptest::WaitFor([&] { return !window->IsCreated(); }, 15000));
    window.reset();
    // The window goes before the host, because it holds the host's raw pointer.
    host.reset();
    EXPECT_EQ(apptest::StreamKinds(file), (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(testtools::Duration(file), 0.5);
    // No recorder or other child may outlive the window.
    EXPECT_EQ(LiveChildren(), std::vector<std::string>{});
    EXPECT_EQ(ModeSettings(ModeSettings::kFullScreen).GetFps(), "15 fps");
}

}  // namespace
