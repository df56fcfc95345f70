/*
 * Fronts a recording engine for the UI thread. The Add… calls only stage engine calls by slot.
 * StartRecord or StartRecordCamera hands those calls to the engine thread through host_, and the
 * answers come back to this window through platform::PostTask, landing in Started, Stopped or a
 * lambda. recording_, starting_ and generation_ are the shared state: a start sets both flags and
 * moves generation_ on, so answers from an older run are dropped, and a stop clears recording_
 * before its answer arrives. While recording, a one-second timer checks the time limit and asks
 * the engine thread whether the recorder still lives, ending the run through Fail when it does
 * not. Inputs must be staged before each start, which takes and clears them.
 */
#include "recording/CDrRecordingSetting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "app/AppServices.h"
#include "app/CLogs.h"
#include "engine/CRunSoftwareUtil.h"
#include "engine/EngineCodes.h"
#include "engine/ScreenRecording.h"
#include "platform/Paths.h"
#include "recording/DevicePresence.h"
#include "recording/EngineHost.h"
#include "recording/ThreadPipes.h"
#include "schedule/AutoResetEvent.h"
#include "settings/SettingsStore.h"

namespace {

// The inputs' slots: a later input of the same slot replaces the earlier one.
enum Slot { kVideoSlot, kVoiceSlot, kWatermarkSlot };

// The application log names the facade's entries by this place; any thread.
void LogCall(const char* name, int result) {
    // snprintf cuts the line to fit the 96-byte buffer, so a long name is truncated rather than
    // overflowing.
    char line[96];
    std::snprintf(line, sizeof line, "%s: %d", name, result);
    CLogs().Write(line, "Capvane/logs", 16);
}

// Returns the recorder's last line that says something, scanning from the end and skipping empty
// lines and progress lines (those with "frame=" or "size="). For example, {"error X", "frame=10
// size=2kB"} gives "error X". With no such line it returns an empty string.
std::string LastWords(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->empty() && it->find("frame=") == std::string::npos &&
            it->find("size=") == std::string::npos)
            return *it;
    return {};
}

}  // namespace

CDrRecordingSetting::CDrRecordingSetting(RecordingOwner& owner, EngineHost* host,
                                         DevicePresence* presence)
    : owner_(owner), host_(host), presence_(presence) {}

CDrRecordingSetting::~CDrRecordingSetting() = default;

// Only device-opening failures have a text here; every other code gives an empty string, so
// Started adds nothing after the numbers in its error report.
QString CDrRecordingSetting::ErrorText(int code) {
    switch (code) {
        case engine::kGameScreenDeviceFailed:
        case engine::kFullScreenDeviceFailed:
            return "打开视频源失败";
        case engine::kExternalMicrophoneFailed:
            return "打卡USB麦克风失败";
        case engine::kBuiltInMicrophoneFailed:
            return "打卡系统麦克风失败";
        case engine::kSystemSoundDeviceFailed:
            return "打卡系统声音失败";
        default:
            return {};
    }
}

// Device failures take ErrorText's words first. A code named in neither switch gives the general
// failure text when negative and an empty string otherwise.
QString CDrRecordingSetting::FailureText(int code) {
    if (QString text = ErrorText(code); !text.isEmpty()) return text;
    switch (code) {
        case engine::kWatermarkWithoutText:
            return "水印没有文字或图片";
        case engine::kWatermarkBadPosition:
            return "水印位置无效";
        case engine::kNoAudioInput:
            return "没有可以录制的声音设备";
        case engine::kNoVideoInput:
            return "没有可以录制的画面";
        case engine::kRecorderStartFailed:
            return "录制程序无法启动";
        case engine::kRecorderStopFailed:
            return "录制程序没有正常结束，文件可能不完整";
        case engine::kRegionOffScreen:
            return "录制区域超出屏幕";
        case engine::kNoInput:
            return "没有要录制的画面或声音";
        case engine::kOutputFolderUnusable:
            return "保存目录不存在或不能写入";
        case engine::kDiskFull:
            return "磁盘空间不足，录制已停止，已录制的内容已保存";
        case engine::kMicrophoneLost:
            return "麦克风已断开，录制继续，没有麦克风声音";
        case engine::kScreenShareFailed:
            return "桌面不提供屏幕共享，无法录制屏幕";
        case engine::kScreenShareEnded:
            return "桌面已停止共享屏幕，录制已结束，已录制的内容已保存";
        case engine::kPipeWireNotRunning:
            return "PipeWire 没有运行，无法录制屏幕";
        case engine::kSoundServerLost:
            return "声音服务已断开，录制继续，断开期间没有声音";
        case engine::kCameraNoName:
        case engine::kCameraOpenFailed:
        case engine::kCameraStreamInfoFailed:
        case engine::kCameraNoVideoStream:
        case engine::kCameraDecoderFailed:
            return "摄像头无法打开";
        case engine::kCameraAlreadyOpen:
            return "摄像头已经打开";
        case engine::kCameraNotOpen:
            return "摄像头没有打开";
        case engine::kCameraReadFailed:
        case engine::kCameraDecodeFailed:
            return "摄像头已断开或不再有画面";
        case engine::kCameraSystemSoundFailed:
        case engine::kCameraSystemSoundFilterFailed:
        case engine::kCameraSystemSoundEncoderFailed:
        case engine::kCameraSystemSoundStreamFailed:
            return "无法录制系统声音";
        case engine::kCameraMicrophoneOpenFailed:
        case engine::kCameraMicrophoneDecoderFailed:
        case engine::kCameraMicrophoneFilterFailed:
        case engine::kCameraMicrophoneEncoderFailed:
        case engine::kCameraMicrophoneStreamFailed:
            return "无法录制麦克风";
        case engine::kCameraWatermarkFailed:
        case engine::kCameraFilterGraphFailed:
        case engine::kCameraNoWatermarkSet:
            return "摄像头水印无法使用";
        case engine::kCameraOutputFileFailed:
        case engine::kCameraHeaderFailed:
        case engine::kCameraNoOutputFormat:
            return "无法写入录制文件";
        default:
            return code < 0 ? QStringLiteral("录制失败") : QString();
    }
}

// Without a presence tracker nothing is asked. Otherwise the engine thread lists the devices it
// sees, and presence_ is seeded with them once the answer is back on this thread.
void CDrRecordingSetting::InitWindow() {
    if (!presence_) return;
    Ask<std::vector<engine::DeviceRecord>>(
        [](engine::RecordingSetting& rec) { return rec.Devices(); },
        [this](std::vector<engine::DeviceRecord> devices) { presence_->Seed(devices); });
}

// Runs `job` on the engine thread and posts its result back to this window's thread, where
// `answer` runs. The window handle is taken now, on the calling thread, so the answer reaches this
// window even though the job runs later. The result is moved into the posted task.
template <class Result>
void CDrRecordingSetting::Ask(std::function<Result(engine::RecordingSetting&)> job,
                              std::function<void(Result)> answer) {
    const ui::WindowHandle self = GetHWND();
    host_->Post(
        [self, job = std::move(job), answer = std::move(answer)](engine::RecordingSetting& rec) {
            Result result = job(rec);
            platform::PostTask(self, [answer, result = std::move(result)] { answer(result); });
        });
}

// Keeps one staged call per slot. A full-screen input staged after a region input leaves only the
// full-screen one, in the region input's place. A new slot is appended, so the calls run in the
// order their slots were first staged.
void CDrRecordingSetting::Stage(int slot, const char* name, bool report, EngineCall call) {
    for (Input& input : inputs_)
        if (input.slot == slot) {
            input = {slot, name, report, std::move(call)};
            return;
        }
    inputs_.push_back({slot, name, report, std::move(call)});
}

// Only stages the call; the 0 says nothing of the engine's answer, which comes with the start.
int CDrRecordingSetting::AddGanmeModeInput(int showMouse, int quality, double fps, int width,
                                           int height) {
    // The arguments are captured by copy, since the call runs on the engine thread after this
    // returns.
    Stage(kVideoSlot, "AddGanmeModeInput", true, [=](engine::RecordingSetting& rec) {
        return rec.AddGanmeModeInput(showMouse, quality, fps, width, height);
    });
    return 0;
}

int CDrRecordingSetting::AddFullDisplayerInput(int showMouse, int quality, double fps, int width,
                                               int height) {
    Stage(kVideoSlot, "AddFullDisplayerInput", true, [=](engine::RecordingSetting& rec) {
        return rec.AddFullDisplayerInput(showMouse, quality, fps, width, height);
    });
    return 0;
}

int CDrRecordingSetting::AddRegionDisplayerInput(int showMouse, int quality, double fps, int width,
                                                 int height, int x, int y, int regionWidth,
                                                 int regionHeight) {
    Stage(kVideoSlot, "AddRegionDisplayerInput", true, [=](engine::RecordingSetting& rec) {
        return rec.AddRegionDisplayerInput(showMouse, quality, fps, width, height, x, y,
                                           regionWidth, regionHeight);
    });
    return 0;
}

// The engine is given the complement of each level: a systemLevel of 30 reaches it as 70, and 100
// reaches it as 0.
int CDrRecordingSetting::AddVoiceInput(bool system, bool microphone, int systemLevel,
                                       int microphoneLevel) {
    Stage(kVoiceSlot, "AddVoiceInput", true, [=](engine::RecordingSetting& rec) {
        return rec.AddVoiceInput(system, microphone, 100 - systemLevel, 100 - microphoneLevel);
    });
    return 0;
}

// The text is copied into a std::string, so the staged call no longer needs the caller's buffer. A
// null text stays null for the engine rather than becoming an empty string.
int CDrRecordingSetting::AddWatermark(int kind, int position, const char* text) {
    const bool hasText = text != nullptr;
    const std::string value = hasText ? text : "";
    Stage(kWatermarkSlot, "AddWatermark", false, [=](engine::RecordingSetting& rec) {
        return rec.AddWatermark(kind, position, hasText ? value.c_str() : nullptr);
    });
    return 0;
}

// Resets the per-run state shared by both kinds of start. generation_ moves on, so answers still
// coming for the previous run are ignored. The limit is dropped unless a scheduled task is
// running, which keeps the limit it set, and the previous run's timers are stopped.
void CDrRecordingSetting::BeginStart(Kind kind) {
    ++generation_;
    kind_ = kind;
    recording_ = true;
    starting_ = true;
    failureSeen_ = false;
    noticeShown_ = false;
    if (!owner_.IsScheduleRunning()) limitSeconds_ = -1;
    limitEnd_.reset();
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    KillTimer(kTimerLimit);
}

int CDrRecordingSetting::StartRecord(bool haveVideo, bool haveVoice, int unused,
                                     const std::string& outputPath) {
    // A start while a run is on, or while a start's answer is still out, gives kBusy and leaves
    // the staged inputs as they are.
    if (recording_ || starting_) return kBusy;
    SettingsStore settings;
    const bool recordOut = settings.GetRecordOut() != 0;
    const bool betaLog = settings.GetBetaLog() != 0;
    const std::string outputLog = recordOut ? platform::ProgramHomeFile("RecordingLog.txt") : "";
    std::vector<Input> inputs;
    // Without video, the staged video input is left out. inputs_ is emptied either way, so the
    // next start needs its inputs staged again.
    for (Input& input : inputs_)
        if (haveVideo || input.slot != kVideoSlot) inputs.push_back(std::move(input));
    inputs_.clear();
    ThreadPipes* pipes = owner_.PipeReader();
    BeginStart(Kind::kScreen);
    Ask<StartAnswer>(
        [=](engine::RecordingSetting& rec) {
            StartAnswer answer;
            // The staged calls run in slot order. The first negative one ends the start, and its
            // name, code and the engine's last error go back so that Started can report it.
            for (const Input& input : inputs) {
                const int rc = input.call(rec);
                LogCall(input.name, rc);
                if (rc < 0) {
                    answer.result = rc;
                    answer.failedCall = input.name;
                    answer.lastError = rec.LastError();
                    return answer;
                }
            }
            if (pipes) pipes->Arm();
            answer.result =
                rec.StartRecord(haveVideo, haveVoice, unused, outputPath, recordOut, betaLog);
            answer.pipeMode = rec.IsWritePipe();
            // The cut marker comes from the engine in pipe mode, else from the pipe reader, and is
            // null with neither. Pause and stop mark their requested moments on it.
            answer.cut = answer.pipeMode ? rec.Cut() : pipes ? pipes->Cut() : nullptr;
            // In pipe mode, a failed start also carries the system's last error. Otherwise a
            // started engine still needs the pipe reader to start on the engine's command; a
            // reader failure, or no reader (-1), turns into the engine's start failure for that
            // code, and only a positive reader code is kept as the system error.
            if (answer.result < 0) {
                if (answer.pipeMode)
                    answer.systemError = engine::CRunSoftwareUtil::GetInstance()->LastSystemError();
            } else if (!answer.pipeMode) {
                const int rc = pipes ? pipes->Start(rec.CommandResult(), outputLog) : -1;
                if (rc != 0) {
                    // A share the desktop refused is told as such, as in pipe mode.
                    answer.result = engine::RecordingSetting::StartFailure(rc);
                    answer.systemError = rc > 0 ? rc : 0;
                }
            }
            if (answer.result < 0) {
                answer.failedCall = "StartRecord";
                answer.lastError = rec.LastError();
            }
            return answer;
        },
        [this](StartAnswer answer) { Started(answer); });
    return 0;
}

int CDrRecordingSetting::StartRecordCamera(const std::string& outputPath, int width, int height,
                                           bool systemSound, bool microphone) {
    // Busy as for a screen start; the staged screen inputs are not touched.
    if (recording_ || starting_) return kBusy;
    BeginStart(Kind::kCamera);
    Ask<StartAnswer>(
        [=](engine::RecordingSetting& rec) {
            StartAnswer answer;
            answer.result = rec.StartRecordCamera(outputPath.c_str(), width, height, systemSound,
                                                  microphone, 0, 0);
            LogCall("StartRecordCamera", answer.result);
            if (answer.result < 0) {
                answer.failedCall = "StartRecordCamera";
                answer.lastError = rec.CameraLastError();
            }
            return answer;
        },
        [this](StartAnswer answer) { Started(answer); });
    return 0;
}

// The start's answer, back on the window's thread. The last error, the mode and the cut marker are
// kept for later calls whatever the result.
void CDrRecordingSetting::Started(const StartAnswer& answer) {
    starting_ = false;
    lastError_ = answer.lastError;
    pipeMode_ = answer.pipeMode;
    cut_ = answer.cut;
    // On failure the run ends here. A failure in one of the four named input calls is sent as an
    // error report with its code, the engine's last error and ErrorText's words; other failures
    // are only passed to the owner.
    if (answer.result < 0) {
        recording_ = false;
        clock_.Stop();
        // The four virtual add calls report their failures to the server.
        for (const char* reported : {"AddGanmeModeInput", "AddFullDisplayerInput",
                                     "AddRegionDisplayerInput", "AddVoiceInput"})
            if (answer.failedCall == reported) {
                char message[128];
                std::snprintf(message, sizeof message, "%s 错误码: %d, %d ", reported,
                              answer.result, answer.lastError);
                AppServices::Instance().SendErrorReport(
                    GetHWND(), message + ErrorText(answer.result).toStdString());
            }
    } else if (!recording_) {
        return;  // stopped before it started: the stop's answer follows
    } else {
        // The user's time runs from here: the engine has just started the recorder.
        clock_.Start();
        // Camera and pipe-mode runs count on kTimerCount, pipe-reader runs on kTimerPipeReader;
        // both reach Tick every second.
        StartCount(kind_ == Kind::kCamera || pipeMode_ ? kTimerCount : kTimerPipeReader);
    }
    owner_.OnRecordingStarted(answer);
}

// Does nothing unless a started run is on. It also does nothing when the clock is already in the
// asked state, so a repeated pause or resume never reaches the engine. A nonzero flag pauses.
int CDrRecordingSetting::PauseRecording(int flag) {
    if (!recording_ || starting_) return 0;
    if (flag) {
        if (clock_.IsPaused()) return 0;
        clock_.Pause();
    } else {
        if (!clock_.IsPaused()) return 0;
        clock_.Resume();
    }
    const bool camera = kind_ == Kind::kCamera;
    const bool pipeMode = pipeMode_;
    ThreadPipes* pipes = owner_.PipeReader();
    // The engine thread may be busy when the click comes: the file ends at the click all the same.
    const auto requested = std::chrono::steady_clock::now();
    // Only a pause of a screen run marks the cut; a resume does not.
    if (flag && !camera && cut_) cut_->At(requested);
    Ask<int>(
        [=](engine::RecordingSetting& rec) {
            int rc;
            if (camera) {
                rc = rec.PauseRecordCamera(flag != 0);
                LogCall("PauseRecordCamera", rc);
            } else {
                LogCall("PauseRecording", 0);
                if (pipeMode)
                    rc = flag ? rec.PauseRecording(requested) : rec.ResumeRecording();
                else
                    rc = !pipes ? -1 : flag ? pipes->Suspend(requested) : pipes->Resume();
            }
            return rc;
        },
        [this, pipes, generation = generation_](int rc) {
            if (rc < 0 && generation == generation_)
                Fail(pipes ? LastWords(pipes->LastOutput()) : std::string());
        });
    return 0;
}

// recording_ is cleared at once, so a second stop gives -1. stopsPending_ counts stops whose
// answers are still out, and Stopped counts it down.
int CDrRecordingSetting::StopRecording() {
    if (!recording_) return -1;
    recording_ = false;
    ++stopsPending_;
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    if (!clock_.IsPaused()) clock_.Pause();  // the time stays shown while the file is saved
    const bool camera = kind_ == Kind::kCamera;
    ThreadPipes* pipes = owner_.PipeReader();
    // A stop chosen by the time limit ends at the limit's moment, which CheckLimit put in
    // limitEnd_; any other stop ends now. The exchange empties limitEnd_, so a later stop cannot
    // reuse it.
    const auto requested =
        std::exchange(limitEnd_, std::nullopt).value_or(std::chrono::steady_clock::now());
    if (!camera && cut_) cut_->At(requested);
    Ask<StopAnswer>(
        [=](engine::RecordingSetting& rec) {
            StopAnswer answer;
            if (camera) {
                answer.result = rec.CloseRecordCamera();
                LogCall("CloseRecordCamera", answer.result);
                answer.lastError = rec.CameraLastError();
                return answer;
            }
            // A full disk in the reader is reported as such, and any other reader failure as a
            // failed stop. A failing engine stop overrides both.
            if (pipes && pipes->IsRunning()) {
                const int stopped = pipes->Stop(requested);
                if (stopped == engine::ScreenRecording::kDiskFull)
                    answer.result = engine::kDiskFull;
                else if (stopped < 0)
                    answer.result = engine::kRecorderStopFailed;
            }
            if (const int rc = rec.StopRecording(requested); rc < 0) answer.result = rc;
            answer.lastError = rec.LastError();
            return answer;
        },
        [this](StopAnswer answer) { Stopped(answer); });
    return 0;
}

// The stop's answer. Timers and clock are stopped only when no new run has started meanwhile, so a
// quick restart keeps its own count.
void CDrRecordingSetting::Stopped(const StopAnswer& answer) {
    --stopsPending_;
    lastError_ = answer.lastError;
    if (!recording_ && !starting_) StopCount();
    // The scheduler waits for this: the file is closed now.
    AutoResetEvent::Named("playfinishschedule").Pulse();
    owner_.ClearScheduleRunning();
    owner_.OnRecordingStopped(answer);
}

// Stops at once and blocks on the engine thread's answer through host_->Call. Whether anything was
// running is taken before the flags and the pending count are cleared; the engine is called, and
// the scheduler pulsed, only in that case.
int CDrRecordingSetting::StopRecordingAndWait() {
    const bool active = recording_ || IsBusy();
    const bool camera = kind_ == Kind::kCamera;
    recording_ = starting_ = false;
    stopsPending_ = 0;
    StopCount();
    int result = 0;
    if (active) {
        ThreadPipes* pipes = owner_.PipeReader();
        result = host_->Call([camera, pipes](engine::RecordingSetting& rec) {
            if (camera) return rec.CloseRecordCamera();
            int r = 0;
            if (pipes && pipes->IsRunning() && pipes->Stop() < 0) r = engine::kRecorderStopFailed;
            const int rc = rec.StopRecording();
            // The reader's stop failure is returned only when the engine's own stop succeeded.
            return rc < 0 ? rc : r;
        });
        AutoResetEvent::Named("playfinishschedule").Pulse();
    }
    return result;
}

// Asks the engine for recordings left by an interrupted run and tells the owner of each, saying
// whether its content was repaired. Dropped packets go only to the log.
void CDrRecordingSetting::RecoverInterrupted() {
    Ask<std::vector<engine::InterruptedRecording>>(
        [](engine::RecordingSetting& rec) { return rec.RecoverInterrupted(); },
        [this](std::vector<engine::InterruptedRecording> found) {
            for (const auto& r : found) {
                const QString text =
                    (r.finished ? QStringLiteral("上次录制意外中断，已保存的内容已修复：")
                                : QStringLiteral("上次录制意外中断，文件保留原样：")) +
                    QString::fromStdString(r.path);
                LogCall("RecoverInterrupted", r.finished ? 0 : -1);
                if (r.droppedPackets)
                    LogCall("RecoverInterrupted out of order", static_cast<int>(r.droppedPackets));
                owner_.OnRecordingNotice(text.toStdString());
            }
        });
}

// Runs a camera call on the engine thread. Its result, and on failure the camera's last error,
// come back here to set lastError_. They are posted as the reply's wParam and lParam when a reply
// window is given.
void CDrRecordingSetting::CameraCall(const char* name, EngineCall call, CameraReply reply) {
    Ask<std::pair<int, int>>(
        [name, call = std::move(call)](engine::RecordingSetting& rec) {
            const int rc = call(rec);
            LogCall(name, rc);
            return std::make_pair(rc, rc < 0 ? rec.CameraLastError() : 0);
        },
        [this, reply](std::pair<int, int> result) {
            lastError_ = result.second;
            if (reply.window)
                platform::PostMessage(
                    reply.window, reply.message,
                    static_cast<ui::WParam>(static_cast<ui::LParam>(result.first)), result.second);
        });
}

void CDrRecordingSetting::ShowCameraWindow(std::uintptr_t host, CameraReply reply) {
    CameraCall(
        "ShowCameraWindow",
        [host](engine::RecordingSetting& rec) { return rec.ShowCameraWindow(host); }, reply);
}

void CDrRecordingSetting::OpenRecodeWindow(std::uintptr_t host, const std::string& device,
                                           int width, int height, CameraReply reply) {
    CameraCall(
        "OpenRecodeWindow",
        [=](engine::RecordingSetting& rec) {
            return rec.OpenRecodeWindow(host, device.c_str(), width, height);
        },
        reply);
}

void CDrRecordingSetting::CloseCameraWindow(CameraReply reply) {
    CameraCall(
        "CloseCameraWindow", [](engine::RecordingSetting& rec) { return rec.CloseCameraWindow(); },
        reply);
}

void CDrRecordingSetting::CLoseRecodeWindow(CameraReply reply) {
    CameraCall(
        "CLoseRecodeWindow", [](engine::RecordingSetting& rec) { return rec.CLoseRecodeWindow(); },
        reply);
}

// Passes an empty reply, so the answer only sets lastError_. The text is copied for the engine
// thread as in AddWatermark.
void CDrRecordingSetting::AddWatermarkInCamera(int kind, int position, const char* text) {
    const bool hasText = text != nullptr;
    const std::string value = hasText ? text : "";
    CameraCall("AddWatermarkInCamera",
               [=](engine::RecordingSetting& rec) {
                   return rec.AddWatermarkInCamera(kind, position,
                                                   hasText ? value.c_str() : nullptr);
               },
               {});
}

// False without presence_.
bool CDrRecordingSetting::HasVideoDevice() const {
    if (!presence_) return false;
    const bool has = presence_->HasVideoDevice();
    presence_->Refresh();  // for the next question; this one is answered now
    return has;
}

bool CDrRecordingSetting::HasAudioDevice() const {
    return presence_ && presence_->HasAudioDevice();
}

// Ends a running recording at most once per run. failureSeen_, cleared by BeginStart, keeps a
// second failure from stopping again or telling the owner twice. A start whose answer is still out
// is left alone.
void CDrRecordingSetting::Fail(const std::string& words) {
    if (!recording_ || starting_ || failureSeen_) return;
    failureSeen_ = true;
    StopRecording();
    owner_.OnRecorderFailed(words);
}

// Only one count timer runs at a time. The limit is checked at once, so a limit already passed
// ends the run without waiting a second.
void CDrRecordingSetting::StartCount(unsigned timer) {
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    SetTimer(timer, 1000);
    CheckLimit();
}

void CDrRecordingSetting::StopCount() {
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    KillTimer(kTimerLimit);
    clock_.Stop();
}

// Returns true when the limit has been reached and the end is handed to the owner; a negative
// limit means none. A 60-second limit with 59 400 ms passed sets kTimerLimit to 600 ms. A two-hour
// limit with nothing passed waits 3 600 000 ms and then checks again.
bool CDrRecordingSetting::CheckLimit() {
    KillTimer(kTimerLimit);
    if (limitSeconds_ < 0) return false;
    // A limited recording (a scheduled task's, never paused) is measured from its run's own
    // start, which comes before the start's answer by as long as the recorder took to its first
    // frames: the file then holds the limit's seconds, not that much more.
    using Clock = std::chrono::steady_clock;
    const std::optional<Clock::time_point> runStart =
        kind_ == Kind::kScreen && cut_ ? cut_->RunStart() : std::nullopt;
    const std::int64_t elapsedMs =
        runStart ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *runStart)
                       .count()
                 : clock_.ElapsedMs();
    const std::int64_t leftMs = std::int64_t(limitSeconds_) * 1000 - elapsedMs;
    if (leftMs > 0) {
        // At most an hour at a time: a timer's milliseconds are an int.
        SetTimer(kTimerLimit, int(std::min<std::int64_t>(leftMs, 3'600'000)));
        return false;
    }
    // The stop that follows will cut at the limit's exact moment rather than at whenever the owner
    // gets to it.
    if (runStart) limitEnd_ = *runStart + std::chrono::seconds(limitSeconds_);
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    owner_.EndByTime();
    owner_.ClearScheduleRunning();
    return true;
}

// Each one-second tick first checks the limit and stops there when the run has ended. After that,
// at most one alive check is out at a time, and none is sent while paused.
void CDrRecordingSetting::Tick(unsigned timer) {
    if (timer == kTimerLimit) {
        CheckLimit();
        return;
    }
    if (CheckLimit()) return;
    // A recorder that ended by itself (a full disk, a display that went away) or a camera that
    // vanished ends the recording; the check runs on the engine thread, which owns them.
    if (aliveCheckPending_ || clock_.IsPaused()) return;
    aliveCheckPending_ = true;
    const bool camera = kind_ == Kind::kCamera;
    const bool pipeMode = pipeMode_;
    ThreadPipes* pipes = owner_.PipeReader();
    struct Check {
        bool alive = true;
        std::string words;
        int notice = 0;  // what the engine says about a recording that goes on or ended
    };
    Ask<Check>(
        [=](engine::RecordingSetting& rec) {
            Check check;
            if (camera) {
                // A camera that is not recording counts as alive; only a recording camera that is
                // no longer alive fails.
                check.alive = !rec.IsCameraRecording() || rec.IsCameraAlive();
                if (!check.alive) check.words = FailureText(rec.CameraLastError()).toStdString();
                return check;
            }
            if (pipeMode) {
                // A paused engine counts as alive. Without pipe mode and without a running reader,
                // the check stays alive.
                check.alive = rec.IsRecordingPaused() || rec.IsRecorderAlive();
                check.notice = rec.RecordingNotice();
            } else if (pipes && pipes->IsRunning()) {
                check.alive = pipes->IsRecorderAlive();
                check.notice = pipes->Notice();
            }
            // The engine's own reason (a full disk) says more than the recorder's last line.
            if (!check.alive)
                check.words = check.notice != 0 ? FailureText(check.notice).toStdString()
                              : pipes           ? LastWords(pipes->LastOutput())
                                                : std::string();
            return check;
        },
        [this, generation = generation_](Check check) {
            aliveCheckPending_ = false;
            if (generation != generation_) return;
            if (!check.alive) {
                Fail(check.words);
            } else if (check.notice != 0 && !noticeShown_) {
                noticeShown_ = true;
                owner_.OnRecordingNotice(FailureText(check.notice).toStdString());
            }
        });
}

ui::LRESULT CDrRecordingSetting::HandleCustomMessage(unsigned message, ui::WParam wParam,
                                                     ui::LParam, bool& handled) {
    // Only timer messages are marked handled, and only the three count timers run Tick; any other
    // timer is marked handled and ignored.
    handled = message == ui::WM_TIMER;
    if (handled && (wParam == kTimerPipeReader || wParam == kTimerCount || wParam == kTimerLimit))
        Tick(unsigned(wParam));
    // Anything else (the server's answer to an error report) is not needed; the framework frees
    // what it carries.
    return 0;
}
