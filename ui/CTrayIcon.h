#pragma once
// The program's icon in the desktop's notification area. Clicks reach the owner window as its
// callback message, posted with wParam 0 and lParam the mouse message (WM_LBUTTONUP,
// WM_LBUTTONDBLCLK, WM_RBUTTONUP).
//
// Two kinds of tray host exist. An XEmbed tray (trayer, stalonetray, older panels) passes the
// clicks on as they are. A StatusNotifierItem host (the panels of most current desktops) turns a
// left click, or a double click, into one "activate" request: it is reported as the double
// click, the icon's one action. The host is the one the toolkit chose for the program's first
// tray icon.
//
// Hiding and showing (the recording blink) swap the picture for a blank one and back: the icon
// keeps its place in the tray, where removing and adding it would move it about or lose it. A
// desktop without a tray is no error: the state is kept, and the icon appears if a tray comes
// later.
//
// Whether a StatusNotifierItem host is there is asked of the session bus without waiting for
// the answer (a watcher may take up to the bus's 25 s to answer, or never do). The toolkit's
// icon is made only once that answer is in: the toolkit asks the watcher the same question,
// waiting, when its first icon is made. Until then the icon is kept as the program set it, and a
// watcher that does not answer is asked again. UI thread only.

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "ui/UiDefs.h"

class QSystemTrayIcon;

namespace ui {

class CTrayIcon : public QObject {
    Q_OBJECT
  public:
    CTrayIcon();
    ~CTrayIcon() override;

    // (Re)creates the icon, shown (in the tray once the bus has answered). `icon` may be a picture
    // file (relative to the skin folder).
    bool CreateTrayIcon(WindowHandle owner, const QIcon& icon, const QString& tooltip,
                        unsigned callbackMessage);
    bool CreateTrayIcon(WindowHandle owner, const QString& iconFile, const QString& tooltip,
                        unsigned callbackMessage);
    void DeleteTrayIcon();
    bool IsCreated() const { return created_; }

    void SetShowIcon(bool show);
    void ShowIcon() { SetShowIcon(true); }
    void HideIcon() { SetShowIcon(false); }
    // The shown state the program set, whether or not the desktop has a tray.
    bool IsVisible() const { return created_ && shown_; }

    void SetTooltipText(const QString& text);

    // The toolkit's icon (for tests and the desktop integration); nullptr when not created,
    // or while the bus has not answered.
    QSystemTrayIcon* NativeIcon() const { return tray_.get(); }

    // Whether icons are hosted as StatusNotifierItems, as far as the session bus has answered
    // (false until it has; the question is sent if it was not). `host` replaces the answer
    // (tests); nullopt forgets it, and the bus is asked again.
    static bool StatusNotifierHost();
    static void AssumeStatusNotifierHost(std::optional<bool> host);

  private:
    // Sends the question unless it is out or answered.
    static void AskHost();
    static void HostAnswered(std::optional<bool> host, unsigned generation);
    // Makes the toolkit's icon when the program has one and the bus has answered.
    void Place();

    std::unique_ptr<QSystemTrayIcon> tray_;
    QIcon icon_;
    QIcon blank_;
    QString tooltip_;
    WindowHandle owner_ = 0;
    unsigned callback_ = 0;
    bool created_ = false;
    bool shown_ = false;
};

}  // namespace ui
