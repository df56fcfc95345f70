#pragma once
// The camera preview beside the recorded screen (the camera combos of the game, full-screen and
// region pages): 320 × 240 at the bottom right of the work area, top-most, never focused. The
// preview draws into a native X window inside it ("camerahost"), so a screen recording has the
// camera in its corner.
//
// TurnOn opens the camera the engine finds (ShowCameraWindow) and shows the window once the
// camera is open; TurnOff closes the camera and hides the window only once the preview's own
// window is gone (the engine answers by message; nothing waits). Made once by the main window.

#include <QRgb>
#include <functional>

#include "ui/WindowImplBase.h"

class CDrRecordingSetting;

class CameraWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kMsgOpened = ui::WM_USER + 0x120;
    static constexpr unsigned kMsgClosed = ui::WM_USER + 0x121;
    // The engine's answer to TurnOn: 0, or its code and last error.
    using Answer = std::function<void(int result, int lastError)>;

    QString GetWindowClassName() const override { return "CameraWnd"; }
    QString GetSkinFile() const override { return "CameraWnd.xml"; }

    // Creates the window, hidden, at its place.
    bool Make();
    void TurnOn(CDrRecordingSetting& facade, Answer answer);
    void TurnOff(CDrRecordingSetting& facade);
    // On, or being turned on.
    bool IsOn() const { return on_; }
    // The X window the preview draws into.
    std::uintptr_t HostWindow() const;

  protected:
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;

  private:
    Answer answer_;
    bool on_ = false;
    unsigned turns_ = 0;  // a late answer to an earlier turn changes nothing
};

// Makes `widget` a native X window the toolkit never paints (a picture from elsewhere fills it);
// the X server keeps what nothing draws in kPictureHostBackground, the preview skin's colour.
constexpr QRgb kPictureHostBackground = 0x1f2329;
void MakeForeignPictureHost(QWidget* widget);
