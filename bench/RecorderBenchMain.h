#pragma once
// The main of a benchmark of the recorder's windows: one QApplication on the display in
// $DISPLAY (offscreen without one), the recorder's skins, then every benchmark.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

inline int RunRecorderBenchmarks(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::CPaintManagerUI::Init();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});
    ui::CPaintManagerUI::SetResourcePath(skins);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
