// Recordings made for real through Probex on the Wayland test session: the screen through the
// portal and PipeWire, the system sound through PipeWire's pulse server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MarkerTools.h"
#include "MediaTools.h"
#include "PatternColours.h"
#include "WaylandSession.h"
#include "engine/EngineCodes.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using testtools::RunTool;
using testtools::WaylandSession;

constexpr int kWidth = 1280, kHeight = 720;
// What the X11 feed's recordings of colour bars may miss a colour by (ScreenFeedE2E): limited
// range BT.601 through H.264 and back.
constexpr double kColourError = 6;

class WaylandRecordE2E : public testtools::HomeTest {
  protected:
    void SetUp() override {
        testtools::HomeTest::SetUp();
        if (!WaylandSession::Enter()) GTEST_SKIP() << "needs the Wayland test session";
        WaylandSession::Answer(true);
    }
    void TearDown() override {
        WaylandSession::Answer(true);
        WaylandSession::Still(false);
        WaylandSession::Monitor(true);
        testtools::HomeTest::TearDown();
    }
    std::string Path(const std::string& name) const { return home_ + "/" + name; }
    testtools::ToolResult Probex(std::vector<std::string> args) {
        args.insert(args.begin(), "record");
        return RunTool(std::string(CAPVANE_BIN_DIR) + "/Probex", args);
    }
};

// Probex recording while the test talks to it: keys on its standard input, its words awaited.
class ProbexRun {
  public:
    explicit ProbexRun(std::vector<std::string> args) {
        args.insert(args.begin(), "record");
        started_ = process_.Start(std::string(CAPVANE_BIN_DIR) + "/Probex", args) == 0;
    }
    bool Started() const { return started_; }
    // Reads its output until `text` has come after what was awaited before; false when it ended
    // first or a minute passed.
    bool Await(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (output_.find(text, seen_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            char buffer[4096];
            const long n = process_.ReadOutput(buffer, sizeof buffer, 1000);
            if (n == platform::Process::kOutputEnd || n == platform::Process::kReadFailed)
                return false;
            if (n > 0) output_.append(buffer, static_cast<size_t>(n));
        }
        seen_ = output_.find(text, seen_) + text.size();
        return true;
    }
    bool Key(const std::string& key) { return process_.WriteInput(key + "\n"); }
    // Waits for its end: its exit code, -1 when it had not ended within a minute.
    int End() {
        char buffer[4096];
        long n;
        while ((n = process_.ReadOutput(buffer, sizeof buffer, 60000)) > 0)
            output_.append(buffer, static_cast<size_t>(n));
        return process_.Wait(60000) ? process_.ExitCode() : -1;
    }
    const std::string& Output() const { return output_; }

  private:
    platform::Process process_;
    bool started_ = false;
    std::string output_;
    size_t seen_ = 0;
};

// The mean colour of the 16 x 16 block centred on (x, y) of the frame at `seconds`, R, G, B.
std::array<double, 3> ColourAt(const std::string& file, double seconds, int x, int y) {
    const std::string rgb =
        RunTool("ffmpeg", {"-nostdin", "-v", "error", "-ss", std::to_string(seconds), "-i", file,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .output;
    std::array<double, 3> sum{};
    if (rgb.size() < static_cast<size_t>(kWidth) * kHeight * 3) return {-1, -1, -1};
    for (int row = y - 8; row < y + 8; ++row)
        for (int col = x - 8; col < x + 8; ++col)
            for (int k = 0; k < 3; ++k)
                sum[k] += static_cast<unsigned char>(
                    rgb[(static_cast<size_t>(row) * kWidth + col) * 3 + k]);
    for (double& s : sum) s /= 256;
    return sum;
}

// The sounds of the Wayland session's pulse server (PipeWire's), as the X11 tests have them.
struct SoundRoute {
    const char* option;  // Probex's option for the source
    const char* sink;    // where a tone for it is played
};
const SoundRoute kRoutes[] = {{"--system", "capvane_speaker"}, {"--mic", "capvane_mic_feed"}};

// Full screen on Wayland: the file holds the shared monitor's picture, every bar within the X11
// feed's error from its true colour, from start to end, and the sound played meanwhile, system
// sound or microphone, through PipeWire's pulse server. The desktop asks once: its restore token
// is kept in the settings file, and the second recording, a new run of the program, uses it.
TEST_F(WaylandRecordE2E, FullScreenHoldsTheSharedMonitorAndTheSoundAndAsksOnce) {
    const std::string tone = Path("tone.wav");
    ASSERT_TRUE(testtools::MakeTone(tone, 8));
    const int dialogs = WaylandSession::Dialogs();
    for (const SoundRoute& route : kRoutes) {
        SCOPED_TRACE(route.option);
        platform::Process player;
        ASSERT_EQ(player.Start(platform::FindInPath("paplay"),
                               {std::string("--device=") + route.sink, tone}),
                  0);
        const std::string out = Path(std::string(route.option + 2) + ".mp4");
        const auto r = Probex({"--mode", "full", "--size", "1280x720", route.option, "100",
                               "--seconds", "3", "--output", out});
        player.Kill();
        player.Wait(5000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(WaylandSession::Calls().find("cursor_mode=2"), std::string::npos);
        EXPECT_EQ(testtools::Probe(out, "v:0", "stream=width,height"), "1280,720\n");
        const double seconds = testtools::Duration(out);
        EXPECT_NEAR(seconds, 3, 0.5);
        for (const double at : {0.1, seconds - 0.3}) {
            for (int bar = 0; bar < capvanetest::kPatternBarCount; ++bar) {
                const auto colour = ColourAt(
                    out, at, (2 * bar + 1) * kWidth / (2 * capvanetest::kPatternBarCount), 200);
                for (int k = 0; k < 3; ++k)
                    EXPECT_LE(std::abs(colour[k] - capvanetest::kPatternBars[bar][k]), kColourError)
                        << "bar " << bar << " channel " << k << " at " << at << " s";
            }
        }
        EXPECT_GT(testtools::MaxVolume(out, "a:0"), -30.0);
    }
    EXPECT_EQ(WaylandSession::Dialogs(), dialogs + 1) << WaylandSession::Calls();
    EXPECT_NE(testsupport::ReadFile(File("Probex.ini")).find("ScreenRestoreToken="),
              std::string::npos);
}

// A still screen, whose compositor sends no pictures, still gives the recording its frame rate:
// the last picture again for every frame interval.
TEST_F(WaylandRecordE2E, StillScreenKeepsTheFrameRate) {
    const std::string out = Path("still.mp4");
    ProbexRun probex(
        {"--mode", "full", "--size", "1280x720", "--fps", "30", "--seconds", "3", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_TRUE(probex.Await("started at")) << probex.Output();
    WaylandSession::Still(true);
    const int exit = probex.End();
    WaylandSession::Still(false);
    ASSERT_EQ(exit, 0) << probex.Output();
    const double seconds = testtools::Duration(out, "v:0");
    EXPECT_NEAR(seconds, 3, 0.5);
    const int frames = std::atoi(
        RunTool("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", out})
            .output.c_str());
    EXPECT_NEAR(frames, seconds * 30, 3) << "frames " << frames << " in " << seconds << " s";
    const auto colour = ColourAt(out, seconds - 0.2, kWidth / 16, 200);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(colour[k] - capvanetest::kPatternBars[0][k]), kColourError);
}

// The user cancels the desktop's dialog: no recording, no file, the reason as the engine's code.
TEST_F(WaylandRecordE2E, CancelledDialogMakesNoFile) {
    WaylandSession::Answer(false);
    const std::string out = Path("cancelled.mp4");
    const auto r = Probex({"--mode", "full", "--seconds", "1", "--output", out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find(std::to_string(engine::kScreenShareCancelled)), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// A region that does not lie wholly on the monitor the user shared is told as a region off the
// screen, not as a desktop that cannot share; no file is made.
TEST_F(WaylandRecordE2E, RegionOffTheSharedMonitorIsToldAsSuch) {
    const std::string out = Path("outside.mp4");
    const auto r = Probex({"--mode", "region", "--region", "1200,600,200,200", "--size", "200x200",
                           "--seconds", "1", "--output", out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find(std::to_string(engine::kRegionOffScreen)), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
}

// PipeWire is not running where the program looks for it: the desktop is not even asked (no
// dialog), the engine's code and words say why, and no file is made.
TEST_F(WaylandRecordE2E, PipeWireNotRunningIsToldBeforeAnyDialog) {
    const std::string nowhere = Path("no-pipewire");
    fs::create_directories(nowhere);
    const std::string kept = std::getenv("PIPEWIRE_RUNTIME_DIR");
    ::setenv("PIPEWIRE_RUNTIME_DIR", nowhere.c_str(), 1);
    const int dialogs = WaylandSession::Dialogs();
    const std::string out = Path("no-pipewire.mp4");
    const auto r = Probex({"--mode", "full", "--seconds", "1", "--output", out});
    ::setenv("PIPEWIRE_RUNTIME_DIR", kept.c_str(), 1);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find(std::to_string(engine::kPipeWireNotRunning)), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("PipeWire is not running"), std::string::npos) << r.output;
    EXPECT_EQ(WaylandSession::Dialogs(), dialogs);
    EXPECT_FALSE(fs::exists(out));
}

// A recording paused and resumed twice asks the desktop once and keeps its one share: one
// dialog, one portal session started, and the pattern in the file after the last resume.
TEST_F(WaylandRecordE2E, PausesKeepTheOneShareOfTheRecording) {
    const int dialogs = WaylandSession::Dialogs(), starts = WaylandSession::Starts();
    const std::string out = Path("paused.mp4");
    ProbexRun probex({"--mode", "full", "--size", "1280x720", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_TRUE(probex.Await("started at")) << probex.Output();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(probex.Key("p"));
        ASSERT_TRUE(probex.Await("paused at")) << probex.Output();
        ASSERT_TRUE(probex.Key("p"));
        ASSERT_TRUE(probex.Await("recording from")) << probex.Output();
    }
    ASSERT_TRUE(probex.Key("q"));
    ASSERT_EQ(probex.End(), 0) << probex.Output();
    EXPECT_EQ(WaylandSession::Dialogs(), dialogs + 1);
    EXPECT_EQ(WaylandSession::Starts(), starts + 1) << WaylandSession::Calls();
    const double seconds = testtools::Duration(out);
    ASSERT_GT(seconds, 0.2);
    const auto colour = ColourAt(out, seconds - 0.1, kWidth / 16, 200);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(colour[k] - capvanetest::kPatternBars[0][k]), kColourError);
}

// The desktop stops sharing during a recording (its monitor's node goes): the recording ends by
// itself, says why, and its file is kept whole with what was recorded up to there.
TEST_F(WaylandRecordE2E, ShareThatEndsEndsTheRecordingAndKeepsTheFile) {
    const std::string out = Path("ended.mp4");
    ProbexRun probex({"--mode", "full", "--size", "1280x720", "--seconds", "120", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_TRUE(probex.Await("started at")) << probex.Output();
    // Fragments reach the disk every second: wait until a second of the recording is in the file.
    for (int i = 0; i < 300 && testtools::Duration(out) < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(testtools::Duration(out), 1);
    WaylandSession::Monitor(false);
    const int exit = probex.End();
    EXPECT_TRUE(WaylandSession::Monitor(true));
    EXPECT_EQ(exit, 0) << probex.Output();
    EXPECT_NE(probex.Output().find(engine::DescribeEngineCode(engine::kScreenShareEnded)),
              std::string::npos)
        << probex.Output();
    const double seconds = testtools::Duration(out);
    EXPECT_GE(seconds, 1) << probex.Output();
    EXPECT_LT(seconds, 60);
    const auto colour = ColourAt(out, 0.2, kWidth / 16, 200);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(colour[k] - capvanetest::kPatternBars[0][k]), kColourError);
}

// The picture and the sound of one moment land together in the file: the shared monitor turns
// the marker colour while a tone starts in the speakers (heard through PipeWire's pulse server).
// The moment, put in the file's time by where its sound puts the tone, lies where the file first
// shows the marker (after the frame before it, by that frame), to within 40 ms.
TEST_F(WaylandRecordE2E, PictureAndSoundOfAMomentLandWithin40Ms) {
    constexpr double kWithin = 0.040, kToneDb = -30;
    const unsigned marker = (capvanetest::kMarker[0] << 16) | (capvanetest::kMarker[1] << 8) |
                            capvanetest::kMarker[2];
    const std::string out = Path("moment.mp4");
    WaylandSession::Marker(false);
    enginetest::TonePlayer tone("capvane_speaker");
    ASSERT_TRUE(tone.Ok());
    enginetest::ProbexSession probex({"--mode", "full", "--size", "320x180", "--fps", "30",
                                      "--system", "100", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_GT(probex.WaitFor("started at "), 0) << probex.Output();
    auto sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
    };
    sleep(1.0);
    const double planned = enginetest::Now() + 0.1;
    tone.StartAt(planned);
    sleep(planned - enginetest::Now());
    // The marker was sent between the request and the moment the monitor named.
    const double asked = enginetest::Now();
    const double shown = WaylandSession::Marker(true);
    sleep(0.4);
    WaylandSession::Marker(false);
    tone.Silence();
    const double toned = tone.Started();
    sleep(0.6);
    probex.Key('q');
    EXPECT_EQ(probex.Finish(), 0) << probex.Output();

    double before = -1;
    const double flash = enginetest::FirstFrame(enginetest::Frames(out), marker, &before);
    const double sound = enginetest::FirstLoud(enginetest::Loudness(out), kToneDb);
    ASSERT_GT(shown, 0);
    ASSERT_GT(toned, 0);
    ASSERT_GT(flash, 0);
    ASSERT_GT(sound, 0);
    const double earliest = sound + (asked - toned), latest = sound + (shown - toned);
    EXPECT_GE(latest, before - kWithin) << "marker frame " << flash << ", sound " << sound;
    EXPECT_LE(earliest, flash + kWithin) << "frame before " << before << ", sound " << sound;
}

}  // namespace
