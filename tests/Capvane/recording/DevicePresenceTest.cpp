// Whether a microphone exists follows the sound server: one plugged in after start-up is
// offered without anyone asking for a listing.

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "PrivateSoundServer.h"
#include "engine/PulseSources.h"
#include "recording/DevicePresence.h"

namespace {

// The server's microphones, as the engine's listing names them.
int ListMicrophones(std::vector<engine::DeviceRecord>& out) {
    std::vector<engine::PulseSources::Source> sources;
    if (int rc = engine::PulseSources::List(sources); rc < 0) return rc;
    for (const auto& s : sources)
        if (!s.monitor) {
            engine::DeviceRecord record;
            record.name = s.name;
            record.kind = engine::DeviceKind::Audio;
            out.push_back(record);
        }
    return 0;
}

TEST(DevicePresenceTest, AMicrophonePluggedInAfterStartIsOffered) {
    testsupport::PrivateSoundServer server(/*microphone=*/false);
    ASSERT_TRUE(server.Pactl("info")) << "pulseaudio did not start";
    DevicePresence presence(&ListMicrophones, "/nonexistent");
    ASSERT_TRUE(presence.RefreshAndWait(10000));
    EXPECT_FALSE(presence.HasAudioDevice());
    ASSERT_TRUE(apptest::WaitFor([&] { return server.Mentions("clients", "Capvane device watch") > 0; }, 10000));
    ASSERT_TRUE(server.Pactl("load-module module-null-sink sink_name=late_feed"));
    ASSERT_TRUE(
        server.Pactl("load-module module-remap-source master=late_feed.monitor source_name=late_mic"));
    EXPECT_TRUE(apptest::WaitFor([&] { return presence.HasAudioDevice(); }, 10000));
    ASSERT_TRUE(server.Pactl("unload-module module-remap-source"));
    EXPECT_TRUE(apptest::WaitFor([&] { return !presence.HasAudioDevice(); }, 10000));
}

}  // namespace
