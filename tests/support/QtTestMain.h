#pragma once
// The main of a window test program: one QApplication, the program home in a temporary folder
// (TempHome, removed afterwards), the skin resources, then every test.

#include <QString>

// Set by RunQtTests: the tests run on a reachable X display (the xcb platform).
extern bool g_haveDisplay;

struct QtTestSetup {
    // Use the X display in $DISPLAY when one is reachable (else offscreen, and the tests that
    // need it skip); false: always offscreen.
    bool wantDisplay = false;
    // Qt's Wayland platform on $WAYLAND_DISPLAY instead (g_haveDisplay when it is set).
    bool wayland = false;
    QString resourcePath;  // skin folder for CPaintManagerUI
    bool quitOnLastWindowClosed = true;
};

int RunQtTests(int argc, char** argv, const QtTestSetup& setup);
