// Processor time per recorded second of a full-screen recording (1920x1080, 30 fps, H.264 CRF 28
// ultrafast, AAC with the system sound, MP4) by four recorders doing the same work, on a still
// screen and on a busy one (a full-screen window playing a moving test pattern), taken in turn
// and in a rotating order in one run:
//   ours   the recorder as the program runs it (Probex record),
//   feed   the engine's screen feed into the plain ffmpeg program (what ours uses for the screen),
//   ssr    SimpleScreenRecorder with the same settings (Debian's, from scripts/bench-packages.txt),
//   plain  the ffmpeg program grabbing the screen itself,
//   floor  the encoder alone: libx264 with the same settings on NV12 pictures already in memory
//          (a second of the busy screen's moving pattern, looped), muxed into MP4; no sound.
//          `ours_vs_floor` on the busy screen is how far the whole route is above it.
// BM_SyncCost weighs, the same way and for ours alone, what putting the file on the disk once a
// fragment costs (CAPVANE_SYNC_MS=0 leaves the sync to the close): `synced_vs_unsynced_cpu_per_s`
// the processor time a recorded second costs, `synced_vs_unsynced_wall` the long runs' time as a
// whole, start and stop included.
// Each recorder records a short and a long video in every round. What a recorded second costs,
// `<name>_cpu_per_s`, is the difference of the two runs' processor time (user + system of the
// recorder's processes) over the difference of their videos' lengths: what the recorder costs
// while it records, the rate a long recording pays. What starting and stopping cost besides
// (loading the programs and libraries, the encoder's set-up, the last writes) is
// `<name>_start_stop_cpu_s`; `<name>_whole_vs_ssr` compares the long runs as a whole, start and
// stop included.
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/AvHandles.h"
#include "engine/ScreenFeed.h"
#include "engine/X11FrameSource.h"
#include "platform/Fifo.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

constexpr double kShortSeconds = 2;
constexpr double kLongSeconds = 10;
constexpr const char* kFeedMode = "--feed-record";
constexpr const char* kFloorMode = "--encode-floor";
constexpr int kWidth = 1920, kHeight = 1080, kRate = 30;

// What each recorder is asked for besides its input.
const std::vector<std::string> kVideoEncoder = {"-c:v",    "libx264",  "-crf",     "28",
                                                "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
const std::vector<std::string> kEncoder = [] {
    std::vector<std::string> both = kVideoEncoder;
    both.insert(both.end(), {"-c:a", "aac", "-ar", "48000", "-ac", "2"});
    return both;
}();

struct Spawned {
    double cpu = 0;  // user + system seconds of the program and what it waited for
    bool ok = false;
};

// Runs argv with a pipe on standard input, writes each of `lines` after its delay (seconds after
// the previous one), closes the input and waits; the program's output goes to `log`.
Spawned Spawn(const std::vector<std::string>& argv,
              const std::vector<std::pair<double, std::string>>& lines, const std::string& log) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    for (const auto& [delay, text] : lines) {
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        (void)!::write(in[1], text.data(), text.size());
    }
    ::close(in[1]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
    Spawned s;
    s.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
            usage.ru_stime.tv_usec / 1e6;
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return s;
}

double VideoSeconds(const std::string& file) {
    platform::Process p;
    if (p.Start(platform::FindInPath("ffprobe"),
                {"-v", "error", "-select_streams", "v:0", "-show_entries", "format=duration", "-of",
                 "csv=p=0", file}) != 0)
        return 0;
    std::string out;
    char buf[256];
    long n;
    while ((n = p.ReadOutput(buf, sizeof buf, 20000)) > 0) out.append(buf, n);
    p.Wait(20000);
    return std::atof(out.c_str());
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// How far along the feed's route a child goes (the stages of BM_RouteStages); kRecord is the
// whole feed recorder.
enum class Stage { kGrab, kDrain, kDemux, kEncode, kRecord };
const std::map<std::string, Stage> kStages = {{"grab", Stage::kGrab},
                                              {"drain", Stage::kDrain},
                                              {"demux", Stage::kDemux},
                                              {"encode", Stage::kEncode},
                                              {"record", Stage::kRecord}};

// The ffmpeg program's arguments for a stage that reads the feed's FIFO.
std::vector<std::string> StageRecorder(Stage stage, const std::string& fifo,
                                       const std::string& output) {
    std::vector<std::string> args = {"-nostdin", "-y", "-thread_queue_size", "32",
                                     "-f",       "nut", "-i",               fifo};
    if (stage == Stage::kDemux) {
        args.insert(args.end(), {"-c", "copy", "-f", "null", "-"});
    } else if (stage == Stage::kEncode) {
        args.insert(args.end(), kVideoEncoder.begin(), kVideoEncoder.end());
        args.insert(args.end(), {"-f", "null", "-"});
    } else {
        args.insert(args.end(),
                    {"-thread_queue_size", "1024", "-f", "pulse", "-i", "@DEFAULT_MONITOR@"});
        args.insert(args.end(), kEncoder.begin(), kEncoder.end());
        args.insert(args.end(), {"-shortest", output});
    }
    return args;
}

// The engine's screen feed, run in a child of its own so that its processor time (and that of
// what it starts) is counted alone, for `seconds`, as far as `stage`: grabbing only; grabbing,
// converting and writing into a FIFO that is read and dropped; into the ffmpeg program that
// only demuxes it, or also encodes the video; or the whole feed recorder with the system sound
// into `output`.
int FeedInto(double seconds, Stage stage, const std::string& output) {
    const auto frame = std::chrono::microseconds(1000000 / 30);
    if (stage == Stage::kGrab) {
        auto source = engine::X11FrameSource::Open("", {}, true);
        if (!source) return 1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (auto next = std::chrono::steady_clock::now(); next < end; next += frame) {
            if (!source->Grab().pixels) return 1;
            std::this_thread::sleep_until(next + frame);
        }
        return 0;
    }
    const fs::path dir = fs::path(output).parent_path() / "feed-fifo";
    platform::Fifo fifo;
    if (fifo.Create(dir.string(), "screen") != 0) return 1;
    platform::Process recorder;
    std::thread drain;
    if (stage == Stage::kDrain) {
        drain = std::thread([path = fifo.Path()] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<char> buffer(1 << 20);
            while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            if (fd >= 0) ::close(fd);
        });
        if (fifo.OpenWriter(20000, [] { return true; }) != 0) return 1;
    } else {
        if (recorder.Start(platform::FindInPath("ffmpeg"),
                           StageRecorder(stage, fifo.Path(), output),
                           {.captureOutput = false}) != 0)
            return 1;
        if (fifo.OpenWriter(20000, [&] { return recorder.IsRunning(); }) != 0) return 1;
    }
    engine::ScreenFeed feed(engine::X11FrameSource::Open("", {}, true), 30);
    if (feed.Start(std::move(fifo)) != engine::ScreenFeed::kOk) return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    feed.Stop();
    if (drain.joinable()) {
        drain.join();
        return 0;
    }
    recorder.Wait(30000);
    return recorder.ExitCode() == 0 ? 0 : 1;
}

// The pictures the encoder floor encodes: a second of the busy screen's pattern as raw NV12,
// made once per run by the ffmpeg program so that making them costs the measured child nothing.
std::string FloorPictures(const fs::path& dir) {
    const std::string path = (dir / "floor.nv12").string();
    if (fs::exists(path)) return path;
    platform::Process p;
    if (p.Start(platform::FindInPath("ffmpeg"),
                {"-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                     ":rate=" + std::to_string(kRate),
                 "-frames:v", std::to_string(kRate), "-pix_fmt", "nv12", "-f", "rawvideo", path},
                {.captureOutput = false}) != 0 ||
        !p.Wait(60000) || p.ExitCode() != 0)
        return {};
    return path;
}

// The encoder floor, run in a child of its own: `seconds` of the looped pictures through
// libx264 (CRF 28, ultrafast, as every recorder here) into an MP4 file.
int EncodeFloor(double seconds, const std::string& pictures, const std::string& output) {
    namespace av = engine::av;
    av_log_set_level(AV_LOG_ERROR);
    std::ifstream in(pictures, std::ios::binary);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    std::vector<av::Frame> frames;
    for (std::string bytes(frameBytes, '\0'); in.read(bytes.data(), frameBytes);) {
        av::Frame f = av::NewFrame();
        f->format = AV_PIX_FMT_NV12;
        f->width = kWidth;
        f->height = kHeight;
        if (av_frame_get_buffer(f.get(), 0) < 0) return 1;
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(f->data[0] + y * f->linesize[0], bytes.data() + y * kWidth, kWidth);
        for (int y = 0; y < kHeight / 2; ++y)
            std::memcpy(f->data[1] + y * f->linesize[1],
                        bytes.data() + kWidth * kHeight + y * kWidth, kWidth);
        frames.push_back(std::move(f));
    }
    if (frames.empty()) return 1;

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) return 1;
    av::Codec codec(avcodec_alloc_context3(x264));
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_NV12;
    codec->time_base = {1, kRate};
    codec->framerate = {kRate, 1};
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mp4", output.c_str()) < 0) return 1;
    av::Output mux(raw);
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "crf", "28", 0);
    av_dict_set(&options, "preset", "ultrafast", 0);
    const int opened = avcodec_open2(codec.get(), x264, &options);
    av_dict_free(&options);
    if (opened < 0) return 1;
    AVStream* stream = avformat_new_stream(mux.get(), nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) return 1;
    stream->time_base = codec->time_base;
    if (avio_open(&mux->pb, output.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(mux.get(), nullptr) < 0)
        return 1;
    av::Packet packet = av::NewPacket();
    const auto drain = [&] {
        while (avcodec_receive_packet(codec.get(), packet.get()) == 0) {
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(mux.get(), packet.get()) < 0) return false;
        }
        return true;
    };
    const auto count = static_cast<int64_t>(seconds * kRate);
    for (int64_t i = 0; i < count; ++i) {
        AVFrame* f = frames[static_cast<size_t>(i) % frames.size()].get();
        f->pts = i;
        if (avcodec_send_frame(codec.get(), f) < 0 || !drain()) return 1;
    }
    if (avcodec_send_frame(codec.get(), nullptr) < 0 || !drain()) return 1;
    return av_write_trailer(mux.get()) == 0 ? 0 : 1;
}

std::string SsrSettings(const fs::path& dir, const std::string& output) {
    const std::string path = (dir / "ssr.conf").string();
    std::ofstream(path) << "[input]\n"
                           "video_area=screen\nvideo_area_screen=0\nvideo_frame_rate=30\n"
                           "video_x=0\nvideo_y=0\nvideo_w=1920\nvideo_h=1080\nvideo_scale=false\n"
                           "video_record_cursor=true\naudio_enabled=true\n"
                           "audio_backend=pulseaudio\n"
                           "audio_pulseaudio_source=capvane_speaker.monitor\n"
                           "[output]\n"
                           "file="
                        << output
                        << "\n"
                           "add_timestamp=false\nseparate_files=false\ncontainer=mp4\n"
                           "video_codec=h264\nvideo_h264_crf=28\nvideo_h264_preset=0\n"
                           "video_allow_frame_skipping=true\naudio_codec=aac\naudio_kbit_rate=128\n"
                           "[welcome]\nskip_page=true\n";
    return path;
}

struct Recorder {
    std::string name;
    std::function<Spawned(const fs::path& dir, const std::string& output, double seconds)> record;
    // Writes no file: what it recorded is the time it was asked for.
    bool fileless = false;
};

std::vector<Recorder> Recorders() {
    const std::string display = std::getenv("DISPLAY");
    return {
        {"ours",
         [](const fs::path& dir, const std::string& output, double seconds) {
             return Spawn({std::string(CAPVANE_BIN_DIR) + "/Probex", "record", "--system", "100",
                           "--seconds", std::to_string(seconds), "--output", output},
                          {}, (dir / "ours.log").string());
         }},
        {"feed",
         [](const fs::path& dir, const std::string& output, double seconds) {
             return Spawn({SelfPath(), kFeedMode, "record", std::to_string(seconds), output},
                          {}, (dir / "feed.log").string());
         }},
        {"ssr",
         [](const fs::path& dir, const std::string& output, double seconds) {
             const std::string settings = SsrSettings(dir, output);
             return Spawn({"simplescreenrecorder", "--start-hidden", "--no-systray",
                           "--start-recording", "--settingsfile=" + settings},
                          {{seconds, "record-save\n"}, {1, "quit\n"}}, (dir / "ssr.log").string());
         }},
        {"floor",
         [](const fs::path& dir, const std::string& output, double seconds) {
             const std::string pictures = FloorPictures(dir);
             if (pictures.empty()) return Spawned{};
             return Spawn({SelfPath(), kFloorMode, std::to_string(seconds), pictures, output}, {},
                          (dir / "floor.log").string());
         }},
        {"plain",
         [display](const fs::path& dir, const std::string& output, double seconds) {
             std::vector<std::string> args = {"ffmpeg",
                                              "-nostdin",
                                              "-y",
                                              "-thread_queue_size",
                                              "32",
                                              "-f",
                                              "x11grab",
                                              "-draw_mouse",
                                              "1",
                                              "-framerate",
                                              "30",
                                              "-i",
                                              display,
                                              "-thread_queue_size",
                                              "1024",
                                              "-f",
                                              "pulse",
                                              "-i",
                                              "@DEFAULT_MONITOR@",
                                              "-t",
                                              std::to_string(seconds)};
             args.insert(args.end(), kEncoder.begin(), kEncoder.end());
             args.push_back(output);
             return Spawn(args, {}, (dir / "plain.log").string());
         }},
    };
}

// A full-screen window playing a moving test pattern, for as long as the object lives.
class BusyScreen {
  public:
    BusyScreen() {
        process_.Start(
            platform::FindInPath("ffplay"),
            {"-loglevel", "quiet", "-an", "-fs", "-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=30"},
            {.captureOutput = false, .environment = {{"SDL_AUDIODRIVER", std::string("dummy")}}});
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ~BusyScreen() {
        process_.Signal(SIGTERM);
        process_.Wait(5000);
    }

  private:
    platform::Process process_;
};

// The benchmark's own folder (its recordings and Capvane's home), made afresh for it; none, with
// the benchmark skipped, without the display and sound server of scripts/bench.
std::optional<fs::path> Workplace(benchmark::State& state, const std::string& name) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("needs the display and sound server of scripts/bench");
        return std::nullopt;
    }
    const fs::path dir = fs::temp_directory_path() / ("capvane-" + name + "-bench");
    fs::create_directories(dir);
    ::setenv("CAPVANE_HOME", (dir / "home").c_str(), 1);
    return dir;
}

// What each recorder's recorded second costs, from a short and a long run of each in every
// round; each round starts with the next recorder, so none always runs first or last. Empty when
// one did not record (the benchmark is then skipped with the reason).
struct Rate {
    double perSecond = 0;  // processor seconds a recorded second costs while recording
    double startStop = 0;  // processor seconds of starting and stopping, once
    double whole = 0;      // the long runs' processor seconds over their recorded seconds
};
using Rates = std::map<std::string, Rate>;

Rates Measure(benchmark::State& state, const std::vector<Recorder>& recorders,
              const fs::path& dir) {
    struct Sums {
        double cpu[2] = {0, 0};
        double seconds[2] = {0, 0};
    };
    std::map<std::string, Sums> sums;
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < recorders.size(); ++i) {
            const Recorder& r = recorders[(turn + i) % recorders.size()];
            for (const int run : {0, 1}) {
                const std::string output = (dir / (r.name + ".mp4")).string();
                fs::remove(output);
                const double asked = run == 0 ? kShortSeconds : kLongSeconds;
                const Spawned s = r.record(dir, output, asked);
                const double recorded = r.fileless ? asked : VideoSeconds(output);
                if (!s.ok || recorded <= 0) {
                    state.SkipWithError((r.name + " did not record; see " + dir.string()).c_str());
                    return {};
                }
                sums[r.name].cpu[run] += s.cpu;
                sums[r.name].seconds[run] += recorded;
            }
        }
        ++turn;
    }
    const double rounds = static_cast<double>(state.iterations());
    Rates rates;
    for (const auto& [name, sum] : sums) {
        Rate& r = rates[name];
        r.perSecond = (sum.cpu[1] - sum.cpu[0]) / (sum.seconds[1] - sum.seconds[0]);
        r.startStop = (sum.cpu[0] - r.perSecond * sum.seconds[0]) / rounds;
        r.whole = sum.cpu[1] / sum.seconds[1];
    }
    return rates;
}

void BM_ScreenCpuPerRecordedSecond(benchmark::State& state) {
    const std::optional<fs::path> place = Workplace(state, "capture");
    if (!place) return;
    const fs::path& dir = *place;
    if (platform::FindInPath("simplescreenrecorder").empty()) {
        state.SkipWithError("SimpleScreenRecorder is not installed (scripts/bench installs it)");
        return;
    }
    const bool busy = state.range(0) == 1;
    state.SetLabel(busy ? "busy screen" : "still screen");
    std::optional<BusyScreen> screen;
    if (busy) screen.emplace();
    const std::vector<Recorder> recorders = Recorders();
    const Rates rates = Measure(state, recorders, dir);
    if (rates.empty()) return;
    const auto rate = [&](const std::string& name) { return rates.at(name).perSecond; };
    const auto whole = [&](const std::string& name) { return rates.at(name).whole; };
    for (const Recorder& r : recorders) {
        state.counters[r.name + "_cpu_per_s"] = rate(r.name);
        state.counters[r.name + "_start_stop_cpu_s"] = rates.at(r.name).startStop;
    }
    for (const char* name : {"ours", "feed", "plain"}) {
        state.counters[std::string(name) + "_vs_ssr"] = rate(name) / rate("ssr");
        state.counters[std::string(name) + "_whole_vs_ssr"] = whole(name) / whole("ssr");
    }
    // The floor encodes the busy screen's pattern whatever the screen shows.
    if (busy) {
        state.counters["ours_vs_floor"] = rate("ours") / rate("floor");
        state.counters["ssr_vs_floor"] = rate("ssr") / rate("floor");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ScreenCpuPerRecordedSecond)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond);

// Where a recorded second of today's route goes, on a still and on a busy screen: the feed child
// taken stage by stage (grabbing; converting and writing into a FIFO that is read and dropped;
// demuxed by the ffmpeg program; its video encoded), the feed recorder (sound and MP4 muxing by
// the program), ours (the recorder's NUT back into the engine, remuxed live, the engine's own
// sound capture) and the encoder floor. `<stage>_cpu_per_s` is each one's whole cost; the
// differences are what each step adds.
void BM_RouteStages(benchmark::State& state) {
    const std::optional<fs::path> place = Workplace(state, "route");
    if (!place) return;
    const fs::path& dir = *place;
    const bool busy = state.range(0) == 1;
    state.SetLabel(busy ? "busy screen" : "still screen");
    std::optional<BusyScreen> screen;
    if (busy) screen.emplace();
    std::vector<Recorder> recorders;
    for (const char* stage : {"grab", "drain", "demux", "encode"}) {
        recorders.push_back(
            {stage,
             [stage](const fs::path& dir, const std::string& output, double seconds) {
                 return Spawn({SelfPath(), kFeedMode, stage, std::to_string(seconds), output}, {},
                              (dir / (std::string(stage) + ".log")).string());
             },
             true});
    }
    for (const Recorder& r : Recorders())
        if (r.name == "feed" || r.name == "ours" || r.name == "floor") recorders.push_back(r);
    const Rates rates = Measure(state, recorders, dir);
    if (rates.empty()) return;
    const auto rate = [&](const std::string& name) { return rates.at(name).perSecond; };
    for (const Recorder& r : recorders) state.counters[r.name + "_cpu_per_s"] = rate(r.name);
    state.counters["step_convert_pipe"] = rate("drain") - rate("grab");
    state.counters["step_demux"] = rate("demux") - rate("drain");
    state.counters["step_encode"] = rate("encode") - rate("demux");
    state.counters["step_sound_mux"] = rate("feed") - rate("encode");
    state.counters["step_remux_own_sound"] = rate("ours") - rate("feed");
    fs::remove_all(dir);
}
BENCHMARK(BM_RouteStages)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond);

// Ours on a still screen with the file synced once a fragment and only at the close, in turns.
void BM_SyncCost(benchmark::State& state) {
    const std::optional<fs::path> place = Workplace(state, "sync");
    if (!place) return;
    const fs::path& dir = *place;
    const Recorder ours = Recorders().front();
    struct Sums {
        double cpu[2] = {0, 0};
        double seconds[2] = {0, 0};
        double wall = 0;  // of the long runs
    };
    Sums sums[2];  // unsynced, synced
    for (auto _ : state) {
        for (const int synced : {0, 1}) {
            if (synced)
                ::unsetenv("CAPVANE_SYNC_MS");
            else
                ::setenv("CAPVANE_SYNC_MS", "0", 1);
            for (const int run : {0, 1}) {
                const std::string output = (dir / "ours.mp4").string();
                fs::remove(output);
                const auto began = std::chrono::steady_clock::now();
                const Spawned s = ours.record(dir, output, run == 0 ? kShortSeconds : kLongSeconds);
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                const double recorded = VideoSeconds(output);
                if (!s.ok || recorded <= 0) {
                    ::unsetenv("CAPVANE_SYNC_MS");
                    state.SkipWithError(("ours did not record; see " + dir.string()).c_str());
                    return;
                }
                sums[synced].cpu[run] += s.cpu;
                sums[synced].seconds[run] += recorded;
                if (run == 1) sums[synced].wall += wall;
            }
        }
    }
    ::unsetenv("CAPVANE_SYNC_MS");
    const auto rate = [](const Sums& s) {
        return (s.cpu[1] - s.cpu[0]) / (s.seconds[1] - s.seconds[0]);
    };
    state.counters["synced_vs_unsynced_cpu_per_s"] = rate(sums[1]) / rate(sums[0]);
    state.counters["synced_vs_unsynced_wall"] = sums[1].wall / sums[0].wall;
    fs::remove_all(dir);
}
BENCHMARK(BM_SyncCost)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kFeedMode && kStages.count(argv[2]))
        return FeedInto(std::atof(argv[3]), kStages.at(argv[2]), argv[4]);
    if (argc == 5 && std::string(argv[1]) == kFloorMode)
        return EncodeFloor(std::atof(argv[2]), argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
