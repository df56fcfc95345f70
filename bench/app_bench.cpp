// The recorder program as a user meets it: time from starting the process to its main window
// on the display beside a minimal Qt program's, with where the time goes; from the stop click to
// a closed file beside the same stop of a plain ffmpeg recording (the quit key to the end of the
// process); and the global shortcuts (Alt+S to a started recording, the countdown included,
// Alt+H to a closed file) beside the clicks that do the same (the record button, the recording
// bar's stop); and the end signal in the middle of a scheduled task to the end of the process
// beside the same signal to the idle program; each measured in one run.
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "RecorderBenchMain.h"
#include "ScheduledTasks.h"
#include "StartedPrograms.h"
#include "TempHome.h"
#include "app/MainWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/EngineHost.h"
#include "schedule/OptionScheduleHelper.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A mapped top-level window whose _NET_WM_PID is `pid`.
bool WindowMapped(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, pid_t pid) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* attr =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool mapped = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attr);
        if (!mapped) continue;
        auto* prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (prop && xcb_get_property_value_length(prop) == 4)
            found = *static_cast<uint32_t*>(xcb_get_property_value(prop)) == uint32_t(pid);
        free(prop);
    }
    free(tree);
    return found;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// CLOCK_MONOTONIC in nanoseconds, the clock the recorder's start-up trace uses.
long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Start {
    double shown = -1;                    // seconds from fork to the mapped window
    std::map<std::string, double> marks;  // the recorder's phases, seconds from fork
};

// Starts `program` with the start-up trace on, waits until its window is mapped (at most 20 s),
// lets it paint, ends it and reads what it traced.
Start TimeStart(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom,
                const std::string& program) {
    Start result;
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return result;
    const long long forked = MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::setenv("CAPVANE_STARTUP_TRACE", "1", 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    while (!WindowMapped(c, root, pidAtom, pid) && MonotonicNs() - forked < 20000000000LL)
        ::usleep(1000);
    result.shown = (MonotonicNs() - forked) / 1e9;
    ::usleep(300000);  // its first paint, and the engine's start behind it
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::string trace;
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) trace.append(buf, size_t(n));
    ::close(err[0]);
    std::istringstream lines(trace);
    for (std::string word, phase; lines >> word;) {
        if (word != "capvane-startup") continue;
        long long at = 0;
        lines >> phase >> at;
        result.marks[phase] = (at - forked) / 1e9;
    }
    return result;
}

// The recorder's start to its main window on the display, beside the same for the least a Qt
// program does to show a window with Chinese text (MinimalQtWindow), alternating, in one run.
// Counters, medians of the iterations: both times, their ratio, and where the recorder's time
// goes (seconds from its start to the end of each phase: main = its libraries loaded; settings;
// qt = the application, fonts and theme; window = made from its skin; shown; painted = its first
// paint done, after which the engine and the mode pages follow).
void BM_StartToMainWindow(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    testsupport::TempHome home;
    // Not a first start: the guide would be timed too.
    platform::IniFile(home.HomeFile("Capvane.ini")).Write("COMMON", "ISINSTALLED", "1");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atom->atom;
    free(atom);
    const std::string capvane = std::string(CAPVANE_BIN_DIR) + "/Capvane";
    const std::string minimal = std::string(CAPVANE_BIN_DIR) + "/MinimalQtWindow";
    TimeStart(c, rootWindow, pidAtom, capvane);  // warms the page cache for both
    TimeStart(c, rootWindow, pidAtom, minimal);
    // Medians: on a shared machine a start now and then waits for the processor.
    std::vector<double> ours, least, ratios;
    std::map<std::string, std::vector<double>> phases;
    for (auto _ : state) {
        const Start a = TimeStart(c, rootWindow, pidAtom, minimal);
        const Start b = TimeStart(c, rootWindow, pidAtom, capvane);
        state.SetIterationTime(b.shown);
        least.push_back(a.shown);
        ours.push_back(b.shown);
        ratios.push_back(b.shown / a.shown);
        for (const auto& [phase, at] : b.marks) phases[phase].push_back(at);
    }
    xcb_disconnect(c);
    state.counters["start_to_window_s"] = Median(ours);
    state.counters["minimal_qt_s"] = Median(least);
    state.counters["start_ratio"] = Median(ratios);
    for (auto& [phase, at] : phases) state.counters["at_" + phase + "_s"] = Median(at);
}
BENCHMARK(BM_StartToMainWindow)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// A plain ffmpeg recording of the same screen and sound, ended by the quit key.
double PlainStop(const std::string& file) {
    const std::string command =
        "(sleep 3; printf q) | ffmpeg -nostats -loglevel error -y -f x11grab -framerate 30 -i " +
        platform::X11Display() +
        " -f pulse -i default -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + file;
    // The stop is timed from the quit key: the whole run minus the three recorded seconds.
    const auto start = Clock::now();
    std::system(command.c_str());
    return Seconds(Clock::now() - start) - 3.0;
}

void BM_StopClickToClosedFile(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    double ours = 0, plain = 0;
    {
        BenchWindow bench;
        MainWnd& window = bench.window;
        auto click = [&](const char* name) {
            QWidget* w = window.FindControl(name).Widget();
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        };
        for (auto _ : state) {
            click("fsbtnrec");
            while (window.RecordState() != MainWnd::kRecording) QTest::qWait(5);
            QTest::qWait(3000);
            const auto stop = Clock::now();
            window.StopActive(true);  // what the recording bar's stop does
            while (window.IsBusy()) QTest::qWait(2);
            const double s = Seconds(Clock::now() - stop);
            state.SetIterationTime(s);
            ours += s;
            plain += PlainStop(bench.home.Root() + "/plain.mp4");
        }
    }
    const double n = double(state.iterations());
    state.counters["stop_to_file_s"] = ours / n;
    state.counters["stop_to_file_plain_s"] = plain / n;
    state.counters["stop_ratio"] = ours / plain;
}
BENCHMARK(BM_StopClickToClosedFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The recorder (in the program home of $CAPVANE_HOME) started, its window mapped (at most 20 s).
pid_t StartRecorder(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom) {
    const std::string program = std::string(CAPVANE_BIN_DIR) + "/Capvane";
    const auto forked = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    while (!WindowMapped(c, root, pidAtom, pid) && Clock::now() - forked < std::chrono::seconds(20))
        ::usleep(1000);
    return pid;
}

// Seconds from SIGTERM to the end of the process.
double QuitToExit(pid_t pid) {
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return Seconds(Clock::now() - signalled);
}

// SIGTERM to the recorder in the middle of a scheduled task (its file is finished before the
// process ends) beside the same signal to the idle recorder, alternating, in one run. Counters,
// means: both times and their ratio.
void BM_QuitMidTaskToExit(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    testsupport::TempHome home;
    const std::string videos = home.Root() + "/videos";
    fs::create_directories(videos);
    platform::IniFile ini(home.HomeFile("Capvane.ini"));
    ini.Write("COMMON", "ISINSTALLED", "1");
    ini.Write("COMMON", "SAVEPATH", videos);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atom->atom;
    free(atom);
    const OptionScheduleHelper schedule(home.HomeFile("schedule.data"));
    double busy = 0, idle = 0;
    for (auto _ : state) {
        std::string error;
        schedule.Save({}, error);
        pid_t pid = StartRecorder(c, rootWindow, pidAtom);
        ::usleep(1500000);  // the engine started behind the window
        idle += QuitToExit(pid);

        schedule.Save({testsupport::MakeScheduleTask("bench", std::time(nullptr) + 3, 60,
                                                     "全屏模式", "系统声音")},
                      error);
        pid = StartRecorder(c, rootWindow, pidAtom);
        // Recording: the recorder's ffmpeg runs; then a moment of it.
        const auto started = Clock::now();
        while (testsupport::RecordersOf(pid).empty() &&
               Clock::now() - started < std::chrono::seconds(20))
            ::usleep(10000);
        ::usleep(1500000);
        const double s = QuitToExit(pid);
        state.SetIterationTime(s);
        busy += s;
        fs::remove_all(videos);
        fs::create_directories(videos);
    }
    xcb_disconnect(c);
    const double n = double(state.iterations());
    state.counters["quit_mid_task_s"] = busy / n;
    state.counters["quit_idle_s"] = idle / n;
    state.counters["quit_ratio"] = busy / idle;
}
BENCHMARK(BM_QuitMidTaskToExit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Real input through the X server, for the keys and the clicks alike; the time runs from the
// moment the input is in the server (xdotool has returned).
void Xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

void ClickOn(ui::WindowImplBase& window, const char* name) {
    const QPoint p = window.FindControl(name).GetScreenPos().center();
    Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
}

// The recording bar's stop, the bar shown for good first (as its tray icon's double click does).
void ClickBarStop(MainWnd& window) {
    MediaControl* bar = window.RecordingBar();
    if (!bar) return;
    if (!bar->isVisible()) bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    (void)QTest::qWaitForWindowExposed(bar);
    ClickOn(*bar, "mcbtnstop");
}

// Seconds until `done` holds, the event loop running.
template <class Done>
double Until(Clock::time_point from, Done done) {
    while (!done() && Clock::now() - from < std::chrono::seconds(30)) QTest::qWait(1);
    return Seconds(Clock::now() - from);
}

void BM_ShortcutsBesideClicks(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    double startClick = 0, startKey = 0, stopClick = 0, stopKey = 0;
    {
        BenchWindow bench;
        MainWnd& window = bench.window;
        auto recording = [&] { return window.RecordState() == MainWnd::kRecording; };
        auto saved = [&] { return !window.IsRecording() && !window.IsBusy(); };
        for (auto _ : state) {
            ClickOn(window, "fsbtnrec");
            startClick += Until(Clock::now(), recording);
            QTest::qWait(2000);
            ClickBarStop(window);
            stopClick += Until(Clock::now(), saved);
            (void)QTest::qWaitForWindowExposed(&window);

            Xdotool({"key", "alt+s"});
            const double key = Until(Clock::now(), recording);
            startKey += key;
            state.SetIterationTime(key);
            QTest::qWait(2000);
            Xdotool({"key", "alt+h"});
            stopKey += Until(Clock::now(), saved);
            (void)QTest::qWaitForWindowExposed(&window);
        }
    }
    const double n = double(state.iterations());
    state.counters["start_click_s"] = startClick / n;
    state.counters["start_key_s"] = startKey / n;
    state.counters["start_key_ratio"] = startKey / startClick;
    state.counters["stop_click_s"] = stopClick / n;
    state.counters["stop_key_s"] = stopKey / n;
    state.counters["stop_key_ratio"] = stopKey / stopClick;
}
BENCHMARK(BM_ShortcutsBesideClicks)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunRecorderBenchmarks(argc, argv); }
