// One QApplication on the offscreen platform for every test, skins from beside the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("CAPVANE_HOME", "/nonexistent/each-test-sets-its-own", 1);
    QApplication app(argc, argv);
    ui::CPaintManagerUI::Init();
    ui::CPaintManagerUI::SetResourcePath(QString::fromStdString(platform::ResourceDir("layout")));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
