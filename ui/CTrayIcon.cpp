#include "ui/CTrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ui/Attributes.h"
#include "ui/CPaintManagerUI.h"

namespace ui {
namespace {

std::optional<bool>& KnownHost() {
    static std::optional<bool> host;
    return host;
}

// The toolkit's own test for a StatusNotifierItem host, asked once like the toolkit asks it.
bool AskSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher"))
        return false;
    QDBusInterface watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", bus);
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

}  // namespace

bool CTrayIcon::StatusNotifierHost() {
    if (!KnownHost()) KnownHost() = AskSessionBus();
    return *KnownHost();
}

void CTrayIcon::AssumeStatusNotifierHost(std::optional<bool> host) { KnownHost() = host; }

CTrayIcon::CTrayIcon() {
    QPixmap empty(32, 32);
    empty.fill(Qt::transparent);
    blank_ = QIcon(empty);
}

CTrayIcon::~CTrayIcon() { DeleteTrayIcon(); }

bool CTrayIcon::CreateTrayIcon(WindowHandle owner, const QString& iconFile, const QString& tooltip,
                               unsigned callbackMessage) {
    QIcon icon(ResolveSkinPath(iconFile, CPaintManagerUI::GetResourcePath()));
    return CreateTrayIcon(owner, icon, tooltip, callbackMessage);
}

bool CTrayIcon::CreateTrayIcon(WindowHandle owner, const QIcon& icon, const QString& tooltip,
                               unsigned callbackMessage) {
    DeleteTrayIcon();
    StatusNotifierHost();  // asked before the toolkit picks its host, as the toolkit asks
    owner_ = owner;
    callback_ = callbackMessage;
    icon_ = icon;
    tray_ = std::make_unique<QSystemTrayIcon>(icon_);
    tray_->setToolTip(tooltip);
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                unsigned mouse = 0;
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        mouse = StatusNotifierHost() ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
                        break;
                    case QSystemTrayIcon::DoubleClick:
                        mouse = WM_LBUTTONDBLCLK;
                        break;
                    case QSystemTrayIcon::Context:
                        mouse = WM_RBUTTONUP;
                        break;
                    default:
                        return;
                }
                platform::PostMessage(owner_, callback_, 0, mouse);
            });
    shown_ = true;
    tray_->show();
    return true;
}

void CTrayIcon::DeleteTrayIcon() {
    if (!tray_) return;
    tray_->hide();
    tray_.reset();
    shown_ = false;
}

void CTrayIcon::SetShowIcon(bool show) {
    if (!tray_) return;
    shown_ = show;
    tray_->setIcon(show ? icon_ : blank_);
    if (!tray_->isVisible()) tray_->show();
}

void CTrayIcon::SetTooltipText(const QString& text) {
    if (tray_) tray_->setToolTip(text);
}

}  // namespace ui
