#pragma once
// What the recorder's window benchmarks share: whether the test display is there, and the main
// that makes the application with the skins, then runs the benchmarks.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

namespace benchapp {

inline bool HaveDisplay() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

// A fresh folder holding the program home ("home") and the user's home ("user"), set for this
// process; the caller removes it.
inline std::string PrivateHomes() {
    char tmpl[] = "/tmp/capvane-bench-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    ::setenv("CAPVANE_HOME", (root + "/home").c_str(), 1);
    ::setenv("HOME", (root + "/user").c_str(), 1);
    std::filesystem::create_directories(root + "/user");
    return root;
}

inline int Main(int argc, char** argv) {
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

}  // namespace benchapp
