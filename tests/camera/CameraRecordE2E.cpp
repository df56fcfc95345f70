// Camera recordings end to end: an FFmpeg test source through the camera input path, the files
// checked with ffprobe and ffmpeg. Sound tests use the private sound server of scripts/test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "CameraTestTools.h"
#include "engine/EngineCodes.h"

using namespace std::chrono_literals;
using engine::DeviceKind;

namespace {

// Record uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
// that return void, and this one returns the path. A failed step is therefore reported, but the
// later steps still run and the path is still returned.
class CameraRecordE2E : public camtest::HomeTest {
  protected:
    // Opens `camera` without a preview, records `seconds` into `name` and closes everything.
    std::string Record(engine::RecordingSetting& rec, const std::string& camera,
                       const std::string& name, double seconds, bool system = false,
                       bool microphone = false) {
        const std::string out = File(name);
        // A window id of 0 opens the camera with no preview window.
        EXPECT_EQ(rec.OpenRecodeWindow(0, camera.c_str(), 320, 240), 0);
        // The file size is fixed at 640x360 whatever the source gives. kTestCamera, for example,
        // is 1280x720, so every file made here is scaled.
        EXPECT_EQ(rec.StartRecordCamera(out.c_str(), 640, 360, system, microphone, 0, 0), 0);
        // sleep_for takes any chrono duration, so a fractional count such as 1.5 seconds is slept
        // as given, without rounding to whole seconds.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        EXPECT_EQ(rec.CloseRecordCamera(), 0);
        EXPECT_EQ(rec.CLoseRecodeWindow(), 0);
        return out;
    }
};

TEST_F(CameraRecordE2E, AKnownLengthGivesTheFrameSizeDurationAndRisingTimestamps) {
    auto rec = Engine();
    rec->AddWatermarkInCamera(0, 0, nullptr);
    const std::string out = Record(*rec, camtest::kTestCamera, "a.mp4", 3.0);
    EXPECT_EQ(camtest::Probe(out, "v:0", "stream=codec_name,width,height"), "h264,640,360\n");
    // The tolerance is one tick of the 1/10 s time base, plus a little slack for ffprobe's
    // rounding.
    EXPECT_NEAR(camtest::Duration(out, "v:0"), 3.0, 0.1 + 1e-6);
    // A 30 fps camera under the 1/10 s time base: one picture per tick, none repeated.
    const auto times = camtest::PacketTimes(out, "v:0");
    // About 30 packets are expected for 3 seconds under a 1/10 s base. Requiring 25 lets a slow
    // start lose a few.
    ASSERT_GE(times.size(), 25u);
    // Each gap must be at least one tick, minus rounding, so no two packets share a timestamp.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.1 - 1e-3);
}

// One watermark case. kind is passed to AddWatermarkInCamera as it stands. x of -1 means the case
// searches the whole frame instead of checking one pixel.
struct MarkCase {
    int kind;
    std::string textOrPicture;  // "" for the test's red picture
    int corner;
    int x, y;  // a pixel of the mark in a 640x360 frame
    camtest::Rgb expected;
};

TEST_F(CameraRecordE2E, TheWatermarkLandsInItsCorner) {
    const std::string picture = File("logo.png");
    // Makes a single-frame 40x40 red picture, used as the picture mark. ffmpeg infers PNG from the
    // .png name.
    ASSERT_EQ(camtest::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                          "color=red:size=40x40", "-frames:v", "1", picture})
                  .exitCode,
              0);
    // The expected pixels follow the corner number: 3 puts the picture bottom right (630,350), 0
    // puts it top left (10,10), and the text case expects yellow in the bottom left.
    const std::vector<MarkCase> cases = {
        {.kind = 2, .textOrPicture = "", .corner = 3, .x = 630, .y = 350, .expected = {255, 0, 0}},
        {.kind = 2, .textOrPicture = "", .corner = 0, .x = 10, .y = 10, .expected = {255, 0, 0}},
        {.kind = 1,
         .textOrPicture = "IIIIIIIII",
         .corner = 2,
         .x = -1,
         .y = -1,
         .expected = {255, 255, 0}},  // yellow somewhere bottom left
    };
    auto rec = Engine();
    for (const auto& c : cases) {
        // Each failure is labelled with the case's corner, since all three cases share one test.
        SCOPED_TRACE(c.corner);
        const std::string mark = c.textOrPicture.empty() ? picture : c.textOrPicture;
        // The same engine records every case, so each case sets its own mark before its recording.
        // m.mp4 is overwritten each time.
        rec->AddWatermarkInCamera(c.kind, c.corner, mark.c_str());
        // The camera picture is 640x480 and the file 640x360: the mark is placed on the camera
        // picture before scaling, so its corner stays the corner.
        const std::string out = Record(*rec, camtest::ColorCamera("black"), "m.mp4", 1.5);
        int w = 0, h = 0;
        // Takes the frame at 1.0 s of a 1.5 s recording, well after start-up and before the end.
        const auto rgb = camtest::PictureAt(out, 1.0, w, h);
        // If PictureAt fails it returns an empty vector. The test stops here, so PixelOf never
        // indexes into it.
        ASSERT_EQ(rgb.size(), 640u * 360 * 3);
        // Each channel may drift by up to 59 after H.264 encoding and the change to RGB.
        auto near = [](camtest::Rgb p, camtest::Rgb q) {
            return std::abs(p.r - q.r) < 60 && std::abs(p.g - q.g) < 60 && std::abs(p.b - q.b) < 60;
        };
        if (c.x >= 0) {
            EXPECT_TRUE(near(camtest::PixelOf(rgb, w, c.x, c.y), c.expected));
            // The opposite corner stays black.
            EXPECT_TRUE(near(camtest::PixelOf(rgb, w, w - 1 - c.x, h - 1 - c.y), {0, 0, 0}));
        } else {
            int marked = 0, elsewhere = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!near(camtest::PixelOf(rgb, w, x, y), c.expected)) continue;
                    (x < w / 2 && y > h * 3 / 4 ? marked : elsewhere)++;
                }
            // More than 50 yellow pixels must fall in that region, and none anywhere else.
            EXPECT_GT(marked, 50);
            EXPECT_EQ(elsewhere, 0);
        }
    }
}

TEST_F(CameraRecordE2E, APauseLeavesNoGapInPicturesOrSound) {
    auto rec = Engine();
    rec->AddWatermarkInCamera(0, 0, nullptr);
    const std::string out = File("p.mp4");
    ASSERT_EQ(rec->OpenRecodeWindow(0, camtest::kTestCamera.c_str(), 320, 240), 0);
    ASSERT_EQ(rec->StartRecordCamera(out.c_str(), 640, 360, true, false, 0, 0), 0);
    std::this_thread::sleep_for(1500ms);
    // The pause lasts 2 s between two 1.5 s stretches. The recorded time should leave the pause
    // out, about 1.5 + 1.5 = 3.0.
    rec->PauseRecordCamera(true);
    std::this_thread::sleep_for(2000ms);
    rec->PauseRecordCamera(false);
    std::this_thread::sleep_for(1500ms);
    // Read before closing, while the recording is still open.
    const double recorded = rec->CameraRecordedSeconds();
    rec->CloseRecordCamera();
    rec->CloseCameraWindow();

    EXPECT_NEAR(recorded, 3.0, 0.2);
    EXPECT_NEAR(camtest::Duration(out, "v:0"), recorded, 0.15);
    // The recording starts with system sound on (fifth argument true), so the file has an a:0
    // stream.
    EXPECT_NEAR(camtest::Duration(out, "a:0"), recorded, 0.15);  // sound paused with the picture
    const auto times = camtest::PacketTimes(out, "v:0");
    ASSERT_GE(times.size(), 20u);
    // No two-second hole where the pause was (a busy machine may skip a tick or two).
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], 0.5);
}

TEST_F(CameraRecordE2E, AVanishedCameraEndsTheRecordingWithItsCodeAndAPlayableFile) {
    auto rec = Engine();
    rec->AddWatermarkInCamera(0, 0, nullptr);
    const std::string out = File("v.mp4");
    // This source stops by itself after 1.5 s. The engine sees that as a camera that has gone
    // away.
    ASSERT_EQ(rec->OpenRecodeWindow(0, "lavfi:testsrc=size=640x480:rate=30:duration=1.5", 320, 240),
              0);
    ASSERT_EQ(rec->StartRecordCamera(out.c_str(), 640, 360, false, false, 0, 0), 0);
    // Polls up to 500 × 10 ms, which is 5 s, for the engine to notice the end.
    for (int i = 0; i < 500 && rec->IsCameraAlive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(rec->IsCameraAlive());
    EXPECT_EQ(rec->CameraLastError(), engine::kCameraReadFailed);
    // Closing after the failure still returns 0.
    EXPECT_EQ(rec->CloseRecordCamera(), 0);
    EXPECT_EQ(rec->CloseCameraWindow(), 0);
    EXPECT_NEAR(camtest::Duration(out, "v:0"), 1.5, 0.2);
    // With -v error and a null output, any decode problem would be printed. Empty output means the
    // file decodes cleanly to the end.
    EXPECT_EQ(camtest::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", out, "-f", "null", "-"})
                  .output,
              "");
}

// One sound case: which sources to record, which sink the tone plays into, and what the file must
// then hold.
struct SoundCase {
    std::string file;
    bool system, microphone;
    std::string playInto;    // the sink that gets the tone
    int streams;             // sound streams in the file
    std::string loudStream;  // where the tone must be
};

TEST_F(CameraRecordE2E, SoundFollowsTheSourcesAndTheContainer) {
    const std::string tone = File("tone.wav");
    // The tone is 5 s long, so it lasts past the whole 3 s recording.
    ASSERT_TRUE(camtest::MakeTone(tone, 5));
    // With both sources in MP4, the microphone lands in the second stream (a:1). In FLV the two
    // are mixed into a:0.
    const std::vector<SoundCase> cases = {
        {.file = "s.mp4",
         .system = true,
         .microphone = false,
         .playInto = "capvane_speaker",
         .streams = 1,
         .loudStream = "a:0"},
        {.file = "m.mp4",
         .system = true,
         .microphone = true,
         .playInto = "capvane_mic_feed",
         .streams = 2,
         .loudStream = "a:1"},
        // Mixed into one track: the microphone's tone is there, at the track's length.
        {.file = "m.flv",
         .system = true,
         .microphone = true,
         .playInto = "capvane_mic_feed",
         .streams = 1,
         .loudStream = "a:0"},
    };
    // The engine must list this audio device for the microphone to be recordable.
    auto rec = Engine({Device("capvane_mic", DeviceKind::Audio)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rec->AddWatermarkInCamera(0, 0, nullptr);
        // The tone is played into a sink of the test's sound server. From there the engine picks
        // it up as system sound or microphone.
        platform::Process player;
        ASSERT_EQ(player.Start(platform::FindInPath("paplay"), {"--device=" + c.playInto, tone}),
                  0);
        const std::string out =
            Record(*rec, camtest::kTestCamera, c.file, 3.0, c.system, c.microphone);
        // The player is stopped as soon as the recording ends. Killing it before the tone finishes
        // is expected.
        player.Kill();
        player.Wait(5000);
        const std::string kinds = camtest::Probe(out, "a", "stream=codec_type");
        // Probe prints one line per audio stream, so counting newlines counts the streams.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), '\n'), c.streams);
        // The tone must peak above -20 dB in the chosen stream, so silence or a wrong mapping
        // fails.
        EXPECT_GT(camtest::MaxVolume(out, c.loudStream), -20.0);
        for (int i = 0; i < c.streams; ++i) {
            const std::string a = "a:" + std::to_string(i);
            const double d = camtest::Duration(out, a);
            if (d > 0) {  // FLV keeps no stream durations
                EXPECT_NEAR(d, 3.0, 0.25) << a;
            }
        }
        // The container's own duration is checked as well, which also covers the FLV case.
        EXPECT_NEAR(camtest::Duration(out), 3.0, 0.3);
    }
}

TEST_F(CameraRecordE2E, ProbexRecordsACameraForAGivenTime) {
    const std::string out = File("probex.mp4");
    const auto r = camtest::RunTool(
        std::string(CAPVANE_BIN_DIR) + "/Probex",
        {"camera", "--camera", camtest::kTestCamera, "--size", "320x240", "--seconds", "2",
         "--watermark-text", "Probex", "--corner", "1", "--output", out});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The output must begin with "2.", in line with the 2 seconds asked for.
    EXPECT_THAT(r.output, testing::StartsWith("2."));
    EXPECT_EQ(camtest::Probe(out, "v:0", "stream=width,height"), "320,240\n");
    EXPECT_NEAR(camtest::Duration(out, "v:0"), 2.0, 0.15);

    const auto none =
        camtest::RunTool(std::string(CAPVANE_BIN_DIR) + "/Probex",
                         {"camera", "--device-listing", "/dev/null", "--output", out});
    EXPECT_EQ(none.exitCode, 1);
}

TEST_F(CameraRecordE2E, AFileIsPlayableUpToItsLastSecondsAfterACrash) {
    const std::string out = File("crash.mp4");
    platform::Process probex;
    ASSERT_EQ(probex.Start(std::string(CAPVANE_BIN_DIR) + "/Probex",
                           {"camera", "--camera", camtest::kTestCamera, "--size", "320x240",
                            "--output", out}),
              0);
    // No --seconds is given, so Probex would keep recording. The test kills it after 4 s.
    std::this_thread::sleep_for(4s);
    // SIGKILL cannot be caught, so Probex gets no chance to finish the file. What remains is
    // whatever it had already written.
    ASSERT_TRUE(probex.Signal(SIGKILL));
    probex.Wait(5000);
    // Everything but the fragment under way is there and decodes.
    const auto times = camtest::PacketTimes(out, "v:0");
    ASSERT_FALSE(times.empty());
    // At least 1.5 s of the 4 s must survive. That allows for start-up and the unfinished last
    // part.
    EXPECT_GE(times.back(), 1.5);
    EXPECT_EQ(camtest::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", out, "-f", "null", "-"})
                  .exitCode,
              0);
}

}  // namespace
