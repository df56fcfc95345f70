#include "app/RecordingFlow.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/CLogs.h"
#include "app/ModePages.h"
#include "app/MsgMessageBox.h"
#include "desktop/MainTray.h"
#include "engine/EngineCodes.h"
#include "library/VideoList.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "recording/RecordingPaths.h"
#include "recording/ThreadPipes.h"
#include "region/RegionGeometry.h"
#include "region/RegionRecording.h"
#include "region/RegionSelectWnd.h"
#include "schedule/ScheduleTask.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/SystemDialogs.h"
#include "ui/WindowImplBase.h"

namespace {

// Counts a start step on the stack for as long as it runs: while one is, PLAY is ignored.
class StartStep {
  public:
    explicit StartStep(int& steps) : steps_(steps) { ++steps_; }
    ~StartStep() { --steps_; }
    StartStep(const StartStep&) = delete;
    StartStep& operator=(const StartStep&) = delete;

  private:
    int& steps_;
};

const QString kOff = QStringLiteral("关闭");

}  // namespace

RecordingFlow::RecordingFlow(ui::WindowImplBase& window, Shell& shell, ModePages& pages,
                             RegionRecording& region, MainTray& tray, EngineHost* host)
    : window_(window),
      shell_(shell),
      pages_(pages),
      region_(region),
      tray_(tray),
      host_(host),
      startPath_(window) {}

RecordingFlow::~RecordingFlow() { Shutdown(); }

void RecordingFlow::Init(DevicePresence::Lister devices) {
    presence_ = std::make_unique<DevicePresence>(std::move(devices));
    facade_ = std::make_unique<CDrRecordingSetting>(*this, host_, presence_.get());
    facade_->Create(&window_, QString(), ui::UI_WNDSTYLE_CHILD);
    facade_->ShowWindow(false);
    facade_->RecoverInterrupted();
    pipes_ = std::make_unique<ThreadPipes>(window_.GetHWND());
}

void RecordingFlow::MakeCameraPreview() {
    cameraWnd_ = std::make_unique<CameraWnd>();
    cameraWnd_->Make();
}

void RecordingFlow::Shutdown() {
    if (std::exchange(shutDown_, true)) return;
    startPath_.Cancel();
    region_.CloseFrame();
    CloseRecordingBar();
    if (facade_) facade_->StopRecordingAndWait();
    if (host_ && host_->Begun())
        host_->Call([](engine::RecordingSetting& rec) { return rec.CLoseRecodeWindow(); });
    cameraWnd_.reset();
    state_ = kIdle;
    facade_.reset();
    presence_.reset();
    if (pipes_) {
        // The pipe reader belongs to the engine thread once the engine has begun.
        if (host_ && host_->Begun())
            host_->Call([this](engine::RecordingSetting&) { pipes_.reset(); });
        else
            pipes_.reset();
    }
}

bool RecordingFlow::IsBusy() const { return facade_ && facade_->IsBusy(); }

bool RecordingFlow::IsStarting() const {
    return startSteps_ > 0 || startPath_.Busy() || (facade_ && facade_->IsStarting());
}

std::int64_t RecordingFlow::RecordedMs() const { return facade_ ? facade_->ElapsedMs() : 0; }

std::string RecordingFlow::ActiveRecordingFile() const {
    return IsRecording() || IsBusy() ? OutputFile() : std::string();
}

VideoList::Active RecordingFlow::ActiveRecording() const {
    const std::string file = ActiveRecordingFile();
    return {file, file.empty() ? 0 : RecordedMs()};
}

void RecordingFlow::Reveal() {
    window_.ShowWindow(true, true);
    region_.RaiseFrame();  // the frame stays over the window it is shown with
}

std::string RecordingFlow::ControlText(const char* control) const {
    return window_.FindControl(control).GetText().toStdString();
}

bool RecordingFlow::StartFromPage(int page) {
    const StartStep step(startSteps_);
    shell_.BuildPages();
    // One start at a time: a second request while one is under way (the countdown, the wait
    // for the screen) is no new start.
    if (startPath_.Busy()) return false;
    // The selector holds the keyboard and the pointer (a message could not be answered) and
    // would be in the picture: its own keys choose a region or give up first.
    if (region_.Selecting()) return false;
    // While the previous file is still being saved, the start waits for it in the engine's
    // queue; only a recording that runs or starts refuses another.
    if (IsRecording() || facade_->IsRecording() || facade_->IsStarting()) {
        Tell(QStringLiteral("录屏已经在录制"));
        return false;
    }
    if (page == ModePages::kAudio && !pages_.SystemSoundOn(page) && !pages_.MicrophoneOn(page)) {
        Tell(QStringLiteral("没有一个音频是开启的,不能进行录制"));
        return false;
    }
    // Told before the countdown rather than after it: there is nothing to count down to.
    if (page == ModePages::kRegion && !region_.HasSelection()) {
        Tell(QStringLiteral("没有选择要录制的区域"));
        return false;
    }
    if (page == ModePages::kVideo) {
        RunCameraWindow();
        return true;
    }
    if (page < ModePages::kGame || page > ModePages::kAudio) return false;
    QVector<QPointer<QWidget>> gone;
    if (RegionSelectWnd* selector = region_.Selector()) gone << QPointer<QWidget>(selector);
    // A task that fell due meanwhile was dropped for this start and waits for its end: a start
    // given up or failed before the engine heard of it is that end.
    const bool counted = startPath_.Run(gone, [this, page] {
        if (!StartPage(page)) ScheduleEnded();
    });
    if (!counted) ScheduleEnded();
    return counted;
}

bool RecordingFlow::StartScheduledPage(int page, const QVector<QPointer<QWidget>>& aside,
                                       std::function<void(bool)> answer) {
    // No countdown and no pause: the window steps aside, and the recording starts once the X
    // server has it (and the selector) off the screen, so none of it is in the first frames.
    QVector<QPointer<QWidget>> gone = aside;
    if (RegionSelectWnd* selector = region_.Selector()) gone << QPointer<QWidget>(selector);
    return startPath_.RunWithoutCountdown(
        gone, [this, page, answer = std::move(answer)] { answer(StartPage(page)); });
}

bool RecordingFlow::StartPage(int page) {
    // A start that fails before the engine hears of it shows the window with its message.
    showWithMessage_ = true;
    const bool requested = page == ModePages::kAudio ? StartAudio() : StartScreen(page);
    showWithMessage_ = false;
    if (!requested) {
        if (page == ModePages::kRegion) region_.RecordingEnded();
        Reveal();
    }
    return requested;
}

bool RecordingFlow::StartScreen(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    const std::string path = RecordingPaths::NewOutputPath(ControlText(c->format));
    if (path.empty()) {
        Tell(QStringLiteral("保存路径不存在"));
        return false;
    }
    const double fps = std::strtod(ControlText(c->fps).c_str(), nullptr);
    const int quality = window_.FindControl<ui::CComboUI>(c->quality).GetCurSel() + 1;
    const int showMouse = SettingsStore().GetShowMouse();
    // The facade hands these to the engine with the start; their failures come with its answer.
    if (page == ModePages::kGame) {
        facade_->AddGanmeModeInput(showMouse, quality, fps, 1920, 1080);
    } else if (page == ModePages::kRegion) {
        // Exactly the pixels inside the frame, encoded at their own size.
        const DeviceRect r = region_.CaptureRectangle();
        if (r.Empty()) {
            RecordingPaths::ReleaseUnused(path);
            Tell(QStringLiteral("没有选择要录制的区域"));
            return false;
        }
        facade_->AddRegionDisplayerInput(showMouse, quality, fps, r.width, r.height, r.x, r.y,
                                         r.width, r.height);
    } else {
        facade_->AddFullDisplayerInput(showMouse, quality, fps, 1920, 1080);
    }
    facade_->AddVoiceInput(WantSystemSound(page), WantMicrophone(page),
                           pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    if (!ApplyWatermark(page)) {
        RecordingPaths::ReleaseUnused(path);
        return false;
    }
    const bool haveVoice = WantSystemSound(page) || WantMicrophone(page);
    return Requested(page, path, facade_->StartRecord(true, haveVoice, 1, path));
}

bool RecordingFlow::StartAudio() {
    const int page = ModePages::kAudio;
    if (!ApplyWatermark(page)) return false;
    facade_->AddVoiceInput(WantSystemSound(page), WantMicrophone(page),
                           pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    const std::string path =
        RecordingPaths::NewOutputPath(ControlText(ModePages::For(page)->format));
    if (path.empty()) {
        Tell(QStringLiteral("保存路径不存在"));
        return false;
    }
    return Requested(page, path, facade_->StartRecord(false, true, 1, path));
}

bool RecordingFlow::Requested(int page, const std::string& path, int result) {
    if (result != 0) {
        RecordingPaths::ReleaseUnused(path);
        Tell(QStringLiteral("录屏已经在录制"));
        return false;
    }
    recordingPage_ = page;
    outputPath_ = path;
    failureShown_ = false;
    return true;
}

void RecordingFlow::RunCameraWindow() {
    if (play_) return;
    window_.ShowWindow(false);
    {
        MediaPlay play(*this);
        if (play.Create(&window_, QStringLiteral("播放"), ui::UI_WNDSTYLE_DIALOG)) {
            play.CenterWindow();
            play_ = &play;
            play.ShowModal();
        }
    }
    play_.clear();
    // Whatever ended the camera window, the program is reachable again.
    Reveal();
    RefreshStateButtons();
}

std::vector<std::string> RecordingFlow::CameraNames() const {
    return presence_ ? presence_->CameraNames() : std::vector<std::string>{};
}

bool RecordingFlow::StartCameraRecording() {
    if (IsRecording() || facade_->IsRecording() || facade_->IsStarting()) {
        Tell(QStringLiteral("录屏已经在录制"));
        return false;
    }
    const int page = ModePages::kVideo;
    const std::string path =
        RecordingPaths::NewOutputPath(ControlText(ModePages::For(page)->format));
    if (path.empty()) {
        Tell(QStringLiteral("保存路径不存在"));
        return false;
    }
    if (!ApplyWatermark(page)) {
        RecordingPaths::ReleaseUnused(path);
        return false;
    }
    return Requested(
        page, path,
        facade_->StartRecordCamera(path, 1920, 1080, WantSystemSound(page), WantMicrophone(page)));
}

bool RecordingFlow::ApplyWatermark(int page) {
    using Kind = SettingsStore::WatermarkKind;
    SettingsStore settings;
    const Kind kind = settings.GetWatermarkKind();
    auto add = [this, page](Kind k, int position, const char* text) {
        if (page == ModePages::kVideo)
            facade_->AddWatermarkInCamera(static_cast<int>(k), position, text);
        else
            facade_->AddWatermark(static_cast<int>(k), position, text);
    };
    if (kind == Kind::kNone) {
        add(Kind::kNone, 0, nullptr);
    } else if (kind == Kind::kText || kind == Kind::kPicture) {
        const std::string text =
            kind == Kind::kText ? settings.GetWatermarkText() : settings.GetWatermarkPicFileName();
        if (text.empty()) {
            Tell(page == ModePages::kGame
                     ? QStringLiteral("图片或文字水印读取失败，请先设置图片或文字")
                     : QStringLiteral("图片水印读取失败，请先设置"));
            return false;
        }
        add(kind, settings.GetWatermarkPosInt(), text.c_str());
    }
    // A failing AddWatermark comes back with the start's answer.
    return true;
}

void RecordingFlow::OnRecordingStarted(const StartAnswer& answer) {
    if (answer.result < 0) {
        ScheduleEnded();
        RecordingPaths::ReleaseUnused(outputPath_);
        state_ = kIdle;
        if (recordingPage_ == ModePages::kRegion) region_.RecordingEnded();
        RefreshStateButtons();
        if (!play_) Reveal();
        if (failureShown_) return;
        failureShown_ = true;
        if (answer.result == engine::kScreenShareCancelled) {
            // The user said no in the desktop's own dialog: nothing to tell them.
            if (schedule_) schedule_->StartFailed();
            CAPVANE_LOG_ALWAYS("recording not started: the screen share was cancelled");
            return;
        }
        const StartStep step(startSteps_);  // the start's message is still part of it
        if (answer.systemError > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "创建进程失败:%d", answer.systemError);
            Tell(QString::fromUtf8(text));
        } else {
            ShowEngineFailure(answer.result, answer.lastError);
        }
        return;
    }
    state_ = kRecording;
    tray_.Start(recordingPage_ == ModePages::kAudio);
    if (recordingPage_ == ModePages::kRegion) region_.RecordingStarted();
    // The camera page's recording is run from its own window.
    if (recordingPage_ != ModePages::kVideo) ShowRecordingBar();
    RefreshStateButtons();
}

void RecordingFlow::PauseActive() {
    if (IsScheduleRunning() || state_ != kRecording) return;
    facade_->PauseRecording(1);
    state_ = kPaused;
    if (recordingPage_ != ModePages::kVideo) Reveal();
    tray_.Hold();
    RefreshStateButtons();
}

void RecordingFlow::ResumeActive() {
    if (state_ != kPaused) return;
    facade_->PauseRecording(0);
    state_ = kRecording;
    if (recordingPage_ != ModePages::kVideo) window_.ShowWindow(false);
    tray_.Resume();
    RefreshStateButtons();
}

void RecordingFlow::StopActive(bool showList) {
    if (startPath_.Busy()) {
        startPath_.Cancel();  // nothing started yet: the countdown is given up
        // A scheduled task stopped before its start started nothing: the scheduler goes on.
        if (schedule_) schedule_->StartFailed();
        return;
    }
    // Also a recording still starting: its stop waits behind the start.
    const bool stopping = facade_ && facade_->IsRecording();
    const bool wasActive = IsRecording() || stopping || (facade_ && facade_->IsBusy());
    // The list shows the file once it is closed (OnRecordingStopped).
    listAfterStop_ = showList && stopping && recordingPage_ != ModePages::kVideo;
    if (stopping) facade_->StopRecording();
    state_ = kIdle;
    CloseRecordingBar();
    if (recordingPage_ == ModePages::kRegion) region_.RecordingEnded();
    tray_.Remove();
    RefreshStateButtons();
    if (wasActive && !play_) Reveal();
}

void RecordingFlow::ShowRecordingBar() {
    CloseRecordingBar();
    auto* bar = new MediaControl(*this);
    if (!bar->Open()) {
        delete bar;
        return;
    }
    bar_ = bar;
}

void RecordingFlow::CloseRecordingBar() {
    if (MediaControl* bar = bar_.data()) bar->Close();
    bar_.clear();
}

void RecordingFlow::ScheduleEnded() {
    if (schedule_) schedule_->RecordingEnded();
}

void RecordingFlow::OnRecordingStopped(const StopAnswer& answer) {
    ScheduleEnded();
    if (std::exchange(listAfterStop_, false))
        VideoList::ShowModelessList(
            &window_, [this] { return ActiveRecording(); }, outputPath_);
    if (answer.result < 0 && !failureShown_) {
        failureShown_ = true;
        char codes[48];
        std::snprintf(codes, sizeof codes, " %d, %d", answer.result, answer.lastError);
        Tell(QStringLiteral("录屏文件保存失败：") +
                 CDrRecordingSetting::FailureText(answer.result) + QLatin1String(codes),
             QString(), true);
    }
    shell_.RecordingClosed();
}

void RecordingFlow::OnRecordingNotice(const std::string& text) {
    CAPVANE_LOG_ALWAYS("recording notice: " + text);
    Tell(QString::fromStdString(text));
}

void RecordingFlow::OnRecorderFailed(const std::string& words) {
    if (!IsRecording()) return;
    StopActive(false);
    if (failureShown_) return;
    failureShown_ = true;
    CAPVANE_LOG_ALWAYS("recording ended by itself: " + words);
    QString text = QStringLiteral("录制意外中断");
    if (!words.empty()) text += QStringLiteral(": ") + QString::fromStdString(words);
    Tell(text, QStringLiteral("错误"), true);
}

void RecordingFlow::OnIoError(bool tell) {
    if (!IsRecording() && !facade_->IsRecording()) return;
    StopActive(false);
    if (!tell || failureShown_) return;
    failureShown_ = true;
    CAPVANE_LOG_ALWAYS(pipes_ ? pipes_->Text() : std::string());
    Tell(QStringLiteral("I/O error"), QStringLiteral("错误"), true);
}

void RecordingFlow::ShowEngineFailure(int result, int lastError) {
    char codes[48];
    std::snprintf(codes, sizeof codes, " %d, %d", result, lastError);
    Tell(CDrRecordingSetting::FailureText(result) + QLatin1String(codes), QString(), true);
}

void RecordingFlow::Tell(const QString& text, const QString& title, bool help) {
    if (schedule_) schedule_->StartFailed();
    if (showWithMessage_) Reveal();
    // Over the camera window while it is open: the main window is hidden then.
    MsgMessageBox box(play_ ? static_cast<QWidget*>(play_.data()) : &window_, text, title);
    if (help) box.ShowHelpButton();
    box.ShowModal();
}

void RecordingFlow::ChooseSaveFolder() {
    const QString current = QString::fromStdString(SettingsStore().GetSavePath());
    const QString chosen =
        ui::SystemDialogs::ChooseFolder(&window_, QStringLiteral("选择目录"), current);
    if (chosen.isEmpty()) return;
    if (!RecordingPaths::CheckWritable(chosen.toStdString())) {
        Tell(QStringLiteral("该目录没有写入文件权限"));
        return;
    }
    SettingsStore().SetSavePath(chosen.toStdString());
    pages_.SetSaveFolder(chosen);
}

void RecordingFlow::TurnCameraOn(int page) {
    cameraWnd_->TurnOn(*facade_, [this, page](int result, int lastError) {
        if (result >= 0) return;
        TurnCameraOff(page);
        ShowEngineFailure(result, lastError);
    });
}

void RecordingFlow::TurnCameraOff(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    if (!c || !c->camera) return;
    if (cameraWnd_ && facade_) cameraWnd_->TurnOff(*facade_);
    auto combo = window_.FindControl<ui::CComboUI>(c->camera);
    combo.SelectItem(qMax(0, combo.FindItem(kOff)), false);
}

void RecordingFlow::RefreshStateButtons() {
    const QString place = QStringLiteral(" source='0,0,20,24' dest='22,20,42,44' ");
    const bool active = state_ != kIdle;
    for (const ModePages::Controls& c : ModePages::All()) {
        if (!c.playPause) continue;
        auto button = window_.FindControl(c.playPause);
        if (state_ == kRecording) {
            button.SetAttribute("foreimage", "file='menumsg/Time out.png' " + place);
            button.SetToolTip(QStringLiteral("暂停"));
        } else {
            button.SetAttribute("foreimage", "file='menumsg/go on.png' " + place);
            button.SetToolTip(state_ == kPaused ? QStringLiteral("继续") : QStringLiteral("录制"));
        }
        // The sound page always has its round buttons; a screen page trades its start for
        // them while a recording runs, so a paused recording is not met by a red 开始录制.
        if (QLatin1String(c.playPause) != QLatin1String("adbtnplaypause")) {
            button.SetVisible(active);
            window_.FindControl(c.stop).SetVisible(active);
            window_.FindControl(c.record).SetVisible(!active);
        }
        window_.FindControl(c.recordState).SetVisible(active);
    }
    ShowRecordedTime();
    if (MediaControl* bar = bar_.data())
        platform::PostMessage(bar->GetHWND(), MediaControl::kMsgRefresh, 0, 0);
    if (MediaPlay* play = play_.data())
        platform::PostMessage(play->GetHWND(), MediaPlay::kMsgRefresh, 0, 0);
}

void RecordingFlow::ShowRecordedTime() {
    if (state_ == kIdle) return;
    const QString text =
        (state_ == kPaused ? QStringLiteral("已暂停  ") : QStringLiteral("录制中  ")) +
        RecordedTimeText(RecordedMs());
    for (const ModePages::Controls& c : ModePages::All())
        if (c.recordState) window_.FindControl(c.recordState).SetText(text);
}

bool RecordingFlow::WantSystemSound(int page) const {
    const ScheduleTask* task = schedule_ ? schedule_->ActiveTask() : nullptr;
    return task ? task->SystemSound() : pages_.SystemSoundOn(page);
}

bool RecordingFlow::WantMicrophone(int page) const {
    const ScheduleTask* task = schedule_ ? schedule_->ActiveTask() : nullptr;
    return task ? task->Microphone() : pages_.MicrophoneOn(page);
}
