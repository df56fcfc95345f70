// The recording list over a folder of 500 recordings, as a user opens it: the time from the
// window's creation to all 500 rows in the list (names, sizes and dates), to the rows in view
// drawn with their controls, and to every length filled in, and the longest the window stops
// answering meanwhile (the longest gap between ticks of a 10 ms timer, the creation included),
// beside ffprobe reading the lengths of the same files one after the other, in one run.
//
// Run it through scripts/bench (the test display); it also runs offscreen.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RecorderBenchMain.h"
#include "library/MediaInfoPool.h"
#include "library/VideoList.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecordings = 500;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A save folder of kRecordings short recordings named by their start time.
std::string MakeFolder(const std::string& root) {
    const std::string folder = root + "/videos";
    fs::create_directories(folder);
    const std::string first = folder + "/20260101000000.mp4";
    std::system(("ffmpeg -hide_banner -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 "
                 "-c:v mpeg4 " +
                 first + " </dev/null")
                    .c_str());
    for (int i = 1; i < kRecordings; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/2026%02d%02d%06d.mp4", 1 + i / 28 % 12, 1 + i % 28, i);
        fs::copy_file(first, folder + name);
    }
    return folder;
}

double FfprobeInTurn(const std::string& folder) {
    const auto start = Clock::now();
    for (const auto& entry : fs::directory_iterator(folder))
        std::system(("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                     entry.path().string() + "' >/dev/null 2>&1")
                        .c_str());
    return Seconds(Clock::now() - start);
}

void BM_ListOf500Recordings(benchmark::State& state) {
    char home[] = "/tmp/capvane-list-bench-XXXXXX";
    const std::string root = ::mkdtemp(home);
    ::setenv("CAPVANE_HOME", root.c_str(), 1);
    const std::string folder = MakeFolder(root);
    platform::IniFile(platform::SettingsFile()).Write("COMMON", "SAVEPATH", folder);

    double rows = 0, screen = 0, filled = 0, gapMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longest = std::max(longest, sinceTick.restart()); });
        tick.start(10);
        sinceTick.start();

        const auto start = Clock::now();
        VideoList list;
        list.Create(nullptr, "列表", ui::UI_WNDSTYLE_DIALOG);
        list.ShowWindow(true, true);
        longest = std::max(longest, sinceTick.restart());  // the creation holds the window too
        while (list.RowCount() < kRecordings) QTest::qWait(1);
        const double inList = Seconds(Clock::now() - start);
        while (!list.ItemsInViewBuilt()) QTest::qWait(1);
        const double inView = Seconds(Clock::now() - start);
        while (!list.IsSettled()) QTest::qWait(1);
        const double all = Seconds(Clock::now() - start);
        tick.stop();
        state.SetIterationTime(all);
        rows += inList;
        screen += inView;
        filled += all;
        gapMs = std::max(gapMs, double(longest) - 10.0);
        list.Close();
        while (list.IsCreated()) QTest::qWait(1);
    }
    const double n = double(state.iterations());
    const double probe = FfprobeInTurn(folder);
    fs::remove_all(root);
    state.counters["rows_in_list_s"] = rows / n;
    state.counters["first_screen_s"] = screen / n;
    state.counters["lengths_filled_s"] = filled / n;
    state.counters["longest_gap_ms"] = gapMs;
    state.counters["ffprobe_in_turn_s"] = probe;
    state.counters["filled_vs_ffprobe"] = filled / n / probe;
}
BENCHMARK(BM_ListOf500Recordings)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunRecorderBenchmarks(argc, argv); }
