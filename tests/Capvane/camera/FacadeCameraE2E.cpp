// Camera recordings through the facade with the real camera recorder, an FFmpeg test source for
// the camera and the private sound server's microphone: the default microphone is the one
// recorded, and a camera that vanishes mid-recording ends the recording.

#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "MediaTools.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecorderCommand.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "recording/RecordingOwner.h"
#include "ui/WindowImplBase.h"

namespace {

using apptest::WaitFor;

// A camera that ends after three seconds, as an unplugged one does, and two microphones: the
// default one first, then one that cannot be opened.
class TwoMicrophones : public engine::DeviceBackend {
  public:
    static constexpr const char* kCamera = "lavfi:testsrc=size=320x240:rate=30:duration=3";
    int List(std::vector<engine::DeviceRecord>& out) override {
        out.push_back({.name = kCamera, .kind = engine::DeviceKind::Video, .description = "Cam"});
        out.push_back({.name = "capvane_mic",
                       .kind = engine::DeviceKind::Audio,
                       .description = "Microphone"});
        out.push_back(
            {.name = "no_such_source", .kind = engine::DeviceKind::Audio, .description = "Gone"});
        return 0;
    }
    int Probe(const std::string&, engine::DeviceKind) override { return 0; }
};

class ReplyWnd : public ui::WindowImplBase {
  public:
    static constexpr unsigned kOpened = ui::WM_USER + 8;
    QString GetWindowClassName() const override { return "ReplyWnd"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }
    std::vector<int> results;

  protected:
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam,
                                    bool& handled) override {
        handled = message == kOpened;
        if (handled) results.push_back(static_cast<int>(static_cast<ui::LParam>(wParam)));
        return 0;
    }
};

class FacadeCameraE2E : public apptest::TempHomeTest {};

TEST_F(FacadeCameraE2E, AVanishedCameraEndsTheRecordingWithTheDefaultMicrophone) {
    apptest::OwnerLog owner;
    EngineHost host([] {
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            std::make_unique<TwoMicrophones>());
    });
    CDrRecordingSetting facade(owner, &host, nullptr);
    ASSERT_TRUE(facade.Create(nullptr, QString(), ui::UI_WNDSTYLE_CHILD));
    ReplyWnd replies;
    ASSERT_TRUE(replies.Create(nullptr, QString(), ui::UI_WNDSTYLE_DIALOG));

    facade.OpenRecodeWindow(0, TwoMicrophones::kCamera, 320, 240,
                            {replies.GetHWND(), ReplyWnd::kOpened});
    facade.AddWatermarkInCamera(0, 0, nullptr);
    const std::string file = root_ + "/camera.mp4";
    ASSERT_EQ(facade.StartRecordCamera(file, 320, 240, false, true), 0);
    ASSERT_TRUE(WaitFor([&] { return !owner.started.empty(); }, 15000));
    ASSERT_EQ(replies.results, std::vector<int>{0});
    // The default microphone opens; the one listed last cannot.
    ASSERT_EQ(owner.started[0].result, 0) << owner.started[0].lastError;

    // The camera's pictures end after three seconds: the facade ends the recording by itself.
    ASSERT_TRUE(WaitFor([&] { return !owner.stopped.empty(); }, 15000));
    ASSERT_EQ(owner.failures.size(), 1u);
    EXPECT_EQ(owner.failures[0],
              CDrRecordingSetting::FailureText(engine::kCameraReadFailed).toStdString());
    EXPECT_FALSE(facade.IsRecording());
    const double video = testtools::Duration(file, "v:0");
    const double sound = testtools::Duration(file, "a:0");
    EXPECT_GT(video, 2.0);
    EXPECT_GT(sound, 2.0);
    // The sound stops with the pictures, give or take the one-second check.
    EXPECT_LT(sound, video + 1.5) << video << " " << sound;
    facade.CloseCameraWindow();
}

}  // namespace
