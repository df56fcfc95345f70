#include "recording/EngineHost.h"

#include <atomic>

#include "engine/RecorderCommand.h"
#include "engine/ScreenRecording.h"
#include "platform/Paths.h"
#include "recording/MediaModule.h"

namespace {
std::atomic<EngineHost*> g_current{nullptr};

// Stands in when the factory made nothing: every operation fails plainly.
std::unique_ptr<engine::RecordingSetting> MakeDeviceless() {
    return std::make_unique<engine::RecordingSetting>(
        engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
        std::make_unique<engine::NoDeviceBackend>(), nullptr, nullptr);
}
}  // namespace

std::unique_ptr<engine::RecordingSetting> EngineHost::MakeSystemEngine() {
    return std::make_unique<engine::RecordingSetting>(
        engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
        MediaModule::DeviceBackend(platform::ProgramHomeFile("LogDevice.txt")),
        std::make_unique<engine::ScreenRecording>(MediaModule::RecordingFiles()),
        MediaModule::Cameras());
}

EngineHost::EngineHost(Factory factory, Begin begin) : begun_(begin == Begin::kNow) {
    thread_ = std::thread(&EngineHost::Loop, this, std::move(factory));
    g_current = this;
}

bool EngineHost::Begun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return begun_;
}

void EngineHost::BeginNow() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        begun_ = true;
    }
    wake_.notify_one();
}

EngineHost::~EngineHost() {
    EngineHost* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    // The last job ends a recording still running, so its file is finished before we go.
    Post([](engine::RecordingSetting& rec) { rec.StopRecording(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

EngineHost* EngineHost::Current() { return g_current; }

void EngineHost::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void EngineHost::Loop(Factory factory) {
    {
        // A host that goes before it began never made an engine, so nothing can record: what
        // was queued for it is let go.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return begun_ || quit_; });
        if (!begun_) return;
    }
    std::unique_ptr<engine::RecordingSetting> rec = factory ? factory() : nullptr;
    if (!rec) rec = MakeDeviceless();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty()) break;  // quit with nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(*rec);
    }
    rec.reset();  // the engine goes on the thread that made it
}
