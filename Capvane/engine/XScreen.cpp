/*
 * Opens a short-lived X connection only to read the current size of a display's root window,
 * selected by the screen number in the display name; unique_ptr deleters free the connection and
 * the reply on every path.
 */
#include "engine/XScreen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace engine {
namespace {
struct ConnectionEnd {
    // Runs for an error connection as well, since xcb_connect returns an object either way.
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
}  // namespace

std::optional<XScreen::Size> XScreen::RootSize(const std::string& display) {
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, ConnectionEnd> connection(
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber));
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    // A screen number past the display's screens gives nothing.
    if (!it.rem) return std::nullopt;
    // The root's current size (a resize through RandR changes it, not the setup's record).
    const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(connection.get(), it.data->root);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> root(
        xcb_get_geometry_reply(connection.get(), cookie, nullptr), &std::free);
    if (!root) return std::nullopt;
    return Size{root->width, root->height};
}

}  // namespace engine
