/*
 * Test helpers that watch the program from outside and keep the Qt event loop turning. WaitFor
 * polls a condition between 20 ms event-loop waits, while a MessageCatcher created beforehand
 * closes any message box that appears meanwhile. EngineLatch parks the engine's thread inside a
 * posted task until Open is called. TaskPulse keeps posting tasks to a window from its own thread
 * until it is destroyed. StreamKinds and FilesIn inspect what a recording left on disk.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "EngineHost.h"
#include "MediaTools.h"
#include "MsgMessageBox.h"
#include "engine/DeviceBackend.h"
#include "engine/RecorderCommand.h"

namespace apptest {

// The engine uses the Linux dialect with a backend that lists no devices, so no hardware is
// touched.
EngineHost::Factory DevicelessEngine() {
    return [] {
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            std::make_unique<engine::NoDeviceBackend>());
    };
}

TaskPulse::TaskPulse(platform::WindowHandle window) {
    thread_ = std::thread([this, window] {
        while (!stop_) {
            // Each task that runs increments the counter behind handled_, so the count shows how
            // many posted tasks the window has handled.
            platform::PostTask(window, [handled = handled_] { ++*handled; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

TaskPulse::~TaskPulse() {
    // stop_ is set before the join; otherwise the loop would never end and the join would never
    // return.
    stop_ = true;
    thread_.join();
}

void EngineLatch::Hold(EngineHost& host) {
    host.Post([this](engine::RecordingSetting&) {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        timedOut_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    });
    // Hold returns only once the engine thread is inside the posted task; that thread stays there
    // until Open, or until 10 seconds pass, which sets timedOut_.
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

bool WaitFor(const std::function<bool()>& done, int ms) {
    // With ms = 50 the condition is checked at 0, 20 and 40 ms and once more after the loop, so
    // the answer comes from a fresh check.
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

MessageCatcher::MessageCatcher() {
    timer_.setInterval(30);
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
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        // Empty lines are skipped, and a last line without a newline still counts:
        // "video\naudio\n" gives {"video", "audio"}.
        if (end > start) kinds.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return kinds;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing folder gives an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename() != "tmplogs.log") names.push_back(entry.path().filename());
    return names;
}

}  // namespace apptest
