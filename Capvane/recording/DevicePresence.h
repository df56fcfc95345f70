#pragma once
// Whether this machine has a camera and a microphone, answered at once from the latest listing
// so that no window waits for a device listing (or for the engine thread, which may be busy
// starting or finishing a recording for seconds).
//
// The first answer comes from the engine's own listing at start-up (Seed). Listings after that
// run on this object's thread: whenever the device folder gains or loses a camera node (plugged
// in or out), the sound server gains or loses a source (a microphone), and when Refresh asks for
// one (a window about to offer the devices). Until any
// listing is known both presences read false. Any thread may read and ask; the destructor stops
// the thread and joins it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/DeviceRecord.h"
#include "engine/PulseSourceWatch.h"
#include "platform/FolderWatch.h"

class DevicePresence {
  public:
    // Appends the devices; 0 or a negative code (engine::DeviceBackend::List).
    using Lister = std::function<int(std::vector<engine::DeviceRecord>&)>;

    // The devices of this machine (libavdevice, as the engine lists them); cameras appear in
    // /dev as "video*".
    static Lister SystemLister();

    explicit DevicePresence(Lister lister = SystemLister(),
                            const std::string& deviceFolder = "/dev",
                            const std::string& cameraPrefix = "video");
    ~DevicePresence();
    DevicePresence(const DevicePresence&) = delete;
    DevicePresence& operator=(const DevicePresence&) = delete;

    bool HasVideoDevice() const { return hasVideo_; }
    bool HasAudioDevice() const { return hasAudio_; }
    bool Known() const { return known_; }
    // The cameras' names as the engine opens them, in the listing's order.
    std::vector<std::string> CameraNames() const;

    // The engine's listing at start-up; ignored once a listing of our own has ended.
    void Seed(const std::vector<engine::DeviceRecord>& devices);
    // Lists again on this object's thread, without waiting.
    void Refresh();
    // Refresh, then block until that listing has ended or `milliseconds` pass (tests). False on
    // time-out.
    bool RefreshAndWait(int milliseconds);

  private:
    void Loop();
    void List();
    // Takes a listing's answers; mutex_ held.
    void Take(const std::vector<engine::DeviceRecord>& devices);

    Lister lister_;
    platform::FolderWatch watch_;
    engine::PulseSourceWatch sources_{[this] { watch_.Wake(); }};  // after watch_, which it wakes
    std::atomic<bool> hasVideo_{false}, hasAudio_{false}, known_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable listed_;
    unsigned long listings_ = 0;        // guarded by mutex_: listings of our own that ended
    unsigned long started_ = 0;         // guarded by mutex_: listings of our own that began
    std::vector<std::string> cameras_;  // guarded by mutex_
    std::thread thread_;
};
