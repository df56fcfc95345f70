/*
 * The recorder's main window: it owns the mode pages, tray, recording flow, region selector and
 * schedule objects, and routes skin notifications, custom messages, timers and hotkeys to them.
 * The constructor only wires these parts to one another; InitWindow starts the update check,
 * sign-in and flow, shows the home page and builds the mode pages after the first paint.
 * BuildPages also runs, once, when any page other than home is selected first. Shutdown runs once,
 * from OnFinalMessage or the destructor, stopping the schedule before anything else is torn down.
 */
#include "app/MainWnd.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <iterator>
#include <utility>

#include "Tessel/RequestData.h"
#include "account/SignIn.h"
#include "app/AppServices.h"
#include "app/CLogs.h"
#include "app/CaptionFit.h"
#include "app/MainMenus.h"
#include "app/WarningExitWindowWnd.h"
#include "desktop/AppHotkeys.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/ThreadPipes.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CMenuWnd.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"
#include "update/UpdateCheck.h"

namespace {

// The title tabs of pages 1-5, in page order.
constexpr const char* kTitleTabs[] = {"pgmbtntitlegm", "pgmbtntitlefs", "pgmbtntitlern",
                                      "pgmbtntitlevd", "pgmbtntitlead"};

// A mode is reached from its home-page button or from its title tab; both names give the same
// page, and any other name gives -1, which OnClick's "page > 0" test passes over.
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

// Null entries are skipped, so a page whose Controls lacks a name (nullptr) never matches it.
bool IsOneOf(const QString& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (n && name == QLatin1String(n)) return true;
    return false;
}

bool IsSetupButton(const QString& name) {
    return std::any_of(std::begin(MainWnd::kSetupButtons), std::end(MainWnd::kSetupButtons),
                       [&](const char* button) { return name == QLatin1String(button); });
}

}  // namespace

// The parts hold references to the window and to one another, so the window must outlive them all.
MainWnd::MainWnd(EngineHost* host, DevicePresence::Lister devices)
    : devices_(std::move(devices)),
      pages_(*this),
      tray_(*this, *this),
      flow_(*this, *this, pages_, region_, tray_, host),
      schedule_(*this, *this, flow_, region_) {
    // The flow and the schedule need each other; the schedule is handed to the flow only once both
    // are constructed.
    flow_.SetSchedule(&schedule_);
}

MainWnd::~MainWnd() { Shutdown(); }

void MainWnd::InitWindow() {
    // The program's icon, for every window it opens (dialogs, message boxes) as for the tray.
    QGuiApplication::setWindowIcon(
        QIcon(ui::CPaintManagerUI::GetResourcePath() + "/" + MainTray::kProgramIcon));
    // A one-shot: OnTimer kills it at its first tick and asks for the newest version without the
    // user's request (Request(false)), one second after the window opens.
    SetTimer(kTimerNewestVersion, 1000);
    // The check is told the recorder is busy while a recording runs, a start is under way or a
    // scheduled task runs, and may quit the program through Quit, which saves the pages first.
    update_ = std::make_unique<UpdateCheck>(
        *this, [this] { return IsRecording() || IsBusy() || IsScheduleRunning(); },
        [this] { Quit(); });
    signIn_ = std::make_unique<SignIn>(*this);
    signIn_->Start();
    flow_.Init(devices_);
    FindControl("logoversion").SetText(UpdateCheck::RunningVersionText());
    // CaptionFit is a QObject child of the caption widget, which owns and deletes it.
    new CaptionFit(FindControl("maincaption").Widget(),
                   qobject_cast<QAbstractButton*>(FindControl("lbltt1").Widget()),
                   qobject_cast<QLabel*>(FindControl("logoversion").Widget()));
    // Any trouble starting the schedule is kept and told only after the first paint, once the
    // pages exist.
    const QString scheduleTrouble = schedule_.Start();

    SelectPage(ModePages::kHome);
    // The first frame shows the home page; the mode pages come right after it.
    AfterFirstPaint([this, scheduleTrouble] {
        BuildPages();
        if (!scheduleTrouble.isEmpty()) flow_.Tell(scheduleTrouble, QStringLiteral("提示"));
    });
}

// pagesBuilt_ is set before the work, so a second call (from SelectPage or the first-paint
// callback) does nothing; a window not yet created is left unbuilt and can be built later.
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
        // If FindItem gives a negative index for a combo lacking "开启", qMax selects the first item
        // instead; false keeps the selection from sending a notification.
        c.SelectItem(qMax(0, c.FindItem("开启")), false);
    }
    pages_.Restore();
    if (!LoadSkinPart("SchedulePage.xml"))
        CAPVANE_LOG_ALWAYS("the schedule page's skin SchedulePage.xml cannot be loaded");
    schedule_.MakeEditor();
    // The region selector and the camera preview are made with the pages, after the first paint,
    // and the shortcuts too: a score of round trips to the X server the first frame need not
    // wait for.
    region_.Init();
    flow_.MakeCameraPreview();
    hotkeys_ = std::make_unique<AppHotkeys>(GetHWND());
    hotkeys_->RegisterStored();
    flow_.RefreshStateButtons();
}

// Safe to reach twice (OnFinalMessage, then the destructor): shutDown_ makes the second call
// return at once.
void MainWnd::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // First, so no task fires into a window that is going.
    schedule_.Stop();
    // The pages' controls exist only while the window is created, so nothing is saved after it is
    // gone.
    if (IsCreated()) pages_.Save();
    hotkeys_.reset();
    tray_.Remove();
    flow_.Shutdown();
}

// Saves before closing; the Shutdown that follows from OnFinalMessage saves again only if the
// window still exists.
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

// Out-of-range pages are ignored. Title tab i stands for page i + 1, so selecting page 3 checks
// "pgmbtntitlern" and unchecks the other four; home and schedule check none.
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

void MainWnd::ShowRegionSelector() {
    // The main window is hidden before the selector shows, so it does not lie over the region
    // being chosen.
    ShowWindow(false);
    region_.ShowRegionSelector();
}

void MainWnd::RecordingClosed() {
    // An update offered while the recording ran is made now that its file is closed.
    if (update_) update_->RecordingEnded();
}

void MainWnd::Notify(ui::TNotifyUI& msg) {
    // The schedule page's controls are looked at first; a notification it takes goes no further.
    if (schedule_.Notify(msg)) return;
    const QString name = msg.pSender.GetName();
    if (msg.sType == "click") {
        OnClick(name);
    } else if (msg.sType == "valuechanged") {
        pages_.SyncSlider(name, int(msg.wParam));
    } else if (msg.sType == "itemselect" || msg.sType == "selected") {
        if (pages_.FollowCombo(name)) return;
        const int page = ModePages::PageOfControl(name);
        const ModePages::Controls* c = ModePages::For(page);
        if (c && c->camera && name == QLatin1String(c->camera))
            OnCameraCombo(page, msg.pSender.GetText());
    }
}

void MainWnd::OnCameraCombo(int page, const QString& text) {
    // Any choice but "开启" turns the camera off; "开启" with no video device puts the combo back to
    // its first item and tells the user from a 20 ms timer, after this notification has returned.
    if (text != QStringLiteral("开启")) {
        flow_.TurnCameraOff(page);
    } else if (!Facade() || !Facade()->HasVideoDevice()) {
        FindControl<ui::CComboUI>(ModePages::For(page)->camera).SelectItem(0, false);
        deferredMessage_ = QStringLiteral("没有摄像头");
        SetTimer(kTimerDeferredMessage, 20);
    } else {
        flow_.TurnCameraOn(page);
    }
}

void MainWnd::OnClick(const QString& name) {
    const int current = CurrentPage();
    const int controlPage = ModePages::PageOfControl(name);
    const ModePages::Controls* controls = ModePages::For(controlPage);
    const int state = RecordState();
    // The checks run in this order and stop at the first match, so the shared names come before
    // the page's own controls.
    if (IsOneOf(name, {"gbtnschedule", "pggmbtnshedule"})) {
        if (name == QLatin1String("pggmbtnshedule")) {
            flow_.TurnCameraOff(current);
            if (!IsRecording()) region_.CloseFrame();
        }
        SelectPage(ModePages::kSchedule);
    } else if (IsOneOf(name, {"gbtnback", "abcd"})) {
        SelectPage(ModePages::kHome);
    } else if (IsOneOf(name, {"gmbtnreturn", "fsbtnreturn", "rgbtnreturn", "vdbtnreturn",
                              "aubtnreturn"})) {
        flow_.TurnCameraOff(current);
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
        flow_.Tell(QStringLiteral("该功能已经替换了"));
    } else if (int page = ModeButtonPage(name); page > 0) {
        SwitchToMode(page);
    } else if (controls && name == QLatin1String(controls->browse)) {
        flow_.ChooseSaveFolder();
    } else if (controls && IsOneOf(name, {controls->playPause}) && state == kRecording) {
        PauseActive();
    } else if (controls && IsOneOf(name, {controls->playPause}) && state == kPaused) {
        ResumeActive();
    } else if (controls && IsOneOf(name, {controls->playPause, controls->record})) {
        StartFromPage();
    } else if (controls && IsOneOf(name, {controls->stop})) {
        StopActive(true);
        // The stop button's state is redrawn at once; the hotkey and tray stops do not do this
        // here.
        flow_.RefreshStateButtons();
    }
}

void MainWnd::SwitchToMode(int page) {
    const int current = CurrentPage();
    // Reselecting the current mode only keeps its title tab checked; the camera and region frame
    // are left alone.
    if (current == page) {
        SelectPage(page);  // keeps the title tab checked
        return;
    }
    flow_.TurnCameraOff(current);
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

void MainWnd::ExitDecision() {
    SettingsStore settings;
    // When the exit question is on, Cancel or a failed dialog leaves the window as it is; only OK
    // goes on to the exit option.
    if (settings.GetShowExit()) {
        WarningExitWindowWnd question;
        if (!question.Create(this, QStringLiteral("提示"), ui::UI_WNDSTYLE_DIALOG)) return;
        question.CenterWindow();
        if (question.ShowModal() != WarningExitWindowWnd::kResultOk) return;
    }
    // Exit option "0" keeps the program running minimised; any other value quits.
    if (SettingsStore().GetExitOption() == "0") {
        showMinimized();  // an iconify request to the window manager
        return;
    }
    Quit();
}

void MainWnd::OnCloseRequest() { ExitDecision(); }

ui::LRESULT MainWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                         bool& handled) {
    // Set for every listed message; only the default case clears it.
    handled = true;
    switch (message) {
        // In the order the messages are looked at.
        case ui::WM_HOTKEY:
            OnHotkey(int(wParam));
            return 0;
        case kMsgTray:
            tray_.OnCallback(lParam);
            return 0;
        case ThreadPipes::kIoErrorMessage:
            flow_.OnIoError(wParam == 1);
            return 0;
        case kMsgScheduledRecord:
            // The payload is freed after this returns: the task is copied.
            if (wParam) schedule_.OnDue(*reinterpret_cast<const ScheduledRecord*>(wParam));
            return 0;
        case ui::WM_TIMER:
            OnTimer(unsigned(wParam));
            return 0;
        case kMsgNewestVersion:
            update_->OnReply(wParam);
            return 0;
        case SignIn::kMsgProfile:
            signIn_->OnProfile(wParam);
            return 0;
        case MSG_DOWNLOAD_DONE:
            // Only avatar downloads are the sign-in's; other packages' results are taken as
            // handled and ignored.
            if (lParam == PACKAGE_AVATAR)
                signIn_->OnAvatar(*reinterpret_cast<const std::string*>(wParam));
            return 0;
        case MSG_DOWNLOAD_FAILED:
            if (lParam == PACKAGE_AVATAR)
                signIn_->OnAvatarFailed(reinterpret_cast<const DownloadFailure*>(wParam)->fileName);
            return 0;
        case MSG_BAD_RESPONSE:
            // wParam names the request whose reply could not be read; only the newest-version
            // check follows it up.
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

void MainWnd::OnTimer(unsigned id) {
    switch (id) {
        case kTimerNewestVersion:
            KillTimer(kTimerNewestVersion);
            update_->Request(false);
            break;
        case SignIn::kTimerRefresh:
            signIn_->OnRefreshTick();
            break;
        case kTimerBlink:
            tray_.Blink();
            flow_.ShowRecordedTime();
            break;
        case ScheduleEditor::kTimerRegion:
            schedule_.OnTimer(id);
            break;
        case kTimerDeferredMessage:
            KillTimer(kTimerDeferredMessage);
            if (!deferredMessage_.isEmpty())
                flow_.Tell(std::exchange(deferredMessage_, QString()), QString(), true);
            break;
    }
}

void MainWnd::OnHotkey(int id) {
    // The region selector has the keyboard: its keys are its own until a region is chosen.
    if (region_.Selecting()) return;
    switch (id) {
        case AppHotkeys::kPlay: {
            // A start under way (its checks, countdown or message, or the engine starting it)
            // takes no second one, and the home and schedule pages have nothing to start.
            if (IsStarting()) return;
            const int page = CurrentPage();
            // The same order as the page's play/pause button: pause, else resume, else start, but
            // never from the home or schedule page.
            if (RecordState() == kRecording)
                PauseActive();
            else if (RecordState() == kPaused)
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
    // A window shown and not minimised is hidden; a minimised or hidden one is brought back.
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    ShowMainWindow();
}

void MainWnd::ShowMainWindow() {
    // The minimised flag is cleared before Reveal, so the window comes back in its normal state.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    Reveal();
}

void MainWnd::CheckForUpdate() { update_->Request(true); }

void MainWnd::SignOut() { signIn_->SignOut(); }

void MainWnd::contextMenuEvent(QContextMenuEvent* event) {
    // Right clicks below the caption's height go to the base class; within the caption they open
    // the caption's menu at the click's screen position.
    if (event->pos().y() >= CaptionHeight()) {
        WindowImplBase::contextMenuEvent(event);
        return;
    }
    MainMenus::OpenSystemMenu(*this, event->globalPos());
}
