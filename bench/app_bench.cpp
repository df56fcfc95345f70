// The recorder program as a user meets it: time from starting the process to its main window
// on the display, from the stop click to a closed file beside the same stop of a plain ffmpeg
// recording (the quit key to the end of the process), and the global shortcuts (Alt+S to a
// started recording, Alt+H to a closed file) beside the clicks that do the same, measured in one
// run.
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "EngineHost.h"
#include "MainWnd.h"
#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool HaveDisplay() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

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

void BM_StartToMainWindow(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    char home[] = "/tmp/capvane-app-bench-XXXXXX";
    const std::string root = ::mkdtemp(home);
    ::setenv("CAPVANE_HOME", root.c_str(), 1);
    // Not a first start: the guide would be timed too.
    std::system(("printf '[COMMON]\\nISINSTALLED=1\\n' > " + root + "/Capvane.ini").c_str());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atom->atom;
    free(atom);
    double total = 0;
    for (auto _ : state) {
        const std::string program = std::string(CAPVANE_BIN_DIR) + "/Capvane";
        const auto start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        while (!WindowMapped(c, rootWindow, pidAtom, pid) &&
               Clock::now() - start < std::chrono::seconds(20))
            ::usleep(2000);
        const double shown = Seconds(Clock::now() - start);
        state.SetIterationTime(shown);
        total += shown;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    xcb_disconnect(c);
    fs::remove_all(root);
    state.counters["start_to_window_s"] = total / state.iterations();
}
BENCHMARK(BM_StartToMainWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// A fresh program and user home, and the main window on the full-screen page, for one benchmark.
class Home {
  public:
    Home() {
        char home[] = "/tmp/capvane-app-bench-XXXXXX";
        root = ::mkdtemp(home);
        ::setenv("CAPVANE_HOME", (root + "/home").c_str(), 1);
        ::setenv("HOME", (root + "/user").c_str(), 1);
        fs::create_directories(root + "/user");
    }
    ~Home() { fs::remove_all(root); }
    std::string root;
};

class BenchWindow : public Home {
  public:
    BenchWindow() {
        window.Create(nullptr, "Quillo录屏软件");
        window.ShowWindow(true, true);
        QTest::qWaitForWindowExposed(&window);
        window.SelectPage(2);
    }
    ~BenchWindow() { window.Shutdown(); }
    EngineHost host;
    MainWnd window{&host};
};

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
            click("recbarbtnstop");
            while (window.IsBusy()) QTest::qWait(2);
            const double s = Seconds(Clock::now() - stop);
            state.SetIterationTime(s);
            ours += s;
            plain += PlainStop(bench.root + "/plain.mp4");
        }
    }
    const double n = double(state.iterations());
    state.counters["stop_to_file_s"] = ours / n;
    state.counters["stop_to_file_plain_s"] = plain / n;
    state.counters["stop_ratio"] = ours / plain;
}
BENCHMARK(BM_StopClickToClosedFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Real input through the X server, for the keys and the clicks alike; the time runs from the
// moment the input is in the server (xdotool has returned).
void Xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

void ClickOn(MainWnd& window, const char* name) {
    const QPoint p = window.FindControl(name).GetScreenPos().center();
    Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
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
            ClickOn(window, "recbarbtnstop");
            stopClick += Until(Clock::now(), saved);

            Xdotool({"key", "alt+s"});
            const double key = Until(Clock::now(), recording);
            startKey += key;
            state.SetIterationTime(key);
            QTest::qWait(2000);
            Xdotool({"key", "alt+h"});
            stopKey += Until(Clock::now(), saved);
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

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::CPaintManagerUI::Init();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    ui::CPaintManagerUI::SetResourcePath(skins);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
