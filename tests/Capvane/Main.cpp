// The window tests run on the xcb platform of the display in $DISPLAY; without one the E2E
// tests skip. Skins come from the build's layout folder; the desktop (xdg-open, the session bus)
// is stood in for. Started by the Wayland tests with CAPVANE_TEST_WAYLAND_SESSION naming their
// session's folder, they run on Qt's Wayland platform in that session, on its bus (the portal's).
#include <QDir>
#include <cstdlib>
#include <cstring>

#include "AppTestSupport.h"
#include "QtTestMain.h"
#include "WaylandSession.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    // The desktop stand-ins come first: the session bus's address is read once per process, by
    // whatever reaches for the bus first (the tray icon does).
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "list_tests");
    const char* wayland = std::getenv("CAPVANE_TEST_WAYLAND_SESSION");
    if (wayland && !testtools::WaylandSession::EnterFrom(wayland)) return 1;
    if (!listing && !wayland) apptest::DesktopStandIns::Instance();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    return RunQtTests(
        argc, argv, {.wantDisplay = true, .wayland = wayland != nullptr, .resourcePath = skins, .quitOnLastWindowClosed = false});
}
