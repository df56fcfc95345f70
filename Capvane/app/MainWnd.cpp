#include "app/MainWnd.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "Tessel/RequestData.h"
#include "account/SignIn.h"
#include "app/AppServices.h"
#include "app/CLogs.h"
#include "app/MainMenus.h"
#include "app/MsgMessageBox.h"
#include "app/WarningExitWindowWnd.h"
#include "desktop/AppHotkeys.h"
#include "desktop/MainTray.h"
#include "engine/EngineCodes.h"
#include "library/VideoList.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/DevicePresence.h"
#include "recording/EngineHost.h"
#include "recording/MediaControl.h"
#include "recording/RecordingPaths.h"
#include "recording/ThreadPipes.h"
#include "region/RegionGeometry.h"
#include "region/RegionSelectWnd.h"
#include "region/RegionShowWnd.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CMenuWnd.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/DesktopServices.h"
#include "ui/SystemDialogs.h"
#include "update/UpdateCheck.h"

namespace {

const QString kOff = QStringLiteral("关闭");

// The title tabs of pages 1-5, in page order.
constexpr const char* kTitleTabs[] = {"pgmbtntitlegm", "pgmbtntitlefs", "pgmbtntitlern",
                                      "pgmbtntitlevd", "pgmbtntitlead"};

int ModeButtonPage(const QString& name) {
    static const struct {
        const char* a;
        const char* b;
        int page;
    } kModes[] = {{"GameMode", "pgmbtntitlegm", ModePages::kGame},
                  {"FullscreenRecord", "pgmbtntitlefs", ModePages::kFullScreen},
                  {"RegionRecord", "pgmbtntitlern", ModePages::kRegion},
                  {"VideoRecord", "pgmbtntitlevd", ModePages::kVideo},
                  {"AudioOnly", "pgmbtntitlead", ModePages::kAudio}};
    for (const auto& m : kModes)
        if (name == QLatin1String(m.a) || name == QLatin1String(m.b)) return m.page;
    return -1;
}

bool IsOneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

bool IsSetupButton(const QString& name) {
    return std::any_of(std::begin(MainWnd::kSetupButtons), std::end(MainWnd::kSetupButtons),
                       [&](const char* button) { return name == QLatin1String(button); });
}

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

}  // namespace

MainWnd::MainWnd(EngineHost* host, DevicePresence::Lister devices)
    : host_(host),
      devices_(std::move(devices)),
      pages_(*this),
      tray_(std::make_unique<MainTray>(*this)) {}

MainWnd::~MainWnd() { Shutdown(); }

void MainWnd::InitWindow() {
    // The program's icon, for every window it opens (dialogs, message boxes) as for the tray.
    QGuiApplication::setWindowIcon(
        QIcon(ui::CPaintManagerUI::GetResourcePath() + "/" + MainTray::kProgramIcon));
    SetTimer(kTimerNewestVersion, 1000);
    update_ = std::make_unique<UpdateCheck>(
        *this, [this] { return IsRecording() || IsBusy() || m_bScheduleRunning != 0; },
        [this] { Quit(); });
    signIn_ = std::make_unique<SignIn>(*this);
    signIn_->Start();

    presence_ = std::make_unique<DevicePresence>(devices_);
    facade_ = std::make_unique<CDrRecordingSetting>(*this, host_, presence_.get());
    facade_->Create(this, QString(), ui::UI_WNDSTYLE_CHILD);
    facade_->ShowWindow(false);
    facade_->RecoverInterrupted();

    FindControl("logoversion").SetText(UpdateCheck::RunningVersionText());
    pipes_ = std::make_unique<ThreadPipes>(GetHWND());

    // The task list, read once, and the scheduler on it.
    book_ = std::make_unique<ScheduleBook>(OptionScheduleHelper(),
                                           ScheduleBook::DailyFrom(SettingsStore().GetIsRepeat()));
    const OptionScheduleHelper::LoadResult loaded = book_->Load();
    QString scheduleTrouble;
    if (loaded.damaged > 0) {
        scheduleTrouble = QStringLiteral("计划任务文件中有 %1 个任务无法读取，原文件已保存为 %2")
                              .arg(loaded.damaged)
                              .arg(QString::fromStdString(loaded.keptAs));
        CAPVANE_LOG_ALWAYS("schedule.data: " + std::to_string(loaded.damaged) +
                           " damaged records, kept as " + loaded.keptAs);
    } else if (loaded.readFailed) {
        scheduleTrouble = QStringLiteral("计划任务文件无法读取");
        CAPVANE_LOG_ALWAYS("schedule.data cannot be read");
    }
    const ui::WindowHandle self = GetHWND();
    scheduler_ = std::make_unique<ScheduleThread>(
        *book_, ScheduleClock::System(),
        [self](std::unique_ptr<ScheduledRecord> record) {
            const int seconds = record->seconds;
            return platform::PostMessage(self, kMsgScheduledRecord,
                                         platform::MessagePayload(std::move(record)), seconds);
        },
        [](const std::string& line) { CAPVANE_LOG(line); });
    book_->SetChangeListener([scheduler = scheduler_.get()] { scheduler->Wake(); });
    scheduler_->Start();

    SelectPage(ModePages::kHome);
    // The first frame shows the home page; the mode pages come right after it.
    AfterFirstPaint([this, scheduleTrouble] {
        BuildPages();
        if (!scheduleTrouble.isEmpty()) ShowMessage(scheduleTrouble, QStringLiteral("提示"));
    });
}

void MainWnd::BuildPages() {
    if (pagesBuilt_ || !IsCreated()) return;
    pagesBuilt_ = true;
    if (!LoadSkinPart("MainPages.xml"))
        CAPVANE_LOG_ALWAYS("the mode pages' skin MainPages.xml cannot be loaded");
    AppServices& services = AppServices::Instance();
    services.WriteUserIdKey(services.UserId());
    pages_.SetSaveFolder(QString::fromStdString(SettingsStore().GetSavePath()));
    // The sound page offers both sources on; its own settings, restored after, say what the
    // user chose last (a microphone turned off stays off).
    for (const char* combo : {"adcombosysaudio", "adcombomic"}) {
        auto c = FindControl<ui::CComboUI>(combo);
        c.SelectItem(qMax(0, c.FindItem("开启")), false);
    }
    pages_.Restore();
    if (!LoadSkinPart("SchedulePage.xml"))
        CAPVANE_LOG_ALWAYS("the schedule page's skin SchedulePage.xml cannot be loaded");
    scheduleEditor_ = std::make_unique<ScheduleEditor>(*this, *book_, *this);
    scheduleEditor_->Init();
    // The region selector and the camera preview are made with the pages, after the first paint,
    // and the shortcuts too: a score of round trips to the X server the first frame need not
    // wait for.
    region_.Init();
    cameraWnd_ = std::make_unique<CameraWnd>();
    cameraWnd_->Make();
    hotkeys_ = std::make_unique<AppHotkeys>(GetHWND());
    hotkeys_->RegisterStored();
    RefreshStateButtons();
}

void MainWnd::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // First, so no task fires into a window that is going.
    if (scheduler_) scheduler_->Stop();
    if (book_) {
        book_->SetChangeListener(nullptr);
        std::string error;
        if (!book_->Save(error)) CAPVANE_LOG_ALWAYS("schedule.data not written: " + error);
    }
    if (IsCreated()) pages_.Save();
    startPath_.Cancel();
    region_.CloseFrame();
    CloseRecordingBar();
    hotkeys_.reset();
    tray_->Remove();
    // The running recording's file is finished before anything it uses goes, and the camera
    // closed before the windows it draws into.
    if (facade_) facade_->StopRecordingAndWait();
    if (host_ && host_->Begun())
        host_->Call([](engine::RecordingSetting& rec) { return rec.CLoseRecodeWindow(); });
    cameraWnd_.reset();
    m_nRecordState = kIdle;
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

void MainWnd::Quit() {
    if (!IsCreated()) return;
    pages_.Save();
    Close(ui::IDOK);
}

void MainWnd::OnFinalMessage() {
    Shutdown();
    ui::CPaintManagerUI::PostQuitMessage(0);
}

int MainWnd::CurrentPage() const {
    return FindControl<ui::CTabLayoutUI>("setting_Tab").GetCurSel();
}

void MainWnd::SelectPage(int page) {
    if (page < 0 || page > ModePages::kSchedule) return;
    if (page != ModePages::kHome) BuildPages();
    const bool modePage = page >= ModePages::kGame && page <= ModePages::kAudio;
    FindControl("ghorilayout").SetVisible(modePage);
    FindControl("gbtnback").SetVisible(modePage);
    FindControl<ui::CTabLayoutUI>("setting_Tab").SelectItem(page);
    for (int i = 0; i < 5; ++i)
        FindControl<ui::COptionUI>(kTitleTabs[i]).Selected(i + 1 == page, false);
    region_.PageSelected(page);
}

bool MainWnd::IsBusy() const { return facade_ && facade_->IsBusy(); }

bool MainWnd::IsStarting() const {
    return startSteps_ > 0 || startPath_.Busy() || (facade_ && facade_->IsStarting());
}

std::int64_t MainWnd::RecordedMs() const { return facade_ ? facade_->ElapsedMs() : 0; }

void MainWnd::Reveal() {
    ShowWindow(true, true);
    region_.RaiseFrame();  // the frame stays over the window it is shown with
}

void MainWnd::ShowRegionSelector() {
    ShowWindow(false);
    region_.ShowRegionSelector();
}

void MainWnd::Notify(ui::TNotifyUI& msg) {
    if (scheduleEditor_ && scheduleEditor_->Notify(msg)) return;
    const QString name = msg.pSender.GetName();
    if (msg.sType == "click") {
        OnClick(name);
    } else if (msg.sType == "valuechanged") {
        pages_.SyncSlider(name, int(msg.wParam));
    } else if (msg.sType == "itemselect" || msg.sType == "selected") {
        if (pages_.FollowCombo(name)) return;
        const int page = ModePages::PageOfControl(name);
        const ModePages::Controls* c = ModePages::For(page);
        if (c && c->camera && name == QLatin1String(c->camera)) {
            if (msg.pSender.GetText() != QStringLiteral("开启")) {
                TurnCameraOff(page);
            } else if (!facade_ || !facade_->HasVideoDevice()) {
                ui::CComboUI(msg.pSender).SelectItem(0, false);
                deferredMessage_ = QStringLiteral("没有摄像头");
                SetTimer(kTimerDeferredMessage, 20);
            } else {
                TurnCameraOn(page);
            }
        }
    }
}

void MainWnd::OnClick(const QString& name) {
    const int current = CurrentPage();
    if (IsOneOf(name, {"gbtnschedule", "pggmbtnshedule"})) {
        if (name == QLatin1String("pggmbtnshedule")) {
            TurnCameraOff(current);
            if (!IsRecording()) region_.CloseFrame();
        }
        SelectPage(ModePages::kSchedule);
    } else if (IsOneOf(name, {"gbtnback", "abcd"})) {
        SelectPage(ModePages::kHome);
    } else if (IsOneOf(name, {"gmbtnreturn", "fsbtnreturn", "rgbtnreturn", "vdbtnreturn",
                              "aubtnreturn"})) {
        TurnCameraOff(current);
        if (!IsRecording()) region_.CloseFrame();
        SelectPage(ModePages::kHome);
    } else if (IsOneOf(name, {"gbtnvideolist", "gmbtnvideolist"})) {
        OpenRecordingList();
    } else if (name == QLatin1String("closebtn")) {
        ExitDecision();
    } else if (name == QLatin1String("mmloginbtn")) {
        signIn_->OnButton();
    } else if (name == QLatin1String("dropbtn")) {
        MainMenus::OpenDropDown(*this, FindControl("dropbtn"));
    } else if (name == QLatin1String("lbltt1")) {
        MainMenus::OpenCentred(*this);
    } else if (IsSetupButton(name)) {
        MainMenus::OpenOptions(*this, false);
    } else if (name == QLatin1String("CustomService")) {
        ShowMessage(QStringLiteral("该功能已经替换了"));
    } else if (int page = ModeButtonPage(name); page > 0) {
        SwitchToMode(page);
    } else if (ModePages::PageOfControl(name) > 0 &&
               name == QLatin1String(ModePages::For(ModePages::PageOfControl(name))->browse)) {
        ChooseSaveFolder();
    } else if (name == QLatin1String("adbtnplaypause") && m_nRecordState == kRecording) {
        PauseActive();
    } else if (name == QLatin1String("adbtnplaypause") && m_nRecordState == kPaused) {
        ResumeActive();
    } else if (name == QLatin1String("adbtnplaypause") ||
               (ModePages::PageOfControl(name) > 0 &&
                name == QLatin1String(ModePages::For(ModePages::PageOfControl(name))->record))) {
        StartFromPage();
    } else if (name == QLatin1String("adbtnstop")) {
        StopActive(true);
        RefreshStateButtons();
    }
}

void MainWnd::SwitchToMode(int page) {
    const int current = CurrentPage();
    if (current == page) {
        SelectPage(page);  // keeps the title tab checked
        return;
    }
    TurnCameraOff(current);
    if (page == ModePages::kRegion) {
        SelectPage(page);
        // A running region recording keeps its frame: no new selection meanwhile.
        if (!IsRecording()) ShowRegionSelector();
        return;
    }
    // The frame marks what a region recording records; a recording that runs keeps it.
    if (!IsRecording()) region_.CloseFrame();
    SelectPage(page);
}

void MainWnd::TurnCameraOn(int page) {
    cameraWnd_->TurnOn(*facade_, [this, page](int result, int lastError) {
        if (result >= 0) return;
        TurnCameraOff(page);
        ShowEngineFailure(result, lastError);
    });
}

void MainWnd::TurnCameraOff(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    if (!c || !c->camera) return;
    if (cameraWnd_ && facade_) cameraWnd_->TurnOff(*facade_);
    auto combo = FindControl<ui::CComboUI>(c->camera);
    combo.SelectItem(qMax(0, combo.FindItem(kOff)), false);
}

bool MainWnd::StartFromPage() {
    const StartStep step(startSteps_);
    BuildPages();
    // One start at a time: a second request while one is under way (the countdown, the wait
    // for the screen) is no new start.
    if (startPath_.Busy()) return false;
    // While the previous file is still being saved, the start waits for it in the engine's
    // queue; only a recording that runs or starts refuses another.
    if (IsRecording() || facade_->IsRecording() || facade_->IsStarting()) {
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    const int page = CurrentPage();
    if (page == ModePages::kAudio && !pages_.SystemSoundOn(page) && !pages_.MicrophoneOn(page)) {
        ShowMessage(QStringLiteral("没有一个音频是开启的,不能进行录制"));
        return false;
    }
    // Told before the countdown rather than after it: there is nothing to count down to.
    if (page == ModePages::kRegion && !region_.HasFrame()) {
        ShowMessage(QStringLiteral("没有选择要录制的区域"));
        return false;
    }
    if (page == ModePages::kVideo) {
        RunCameraWindow();
        return true;
    }
    if (page < ModePages::kGame || page > ModePages::kAudio) return false;
    QVector<QPointer<QWidget>> gone;
    if (RegionSelectWnd* selector = region_.Selector()) gone << QPointer<QWidget>(selector);
    return startPath_.Run(gone, [this, page] { StartPage(page); });
}

bool MainWnd::StartPage(int page) {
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

bool MainWnd::StartScreen(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    const std::string path =
        RecordingPaths::NewOutputPath(FindControl(c->format).GetText().toStdString());
    if (path.empty()) {
        ShowMessage(QStringLiteral("保存路径不存在"));
        return false;
    }
    const double fps = std::strtod(FindControl(c->fps).GetText().toUtf8().constData(), nullptr);
    const int quality = FindControl<ui::CComboUI>(c->quality).GetCurSel() + 1;
    const int showMouse = SettingsStore().GetShowMouse();
    // The facade hands these to the engine with the start; their failures come with its answer.
    if (page == ModePages::kGame) {
        facade_->AddGanmeModeInput(showMouse, quality, fps, 1920, 1080);
    } else if (page == ModePages::kRegion) {
        // Exactly the pixels inside the frame, encoded at their own size.
        const DeviceRect r = region_.CaptureRectangle();
        if (r.Empty()) {
            RecordingPaths::ReleaseUnused(path);
            ShowMessage(QStringLiteral("没有选择要录制的区域"));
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
    return RequestStart(page, true, WantSystemSound(page) || WantMicrophone(page), path);
}

bool MainWnd::StartAudio() {
    const int page = ModePages::kAudio;
    if (!ApplyWatermark(page)) return false;
    facade_->AddVoiceInput(WantSystemSound(page), WantMicrophone(page),
                           pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    const std::string path = RecordingPaths::NewOutputPath(
        FindControl(ModePages::For(page)->format).GetText().toStdString());
    if (path.empty()) {
        ShowMessage(QStringLiteral("保存路径不存在"));
        return false;
    }
    return RequestStart(page, false, true, path);
}

bool MainWnd::RequestStart(int page, bool haveVideo, bool haveVoice, const std::string& path) {
    return Requested(page, path, facade_->StartRecord(haveVideo, haveVoice, 1, path));
}

bool MainWnd::Requested(int page, const std::string& path, int result) {
    if (result != 0) {
        RecordingPaths::ReleaseUnused(path);
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    recordingPage_ = page;
    outputPath_ = path;
    failureShown_ = false;
    return true;
}

void MainWnd::RunCameraWindow() {
    if (play_) return;
    ShowWindow(false);
    {
        MediaPlay play(*this);
        if (play.Create(this, QStringLiteral("播放"), ui::UI_WNDSTYLE_DIALOG)) {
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

std::vector<std::string> MainWnd::CameraNames() const {
    return presence_ ? presence_->CameraNames() : std::vector<std::string>{};
}

bool MainWnd::StartCameraRecording() {
    if (IsRecording() || facade_->IsRecording() || facade_->IsStarting()) {
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    const int page = ModePages::kVideo;
    const std::string path = RecordingPaths::NewOutputPath(
        FindControl(ModePages::For(page)->format).GetText().toStdString());
    if (path.empty()) {
        ShowMessage(QStringLiteral("保存路径不存在"));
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

bool MainWnd::ApplyWatermark(int page) {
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
            ShowMessage(page == ModePages::kGame
                            ? QStringLiteral("图片或文字水印读取失败，请先设置图片或文字")
                            : QStringLiteral("图片水印读取失败，请先设置"));
            return false;
        }
        add(kind, settings.GetWatermarkPosInt(), text.c_str());
    }
    // A failing AddWatermark comes back with the start's answer.
    return true;
}

void MainWnd::OnRecordingStarted(const StartAnswer& answer) {
    if (answer.result < 0) {
        ScheduledEnded();
        RecordingPaths::ReleaseUnused(outputPath_);
        m_nRecordState = kIdle;
        if (recordingPage_ == ModePages::kRegion) region_.RecordingEnded();
        RefreshStateButtons();
        if (!play_) Reveal();
        if (failureShown_) return;
        failureShown_ = true;
        const StartStep step(startSteps_);  // the start's message is still part of it
        if (answer.systemError > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "创建进程失败:%d", answer.systemError);
            ShowMessage(QString::fromUtf8(text));
        } else {
            ShowEngineFailure(answer.result, answer.lastError);
        }
        return;
    }
    m_nRecordState = kRecording;
    tray_->Start(recordingPage_ == ModePages::kAudio);
    if (recordingPage_ == ModePages::kRegion) region_.RecordingStarted();
    // The camera page's recording is run from its own window.
    if (recordingPage_ != ModePages::kVideo) ShowRecordingBar();
    RefreshStateButtons();
}

void MainWnd::PauseActive() {
    if (m_bScheduleRunning || m_nRecordState != kRecording) return;
    facade_->PauseRecording(1);
    m_nRecordState = kPaused;
    if (recordingPage_ != ModePages::kVideo) Reveal();
    tray_->Hold();
    RefreshStateButtons();
}

void MainWnd::ResumeActive() {
    if (m_nRecordState != kPaused) return;
    facade_->PauseRecording(0);
    m_nRecordState = kRecording;
    if (recordingPage_ != ModePages::kVideo) ShowWindow(false);
    tray_->Resume();
    RefreshStateButtons();
}

void MainWnd::StopActive(bool showList) {
    if (startPath_.Busy()) {
        startPath_.Cancel();  // nothing started yet: the countdown is given up
        // A scheduled task stopped before its start started nothing: the scheduler goes on.
        if (scheduleAnswerDue_) AnswerSchedule(ScheduleThread::Answer::kFailed);
        return;
    }
    // Also a recording still starting: its stop waits behind the start.
    const bool stopping = facade_ && facade_->IsRecording();
    const bool wasActive = IsRecording() || stopping || (facade_ && facade_->IsBusy());
    // The list shows the file once it is closed (OnRecordingStopped).
    listAfterStop_ = showList && stopping && recordingPage_ != ModePages::kVideo;
    if (stopping) facade_->StopRecording();
    m_nRecordState = kIdle;
    CloseRecordingBar();
    if (recordingPage_ == ModePages::kRegion) region_.RecordingEnded();
    tray_->Remove();
    RefreshStateButtons();
    if (wasActive && !play_) Reveal();
}

void MainWnd::OpenRecordingList() {
    VideoList::ShowModalList(this, [this] { return ActiveRecordingFile(); });
}

std::string MainWnd::ActiveRecordingFile() const {
    return IsRecording() || IsBusy() ? OutputFile() : std::string();
}

void MainWnd::ShowRecordingBar() {
    CloseRecordingBar();
    auto* bar = new MediaControl(*this);
    if (!bar->Open()) {
        delete bar;
        return;
    }
    bar_ = bar;
}

void MainWnd::CloseRecordingBar() {
    if (MediaControl* bar = bar_.data()) bar->Close();
    bar_.clear();
}

void MainWnd::EndByTime() { StopActive(false); }

void MainWnd::OnRecordingStopped(const StopAnswer& answer) {
    ScheduledEnded();
    if (std::exchange(listAfterStop_, false))
        VideoList::ShowModelessList(this, [this] { return ActiveRecordingFile(); });
    if (answer.result < 0 && !failureShown_) {
        failureShown_ = true;
        char codes[48];
        std::snprintf(codes, sizeof codes, " %d, %d", answer.result, answer.lastError);
        ShowMessage(QStringLiteral("录屏文件保存失败：") +
                        CDrRecordingSetting::FailureText(answer.result) + QLatin1String(codes),
                    QString(), true);
    }
    // An update offered while the recording ran is made now that its file is closed.
    if (update_) update_->RecordingEnded();
}

void MainWnd::OnRecordingNotice(const std::string& text) {
    CAPVANE_LOG_ALWAYS("recording notice: " + text);
    ShowMessage(QString::fromStdString(text));
}

void MainWnd::OnRecorderFailed(const std::string& words) {
    if (!IsRecording()) return;
    StopActive(false);
    if (failureShown_) return;
    failureShown_ = true;
    CAPVANE_LOG_ALWAYS("recording ended by itself: " + words);
    QString text = QStringLiteral("录制意外中断");
    if (!words.empty()) text += QStringLiteral(": ") + QString::fromStdString(words);
    ShowMessage(text, QStringLiteral("错误"), true);
}

void MainWnd::ShowEngineFailure(int result, int lastError) {
    char codes[48];
    std::snprintf(codes, sizeof codes, " %d, %d", result, lastError);
    ShowMessage(CDrRecordingSetting::FailureText(result) + QLatin1String(codes), QString(), true);
}

void MainWnd::ShowMessage(const QString& text, const QString& title, bool help) {
    // A message while a scheduled task starts is its failure: the scheduler hears it first, so
    // it never waits on a box nobody answers.
    if (scheduleAnswerDue_) AnswerSchedule(ScheduleThread::Answer::kFailed);
    if (showWithMessage_) Reveal();
    // Over the camera window while it is open: the main window is hidden then.
    MsgMessageBox box(play_ ? static_cast<QWidget*>(play_.data()) : this, text, title);
    if (help) box.ShowHelpButton();
    box.ShowModal();
}

void MainWnd::ChooseSaveFolder() {
    const QString current = QString::fromStdString(SettingsStore().GetSavePath());
    const QString chosen =
        ui::SystemDialogs::ChooseFolder(this, QStringLiteral("选择目录"), current);
    if (chosen.isEmpty()) return;
    if (!RecordingPaths::CheckWritable(chosen.toStdString())) {
        ShowMessage(QStringLiteral("该目录没有写入文件权限"));
        return;
    }
    SettingsStore().SetSavePath(chosen.toStdString());
    pages_.SetSaveFolder(chosen);
}

void MainWnd::ExitDecision() {
    SettingsStore settings;
    if (settings.GetShowExit()) {
        WarningExitWindowWnd question;
        if (!question.Create(this, QStringLiteral("提示"), ui::UI_WNDSTYLE_DIALOG)) return;
        question.CenterWindow();
        if (question.ShowModal() != WarningExitWindowWnd::kResultOk) return;
    }
    if (SettingsStore().GetExitOption() == "0") {
        showMinimized();  // an iconify request to the window manager
        return;
    }
    Quit();
}

void MainWnd::OnCloseRequest() { ExitDecision(); }

void MainWnd::RefreshStateButtons() {
    auto button = FindControl("adbtnplaypause");
    const QString place = QStringLiteral(" source='0,0,20,24' dest='22,20,42,44' ");
    if (m_nRecordState == kRecording) {
        button.SetAttribute("foreimage", "file='menumsg/Time out.png' " + place);
        button.SetToolTip(QStringLiteral("暂停"));
    } else {
        button.SetAttribute("foreimage", "file='menumsg/go on.png' " + place);
        button.SetToolTip(m_nRecordState == kPaused ? QStringLiteral("继续")
                                                    : QStringLiteral("录制"));
    }
    if (MediaControl* bar = bar_.data())
        platform::PostMessage(bar->GetHWND(), MediaControl::kMsgRefresh, 0, 0);
    if (MediaPlay* play = play_.data())
        platform::PostMessage(play->GetHWND(), MediaPlay::kMsgRefresh, 0, 0);
}

ui::LRESULT MainWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                         bool& handled) {
    handled = true;
    switch (message) {
        // In the order the messages are looked at.
        case ui::WM_HOTKEY:
            OnHotkey(int(wParam));
            return 0;
        case kMsgTray:
            tray_->OnCallback(lParam);
            return 0;
        case ThreadPipes::kIoErrorMessage:
            if (!IsRecording() && !facade_->IsRecording()) return 0;
            StopActive(false);
            if (wParam == 1 && !failureShown_) {
                failureShown_ = true;
                CAPVANE_LOG_ALWAYS(pipes_ ? pipes_->Text() : std::string());
                ShowMessage(QStringLiteral("I/O error"), QStringLiteral("错误"), true);
            }
            return 0;
        case kMsgScheduledRecord:
            // The payload is freed after this returns: the task is copied.
            if (wParam) StartScheduled(*reinterpret_cast<const ScheduledRecord*>(wParam));
            return 0;
        case ui::WM_TIMER:
            switch (wParam) {
                case kTimerNewestVersion:
                    KillTimer(kTimerNewestVersion);
                    update_->Request(false);
                    break;
                case SignIn::kTimerRefresh:
                    signIn_->OnRefreshTick();
                    break;
                case kTimerBlink:
                    tray_->Blink();
                    break;
                case ScheduleEditor::kTimerRegion:
                    if (scheduleEditor_) scheduleEditor_->OnTimer(wParam);
                    break;
                case kTimerDeferredMessage:
                    KillTimer(kTimerDeferredMessage);
                    if (!deferredMessage_.isEmpty()) {
                        const QString text = deferredMessage_;
                        deferredMessage_.clear();
                        ShowMessage(text, QString(), true);
                    }
                    break;
            }
            return 0;
        case kMsgNewestVersion:
            update_->OnReply(wParam);
            return 0;
        case SignIn::kMsgProfile:
            signIn_->OnProfile(wParam);
            return 0;
        case MSG_DOWNLOAD_DONE:
            if (lParam == PACKAGE_AVATAR)
                signIn_->OnAvatar(*reinterpret_cast<const std::string*>(wParam));
            return 0;
        case MSG_DOWNLOAD_FAILED:
            if (lParam == PACKAGE_AVATAR)
                signIn_->OnAvatarFailed(reinterpret_cast<const DownloadFailure*>(wParam)->fileName);
            return 0;
        case MSG_BAD_RESPONSE:
            if (wParam == kMsgNewestVersion) update_->OnBadReply();
            return 0;
        case ui::WM_MENUCLICK:
            MainMenus::Run(*this, ui::CMenuWnd::ItemName(wParam));
            return 0;
        default:
            // Server replies nobody waits for (the answer to an error report) are left
            // unhandled; the framework frees what they carry.
            handled = false;
            return 0;
    }
}

bool MainWnd::WantSystemSound(int page) const {
    return scheduled_ ? scheduled_->task.SystemSound() : pages_.SystemSoundOn(page);
}

bool MainWnd::WantMicrophone(int page) const {
    return scheduled_ ? scheduled_->task.Microphone() : pages_.MicrophoneOn(page);
}

std::uint64_t MainWnd::RunningScheduleTask() const { return scheduled_ ? scheduled_->taskId : 0; }

void MainWnd::AddScheduleEditor(ScheduleEditor* editor) { scheduleEditors_.push_back(editor); }

void MainWnd::RemoveScheduleEditor(ScheduleEditor* editor) { std::erase(scheduleEditors_, editor); }

void MainWnd::RefreshScheduleRows() {
    for (ScheduleEditor* editor : scheduleEditors_)
        if (editor->IsInitialised()) editor->Refresh();
}

std::string MainWnd::ScheduleRegionText() const {
    const RegionShowWnd* frame = region_.Frame();
    return frame ? ::ScheduledRegionText(frame->WindowRect()) : std::string();
}

void MainWnd::ShowScheduleRegionSelector() {
    if (!IsRecording()) ShowRegionSelector();
}

void MainWnd::HideScheduleRegion() {
    if (!IsRecording()) region_.CloseFrame();
}

void MainWnd::OpenSaveFolder() {
    const QString folder = QString::fromStdString(SettingsStore().GetSavePath());
    if (!ui::DesktopServices::OpenWithSystem(folder)) ShowMessage(QStringLiteral("打开目录失败"));
}

void MainWnd::StartScheduled(const ScheduledRecord& record) {
    using Answer = ScheduleThread::Answer;
    if (!scheduler_) return;
    const std::string when = OptionScheduleHelper::StartKey(record.task, false);
    // A recording that runs, starts, counts down or is being saved keeps the screen: the task
    // is not recorded, and the scheduler goes on once that recording is over.
    if (IsRecording() || IsBusy() || startPath_.Busy() || facade_->IsRecording()) {
        CAPVANE_LOG_ALWAYS("scheduled task " + when + " dropped: a recording runs");
        scheduler_->Reply(Answer::kDropped);
        return;
    }
    BuildPages();
    const int page = record.mode;
    QString refusal;
    std::string why;
    if (play_) {
        why = "the camera window is open";
    } else if (page < ModePages::kGame || page > ModePages::kAudio) {
        why = "unknown mode";
    } else if (page == ModePages::kRegion &&
               !ParseScheduledRegion(record.task.Get(ScheduleTask::Field::kRegionRect))) {
        refusal = QStringLiteral("没有选择要录制的区域");
    } else if (page == ModePages::kAudio && !record.task.SystemSound() &&
               !record.task.Microphone()) {
        refusal = QStringLiteral("没有一个音频是开启的,不能进行录制");
    } else if (page == ModePages::kVideo && !facade_->HasVideoDevice()) {
        refusal = QStringLiteral("没有摄像头");
    }
    if (!why.empty() || !refusal.isEmpty()) {
        CAPVANE_LOG_ALWAYS("scheduled task " + when +
                           " not started: " + (why.empty() ? refusal.toStdString() : why));
        scheduler_->Reply(Answer::kFailed);
        if (!refusal.isEmpty()) ShowMessage(refusal);
        return;
    }
    CAPVANE_LOG_ALWAYS("scheduled task " + when + " starts for " + std::to_string(record.seconds) +
                       " s");
    scheduled_ = std::make_unique<ScheduledRecord>(record);
    scheduleAnswerDue_ = true;
    m_bScheduleRunning = 1;
    facade_->SetLimit(record.seconds);
    RefreshScheduleRows();
    if (page == ModePages::kVideo) {
        // The camera opens first (into the preview beside the screen); the recording follows.
        cameraWnd_->TurnOn(*facade_, [this](int result, int lastError) {
            if (!scheduleAnswerDue_) return;
            if (result < 0) {
                TurnCameraOff(ModePages::kVideo);
                ShowEngineFailure(result, lastError);
                return;
            }
            if (StartCameraRecording()) {
                recordingPage_ = ModePages::kVideo;
                AnswerSchedule(ScheduleThread::Answer::kStarted);
            } else {
                AnswerSchedule(ScheduleThread::Answer::kFailed);
                cameraWnd_->TurnOff(*facade_);
            }
        });
        return;
    }
    if (page == ModePages::kRegion)
        region_.FrameScheduledRegion(record.task.Get(ScheduleTask::Field::kRegionRect));
    else
        region_.CloseFrame();
    // No countdown and no pause: the window steps aside, and the recording starts once the X
    // server has it (and the selector) off the screen, so none of it is in the first frames.
    QVector<QPointer<QWidget>> gone;
    if (RegionSelectWnd* selector = region_.Selector()) gone << QPointer<QWidget>(selector);
    const bool waiting = startPath_.RunWithoutCountdown(gone, [this, page] {
        AnswerSchedule(StartPage(page) ? ScheduleThread::Answer::kStarted
                                       : ScheduleThread::Answer::kFailed);
    });
    if (!waiting) AnswerSchedule(Answer::kFailed);
}

void MainWnd::AnswerSchedule(ScheduleThread::Answer answer) {
    if (!std::exchange(scheduleAnswerDue_, false)) return;
    if (scheduler_) scheduler_->Reply(answer);
    if (answer != ScheduleThread::Answer::kStarted) {
        scheduled_.reset();
        m_bScheduleRunning = 0;
        if (facade_) facade_->SetLimit(-1);
        RefreshScheduleRows();
    }
}

void MainWnd::ScheduledEnded() {
    if (scheduled_) {
        if (scheduled_->mode == ModePages::kVideo && cameraWnd_ && facade_)
            cameraWnd_->TurnOff(*facade_);
        scheduled_.reset();
        RefreshScheduleRows();
    }
    m_bScheduleRunning = 0;
    // Any recording's end: a dropped task waits for it too.
    if (scheduler_) scheduler_->RecordingEnded();
}

void MainWnd::OnHotkey(int id) {
    switch (id) {
        case AppHotkeys::kPlay: {
            // A start under way (its checks, countdown or message, or the engine starting it)
            // takes no second one, and the home and schedule pages have nothing to start.
            if (IsStarting()) return;
            const int page = CurrentPage();
            if (m_nRecordState == kRecording)
                PauseActive();
            else if (m_nRecordState == kPaused)
                ResumeActive();
            else if (page != ModePages::kHome && page != ModePages::kSchedule)
                StartFromPage();
            return;
        }
        case AppHotkeys::kStop:
            // A recording still starting is stopped as soon as it runs.
            StopActive(true);
            return;
        case AppHotkeys::kShowMain:
            ShowOrHide();
            return;
    }
}

void MainWnd::ShowOrHide() {
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    ShowMainWindow();
}

void MainWnd::ShowMainWindow() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    Reveal();
}

void MainWnd::CheckForUpdate() { update_->Request(true); }

void MainWnd::SignOut() { signIn_->SignOut(); }

void MainWnd::contextMenuEvent(QContextMenuEvent* event) {
    if (event->pos().y() >= CaptionHeight()) {
        WindowImplBase::contextMenuEvent(event);
        return;
    }
    MainMenus::OpenSystemMenu(*this, event->globalPos());
}
