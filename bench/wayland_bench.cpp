// Processor time per recorded second of the Wayland screen source (the portal's PipeWire stream,
// PortalFrameSource) against the X11 feed's source (X11FrameSource), both through the engine's
// screen feed at 30 pictures a second, on the same picture: the stand-in monitor's colour bars at
// 1280x720, and the same bars drawn on the X display; on a still screen (the monitor sends its
// first picture and then nothing, as a compositor does while nothing changes; nothing is drawn on
// the X display) and on a busy one (a new picture 30 times a second on both: the monitor's
// buffers, the bars drawn again on the X display). Each source runs in a child of its own
// (its processor time counted alone, user + system) that feeds a reader discarding what it gets,
// for a short and a long run; what a recorded second costs, `<name>_cpu_per_s`, is the
// difference of the two runs' processor time over the difference of the seconds they fed (the
// start, the portal's questions included, cancels out). `portal_vs_x11` is the ratio (goal:
// 1.1 or less). The sources alternate in their order from round to round.
//
// Needs the X display of scripts/bench and the Wayland test session, which scripts/bench starts
// and names in CAPVANE_BENCH_WAYLAND_SESSION.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PatternColours.h"
#include "WaylandSession.h"
#include "engine/PortalFrameSource.h"
#include "engine/ScreenFeed.h"
#include "engine/X11FrameSource.h"
#include "platform/Fifo.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kShortSeconds = 2, kLongSeconds = 8;
constexpr const char* kFeedMode = "--feed";

// The child: the named source's pictures through the screen feed into a FIFO whose reader drops
// them, for `seconds`; prints the pictures fed. 0 when it fed.
int Feed(const std::string& kind, bool busy, double seconds, const std::string& folder) {
    std::unique_ptr<engine::FrameSource> source;
    if (kind == "x11") {
        source = engine::X11FrameSource::Open("", {0, 0, kWidth, kHeight}, false);
    } else {
        const char* session = std::getenv("CAPVANE_BENCH_WAYLAND_SESSION");
        if (!session || !testtools::WaylandSession::EnterFrom(session)) return 1;
        engine::PortalFrameSource::Options options;
        options.pointer = false;
        int rc = 0;
        source = engine::PortalFrameSource::Open(options, &rc);
        // Its first picture has come: on a still screen the monitor sends no more.
        testtools::WaylandSession::Still(!busy);
    }
    if (!source || source->Width() != kWidth || source->Height() != kHeight) return 1;
    platform::Fifo fifo;
    if (fifo.Create(folder, kind) != 0) return 1;
    const std::string path = fifo.Path();
    std::thread reader([path] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        static char buffer[1 << 16];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    });
    int result = 1;
    if (fifo.OpenWriter(20000) == 0) {
        engine::ScreenFeed feed(std::move(source), 30);
        if (feed.Start(std::move(fifo)) == engine::ScreenFeed::kOk) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const auto counts = feed.Count();
            feed.Stop();
            std::printf("%lld\n", static_cast<long long>(counts.frames));
            result = 0;
        }
    }
    reader.join();
    if (kind != "x11") testtools::WaylandSession::Still(false);
    return result;
}

struct Run {
    double cpu = 0;      // user + system seconds of the child
    double seconds = 0;  // what it fed, by its pictures
    bool ok = false;
};

Run Spawn(const std::string& kind, bool busy, double seconds, const fs::path& folder) {
    const std::string out = (folder / (kind + ".out")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string length = std::to_string(seconds);
        // The FIFO's folder is made by the FIFO itself, private.
        const std::string fifos = (folder / "fifo").string();
        ::execl(self.c_str(), self.c_str(), kFeedMode, kind.c_str(), busy ? "busy" : "still",
                length.c_str(), fifos.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
    Run r;
    r.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FILE* in = std::fopen(out.c_str(), "r");
    long long frames = 0;
    if (in) {
        if (std::fscanf(in, "%lld", &frames) != 1) frames = 0;
        std::fclose(in);
    }
    r.seconds = frames / 30.0;
    return r;
}

// The stand-in monitor's bars at the top left of the X display, for as long as the object lives
// (the window's background holds them, so the server redraws them itself); busy: drawn again 30
// times a second.
class X11Bars {
  public:
    explicit X11Bars(bool busy) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        const int screen = DefaultScreen(display_);
        const Window root = RootWindow(display_, screen);
        Pixmap bars = XCreatePixmap(display_, root, kWidth, kHeight,
                                    DefaultDepth(display_, screen));
        GC gc = XCreateGC(display_, bars, 0, nullptr);
        for (int i = 0; i < capvanetest::kPatternBarCount; ++i) {
            const auto& c = capvanetest::kPatternBars[i];
            XSetForeground(display_, gc, (c[0] << 16) | (c[1] << 8) | c[2]);
            const int x = i * kWidth / capvanetest::kPatternBarCount;
            const int next = (i + 1) * kWidth / capvanetest::kPatternBarCount;
            XFillRectangle(display_, bars, gc, x, 0, next - x, kHeight);
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixmap = bars;
        window_ = XCreateWindow(display_, root, 0, 0, kWidth, kHeight, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap,
                                &attributes);
        XMapRaised(display_, window_);
        XFreeGC(display_, gc);
        XFreePixmap(display_, bars);
        XSync(display_, False);
        if (busy)
            redraw_ = std::thread([this] {
                while (!stop_) {
                    XClearArea(display_, window_, 0, 0, 0, 0, False);
                    XFlush(display_);
                    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 30));
                }
            });
    }
    ~X11Bars() {
        stop_ = true;
        if (redraw_.joinable()) redraw_.join();
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool Shown() const { return display_ != nullptr; }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread redraw_;
};

void BM_PortalAgainstX11CpuPerRecordedSecond(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("CAPVANE_BENCH_WAYLAND_SESSION")) {
        state.SkipWithError("needs the X display and the Wayland test session of scripts/bench");
        return;
    }
    const bool busy = state.range(0) == 1;
    state.SetLabel(busy ? "busy screen" : "still screen");
    X11Bars bars(busy);
    if (!bars.Shown()) {
        state.SkipWithError("the X display does not answer");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / "capvane-wayland-bench";
    fs::create_directories(folder);
    ::setenv("CAPVANE_HOME", (folder / "home").c_str(), 1);
    const std::vector<std::string> kinds = {"portal", "x11"};
    struct Sums {
        double cpu[2] = {0, 0};
        double seconds[2] = {0, 0};
    };
    std::map<std::string, Sums> sums;
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kinds.size(); ++i) {
            const std::string& kind = kinds[(turn + i) % kinds.size()];
            for (const int run : {0, 1}) {
                const Run r = Spawn(kind, busy, run == 0 ? kShortSeconds : kLongSeconds, folder);
                if (!r.ok || r.seconds <= 0) {
                    state.SkipWithError((kind + " did not feed").c_str());
                    return;
                }
                sums[kind].cpu[run] += r.cpu;
                sums[kind].seconds[run] += r.seconds;
            }
        }
        ++turn;
    }
    auto rate = [&](const std::string& kind) {
        const Sums& s = sums[kind];
        return (s.cpu[1] - s.cpu[0]) / (s.seconds[1] - s.seconds[0]);
    };
    for (const std::string& kind : kinds) state.counters[kind + "_cpu_per_s"] = rate(kind);
    state.counters["portal_vs_x11"] = rate("portal") / rate("x11");
}
BENCHMARK(BM_PortalAgainstX11CpuPerRecordedSecond)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], kFeedMode) == 0)
        return Feed(argv[2], std::strcmp(argv[3], "busy") == 0, std::atof(argv[4]), argv[5]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
