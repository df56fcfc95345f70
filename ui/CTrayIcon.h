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
// later. UI thread only.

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

    // (Re)creates the icon, shown. `icon` may be a picture file (relative to the skin folder).
    bool CreateTrayIcon(WindowHandle owner, const QIcon& icon, const QString& tooltip,
                        unsigned callbackMessage);
    bool CreateTrayIcon(WindowHandle owner, const QString& iconFile, const QString& tooltip,
                        unsigned callbackMessage);
    void DeleteTrayIcon();
    bool IsCreated() const { return tray_ != nullptr; }

    void SetShowIcon(bool show);
    void ShowIcon() { SetShowIcon(true); }
    void HideIcon() { SetShowIcon(false); }
    // The shown state the program set, whether or not the desktop has a tray.
    bool IsVisible() const { return tray_ && shown_; }

    void SetTooltipText(const QString& text);

    // The toolkit's icon (for tests and the desktop integration); nullptr when not created.
    QSystemTrayIcon* NativeIcon() const { return tray_.get(); }

    // Whether icons are hosted as StatusNotifierItems; `host` replaces what the session bus
    // says (tests), nullopt asks it again.
    static bool StatusNotifierHost();
    static void AssumeStatusNotifierHost(std::optional<bool> host);

  private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    QIcon icon_;
    QIcon blank_;
    WindowHandle owner_ = 0;
    unsigned callback_ = 0;
    bool shown_ = false;
};

}  // namespace ui
