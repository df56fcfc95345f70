#include "engine/DesktopSession.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool DesktopSession::Wayland() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return Set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0);
}

bool DesktopSession::ForcedX11() {
    // Qt takes a list of platforms to try in turn ("xcb;wayland"): the first is the one asked for.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::strncmp(platform, "xcb", 3) == 0;
}

const char* DesktopSession::XWaylandNotice() {
    static std::atomic<bool> told{false};
    if (!Wayland() || !ForcedX11() || told.exchange(true)) return nullptr;
    return "Wayland session forced to X11 (QT_QPA_PLATFORM=xcb): recording through XWayland, "
           "which sees only the windows of X clients";
}

}  // namespace engine
