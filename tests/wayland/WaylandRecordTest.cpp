// Recordings made for real through Probex on the Wayland test session: the screen through the
// portal and PipeWire, the system sound through PipeWire's pulse server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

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
        testtools::HomeTest::TearDown();
    }
    std::string Path(const std::string& name) const { return home_ + "/" + name; }
    testtools::ToolResult Probex(std::vector<std::string> args) {
        args.insert(args.begin(), "record");
        return RunTool(std::string(CAPVANE_BIN_DIR) + "/Probex", args);
    }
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

// Full screen on Wayland: the file holds the shared monitor's picture, every bar within the X11
// feed's error from its true colour, from start to end, and the system sound played meanwhile.
TEST_F(WaylandRecordE2E, FullScreenHoldsTheSharedMonitorAndTheSystemSound) {
    const std::string tone = Path("tone.wav");
    ASSERT_TRUE(testtools::MakeTone(tone, 8));
    platform::Process player;
    ASSERT_EQ(player.Start(platform::FindInPath("paplay"), {"--device=capvane_speaker", tone}), 0);
    const int dialogs = WaylandSession::Dialogs();
    const std::string out = Path("full.mp4");
    const auto r = Probex({"--mode", "full", "--size", "1280x720", "--system", "100", "--seconds",
                           "3", "--output", out});
    player.Kill();
    player.Wait(5000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(WaylandSession::Dialogs(), dialogs + 1);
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

}  // namespace
