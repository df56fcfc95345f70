#include "ui/DesktopServices.h"

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace ui {

namespace {

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Starts xdg-open with `url` and watches its first moments from the event loop.
bool Launch(const QString& url, DesktopServices::Failed failed) {
    const std::string xdgOpen = platform::FindInPath("xdg-open");
    if (xdgOpen.empty()) return false;
    auto child = std::make_shared<platform::Process>();
    platform::ProcessOptions options;
    options.pipeInput = false;
    options.captureOutput = false;
    options.deathSignal = 0;  // the application it starts may be it, and outlives us
    if (child->Start(xdgOpen, {url.toStdString()}, options) != 0) return false;
    auto* timer = new QTimer(qApp);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, child, clock, failed] {
        if (!child->IsRunning()) {
            timer->deleteLater();
            if (child->ExitCode() != 0 && failed) failed();
        } else if (clock.elapsed() >= DesktopServices::kLaunchPatienceMs) {
            timer->deleteLater();
            child->Release();
        }
    });
    timer->start(20);
    return true;
}

}  // namespace

QString DesktopServices::FileUrl(const std::string& path) {
    // Slashes and the URL's sub-delimiters stay as they are, as a URL of a local file keeps them.
    const std::string absolute = Absolute(path);
    const QByteArray bytes(absolute.data(), qsizetype(absolute.size()));
    return QStringLiteral("file://") +
           QString::fromLatin1(bytes.toPercentEncoding("/!$&'()*+,;=:@"));
}

bool DesktopServices::OpenWithSystem(const std::string& path, Failed failed) {
    if (path.empty()) return false;
    return Launch(FileUrl(path), std::move(failed));
}

bool DesktopServices::ShowInFolder(const std::string& path, Failed failed) {
    if (path.empty()) return false;
    const std::string file = Absolute(path);
    const std::string folder = file.substr(0, std::max<std::size_t>(file.rfind('/'), 1));
    // Our own connection, so that a session bus that was not there before is found now.
    const QString name = QStringLiteral("capvane-desktop");
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return OpenWithSystem(folder, std::move(failed));
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{FileUrl(file)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, failed](QDBusPendingCallWatcher* self) {
                         self->deleteLater();
                         // No file manager on the bus (or none that answers): the folder at
                         // least.
                         if (self->isError() && !OpenWithSystem(folder, failed) && failed)
                             failed();
                     });
    return true;
}

}  // namespace ui
