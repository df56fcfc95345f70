// The engine's media part as the program loads it (libcapvane_media.so beside the program's
// libraries): the devices of the test sound server and a camera that records.

#include <gtest/gtest.h>

#include <algorithm>

#include "AppTestSupport.h"
#include "recording/MediaModule.h"

namespace {

class MediaModuleE2E : public apptest::TempHomeTest {};

TEST_F(MediaModuleE2E, ListsTheDevicesAndOpensACamera) {
    ASSERT_TRUE(MediaModule::Load());
    std::vector<engine::DeviceRecord> devices;
    ASSERT_GE(MediaModule::DeviceBackend("")->List(devices), 0);
    // The sound server's microphone, the default one, comes first.
    ASSERT_FALSE(devices.empty());
    const auto first = std::find_if(devices.begin(), devices.end(), [](const auto& d) {
        return d.kind == engine::DeviceKind::Audio;
    });
    ASSERT_NE(first, devices.end());
    EXPECT_EQ(first->name, "capvane_mic");

    std::unique_ptr<engine::CameraDevice> camera = MediaModule::Cameras()();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Open(0, "lavfi:testsrc=size=320x240:rate=30", 320, 240), 0);
    camera->SetWatermark(0, 0, nullptr);
    const std::string file = root_ + "/module.mp4";
    ASSERT_EQ(camera->StartRecording(file, 320, 240, false, ""), 0);
    ASSERT_TRUE(apptest::WaitFor([&] { return camera->RecordedSeconds() > 1.0; }, 10000));
    EXPECT_EQ(camera->StopRecording(), 0);
    EXPECT_EQ(camera->Close(), 0);
    EXPECT_EQ(apptest::StreamKinds(file), std::vector<std::string>{"video"});
}

}  // namespace
