#include "MainWnd.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "AppServices.h"
#include "CDrRecordingSetting.h"
#include "CLogs.h"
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
#define CAPVANE_VERSION "1.0.0"
#endif

namespace {

const QString kOff = QStringLiteral("关闭");
constexpr const char* kTrayPicture = "img/logo.svg";
constexpr const char* kTitle = "Quillo录屏软件";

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

}  // namespace

MainWnd::MainWnd(EngineHost* host) : host_(host), pages_(*this) {}

MainWnd::~MainWnd() { Shutdown(); }

void MainWnd::InitWindow() {
    setWindowIcon(QIcon(ui::CPaintManagerUI::GetResourcePath() + "/" + kTrayPicture));
    AppServices& services = AppServices::Instance();
    services.WriteUserIdKey(services.UserId());
    SetTimer(kTimerNewestVersion, 1000);
    SettingsStore settings;
    pages_.SetSaveFolder(QString::fromStdString(settings.GetSavePath()));

    facade_ = std::make_unique<CDrRecordingSetting>(*this, host_);
    facade_->Create(this, QString(), ui::UI_WNDSTYLE_CHILD);
    facade_->ShowWindow(false);

    FindControl("logoversion").SetText(QStringLiteral("v") + CAPVANE_VERSION);
    pages_.Restore();
    for (const char* combo : {"adcombosysaudio", "adcombomic"}) {
        auto c = FindControl<ui::CComboUI>(combo);
        c.SelectItem(qMax(0, c.FindItem("开启")), false);
        pages_.FollowCombo(combo);
    }
    pipes_ = std::make_unique<ThreadPipes>(GetHWND());
    SelectPage(ModePages::kHome);
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    if (IsCreated()) pages_.Save();
    StopBlink(true);
    // The running recording's file is finished before anything it uses goes.
    if (facade_) facade_->StopRecordingAndWait();
    m_bRecording = 0;
    m_nRecordState = kIdle;
    facade_.reset();
    if (pipes_) {
        if (host_)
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
    const bool modePage = page >= ModePages::kGame && page <= ModePages::kAudio;
    FindControl("ghorilayout").SetVisible(modePage);
    FindControl("gbtnback").SetVisible(modePage);
    FindControl<ui::CTabLayoutUI>("setting_Tab").SelectItem(page);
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
            }
        }
    }
}

void MainWnd::OnClick(const QString& name) {
    const int current = CurrentPage();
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
    if (m_bRecording || IsBusy()) {
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    const int page = CurrentPage();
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
    const double fps = std::strtod(FindControl(c->fps).GetText().toUtf8().constData(), nullptr);
    const int quality = FindControl<ui::CComboUI>(c->quality).GetCurSel() + 1;
    const int showMouse = SettingsStore().GetShowMouse();
    int rc = page == ModePages::kGame
                 ? facade_->AddGanmeModeInput(showMouse, quality, fps, 1920, 1080)
                 : facade_->AddFullDisplayerInput(showMouse, quality, fps, 1920, 1080);
    if (rc >= 0)
        rc = facade_->AddVoiceInput(pages_.SystemSoundOn(page), pages_.MicrophoneOn(page),
                                    pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    if (rc < 0) {
        RecordingPaths::ReleaseUnused(path);
        ShowEngineFailure(rc);
        return false;
    }
    if (!ApplyWatermark(page)) {
        RecordingPaths::ReleaseUnused(path);
        return false;
    }
    return RequestStart(page, true, pages_.SystemSoundOn(page) || pages_.MicrophoneOn(page), path);
}

bool MainWnd::StartAudio() {
    const int page = ModePages::kAudio;
    if (!ApplyWatermark(page)) return false;
    const int rc =
        facade_->AddVoiceInput(pages_.SystemSoundOn(page), pages_.MicrophoneOn(page),
                               pages_.SystemSoundLevel(page), pages_.MicrophoneLevel(page));
    if (rc < 0) {
        ShowEngineFailure(rc);
        return false;
    }
    const std::string path = RecordingPaths::NewOutputPath(
        FindControl(ModePages::For(page)->format).GetText().toStdString());
    if (path.empty()) {
        ShowMessage(QStringLiteral("保存路径不存在"));
        return false;
    }
    return RequestStart(page, false, true, path);
}

bool MainWnd::RequestStart(int page, bool haveVideo, bool haveVoice, const std::string& path) {
    if (facade_->StartRecord(haveVideo, haveVoice, 1, path) != 0) {
        RecordingPaths::ReleaseUnused(path);
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return false;
    }
    recordingPage_ = page;
    outputPath_ = path;
    failureShown_ = false;
    RefreshRecordingStrip();
    return true;
}

bool MainWnd::ApplyWatermark(int page) {
    SettingsStore settings;
    const std::string kind = settings.GetWatermark();
    const int position = settings.GetWatermarkPosInt();
    const QString missing = page == ModePages::kGame
                                ? QStringLiteral("图片或文字水印读取失败，请先设置图片或文字")
                                : QStringLiteral("图片水印读取失败，请先设置");
    int rc = 0;
    if (kind == "0") {
        rc = facade_->AddWatermark(0, 0, nullptr);
    } else if (kind == "1" || kind == "2") {
        const std::string text =
            kind == "1" ? settings.GetWatermarkText() : settings.GetWatermarkPicFileName();
        if (text.empty()) {
            ShowMessage(missing);
            return false;
        }
        rc = facade_->AddWatermark(kind == "1" ? 1 : 2, position, text.c_str());
    }
    if (rc < 0) {
        ShowEngineFailure(rc);
        return false;
    }
    return true;
}

void MainWnd::OnRecordingStarted(int result, int systemError) {
    if (result < 0) {
        RecordingPaths::ReleaseUnused(outputPath_);
        m_bRecording = 0;
        m_nRecordState = kIdle;
        RefreshRecordingStrip();
        RefreshStateButtons();
        if (failureShown_) return;
        failureShown_ = true;
        if (systemError > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "创建进程失败:%d", systemError);
            ShowMessage(QString::fromUtf8(text));
        } else {
            ShowEngineFailure(result);
        }
        return;
    }
    m_bRecording = 1;
    m_nRecordState = kRecording;
    if (failureShown_) {  // the recorder reported a failure while it started
        StopActive(false);
        return;
    }
    tray_.CreateTrayIcon(GetHWND(), QString::fromLatin1(kTrayPicture), QString::fromUtf8(kTitle),
                         kMsgTray);
    StartBlink();
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::PauseActive() {
    if (m_bScheduleRunning || m_nRecordState != kRecording || !m_bRecording) return;
    facade_->PauseRecording(1);
    m_nRecordState = kPaused;
    ShowWindow(true);
    StopBlink(false);
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::ResumeActive() {
    if (m_nRecordState != kPaused || !m_bRecording) return;
    facade_->PauseRecording(0);
    m_nRecordState = kRecording;
    StartBlink();
    RefreshRecordingStrip();
    RefreshStateButtons();
}

void MainWnd::StopActive(bool showList) {
    // The list shows the file once it is closed (OnRecordingStopped).
    listAfterStop_ = showList && m_bRecording && recordingPage_ != ModePages::kVideo;
    if (m_bRecording && facade_) facade_->StopRecording();
    m_bRecording = 0;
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
    return IsRecording() || IsBusy() ? OutputFile() : std::string();
}

void MainWnd::EndByTime() { StopActive(false); }

void MainWnd::OnRecordingStopped(int result) {
    RefreshRecordingStrip();
    if (std::exchange(listAfterStop_, false))
        VideoList::ShowModelessList(this, [this] { return ActiveRecordingFile(); });
    if (result < 0 && !failureShown_) {
        failureShown_ = true;
        char text[96];
        std::snprintf(text, sizeof text, "录屏文件保存失败 %d, %d", result,
                      facade_ ? facade_->GetLastError() : 0);
        ShowMessage(QString::fromUtf8(text), QString(), true);
    }
}

void MainWnd::OnRecorderFailed(const std::string& lastWords) {
    if (!m_bRecording) return;
    StopActive(false);
    if (failureShown_) return;
    failureShown_ = true;
    CAPVANE_LOG_ALWAYS("recorder ended by itself: " + lastWords);
    QString text = QStringLiteral("录制意外中断");
    if (!lastWords.empty()) text += QStringLiteral(": ") + QString::fromStdString(lastWords);
    ShowMessage(text, QStringLiteral("错误"), true);
}

void MainWnd::ShowEngineFailure(int result) {
    char codes[48];
    std::snprintf(codes, sizeof codes, " %d, %d", result, facade_ ? facade_->GetLastError() : 0);
    ShowMessage(CDrRecordingSetting::ErrorText(result) + QString::fromLatin1(codes), QString(),
                true);
}

void MainWnd::ShowMessage(const QString& text, const QString& title, bool help) {
    MsgMessageBox box(this, text, title);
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
    const bool busy = IsBusy();
    const bool active = m_bRecording || busy;
    FindControl("recbar").SetVisible(active);
    QString state;
    if (busy && facade_->IsRecording())
        state = QStringLiteral("正在启动…");
    else if (busy)
        state = QStringLiteral("正在保存…");
    else if (m_nRecordState == kPaused)
        state = QStringLiteral("已暂停");
    else
        state = QStringLiteral("正在录制");
    FindControl("recbarlblstate").SetText(state);
    const qint64 seconds = facade_ ? facade_->ElapsedMs() / 1000 : 0;
    char period[64];
    std::snprintf(period, sizeof period, "录制时长 %lld:%02lld:%02lld", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    FindControl("recbarlblperiod").SetText(QString::fromUtf8(period));
    FindControl("recbarbtnpause").SetVisible(m_nRecordState != kPaused);
    FindControl("recbarbtnresume").SetVisible(m_nRecordState == kPaused);
    FindControl("recbarbtnpause").SetEnabled(m_bRecording && !busy);
    FindControl("recbarbtnresume").SetEnabled(m_bRecording && !busy);
    FindControl("recbarbtnstop").SetEnabled(m_bRecording && !busy);
    if (active)
        SetTimer(kTimerPeriod, 500);
    else
        KillTimer(kTimerPeriod);
}

void MainWnd::StartBlink() {
    tray_.ShowIcon();
    SetTimer(kTimerBlink, 1000);
}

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
            if (!m_bRecording && !IsBusy()) return 0;
            StopActive(false);
            if (wParam == 1 && !failureShown_) {
                failureShown_ = true;
                CAPVANE_LOG_ALWAYS(pipes_ ? pipes_->Text() : std::string());
                ShowMessage(QStringLiteral("I/O error"), QStringLiteral("错误"), true);
            }
            return 0;
        case kMsgTray:
            if (lParam == ui::WM_LBUTTONDBLCLK) ShowWindow(!isVisible() || isMinimized());
            return 0;
        case ui::WM_TIMER:
            switch (wParam) {
                case kTimerNewestVersion:
                    KillTimer(kTimerNewestVersion);
                    AppServices::Instance().RequestNewestVersion(GetHWND(), kMsgNewestVersion);
                    break;
                case kTimerBlink:
                    tray_.SetShowIcon(!tray_.IsVisible());
                    break;
                case kTimerPeriod:
                    RefreshRecordingStrip();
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
        default:
            // Server replies whose windows come later (the update check, the answer to an error
            // report) are left unhandled; the framework frees what they carry.
            handled = false;
            return 0;
    }
}
