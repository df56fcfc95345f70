// The engine follows the sound server's sources after its start-up listing: a microphone
// plugged in later is recorded, one unplugged is no longer offered.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "PrivateSoundServer.h"
#include "WaitFor.h"
#include "TempHome.h"
#include "engine/AvDeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecordingSetting.h"

namespace {

using testsupport::WaitFor;

TEST(SoundSourcesTest, AMicrophonePluggedInAfterStartIsRecordedAndOneUnpluggedIsNot) {
    testsupport::TempHome home;  // the engine writes its logs there
    testsupport::PrivateSoundServer server(/*microphone=*/false);
    ASSERT_TRUE(server.Pactl("info")) << "pulseaudio did not start";
    engine::RecordingSetting engine(
        engine::RecorderCommand(engine::Dialect::Linux, ":0", "/tmp/sys", "/tmp/mic"),
        std::make_unique<engine::AvDeviceBackend>());
    auto microphoneStart = [&] { return engine.AddVoiceInput(false, true, 0, 0); };
    EXPECT_EQ(microphoneStart(), engine::kNoAudioInput) << "the server has no microphone yet";

    ASSERT_TRUE(WaitFor([&] { return server.Mentions("clients", "Capvane device watch") > 0; }));
    ASSERT_TRUE(server.Pactl("load-module module-null-sink sink_name=late_feed"));
    ASSERT_TRUE(
        server.Pactl("load-module module-remap-source master=late_feed.monitor source_name=late_mic"));
    ASSERT_TRUE(WaitFor([&] { return microphoneStart() == engine::kOk; }));
    const auto sounds = engine.SoundInputs();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].source, "late_mic");

    ASSERT_TRUE(server.Pactl("unload-module module-remap-source"));
    EXPECT_TRUE(WaitFor([&] { return microphoneStart() == engine::kNoAudioInput; }));
}

}  // namespace
