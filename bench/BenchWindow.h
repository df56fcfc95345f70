#pragma once
// The main window a benchmark of the recorder drives (needs the test display).

#include <QTest>

#include "TempHome.h"
#include "app/MainWnd.h"
#include "recording/EngineHost.h"

// The main window on `page`, shown, in a fresh program and user home, for one benchmark.
class BenchWindow {
  public:
    explicit BenchWindow(int page = 2) {
        window.Create(nullptr, "Quillo录屏软件");
        window.ShowWindow(true, true);
        (void)QTest::qWaitForWindowExposed(&window);
        window.SelectPage(page);
    }
    ~BenchWindow() { window.Shutdown(); }
    testsupport::TempHome home{{.user = true}};
    EngineHost host;
    MainWnd window{&host};
};
