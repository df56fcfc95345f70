// Which screen path a session takes: the portal on Wayland unless Qt is forced to X11, and the
// XWayland notice once, only where it applies.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/DesktopSession.h"

namespace {

using engine::DesktopSession;

// One environment setup and the answers expected for it. A null field unsets the variable, which
// is not the same as setting it to "", the value the EmptyWaylandDisplay row uses.
struct SessionCase {
    const char* name;
    const char* waylandDisplay;  // null: unset
    const char* sessionType;
    const char* qtPlatform;
    bool wayland;
    bool portal;
};

// Makes gtest print only the case name when a parameter shows up in a failure message.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

// Wayland and portal differ only when QT_QPA_PLATFORM starts with xcb: ForcedXcb reports a Wayland
// session but no portal. XcbFirstOfAList shows that the first entry of a ';' list decides this.
// QtOffscreen shows that any other platform keeps the portal.
const SessionCase kCases[] = {
    {"X11", nullptr, "x11", nullptr, false, false},
    {"NothingSet", nullptr, nullptr, nullptr, false, false},
    {"WaylandDisplay", "wayland-0", nullptr, nullptr, true, true},
    {"SessionTypeOnly", nullptr, "wayland", nullptr, true, true},
    {"EmptyWaylandDisplay", "", "x11", nullptr, false, false},
    {"ForcedXcb", "wayland-0", "wayland", "xcb", true, false},
    {"XcbFirstOfAList", "wayland-0", "wayland", "xcb;wayland", true, false},
    {"QtWaylandAsked", "wayland-0", "wayland", "wayland", true, true},
    {"QtOffscreen", "wayland-0", nullptr, "offscreen", true, true},
    {"XcbOnX11", nullptr, "x11", "xcb", false, false},
};

class DesktopSessionChoice : public testing::TestWithParam<SessionCase> {
  protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The value is copied into a std::string because the pointer getenv returns may not
            // survive later setenv calls. An unset variable is saved as nullopt so it can be unset
            // again.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        // Puts every variable back as it was before the test, unsetting the ones that were unset.
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // A null value unsets the variable.
    static void Put(const char* name, const char* value) {
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    static constexpr const char* kNames[] = {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                             "QT_QPA_PLATFORM"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// All three variables are set in every case, so nothing left over from an earlier case can change
// the answer.
TEST_P(DesktopSessionChoice, TakesThePortalOnlyOnWaylandNotForcedToX11) {
    const SessionCase& c = GetParam();
    Put("WAYLAND_DISPLAY", c.waylandDisplay);
    Put("XDG_SESSION_TYPE", c.sessionType);
    Put("QT_QPA_PLATFORM", c.qtPlatform);
    EXPECT_EQ(DesktopSession::Wayland(), c.wayland);
    EXPECT_EQ(DesktopSession::UsesPortal(), c.portal);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DesktopSessionChoice, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Said once a process, and only on a Wayland session forced to X11.
TEST(DesktopSessionNotice, XWaylandIsToldOnceWhereItApplies) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_SESSION_TYPE", "x11", 1);
    // On a plain X11 session there is no notice, and this call must not use up the
    // once-per-process notice the next call expects.
    EXPECT_EQ(DesktopSession::XWaylandNotice(), nullptr);
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    const char* notice = DesktopSession::XWaylandNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(std::string(notice).find("XWayland"), std::string::npos);
    // The second call on the same forced-X11 Wayland session gets nothing, because the notice is
    // given once per process.
    EXPECT_EQ(DesktopSession::XWaylandNotice(), nullptr);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("XDG_SESSION_TYPE");
}

}  // namespace
