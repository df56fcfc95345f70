/*
 * Connects the windows to the engine thread. Add operations and queries use host_->Call, which
 * blocks; each add operation's result goes through Forward to be logged and, on failure, reported.
 * Starting, pausing, stopping and liveness checks use host_->Post, and the engine thread answers
 * by posting kMsg* messages back to this window's handle. HandleCustomMessage then updates the
 * shared flags (recording_, starting_, stopping_, pipeMode_, failureSeen_, aliveCheckPending_),
 * starts or stops the timers and calls the owner. pipeMode_ becomes valid only after kMsgStarted,
 * which is why pause and the alive checks wait for it.
 */
#include "CDrRecordingSetting.h"

#include <cstdio>

#include "AppServices.h"
#include "AutoResetEvent.h"
#include "CLogs.h"
#include "EngineHost.h"
#include "RecordingOwner.h"
#include "SettingsStore.h"
#include "ThreadPipes.h"
#include "engine/CRunSoftwareUtil.h"
#include "engine/EngineCodes.h"
#include "platform/Paths.h"

namespace {

// Messages the engine thread posts back to the facade.
constexpr unsigned kMsgStarted = ui::WM_USER + 0x101;  // wParam: result; lParam: system error
constexpr unsigned kMsgStopped = ui::WM_USER + 0x102;  // wParam: result
constexpr unsigned kMsgFailed = ui::WM_USER + 0x103;   // the recorder ended or could not go on
// wParam is 1 when the recorder still lives and 0 when it does not; the answer clears
// aliveCheckPending_.
constexpr unsigned kMsgAliveDone = ui::WM_USER + 0x104;

// The application log names the facade's entries by this place.
void LogCall(const std::string& text) { CLogs().Write(text, "Capvane/logs", 16); }

// Routes the value through the signed LParam type, so a negative engine code posted as wParam
// comes back as the same int: FromInt(-3) followed by ToInt gives -3.
int ToInt(ui::WParam w) { return static_cast<int>(static_cast<ui::LParam>(w)); }
ui::WParam FromInt(int v) { return static_cast<ui::WParam>(static_cast<ui::LParam>(v)); }

// Walks from the last line back and skips blank lines and progress lines that contain "frame=" or
// "size=". For example, {"error X", "frame=10 size=2kB", ""} gives "error X". Returns empty when
// every line is skipped.
std::string LastWords(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->empty() && it->find("frame=") == std::string::npos &&
            it->find("size=") == std::string::npos)
            return *it;
    return {};
}

}  // namespace

CDrRecordingSetting::CDrRecordingSetting(RecordingOwner& owner, EngineHost* host)
    : owner_(owner), host_(host) {}

CDrRecordingSetting::~CDrRecordingSetting() = default;

// The two screen-device codes share one text. Any other code gives an empty QString, so the
// reported message then ends with the numbers only.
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

// Logs "name: result" for every call. Only when report is set and the result is negative does it
// build an error report. That report fetches the engine's last error through a second blocking
// engine call. The result is always returned unchanged, and snprintf cuts over-long text to the
// buffer size.
int CDrRecordingSetting::Forward(const char* name, int result, bool report) {
    char line[96];
    std::snprintf(line, sizeof line, "%s: %d", name, result);
    LogCall(line);
    if (report && result < 0) {
        char message[128];
        std::snprintf(message, sizeof message, "%s 错误码: %d, %d ", name, result, GetLastError());
        AppServices::Instance().SendErrorReport(GetHWND(),
                                                message + ErrorText(result).toStdString());
    }
    return result;
}

int CDrRecordingSetting::AddGanmeModeInput(int showMouse, int quality, double fps, int width,
                                           int height) {
    // Without an engine host each add operation returns a failure code of its own kind at once,
    // without logging or reporting.
    if (!host_) return engine::kGameScreenDeviceFailed;
    // Call blocks the UI thread until the lambda has run on the engine thread; the arguments are
    // captured by value.
    const int rc = host_->Call([=](engine::RecordingSetting& rec) {
        return rec.AddGanmeModeInput(showMouse, quality, fps, width, height);
    });
    return Forward("AddGanmeModeInput", rc, true);
}

int CDrRecordingSetting::AddFullDisplayerInput(int showMouse, int quality, double fps, int width,
                                               int height) {
    if (!host_) return engine::kFullScreenDeviceFailed;
    const int rc = host_->Call([=](engine::RecordingSetting& rec) {
        return rec.AddFullDisplayerInput(showMouse, quality, fps, width, height);
    });
    return Forward("AddFullDisplayerInput", rc, true);
}

int CDrRecordingSetting::AddRegionDisplayerInput(int showMouse, int quality, double fps, int width,
                                                 int height, int x, int y, int regionWidth,
                                                 int regionHeight) {
    if (!host_) return engine::kFullScreenDeviceFailed;
    const int rc = host_->Call([=](engine::RecordingSetting& rec) {
        return rec.AddRegionDisplayerInput(showMouse, quality, fps, width, height, x, y,
                                           regionWidth, regionHeight);
    });
    return Forward("AddRegionDisplayerInput", rc, true);
}

int CDrRecordingSetting::AddVoiceInput(bool system, bool microphone, int systemLevel,
                                       int microphoneLevel) {
    if (!host_) return engine::kNoAudioInput;
    const int rc = host_->Call([=](engine::RecordingSetting& rec) {
        // The levels are inverted for the engine: a user level of 30 reaches the engine as 70.
        return rec.AddVoiceInput(system, microphone, 100 - systemLevel, 100 - microphoneLevel);
    });
    return Forward("AddVoiceInput", rc, true);
}

int CDrRecordingSetting::AddWatermark(int kind, int position, const char* text) {
    if (!host_) return engine::kWatermarkWithoutText;
    // hasText keeps a null text null on the engine side, instead of turning it into an empty
    // string; the text itself is copied into value, which the lambda captures.
    const bool hasText = text != nullptr;
    const std::string value = hasText ? text : "";
    const int rc = host_->Call([=](engine::RecordingSetting& rec) {
        return rec.AddWatermark(kind, position, hasText ? value.c_str() : nullptr);
    });
    // Watermark failures are logged only and never sent as error reports.
    return Forward("AddWatermark", rc, false);
}

int CDrRecordingSetting::StartRecord(bool haveVideo, bool haveVoice, int unused,
                                     const std::string& outputPath) {
    // Refuses while a start or stop is in flight or a recording is already running; kBusy is the
    // only nonzero return.
    if (IsBusy() || recording_) return kBusy;
    if (!host_) {
        // Even without a host, the owner hears the failure through a queued call after StartRecord
        // has returned, never from inside it.
        QMetaObject::invokeMethod(
            this, [this] { owner_.OnRecordingStarted(engine::kRecorderStartFailed, 0); },
            Qt::QueuedConnection);
        return 0;
    }
    // The settings are read here on the UI thread, and only plain values go into the posted
    // lambda; outputLog stays empty when the record-out setting is off.
    SettingsStore settings;
    const bool recordOut = settings.GetRecordOut() != 0;
    const bool betaLog = settings.GetBetaLog() != 0;
    const std::string outputLog = recordOut ? platform::ProgramHomeFile("RecordingLog.txt") : "";
    ThreadPipes* pipes = owner_.PipeReader();
    const ui::WindowHandle self = GetHWND();
    // The flags are set before posting, so IsBusy and a second StartRecord refuse until
    // kMsgStarted arrives.
    starting_ = true;
    recording_ = true;
    failureSeen_ = false;
    // The count runs from the request: the user's time starts with the click.
    if (!owner_.IsScheduleRunning()) limitSeconds_ = -1;
    // Kills both timers and stops the clock before the clock restarts, so no tick from an earlier
    // recording runs against the new one.
    StopCount();
    clock_.Start();
    host_->Post([=](engine::RecordingSetting& rec) {
        if (pipes) pipes->Arm();
        int result = rec.StartRecord(haveVideo, haveVoice, unused, outputPath, recordOut, betaLog);
        const std::string command = rec.CommandResult();
        // The command string the engine leaves behind decides who runs the recorder: the engine
        // itself (pipe mode) or the pipe reader.
        const bool pipeMode = command == "isWritePipe_";
        int systemError = 0;
        // Three outcomes. If the engine start fails, its code stands, with a system error only in
        // pipe mode. If the engine succeeds outside pipe mode, the pipe reader must start the
        // command: any nonzero rc becomes kRecorderStartFailed, a positive rc is kept as the
        // system error, and a negative rc or a missing reader gives 0.
        if (result < 0) {
            if (pipeMode) systemError = engine::CRunSoftwareUtil::GetInstance()->LastSystemError();
        } else if (!pipeMode) {
            const int rc = pipes ? pipes->Start(command, outputLog) : -1;
            if (rc != 0) {
                result = engine::kRecorderStartFailed;
                systemError = rc > 0 ? rc : 0;
            }
        }
        // Packs the answer: bit 16 means pipe mode and the low 16 bits hold the system error. For
        // example, pipe mode with error 5 gives 0x10005, which kMsgStarted splits back into
        // pipeMode_ true and 5. An error above 0xffff keeps only its low 16 bits.
        platform::PostMessage(self, kMsgStarted, FromInt(result),
                              (pipeMode ? 0x10000 : 0) | (systemError & 0xffff));
    });
    return 0;
}

int CDrRecordingSetting::PauseRecording(int flag) {
    // Ignored while starting, so a pause can never use a pipeMode_ that kMsgStarted has not yet
    // set; also ignored while stopping or without a host.
    if (!recording_ || starting_ || stopping_ || !host_) return 0;
    // The clock changes only on a real change of state; pausing twice returns early and posts
    // nothing.
    if (flag) {
        if (clock_.IsPaused()) return 0;
        clock_.Pause();
    } else {
        if (!clock_.IsPaused()) return 0;
        clock_.Resume();
    }
    char line[48];
    std::snprintf(line, sizeof line, "PauseRecording: %d", 0);
    LogCall(line);
    // The engine thread gets copies of pipeMode_, the pipe reader pointer and the window handle;
    // the lambda reads no member of this object.
    const bool pipeMode = pipeMode_;
    ThreadPipes* pipes = owner_.PipeReader();
    const ui::WindowHandle self = GetHWND();
    host_->Post([=](engine::RecordingSetting& rec) {
        int rc;
        // In pipe mode the engine pauses or resumes; otherwise the pipe reader suspends or
        // resumes, and a missing reader counts as -1.
        if (pipeMode)
            rc = flag ? rec.PauseRecording() : rec.ResumeRecording();
        else
            rc = !pipes ? -1 : flag ? pipes->Suspend() : pipes->Resume();
        // A failure is not returned to the caller. It goes back as kMsgFailed, which reports it to
        // the owner at most once per recording.
        if (rc < 0) platform::PostMessage(self, kMsgFailed, 0, 0);
    });
    return 0;
}

int CDrRecordingSetting::StopRecording() {
    // Returns -1 when nothing records or a stop is already queued. A recording still starting has
    // recording_ set, so its stop is queued behind the start.
    if (!recording_ || stopping_) return -1;
    StopJob(true);
    return 0;
}

void CDrRecordingSetting::StopJob(bool notify) {
    // IsRecording turns false at once, while IsBusy stays true until kMsgStopped clears stopping_.
    stopping_ = true;
    recording_ = false;
    StopCount();
    ThreadPipes* pipes = owner_.PipeReader();
    const ui::WindowHandle self = GetHWND();
    if (!host_) {
        // Without a host there is nothing to stop, but the owner still gets kMsgStopped so it can
        // finish its side.
        if (notify) platform::PostMessage(self, kMsgStopped, 0, 0);
        return;
    }
    host_->Post([=](engine::RecordingSetting& rec) {
        int result = 0;
        // The pipe reader stops first, then the engine stops. A negative engine result replaces
        // the pipe failure code.
        if (pipes && pipes->IsRunning() && pipes->Stop() < 0) result = engine::kRecorderStopFailed;
        const int rc = rec.StopRecording();
        if (rc < 0) result = rc;
        if (notify) platform::PostMessage(self, kMsgStopped, FromInt(result), 0);
    });
}

// active is read before StopJob changes the flags. A running recording gets a queued stop with no
// message. A blocking stop then runs on the engine thread, and its result is returned. Since no
// kMsgStopped is posted for this stop, the event is pulsed here and starting_ and stopping_ are
// cleared directly.
int CDrRecordingSetting::StopRecordingAndWait() {
    const bool active = recording_ || starting_ || stopping_;
    if (recording_) StopJob(false);
    int result = 0;
    if (host_ && active) {
        ThreadPipes* pipes = owner_.PipeReader();
        result = host_->Call([pipes](engine::RecordingSetting& rec) {
            int r = 0;
            if (pipes && pipes->IsRunning() && pipes->Stop() < 0) r = engine::kRecorderStopFailed;
            const int rc = rec.StopRecording();
            return rc < 0 ? rc : r;
        });
    }
    if (active) AutoResetEvent::Named("playfinishschedule").Pulse();
    stopping_ = starting_ = false;
    return result;
}

// 0 without a host; otherwise a blocking query on the engine thread.
int CDrRecordingSetting::GetLastError() const {
    if (!host_) return 0;
    return host_->Call([](engine::RecordingSetting& rec) { return rec.LastError(); });
}

bool CDrRecordingSetting::HasVideoDevice() const {
    return host_ && host_->Call([](engine::RecordingSetting& rec) { return rec.HasVideoDevice(); });
}

bool CDrRecordingSetting::HasAudioDevice() const {
    return host_ && host_->Call([](engine::RecordingSetting& rec) { return rec.HasAudioDevice(); });
}

// Both timers are killed first, so exactly one of them ticks, once a second.
void CDrRecordingSetting::StartCount(unsigned timer) {
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    SetTimer(timer, 1000);
}

void CDrRecordingSetting::StopCount() {
    KillTimer(kTimerPipeReader);
    KillTimer(kTimerCount);
    clock_.Stop();
}

void CDrRecordingSetting::Tick(unsigned timer) {
    // The limit check comes first. With a limit of 60, the first tick where ElapsedMs is at least
    // 60000 kills the timer and asks the owner to end the recording. A limit of -1 never ends it.
    if (limitSeconds_ >= 0 && clock_.ElapsedMs() >= std::int64_t(limitSeconds_) * 1000) {
        KillTimer(timer);
        owner_.EndByTime();
        owner_.ClearScheduleRunning();
        return;
    }
    // A recorder that ended by itself (a full disk, a display that went away) ends the
    // recording; the check runs on the engine thread, which owns the recorder.
    if (!host_ || aliveCheckPending_ || clock_.IsPaused()) return;
    aliveCheckPending_ = true;
    const bool pipeMode = pipeMode_;
    ThreadPipes* pipes = owner_.PipeReader();
    const ui::WindowHandle self = GetHWND();
    host_->Post([=](engine::RecordingSetting& rec) {
        bool alive = true;
        if (pipeMode)
            alive = rec.IsRecordingPaused() || rec.IsRecorderAlive();
        else if (pipes && pipes->IsRunning())
            alive = pipes->IsRecorderAlive();
        platform::PostMessage(self, kMsgAliveDone, alive ? 1 : 0, 0);
    });
}

ui::LRESULT CDrRecordingSetting::HandleCustomMessage(unsigned message, ui::WParam wParam,
                                                     ui::LParam lParam, bool& handled) {
    // Every message is handled except those falling to default, which resets the flag.
    handled = true;
    switch (message) {
        case ui::WM_TIMER:
            if (wParam == kTimerPipeReader || wParam == kTimerCount) Tick(unsigned(wParam));
            return 0;
        case kMsgStarted: {
            starting_ = false;
            const int result = ToInt(wParam);
            // Splits the packed lParam built in StartRecord: bit 16 becomes pipeMode_ and the low
            // 16 bits become the system error passed to the owner.
            pipeMode_ = (lParam & 0x10000) != 0;
            // On failure the recording flag and clock are cleared. On success the timer matching
            // who runs the recorder starts: kTimerCount in pipe mode, kTimerPipeReader otherwise.
            if (result < 0) {
                recording_ = false;
                clock_.Stop();
            } else {
                StartCount(pipeMode_ ? kTimerCount : kTimerPipeReader);
            }
            owner_.OnRecordingStarted(result, int(lParam & 0xffff));
            return 0;
        }
        case kMsgStopped:
            // stopping_ is cleared before the owner is called, so IsBusy already reads false
            // inside OnRecordingStopped.
            stopping_ = false;
            // The scheduler waits for this: the file is closed now.
            AutoResetEvent::Named("playfinishschedule").Pulse();
            owner_.ClearScheduleRunning();
            owner_.OnRecordingStopped(ToInt(wParam));
            return 0;
        case kMsgAliveDone:
            aliveCheckPending_ = false;
            // A dead recorder is reported only while a recording runs and no stop is queued, and
            // only once per recording (StartRecord resets failureSeen_).
            if (wParam == 0 && recording_ && !stopping_ && !failureSeen_) {
                failureSeen_ = true;
                ThreadPipes* pipes = owner_.PipeReader();
                std::vector<std::string> lines;
                if (pipes) lines = pipes->LastOutput();
                owner_.OnRecorderFailed(LastWords(lines));
            }
            return 0;
        case kMsgFailed:
            if (recording_ && !stopping_ && !failureSeen_) {
                failureSeen_ = true;
                ThreadPipes* pipes = owner_.PipeReader();
                // Same once-per-recording rule as the alive check; the owner gets the last
                // meaningful output line, or an empty text when there is no pipe reader.
                owner_.OnRecorderFailed(pipes ? LastWords(pipes->LastOutput()) : std::string());
            }
            return 0;
        default:
            // Server replies whose windows come later (the update check, the answer to an error
            // report) are left unhandled; the framework frees what they carry.
            handled = false;
            return 0;
    }
}
