/*
 * Talks to the X server over the toolkit's own xcb connection, which Connection() looks up on each
 * call and which is null off xcb, so every function then returns early or gives an empty value.
 * Queries send a request and wait for its reply, which Own() frees with std::free. Requests that
 * change a window are followed by xcb_flush so they leave at once. DevicePointer pairs native
 * pointer events kept by Note() with the toolkit's later mouse events in Take(), and WhenOffScreen
 * polls IsOffScreen from a timer until every window is off the screen or the deadline passes.
 */
#include "ui/X11Window.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ui::x11 {
namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Only the first screen of the setup is used; nullptr when the server lists none.
const xcb_screen_t* Screen(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data : nullptr;
}

// xcb allocates replies with malloc, so they go back through std::free; a failed request yields a
// null owner that callers test.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

// winId() gives the top-level's native id, creating one if needed; a null widget maps to XCB_NONE.
xcb_window_t Native(QWidget* window) {
    return window ? static_cast<xcb_window_t>(window->window()->winId()) : XCB_NONE;
}

// Empty rectangles are dropped and the rest are narrowed to the protocol's 16-bit fields.
std::vector<xcb_rectangle_t> Rectangles(const QVector<QRect>& rects) {
    std::vector<xcb_rectangle_t> out;
    for (const QRect& r : rects)
        if (!r.isEmpty())
            out.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                           static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
    return out;
}

}  // namespace

bool Available() { return Connection() != nullptr; }

QSize RootSize() {
    xcb_connection_t* c = Connection();
    const xcb_screen_t* screen = c ? Screen(c) : nullptr;
    return screen ? QSize(screen->width_in_pixels, screen->height_in_pixels) : QSize();
}

QRect DeviceGeometry(QWidget* window) {
    xcb_connection_t* c = Connection();
    const xcb_screen_t* screen = c ? Screen(c) : nullptr;
    const xcb_window_t id = Native(window);
    if (!screen || id == XCB_NONE) return {};
    auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    // Geometry gives only the size; translating the window's origin (0,0) to the root gives its
    // place on the screen, which for a window inside a frame differs from geometry's x and y
    // relative to its parent.
    auto place = Own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, screen->root, 0, 0), nullptr));
    if (!geometry || !place) return {};
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

void SetDeviceGeometry(QWidget* window, const QRect& device) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = Native(window);
    if (!c || id == XCB_NONE || device.isEmpty()) return;
    // X reads the values in the order of the mask bits: x, y, width, height.
    const uint32_t values[] = {static_cast<uint32_t>(device.x()), static_cast<uint32_t>(device.y()),
                               static_cast<uint32_t>(device.width()),
                               static_cast<uint32_t>(device.height())};
    xcb_configure_window(c, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

namespace {
void Restack(QWidget* window, uint32_t mode) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = Native(window);
    if (!c || id == XCB_NONE) return;
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    xcb_flush(c);
}
}  // namespace

void Raise(QWidget* window) { Restack(window, XCB_STACK_MODE_ABOVE); }
void Lower(QWidget* window) { Restack(window, XCB_STACK_MODE_BELOW); }

void SetBackground(WId window, QRgb rgb) {
    xcb_connection_t* c = Connection();
    const auto id = static_cast<xcb_window_t>(window);
    if (!c || id == XCB_NONE) return;
    // Geometry is fetched only for the window's depth.
    auto geometry = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry) return;
    // A TrueColor pixel is the colour's bits; a 32-bit visual carries alpha on top.
    uint32_t pixel = rgb & 0xffffffu;
    // For example rgb 0x80336699 gives pixel 0x336699, or 0xff336699 on a depth-32 window.
    if (geometry->depth == 32) pixel |= 0xff000000u;
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &pixel);
    // Width and height 0 clear to the edges, so the new background shows now rather than at the
    // next exposure; exposures 0 asks for no Expose events.
    xcb_clear_area(c, 0, id, 0, 0, 0, 0);
    xcb_flush(c);
}

void SetShape(QWidget* window, const QVector<QRect>& bounding, const QVector<QRect>& input) {
    xcb_connection_t* c = Connection();
    const xcb_window_t id = Native(window);
    if (!c || id == XCB_NONE) return;
    const auto b = Rectangles(bounding);
    const auto i = Rectangles(input);
    // SO_SET replaces each region, so an empty bounding list likewise leaves nothing drawn.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id,
                         0, 0, static_cast<uint32_t>(b.size()), b.data());
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                         0, static_cast<uint32_t>(i.size()), i.data());
    xcb_flush(c);
}

bool IsOffScreen(WId window) {
    xcb_connection_t* c = Connection();
    const xcb_screen_t* screen = c ? Screen(c) : nullptr;
    if (!screen) return true;
    // Walks from the window up through its parents: any viewable window on the way counts as on
    // screen, while reaching the root or XCB_NONE without one counts as off.
    for (auto id = static_cast<xcb_window_t>(window); id != XCB_NONE && id != screen->root;) {
        auto attributes =
            Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
        if (!attributes) return true;  // gone
        if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return false;
        auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
        if (!tree) return true;
        id = tree->parent;
    }
    return true;
}

std::optional<QPoint> PointerEventPosition(const QByteArray& eventType, void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return std::nullopt;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent with SendEvent; masking it recognises those as well.
    switch (event->response_type & ~0x80) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
            // The three share their layout up to the positions.
            const auto* e = static_cast<const xcb_button_press_event_t*>(message);
            return QPoint(e->root_x, e->root_y);
        }
        case XCB_GE_GENERIC: {
            const auto* ge = static_cast<const xcb_ge_generic_event_t*>(message);
            if (ge->event_type != XCB_INPUT_BUTTON_PRESS &&
                ge->event_type != XCB_INPUT_BUTTON_RELEASE && ge->event_type != XCB_INPUT_MOTION)
                return std::nullopt;
            // Pointer events of XInput 2 (which the toolkit uses where the server has it) share
            // the button press layout; positions are 16.16 fixed point.
            const auto* e = static_cast<const xcb_input_button_press_event_t*>(message);
            // Shifting drops the fraction: root_x 0x00A58000, which is 165.5, gives 165.
            return QPoint(static_cast<int>(e->root_x >> 16), static_cast<int>(e->root_y >> 16));
        }
        default:
            return std::nullopt;
    }
}

void DevicePointer::Note(const QByteArray& eventType, void* message) {
    // Only pointer events are kept; on the 257th pending one the oldest 128 go, leaving 129.
    if (const auto p = PointerEventPosition(eventType, message)) {
        pending_.push_back(*p);
        // Events the toolkit drops never find their mouse event; keep the list short.
        if (pending_.size() > 256) pending_.erase(pending_.begin(), pending_.begin() + 128);
    }
}

QPoint DevicePointer::Take(const QPointF& logicalGlobal, double scale) {
    for (size_t i = 0; i < pending_.size(); ++i) {
        const QPoint p = pending_[i];
        // A native position matches when, divided by scale, it lies within one logical pixel on
        // both axes: device 301 at scale 1.5 is 200.67, matching logical 200 or 201.
        if (std::abs(p.x() / scale - logicalGlobal.x()) <= 1.0 &&
            std::abs(p.y() / scale - logicalGlobal.y()) <= 1.0) {
            // Entries older than the match go with it, treated as events whose mouse events never
            // came, so the next Take starts after this one.
            pending_.erase(pending_.begin(), pending_.begin() + long(i) + 1);
            return p;
        }
    }
    // No match: the logical position is scaled and rounded, so 200.4 at 1.5 gives 301.
    return QPoint(qRound(logicalGlobal.x() * scale), qRound(logicalGlobal.y() * scale));
}

bool CompositorRunning() {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    int screenNumber = 0;
    // The screen number is what follows the last '.', only when that dot comes after the last ':';
    // ":0.1" gives 1, while dots in a host name before the colon leave 0.
    if (const char* display = std::getenv("DISPLAY"))
        if (const char* dot = std::strrchr(display, '.'); dot && dot > std::strrchr(display, ':'))
            screenNumber = std::atoi(dot + 1);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    // The second argument 1 means the atom is not created; a name nobody interned gives XCB_NONE,
    // and then nothing can own it.
    auto atom = Own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom || atom->atom == XCB_NONE) return false;
    auto owner =
        Own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void WhenOffScreen(QObject* context, const QVector<QPointer<QWidget>>& windows, int deadlineMs,
                   std::function<void()> then) {
    // The list is captured by value, and its QPointers are checked as they stand at each look.
    auto allGone = [windows] {
        for (const QPointer<QWidget>& w : windows)
            if (w && w->internalWinId() && !IsOffScreen(w->internalWinId())) return false;
        return true;
    };
    // Here then() runs before WhenOffScreen returns; on the polled path it runs later from the
    // event loop.
    if (!Available() || allGone()) {
        then();
        return;
    }
    // A few milliseconds between looks: an unmap is done within a round trip or two, or, under a
    // window manager, once it has taken its frame away.
    auto* timer = new QTimer(context);
    timer->setInterval(4);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, context,
                     [timer, clock, deadlineMs, allGone, then = std::move(then)] {
                         // Ends once all are off or deadlineMs has elapsed, e.g. about 25 looks
                         // for 100 ms; deleteLater waits because this runs inside the timer's own
                         // signal.
                         if (!allGone() && clock->elapsed() < deadlineMs) return;
                         timer->stop();
                         timer->deleteLater();
                         then();
                     });
    timer->start();
}

}  // namespace ui::x11
