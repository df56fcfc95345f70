#pragma once
// What the region windows and the start path need from the X server itself, beyond what the
// toolkit says: geometry in device pixels of the root window (the toolkit's is logical and
// rounded), SHAPE regions for drawing and input, whether a window is really off the screen,
// and whether a compositing manager runs. Every call is one round trip at most; on a platform
// other than xcb (offscreen tests) each answers as if nothing were there (Available() false).
// UI thread only.

#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace ui::x11 {

bool Available();

// The root window's size in device pixels; empty without X.
QSize RootSize();

// The top-level window's rectangle on the root window, in device pixels (made native if needed).
QRect DeviceGeometry(QWidget* window);
// Places the window's native window there, as the X server will have it.
void SetDeviceGeometry(QWidget* window, const QRect& device);
// Raises (lowers) the window above (below) its siblings on the root window.
void Raise(QWidget* window);
void Lower(QWidget* window);

// Has the X server fill the native window `window` with `rgb` wherever nobody draws, now and after
// every exposure: a window the toolkit never paints (a host another library draws into) would
// otherwise keep whatever was on the screen over it.
void SetBackground(WId window, QRgb rgb);

// The SHAPE regions, in device pixels relative to the window: what is drawn (bounding) and what
// takes the pointer (input). An empty input list lets every click through.
void SetShape(QWidget* window, const QVector<QRect>& bounding, const QVector<QRect>& input);

// True when the X server has the window off the screen: neither it nor any ancestor below the
// root (a window manager's frame) is viewable. True too for a window that has no native window.
bool IsOffScreen(WId window);

// The pointer's position on the root window, in device pixels, carried by a native event of the
// window (a button press or release or a motion, core or XInput 2), or nullopt for any other
// event. The toolkit's positions are logical and, at a fractional scale, rounded to whole
// logical pixels; pixel-exact windows take the position from here (QWidget::nativeEvent).
std::optional<QPoint> PointerEventPosition(const QByteArray& eventType, void* message);

// Device positions of a window's pointer events. The native events of a batch all arrive before
// the toolkit delivers their mouse events, so Note() keeps them in order and Take() hands each
// mouse event the oldest one that rounds to its logical position (without X, or when none
// matches: the logical position scaled).
class DevicePointer {
  public:
    void Note(const QByteArray& eventType, void* message);
    QPoint Take(const QPointF& logicalGlobal, double scale);

  private:
    std::vector<QPoint> pending_;
};

// A compositing manager holds the selection _NET_WM_CM_S<screen>: translucent windows blend.
bool CompositorRunning();

}  // namespace ui::x11

namespace ui::x11 {

// Runs `then` once the X server has every one of `windows` off the screen (IsOffScreen; windows
// that are gone or never made count as off), polling without blocking the event loop, or after
// `deadlineMs` whatever their state. `context` going first cancels it. Without X: at once.
void WhenOffScreen(QObject* context, const QVector<QPointer<QWidget>>& windows, int deadlineMs,
                   std::function<void()> then);

}  // namespace ui::x11
