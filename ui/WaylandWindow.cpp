#include "ui/WaylandWindow.h"

#include <wayland-client.h>

#include <QGuiApplication>
#include <QTimer>

namespace ui::wayland {

namespace {

// Qt's own connection is out of reach, so the round trips go over one of ours. The compositor
// handles, in one pass of its loop, every client with requests waiting; so once the answer to a
// second round trip has come, a pass that began after our first request has ended, and Qt's
// requests, written before it, have been handled.
void RoundTrips() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return;
    if (wl_display_roundtrip(display) >= 0) wl_display_roundtrip(display);
    wl_display_disconnect(display);
}

}  // namespace

bool Active() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void WhenCaughtUp(QObject* context, std::function<void()> then) {
    // Qt writes its requests out when its event loop is about to wait: a turn of it comes first.
    QTimer::singleShot(4, context, [then = std::move(then)] {
        if (Active()) RoundTrips();
        then();
    });
}

}  // namespace ui::wayland
