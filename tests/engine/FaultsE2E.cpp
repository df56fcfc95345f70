// Faults from outside while Probex records: each time the user is told, the file is kept and
// plays, and nothing hangs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>

#include "EngineTestSupport.h"
#include "MarkerTools.h"
#include "MediaTools.h"
#include "PrivateSoundServer.h"
#include "WaitFor.h"

namespace {

namespace fs = std::filesystem;
using enginetest::RunProgram;

using testsupport::WaitFor;

class FaultsE2E : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display (scripts/test)";
        char tmpl[] = "/tmp/capvane-faults-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    enginetest::TempHome home_;
    std::string dir_;
};

// The sound server killed while both sounds are recorded and started again: the user is told,
// the recording goes on, the microphone is heard again once the server is back, and the file
// plays to its end.
TEST_F(FaultsE2E, SoundServerKilledAndStartedAgainMidRecording) {
    testsupport::PrivateSoundServer server(/*microphone=*/true);
    ASSERT_TRUE(server.Pactl("info")) << "pulseaudio did not start";
    const std::string out = dir_ + "/server restarted.mp4", tone = dir_ + "/tone.wav";
    ASSERT_TRUE(testtools::MakeTone(tone, 3));
    enginetest::ProbexSession probex(
        {"--size", "320x180", "--system", "100", "--mic", "100", "--output", out});
    ASSERT_TRUE(probex.Started());
    ASSERT_GT(probex.WaitFor("started at ", 30), 0) << probex.Output();

    server.Kill();
    probex.WaitFor("the sound server went away", 10);
    ASSERT_NE(probex.Output().find("the sound server went away"), std::string::npos)
        << probex.Output();
    ASSERT_TRUE(server.Start());
    // Both sounds recorded again: the speakers' monitor and the microphone.
    ASSERT_TRUE(WaitFor([&] { return server.Mentions("source-outputs", "Capvane recording") == 2; }))
        << "the engine did not record the sounds again";
    // Played into the microphone once the server is back; heard in the file only when the
    // engine took the microphone up again.
    const auto played = RunProgram({"paplay", "--device=private_mic_feed", tone});
    ASSERT_EQ(played.status, 0) << played.err;
    probex.Key('q');
    EXPECT_EQ(probex.Finish(), 0) << probex.Output();

    const auto decode =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_TRUE(decode.err.empty()) << decode.err;
    EXPECT_GE(enginetest::LoudSeconds(enginetest::Loudness(out), -30), 1.0)
        << "the microphone was not heard after the server came back";
}

}  // namespace
