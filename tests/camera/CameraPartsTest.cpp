// The camera recorder's building blocks: its clock, queues, watermark descriptions and codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "CameraTestTools.h"
#include "engine/CameraRecording.h"
#include "engine/CameraWatermark.h"
#include "engine/EngineCodes.h"
#include "engine/LockedQueue.h"
#include "engine/RecordingClock.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

TEST(RecordingClockTest, PausedSpansAreLeftOutAndTheClockStandsStillWhilePaused) {
    engine::RecordingClock clock;
    // Before Start, every time reads -1.
    EXPECT_EQ(clock.MediaMicros(5), -1);  // not started
    clock.Start(1000);
    EXPECT_EQ(clock.MediaMicros(999), -1);
    // Times count from Start: 1500 − 1000 = 500.
    EXPECT_EQ(clock.MediaMicros(1500), 500);
    clock.SetPaused(true, 2000);
    clock.SetPaused(true, 2500);  // a second pause changes nothing
    EXPECT_TRUE(clock.PausedAt(2100));
    EXPECT_FALSE(clock.PausedAt(1900));
    // Frozen at the pause: 2000 − 1000 = 1000. This also shows that the second pause at 2500 did
    // not move the pause's start.
    EXPECT_EQ(clock.MediaMicros(4000), 1000);  // stands still
    clock.SetPaused(false, 5000);
    EXPECT_FALSE(clock.PausedAt(5100));
    EXPECT_EQ(clock.MediaMicros(5000), 1000);  // no gap across the pause
    // The 3000 paused between 2000 and 5000 is left out: 6000 − 1000 − 3000 = 2000.
    EXPECT_EQ(clock.MediaMicros(6000), 2000);
}

TEST(LockedQueueTest, AFullQueueHoldsItsProducerAndClosingWakesIt) {
    // Room for two items; a third Push blocks until a Pop frees a slot.
    engine::LockedQueue<int> queue(2);
    ASSERT_TRUE(queue.Push(1));
    ASSERT_TRUE(queue.Push(2));
    std::atomic<bool> pushed{false};
    std::thread producer([&] { pushed = queue.Push(3); });
    // Gives the producer 50 ms to reach its Push and block there.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed);  // waits for room instead of overwriting
    // Pop frees the first slot, and the held Push of 3 then returns true.
    EXPECT_EQ(queue.Pop(0ms), 1);
    producer.join();
    EXPECT_TRUE(pushed);

    std::thread blocked([&] { pushed = queue.Push(4); });
    // Close wakes the Push of 4 that is waiting for room; that Push returns false and adds
    // nothing.
    queue.Close();
    blocked.join();
    EXPECT_FALSE(pushed);
    // What was queued is still delivered, then the end shows.
    EXPECT_EQ(queue.Pop(0ms), 2);
    EXPECT_EQ(queue.Pop(0ms), 3);
    // An empty, closed queue answers an empty result at once.
    EXPECT_FALSE(queue.Pop(0ms));
    EXPECT_TRUE(queue.Ended());
}

TEST(CameraCodesTest, AThreadFailureKeepsAnEarlierCauseReadable) {
    // With no earlier cause (0) or a positive one (7), the result is the thread's own code.
    EXPECT_EQ(engine::CameraFailure(0, engine::kCameraReadFailed), -2600);
    EXPECT_EQ(engine::CameraFailure(7, engine::kCameraDecodeFailed), -2601);
    // A negative earlier cause changes the result: -5 gives -2005 instead of the read code's
    // -2600.
    EXPECT_EQ(engine::CameraFailure(-5, engine::kCameraReadFailed), -2005);
    EXPECT_STRNE(engine::DescribeEngineCode(engine::kCameraPreviewWindowFailed),
                 "unknown engine code");
}

TEST(CameraRecordingTest, ContainerFollowsTheLastThreeCharacters) {
    using C = engine::CameraRecording;
    EXPECT_EQ(C::ContainerOf("/v/a.mp4"), C::kMp4);
    EXPECT_EQ(C::ContainerOf("/v/a.MP4"), C::kMp4);
    EXPECT_EQ(C::ContainerOf("a.avi"), C::kAvi);
    EXPECT_EQ(C::ContainerOf("a.FLV"), C::kFlv);
    EXPECT_EQ(C::ContainerOf("a.wmv"), C::kWmv);
    // Matching is all lower case or all upper case, so "Mp4" is neither; "4", shorter than three
    // characters, also gives kOther.
    EXPECT_EQ(C::ContainerOf("a.Mp4"), C::kOther);
    EXPECT_EQ(C::ContainerOf("4"), C::kOther);
}

class CameraWatermarkTest : public camtest::HomeTest {};

struct TextCase {
    int position;
    std::string text;
    std::string where;  // the position part of the description
};

TEST_F(CameraWatermarkTest, TextGoesToItsCornerWithAFontByAbsolutePath) {
    // Positions 0 to 3 are top-left, top-right, bottom-left and bottom-right. The x offset depends
    // on the text: 72 for "abc" and 96 for the two-character text. The bottom positions sit 48 up.
    const std::vector<TextCase> cases = {
        {.position = 0, .text = "abc", .where = ":x=0:y=0"},
        {.position = 1, .text = "abc", .where = ":x=(main_w-72):y=0"},
        {.position = 2, .text = "abc", .where = ":x=0:y=(main_h-48)"},
        {.position = 3, .text = "录屏", .where = ":x=(main_w-96):y=(main_h-48)"},
    };
    for (const auto& c : cases) {
        std::string d;
        // Type 1 builds a drawtext description whose font is named by an absolute path.
        ASSERT_TRUE(engine::CameraWatermark::Describe(1, c.position, c.text, d)) << c.position;
        EXPECT_THAT(d, StartsWith("drawtext=fontfile='/"));
        EXPECT_THAT(d, HasSubstr(":fontcolor=yellow:fontsize=48:text="));
        EXPECT_THAT(d, testing::EndsWith(c.where));
    }
}

TEST_F(CameraWatermarkTest, ThePictureIsCopiedIntoTheProgramHomeAndNamedAbsolutely) {
    const std::string picture = File("my logo's.png");
    // Any bytes will do here, because only the copy and the description are checked.
    std::ofstream(picture) << "not really a picture";
    std::string d;
    ASSERT_TRUE(engine::CameraWatermark::Describe(2, 3, picture, d));
    EXPECT_TRUE(std::filesystem::exists(File("userLog.png")));
    EXPECT_FALSE(std::filesystem::exists("userLog.png"));  // never the current folder
    // Type 2 at position 3 overlays the copied picture in the bottom-right corner; only the copy's
    // name appears, never the source name with its apostrophe.
    EXPECT_EQ(d, "movie='" + File("userLog.png") +
                     "'[wm];[in][wm]overlay=(main_w-overlay_w):(main_h-overlay_h)[out]");
}

TEST_F(CameraWatermarkTest, WhatCannotBeBuiltFailsAndNoWatermarkBuildsNothing) {
    std::string d = "old";
    EXPECT_TRUE(engine::CameraWatermark::Describe(0, 0, "text", d));
    // Type 0 succeeds and clears the output, replacing "old".
    EXPECT_EQ(d, "");
    // Type 7 with empty text also succeeds.
    EXPECT_TRUE(engine::CameraWatermark::Describe(7, 0, "", d));
    EXPECT_FALSE(engine::CameraWatermark::Describe(1, 0, "", d));
    EXPECT_FALSE(engine::CameraWatermark::Describe(2, 0, "", d));
    // Position 4 lies past the four corners and fails.
    EXPECT_FALSE(engine::CameraWatermark::Describe(1, 4, "text", d));
    EXPECT_FALSE(engine::CameraWatermark::Describe(2, 0, File("missing.png"), d));
}

TEST_F(CameraWatermarkTest, QuotedValuesSurviveTheGraphAndOptionParsers) {
    EXPECT_EQ(engine::CameraWatermark::QuoteValue("/a b/c"), "'/a b/c'");
    // A colon is escaped with a backslash inside the quotes.
    EXPECT_EQ(engine::CameraWatermark::QuoteValue("a:b"), "'a\\:b'");
    // Each apostrophe ends the quoted run, is added escaped, and the run reopens: it's becomes
    // 'it\'\''s'.
    EXPECT_EQ(engine::CameraWatermark::QuoteValue("it's"), "'it\\'\\''s'");
}

class CameraPreconditionTest : public camtest::HomeTest {};

TEST_F(CameraPreconditionTest, OpeningAndStartingCheckTheirPreconditions) {
    auto rec = Engine();
    EXPECT_EQ(rec->ShowCameraWindow(0), -1);  // no video device listed
    // An empty name and a null name both give kCameraNoName.
    EXPECT_EQ(rec->OpenRecodeWindow(0, "", 320, 240), engine::kCameraNoName);
    EXPECT_EQ(rec->OpenRecodeWindow(0, nullptr, 320, 240), engine::kCameraNoName);
    EXPECT_EQ(rec->OpenRecodeWindow(0, "/dev/nonexistent-camera", 320, 240),
              engine::kCameraOpenFailed);
    EXPECT_LT(rec->LastError(), 0);  // the library's cause
    // A lavfi source with an unknown filter fails the same way as a missing device.
    EXPECT_EQ(rec->OpenRecodeWindow(0, "lavfi:nosuchfilter", 320, 240), engine::kCameraOpenFailed);

    // The watermark check comes before the open check: with nothing set, the answer is
    // kCameraNoWatermarkSet even though no camera is open. After AddWatermarkInCamera(0, ...) the
    // same call gives kCameraNotOpen.
    EXPECT_EQ(rec->StartRecordCamera(File("a.mp4").c_str(), 320, 240, false, false, 0, 0),
              engine::kCameraNoWatermarkSet);
    rec->AddWatermarkInCamera(0, 0, nullptr);
    EXPECT_EQ(rec->StartRecordCamera(File("a.mp4").c_str(), 320, 240, false, false, 0, 0),
              engine::kCameraNotOpen);

    ASSERT_EQ(rec->OpenRecodeWindow(0, camtest::kTestCamera.c_str(), 320, 240), 0);
    EXPECT_EQ(rec->OpenRecodeWindow(0, camtest::kTestCamera.c_str(), 320, 240),
              engine::kCameraAlreadyOpen);
    // With the camera open and a watermark set, an unknown extension gives kCameraNoOutputFormat.
    EXPECT_EQ(rec->StartRecordCamera(File("a.xyz").c_str(), 320, 240, false, false, 0, 0),
              engine::kCameraNoOutputFormat);
    // Position 9 is accepted when it is set and refused only when the recording starts.
    rec->AddWatermarkInCamera(1, 9, "text");
    EXPECT_EQ(rec->StartRecordCamera(File("a.mp4").c_str(), 320, 240, false, false, 0, 0),
              engine::kCameraWatermarkFailed);
    EXPECT_EQ(rec->CloseCameraWindow(), 0);
    // Closing forgets the watermark: the next recording must set it again.
    ASSERT_EQ(rec->OpenRecodeWindow(0, camtest::kTestCamera.c_str(), 320, 240), 0);
    EXPECT_EQ(rec->StartRecordCamera(File("a.mp4").c_str(), 320, 240, false, false, 0, 0),
              engine::kCameraNoWatermarkSet);
    EXPECT_EQ(rec->CLoseRecodeWindow(), 0);
}

}  // namespace
