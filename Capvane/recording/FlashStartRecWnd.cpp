/*
 * Shows three numbers a second apart, counting down from 3 or up from 1 by the countdown setting,
 * then closes with IDOK; Escape closes it with IDCANCEL.
 */
#include "recording/FlashStartRecWnd.h"

#include <QKeyEvent>

#include "settings/SettingsStore.h"

void FlashStartRecWnd::InitWindow() {
    // With the countdown on, the ticks show 2, then 1, then close; with it off they show 2, then
    // 3, then close.
    Show(SettingsStore().GetCountdown() != "0" ? 3 : 1);
    SetTimer(kTimerTick, 1000);
}

void FlashStartRecWnd::Show(int value) {
    counter_ = value;
    FindControl("flashtickcount").SetText(QString::number(value));
}

ui::LRESULT FlashStartRecWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam,
                                                  bool& handled) {
    // Only this window's own tick is handled; every other message is left unhandled.
    handled = message == ui::WM_TIMER && wParam == kTimerTick;
    if (!handled) return 0;
    if (SettingsStore().GetCountdown() != "0") {
        if (counter_ > 1)
            Show(counter_ - 1);
        else
            Close(ui::IDOK);
    } else {
        if (counter_ < 3)
            Show(counter_ + 1);
        else
            Close(ui::IDOK);
    }
    return 0;
}

void FlashStartRecWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close(ui::IDCANCEL);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
