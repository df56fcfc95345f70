#pragma once
// The main of a benchmark of the recorder's windows: one QApplication on the display in
// $DISPLAY (offscreen without one), the recorder's skins, then every benchmark; and whether the
// display is there.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

// The display in $DISPLAY answers.
inline bool HaveDisplay() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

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
