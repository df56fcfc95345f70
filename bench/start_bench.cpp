// The start path as a user meets it, measured in one run beside plain ffmpeg:
// - from the end of the countdown to the first recorded frame, beside the launch of a plain
//   ffmpeg recording to its first frame;
// - from the region button to the selector on the screen, beside showing a bare full-screen
//   window;
// - from a scheduled task's due time to its first recorded frame, beside the record button's
//   click (and the end of its countdown) to the first frame of the same recording.
// A clock drawn into the root window's own colour (which the X server repaints at once) dates
// the first frame: each recorded picture says when it was taken.
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchWindow.h"
#include "RecorderBenchMain.h"
#include "ScheduledTasks.h"
#include "TempHome.h"
#include "app/MainWnd.h"
#include "platform/Paths.h"
#include "recording/EngineHost.h"
#include "region/RegionSelectWnd.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/X11Window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The root window's colour tells the milliseconds since the clock's start in steps of 10 ms:
// four bits per channel, each level 16 apart, so the encoder's rounding never changes a digit.
class RootClock {
  public:
    RootClock() : start_(Clock::now()) {
        thread_ = std::thread([this] {
            xcb_connection_t* c = xcb_connect(nullptr, nullptr);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            while (!stop_) {
                const uint32_t pixel = Encode(Ms(Clock::now()));
                xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &pixel);
                xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
                xcb_flush(c);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const uint32_t black = screen->black_pixel;
            xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &black);
            xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
            xcb_flush(c);
            xcb_disconnect(c);
        });
    }
    ~RootClock() {
        stop_ = true;
        thread_.join();
    }
    double Ms(Clock::time_point t) const {
        return std::chrono::duration<double, std::milli>(t - start_).count();
    }
    static uint32_t Encode(double ms) {
        const auto ticks = static_cast<uint32_t>(ms / 10);
        auto level = [](uint32_t digit) { return (digit & 15) * 16 + 8; };
        return level(ticks) << 16 | level(ticks >> 4) << 8 | level(ticks >> 8);
    }
    // The milliseconds a recorded colour stands for (within the clock's 41 s).
    static double Decode(int r, int g, int b) {
        return 10.0 * (r / 16 + (g / 16) * 16 + (b / 16) * 256);
    }

  private:
    Clock::time_point start_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The clock reading of the first picture of `file`, taken near the screen's bottom-right corner
// (where no window of ours is).
double FirstFrameMs(const std::string& file) {
    const std::string command =
        "ffmpeg -v error -i '" + file +
        "' -vf crop=2:2:1900:1060 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    unsigned char px[12] = {};
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::fread(px, 1, sizeof px, p);
        ::pclose(p);
    }
    return RootClock::Decode(px[0], px[1], px[2]);
}

void BM_CountdownEndToFirstFrame(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    double ours = 0, plain = 0;
    {
        BenchWindow bench;
        MainWnd& window = bench.window;
        const std::string root = bench.home.Root();
        SettingsStore().SetShowMouse(false);
        window.FindControl<ui::CComboUI>("fscombosysaudio").SelectItem(1, false);
        for (auto _ : state) {
            RootClock clock;
            double countdownEnd = 0;
            // The countdown's last tick closes it; the clock reads that moment.
            QTimer::singleShot(100, [&] {
                if (FlashStartRecWnd* countdown = window.Starter().Countdown())
                    QObject::connect(countdown, &QWidget::destroyed,
                                     [&] { countdownEnd = clock.Ms(Clock::now()); });
            });
            window.StartFromPage();
            while (window.RecordState() != MainWnd::kRecording) QTest::qWait(5);
            QTest::qWait(1500);
            window.StopActive(false);
            while (window.IsBusy()) QTest::qWait(5);
            const double s = (FirstFrameMs(window.OutputFile()) - countdownEnd) / 1000;
            state.SetIterationTime(std::max(s, 0.0));
            ours += s;

            // Plain ffmpeg: launched at a clock reading, its first picture read the same way.
            const std::string file = root + "/plain.mp4";
            const double launch = clock.Ms(Clock::now());
            std::system(("ffmpeg -nostats -loglevel error -y -f x11grab -framerate 30 -i " +
                         platform::X11Display() +
                         " -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + file)
                            .c_str());
            plain += (FirstFrameMs(file) - launch) / 1000;
        }
    }
    const double n = double(state.iterations());
    state.counters["countdown_to_frame_s"] = ours / n;
    state.counters["launch_to_frame_plain_s"] = plain / n;
    state.counters["frame_ratio"] = ours / plain;
}
BENCHMARK(BM_CountdownEndToFirstFrame)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Until the X server has the window on the screen.
double UntilViewable(QWidget* w, Clock::time_point from) {
    while (ui::x11::IsOffScreen(w->winId()) && Clock::now() - from < std::chrono::seconds(5))
        QTest::qWait(1);
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_RegionButtonToSelector(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    double ours = 0, bare = 0;
    {
        BenchWindow bench(0);
        MainWnd& window = bench.window;
        for (auto _ : state) {
            window.SelectPage(0);
            window.ShowWindow(true, true);
            QTest::qWait(200);
            QWidget* button = window.FindControl("RegionRecord").Widget();
            const auto start = Clock::now();
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            const double s = UntilViewable(window.Region().Selector(), start);
            state.SetIterationTime(s);
            ours += s;
            QTest::keyClick(window.Region().Selector(), Qt::Key_Escape);
            QTest::qWait(200);

            QWidget plainWindow;
            plainWindow.setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
            plainWindow.setGeometry(QApplication::primaryScreen()->geometry());
            const auto bareStart = Clock::now();
            plainWindow.show();
            bare += UntilViewable(&plainWindow, bareStart);
        }
    }
    const double n = double(state.iterations());
    state.counters["button_to_selector_s"] = ours / n;
    state.counters["bare_window_s"] = bare / n;
    state.counters["selector_ratio"] = ours / bare;
}
BENCHMARK(BM_RegionButtonToSelector)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The root clock's reading at the wall-clock second `epochSeconds`.
double ClockAtEpoch(const RootClock& clock, std::int64_t epochSeconds) {
    const auto wall = std::chrono::system_clock::now();
    const double now = clock.Ms(Clock::now());
    const double wallMs =
        std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
    return now + (double(epochSeconds) * 1000 - wallMs);
}

// The full-screen page's recording started by a scheduled task, beside the same started with
// the record button. Counters, means: due time → first frame, click → first frame (the
// countdown included), countdown end → first frame, and the due time's ratios to both.
void BM_ScheduledDueToFirstFrame(benchmark::State& state) {
    if (!HaveDisplay()) {
        state.SkipWithError("needs the test display (scripts/bench)");
        return;
    }
    double due = 0, click = 0, countdown = 0;
    {
        BenchWindow bench;
        MainWnd& window = bench.window;
        SettingsStore().SetShowMouse(false);
        window.FindControl<ui::CComboUI>("fscombosysaudio").SelectItem(1, false);
        auto waitSaved = [&] {
            while (window.RecordState() != MainWnd::kRecording) QTest::qWait(5);
            while (window.IsRecording() || window.IsBusy() || window.IsScheduleRunning())
                QTest::qWait(5);
        };
        for (auto _ : state) {
            RootClock clock;
            const std::int64_t start = std::time(nullptr) + 2;
            std::uint64_t id = 0;
            std::string error;
            window.Schedule().Add(
                testsupport::MakeScheduleTask("bench", start, 2, "全屏模式", "静音"),
                std::time(nullptr), id, error);
            const double dueMs = ClockAtEpoch(clock, start);
            waitSaved();
            const double s = (FirstFrameMs(window.OutputFile()) - dueMs) / 1000;
            state.SetIterationTime(std::max(s, 0.0));
            due += s;
            window.Schedule().Remove(id, error);

            window.ShowWindow(true, true);
            window.SelectPage(2);
            QTest::qWait(200);
            double countdownEnd = 0;
            QTimer::singleShot(100, [&] {
                if (FlashStartRecWnd* c = window.Starter().Countdown())
                    QObject::connect(c, &QWidget::destroyed,
                                     [&] { countdownEnd = clock.Ms(Clock::now()); });
            });
            QWidget* button = window.FindControl("fsbtnrec").Widget();
            const double clicked = clock.Ms(Clock::now());
            // Returns once the countdown is over.
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            while (window.RecordState() != MainWnd::kRecording) QTest::qWait(5);
            QTest::qWait(1500);
            window.StopActive(false);
            while (window.IsBusy()) QTest::qWait(5);
            const double first = FirstFrameMs(window.OutputFile());
            click += (first - clicked) / 1000;
            countdown += (first - countdownEnd) / 1000;
        }
    }
    const double n = double(state.iterations());
    state.counters["due_to_frame_s"] = due / n;
    state.counters["click_to_frame_s"] = click / n;
    state.counters["countdown_end_to_frame_s"] = countdown / n;
    state.counters["due_vs_click_ratio"] = due / click;
    state.counters["due_vs_countdown_end_ratio"] = due / countdown;
}
BENCHMARK(BM_ScheduledDueToFirstFrame)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunRecorderBenchmarks(argc, argv); }
