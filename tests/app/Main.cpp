// The window tests run on the xcb platform of the display in $DISPLAY; without a reachable
// display (or while the tests are only listed) the program runs offscreen and the E2E tests skip.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

bool g_haveDisplay = false;

namespace {
bool DisplayReachable() {
    if (!std::getenv("DISPLAY")) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "list_tests");
    g_haveDisplay = !listing && DisplayReachable();
    ::setenv("QT_QPA_PLATFORM", g_haveDisplay ? "xcb" : "offscreen", 1);
    char home[] = "/tmp/capvane-app-test-XXXXXX";
    ::setenv("CAPVANE_HOME", ::mkdtemp(home), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::CPaintManagerUI::Init();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    ui::CPaintManagerUI::SetResourcePath(skins);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
