// The first-run guide: one instance beside no running recorder, the skin from "layoutguide"
// beside the program, the guide's window and its message loop.
//
// Exit status: 0 when the guide was closed (finished, closed, or closed by the window manager);
// 1 at once, before any window, when a recorder or another guide runs for this program home;
// 2 with one line on standard error when the skin cannot make the guide's window.

#include <QApplication>
#include <cstdio>

#include "MainWnd.h"
#include "Tessel/ProgramInfo.h"
#include "Tessel/VersionInfo.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "ui/CPaintManagerUI.h"

namespace {

constexpr const char* kUsage =
    "Usage: Tourlin [OPTION]... [QT OPTION]...\n"
    "The first-run guide of Quillo录屏软件: five pages that show how the recorder is used. The\n"
    "recorder starts it once, at its first start, and waits for it.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 when the guide is closed; 1 when the recorder or another guide runs for\n"
    "the same program home; 2 when its pictures and layout (layoutguide) cannot be loaded.\n"
    "\n"
    "Environment:\n"
    "  CAPVANE_HOME   the program home the recorder uses; default $XDG_CONFIG_HOME/Capvane\n"
    "\n"
    "Files:\n"
    "  layoutguide    the guide's layout and pictures: beside the program, else\n"
    "                 ../share/capvane/layoutguide from it\n";

int Fail(const char* what, const std::string& folder) {
    std::fprintf(stderr, "Tourlin: %s%s%s\n", what, folder.empty() ? "" : " in ", folder.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = tessel::AnswerInfoOptions(argc, argv, kUsage)) return *answered;

    // The recorder's own lock: the guide never runs beside a recorder or another guide.
    platform::InstanceLock instance;
    if (instance.Acquire() == platform::InstanceLock::Result::kHeldElsewhere) return 1;

    VersionInfo::GetInstance();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the window's end ends the loop
    ui::CPaintManagerUI::Init();
    const std::string folder = platform::ResourceDir("layoutguide");
    if (folder.empty()) return Fail("no layoutguide folder beside the program", {});
    ui::CPaintManagerUI::SetResourcePath(QString::fromStdString(folder));

    MainWnd window;
    if (!window.Create(nullptr, QStringLiteral("Quillo录屏软件"), ui::UI_WNDSTYLE_FRAME))
        return Fail("cannot load the guide's skin MainUI.xml", folder);
    if (const QString missing = window.MissingControl(); !missing.isEmpty())
        return Fail(missing == "m_lpTab" ? "the skin has no \"tabpage\" of five pages (m_lpTab)"
                                         : "the skin has no \"btnnext\" (m_lpBtn)",
                    folder);
    window.CenterWindow();
    window.ShowWindow(true, true);
    return ui::CPaintManagerUI::MessageLoop();
}
