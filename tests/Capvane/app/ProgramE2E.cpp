// The recorder program as a user starts it: one instance per user, the first-run guide once, an
// end request in the middle of a recording that still leaves a playable file, and a program
// killed in the middle of one whose file is finished and named at its next start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MarkerTools.h"
#include "MediaTools.h"
#include "ScheduledTasks.h"
#include "StartedPrograms.h"
#include "app/AppServices.h"
#include "app/MainWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProfileStore.h"
#include "recording/EngineHost.h"
#include "schedule/OptionScheduleHelper.h"
#include "settings/ModeSettings.h"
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
        programs_.KillAll();
        if (g_haveDisplay) TempHomeTest::TearDown();
    }

    // The program's main window is on the display.
    static bool WindowShown(pid_t pid) {
        const std::string command = "timeout 15 xdotool search --all --sync --onlyvisible --pid " +
                                    std::to_string(pid) + " --name Quillo >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Not a first start: the first-run guide would be shown first.
    void MarkInstalled(const std::string& home) {
        platform::IniFile(home + "/Capvane.ini").Write("COMMON", "ISINSTALLED", "1");
    }

    testsupport::StartedPrograms programs_;
};

TEST_F(ProgramE2E, SecondInstanceEndsAtOnceWithOne) {
    MarkInstalled(root_ + "/home");
    const std::string program = std::string(CAPVANE_BIN_DIR) + "/Capvane";
    const pid_t first = programs_.Start(program);
    ASSERT_TRUE(WindowShown(first));
    const pid_t second = programs_.Start(program);
    EXPECT_EQ(programs_.WaitExit(second, 10000), 1);
    // Another program home is another user's recorder.
    MarkInstalled(root_ + "/other");
    ::setenv("CAPVANE_HOME", (root_ + "/other").c_str(), 1);
    const pid_t other = programs_.Start(program);
    EXPECT_TRUE(WindowShown(other));
    ::kill(other, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(other, 10000), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(first, 10000), 0);
}

TEST_F(ProgramE2E, FirstRunGuideStartsOnceBesideTheRecorder) {
    // A copy of the recorder with a stand-in guide that notes each start.
    const std::string dir = root_ + "/bin";
    fs::create_directories(dir);
    fs::copy_file(std::string(CAPVANE_BIN_DIR) + "/Capvane", dir + "/Capvane");
    fs::create_directory_symlink(std::string(CAPVANE_BIN_DIR) + "/layout", dir + "/layout");
    const std::string starts = root_ + "/guide-starts";
    std::ofstream(dir + "/Tourlin") << "#!/bin/sh\necho started >> '" << starts << "'\n";
    fs::permissions(dir + "/Tourlin", fs::perms::owner_all);

    for (int run = 0; run < 2; ++run) {
        const pid_t pid = programs_.Start(dir + "/Capvane");
        ASSERT_TRUE(WindowShown(pid)) << "run " << run;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(programs_.WaitExit(pid, 10000), 0);
    }
    std::ifstream in(starts);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"started"});
    EXPECT_EQ(platform::IniFile(root_ + "/home/Capvane.ini").Read("COMMON", "ISINSTALLED"), "1");

    // A guide that is missing is skipped and not tried again.
    fs::remove(platform::ProfileStore::VolatileFile());
    fs::remove(platform::ProfileStore::PersistentFile());
    platform::IniFile(root_ + "/home/Capvane.ini").Write("COMMON", "ISINSTALLED", "0");
    fs::remove(dir + "/Tourlin");
    const pid_t pid = programs_.Start(dir + "/Capvane");
    ASSERT_TRUE(WindowShown(pid));
    ::kill(pid, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(pid, 10000), 0);
    EXPECT_EQ(AppServices::Instance().GuideMark(), AppServices::MarkState::kPresent);
}

// Guides that do not end well: one that never comes up, one that fails, one whose window goes
// while its process goes on. The main window shows within seconds all the same, and only the
// guide that was shown is not tried again.
struct GuideCase {
    const char* name;
    const char* rest;  // what the stand-in does after noting its start
    bool shown;
    friend void PrintTo(const GuideCase& c, std::ostream* os) { *os << c.name; }
};

class TroubledGuideE2E : public ProgramE2E, public testing::WithParamInterface<GuideCase> {};

TEST_P(TroubledGuideE2E, TheRecorderShowsAndOnlyAShownGuideIsNotTriedAgain) {
    const std::string dir = root_ + "/bin";
    fs::create_directories(dir);
    fs::copy_file(std::string(CAPVANE_BIN_DIR) + "/Capvane", dir + "/Capvane");
    fs::create_directory_symlink(std::string(CAPVANE_BIN_DIR) + "/layout", dir + "/layout");
    const std::string starts = root_ + "/guide-starts";
    std::string rest = GetParam().rest;
    if (const auto at = rest.find("@BIN@"); at != std::string::npos)
        rest.replace(at, 5, CAPVANE_BIN_DIR);
    std::ofstream(dir + "/Tourlin") << "#!/bin/sh\necho started >> '" << starts << "'\n"
                                    << rest << "\n";
    fs::permissions(dir + "/Tourlin", fs::perms::owner_all);

    for (int run = 0; run < 2; ++run) {
        const pid_t pid = programs_.Start(dir + "/Capvane");
        if (run == 0 && GetParam().shown) {
            // The real guide's window comes up, and goes from the screen without its process.
            const std::string unmap =
                "timeout 15 sh -c 'until g=$(pgrep -P " + std::to_string(pid) +
                " -x Tourlin); do sleep 0.1; done; xdotool search --sync --onlyvisible --pid $g "
                "--name Quillo windowunmap %@' >/dev/null 2>&1";
            EXPECT_EQ(std::system(unmap.c_str()), 0);
        }
        ASSERT_TRUE(WindowShown(pid)) << "run " << run;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(programs_.WaitExit(pid, 10000), 0);
    }
    std::ifstream in(starts);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    EXPECT_EQ(lines, GetParam().shown ? 1 : 2);
    EXPECT_EQ(AppServices::Instance().GuideMark(), GetParam().shown
                                                       ? AppServices::MarkState::kPresent
                                                       : AppServices::MarkState::kMissing);
}

INSTANTIATE_TEST_SUITE_P(Cases, TroubledGuideE2E,
                         testing::Values(GuideCase{"NeverComesUp", "exec sleep 600", false},
                                         GuideCase{"Fails", "exit 3", false},
                                         GuideCase{"WindowGoesWithoutItsProcess",
                                                   "exec '@BIN@/Tourlin'", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Children of this process that are still alive (but the test program's own bus daemon).
std::vector<std::string> LiveChildren() {
    std::vector<std::string> names;
    const std::string self = std::to_string(::getpid());
    const std::string bus = std::to_string(apptest::DesktopStandIns::Instance().BusPid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        if (!(stat >> pid >> comm >> state >> ppid)) continue;
        if (ppid == self && state != "Z" && pid != bus) names.push_back(comm);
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
    QTest::qWait(1500);
    const std::string file = window->OutputFile();
    window->FindControl<ui::CComboUI>("fscombovideofps").SelectItem(0, false);
    // What the end signals and the close command do.
    window->Quit();
    ASSERT_TRUE(apptest::WaitFor([&] { return !window->IsCreated(); }, 15000));
    window.reset();
    host.reset();
    EXPECT_EQ(apptest::StreamKinds(file), (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(testtools::Duration(file), 0.5);
    EXPECT_EQ(LiveChildren(), std::vector<std::string>{});
    EXPECT_EQ(ModeSettings(ModeSettings::kFullScreen).GetFps(), "15 fps");
}

// A visible window of `pid` called `name` that is `width` pixels wide, within 20 s.
bool WindowOf(pid_t pid, const std::string& name, int width) {
    const std::string command =
        "for i in $(seq 100); do for w in $(xdotool search --onlyvisible --pid " +
        std::to_string(pid) + " --name '" + name +
        "' 2>/dev/null); do xdotool getwindowgeometry --shell $w | grep -qx WIDTH=" +
        std::to_string(width) + " && exit 0; done; sleep 0.2; done; exit 1";
    return std::system(command.c_str()) == 0;
}

// The program killed (SIGKILL) in the middle of a full-screen recording with system sound: its
// recorder does not outlive it, and the next start finishes the file in its place and says so
// in a message; the file then plays with the marker colour and the tone of all but about its
// last second.
TEST_F(ProgramE2E, KilledDuringARecordingIsFinishedAndToldAtTheNextStart) {
    constexpr unsigned kMarker = 0xff00ff;
    constexpr double kToneDb = -30;
    enginetest::RootColour screen;
    ASSERT_TRUE(screen.Ok());
    screen.Set(kMarker);
    enginetest::TonePlayer tone("capvane_speaker");
    ASSERT_TRUE(tone.Ok());
    tone.StartAt(enginetest::Now());

    MarkInstalled(root_ + "/home");
    const std::string program = std::string(CAPVANE_BIN_DIR) + "/Capvane";
    const pid_t first = programs_.Start(program);
    ASSERT_TRUE(WindowShown(first));
    // The home page's "全屏录制" card (the 780 x 610 main window is laid out by its skin), then
    // the start shortcut; the full-screen page records the system sound by default.
    // The page has changed once most of the window has: far more pixels than the card's hover
    // colour alone changes.
    const auto screenNow = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    const QImage home = screenNow();
    ASSERT_TRUE(
        apptest::Xdotool({"search", "--onlyvisible", "--pid", QString::number(first), "--name",
                          "Quillo", "mousemove", "--window", "%1", "242", "346", "click", "1"}));
    ASSERT_TRUE(apptest::WaitFor(
        [&] {
            const QImage now = screenNow();
            int changed = 0;
            for (int y = 0; y < now.height(); y += 2)
                for (int x = 0; x < now.width(); x += 2)
                    changed += now.pixel(x, y) != home.pixel(x, y);
            return changed * 4 > 150000;
        },
        10000));
    ASSERT_TRUE(apptest::Xdotool({"key", "alt+s"}));
    ASSERT_TRUE(apptest::WaitFor([&] { return !apptest::FilesIn(saveFolder_).empty(); }, 15000));
    const auto started = std::chrono::steady_clock::now();
    QTest::qWait(5000);
    ASSERT_FALSE(testsupport::RecordersOf(first).empty());
    ::kill(first, SIGKILL);
    const double recorded =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(programs_.WaitExit(first, 10000), 128 + SIGKILL);
    EXPECT_TRUE(apptest::WaitFor([&] { return testsupport::RecordersOf(first).empty(); }, 5000))
        << testsupport::RecordersOf(first).size() << " recorder(s) left running";

    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = saveFolder_ + "/" + files[0];
    const pid_t second = programs_.Start(program);
    // The message box over the main window.
    EXPECT_TRUE(WindowOf(second, "msg", 400));
    const std::string told = "上次录制意外中断，已保存的内容已修复：" + file;
    EXPECT_TRUE(apptest::WaitFor(
        [&] {
            return testsupport::ReadFile(root_ + "/home/Logs/Capvane.log").find(told) !=
                   std::string::npos;
        },
        10000))
        << testsupport::ReadFile(root_ + "/home/Logs/Capvane.log");
    ::kill(second, SIGTERM);
    programs_.WaitExit(second, 10000);

    EXPECT_EQ(
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"})
            .output,
        "");
    const auto frames = enginetest::Frames(file);
    const double marked = enginetest::CountFrames(frames, kMarker) / 30.0;
    const double loud = enginetest::LoudSeconds(enginetest::Loudness(file), kToneDb);
    EXPECT_GT(marked, recorded - 1.5) << frames.size() << " frames, " << recorded << " s";
    EXPECT_GT(loud, recorded - 1.5) << recorded << " s";
}

// The program ended by SIGTERM in the middle of a scheduled task: it exits, the file it was
// recording decodes to its end, no recorder process is left, and the task file is as it was.
TEST_F(ProgramE2E, EndSignalDuringAScheduledTaskFinishesTheFileAndKeepsTheTasks) {
    const std::string home = root_ + "/home", videos = root_ + "/videos";
    MarkInstalled(home);
    fs::create_directories(videos);
    platform::IniFile(home + "/Capvane.ini").Write("COMMON", "SAVEPATH", videos);
    // A task from 4 s after the start for 20 s, and one tomorrow that must survive as well.
    const std::int64_t now = std::time(nullptr);
    const std::vector<ScheduleTask> tasks = {
        testsupport::MakeScheduleTask("信号", now + 4, 20, "全屏模式", "系统声音"),
        testsupport::MakeScheduleTask("明天", now + 86400, 20, "全屏模式", "系统声音")};
    std::string error;
    ASSERT_TRUE(OptionScheduleHelper(home + "/schedule.data").Save(tasks, error)) << error;
    auto bytes = [&] {
        std::ifstream in(home + "/schedule.data", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string stored = bytes();
    ASSERT_EQ(stored.size(), 2 * 577u);

    const pid_t pid = programs_.Start(std::string(CAPVANE_BIN_DIR) + "/Capvane");
    ASSERT_TRUE(WindowShown(pid));
    // Recording: the recorder's ffmpeg runs.
    ASSERT_TRUE(apptest::WaitFor([&] { return !testsupport::RecordersOf(pid).empty(); }, 20000));
    QTest::qWait(2000);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(pid, 20000), 0);
    EXPECT_EQ(testsupport::RecordersOf(pid), std::vector<std::string>{});
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(videos)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string file = files[0];
    EXPECT_EQ(apptest::StreamKinds(file), (std::vector<std::string>{"video", "audio"}));
    // Decoded to its end without a complaint: a file cut short would say so.
    const auto decoded =
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.output, "");
    const double seconds = testtools::Duration(file);
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 15.0);
    EXPECT_EQ(bytes(), stored);
}

// A full-screen task with system sound that starts 4 s after the program does (which runs on
// `display` when given) and lasts long past every check; the saved files go to root_/videos.
// Returns the program's pid once it records, or -1.
pid_t StartRecordingTask(testsupport::StartedPrograms& programs, const std::string& root,
                         const char* display = nullptr) {
    const std::string home = root + "/home", videos = root + "/videos";
    platform::IniFile(home + "/Capvane.ini").Write("COMMON", "ISINSTALLED", "1");
    fs::create_directories(videos);
    platform::IniFile(home + "/Capvane.ini").Write("COMMON", "SAVEPATH", videos);
    const std::int64_t now = std::time(nullptr);
    std::string error;
    if (!OptionScheduleHelper(home + "/schedule.data")
             .Save({testsupport::MakeScheduleTask("故障", now + 4, 120, "全屏模式", "系统声音")},
                   error))
        return -1;
    const std::string testDisplay = std::getenv("DISPLAY");
    if (display) ::setenv("DISPLAY", display, 1);
    const pid_t pid = programs.Start(std::string(CAPVANE_BIN_DIR) + "/Capvane");
    ::setenv("DISPLAY", testDisplay.c_str(), 1);
    return apptest::WaitFor([&] { return !testsupport::RecordersOf(pid).empty(); }, 30000) ? pid
                                                                                            : -1;
}

// The one file of `folder` once it holds a second of recording, or empty.
std::string RecordingAtOneSecond(const std::string& folder) {
    std::string file;
    apptest::WaitFor(
        [&] {
            const auto files = apptest::FilesIn(folder);
            if (files.size() != 1) return false;
            file = folder + "/" + files[0];
            return testtools::Duration(file) >= 1.0;
        },
        20000);
    return file;
}

// Whether `file` decodes to its end without a complaint.
bool PlaysToItsEnd(const std::string& file) {
    const auto decoded =
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    return decoded.exitCode == 0 && decoded.output.empty();
}

// The recorder process killed in the middle of a recording: the user is told in a message, the
// program stays up and idle with no recorder left, and the file plays to its end.
TEST_F(ProgramE2E, RecorderKilledMidRecordingIsToldAndTheFileKept) {
    const pid_t pid = StartRecordingTask(programs_, root_);
    ASSERT_GT(pid, 0);
    const std::string file = RecordingAtOneSecond(root_ + "/videos");
    ASSERT_FALSE(file.empty());
    for (const std::string& recorder : testsupport::RecordersOf(pid))
        ::kill(std::stoi(recorder), SIGKILL);
    EXPECT_TRUE(apptest::WaitFor(
        [&] {
            return testsupport::ReadFile(root_ + "/home/Logs/Capvane.log")
                       .find("recording ended by itself") != std::string::npos;
        },
        20000))
        << testsupport::ReadFile(root_ + "/home/Logs/Capvane.log");
    EXPECT_TRUE(WindowOf(pid, "msg", 400));
    EXPECT_TRUE(apptest::WaitFor([&] { return testsupport::RecordersOf(pid).empty(); }, 10000));
    EXPECT_EQ(programs_.WaitExit(pid, 0), -1) << "the program ended";
    EXPECT_TRUE(PlaysToItsEnd(file));
    EXPECT_GE(testtools::Duration(file), 1.0);
}

// The X server gone in the middle of a recording: the program ends without hanging and leaves
// no recorder behind, and its file plays to its end, finished by the next start if not before.
TEST_F(ProgramE2E, XServerGoneMidRecordingEndsTheProgramAndTheFileIsFinished) {
    // A display of this test's own, to take away.
    int number = 90;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string display = ":" + std::to_string(number);
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x720x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(apptest::WaitFor(
        [&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)); }, 10000));
    const pid_t pid = StartRecordingTask(programs_, root_, display.c_str());
    const std::string file = pid > 0 ? RecordingAtOneSecond(root_ + "/videos") : "";
    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(file.empty());
    EXPECT_NE(programs_.WaitExit(pid, 20000), -1) << "the program did not end";
    EXPECT_TRUE(apptest::WaitFor([&] { return testsupport::RecordersOf(pid).empty(); }, 10000))
        << testsupport::RecordersOf(pid).size() << " recorder(s) left running";

    if (!PlaysToItsEnd(file)) {
        // The next start (on the test display, with no task left) finishes it and says so.
        fs::remove(root_ + "/home/schedule.data");
        const pid_t next = programs_.Start(std::string(CAPVANE_BIN_DIR) + "/Capvane");
        const std::string told = "上次录制意外中断，已保存的内容已修复：" + file;
        EXPECT_TRUE(apptest::WaitFor(
            [&] {
                return testsupport::ReadFile(root_ + "/home/Logs/Capvane.log").find(told) !=
                       std::string::npos;
            },
            20000))
            << testsupport::ReadFile(root_ + "/home/Logs/Capvane.log");
        ::kill(next, SIGTERM);
        programs_.WaitExit(next, 10000);
    }
    EXPECT_TRUE(PlaysToItsEnd(file));
    EXPECT_GE(testtools::Duration(file), 1.0);
}

}  // namespace
