#include "engine/XScreen.h"

#include <X11/Xlib.h>

#include <memory>

namespace engine {
namespace {
struct DisplayClose {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
}  // namespace

std::optional<XScreen::Size> XScreen::RootSize(const std::string& display) {
    const std::unique_ptr<Display, DisplayClose> connection(
        XOpenDisplay(display.empty() ? nullptr : display.c_str()));
    if (!connection) return std::nullopt;
    XWindowAttributes root{};
    if (!XGetWindowAttributes(connection.get(), DefaultRootWindow(connection.get()), &root))
        return std::nullopt;
    return Size{root.width, root.height};
}

}  // namespace engine
