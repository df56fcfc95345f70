// The framework tests run in one QApplication on the offscreen platform.
#include "QtTestMain.h"

int main(int argc, char** argv) {
    return RunQtTests(argc, argv, {.wantDisplay = false, .resourcePath = CAPVANE_TEST_DATA});
}
