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

namespace ui::x11 {

bool Available();

// The root window's size in device pixels; empty without X.
QSize RootSize();

// The top-level window's rectangle on the root window, in device pixels (made native if needed).
QRect DeviceGeometry(QWidget* window);
// Places the window's native window there, as the X server will have it.
void SetDeviceGeometry(QWidget* window, const QRect& device);
// Raises the window above its siblings on the root window.
void Raise(QWidget* window);

// The SHAPE regions, in device pixels relative to the window: what is drawn (bounding) and what
// takes the pointer (input). An empty input list lets every click through.
void SetShape(QWidget* window, const QVector<QRect>& bounding, const QVector<QRect>& input);

// True when the X server has the window off the screen: neither it nor any ancestor below the
// root (a window manager's frame) is viewable. True too for a window that has no native window.
bool IsOffScreen(WId window);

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
