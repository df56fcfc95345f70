/*
 * Keeps the tray icon in step with the recording: Start creates it and starts blinking, Hold stops
 * the blink timer and marks the tooltip paused, Resume restores both, and Remove kills the timer
 * and deletes the icon. The blink timer belongs to the main window, which calls Blink on each tick
 * and passes the icon's clicks to OnCallback.
 */
#include "desktop/MainTray.h"

#include <QCursor>

#include "recording/RecordingControls.h"
#include "ui/CMenuWnd.h"
#include "ui/WindowImplBase.h"

const char* const MainTray::kProgramIcon = "img/logo.svg";
const char* const MainTray::kRecordingIcon = "img/tray_recording.svg";

MainTray::MainTray(ui::WindowImplBase& window, TrayHost& host) : window_(window), host_(host) {}

namespace {
const QString kTitle = QStringLiteral("Quillo录屏软件");
}

void MainTray::Start(bool soundOnly) {
    icon_.CreateTrayIcon(window_.GetHWND(),
                         QString::fromLatin1(soundOnly ? kProgramIcon : kRecordingIcon), kTitle,
                         kMsgTray);
    Resume();
}

void MainTray::Hold() {
    window_.KillTimer(kTimerBlink);
    // Shown before the timer stops would matter: a pause caught on the blank phase still leaves
    // the picture visible.
    icon_.ShowIcon();
    // A steady icon alone does not say why it stopped blinking.
    icon_.SetTooltipText(kTitle + QStringLiteral(" - 已暂停"));
}

void MainTray::Resume() {
    icon_.SetTooltipText(kTitle);
    icon_.ShowIcon();
    window_.SetTimer(kTimerBlink, kBlinkMs);
}

void MainTray::Remove() {
    window_.KillTimer(kTimerBlink);
    icon_.DeleteTrayIcon();
}

// Each tick flips between the picture and the blank.
void MainTray::Blink() { icon_.SetShowIcon(!icon_.IsVisible()); }

void MainTray::OnCallback(ui::LParam mouse) {
    if (mouse == ui::WM_RBUTTONUP)
        OpenMenu(QCursor::pos());
    else if (mouse == ui::WM_LBUTTONDBLCLK)
        host_.ShowOrHide();
}

ui::CMenuWnd* MainTray::OpenMenu(const QPoint& cursor) {
    ui::CMenuWnd::Options options;
    options.className = "TrayWnd";
    options.title = QStringLiteral("托盘");
    options.anchor = ui::CMenuWnd::Anchor::kBottomRight;
    options.topMost = true;
    ui::CMenuWnd* menu = ui::CMenuWnd::CreateMenu(
        window_.GetHWND(), cursor - QPoint(kMenuOffset, kMenuOffset), "MenuTray.xml", options);
    if (!menu) return nullptr;
    // What does not apply now is greyed: the menu opens whatever the state.
    const int state = host_.RecordState();
    menu->SetItemEnabled("traypauserec", state == RecordingControls::kRecording);
    menu->SetItemEnabled("traycontinuerec", state == RecordingControls::kPaused);
    // Stop is also offered while a start is under way, before the state leaves idle.
    menu->SetItemEnabled("traystoprec", state != RecordingControls::kIdle || host_.IsStarting());
    return menu;
}
