#pragma once
// The camera recorder as the engine's camera mode uses it (see CameraRecorder for what each
// operation does). The engine asks a CameraFactory for one when camera mode is first used, so a
// program can keep the media libraries behind the camera out of its start and load them then.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/EngineCodes.h"

namespace engine {

class CameraDevice {
  public:
    virtual ~CameraDevice() = default;
    virtual int Open(uintptr_t hostWindow, const std::string& device, int width, int height) = 0;
    virtual int Close() = 0;
    virtual void SetWatermark(int kind, int position, const char* text) = 0;
    virtual int StartRecording(const std::string& path, int width, int height, bool system,
                               const std::string& microphone) = 0;
    virtual int Pause(bool paused) = 0;
    virtual int StopRecording() = 0;
    virtual bool IsRecording() const = 0;
    virtual bool IsCameraAlive() const = 0;
    virtual double RecordedSeconds() const = 0;
    virtual int LastError() const = 0;
};

// Makes the camera recorder; may return nullptr when none can be had (then camera mode fails
// plainly).
using CameraFactory = std::function<std::unique_ptr<CameraDevice>()>;

// The in-process camera recorder (CameraRecorder, in the engine's media part).
CameraFactory CameraRecorderFactory();

// No camera recorder: opening and recording fail with kCameraOpenFailed.
class NoCameraDevice final : public CameraDevice {
  public:
    int Open(uintptr_t, const std::string&, int, int) override { return kCameraOpenFailed; }
    int Close() override { return kOk; }
    void SetWatermark(int, int, const char*) override {}
    int StartRecording(const std::string&, int, int, bool, const std::string&) override {
        return kCameraNotOpen;
    }
    int Pause(bool) override { return kOk; }
    int StopRecording() override { return kOk; }
    bool IsRecording() const override { return false; }
    bool IsCameraAlive() const override { return false; }
    double RecordedSeconds() const override { return 0; }
    int LastError() const override { return 0; }
};

}  // namespace engine
