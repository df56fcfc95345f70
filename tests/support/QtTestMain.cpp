/*
 * Picks the Qt platform from the setup and the environment, records in g_haveDisplay whether tests
 * get a real display, then runs every Google Test in one QApplication over a temporary program
 * home; QT_QPA_PLATFORM is set first because Qt reads it when the application is built.
 */
#include "QtTestMain.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "TempHome.h"
#include "ui/CPaintManagerUI.h"

bool g_haveDisplay = false;

namespace {

bool DisplayReachable() {
    if (!std::getenv("DISPLAY")) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

}  // namespace

int RunQtTests(int argc, char** argv, const QtTestSetup& setup) {
    // Listing the tests (ctest's discovery) must not need a display.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "list_tests");
    g_haveDisplay = setup.wantDisplay && !listing && DisplayReachable();
    // Wayland ignores the X check, so a set WAYLAND_DISPLAY is enough; without wantDisplay an
    // existing QT_QPA_PLATFORM is kept.
    if (setup.wayland) {
        g_haveDisplay = !listing && std::getenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", g_haveDisplay ? "wayland" : "offscreen", 1);
    } else if (setup.wantDisplay)
        ::setenv("QT_QPA_PLATFORM", g_haveDisplay ? "xcb" : "offscreen", 1);
    else
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Tests make their own homes; this one catches any that forgets.
    testsupport::TempHome home;
    int result;
    {
        // The block ends the application before home restores the environment and removes its
        // folder.
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(setup.quitOnLastWindowClosed);
        ui::CPaintManagerUI::Init();
        ui::CPaintManagerUI::SetResourcePath(setup.resourcePath);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
