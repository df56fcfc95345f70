/*
 * Turns the caller's choices into one recorder command and, when the engine supplies sound itself,
 * runs that command through the PipeRecorder. The constructor lists devices once. The Add… calls
 * each rebuild only their own command pieces and record them in diagnostic_. StartRecord checks
 * its inputs, calls BuildCommand to join the pieces with a freshly built filter, and either hands
 * the string back through CommandResult() or starts the pipe recorder. StopRecording clears the
 * sound and watermark state but not the video pieces. The camera calls create a CameraDevice on
 * first use and pass each call on to it.
 */
#include "engine/RecordingSetting.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/EngineCodes.h"
#include "platform/Paths.h"

namespace engine {
namespace {

// An audio device whose name contains this mark fills the built-in microphone slot; when several
// match, the last one listed wins.
constexpr const char* kBuiltInMicrophoneMark = "Realtek High Definition Au";
// A device with exactly this name is never picked as the external microphone.
constexpr const char* kExcludedAudioName = "CorelAudioRecorder";

// Booleans appear in the diagnostic text as "1" or "0".
std::string Flag(bool b) { return b ? "1" : "0"; }

// A path the recorder can open from its own working folder (the program home).
std::string Absolute(const std::string& path) {
    // Empty and already absolute paths come back unchanged, and so does any path when resolving it
    // fails. Otherwise the path is resolved against the current folder, and lexically_normal
    // removes "." and ".." parts.
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// "a.mp4" gives ".", "/a.mp4" gives "/", and "/x/y/a.mp4" gives "/x/y".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// command_ is declared before screenSize_, so it is already built when the lambda copies its
// display. A null backend is replaced by NoDeviceBackend, so backend_ is never null in later
// calls.
RecordingSetting::RecordingSetting(RecorderCommand command, std::unique_ptr<DeviceBackend> devices,
                                   std::unique_ptr<PipeRecorder> pipe, CameraFactory cameras)
    : command_(std::move(command)),
      screenSize_([display = command_.display()] { return XScreen::RootSize(display); }),
      backend_(devices ? std::move(devices) : std::make_unique<NoDeviceBackend>()),
      pipe_(std::move(pipe)),
      runLogPath_(platform::ProgramHomeFile("LogRun.txt")),
      cameraFactory_(std::move(cameras)) {
    // The watcher's callback only sets the atomic flag. The list is read again on the engine
    // thread, at the next AddVoiceInput or StartRecordCamera that asks for a microphone.
    if (command_.FeedsMicrophone())
        sourceWatch_ = std::make_unique<PulseSourceWatch>([this] { sourcesChanged_ = true; });
    ListDevices();
}

// A negative result from the backend leaves the list empty rather than partly filled, and its code
// goes to lastError_. screenDevice_ is worked out again on every listing.
void RecordingSetting::ListDevices() {
    devices_.clear();
    if (int rc = backend_->List(devices_); rc < 0) {
        lastError_ = rc;
        devices_.clear();
    }
    screenDevice_ = std::any_of(devices_.begin(), devices_.end(),
                                [](const DeviceRecord& d) { return d.name == kScreenDeviceName; });
}

void RecordingSetting::ListDevicesIfSourcesChanged() {
    // exchange reads and clears the flag in one step, so a change reported while the list is being
    // read sets it again and is picked up next time.
    if (sourcesChanged_.exchange(false)) ListDevices();
}

RecordingSetting::~RecordingSetting() = default;

// Clears the lowest bit, with a floor of 2: 1281 gives 1280, 1 gives 2, and -3 gives 2.
int RecordingSetting::Even(int pixels) { return std::max(2, pixels & ~1); }

// In the Windows dialect, asking for sound is enough. In other dialects the latest AddVoiceInput
// must also have added at least one source; ResetRecordingState sets that count back to 0.
bool RecordingSetting::VoiceTakesPart(bool haveVoice) const {
    // Here only sound that was added takes part: pieces an earlier recording left are never
    // used. The original's strings keep them.
    return haveVoice && (command_.dialect() == Dialect::Windows || audioNum_ > 0);
}

bool RecordingSetting::HasAudioDevice() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const DeviceRecord& d) { return d.kind == DeviceKind::Audio; });
}

bool RecordingSetting::HasVideoDevice() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const DeviceRecord& d) { return d.kind == DeviceKind::Video; });
}

int RecordingSetting::Probe(const std::string& name, DeviceKind kind) {
    // Kinds other than video and audio are refused before the backend sees them.
    if (kind != DeviceKind::Video && kind != DeviceKind::Audio) return kProbeBadKind;
    return backend_->Probe(name, kind);
}

int RecordingSetting::AddScreenInput(const char* label, int failureCode, int showMouse, int quality,
                                     double frameRate, int width, int height) {
    // The listed screen device is used only in the DirectShow dialect and only when the mouse is
    // hidden. Otherwise the dialect's own grabber is used.
    const bool screenDevice = command_.UsesDshowDevices() && screenDevice_ && showMouse == 0;
    width = Even(width);
    height = Even(height);
    // The whole screen is grabbed; its size bounds what the recorder queues.
    const auto screen = screenSize_ ? screenSize_() : std::nullopt;
    videoCommand_ =
        command_.ScreenInput(showMouse, frameRate, screenDevice, screen ? screen->width : width,
                             screen ? screen->height : height);
    // The device is probed after the piece is built, so a failure can clear it. lastError_ keeps
    // the probe's code, and the caller's failureCode is returned.
    if (screenDevice) {
        if (int rc = Probe(kScreenDeviceName, DeviceKind::Video); rc < 0) {
            lastError_ = rc;
            // Nothing half-built stays behind: a later start fails plainly instead of naming a
            // device that cannot be opened.
            videoCommand_.clear();
            return failureCode;
        }
    }
    // The encoder gets the requested even size, not the screen size used for grabbing.
    videoRateCommand_ = command_.VideoEncoder(quality, width, height);
    diagnostic_ += std::string("\r\n") + label + ":\r\nvideoCommand=" + videoCommand_ +
                   "\r\nvideoRateCommand=" + videoRateCommand_;
    return kOk;
}

// Same as AddFullDisplayerInput apart from the label and the failure code.
int RecordingSetting::AddGanmeModeInput(int showMouse, int quality, double frameRate, int width,
                                        int height) {
    return AddScreenInput("GameMode", kGameScreenDeviceFailed, showMouse, quality, frameRate, width,
                          height);
}

int RecordingSetting::AddFullDisplayerInput(int showMouse, int quality, double frameRate, int width,
                                            int height) {
    return AddScreenInput("FullDisplayerMode", kFullScreenDeviceFailed, showMouse, quality,
                          frameRate, width, height);
}

// With a 1920x1080 screen, x=1000 and regionWidth 921 (made 920), the region ends exactly at 1920
// and passes; 922 would not. When the screen size is unknown, nothing is checked.
int RecordingSetting::AddRegionDisplayerInput(int showMouse, int quality, double frameRate,
                                              int width, int height, int x, int y, int regionWidth,
                                              int regionHeight) {
    regionWidth = Even(regionWidth);
    regionHeight = Even(regionHeight);
    if (const auto screen = screenSize_ ? screenSize_() : std::nullopt;
        screen &&
        (x < 0 || y < 0 || x + regionWidth > screen->width || y + regionHeight > screen->height)) {
        // The recorder would fail without a word; a later start fails plainly instead.
        videoCommand_.clear();
        return kRegionOffScreen;
    }
    videoCommand_ = command_.RegionInput(showMouse, frameRate, x, y, regionWidth, regionHeight);
    videoRateCommand_ = command_.VideoEncoder(quality, Even(width), Even(height));
    diagnostic_ += "\r\nRegionDisplayerMode:\r\nvideoCommand=" + videoCommand_ +
                   "\r\nvideoRateCommand=" + videoRateCommand_;
    return kOk;
}

int RecordingSetting::AddVoiceInput(bool system, bool microphone, int systemReduction,
                                    int microphoneReduction) {
    // The caller's own flags are kept for the diagnostic, because a reduction of 100 turns them
    // off below.
    const bool inSystem = system, inMicrophone = microphone;
    if (microphone) ListDevicesIfSourcesChanged();
    // A reduction outside 0-100 would write "volume=--5dB" into the graph.
    const int rs = std::clamp(systemReduction, 0, 100);
    const int rm = std::clamp(microphoneReduction, 0, 100);
    if (rs == 100) system = false;
    if (rm == 100) microphone = false;
    // A reduction of 100 is kept as it is; anything else is halved with integer division, so 31
    // gives 15.
    systemDb_ = rs == 100 ? rs : rs / 2;
    microphoneDb_ = rm == 100 ? rm : rm / 2;
    systemOn_ = system;

    // The old pieces and count are cleared before any probe, so a failed probe returns with no
    // sound pieces and audioNum_ at 0.
    voiceCommand_.clear();
    voiceRateCommand_.clear();
    audioNum_ = 0;

    // System sound and the built-in microphone take the last matching device; the external
    // microphone takes the first other audio device.
    int systemIndex = -1, builtInIndex = -1, externalIndex = -1;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const auto& d = devices_[i];
        if (d.kind != DeviceKind::Audio) continue;
        if (d.name == kVirtualAudioName) {
            systemIndex = static_cast<int>(i);
        } else if (d.name.find(kBuiltInMicrophoneMark) != std::string::npos) {
            builtInIndex = static_cast<int>(i);
        } else if (externalIndex < 0 && d.name != kExcludedAudioName) {
            externalIndex = static_cast<int>(i);
        }
    }
    // Only the DirectShow dialect can record system sound from a device; here it is the pipe.
    const bool systemDevice = command_.UsesDshowDevices() && systemIndex >= 0;

    if (system && systemDevice) {
        if (int rc = Probe(devices_[systemIndex].name, DeviceKind::Audio); rc < 0) {
            lastError_ = rc;
            return kSystemSoundDeviceFailed;
        }
    }
    // A failing built-in microphone is fatal only when there is no external one. lastError_ still
    // keeps its code.
    if (microphone && builtInIndex >= 0) {
        if (int rc = Probe(devices_[builtInIndex].name, DeviceKind::Audio); rc < 0) {
            lastError_ = rc;
            if (externalIndex < 0) return kBuiltInMicrophoneFailed;
        }
    }
    if (microphone && externalIndex >= 0) {
        if (int rc = Probe(devices_[externalIndex].name, DeviceKind::Audio); rc < 0) {
            lastError_ = rc;
            return kExternalMicrophoneFailed;
        }
    }

    if (system) {
        // When system sound does not come from a device, the engine captures it and feeds it
        // through a FIFO.
        isWritePipe_ = !systemDevice;
        systemThroughPipe_ = !systemDevice;
        voiceCommand_ += command_.SystemSoundInput(systemDevice);
        if (systemDb_ != 0) voiceRateCommand_ += RecorderCommand::VolumeOption(systemDb_);
        ++audioNum_;
    } else {
        isWritePipe_ = false;
        systemThroughPipe_ = false;
    }
    // An external microphone is preferred over the built-in one.
    const int micIndex = externalIndex >= 0 ? externalIndex : builtInIndex;
    if (microphone && micIndex >= 0) {
        microphoneName_ = devices_[micIndex].name;
        voiceCommand_ += command_.MicrophoneInput(microphoneName_);
        if (microphoneDb_ != 0) voiceRateCommand_ += RecorderCommand::VolumeOption(microphoneDb_);
        ++audioNum_;
        microphoneOn_ = true;
    } else {
        microphoneOn_ = false;
    }

    // Sound was asked for (after the drops at 100) but no source could be added; for example, only
    // the microphone was asked for and none is listed.
    if (audioNum_ == 0 && (system || microphone)) return kNoAudioInput;

    diagnostic_ +=
        "\r\nVoiceInput:\r\nvoiceCommand=" + voiceCommand_ +
        "\r\nvoiceRateCommand=" + voiceRateCommand_ + "\r\nbool SoundSystem=" + Flag(inSystem) +
        ";bool microphone=" + Flag(inMicrophone) +
        ";volumeReduceSystem=" + std::to_string(systemReduction) +
        ";volumeReduceMicrophone=" + std::to_string(microphoneReduction) +
        ";audioNum_=" + std::to_string(audioNum_) + ";sysVideoNum=" + std::to_string(systemIndex) +
        ";mcfVideoNum_sys=" + std::to_string(builtInIndex) +
        ";mcfVideoNum_usb=" + std::to_string(externalIndex);
    return kOk;
}

int RecordingSetting::AddWatermark(int kind, int position, const char* text) {
    // Only kinds 1 and 2 turn the watermark on. The kind is stored before the text is checked.
    const bool on = kind == 1 || kind == 2;
    watermarkKind_ = on ? static_cast<WatermarkKind>(kind) : WatermarkKind::None;
    if (on && (text == nullptr || *text == '\0')) return kWatermarkWithoutText;
    std::string value = on ? std::string(text) : std::string();
    // The recorder opens the picture from the program home.
    if (watermarkKind_ == WatermarkKind::Image && command_.dialect() == Dialect::Linux)
        value = Absolute(value);
    if (on) {
        std::string x, y;
        // On a bad position, nothing from this call apart from the kind is stored.
        if (!RecorderCommand::WatermarkPosition(watermarkKind_, position, value, x, y))
            return kWatermarkBadPosition;
        watermarkX_ = std::move(x);
        watermarkY_ = std::move(y);
    }
    watermarkText_ = value;
    return kOk;
}

// System sound comes first, in the same order AddVoiceInput appends the input pieces. Its empty
// source means the default output.
std::vector<SoundInput> RecordingSetting::SoundInputs() const {
    std::vector<SoundInput> sounds;
    if (systemOn_ && systemThroughPipe_) sounds.push_back({command_.SystemSoundPipe(), ""});
    if (microphoneOn_ && command_.FeedsMicrophone())
        sounds.push_back({command_.MicrophonePipe(), microphoneName_});
    return sounds;
}

// The filter is rebuilt on every call. Sources count only when VoiceTakesPart allows them.
// lastError_ and diagnostic_ are left alone.
int RecordingSetting::BuildCommand(bool haveVideo, bool haveVoice, const std::string& outputPath,
                                   bool betaLog, std::string& command) {
    if (haveVideo && videoCommand_.empty()) return kNoVideoInput;
    const bool voice = VoiceTakesPart(haveVoice);
    FilterInputs filter;
    filter.video = haveVideo;
    filter.watermark = watermarkKind_;
    filter.system = voice && systemOn_;
    filter.microphone = voice && microphoneOn_;
    filter.systemDb = systemDb_;
    filter.microphoneDb = microphoneDb_;
    filter.watermarkText = watermarkText_;
    filter.x = watermarkX_;
    filter.y = watermarkY_;
    filterCommand_ = command_.Filter(filter);

    AssemblyInputs parts;
    parts.video = haveVideo;
    parts.voice = voice;
    parts.report = betaLog;
    // This matches the pipe-mode test in StartRecord.
    parts.soundFromEngine = voice && !SoundInputs().empty();
    parts.videoCommand = videoCommand_;
    if (watermarkKind_ == WatermarkKind::Image) parts.imagePath = watermarkText_;
    parts.voiceCommand = voiceCommand_;
    parts.filterCommand = filterCommand_;
    parts.videoRateCommand = videoRateCommand_;
    parts.outputPath = command_.dialect() == Dialect::Linux ? Absolute(outputPath) : outputPath;
    command = command_.Assemble(parts);
    return kOk;
}

// PipeRecorder codes that are not listed here, and the -1 StartRecord uses when there is no pipe,
// all become kRecorderStartFailed.
int RecordingSetting::StartFailure(int pipeResult) {
    switch (pipeResult) {
        // A microphone that was listed but has gone since is the microphone's failure.
        case PipeRecorder::kSourceGone:
            return kExternalMicrophoneFailed;
        case PipeRecorder::kScreenCancelled:
            return kScreenShareCancelled;
        case PipeRecorder::kScreenUnavailable:
            return kScreenShareFailed;
        case PipeRecorder::kScreenNoPipeWire:
            return kPipeWireNotRunning;
        // The user shared a monitor the region is not on (a smaller or another one).
        case PipeRecorder::kScreenOutside:
            return kRegionOffScreen;
        default:
            return kRecorderStartFailed;
    }
}

int RecordingSetting::StartRecord(bool haveVideo, bool haveVoice, int /*unused*/,
                                  const std::string& outputPath, bool recordOut, bool betaLog) {
    commandResult_.clear();
    // Pipe mode follows this start's own settings: the engine runs the recorder when it feeds
    // a sound that takes part.
    const bool voice = VoiceTakesPart(haveVoice);
    // Worked out before any refusal, so IsWritePipe() reflects this start's settings even when it
    // fails.
    isWritePipe_ = voice && !SoundInputs().empty();
    if (haveVideo && videoCommand_.empty()) {
        lastError_ = 0;
        return kNoVideoInput;
    }
    if (!haveVideo && !voice) {
        lastError_ = 0;
        return kNoInput;
    }
    // A failed statvfs does not refuse the start. With 4096-byte blocks, the 256 MiB minimum is
    // 65536 free blocks.
    if (command_.dialect() == Dialect::Linux) {
        // Refused before anything starts, with a reason the user can act on.
        const std::string folder = FolderOf(Absolute(outputPath));
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec) ||
            ::access(folder.c_str(), W_OK | X_OK) != 0) {
            lastError_ = errno;
            return kOutputFolderUnusable;
        }
        struct statvfs fs {};
        if (::statvfs(folder.c_str(), &fs) == 0 &&
            static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < kMinFreeBytes) {
            lastError_ = 0;
            return kDiskFull;
        }
    }
    std::string command;
    if (int rc = BuildCommand(haveVideo, haveVoice, outputPath, betaLog, command); rc < 0) {
        lastError_ = 0;
        return rc;
    }
    commandResult_ = command;
    // Without pipe mode, the diagnostic is neither logged nor cleared.
    if (!isWritePipe_) return kOk;

    commandResult_ = "isWritePipe_";
    int result = kOk;
    // An empty log path means the recorder's output is not kept.
    const std::string outputLog = recordOut ? platform::ProgramHomeFile("RecordingLog.txt") : "";
    const int rc = pipe_ ? pipe_->Start(command, outputLog, SoundInputs()) : -1;
    if (rc < 0) {
        lastError_ = rc;
        result = StartFailure(rc);
    }
    diagnostic_ +=
        "\r\nStartRecord:\r\nhaveVideo=" + Flag(haveVideo) + ";haveVoice=" + Flag(haveVoice);
    // Written only in pipe mode with betaLog set. It replaces the previous run's log, and the text
    // is cleared afterwards in every case.
    if (betaLog) {
        std::ofstream log(runLogPath_, std::ios::binary | std::ios::trunc);
        log << diagnostic_ << "\r\n";
    }
    diagnostic_.clear();
    return result;
}

// Without a pipe this counts as a clean stop. State is reset even when stopping fails.
int RecordingSetting::StopRecording(std::chrono::steady_clock::time_point requested) {
    const int stopped = pipe_ ? pipe_->Stop(requested) : 0;
    ResetRecordingState();
    if (stopped == PipeRecorder::kDiskFull) return kDiskFull;
    // A recording whose recorder had to be killed is not reported as finished.
    return stopped < 0 ? kRecorderStopFailed : kOk;
}

// With no pipe this returns the start failure; a failed pause reports kRecorderStopFailed.
int RecordingSetting::PauseRecording(std::chrono::steady_clock::time_point requested) {
    if (!pipe_) return kRecorderStartFailed;
    const int rc = pipe_->Pause(requested);
    if (rc < 0) lastError_ = rc;
    return rc < 0 ? kRecorderStopFailed : kOk;
}

int RecordingSetting::ResumeRecording() {
    if (!pipe_) return kRecorderStartFailed;
    const int rc = pipe_->Resume();
    if (rc < 0) lastError_ = rc;
    return rc < 0 ? kRecorderStartFailed : kOk;
}

// The video and voice command pieces and the device list stay. Because audioNum_ goes to 0,
// outside the Windows dialect sound takes part again only after another AddVoiceInput.
void RecordingSetting::ResetRecordingState() {
    watermarkKind_ = WatermarkKind::None;
    watermarkText_.clear();
    watermarkX_.clear();
    watermarkY_.clear();
    systemOn_ = microphoneOn_ = systemThroughPipe_ = false;
    microphoneName_.clear();
    systemDb_ = microphoneDb_ = 0;
    filterCommand_.clear();
    isWritePipe_ = false;
    audioNum_ = 0;
    diagnostic_.clear();
}

// Camera mode.

CameraDevice& RecordingSetting::Camera() {
    // A null factory, or one that returns nothing, leaves a NoCameraDevice. After this call
    // camera_ is never null.
    if (!camera_ && cameraFactory_) camera_ = cameraFactory_();
    if (!camera_) camera_ = std::make_unique<NoCameraDevice>();
    return *camera_;
}

// Prefers the last listed video device that is not the screen, then falls back to the screen
// device. Returns -1 when neither exists, and opens a 320x240 preview.
int RecordingSetting::ShowCameraWindow(uintptr_t hostWindow) {
    const DeviceRecord* camera = nullptr;
    bool screen = false;
    for (const auto& d : devices_) {
        if (d.kind != DeviceKind::Video) continue;
        if (d.name == kScreenDeviceName)
            screen = true;
        else
            camera = &d;
    }
    if (!camera && !screen) return -1;
    const std::string name = camera ? camera->name : std::string(kScreenDeviceName);
    return OpenRecodeWindow(hostWindow, name.c_str(), 320, 240);
}

int RecordingSetting::OpenRecodeWindow(uintptr_t hostWindow, const char* deviceName, int width,
                                       int height) {
    // Cleared first, so a failure whose camera reports no error leaves 0.
    lastError_ = 0;
    const int rc = Camera().Open(hostWindow, deviceName ? deviceName : "", width, height);
    if (rc < 0 && camera_->LastError() != 0) lastError_ = camera_->LastError();
    return rc;
}

int RecordingSetting::CloseCameraWindow() { return CLoseRecodeWindow(); }

// Closing before any camera was made succeeds without creating one.
int RecordingSetting::CLoseRecodeWindow() { return camera_ ? camera_->Close() : kOk; }

int RecordingSetting::AddWatermarkInCamera(int kind, int position, const char* text) {
    // This creates the camera if there is none yet, and always reports kOk.
    Camera().SetWatermark(kind, position, text);
    return kOk;
}

// The microphone is the first listed audio device that is not the virtual one; the name is empty
// when none was asked for or found. The two trailing ints are ignored.
int RecordingSetting::StartRecordCamera(const char* outputPath, int width, int height,
                                        bool systemSound, bool microphone, int, int) {
    // The default microphone, which the listing puts first: the one the user expects.
    std::string microphoneName;
    if (microphone) {
        ListDevicesIfSourcesChanged();
        for (const auto& d : devices_)
            if (d.kind == DeviceKind::Audio && d.name != kVirtualAudioName) {
                microphoneName = d.name;
                break;
            }
    }
    return Camera().StartRecording(outputPath ? outputPath : "", width, height, systemSound,
                                   microphoneName);
}

// Unlike the close and stop calls, this creates the camera if there is none.
int RecordingSetting::PauseRecordCamera(bool paused) { return Camera().Pause(paused); }

int RecordingSetting::CloseRecordCamera() { return camera_ ? camera_->StopRecording() : kOk; }

bool RecordingSetting::IsCameraRecording() const { return camera_ && camera_->IsRecording(); }

bool RecordingSetting::IsCameraAlive() const { return camera_ && camera_->IsCameraAlive(); }

double RecordingSetting::CameraRecordedSeconds() const {
    return camera_ ? camera_->RecordedSeconds() : 0;
}

int RecordingSetting::CameraLastError() const { return camera_ ? camera_->LastError() : 0; }

}  // namespace engine
