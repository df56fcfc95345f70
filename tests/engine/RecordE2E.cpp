// Recordings made for real through Probex on the test display and sound server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "EngineTestSupport.h"
#include "MediaTools.h"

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

// The recorded seconds Probex prints and what the file holds agree: every active span is in the
// file, and a paused span is not. With system sound the recorder ends with its sound; with a
// microphone alone it ends on the quit key.
TEST_F(RecordE2E, PausedSpansAreLeftOutAndNothingElse) {
    for (const char* source : {"--system", "--mic"}) {
        SCOPED_TRACE(source);
        const std::string out = dir_ + "/paused recording.mp4";
        // Probex reads "p" twice from a pipe fed on a schedule: 1.5 s on, 1.5 s paused, 1.5 s on.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread feeder([w = fds[1]] {
            for (const char* key : {"p", "p", "q"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                (void)!::write(w, key, 1);
            }
            ::close(w);
        });
        ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        char outTmpl[] = "/tmp/capvane-probex-out-XXXXXX";
        const int outFd = ::mkstemp(outTmpl);
        const int pid = enginetest::StartProgram(
            Probex({"--size", "640x360", "--fps", "15", source, "100", "--output", out}), fds[0],
            outFd);
        ::close(fds[0]);
        ASSERT_GT(pid, 0);
        const int status = enginetest::WaitProgram(pid);
        feeder.join();
        EXPECT_EQ(status, 0);
        char buf[64] = {};
        (void)!::pread(outFd, buf, sizeof buf - 1, 0);
        ::close(outFd);
        ::unlink(outTmpl);
        const double active = std::atof(buf);
        EXPECT_NEAR(active, 3.0, 0.5);

        auto streams = Streams(out);
        ASSERT_EQ(streams.size(), 2u);
        // Each stream lasts the active time to within a frame (the picture is made of whole
        // frames; the video also starts after the sound encoder's start-up delay, an audio
        // packet). A paused span that leaked in, a lost run or a run cut short by its recorder's
        // start would be off by far more.
        constexpr double kFrame = 1.0 / 15, kAudioPacket = 1024.0 / 44100;
        EXPECT_NEAR(streams["video"], active, kFrame + kAudioPacket) << "active " << active;
        EXPECT_NEAR(streams["audio"], active, kFrame) << "active " << active;
        // The segments were joined and removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
        fs::remove(out);
    }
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

// A recording whose maker is killed (Probex, and its recorder with it) keeps what it had on disk
// a second ago, for a screen recording and for sound alone.
TEST_F(RecordE2E, KilledRecordingKeepsAllButItsLastSecond) {
    for (auto [name, args] : {std::pair<const char*, std::vector<std::string>>{
                                  "killed.mp4", {"--size", "320x180", "--system", "100"}},
                              {"killed.m4a", {"--mode", "audio", "--system", "100"}}}) {
        const std::string out = dir_ + "/" + name;
        args.insert(args.end(), {"--output", out});
        int keys[2];
        ASSERT_EQ(::pipe(keys), 0);
        const int pid = enginetest::StartProgram(Probex(args), keys[0]);
        ::close(keys[0]);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        ::kill(pid, SIGKILL);
        enginetest::WaitProgram(pid);
        ::close(keys[1]);
        // The recorder dies with Probex; give the kernel a moment to close its file.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto decode =
            RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
        EXPECT_EQ(decode.status, 0) << name << ": " << decode.err;
        EXPECT_GE(testtools::Duration(out), 1.5) << name;
    }
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    const char* env;  // NAME=VALUE set for the run, or empty
    const char* code;
};

// Each bad input ends with a clear code, neither a crash nor a hang, and no file claims success.
TEST_F(RecordE2E, BadInputsFailPlainly) {
    const BadInput cases[] = {
        {.name = "MissingFolder",
         .args = {"--output", "/nonexistent/folder/x.mp4"},
         .env = "",
         .code = "-1042"},
        {.name = "RegionOffScreen",
         .args = {"--mode", "region", "--region", "1800,1000,400,300", "--output", "OUT"},
         .env = "",
         .code = "-1042"},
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
    }
}

}  // namespace
