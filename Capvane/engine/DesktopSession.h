#pragma once
// Which kind of desktop session this process runs in, and so where the screen comes from.
//
// A Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland) lends its screen only
// through the desktop portal; an X11 client there sees the XWayland windows alone. Someone who
// wants X11 anyway forces it with QT_QPA_PLATFORM=xcb (as for every Qt program), and then gets
// X11's paths on XWayland, told once (XWaylandNotice).

namespace engine {

class DesktopSession {
  public:
    // The session is Wayland's.
    static bool Wayland();
    // QT_QPA_PLATFORM asks for X11 (xcb).
    static bool ForcedX11();
    // The screen is to come from the ScreenCast portal: a Wayland session not forced to X11.
    static bool UsesPortal() { return Wayland() && !ForcedX11(); }
    // On a Wayland session forced to X11: the text to log, once a process (later calls and other
    // sessions give nullptr).
    static const char* XWaylandNotice();
};

}  // namespace engine
