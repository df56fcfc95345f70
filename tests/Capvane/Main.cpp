// One QApplication on the offscreen platform for every test, skins from beside the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Each test makes its own home (TempHome); this one catches any that forgets.
    char home[] = "/tmp/capvane-core-main-XXXXXX";
    ::setenv("CAPVANE_HOME", ::mkdtemp(home), 1);
    QApplication app(argc, argv);
    ui::CPaintManagerUI::Init();
    ui::CPaintManagerUI::SetResourcePath(QString::fromStdString(platform::ResourceDir("layout")));
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
