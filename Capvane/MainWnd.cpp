/*
 * The recorder's main window. It turns page clicks into calls on the recording facade and reacts
 * to the facade's answers (OnRecordingStarted, OnRecordingStopped, OnRecorderFailed). It keeps
 * m_nRecordState as idle, recording or paused, and from that state draws the recording strip, the
 * play/pause button and the blinking tray icon. InitWindow creates the hidden facade window and
 * the pipe reader, and the mode pages are built lazily later. Shutdown reverses this: it finishes
 * the recording file first, then drops the facade and presence, and releases the pipe reader on
 * the engine thread. failureShown_ limits each recording to one error message.
 */
#include "MainWnd.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "AppServices.h"
#include "CDrRecordingSetting.h"
#include "CLogs.h"
#include "DevicePresence.h"
#include "EngineHost.h"
#include "MsgMessageBox.h"
#include "RecordingPaths.h"
#include "SettingsStore.h"
#include "ThreadPipes.h"
#include "VideoList.h"
#include "engine/EngineCodes.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/SystemDialogs.h"

#ifndef CAPVANE_VERSION
// Used when the build defines no version; shown on the logo label as "v" plus this text.
#define CAPVANE_VERSION "1.0.0"
#endif

namespace {

const QString kOff = QStringLiteral("关闭");
constexpr const char* kTrayPicture = "img/logo.svg";
constexpr const char* kTitle = "Quillo录屏软件";

// The title tabs of pages 1-5, in page order.
constexpr const char* kTitleTabs[] = {"pgmbtntitlegm", "pgmbtntitlefs", "pgmbtntitlern",
                                      "pgmbtntitlevd", "pgmbtntitlead"};

// A mode button and that mode's title tab both lead to the same page; any other name gives -1.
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

// Exact, case-sensitive comparison against each name in turn.
bool IsOneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

}  // namespace

MainWnd::MainWnd(EngineHost* host) : host_(host), pages_(*this) {}

MainWnd::~MainWnd() { Shutdown(); }

void MainWnd::InitWindow() {
    // The program's icon, for every window it opens (dialogs, message boxes) as for the tray.
    QGuiApplication::setWindowIcon(
        QIcon(ui::CPaintManagerUI::GetResourcePath() + "/" + kTrayPicture));
    // One-shot: the first tick kills this timer before asking for the newest version.
    SetTimer(kTimerNewestVersion, 1000);

    presence_ = std::make_unique<DevicePresence>();
    // The facade is a hidden child window so that its timers and posted answers arrive on a handle
    // of its own.
    facade_ = std::make_unique<CDrRecordingSetting>(*this, host_, presence_.get());
    facade_->Create(this, QString(), ui::UI_WNDSTYLE_CHILD);
    facade_->ShowWindow(false);
    // Recovery of an interrupted recording runs once the facade's window exists.
    facade_->RecoverInterrupted();

    FindControl("logoversion").SetText(QStringLiteral("v") + CAPVANE_VERSION);
    // The pipe reader gets this window's handle; its I/O errors come back here as kIoErrorMessage.
    pipes_ = std::make_unique<ThreadPipes>(GetHWND());
    SelectPage(ModePages::kHome);
    RefreshRecordingStrip();
    // The first frame shows the home page; the mode pages come right after it.
    AfterFirstPaint([this] { BuildPages(); });
}

void MainWnd::BuildPages() {
    // Safe to call many times (SelectPage and StartFromPage both call it): it builds once, and
    // never before the window exists.
    if (pagesBuilt_ || !IsCreated()) return;
    pagesBuilt_ = true;
    if (!LoadSkinPart("MainPages.xml"))
        CAPVANE_LOG_ALWAYS("the mode pages' skin MainPages.xml cannot be loaded");
    AppServices& services = AppServices::Instance();
    // UserId returns an empty string, so an empty id is written here.
    services.WriteUserIdKey(services.UserId());
    pages_.SetSaveFolder(QString::fromStdString(SettingsStore().GetSavePath()));
    // The sound page offers both sources on; its own settings, restored after, say what the
    // user chose last (a microphone turned off stays off).
    for (const char* combo : {"adcombosysaudio", "adcombomic"}) {
        auto c = FindControl<ui::CComboUI>(combo);
        c.SelectItem(qMax(0, c.FindItem("开启")), false);
    }
    // Restore runs after the defaults, so saved choices overwrite them.
    pages_.Restore();
    RefreshStateButtons();
}

void MainWnd::Shutdown() {
    // The destructor and OnFinalMessage both call Shutdown; the flag makes the second call return
    // at once.
    if (shutDown_) return;
    shutDown_ = true;
    if (IsCreated()) pages_.Save();
    StopBlink(true);
    // The running recording's file is finished before anything it uses goes.
    if (facade_) facade_->StopRecordingAndWait();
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
    // Pages outside 0 through kSchedule are ignored; any page other than home builds the mode
    // pages first.
    if (page < 0 || page > ModePages::kSchedule) return;
    if (page != ModePages::kHome) BuildPages();
    const bool modePage = page >= ModePages::kGame && page <= ModePages::kAudio;
    FindControl("ghorilayout").SetVisible(modePage);
    FindControl("gbtnback").SetVisible(modePage);
    FindControl<ui::CTabLayoutUI>("setting_Tab").SelectItem(page);
    // Title tab i belongs to page i + 1. Only the current mode page's tab is checked, so the home
    // and schedule pages uncheck them all.
    for (int i = 0; i < 5; ++i)
        FindControl<ui::COptionUI>(kTitleTabs[i]).Selected(i + 1 == page, false);
}

bool MainWnd::IsBusy() const { return facade_ && facade_->IsBusy(); }

void MainWnd::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    if (msg.sType == "click") {
        OnClick(name);
    } else if (msg.sType == "valuechanged") {
        pages_.SyncSlider(name, int(msg.wParam));
    } else if (msg.sType == "itemselect" || msg.sType == "selected") {
        // FollowCombo consumes the combos it handles; the camera check below runs only for the
        // rest.
        if (pages_.FollowCombo(name)) return;
        const int page = ModePages::PageOfControl(name);
        const ModePages::Controls* c = ModePages::For(page);
        if (c && c->camera && name == QLatin1String(c->camera)) {
            // Choosing "off" clears the page's camera. Choosing "on" without a video device puts
            // the combo back to item 0 and shows the message 20 ms later from a timer, not inside
            // this notification.
            if (msg.pSender.GetText() != QStringLiteral("开启")) {
                TurnCameraOff(page);
            } else if (!facade_ || !facade_->HasVideoDevice()) {
                ui::CComboUI(msg.pSender).SelectItem(0, false);
                deferredMessage_ = QStringLiteral("没有摄像头");
                SetTimer(kTimerDeferredMessage, 20);
            }
        }
    }
}

void MainWnd::OnClick(const QString& name) {
    const int current = CurrentPage();
    // The checks are ordered. adbtnplaypause pauses while recording and resumes while paused, and
    // falls through to StartFromPage only in the idle state.
    if (IsOneOf(name, {"gbtnschedule", "pggmbtnshedule"})) {
        if (name == QLatin1String("pggmbtnshedule")) TurnCameraOff(current);
        SelectPage(ModePages::kSchedule);
    } else if (IsOneOf(name, {"gbtnback", "abcd"})) {
        SelectPage(ModePages::kHome);
    } else if (IsOneOf(name, {"gmbtnreturn", "fsbtnreturn", "rgbtnreturn", "vdbtnreturn",
                              "aubtnreturn"})) {
        TurnCameraOff(current);
        SelectPage(ModePages::kHome);
    } else if (IsOneOf(name, {"gbtnvideolist", "gmbtnvideolist"})) {
        OpenRecordingList();
    } else if (name == QLatin1String("closebtn")) {
        ExitDecision();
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
    } else if (IsOneOf(name, {"adbtnstop", "recbarbtnstop"})) {
        StopActive(true);
    } else if (name == QLatin1String("recbarbtnpause")) {
        PauseActive();
    } else if (name == QLatin1String("recbarbtnresume")) {
        ResumeActive();
    }
    // Options, menus, sign-in and the region selector open their own windows; until those
    // exist their buttons do nothing.
}

void MainWnd::SwitchToMode(int page) {
    const int current = CurrentPage();
    // Choosing the current page again only re-selects it, which keeps its title tab checked; the
    // camera is left alone.
    if (current == page) {
        SelectPage(page);  // keeps the title tab checked
        return;
    }
    TurnCameraOff(current);
    SelectPage(page);
}

void MainWnd::TurnCameraOff(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    if (!c || !c->camera) return;
    auto combo = FindControl<ui::CComboUI>(c->camera);
    combo.SelectItem(qMax(0, combo.FindItem(kOff)), false);
}

bool MainWnd::StartFromPage() {
    BuildPages();
    // While the previous file is still being saved, the start waits for it in the engine's
    // queue; only a recording that runs or starts refuses another.
    if (IsRecording() || facade_->IsRecording() || facade_->IsStarting()) {
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    const int page = CurrentPage();
    // The sound page needs at least one source turned on.
    if (page == ModePages::kAudio && !pages_.SystemSoundOn(page) && !pages_.MicrophoneOn(page)) {
        ShowMessage(QStringLiteral("没有一个音频是开启的,不能进行录制"));
        return false;
    }
    switch (page) {
        case ModePages::kGame:
        case ModePages::kFullScreen:
            return StartScreen(page);
        case ModePages::kRegion:
            // The region is chosen on the desktop overlay, which draws the frame to record.
            ShowMessage(QStringLiteral("没有选择要录制的区域"));
            return false;
        case ModePages::kAudio:
            return StartAudio();
        default:
            return false;
    }
}

bool MainWnd::StartScreen(int page) {
    const ModePages::Controls* c = ModePages::For(page);
    const std::string path =
        RecordingPaths::NewOutputPath(FindControl(c->format).GetText().toStdString());
    if (path.empty()) {
        ShowMessage(QStringLiteral("保存路径不存在"));
        return false;
    }
    // strtod gives 0 for text that is not a number.
    const double fps = std::strtod(FindControl(c->fps).GetText().toUtf8().constData(), nullptr);
    // The quality is the combo's index plus one, so the first item is quality 1.
    const int quality = FindControl<ui::CComboUI>(c->quality).GetCurSel() + 1;
    const int showMouse = SettingsStore().GetShowMouse();
    // The facade hands these to the engine with the start; their failures come with its answer.
    if (page == ModePages::kGame)
        facade_->AddGanmeModeInput(showMouse, quality, fps, 1920, 1080);
    else
        facade_->AddFullDisplayerInput(showMouse, quality, fps, 1920, 1080);
    facade_->AddVoiceInput(pages_.SystemSoundOn(page), pages_.MicrophoneOn(page),
                           pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    if (!ApplyWatermark(page)) {
        // The path reserved by NewOutputPath is given back when the start goes no further.
        RecordingPaths::ReleaseUnused(path);
        return false;
    }
    // Voice is recorded when either source is on.
    return RequestStart(page, true, pages_.SystemSoundOn(page) || pages_.MicrophoneOn(page), path);
}

bool MainWnd::StartAudio() {
    const int page = ModePages::kAudio;
    // For the sound page the watermark comes first, before any path is reserved, so a refusal
    // leaves nothing to release.
    if (!ApplyWatermark(page)) return false;
    facade_->AddVoiceInput(pages_.SystemSoundOn(page), pages_.MicrophoneOn(page),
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
    // StartRecord returns nonzero only for kBusy, so that case is shown as "already recording" and
    // the path is released.
    if (facade_->StartRecord(haveVideo, haveVoice, 1, path) != 0) {
        RecordingPaths::ReleaseUnused(path);
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    // Remembered for the facade's answer; failureShown_ is reset so this recording may show one
    // error of its own.
    recordingPage_ = page;
    outputPath_ = path;
    failureShown_ = false;
    RefreshRecordingStrip();
    return true;
}

bool MainWnd::ApplyWatermark(int page) {
    using Kind = SettingsStore::WatermarkKind;
    SettingsStore settings;
    const Kind kind = settings.GetWatermarkKind();
    // kNone is still sent to the engine. Text and picture kinds need a non-empty value, or the
    // start is refused. Any other kind sends no watermark.
    if (kind == Kind::kNone) {
        facade_->AddWatermark(static_cast<int>(Kind::kNone), 0, nullptr);
    } else if (kind == Kind::kText || kind == Kind::kPicture) {
        const std::string text =
            kind == Kind::kText ? settings.GetWatermarkText() : settings.GetWatermarkPicFileName();
        if (text.empty()) {
            ShowMessage(page == ModePages::kGame
                            ? QStringLiteral("图片或文字水印读取失败，请先设置图片或文字")
                            : QStringLiteral("图片水印读取失败，请先设置"));
            return false;
        }
        facade_->AddWatermark(static_cast<int>(kind), settings.GetWatermarkPosInt(), text.c_str());
    }
    // A failing AddWatermark comes back with the start's answer.
    return true;
}

void MainWnd::OnRecordingStarted(const StartAnswer& answer) {
    // A failed start releases the path, returns to idle and redraws. The message appears only
    // once: a system error above 0 shows the process-creation text, any other failure shows the
    // engine's text and codes.
    if (answer.result < 0) {
        RecordingPaths::ReleaseUnused(outputPath_);
        m_nRecordState = kIdle;
        RefreshRecordingStrip();
        RefreshStateButtons();
        if (failureShown_) return;
        failureShown_ = true;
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
    // The tray icon is created on each successful start and removed again by StopBlink(true).
    tray_.CreateTrayIcon(GetHWND(), QString::fromLatin1(kTrayPicture), QString::fromUtf8(kTitle),
                         kMsgTray);
    StartBlink();
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::PauseActive() {
    // A scheduled recording cannot be paused, and nothing happens unless the state is recording.
    if (m_bScheduleRunning || m_nRecordState != kRecording) return;
    facade_->PauseRecording(1);
    m_nRecordState = kPaused;
    ShowWindow(true);
    StopBlink(false);
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::ResumeActive() {
    if (m_nRecordState != kPaused) return;
    facade_->PauseRecording(0);
    m_nRecordState = kRecording;
    StartBlink();
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::StopActive(bool showList) {
    // Also a recording still starting: its stop waits behind the start.
    const bool stopping = facade_ && facade_->IsRecording();
    // The list shows the file once it is closed (OnRecordingStopped).
    listAfterStop_ = showList && stopping && recordingPage_ != ModePages::kVideo;
    if (stopping) facade_->StopRecording();
    // The window goes idle at once; the file is saved later, and the strip shows "saving" until
    // OnRecordingStopped.
    m_nRecordState = kIdle;
    StopBlink(true);
    RefreshRecordingStrip();
    RefreshStateButtons();
    ShowWindow(true);
}

void MainWnd::OpenRecordingList() {
    VideoList::ShowModalList(this, [this] { return ActiveRecordingFile(); });
}

std::string MainWnd::ActiveRecordingFile() const {
    // The file name only while recording or busy, otherwise empty; the list calls this each time
    // it needs it.
    return IsRecording() || IsBusy() ? OutputFile() : std::string();
}

// Ending at the time limit stops without opening the list.
void MainWnd::EndByTime() { StopActive(false); }

void MainWnd::OnRecordingStopped(const StopAnswer& answer) {
    RefreshRecordingStrip();
    // std::exchange reads the flag and clears it in one step, so the list opens once per stop.
    if (std::exchange(listAfterStop_, false))
        VideoList::ShowModelessList(this, [this] { return ActiveRecordingFile(); });
    // Shares failureShown_ with the start and failure paths, so a recording shows at most one
    // error.
    if (answer.result < 0 && !failureShown_) {
        failureShown_ = true;
        char codes[48];
        std::snprintf(codes, sizeof codes, " %d, %d", answer.result, answer.lastError);
        ShowMessage(QStringLiteral("录屏文件保存失败：") +
                        CDrRecordingSetting::FailureText(answer.result) + QLatin1String(codes),
                    QString(), true);
    }
}

void MainWnd::OnRecordingNotice(const std::string& text) {
    CAPVANE_LOG_ALWAYS("recording notice: " + text);
    ShowMessage(QString::fromStdString(text));
}

void MainWnd::OnRecorderFailed(const std::string& words) {
    // Ignored once the window no longer counts a recording as running.
    if (!IsRecording()) return;
    StopActive(false);
    // The recording is stopped before the once-only check, so a repeated failure still stops it
    // without a second message.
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

// Modal; the help button appears only when the caller asks for it.
void MainWnd::ShowMessage(const QString& text, const QString& title, bool help) {
    MsgMessageBox box(this, text, title);
    if (help) box.ShowHelpButton();
    box.ShowModal();
}

void MainWnd::ChooseSaveFolder() {
    const QString current = QString::fromStdString(SettingsStore().GetSavePath());
    const QString chosen =
        ui::SystemDialogs::ChooseFolder(this, QStringLiteral("选择目录"), current);
    // An empty choice means the dialog was cancelled; nothing changes.
    if (chosen.isEmpty()) return;
    // The folder must pass the write check before it is saved to the settings or shown on the
    // pages.
    if (!RecordingPaths::CheckWritable(chosen.toStdString())) {
        ShowMessage(QStringLiteral("该目录没有写入文件权限"));
        return;
    }
    SettingsStore().SetSavePath(chosen.toStdString());
    pages_.SetSaveFolder(chosen);
}

void MainWnd::ExitDecision() {
    SettingsStore settings;
    // Three outcomes: ask when the exit question is enabled, minimise when the stored exit option
    // is "0", otherwise quit.
    if (settings.GetShowExit()) {
        // Stands in for the exit question window: "Yes" quits, "No" minimises.
        const bool quit = ui::SystemDialogs::AskYesNo(
            this, QStringLiteral("要退出Quillo录屏软件吗？\n选择“否”将最小化窗口。"),
            QStringLiteral("提示"));
        if (!quit) {
            showMinimized();
            return;
        }
    } else if (settings.GetExitOption() == "0") {
        showMinimized();
        return;
    }
    Quit();
}

void MainWnd::OnCloseRequest() { ExitDecision(); }

void MainWnd::RefreshStateButtons() {
    auto button = FindControl("adbtnplaypause");
    // Both pictures use the same placement; the pause picture shows while recording, the play
    // picture otherwise.
    const QString place = QStringLiteral(" source='0,0,20,24' dest='22,20,42,44' ");
    if (m_nRecordState == kRecording) {
        button.SetAttribute("foreimage", "file='menumsg/Time out.png' " + place);
        button.SetToolTip(QStringLiteral("暂停"));
    } else {
        button.SetAttribute("foreimage", "file='menumsg/go on.png' " + place);
        button.SetToolTip(m_nRecordState == kPaused ? QStringLiteral("继续")
                                                    : QStringLiteral("录制"));
    }
}

void MainWnd::RefreshRecordingStrip() {
    const bool starting = facade_ && facade_->IsStarting();
    const bool saving = facade_ && facade_->IsSaving();
    // The strip stays visible while recording, while a start is in flight, and while a file is
    // being saved.
    const bool active = IsRecording() || starting || saving;
    FindControl("recbar").SetVisible(active);
    QString state;
    // Starting and saving together means a new start is waiting behind the previous file's save.
    if (starting && saving)
        state = QStringLiteral("正在保存上一段录制，随后开始…");
    else if (starting)
        state = QStringLiteral("正在启动…");
    else if (m_nRecordState == kPaused)
        state = QStringLiteral("已暂停");
    else if (IsRecording())
        state = QStringLiteral("正在录制");
    else
        state = QStringLiteral("正在保存…");  // with the recorded time, frozen at the stop
    FindControl("recbarlblstate").SetText(state);
    // Whole seconds from the facade's clock. For example, 3725000 ms gives 3725 s, shown as
    // 1:02:05.
    const qint64 seconds = facade_ ? facade_->ElapsedMs() / 1000 : 0;
    char period[64];
    std::snprintf(period, sizeof period, "录制时长 %lld:%02lld:%02lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    FindControl("recbarlblperiod").SetText(QString::fromUtf8(period));
    FindControl("recbarbtnpause").SetVisible(m_nRecordState != kPaused);
    FindControl("recbarbtnresume").SetVisible(m_nRecordState == kPaused);
    // The strip's buttons work only while a recording runs and its start has been answered.
    const bool controllable = IsRecording() && !starting;
    FindControl("recbarbtnpause").SetEnabled(controllable);
    FindControl("recbarbtnresume").SetEnabled(controllable);
    FindControl("recbarbtnstop").SetEnabled(controllable);
    // While active, a 500 ms timer keeps redrawing the strip; otherwise the timer is killed.
    if (active)
        SetTimer(kTimerPeriod, 500);
    else
        KillTimer(kTimerPeriod);
}

void MainWnd::StartBlink() {
    tray_.ShowIcon();
    // The blink timer toggles the tray icon once a second.
    SetTimer(kTimerBlink, 1000);
}

// A pause keeps the icon showing and steady; a stop removes it.
void MainWnd::StopBlink(bool removeIcon) {
    KillTimer(kTimerBlink);
    if (removeIcon)
        tray_.DeleteTrayIcon();
    else
        tray_.ShowIcon();
}

ui::LRESULT MainWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                         bool& handled) {
    handled = true;
    switch (message) {
        case ThreadPipes::kIoErrorMessage:
            // Ignored unless the window or the facade counts a recording as running.
            if (!IsRecording() && !facade_->IsRecording()) return 0;
            StopActive(false);
            // Only wParam 1 shows a message, and only if no error has yet been shown for this
            // recording.
            if (wParam == 1 && !failureShown_) {
                failureShown_ = true;
                CAPVANE_LOG_ALWAYS(pipes_ ? pipes_->Text() : std::string());
                ShowMessage(QStringLiteral("I/O error"), QStringLiteral("错误"), true);
            }
            return 0;
        case kMsgTray:
            // A double click shows the window when it is hidden or minimised, and hides it
            // otherwise.
            if (lParam == ui::WM_LBUTTONDBLCLK) ShowWindow(!isVisible() || isMinimized());
            return 0;
        case ui::WM_TIMER:
            switch (wParam) {
                case kTimerNewestVersion:
                    KillTimer(kTimerNewestVersion);
                    AppServices::Instance().RequestNewestVersion(GetHWND(), kMsgNewestVersion);
                    break;
                case kTimerBlink:
                    // Each tick flips the tray icon between shown and hidden.
                    tray_.SetShowIcon(!tray_.IsVisible());
                    break;
                case kTimerPeriod:
                    RefreshRecordingStrip();
                    break;
                case kTimerDeferredMessage:
                    KillTimer(kTimerDeferredMessage);
                    if (!deferredMessage_.isEmpty()) {
                        // The text is copied and cleared before the modal box opens, so it is
                        // shown only once.
                        const QString text = deferredMessage_;
                        deferredMessage_.clear();
                        ShowMessage(text, QString(), true);
                    }
                    break;
            }
            return 0;
        default:
            // Server replies whose windows come later (the update check, the answer to an error
            // report) are left unhandled; the framework frees what they carry.
            handled = false;
            return 0;
    }
}
