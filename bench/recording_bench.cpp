// Our full-screen recording with system sound against the equivalent plain recorder command, in
// one run: CPU time, how far the video and sound tracks differ in length, frames the file lacks
// or repeats against its duration, how much of the time asked for the file holds, time from the
// stop request to a closed file (also against the length recorded), the recorder's peak memory on
// a 4K screen under load, how soon a resumed run has its first frame, and the time to find the
// devices. Figures are ratios (ours / plain) and differences.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    double spawned = 0;            // when it was started, on the shared clock
    std::vector<double> keyTimes;  // when each key was written
};

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// A key written to the program's standard input `after` seconds of the previous one.
struct Key {
    double after;
    char key;
};

// Runs argv with a pipe on standard input, writes `keys` on their schedule (the last one quits)
// and waits. Standard output goes to `outputPath`, standard error to `errorPath`; `beforeQuit`
// (may be empty) gets the process just before the last key.
Run RunWithKeys(const std::vector<std::string>& argv, const std::vector<Key>& keys,
                const std::string& outputPath = "/dev/null",
                const std::string& errorPath = "/dev/null",
                const std::function<void(pid_t)>& beforeQuit = {}) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    Run run;
    run.spawned = Now();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    auto quit = Clock::now();
    for (const Key& k : keys) {
        std::this_thread::sleep_for(std::chrono::duration<double>(k.after));
        if (&k == &keys.back() && beforeQuit) beforeQuit(pid);
        quit = Clock::now();
        run.keyTimes.push_back(Now());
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

// The plain recorder command that records what ours does: the screen and the system sound.
std::vector<std::string> PlainCommand(const std::string& display, const std::string& size,
                                      const std::string& file) {
    return {"ffmpeg",    "-y", "-f",    "x11grab", "-draw_mouse", "1",       "-framerate",
            "30",        "-i", display, "-f",      "pulse",       "-i",      "@DEFAULT_MONITOR@",
            "-crf",      "28", "-c:v",  "libx264", "-pix_fmt",    "yuv420p", "-preset",
            "ultrafast", "-s", size,    "-ar",     "44100",       "-ac",     "2",
            "-threads",  "2",  file};
}

// Numbers after `prefix` on the lines of a file ("recording from 5892.1219").
std::vector<double> NumbersAfter(const std::string& path, const std::string& prefix) {
    std::vector<double> numbers;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) numbers.push_back(std::atof(line.c_str() + prefix.size()));
    return numbers;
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
    const std::string said = (dir / "said.txt").string();
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(plain);
        const Run a = RunWithKeys({Bin("Probex"), "record", "--system", "100", "--output", ours},
                                  {{kSeconds, 'q'}}, "/dev/null", said);
        const Run b = RunAndQuit(PlainCommand(display, "1920x1080", plain), kSeconds);
        const FileFigures fa = Probe(ours), fb = Probe(plain);
        cpu += a.cpu, cpuPlain += b.cpu, stop += a.stopWait, stopPlain += b.stopWait;
        gap += std::fabs(fa.video - fa.audio), gapPlain += std::fabs(fb.video - fb.audio);
        frames += fa.frameError, framesPlain += fb.frameError;
        // How much of the time asked for the file holds: from the start request (Probex's, after
        // it has found the devices, as Capvane does once at its start; plain ffmpeg's spawn) to
        // the quit key.
        const auto started = NumbersAfter(said, "started at ");
        const double asked = started.empty() ? 0 : a.keyTimes.back() - started[0];
        held += asked > 0 ? fa.video / asked : 0;
        heldPlain += fb.video / (b.keyTimes.back() - b.spawned);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ratio"] = cpu / cpuPlain;
    state.counters["av_gap_s"] = gap / n;
    state.counters["av_gap_plain_s"] = gapPlain / n;
    state.counters["frame_error"] = frames / n;
    state.counters["frame_error_plain"] = framesPlain / n;
    state.counters["stop_to_file_s"] = stop / n;
    state.counters["stop_to_file_plain_s"] = stopPlain / n;
    state.counters["asked_time_held"] = held / n;
    state.counters["asked_time_held_plain"] = heldPlain / n;
    fs::remove_all(dir);
}
BENCHMARK(BM_FullScreenWithSystemSound)->Iterations(3)->Unit(benchmark::kSecond);

// A recording paused twice: how much of the time asked for (from each start or resume key to the
// next pause or stop key) each track holds, how far the tracks differ, and how soon after its
// resume key a run has its first frame. Plain ffmpeg cannot pause, so there is no peer.
void BM_PausedRecording(benchmark::State& state) {
    if (!HaveServers(state)) return;
    const fs::path dir = fs::temp_directory_path() / "capvane-bench-paused";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    const std::string file = (dir / "paused.mp4").string(), said = (dir / "said.txt").string();
    double video = 0, audio = 0, gap = 0, firstFrame = 0;
    int resumes = 0;
    for (auto _ : state) {
        fs::remove(file);
        const Run r = RunWithKeys({Bin("Probex"), "record", "--system", "100", "--output", file},
                                  {{1.5, 'p'}, {1, 'p'}, {1.5, 'p'}, {1, 'p'}, {1.5, 'q'}},
                                  "/dev/null", said);
        const auto& k = r.keyTimes;
        const auto started = NumbersAfter(said, "started at ");
        const double first = started.empty() ? r.spawned : started[0];
        const double asked = (k[0] - first) + (k[2] - k[1]) + (k[4] - k[3]);
        const FileFigures f = Probe(file);
        video += f.video / asked, audio += f.audio / asked, gap += std::fabs(f.video - f.audio);
        const auto began = NumbersAfter(said, "recording from ");
        for (size_t i = 0; i < began.size() && 2 * i + 1 < k.size(); ++i, ++resumes)
            firstFrame += began[i] - k[2 * i + 1];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["video_held"] = video / n;
    state.counters["audio_held"] = audio / n;
    state.counters["av_gap_s"] = gap / n;
    state.counters["resume_first_frame_ms"] = resumes ? firstFrame / resumes * 1000 : -1;
    fs::remove_all(dir);
}
BENCHMARK(BM_PausedRecording)->Iterations(3)->Unit(benchmark::kSecond);

// What stopping costs after a recording of the given length: from the quit key to a closed file,
// ours and plain ffmpeg's, with the file's size. It must not grow with the length.
void BM_StopCostAgainstLength(benchmark::State& state) {
    if (!HaveServers(state)) return;
    const fs::path dir = fs::temp_directory_path() / "capvane-bench-stop";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    const std::string ours = (dir / "ours.mp4").string(), plain = (dir / "plain.mp4").string();
    const double seconds = static_cast<double>(state.range(0));
    double stop = 0, stopPlain = 0, size = 0;
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(plain);
        stop += RunAndQuit({Bin("Probex"), "record", "--system", "100", "--output", ours}, seconds)
                    .stopWait;
        size += static_cast<double>(fs::file_size(ours)) / 1e6;
        stopPlain +=
            RunAndQuit(PlainCommand(std::getenv("DISPLAY"), "1920x1080", plain), seconds).stopWait;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["stop_to_file_s"] = stop / n;
    state.counters["stop_to_file_plain_s"] = stopPlain / n;
    state.counters["file_mb"] = size / n;
    fs::remove_all(dir);
}
BENCHMARK(BM_StopCostAgainstLength)
    ->Arg(10)
    ->Arg(120)
    ->Arg(600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The recorder's peak memory recording a 3840x2160 screen while a CPU hog competes for the
// processor (the encoder falls behind and the grabbed frames queue up): ours and plain ffmpeg's
// (its default queue), in MB.
void BM_PeakMemoryAt4K(benchmark::State& state) {
    if (!HaveServers(state)) return;
    // A screen of that size, for this benchmark alone.
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_t xvfb;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> xargs = {"Xvfb", "-displayfd",   fd,          "-screen",
                                      "0",    "3840x2160x24", "-nolisten", "tcp"};
    std::vector<char*> xv;
    for (auto& a : xargs) xv.push_back(a.data());
    xv.push_back(nullptr);
    posix_spawn_file_actions_t xactions;
    posix_spawn_file_actions_init(&xactions);
    posix_spawn_file_actions_addopen(&xactions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&xvfb, "Xvfb", &xactions, nullptr, xv.data(), environ) != 0) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ::close(fds[1]);
    char number[16] = {};
    (void)!::read(fds[0], number, sizeof number - 1);
    ::close(fds[0]);
    const std::string display = ":" + std::string(number).substr(0, std::strcspn(number, "\n"));
    const std::string oldDisplay = std::getenv("DISPLAY");
    ::setenv("DISPLAY", display.c_str(), 1);
    const fs::path dir = fs::temp_directory_path() / "capvane-bench-4k";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    pid_t hog;
    std::vector<std::string> hargs = {"sh", "-c", "while :; do :; done"};
    std::vector<char*> hv = {hargs[0].data(), hargs[1].data(), hargs[2].data(), nullptr};
    posix_spawnp(&hog, "sh", nullptr, nullptr, hv.data(), environ);

    // The peak resident memory of the recorder (a child of Probex, or ffmpeg itself) while it
    // runs, read from its status just before it is told to quit.
    auto peakOf = [](pid_t pid, bool child) {
        std::string target = std::to_string(pid);
        if (child) {
            std::ifstream in("/proc/" + target + "/task/" + target + "/children");
            in >> target;
        }
        std::ifstream status("/proc/" + target + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
        return 0.0;
    };
    // Ours; plain ffmpeg (its default queue of 8 packets); plain with a queue of 32 frames, as
    // ours had before its queue was bounded in bytes.
    double peak[3] = {};
    for (auto _ : state) {
        for (int which = 0; which < 3; ++which) {
            const bool mine = which == 0;
            const std::string file = (dir / (mine ? "ours.mp4" : "plain.mp4")).string();
            auto argv =
                mine ? std::vector<std::string>{Bin("Probex"), "record", "--size",   "3840x2160",
                                                "--system",    "100",    "--output", file}
                     : PlainCommand(display, "3840x2160", file);
            if (which == 2) argv.insert(argv.begin() + 2, {"-thread_queue_size", "32"});
            RunWithKeys(argv, {{8, 'q'}}, "/dev/null", "/dev/null",
                        [&](pid_t pid) { peak[which] += peakOf(pid, mine); });
        }
    }
    ::kill(hog, SIGKILL);
    ::waitpid(hog, nullptr, 0);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    ::setenv("DISPLAY", oldDisplay.c_str(), 1);
    const double n = static_cast<double>(state.iterations());
    state.counters["recorder_peak_mb"] = peak[0] / n;
    state.counters["recorder_peak_plain_mb"] = peak[1] / n;
    state.counters["recorder_peak_queue32_mb"] = peak[2] / n;
    fs::remove_all(dir);
}
BENCHMARK(BM_PeakMemoryAt4K)->Iterations(1)->Unit(benchmark::kSecond);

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
