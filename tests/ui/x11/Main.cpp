// The X11 tests run on the xcb platform of the display in $DISPLAY; without one they skip.
#include "QtTestMain.h"

int main(int argc, char** argv) {
    return RunQtTests(argc, argv, {.wantDisplay = true, .resourcePath = CAPVANE_TEST_DATA});
}
