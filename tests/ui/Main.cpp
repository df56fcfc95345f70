// Runs the framework tests in one QApplication on the offscreen platform, with the program home
// in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "ui/CPaintManagerUI.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char home[] = "/tmp/capvane-ui-test-XXXXXX";
    ::setenv("CAPVANE_HOME", ::mkdtemp(home), 1);
    QApplication app(argc, argv);
    ui::CPaintManagerUI::Init();
    ui::CPaintManagerUI::SetResourcePath(CAPVANE_TEST_DATA);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
