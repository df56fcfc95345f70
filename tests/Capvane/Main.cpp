// The window tests run on the xcb platform of the display in $DISPLAY; without one the E2E
// tests skip. Skins come from the build's layout folder; the desktop (xdg-open, the session bus)
// is stood in for.
#include <QDir>
#include <cstring>

#include "AppTestSupport.h"
#include "QtTestMain.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    // The desktop stand-ins come first: the session bus's address is read once per process, by
    // whatever reaches for the bus first (the tray icon does).
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "list_tests");
    if (!listing) apptest::DesktopStandIns::Instance();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    return RunQtTests(
        argc, argv, {.wantDisplay = true, .resourcePath = skins, .quitOnLastWindowClosed = false});
}
