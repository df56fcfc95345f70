#pragma once
// The recorder's icon in the notification area while a recording is on, and its menu.
//
// Each start shows it: the recording picture, or the program icon for a sound recording, with
// the program's title as tooltip and its clicks posted to the main window as its kMsgTray
// (9217). The main window's timer kTimerBlink (10) blinks it (the picture and a blank by turns)
// while recording; paused it is steady and its tooltip says so; at stop it goes. It is the
// program's only icon during a recording (the recording bar has none of its own). A right click
// opens the tray menu
// ("MenuTray.xml", class "TrayWnd", title "托盘"): a top-most pop-up whose bottom-right corner sits
// 15 px left of and 15 px above the cursor, kept on the screen; its items reach the main window as
// menu commands (1027, MainMenus). A left double click (a StatusNotifierItem host's one activation)
// shows or hides the main window. A desktop without a tray loses only the icon. UI thread only.

#include <QPoint>

#include "ui/CTrayIcon.h"
#include "ui/UiDefs.h"

namespace ui {
class CMenuWnd;
class WindowImplBase;
}  // namespace ui

// What the tray needs of the program around it: the state its menu shows, and the window its
// double click shows or hides.
class TrayHost {
  public:
    virtual ~TrayHost() = default;
    // RecordingControls' states: idle, paused, recording.
    virtual int RecordState() const = 0;
    // A start is under way (its checks, countdown or the engine starting it).
    virtual bool IsStarting() const = 0;
    virtual void ShowOrHide() = 0;
};

class MainTray {
  public:
    // The main window's message the icon's clicks arrive as, and its timer that blinks the icon.
    static constexpr unsigned kMsgTray = 9217;
    static constexpr unsigned kTimerBlink = 10;
    static constexpr int kBlinkMs = 1000;
    // The menu's bottom-right corner from the cursor, up and to the left.
    static constexpr int kMenuOffset = 15;

    // `window` receives the icon's messages and owns the blink timer.
    MainTray(ui::WindowImplBase& window, TrayHost& host);

    // A recording started: the recording picture, or the program icon for sound only, blinking.
    void Start(bool soundOnly);
    // Paused: steady. Resumed: blinking again.
    void Hold();
    void Resume();
    // Stopped: the icon goes.
    void Remove();
    // Timer 10.
    void Blink();
    // The icon's callback message; `mouse` is its lParam.
    void OnCallback(ui::LParam mouse);
    ui::CMenuWnd* OpenMenu(const QPoint& cursor);

    const ui::CTrayIcon& Icon() const { return icon_; }
    // The picture files standing for the program icon (106) and the recording picture (107).
    static const char* const kProgramIcon;
    static const char* const kRecordingIcon;

  private:
    ui::WindowImplBase& window_;
    TrayHost& host_;
    ui::CTrayIcon icon_;
};
