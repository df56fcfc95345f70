#pragma once
// The camera recorder: a camera (or test source, see DeviceInput) opened in process, its live
// preview in a host window, and at most one recording of it at a time.
//
// Threads while open: capture (reads packets, stamps their capture time), decoder (pictures to
// the preview and, while recording, to the encoder's queue), preview (SDL, see CameraPreview);
// a recording adds its own (see CameraRecording). Pictures are reference-counted frames handed
// over through locked queues; the decoder waits for the encoder when the queue is full rather
// than dropping a picture that is to be recorded. Close() joins every thread and frees every
// context, also after the camera vanished (its read failed, kCameraReadFailed).
//
// All operations come from one thread (the user-interface thread) and return EngineCodes
// without waiting for the camera: opening an input takes what the device takes, nothing more.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/AvHandles.h"
#include "engine/CameraDevice.h"
#include "engine/CameraPreview.h"
#include "engine/CameraRecording.h"
#include "engine/DeviceInput.h"
#include "engine/LatestFrame.h"
#include "engine/LockedQueue.h"

namespace engine {

class CameraRecorder final : public CameraDevice {
  public:
    // Pictures the decoder may be ahead of the encoder.
    static constexpr size_t kQueueSize = 10;

    CameraRecorder();
    ~CameraRecorder() override;
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    // Opens `device` and shows it in `hostWindow` (0: no preview) at `width` x `height` until the
    // host is resized. 0, kCameraNoName, kCameraAlreadyOpen, kCameraOpenFailed,
    // kCameraStreamInfoFailed, kCameraNoVideoStream or kCameraDecoderFailed (last error: the
    // library's result).
    int Open(uintptr_t hostWindow, const std::string& device, int width, int height) override;
    // Ends a recording first; then stops the preview (its SDL window is gone on return), the
    // decoder and capture, and closes the device. 0.
    int Close() override;

    // Stored for the next recording; kind 0 none, 1 text, 2 picture path.
    void SetWatermark(int kind, int position, const char* text) override;
    bool WatermarkSet() const { return watermarkSet_; }

    // `microphone`: a device name, or empty for none. 0 or an EngineCode.
    int StartRecording(const std::string& path, int width, int height, bool system,
                       const std::string& microphone) override;
    int Pause(bool paused) override;
    // Ends the recording: every thread joined, encoders drained, the file complete. 0.
    int StopRecording() override;

    bool IsOpen() const { return open_; }
    bool IsRecording() const override { return recording_ != nullptr; }
    bool IsPaused() const { return recording_ && recording_->Paused(); }
    // False once the camera's read or decode failed (the preview froze, a recording gets no
    // more pictures); the cause is in LastError().
    bool IsCameraAlive() const override { return open_ && capturing_ && decoding_; }
    double RecordedSeconds() const override { return recording_ ? recording_->Seconds() : 0; }
    int SoundStreams() const { return recording_ ? recording_->SoundStreams() : 0; }
    uint64_t PreviewShown() const { return preview_.Shown(); }

    int LastError() const override { return lastError_; }
    void ClearLastError() { lastError_ = 0; }

  private:
    void CaptureLoop();
    void DecodeLoop();
    void Fail(int code);

    DeviceInput input_;
    LockedQueue<av::Packet> packets_{kQueueSize};
    LockedQueue<av::Frame> pictures_{kQueueSize};
    LatestFrame latest_;
    CameraPreview preview_;
    std::unique_ptr<CameraRecording> recording_;

    std::thread capture_, decoder_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> feeding_{false};  // pictures go to the recording's queue
    std::atomic<bool> capturing_{false}, decoding_{false};
    std::atomic<int> lastError_{0};
    bool open_ = false;

    // The camera pictures' geometry as opened (the decoder thread owns the decoder afterwards).
    int cameraWidth_ = 0, cameraHeight_ = 0;
    AVPixelFormat cameraFormat_ = AV_PIX_FMT_NONE;
    AVRational cameraAspect_{1, 1};

    bool watermarkSet_ = false;
    int watermarkKind_ = 0, watermarkPosition_ = 0;
    std::string watermarkText_;
};

}  // namespace engine
