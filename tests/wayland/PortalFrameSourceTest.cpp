// The portal frame source on the Wayland test session: the real portal front end and PipeWire,
// the stand-in backend's test pattern as the shared monitor.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "PatternColours.h"
#include "WaylandSession.h"
#include "engine/PortalFrameSource.h"

namespace {

using engine::PortalFrameSource;
using engine::PortalScreenCast;
using testtools::WaylandSession;

class PortalFrameSourceE2E : public testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandSession::Enter()) GTEST_SKIP() << "needs the Wayland test session";
        WaylandSession::Answer(true);
    }
    void TearDown() override { WaylandSession::Answer(true); }
};

// Every bar's centre has the bar's exact colour: the stream's pictures arrive whole, in B, G, R
// order, in the area asked for.
void ExpectBars(PortalFrameSource& source, engine::ScreenArea area) {
    const engine::ScreenPicture picture = source.Grab();
    ASSERT_NE(picture.pixels, nullptr);
    ASSERT_EQ(picture.width, area.width);
    for (int bar = 0; bar < capvanetest::kPatternBarCount; ++bar) {
        const int x = (2 * bar + 1) * 1280 / (2 * capvanetest::kPatternBarCount) - area.x;
        const int y = 200 - area.y;
        if (x < 0 || x >= area.width) continue;
        const uint8_t* p = picture.pixels + static_cast<size_t>(y) * picture.stride + x * 4;
        EXPECT_EQ((std::array<uint8_t, 3>{p[2], p[1], p[0]}), capvanetest::kPatternBars[bar])
            << "bar " << bar;
    }
}

TEST_F(PortalFrameSourceE2E, SharedMonitorShowsThePatternAndTheKeptTokenAsksNoMore) {
    const int before = WaylandSession::Dialogs();
    // A token the desktop no longer knows: it asks, and gives a new one.
    std::string token = "stale";
    int rc = -100;
    PortalFrameSource::Options options;
    options.pointer = false;
    options.restoreToken = &token;
    auto source = PortalFrameSource::Open(options, &rc);
    ASSERT_EQ(rc, PortalScreenCast::kOk) << engine::PortalFrameSourceResultText(rc);
    EXPECT_EQ(source->Width(), 1280);
    EXPECT_EQ(source->Height(), 720);
    ExpectBars(*source, {0, 0, 1280, 720});
    EXPECT_EQ(WaylandSession::Dialogs(), before + 1);
    EXPECT_NE(WaylandSession::Calls().find("cursor_mode=1 persist_mode=2"), std::string::npos)
        << WaylandSession::Calls();
    ASSERT_FALSE(token.empty());
    ASSERT_NE(token, "stale");
    source.reset();

    // The next recording with the kept token: the same monitor, no dialog; a region of it.
    const engine::ScreenArea area{100, 50, 640, 360};
    options.area = area;
    options.pointer = true;
    source = PortalFrameSource::Open(options, &rc);
    ASSERT_EQ(rc, PortalScreenCast::kOk) << engine::PortalFrameSourceResultText(rc);
    EXPECT_EQ(source->Width(), 640);
    ExpectBars(*source, area);
    EXPECT_EQ(WaylandSession::Dialogs(), before + 1);
    EXPECT_NE(WaylandSession::Calls().find("cursor_mode=2"), std::string::npos);
    EXPECT_FALSE(token.empty());
}

TEST_F(PortalFrameSourceE2E, CancelledDialogIsToldAsSuch) {
    WaylandSession::Answer(false);
    const int before = WaylandSession::Dialogs();
    int rc = -100;
    EXPECT_EQ(PortalFrameSource::Open({}, &rc), nullptr);
    EXPECT_EQ(rc, PortalScreenCast::kCancelled);
    EXPECT_EQ(WaylandSession::Dialogs(), before + 1);
}

TEST_F(PortalFrameSourceE2E, NoPortalIsToldAsSuch) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    int rc = -100;
    EXPECT_EQ(PortalFrameSource::Open({}, &rc), nullptr);
    EXPECT_EQ(rc, PortalScreenCast::kNoPortal);
}

}  // namespace
