/*
 * Hosts the camera preview. Make creates the window and turns its host control into a native X
 * window. TurnOn and TurnOff ask the facade to open or close the camera. The engine answers with
 * kMsgOpened or kMsgClosed in HandleCustomMessage, which shows or hides the window against on_,
 * the state last asked for.
 */
#include "camera/CameraWnd.h"

#include <QGuiApplication>
#include <QScreen>

#include "recording/CDrRecordingSetting.h"
#include "ui/X11Window.h"

void MakeForeignPictureHost(QWidget* widget) {
    // A null widget leaves nothing to prepare, as when the skin lacks the control.
    if (!widget) return;
    widget->setAttribute(Qt::WA_NativeWindow);
    widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
    widget->setAttribute(Qt::WA_PaintOnScreen);
    widget->setAttribute(Qt::WA_NoSystemBackground);
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setUpdatesEnabled(false);
    // Until the camera draws, and wherever it does not, the host shows the preview pane's colour
    // rather than what was last over it (a message box, another window).
    ui::x11::SetBackground(widget->winId(), kPictureHostBackground);
}

bool CameraWnd::Make() {
    if (!Create(nullptr, QStringLiteral("摄像头"),
                ui::UI_WNDSTYLE_FRAME | ui::UI_WNDSTYLE_TOPMOST | ui::UI_WNDSTYLE_TOOL |
                    ui::UI_WNDSTYLE_NOACTIVATE))
        return false;
    MakeForeignPictureHost(FindControl("camerahost").Widget());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // right() and bottom() are inclusive, hence the +1. For example, a work area 1920 wide and
        // a window 320 wide give x = 1919 + 1 − 320 = 1600.
        move(area.right() + 1 - width(), area.bottom() + 1 - height());
    }
    return true;
}

std::uintptr_t CameraWnd::HostWindow() const {
    QWidget* host = FindControl("camerahost").Widget();
    return host ? static_cast<std::uintptr_t>(host->winId()) : 0;
}

void CameraWnd::TurnOn(CDrRecordingSetting& facade, Answer answer) {
    // A second TurnOn, while on or while its open is still pending, is ignored and keeps the first
    // answer callback.
    if (on_) return;
    on_ = true;
    answer_ = std::move(answer);
    facade.ShowCameraWindow(HostWindow(), {GetHWND(), kMsgOpened});
    ++turns_;
}

void CameraWnd::TurnOff(CDrRecordingSetting& facade) {
    if (!on_) return;
    on_ = false;
    ++turns_;
    facade.CloseCameraWindow({GetHWND(), kMsgClosed});
}

ui::LRESULT CameraWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                           bool& handled) {
    handled = message == kMsgOpened || message == kMsgClosed;
    if (!handled) return 0;
    // The engine's code rides in wParam as a signed value; 0 or above means the camera opened.
    const int result = static_cast<int>(static_cast<ui::LParam>(wParam));
    if (message == kMsgOpened) {
        if (!on_) return 0;  // turned off meanwhile: its close follows
        if (result >= 0) {
            ShowWindow(true, false);
        } else {
            // A failed open leaves the window hidden and lets TurnOn be tried again.
            on_ = false;
        }
        if (answer_) answer_(result, static_cast<int>(lParam));
    } else if (!on_) {
        // If a TurnOn came after the close was asked, the window stays up.
        ShowWindow(false);  // the preview's window is gone now
    }
    return 0;
}
