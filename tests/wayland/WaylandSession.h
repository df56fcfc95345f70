#pragma once
// The Wayland test session as a test sees it: its variables (read from the file the session
// script wrote) put into this process's environment, so that the engine and every program a test
// starts reach sway, PipeWire, its pulse server and the portal; and the stand-in ScreenCast
// backend's folder, where it counts the dialogs it showed and reads how to answer the next one.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testtools {

class WaylandSession {
  public:
#ifdef CAPVANE_WAYLAND_SESSION
    // False (the test is to be skipped) when no session runs.
    static bool Enter() { return EnterFrom(CAPVANE_WAYLAND_SESSION); }
#endif
    // The same for the session whose state folder is `folder`.
    static bool EnterFrom(const std::string& folder) {
        std::ifstream env(folder + "/env");
        if (!env) return false;
        std::string line;
        while (std::getline(env, line)) {
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        }
        // Only the session's own screen: nothing may come from the X display.
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        return true;
    }

    static std::string StandIn(const std::string& name) {
        return std::string(std::getenv("CAPVANE_STANDIN_DIR")) + "/" + name;
    }
    // Portal sessions the backend has started so far.
    static int Starts() {
        const std::string calls = Calls();
        int n = 0;
        for (size_t at = calls.find("Start "); at != std::string::npos;
             at = calls.find("Start ", at + 1))
            ++n;
        return n;
    }
    // The shared monitor shows the sway output (true) or the test pattern.
    static void Screen(bool sway) {
        if (sway)
            std::ofstream(StandIn("screen")) << "sway\n";
        else
            std::remove(StandIn("screen").c_str());
    }
    // The shared monitor shows the marker colour from now on (true) or its pattern again. When
    // shown, the time its first marker picture was sent (steady clock, seconds), -1 if none in
    // ten seconds.
    static double Marker(bool on) {
        const std::string at = StandIn("marker-at");
        if (!on) {
            std::remove(StandIn("marker").c_str());
            std::remove(at.c_str());
            return -1;
        }
        std::ofstream(StandIn("marker")) << "marker\n";
        for (int i = 0; i < 1000; ++i) {
            double when = -1;
            if (std::ifstream(at) >> when) return when;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // The pattern has the corner marks inside the rectangle (device pixels of the monitor), or
    // none (an empty one).
    static void Corners(int x, int y, int width, int height) {
        if (width <= 0 || height <= 0)
            std::remove(StandIn("corners").c_str());
        else
            std::ofstream(StandIn("corners"))
                << x << " " << y << " " << width << " " << height << "\n";
    }
    // Dialogs the desktop has shown so far.
    static int Dialogs() {
        std::ifstream in(StandIn("dialogs"));
        int n = 0;
        in >> n;
        return n;
    }
    // The options the backend was called with so far, one line a call.
    static std::string Calls() {
        std::ifstream in(StandIn("calls"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The shared monitor goes (false: the desktop stops sharing it) or comes back; it is back
    // when the stand-in's node file names its new node.
    static bool Monitor(bool on) {
        if (!on) return std::ofstream(StandIn("pattern-off")) << "off\n", true;
        std::remove(StandIn("pattern-off").c_str());
        for (int i = 0; i < 200; ++i) {
            if (std::ifstream(StandIn("node"))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The shared monitor sends no pictures (still: true), as a still screen's compositor, or
    // sends them again.
    static void Still(bool still) {
        if (still)
            std::ofstream(StandIn("pattern-still")) << "still\n";
        else
            std::remove(StandIn("pattern-still").c_str());
    }
    // The user presses the global shortcut the desktop bound as `id`: the stand-in fires it in
    // every portal session that bound it. True once it has.
    static bool Press(const std::string& id) {
        const std::string command =
            "dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.desktop.capvane "
            "/org/freedesktop/portal/desktop org.capvane.StandIn.Activate string:" +
            id + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }
    // The user's answer to the next dialogs: share (true) or cancel.
    static void Answer(bool share) {
        if (share)
            std::remove(StandIn("answer").c_str());
        else
            std::ofstream(StandIn("answer")) << "cancel\n";
    }
};

}  // namespace testtools
