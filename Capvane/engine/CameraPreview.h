#pragma once
// The live camera picture inside a host window of the caller (an X11 window id, e.g. a native
// Qt widget's winId() taken on the user-interface thread).
//
// SDL runs only on the preview thread: the first one starts SDL's video part (without signal
// handlers; it stays up for later previews), each wraps its host window and draws the newest
// picture of a LatestFrame scaled to the window's current size, following the host's resizes.
// Stop() joins the thread, which destroys the SDL window before it returns, so the caller may
// then hide or destroy the host.
// Start() returns at once: the user-interface thread never waits for SDL or for pictures.
// A failing SDL start or window creation ends the thread and records
// kCameraPreviewStartFailed / kCameraPreviewWindowFailed in the given error (see CameraFailure).

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/LatestFrame.h"

namespace engine {

class CameraPreview {
  public:
    CameraPreview() = default;
    ~CameraPreview() { Stop(); }
    CameraPreview(const CameraPreview&) = delete;
    CameraPreview& operator=(const CameraPreview&) = delete;

    // `pictures` and `lastError` must outlive the preview (until Stop()). A host of 0 shows
    // nothing (a recorder without windows).
    void Start(uintptr_t hostWindow, int width, int height, LatestFrame& pictures,
               std::atomic<int>& lastError);
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Pictures drawn so far.
    uint64_t Shown() const { return shown_; }

  private:
    void Run(uintptr_t hostWindow, int width, int height, LatestFrame& pictures,
             std::atomic<int>& lastError);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> shown_{0};
};

}  // namespace engine
