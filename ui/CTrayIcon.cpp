/*
 * Keeps each tray icon's state in its CTrayIcon and makes the QSystemTrayIcon only once a shared,
 * asynchronous session-bus question about a StatusNotifierItem host has an answer. One static
 * record holds the answer, whether a question is out, a generation counter and every live icon.
 * AskHost sends the question, HostAnswered stores the reply and calls Place on each icon, and
 * Place builds the toolkit icon for those the program created. AssumeStatusNotifierHost replaces
 * the answer and bumps the generation, so that late replies are dropped.
 */
#include "ui/CTrayIcon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
#include <vector>

#include "ui/Attributes.h"
#include "ui/CPaintManagerUI.h"

namespace ui {
namespace {

struct HostQuestion {
    std::optional<bool> host;  // the answer
    bool out = false;          // asked, not yet answered
    unsigned generation = 0;   // answers to an earlier question (before a test's word) are dropped
    std::vector<CTrayIcon*> icons;  // every icon, told when the answer comes
};

HostQuestion& Question() {
    static HostQuestion question;
    return question;
}

// NoReply and Timeout mean that no answer came in time. Any other error, such as no watcher on the
// bus, is taken as an answer of no host.
bool NotAnswered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
}

}  // namespace

// The toolkit's test for a StatusNotifierItem host, without its introspection of the watcher
// and without waiting: the watcher's property through the properties interface. No watcher on
// the bus is answered at once by the bus (an error), and means no host.
void CTrayIcon::AskHost() {
    HostQuestion& q = Question();
    // Only one question is out at a time, and it is not sent again until the answer is cleared.
    if (q.host || q.out) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus the answer is "no host" at once, so icons can still be placed as
        // plain tray icons.
        HostAnswered(false, q.generation);
        return;
    }
    QDBusMessage get =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    q.out = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), qApp);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher,
        [generation = q.generation](QDBusPendingCallWatcher* self) {
            self->deleteLater();
            const QDBusMessage reply = self->reply();
            if (NotAnswered(reply)) {
                HostAnswered(std::nullopt, generation);
                return;
            }
            bool host = false;
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                host = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant().toBool();
            HostAnswered(host, generation);
        });
}

void CTrayIcon::HostAnswered(std::optional<bool> host, unsigned generation) {
    HostQuestion& q = Question();
    if (generation != q.generation) return;
    q.out = false;
    q.host = host;
    if (!host.has_value()) {
        // A watcher that did not answer: asked again while an icon waits for it.
        if (std::any_of(q.icons.begin(), q.icons.end(),
                        [](const CTrayIcon* icon) { return icon->created_; }))
            AskHost();
        return;
    }
    // A copy of the list is walked, so icons added or removed while placing do not disturb the
    // loop.
    for (CTrayIcon* icon : std::vector<CTrayIcon*>(q.icons)) icon->Place();
}

bool CTrayIcon::StatusNotifierHost() {
    AskHost();
    // Returns false while the question is still out, as well as when the answer is "no host".
    return Question().host.value_or(false);
}

void CTrayIcon::AssumeStatusNotifierHost(std::optional<bool> host) {
    HostQuestion& q = Question();
    // Bumping the generation makes the reply to any question already out stale.
    ++q.generation;
    q.out = false;
    q.host = host;
    if (host)
        for (CTrayIcon* icon : std::vector<CTrayIcon*>(q.icons)) icon->Place();
}

CTrayIcon::CTrayIcon() {
    // A fully transparent 32x32 picture stands in for the icon while it is hidden.
    QPixmap empty(32, 32);
    empty.fill(Qt::transparent);
    blank_ = QIcon(empty);
    Question().icons.push_back(this);
    AskHost();  // early, so that the answer is in when the first icon is wanted
}

CTrayIcon::~CTrayIcon() {
    DeleteTrayIcon();
    // Removing the icon from the shared list means no later answer calls Place on a destroyed
    // object.
    std::erase(Question().icons, this);
}

bool CTrayIcon::CreateTrayIcon(WindowHandle owner, const QString& iconFile, const QString& tooltip,
                               unsigned callbackMessage) {
    QIcon icon(ResolveSkinPath(iconFile, CPaintManagerUI::GetResourcePath()));
    return CreateTrayIcon(owner, icon, tooltip, callbackMessage);
}

bool CTrayIcon::CreateTrayIcon(WindowHandle owner, const QIcon& icon, const QString& tooltip,
                               unsigned callbackMessage) {
    // Drops any earlier toolkit icon first, so that Place builds a new one with the new picture
    // and tooltip.
    DeleteTrayIcon();
    owner_ = owner;
    callback_ = callbackMessage;
    icon_ = icon;
    tooltip_ = tooltip;
    created_ = true;
    shown_ = true;
    AskHost();
    Place();
    return true;
}

void CTrayIcon::Place() {
    // `!Question().host` tests whether an answer has come, not what it is: a "no host" answer
    // still places the icon, as a plain tray icon.
    if (!created_ || tray_ || !Question().host) return;
    // The blank picture is used while the icon is hidden, so SetShowIcon later swaps pictures
    // instead of adding the icon.
    tray_ = std::make_unique<QSystemTrayIcon>(shown_ ? icon_ : blank_);
    tray_->setToolTip(tooltip_);
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                unsigned mouse = 0;
                switch (reason) {
                    case QSystemTrayIcon::Trigger:
                        // Under a StatusNotifierItem host a single click arrives as Trigger and is
                        // reported as the double click; under other hosts a Trigger is reported as
                        // the left button released.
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
    tray_->show();
}

void CTrayIcon::DeleteTrayIcon() {
    // Clearing created_ makes SetShowIcon, SetTooltipText and later bus answers ignore this icon
    // until CreateTrayIcon is called again.
    created_ = false;
    shown_ = false;
    if (!tray_) return;
    tray_->hide();
    tray_.reset();
}

void CTrayIcon::SetShowIcon(bool show) {
    if (!created_) return;
    shown_ = show;
    if (!tray_) return;
    tray_->setIcon(show ? icon_ : blank_);
    if (!tray_->isVisible()) tray_->show();
}

void CTrayIcon::SetTooltipText(const QString& text) {
    if (!created_) return;
    tooltip_ = text;
    if (tray_) tray_->setToolTip(text);
}

}  // namespace ui
