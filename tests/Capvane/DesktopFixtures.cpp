/*
 * Runs and probes the test display's desktop, each probe over a short-lived X connection of its
 * own. Present asks whether a window manager's check window or the tray selection's owner exists.
 * DesktopProgram starts openbox or trayer and polls Present until it answers. InputGrabbed tries
 * grabs of its own to learn whether another client holds the input. UrlCatcher routes the
 * addresses Qt is asked to open to its Open slot. Each probe disconnects before it returns, so
 * nothing it asked the server for outlives the call.
 */
#include "DesktopFixtures.h"

#include <xcb/xcb.h>

#include <QDesktopServices>
#include <QTest>
#include <cstdlib>
#include <cstring>

namespace apptest {
namespace {

// The atom is interned with only_if_exists at 0, so the server makes it when it is missing; the
// result is XCB_NONE only when no reply comes.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// The display has a window manager (its check window on the root) or a tray (the selection's
// owner).
bool Present(DesktopProgram::Kind kind) {
    // A failed connection must still be disconnected, and it counts as absent.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    bool present = false;
    if (kind == DesktopProgram::Kind::kTray) {
        auto* owner = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, Atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr);
        present = owner && owner->owner != XCB_NONE;
        std::free(owner);
    } else {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* prop =
            xcb_get_property_reply(c,
                                   xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                                                    XCB_ATOM_WINDOW, 0, 1),
                                   nullptr);
        // The check property is asked for as one 32-bit unit, so one that holds a window id reads
        // back as 4 bytes; a missing property reads back as 0.
        present = prop && xcb_get_property_value_length(prop) == 4;
        std::free(prop);
    }
    xcb_disconnect(c);
    return present;
}

}  // namespace

bool InputGrabbed() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* pointer = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    auto* keyboard = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // Both grabs must be refused as taken. A grab of ours that succeeds means nobody else holds
    // that device.
    const bool grabbed = pointer && pointer->status == XCB_GRAB_STATUS_ALREADY_GRABBED &&
                         keyboard && keyboard->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    std::free(pointer);
    std::free(keyboard);
    // Whatever we took goes with the connection.
    xcb_disconnect(c);
    return grabbed;
}

bool Xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

DesktopProgram::DesktopProgram(Kind kind) {
    if (kind == Kind::kWindowManager)
        process_.start("openbox", {"--sm-disable"});
    else
        process_.start("trayer",
                       {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                        "120", "--heighttype", "pixel", "--height", "32", "--transparent", "false",
                        "--tint", "0x303030", "--SetDockType", "true"});
    // The program gets up to 250 checks 20 ms apart, about 5 s, to take its place. Started() stays
    // false if it never does, or if the process never started.
    if (!process_.waitForStarted(5000)) return;
    for (int i = 0; i < 250 && !started_; ++i) {
        started_ = Present(kind);
        if (!started_) QTest::qWait(20);
    }
}

DesktopProgram::~DesktopProgram() {
    // The program is asked to end first and killed only if it is still running after 3 s.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

UrlCatcher::UrlCatcher() {
    // Qt calls the slot named "Open" with each address of these schemes that
    // QDesktopServices::openUrl is given.
    QDesktopServices::setUrlHandler("http", this, "Open");
    QDesktopServices::setUrlHandler("https", this, "Open");
    // Caught too, so that an address the program should refuse never reaches the desktop.
    QDesktopServices::setUrlHandler("file", this, "Open");
}

UrlCatcher::~UrlCatcher() {
    // The handlers are removed again, so no later address reaches a handler whose object is gone.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

}  // namespace apptest
