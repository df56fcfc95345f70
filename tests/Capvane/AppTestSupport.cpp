/*
 * Support for the main-window tests: an engine with no capture devices, a thread that keeps
 * posting tasks to a window, a latch that pauses the engine's thread, and ways to drive the window
 * through its named controls and poll until a state is reached. MessageCatcher closes message
 * boxes as they appear and keeps their texts. DesktopStandIns, made once per process, puts a
 * recording xdg-open first on PATH and starts a private session bus. Waits poll every 20 ms while
 * letting Qt run events, so the window keeps working between checks.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "MediaTools.h"
#include "app/MsgMessageBox.h"
#include "engine/DeviceBackend.h"
#include "engine/RecorderCommand.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "recording/EngineHost.h"
#include "recording/MediaControl.h"
#include "ui/CComboUI.h"

namespace apptest {

EngineHost::Factory DevicelessEngine() {
    // Each call of the factory makes a fresh RecordingSetting with the Linux command dialect and
    // NoDeviceBackend.
    return [] {
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            std::make_unique<engine::NoDeviceBackend>());
    };
}

TaskPulse::TaskPulse(platform::WindowHandle window) {
    thread_ = std::thread([this, window] {
        while (!stop_) {
            // Posts every 2 ms until the destructor sets stop_; the result of PostTask is ignored,
            // so a closed window does not end the loop.
            platform::PostTask(window, [handled = handled_] { ++*handled; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

TaskPulse::~TaskPulse() {
    stop_ = true;
    // join waits for the thread's last post to finish before the members are destroyed.
    thread_.join();
}

void EngineLatch::Hold(EngineHost& host) {
    // The posted function runs on the engine's thread and blocks it: it sets held_, wakes Hold,
    // then waits up to 10 s for Open; if Open never comes it records timedOut_ and lets the engine
    // go on.
    host.Post([this](engine::RecordingSetting&) {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        timedOut_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    });
    // Hold returns only once the engine's thread is inside the latch.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
}

void EngineLatch::Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool EngineLatch::TimedOut() {
    std::lock_guard lock(mutex_);
    return timedOut_;
}

void MainWindowTest::OpenWindow(EngineHost::Factory factory, DevicePresence::Lister devices) {
    if (!g_haveDisplay) GTEST_SKIP() << "no X display";
    host_ = std::make_unique<EngineHost>(std::move(factory));
    window_ = std::make_unique<MainWnd>(host_.get(), std::move(devices));
    ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
    window_->ShowWindow(true, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The mode pages and the shortcuts come right after the first frame.
    ASSERT_TRUE(WaitFor([&] { return window_->PagesBuilt(); }, 10000));
}

void MainWindowTest::ClickBar(const char* name) {
    MediaControl* bar = window_->RecordingBar();
    ASSERT_NE(bar, nullptr);
    // When the bar is hidden, its pin message is dispatched first, with WM_LBUTTONDBLCLK as
    // lParam, so the control can be visible for the checks below.
    if (!bar->isVisible()) bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    QWidget* w = bar->FindControl(name).Widget();
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible()) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

bool MainWindowTest::WaitState(int state, int ms) {
    return WaitFor([&] { return window_->RecordState() == state; }, ms);
}

bool MainWindowTest::WaitSaved() {
    return WaitFor([&] { return !window_->IsRecording() && !window_->IsBusy(); }, 20000);
}

void MainWindowTest::TearDown() {
    // The window holds host_.get(), so it is shut down and destroyed before the host.
    if (window_) window_->Shutdown();
    window_.reset();
    host_.reset();
    TempHomeTest::TearDown();
}

void MainWindowTest::Click(const char* name, ui::WindowImplBase* in) {
    // With no window given, the control is looked up in the main window.
    QWidget* w = (in ? in : window_.get())->FindControl(name).Widget();
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->isVisible() && w->isEnabled()) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void MainWindowTest::Choose(const char* combo, const char* item) {
    auto c = window_->FindControl<ui::CComboUI>(combo);
    ASSERT_TRUE(c.SelectItem(c.FindItem(QString::fromUtf8(item))));
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    // Checks every 20 ms while Qt handles events, then once more when time is up; with ms 50 it
    // checks at 0, 20 and 40 ms and again at about 60, and with ms 0 or less it checks once.
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

MessageCatcher::MessageCatcher() {
    timer_.setInterval(30);
    // Every 30 ms each visible MsgMessageBox among the top-level windows has its text kept and is
    // closed with IDOK, so a modal box does not hold up the test.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<MsgMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            texts_ << box->FindControl("msglbltext").GetText();
            box->Close(ui::IDOK);
        }
    });
    timer_.start();
}

MessageCatcher::~MessageCatcher() { timer_.stop(); }

std::vector<std::string> StreamKinds(const std::string& file) {
    const std::string out = testtools::Probe(file, "", "stream=codec_type");
    std::vector<std::string> kinds;
    // Splits the probe's output at newlines, skipping empty lines: "video\naudio\n" gives
    // {"video", "audio"}.
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) kinds.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return kinds;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty list for a missing folder instead of throwing;
    // tmplogs.log is left out.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename() != "tmplogs.log") names.push_back(entry.path().filename());
    return names;
}

DesktopStandIns& DesktopStandIns::Instance() {
    // One instance for the whole process, made on first use.
    static DesktopStandIns standIns;
    return standIns;
}

DesktopStandIns::DesktopStandIns() {
    char tmpl[] = "/tmp/capvane-desktop-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl and creates the folder.
    dir_ = ::mkdtemp(tmpl);
    const std::string script = dir_ + "/xdg-open";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        // With CAPVANE_TEST_OPEN_FAILS set it ends with that code, as a launcher that found no
        // application, or whose application could not start, does.
        std::fprintf(f,
                     "#!/bin/sh\nprintf '%%s\\t%%s\\n' \"$#\" \"$1\" >> '%s/opened'\n"
                     "exit \"${CAPVANE_TEST_OPEN_FAILS:-0}\"\n",
                     dir_.c_str());
        std::fclose(f);
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (dir_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

    static platform::Process daemon;  // killed with the process's other children at exit
    // The daemon prints its address on stdout and puts its socket in dir_; Start returning 0 is
    // taken as success.
    if (daemon.Start(platform::FindInPath("dbus-daemon"),
                     {"--session", "--nofork", "--nopidfile", "--print-address=1",
                      "--address=unix:tmpdir=" + dir_}) == 0) {
        char buf[512];
        // Reads until a newline arrives or a read gives nothing, with 10000 as each read's limit,
        // then keeps the first line.
        for (long n; busAddress_.find('\n') == std::string::npos &&
                     (n = daemon.ReadOutput(buf, sizeof buf, 10000)) > 0;)
            busAddress_.append(buf, n);
        busAddress_ = busAddress_.substr(0, busAddress_.find('\n'));
        busPid_ = daemon.Pid();
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

DesktopStandIns::~DesktopStandIns() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing.
    std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> DesktopStandIns::Opened() const {
    std::vector<std::string> lines;
    // No "opened" file gives an empty list; each line loses its trailing newline.
    if (FILE* f = std::fopen((dir_ + "/opened").c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
        }
        std::fclose(f);
    }
    return lines;
}

}  // namespace apptest
