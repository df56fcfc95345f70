/*
 * Runs the floating recording bar. Open creates and places it; InitWindow checks the skin's
 * controls and starts a one-second clock tick and a half-second hover tick. Clicks and custom
 * messages act on RecordingControls. The clock tick redraws the time and refreshes the buttons
 * when the state differs from the one shownState_ last saw. The hover tick shows the bar only
 * while the pointer is over it, until kMsgPin stops that tick.
 */
#include "recording/MediaControl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "app/MsgMessageBox.h"

bool MediaControl::Open() {
    if (!Create(nullptr, QString(),
                ui::UI_WNDSTYLE_DIALOG | ui::UI_WNDSTYLE_TOPMOST | ui::UI_WNDSTYLE_TOOL |
                    ui::UI_WNDSTYLE_NOACTIVATE))
        return false;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred across the primary screen and 10 pixels below its top: a 400-wide bar on a
        // 1920-wide screen at x 0 goes to x 760.
        move(area.x() + (area.width() - width()) / 2, area.y() + 10);
    }
    ApplyHoverRule();
    return true;
}

void MediaControl::InitWindow() {
    // When any of these is missing, no timer starts and Notify ignores every click.
    working_ = FindControl("mcbtnplay") && FindControl("mcbtnpause") && FindControl("mclblperiod");
    if (!working_) {
        MsgMessageBox(this, QStringLiteral("获取控件失败"), QString()).ShowModal();
        return;
    }
    SetTimer(kTimerPeriod, 1000);
    SetTimer(kTimerHover, 500);
    ShowTime();
    Refresh();
}

void MediaControl::OnFinalMessage() { deleteLater(); }

void MediaControl::Refresh() {
    shownState_ = controls_.RecordState();
    const bool paused = shownState_ == RecordingControls::kPaused;
    FindControl("mcbtnplay").SetVisible(paused);
    FindControl("mcbtnpause").SetVisible(!paused);
}

void MediaControl::ShowTime() {
    FindControl("mclblperiod").SetText(RecordedTimeText(controls_.RecordedMs()));
}

void MediaControl::ApplyHoverRule() {
    // While idle, the bar's visibility is left as it is.
    if (controls_.RecordState() == RecordingControls::kIdle) return;
    const bool over = frameGeometry().contains(QCursor::pos());
    if (over != isVisible()) ShowWindow(over, false);
}

void MediaControl::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click" || !working_) return;
    const QString name = msg.pSender.GetName();
    if (name == QLatin1String("minbtnsss")) {
        // Back to showing only under the pointer.
        ShowWindow(false);
        SetTimer(kTimerHover, 500);
    } else if (name == QLatin1String("mcbtnplay")) {
        controls_.ResumeActive();
    } else if (name == QLatin1String("mcbtnpause")) {
        controls_.PauseActive();
    } else if (name == QLatin1String("mcbtnstop")) {
        // The owner closes the bar as part of the stop; this one is gone with it.
        QPointer<MediaControl> self(this);
        // StopActive may have the owner close and delete this bar; the QPointer is null then, so
        // only a surviving bar hides and closes itself.
        controls_.StopActive(true);
        if (!self) return;
        ShowWindow(false);
        Close();
    } else if (name == QLatin1String("mcclose")) {
        Close();
    }
}

ui::LRESULT MediaControl::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam,
                                              bool& handled) {
    handled = true;
    switch (message) {
        case kMsgRefresh:
            Refresh();
            return 0;
        case kMsgPin:
            // kMsgPin toggles: a visible bar hides and goes back to the hover rule; a hidden one
            // stops the hover tick and stays shown.
            if (isVisible()) {
                ShowWindow(false);
                SetTimer(kTimerHover, 500);
            } else {
                KillTimer(kTimerHover);
                ShowWindow(true, false);
            }
            return 0;
        case ui::WM_TIMER:
            if (wParam == kTimerPeriod) {
                ShowTime();
                // A state change that came without kMsgRefresh is still picked up within a second.
                if (controls_.RecordState() != shownState_) Refresh();
            } else if (wParam == kTimerHover) {
                ApplyHoverRule();
            }
            return 0;
        default:
            handled = false;
            return 0;
    }
}
