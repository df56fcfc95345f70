// Recordings made for real through Probex on the test display and sound server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "EngineTestSupport.h"
#include "MarkerTools.h"
#include "MediaTools.h"
#include "engine/CRunSoftwareUtil.h"

namespace {

namespace fs = std::filesystem;
using enginetest::RunProgram;

class RecordE2E : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test display and sound server (scripts/test)";
        char tmpl[] = "/tmp/capvane-rec-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    std::vector<std::string> Probex(std::vector<std::string> args) {
        args.insert(args.begin(), {enginetest::ProbexPath(), "record"});
        return args;
    }
    // "codec_type,duration" per stream.
    std::map<std::string, double> Streams(const std::string& file) {
        auto r = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_type,duration", "-of", "csv=p=0", file});
        std::map<std::string, double> out;
        size_t start = 0, end;
        while ((end = r.out.find('\n', start)) != std::string::npos) {
            const std::string line = r.out.substr(start, end - start);
            const auto comma = line.find(',');
            if (comma != std::string::npos)
                out[line.substr(0, comma)] = std::atof(line.c_str() + comma + 1);
            start = end + 1;
        }
        return out;
    }
    enginetest::TempHome home_;
    std::string dir_;
};

constexpr unsigned kBase = 0x202020, kMarker = 0xff00ff, kFlash = 0xffffff;
constexpr double kFps = 30, kFrame = 1 / kFps, kAacPacket = 1024.0 / 44100;
// A window with the tone is far above this; silence is far below.
constexpr double kToneDb = -30;

struct SoundRoute {
    const char* name;
    const char* option;  // Probex's option for the source
    const char* sink;    // where a tone for it is played
};
const SoundRoute kRoutes[] = {
    {.name = "Speakers", .option = "--system", .sink = "capvane_speaker"},
    {.name = "Microphone", .option = "--mic", .sink = "capvane_mic_feed"},
};

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Probex recording the test screen and a sound, with a tone player on that sound's sink.
struct MarkedRecording {
    MarkedRecording(const SoundRoute& route, const std::string& out)
        : tone(route.sink),
          probex({"--size", "320x180", "--fps", "30", route.option, "100", "--output", out}) {}
    bool Ok() const { return tone.Ok() && probex.Started(); }
    enginetest::TonePlayer tone;
    enginetest::ProbexSession probex;
};

// The seconds Probex printed last: the active time it recorded.
double PrintedSeconds(const std::string& output) {
    double seconds = -1;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const double v = std::strtod(line.c_str(), &end);
        if (end != line.c_str() && *end == '\0') seconds = v;
    }
    return seconds;
}

// Nothing from after a pause or stop request is in the file beyond a frame interval: right after
// each request the screen turns a marker colour and a tone plays (until the resume, and past the
// end), and at most a frame interval of either is in the file. A marker shown before Probex took
// the request (a late key read) may be in it for that long too.
TEST_F(RecordE2E, NothingFromAfterAPauseOrStopRequest) {
    enginetest::RootColour screen;
    ASSERT_TRUE(screen.Ok());
    for (const SoundRoute& route : kRoutes) {
        SCOPED_TRACE(route.name);
        screen.Set(kBase);
        const std::string out = dir_ + "/marked recording.mp4";
        MarkedRecording recording(route, out);
        ASSERT_TRUE(recording.Ok());
        // Named references, not a structured binding: the lambdas below capture them.
        enginetest::TonePlayer& tone = recording.tone;
        enginetest::ProbexSession& probex = recording.probex;
        Sleep(1.5);
        double allowedPicture = 0, allowedSound = 0;
        auto markRequest = [&](char key, const std::string& said) {
            probex.Key(key);
            const double marked = screen.Set(kMarker);
            tone.StartAt(marked);
            const double requested = probex.WaitFor(said);
            ASSERT_GT(requested, 0) << probex.Output();
            while (tone.Started() < 0) Sleep(0.005);
            allowedPicture += std::max(0.0, requested - marked) + kFrame;
            allowedSound += std::max(0.0, requested - tone.Started()) + kFrame;
        };
        markRequest('p', "paused at ");
        Sleep(1.0);
        screen.Set(kBase);
        tone.Silence();
        Sleep(0.3);  // the tone's last sound has played
        probex.Key('p');
        Sleep(1.5);
        markRequest('q', "stopped at ");
        EXPECT_EQ(probex.Finish(), 0) << probex.Output();
        screen.Set(kBase);
        tone.Silence();

        const auto frames = enginetest::Frames(out);
        ASSERT_GT(frames.size(), 10u) << probex.Output();
        EXPECT_LE(enginetest::CountFrames(frames, kMarker) * kFrame, allowedPicture + 1e-6);
        const auto sound = enginetest::Loudness(out);
        EXPECT_LE(enginetest::LoudSeconds(sound, kToneDb), allowedSound + enginetest::kWindow);
        // Both tracks hold the active time Probex counted.
        const double active = PrintedSeconds(probex.Output());
        EXPECT_NEAR(testtools::Duration(out, "v:0"), active, kFrame + kAacPacket);
        EXPECT_NEAR(testtools::Duration(out, "a:0"), active, kFrame);
        fs::remove(out);
    }
}

// After a resume the screen and the sound keep one clock, from the speakers and from the
// microphone alike: a flash and a tone at the same moment land within a frame of each other.
TEST_F(RecordE2E, FlashAndToneAfterAResumeLandTogether) {
    enginetest::RootColour screen;
    ASSERT_TRUE(screen.Ok());
    for (const SoundRoute& route : kRoutes) {
        SCOPED_TRACE(route.name);
        screen.Set(kBase);
        const std::string out = dir_ + "/flash.mp4";
        MarkedRecording recording(route, out);
        ASSERT_TRUE(recording.Ok());
        // Named references, not a structured binding: the lambdas below capture them.
        enginetest::TonePlayer& tone = recording.tone;
        enginetest::ProbexSession& probex = recording.probex;
        Sleep(1.0);
        probex.Key('p');
        ASSERT_GT(probex.WaitFor("paused at "), 0) << probex.Output();
        Sleep(0.5);
        probex.Key('p');
        Sleep(0.8);
        // Both at the same moment, as far as this busy test manages: what the file must show is
        // how far apart they really came.
        const double planned = enginetest::Now() + 0.1;
        tone.StartAt(planned);
        Sleep(std::max(0.0, planned - enginetest::Now()));
        // The screen changed somewhere between the call and its return; a test kept waiting
        // after the change must not move the flash later than it came.
        const double asked = enginetest::Now();
        const double flashed = screen.Set(kFlash);
        Sleep(0.4);
        screen.Set(kBase);
        tone.Silence();
        const double toned = tone.Started();
        Sleep(0.6);
        probex.Key('q');
        EXPECT_EQ(probex.Finish(), 0) << probex.Output();

        // The flash came between the frame before the first white one and that one (a frame
        // interval apart, more when the grabber was kept waiting); where the sound puts it must
        // lie there, to within a frame.
        double before = -1;
        const double flash = enginetest::FirstFrame(enginetest::Frames(out), kFlash, &before);
        const double sound = enginetest::FirstLoud(enginetest::Loudness(out), kToneDb);
        ASSERT_GT(flash, 0);
        ASSERT_GT(sound, 0);
        ASSERT_GT(toned, 0);
        const double earliest = sound + (asked - toned), latest = sound + (flashed - toned);
        EXPECT_GE(latest, before - kFrame) << "flash " << flash << " sound " << sound;
        EXPECT_LE(earliest, flash + kFrame) << "before " << before << " sound " << sound;
        fs::remove(out);
    }
}

// The sound keeps the clock the pictures are stamped on: a player's beeps, 4 s apart in its file,
// are 4 s apart in the recording. The speakers play the player's samples one after the other on
// that clock, so the track must hold every sample they played, none dropped and none added; a
// track that runs slow or fast shows in every interval. (A stall of the sound server on a busy
// machine may shift the sound once, by less than the capture's slack: that shows in one interval
// only, so the typical interval is what must be right.)
TEST_F(RecordE2E, BeepsKeepTheirSpacingOverTwentySeconds) {
    constexpr int kBeeps = 6;
    constexpr double kEvery = 4, kTolerance = 0.0003;
    const std::string beeps = dir_ + "/beeps.wav";
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "aevalsrc='gte(t,1)*lt(mod(t,4),0.2)*0.3*sin(2*PI*1000*t)':s=48000:d=" +
                              std::to_string(kBeeps * kEvery + 1),
                          "-ac", "2", beeps})
                  .status,
              0);
    const std::string out = dir_ + "/beeps.mp4";
    enginetest::ProbexSession probex(
        {"--size", "320x180", "--fps", "30", "--system", "100", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_GT(probex.WaitFor("started at "), 0) << probex.Output();
    const auto played = RunProgram({"paplay", "--device=capvane_speaker", beeps});
    probex.Key('q');
    ASSERT_EQ(probex.Finish(), 0) << probex.Output();
    ASSERT_EQ(played.status, 0) << played.err;

    // Each beep begins at the first sample past the threshold: found to within a sample or two.
    const auto starts = enginetest::LoudStarts(enginetest::Loudness(out, 1.0 / 48000), kToneDb, 1);
    ASSERT_EQ(starts.size(), static_cast<size_t>(kBeeps));
    std::vector<double> intervals;
    for (size_t i = 1; i < starts.size(); ++i) intervals.push_back(starts[i] - starts[i - 1]);
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[sorted.size() / 2], kEvery, kTolerance) << testing::PrintToString(intervals);
    // Over the 20 s the sound lies no further off than the capture's slack allows.
    EXPECT_NEAR(starts.back() - starts.front(), (kBeeps - 1) * kEvery, 0.03);
}

// The average colour of a file's first frame, as "r,g,b".
std::vector<int> FirstFrameColour(const std::string& file) {
    auto r = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf", "scale=1:1",
                         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.out.size() != 3) return {};
    return {static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]),
            static_cast<unsigned char>(r.out[2])};
}

// A region recording holds the region's pixels at the size asked for: the screen is red on its
// left half and blue on its right.
TEST_F(RecordE2E, RegionHoldsItsPixels) {
    const std::string background = dir_ + "/halves.png";
    ASSERT_EQ(RunProgram({"convert", "-size", "960x1080", "xc:red", "-size", "960x1080", "xc:blue",
                          "+append", background})
                  .status,
              0);
    // Sets the root window's background; it exits with 1 even when it did (ImageMagick 6).
    RunProgram({"display", "-window", "root", background});
    struct Case {
        const char* region;
        std::vector<int> colour;
    };
    for (const Case& c : {Case{.region = "100,100,320,240", .colour = {255, 0, 0}},
                          Case{.region = "1200,700,320,240", .colour = {0, 0, 255}}}) {
        const std::string out = dir_ + "/region.mp4";
        auto r = RunProgram(Probex({"--mode", "region", "--region", c.region, "--size", "320x240",
                                    "--seconds", "1", "--output", out}));
        ASSERT_EQ(r.status, 0) << r.err;
        auto size = RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                                "-of", "csv=p=0", out});
        EXPECT_EQ(size.out, "320,240\n");
        const auto colour = FirstFrameColour(out);
        ASSERT_EQ(colour.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], c.colour[i], 24) << c.region;
    }
}

// An X display of its own, `depth` bits a pixel, named by $DISPLAY while the object lives.
class OwnDisplay {
  public:
    explicit OwnDisplay(int depth) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = enginetest::StartProgram({"Xvfb", "-displayfd", "1", "-screen", "0",
                                         "320x240x" + std::to_string(depth), "-nolisten", "tcp"},
                                        -1, fds[1]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        if (const char* was = std::getenv("DISPLAY")) saved_ = was;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ok_ = true;
    }
    ~OwnDisplay() {
        if (ok_) ::setenv("DISPLAY", saved_.c_str(), 1);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            enginetest::WaitProgram(pid_);
        }
    }
    bool Ok() const { return ok_; }

  private:
    int pid_ = -1;
    bool ok_ = false;
    std::string saved_;
};

// The engine grabs the screen itself where the display has 32-bit pixels, and leaves the grab to
// the recorder where it has not (16 bits here): either way the recording holds the screen's
// colour, and the recorder log says which grab took it (the engine's with its picture count).
TEST_F(RecordE2E, ScreenIsRecordedByTheEnginesGrabOrElseTheRecorders) {
    struct Case {
        int depth;
        const char* input;  // the recorder's description of its first input
        bool counted;       // the run's pictures are counted in the log
    };
    for (const Case& c : {Case{.depth = 24, .input = "Input #0, nut,", .counted = true},
                          Case{.depth = 16, .input = "Input #0, x11grab,", .counted = false}}) {
        SCOPED_TRACE(c.depth);
        OwnDisplay display(c.depth);
        ASSERT_TRUE(display.Ok());
        enginetest::RootColour root;
        ASSERT_GE(root.Set(kMarker), 0);
        const std::string out = dir_ + "/screen" + std::to_string(c.depth) + ".mp4";
        auto r = RunProgram(
            Probex({"--mode", "full", "--size", "320x240", "--seconds", "1", "--output", out}));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto colour = FirstFrameColour(out);
        ASSERT_EQ(colour.size(), 3u);
        EXPECT_NEAR(colour[0], 255, 24);
        EXPECT_NEAR(colour[1], 0, 24);
        EXPECT_NEAR(colour[2], 255, 24);
        std::ifstream in(home_.Home() + "/RecordingLog.txt");
        const std::string log{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(log.find(c.input), std::string::npos) << log;
        EXPECT_EQ(log.find("Screen feed: ") != std::string::npos, c.counted) << log;
    }
}

// Records with Probex while a tone plays into `sink`; the run's result.
enginetest::RunResult RecordWhileTonePlays(const std::string& dir, const std::string& sink,
                                           std::vector<std::string> probexArgs) {
    const std::string tone = dir + "/tone.wav";
    EXPECT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "sine=f=800:r=48000:d=6", "-ac", "2", tone})
                  .status,
              0);
    const int player = enginetest::StartProgram({"paplay", "--device=" + sink, tone});
    EXPECT_GT(player, 0);
    probexArgs.insert(probexArgs.begin(), {enginetest::ProbexPath(), "record"});
    auto r = RunProgram(probexArgs);
    ::kill(player, SIGTERM);
    enginetest::WaitProgram(player);
    return r;
}

// A tone said into the microphone, or played on the speakers, is in the file. The tone is at
// -18 dBFS; silence would be below -90.
TEST_F(RecordE2E, MicrophoneIsRecorded) {
    const std::string out = dir_ + "/mic.mp4";
    auto r = RecordWhileTonePlays(
        dir_, "capvane_mic_feed",
        {"--mic", "100", "--size", "320x180", "--seconds", "2", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Streams(out).size(), 2u);
    EXPECT_GT(testtools::MaxVolume(out, "a:0"), -30.0);
}

TEST_F(RecordE2E, SystemSoundIsRecorded) {
    const std::string out = dir_ + "/sound.mp3";
    auto r = RecordWhileTonePlays(
        dir_, "capvane_speaker",
        {"--mode", "audio", "--system", "100", "--seconds", "2", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(testtools::MaxVolume(out, "a:0"), -30.0);
}

// Seconds of `file` a decoder gets through: an unfinished file may not say how long it is.
double DecodedSeconds(const std::string& file) {
    auto r = RunProgram({"ffmpeg", "-nostdin", "-i", file, "-f", "null", "-"});
    int64_t ms = -1;
    engine::CRunSoftwareUtil::ParseProgressTime(r.err, &ms);
    return static_cast<double>(ms) / 1000;
}

// The children of `pid` (from every thread of it).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) children.push_back(child);
    }
    return children;
}

struct Format {
    const char* extension;
    bool video;
};
const Format kFormats[] = {
    {.extension = "mp4", .video = true},  {.extension = "mov", .video = true},
    {.extension = "mkv", .video = true},  {.extension = "flv", .video = true},
    {.extension = "avi", .video = true},  {.extension = "m4a", .video = false},
    {.extension = "mp3", .video = false}, {.extension = "aac", .video = false},
    {.extension = "wav", .video = false},
};

std::vector<std::string> RecordArgs(const Format& format, const std::string& out) {
    std::vector<std::string> args = {"--system", "100", "--output", out};
    if (format.video)
        args.insert(args.begin(), {"--size", "320x180"});
    else
        args.insert(args.begin(), {"--mode", "audio"});
    return args;
}

// A recording cut off, in every format offered, leaves a file that decodes and holds all but
// about its last second: when its recorder is killed (the engine then finishes the file), and
// when Probex itself is (the file as it was on disk).
TEST_F(RecordE2E, KilledRecordingKeepsAllButItsLastSecond) {
    for (const Format& format : kFormats) {
        for (const bool killProbex : {false, true}) {
            SCOPED_TRACE(std::string(format.extension) + (killProbex ? " Probex" : " recorder"));
            const std::string out = dir_ + "/killed." + format.extension;
            enginetest::ProbexSession probex(RecordArgs(format, out));
            ASSERT_TRUE(probex.Started());
            // Timed from the recording's start, not from Probex's: on a loaded machine (the
            // sanitizer suites) starting the recorder alone can take seconds.
            ASSERT_GT(probex.WaitFor("started at ", 30), 0) << probex.Output();
            Sleep(2.5);
            if (killProbex) {
                probex.Kill();
            } else {
                const auto children = ChildrenOf(probex.Pid());
                ASSERT_EQ(children.size(), 1u);
                ::kill(children[0], SIGKILL);
                // Probex sees its recorder gone and ends the recording.
                EXPECT_EQ(probex.Finish(), 1) << probex.Output();
            }
            probex.Finish();
            const auto decode =
                RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
            EXPECT_EQ(decode.status, 0) << decode.err;
            EXPECT_TRUE(decode.err.empty()) << decode.err;
            // Two and a half seconds recorded, less the last second.
            EXPECT_GE(DecodedSeconds(out), 1.0);
            fs::remove(out);
        }
    }
}

// A recording killed while paused is the recording up to the pause; the next start finishes the
// file (a complete file of the same length) and says so.
TEST_F(RecordE2E, RecordingKilledWhilePausedIsFinishedAtTheNextStart) {
    const std::string out = dir_ + "/paused then killed.mp4";
    enginetest::ProbexSession probex({"--size", "320x180", "--system", "100", "--output", out});
    ASSERT_TRUE(probex.Started());
    Sleep(2.0);
    probex.Key('p');
    ASSERT_GT(probex.WaitFor("paused at "), 0) << probex.Output();
    Sleep(0.5);
    probex.Kill();
    probex.Finish();
    const double kept = testtools::Duration(out);
    EXPECT_GE(kept, 1.0);

    auto next = RunProgram(Probex(
        {"--mode", "audio", "--system", "100", "--seconds", "1", "--output", dir_ + "/n.mp3"}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("interrupted recording finished: " + out), std::string::npos)
        << next.err;
    const auto decode =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_NEAR(testtools::Duration(out), kept, 0.1);
    // Told once: a later start finds nothing to finish.
    auto third = RunProgram(Probex(
        {"--mode", "audio", "--system", "100", "--seconds", "1", "--output", dir_ + "/m.mp3"}));
    EXPECT_EQ(third.err.find("interrupted recording"), std::string::npos) << third.err;
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* env;  // NAME=VALUE set for the run, or empty
    const char* code;
};

// Each bad input is refused before anything starts, with its own code, neither a crash nor a
// hang, and no file claims success.
TEST_F(RecordE2E, BadInputsAreRefusedWithTheirCodes) {
    const std::string listing = dir_ + "/listing.txt";
    std::ofstream(listing) << enginetest::Listing({}, {"capvane_mic_that_was_unplugged"});
    const BadInput cases[] = {
        {.name = "MissingFolder",
         .args = {"--output", "/nonexistent/folder/x.mp4"},
         .env = "",
         .code = "-1044"},
        {.name = "RegionOffScreen",
         .args = {"--mode", "region", "--region", "1800,1000,400,300", "--output", "OUT"},
         .env = "",
         .code = "-1032"},
        {.name = "NoInput",
         .args = {"--mode", "audio", "--output", "OUT"},
         .env = "",
         .code = "-1043"},
        {.name = "NoRecorder",
         .args = {"--output", "OUT"},
         .env = "PATH=/nonexistent",
         .code = "-1041"},
        {.name = "NoSoundServer",
         .args = {"--system", "50", "--output", "OUT"},
         .env = "PULSE_SERVER=unix:/nonexistent",
         .code = "-1041"},
        {.name = "MicrophoneGone",
         .args = {"--mic", "50", "--output", "OUT"},
         .env = "PULSE_SERVER=unix:/nonexistent",
         .code = "-1024"},
        {.name = "MicrophoneListedButGone",
         .args = {"--mic", "50", "--device-listing", listing, "--output", "OUT"},
         .env = "",
         .code = "-1022"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        for (auto& a : args)
            if (a == "OUT") a = dir_ + "/bad.mp4";
        args.insert(args.end(), {"--seconds", "3"});
        std::string name, value;
        std::string old;
        if (*c.env) {
            name = std::string(c.env).substr(0, std::string(c.env).find('='));
            value = std::string(c.env).substr(name.size() + 1);
            if (const char* o = std::getenv(name.c_str())) old = o;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        auto r = RunProgram(Probex(args));
        if (*c.env) ::setenv(name.c_str(), old.c_str(), 1);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string(c.code) + "\n"), std::string::npos) << c.name << r.err;
        EXPECT_FALSE(fs::exists(dir_ + "/bad.mp4")) << c.name;
    }
}

// Sizes the picture format cannot take are made even, and a path relative to where Probex runs
// is written there (the recorder itself runs in the program home).
TEST_F(RecordE2E, OddSizesAndRelativePathsRecord) {
    auto r =
        RunProgram(Probex({"--size", "321x241", "--seconds", "1", "--output", "rel.mp4"}), dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    auto size = RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                            "csv=p=0", dir_ + "/rel.mp4"});
    EXPECT_EQ(size.out, "320,240\n");
    EXPECT_FALSE(fs::exists(home_.Home() + "/rel.mp4"));
}

// Runs a shell script in a mount namespace of its own, where it may mount a small file system.
enginetest::RunResult InOwnMounts(const std::string& script) {
    return RunProgram({"unshare", "-Urm", "sh", "-c", script});
}

// Where the recording cannot be written it is refused before the start: a folder on a read-only
// file system, a disk with too little room. A disk that runs full while recording ends the
// recording with its code and message, and the file plays up to there.
TEST_F(RecordE2E, DiskTroubleIsRefusedOrEndsThePlayableRecording) {
    const std::string mount = dir_ + "/mnt", probex = enginetest::ProbexPath();
    fs::create_directory(mount);
    auto ro = InOwnMounts("mount -t tmpfs -o ro,size=8m tmpfs '" + mount + "' && exec '" + probex +
                          "' record --seconds 2 --output '" + mount + "/x.mp4'");
    EXPECT_EQ(ro.status, 1) << ro.err;
    EXPECT_NE(ro.err.find("-1044\n"), std::string::npos) << ro.err;
    auto small = InOwnMounts("mount -t tmpfs -o size=64m tmpfs '" + mount + "' && exec '" + probex +
                             "' record --seconds 2 --output '" + mount + "/x.mp4'");
    EXPECT_EQ(small.status, 1) << small.err;
    EXPECT_NE(small.err.find("-1045\n"), std::string::npos) << small.err;

    // Room for the start; then the disk fills up under it.
    auto full = InOwnMounts(
        "mount -t tmpfs -o size=330m tmpfs '" + mount + "' || exit 9; '" + probex +
        "' record --size 320x180 --system 100 --seconds 20 --output '" + mount + "/full.mp4' & " +
        "sleep 2.5; fallocate -l 280m '" + mount + "/filler'; wait $!; code=$?; cp '" + mount +
        "/full.mp4' '" + dir_ + "/full.mp4'; exit $code");
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("the disk is full"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("-1045\n"), std::string::npos) << full.err;
    const auto decode = RunProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", dir_ + "/full.mp4", "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_GE(testtools::Duration(dir_ + "/full.mp4"), 1.5);
}

// The id of the sound server module that makes the test microphone.
std::string MicrophoneModule() {
    auto modules = RunProgram({"pactl", "list", "short", "modules"});
    std::istringstream in(modules.out);
    for (std::string line; std::getline(in, line);)
        if (line.find("module-remap-source") != std::string::npos &&
            line.find("source_name=capvane_mic ") != std::string::npos)
            return line.substr(0, line.find('\t'));
    return {};
}

// The test sound server gets its microphone back, as the other tests expect it.
void RestoreMicrophone() {
    RunProgram({"pactl", "load-module", "module-remap-source", "master=capvane_mic_feed.monitor",
                "source_name=capvane_mic", "source_properties=device.description=Microphone"});
    RunProgram({"pactl", "set-default-source", "capvane_mic"});
}

// A microphone unloaded before the start leaves no microphone to record: refused with that code,
// nothing written. One that
// goes away while it is recorded: the recording goes on (silence in its place), says so, and
// ends as asked with its whole length.
TEST_F(RecordE2E, MicrophoneThatVanishesLeavesSilenceAndANotice) {
    std::string module = MicrophoneModule();
    ASSERT_FALSE(module.empty()) << "the test sound server's microphone module";
    RunProgram({"pactl", "unload-module", module});
    const std::string refused = dir_ + "/no mic.mp4";
    auto before = RunProgram(Probex({"--mic", "100", "--seconds", "2", "--output", refused}));
    RestoreMicrophone();
    EXPECT_EQ(before.status, 1) << before.err;
    EXPECT_NE(before.err.find("-1024\n"), std::string::npos) << before.err;
    EXPECT_FALSE(fs::exists(refused));

    module = MicrophoneModule();
    ASSERT_FALSE(module.empty());
    const std::string out = dir_ + "/mic gone.mp4";
    enginetest::ProbexSession probex({"--size", "320x180", "--mic", "100", "--output", out});
    ASSERT_TRUE(probex.Started());
    Sleep(1.5);
    RunProgram({"pactl", "unload-module", module});
    const double noticed = probex.WaitFor("the microphone went away", 10);
    Sleep(1.0);
    probex.Key('q');
    const int status = probex.Finish();
    RestoreMicrophone();
    EXPECT_GE(noticed, 0) << probex.Output();
    EXPECT_EQ(status, 0) << probex.Output();
    const double active = PrintedSeconds(probex.Output());
    EXPECT_GT(active, 2.0);
    EXPECT_NEAR(testtools::Duration(out, "a:0"), active, kFrame);
    EXPECT_NEAR(testtools::Duration(out, "v:0"), active, kFrame + kAacPacket);
}

}  // namespace
