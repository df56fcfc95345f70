// Our full-screen recording with system sound against the equivalent plain recorder command, in
// one run: CPU time, how far the video and sound tracks differ in length, frames the file lacks
// or repeats against its duration, time from the stop request to a closed file, and the time to
// find the devices. Figures are ratios (ours / plain) and differences.
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 4;
constexpr int kFps = 30;

struct Run {
    double cpu = 0;       // user + system seconds of the process and its children
    double stopWait = 0;  // seconds from the quit key to the end of the process
    double wall = 0;
};

// A key written to the program's standard input `after` seconds of the previous one.
struct Key {
    double after;
    char key;
};

// Runs argv with a pipe on standard input, writes `keys` on their schedule (the last one quits)
// and waits. Standard output goes to `outputPath`.
Run RunWithKeys(const std::vector<std::string>& argv, const std::vector<Key>& keys,
                const std::string& outputPath = "/dev/null") {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    Run run;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    auto quit = Clock::now();
    for (const Key& k : keys) {
        std::this_thread::sleep_for(std::chrono::duration<double>(k.after));
        quit = Clock::now();
        (void)!::write(in[1], &k.key, 1);
    }
    ::close(in[1]);
    int status;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto end = Clock::now();
    run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
              usage.ru_stime.tv_usec / 1e6;
    run.stopWait = std::chrono::duration<double>(end - quit).count();
    run.wall = std::chrono::duration<double>(end - start).count();
    return run;
}

Run RunAndQuit(const std::vector<std::string>& argv, double seconds,
               const std::string& outputPath = "/dev/null") {
    return RunWithKeys(argv, {{seconds, 'q'}}, outputPath);
}

// The number Probex printed at its end: the active seconds the engine counted.
double PrintedSeconds(const std::string& path) {
    double seconds = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%lf", &seconds) != 1) seconds = 0;
        std::fclose(f);
    }
    return seconds;
}

std::string Capture(const std::vector<std::string>& argv) {
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen((cmd + "2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

struct FileFigures {
    double video = 0, audio = 0;
    double frameError = 0;  // |frames - video duration x rate|
};

FileFigures Probe(const std::string& file) {
    FileFigures f;
    const std::string v =
        Capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                 "-show_entries", "stream=duration,nb_read_packets", "-of", "csv=p=0", file});
    const std::string a = Capture({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                   "-show_entries", "stream=duration", "-of", "csv=p=0", file});
    f.video = std::atof(v.c_str());
    const auto comma = v.find(',');
    const double frames = comma == std::string::npos ? 0 : std::atof(v.c_str() + comma + 1);
    f.audio = std::atof(a.c_str());
    f.frameError = std::fabs(frames - f.video * kFps);
    return f;
}

std::string Bin(const char* name) { return std::string(CAPVANE_BIN_DIR) + "/" + name; }

bool HaveServers(benchmark::State& state) {
    if (std::getenv("DISPLAY") && std::getenv("PULSE_SERVER")) return true;
    state.SkipWithError("needs the display and sound server of scripts/bench");
    return false;
}

void BM_FullScreenWithSystemSound(benchmark::State& state) {
    if (!HaveServers(state)) return;
    const fs::path dir = fs::temp_directory_path() / "capvane-bench";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    const std::string ours = (dir / "ours.mp4").string(), plain = (dir / "plain.mp4").string();
    const std::string display = std::getenv("DISPLAY");
    double cpu = 0, cpuPlain = 0, stop = 0, stopPlain = 0, gap = 0, gapPlain = 0, frames = 0,
           framesPlain = 0, held = 0, heldPlain = 0;
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(plain);
        const std::string printed = (dir / "active.txt").string();
        const Run a = RunAndQuit({Bin("Probex"), "record", "--system", "100", "--output", ours},
                                 kSeconds, printed);
        const Run b = RunAndQuit({"ffmpeg",      "-y",
                                  "-f",          "x11grab",
                                  "-draw_mouse", "1",
                                  "-framerate",  "30",
                                  "-i",          display,
                                  "-f",          "pulse",
                                  "-i",          "@DEFAULT_MONITOR@",
                                  "-crf",        "28",
                                  "-c:v",        "libx264",
                                  "-pix_fmt",    "yuv420p",
                                  "-preset",     "ultrafast",
                                  "-s",          "1920x1080",
                                  "-ar",         "44100",
                                  "-ac",         "2",
                                  "-threads",    "2",
                                  plain},
                                 kSeconds);
        const FileFigures fa = Probe(ours), fb = Probe(plain);
        cpu += a.cpu, cpuPlain += b.cpu, stop += a.stopWait, stopPlain += b.stopWait;
        gap += std::fabs(fa.video - fa.audio), gapPlain += std::fabs(fb.video - fb.audio);
        frames += fa.frameError, framesPlain += fb.frameError;
        // Active time: for ours what the engine counted from the start request to the stop
        // request (Probex prints it); plain ffmpeg is asked to start when it is spawned.
        const double active = PrintedSeconds(printed);
        held += active > 0 ? fa.video / active : 0, heldPlain += fb.video / kSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ratio"] = cpu / cpuPlain;
    state.counters["av_gap_s"] = gap / n;
    state.counters["av_gap_plain_s"] = gapPlain / n;
    state.counters["frame_error"] = frames / n;
    state.counters["frame_error_plain"] = framesPlain / n;
    state.counters["stop_to_file_s"] = stop / n;
    state.counters["stop_to_file_plain_s"] = stopPlain / n;
    state.counters["active_time_held"] = held / n;
    state.counters["active_time_held_plain"] = heldPlain / n;
    fs::remove_all(dir);
}
BENCHMARK(BM_FullScreenWithSystemSound)->Iterations(3)->Unit(benchmark::kSecond);

// A recording paused twice: how much of the active time each track holds, and how far the
// tracks differ. Plain ffmpeg cannot pause, so there is no peer.
void BM_PausedRecording(benchmark::State& state) {
    if (!HaveServers(state)) return;
    const fs::path dir = fs::temp_directory_path() / "capvane-bench-paused";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    const std::string file = (dir / "paused.mp4").string(), printed = (dir / "active.txt").string();
    double video = 0, audio = 0, gap = 0;
    for (auto _ : state) {
        fs::remove(file);
        RunWithKeys({Bin("Probex"), "record", "--system", "100", "--output", file},
                    {{1.5, 'p'}, {1, 'p'}, {1.5, 'p'}, {1, 'p'}, {1.5, 'q'}}, printed);
        const double active = PrintedSeconds(printed);
        const FileFigures f = Probe(file);
        if (active <= 0) continue;
        video += f.video / active, audio += f.audio / active, gap += std::fabs(f.video - f.audio);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["video_held"] = video / n;
    state.counters["audio_held"] = audio / n;
    state.counters["av_gap_s"] = gap / n;
    fs::remove_all(dir);
}
BENCHMARK(BM_PausedRecording)->Iterations(3)->Unit(benchmark::kSecond);

// Finding the devices: our engine's construction against the recorder listing the same sources.
void BM_DeviceDiscovery(benchmark::State& state) {
    if (!HaveServers(state)) return;
    double ours = 0, plain = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Capture({Bin("Probex"), "devices"});
        auto t1 = Clock::now();
        Capture({"ffmpeg", "-hide_banner", "-sources", "pulse"});
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["construction_s"] = ours / static_cast<double>(state.iterations());
    state.counters["construction_ratio"] = ours / plain;
}
BENCHMARK(BM_DeviceDiscovery)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
