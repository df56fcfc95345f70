// Camera recording at 720p30 against plain ffmpeg encoding the same test source with the same
// settings (libx264 slow/zerolatency, 1 Mbit/s, 10 frames per second, same size), in one run:
// frames per second written and CPU time, as ratios ours / plain.
//
// The source is paced to real time in both (a camera delivers in real time), so the frame rate
// shows whether the recorder keeps up and the CPU time what keeping up costs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kSource = "testsrc=size=1280x720:rate=30";
constexpr const char* kSeconds = "4";

// Runs argv to its end; the CPU seconds (user + system) it took.
double CpuOf(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 0;
    int status;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Frames per second of the file's video: packets over duration.
double FpsOf(const std::string& file) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=nb_read_packets:format=duration -of csv=p=0 '" +
        file + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    const double frames = std::atof(out.c_str());
    const auto nl = out.find('\n');
    const double seconds = nl == std::string::npos ? 0 : std::atof(out.c_str() + nl + 1);
    return seconds > 0 ? frames / seconds : 0;
}

void BM_Camera720p30(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / "capvane-camera-bench";
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", dir.c_str(), 1);
    const std::string ours = (dir / "ours.mp4").string(), plain = (dir / "plain.mp4").string();
    double cpu = 0, cpuPlain = 0, fps = 0, fpsPlain = 0;
    for (auto _ : state) {
        fs::remove(ours);
        fs::remove(plain);
        cpu += CpuOf({std::string(CAPVANE_BIN_DIR) + "/Probex", "camera", "--camera",
                      std::string("lavfi:") + kSource, "--size", "1280x720", "--seconds", kSeconds,
                      "--output", ours});
        cpuPlain += CpuOf({"ffmpeg",   "-y",          "-re",         "-f",    "lavfi",   "-i",
                           kSource,    "-t",          kSeconds,      "-r",    "10",      "-s",
                           "1280x720", "-pix_fmt",    "yuv420p",     "-c:v",  "libx264", "-preset",
                           "slow",     "-tune",       "zerolatency", "-b:v",  "1M",      "-g",
                           "250",      "-keyint_min", "10",          "-qmin", "10",      "-qmax",
                           "51",       plain});
        fps += FpsOf(ours);
        fpsPlain += FpsOf(plain);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fps"] = fps / n;
    state.counters["fps_plain"] = fpsPlain / n;
    state.counters["fps_ratio"] = fpsPlain > 0 ? fps / fpsPlain : 0;
    state.counters["cpu_s"] = cpu / n;
    state.counters["cpu_plain_s"] = cpuPlain / n;
    state.counters["cpu_ratio"] = cpuPlain > 0 ? cpu / cpuPlain : 0;
    fs::remove_all(dir);
}
BENCHMARK(BM_Camera720p30)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
