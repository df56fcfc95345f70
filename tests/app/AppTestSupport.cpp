#include "AppTestSupport.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "EngineHost.h"
#include "MsgMessageBox.h"
#include "engine/DeviceBackend.h"
#include "engine/RecorderCommand.h"

namespace apptest {

void TempHomeTest::SetUp() {
    char tmpl[] = "/tmp/capvane-app-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("CAPVANE_HOME", (root_ + "/home").c_str(), 1);
    ::setenv("HOME", (root_ + "/user").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/user/.config").c_str(), 1);
    std::filesystem::create_directories(root_ + "/user");
    saveFolder_ = root_ + "/user/Videos/录屏文件";
}

void TempHomeTest::TearDown() { std::filesystem::remove_all(root_); }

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
            platform::PostTask(window, [handled = handled_] { ++*handled; });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

TaskPulse::~TaskPulse() {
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

namespace {
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
}  // namespace

std::vector<std::string> StreamKinds(const std::string& file) {
    const std::string out = Capture(
        "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + file + "' 2>/dev/null");
    std::vector<std::string> kinds;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end > start) kinds.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return kinds;
}

double DurationSeconds(const std::string& file) {
    const std::string out = Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                    file + "' 2>/dev/null");
    return std::atof(out.c_str());
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename() != "tmplogs.log") names.push_back(entry.path().filename());
    return names;
}

}  // namespace apptest
