// The recorder program: settings, the first-run guide, one instance per user, the engine, the
// main window and its message loop, then the ordered shutdown that finishes a running
// recording's file.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdio>

#include "Tessel/ProgramInfo.h"
#include "app/AppServices.h"
#include "app/FirstRunGuide.h"
#include "app/MainWnd.h"
#include "app/StartupTrace.h"
#include "platform/Fifo.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "recording/EngineHost.h"
#include "schedule/AutoResetEvent.h"
#include "settings/SettingsStore.h"
#include "ui/CPaintManagerUI.h"

namespace {

constexpr const char* kUsage =
    "Usage: Capvane [OPTION]... [QT OPTION]...\n"
    "Quillo录屏软件: records the full screen, a region, a game, a camera or sound alone to a\n"
    "video or sound file, with system sound, the microphone and a watermark.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "Qt's own options (such as -display :1 or -platform xcb) are passed on to Qt.\n"
    "\n"
    "One recorder runs per user and program home; a second start ends at once with status 1.\n"
    "\n"
    "Environment:\n"
    "  CAPVANE_HOME   the program home, holding the settings (Capvane.ini) and the logs;\n"
    "                 default $XDG_CONFIG_HOME/Capvane (~/.config/Capvane)\n"
    "\n"
    "Files:\n"
    "  layout         the skins: beside the program, else ../share/capvane/layout from it\n"
    "  ffmpeg         the recorder program: beside this one, else the one found on PATH\n";

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM (a kill, the session ending), SIGINT and SIGHUP close the main window like its close
// command, so a running recording is finished, not cut.
void CatchEndSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    StartupTrace::Mark("main");
    // Answered before anything is read, created or locked.
    if (auto answered = tessel::AnswerInfoOptions(argc, argv, kUsage)) return *answered;

    // Made before anything can wait on them (the scheduler, a stopping recording).
    AutoResetEvent::Named("playfinishschedule");
    AutoResetEvent::Named("playprocschedule");
    AutoResetEvent::Named("playprocscheduleNew");

    {
        SettingsStore settings;  // fills COMMON/SAVEPATH when empty
        const bool installed = settings.GetIsInstalled();
        // Written once: rewriting the same "1" at every start costs a flushed rewrite of the file.
        // A guide that failed leaves it unset, so the next start tries the guide again.
        if (!installed && FirstRunGuide::RunIfFirstStart(true) != FirstRunGuide::Outcome::kFailed)
            settings.SetIsInstalled();
    }

    platform::InstanceLock instance;
    if (instance.Acquire() == platform::InstanceLock::Result::kHeldElsewhere) return 1;
    // A Capvane that was killed left its FIFO folders in the runtime folder.
    platform::Fifo::SweepLeftovers();

    AppServices& services = AppServices::Instance();
    services.SetSoftType("24");
    StartupTrace::Mark("settings");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the window may be hidden or minimised
    // The window class the desktop entry's StartupWMClass names, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("Capvane"));
    QApplication::setDesktopFileName(QStringLiteral(CAPVANE_APP_ID));
    ui::CPaintManagerUI::Init();
    services.InstallDesktopHooks();
    const QString skins = QString::fromStdString(platform::ResourceDir("layout"));
    QDir::setSearchPaths("skin", {skins});  // "skin:" pictures of the theme
    ui::CPaintManagerUI::SetResourcePath(skins);
    StartupTrace::Mark("qt");

    // The engine (the device listing, the media libraries) is made once the window is on the
    // screen; what the window asks of it meanwhile waits in its queue.
    EngineHost host(EngineHost::MakeSystemEngine, EngineHost::Begin::kLater);
    int exitCode = 0;
    {
        MainWnd window(&host);
        if (!window.Create(nullptr, QStringLiteral("Quillo录屏软件"), ui::UI_WNDSTYLE_FRAME)) {
            std::fprintf(stderr, "Capvane: cannot load the main window's skin from '%s'\n",
                         platform::ResourceDir("layout").c_str());
            return 1;
        }
        StartupTrace::Mark("window");
        CatchEndSignals();
        QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [&window] {
            char drain[16];
            while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
            }
            window.Quit();
        });
        // The session is ending (log-out): the recording's file is finished while there is time.
        QObject::connect(&app, &QGuiApplication::commitDataRequest,
                         [&window](QSessionManager&) { window.StopActive(false); });
        window.CenterWindow();
        window.AfterFirstPaint([&host, &services] {
            StartupTrace::Mark("painted");
            host.BeginNow();
            services.RequestConfig();
            services.ReportStart();
        });
        window.ShowWindow(true, true);
        StartupTrace::Mark("shown");
        exitCode = ui::CPaintManagerUI::MessageLoop();
        window.Shutdown();
    }
    return exitCode;
}
