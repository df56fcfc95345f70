// The window tests run on the xcb platform of the display in $DISPLAY; without one the E2E
// tests skip. Skins come from the build's layout folder.
#include <QDir>

#include "QtTestMain.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    return RunQtTests(
        argc, argv, {.wantDisplay = true, .resourcePath = skins, .quitOnLastWindowClosed = false});
}
