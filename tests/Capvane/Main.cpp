// One QApplication on the offscreen platform for every test, skins from beside the program.
#include "QtTestMain.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    return RunQtTests(argc, argv,
                      {.resourcePath = QString::fromStdString(platform::ResourceDir("layout"))});
}
