#include "recording/DevicePresence.h"

#include <algorithm>
#include <chrono>

#include "recording/MediaModule.h"

namespace {
// udev names a node, then sets its owner and mode; a camera also brings a second node. The
// listing waits for the burst to end so that it sees the device as the user will.
constexpr int kSettleMs = 300;
}  // namespace

DevicePresence::Lister DevicePresence::SystemLister() {
    return [](std::vector<engine::DeviceRecord>& out) {
        return MediaModule::DeviceBackend("")->List(out);  // no listing log: the engine keeps that
    };
}

DevicePresence::DevicePresence(Lister lister, const std::string& deviceFolder,
                               const std::string& cameraPrefix)
    : lister_(std::move(lister)), watch_(deviceFolder, cameraPrefix) {
    thread_ = std::thread(&DevicePresence::Loop, this);
}

DevicePresence::~DevicePresence() {
    stop_ = true;
    watch_.Wake();
    thread_.join();
}

void DevicePresence::Seed(const std::vector<engine::DeviceRecord>& devices) {
    std::lock_guard lock(mutex_);
    if (listings_ != 0) return;  // ours is newer
    Take(devices);
}

std::vector<std::string> DevicePresence::CameraNames() const {
    std::lock_guard lock(mutex_);
    return cameras_;
}

void DevicePresence::Take(const std::vector<engine::DeviceRecord>& devices) {
    cameras_.clear();
    bool audio = false;
    for (const engine::DeviceRecord& d : devices) {
        if (d.kind == engine::DeviceKind::Video) cameras_.push_back(d.name);
        audio = audio || d.kind == engine::DeviceKind::Audio;
    }
    hasVideo_ = !cameras_.empty();
    hasAudio_ = audio;
    known_ = true;
}

void DevicePresence::Refresh() { watch_.Wake(); }

bool DevicePresence::RefreshAndWait(int milliseconds) {
    std::unique_lock lock(mutex_);
    const unsigned long after = started_;  // a listing already under way may predate the ask
    Refresh();
    return listed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return listings_ > after; });
}

void DevicePresence::Loop() {
    for (;;) {
        const auto event = watch_.Wait(-1);
        if (stop_) return;
        if (event == platform::FolderWatch::Event::kChanged)
            while (watch_.Wait(kSettleMs) == platform::FolderWatch::Event::kChanged && !stop_) {
            }
        if (stop_) return;
        List();
    }
}

void DevicePresence::List() {
    {
        std::lock_guard lock(mutex_);
        ++started_;
    }
    std::vector<engine::DeviceRecord> devices;
    const bool ok = lister_ && lister_(devices) >= 0;
    {
        std::lock_guard lock(mutex_);
        if (ok) Take(devices);
        ++listings_;
    }
    listed_.notify_all();
}
