/*
 * Runs a full-screen region picker. Make creates the override window once, and ShowRegionSelector
 * covers the screen, grabs pointer and keyboard and paints the dimmed desktop. A left drag sizes
 * the band child, and releasing reports the rectangle in device pixels through chosen_. Escape or
 * a right click reports through cancelled_. End releases the grabs and the screenshot before
 * either callback runs. Under X11, positions come from pointer_, which nativeEvent feeds; under
 * Wayland they come from the event position scaled by the pixel ratio.
 */
#include "region/RegionSelectWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "app/CLogs.h"
#include "region/RegionSelectChildWnd.h"
#include "ui/WaylandWindow.h"
#include "ui/X11Window.h"

namespace {

// How dark the desktop turns around the selection: the alpha of the black laid over it.
constexpr int kDimAlpha = 110;

}  // namespace

RegionSelectWnd::RegionSelectWnd(Chosen chosen, Cancelled cancelled)
    : chosen_(std::move(chosen)), cancelled_(std::move(cancelled)) {}

RegionSelectWnd::~RegionSelectWnd() = default;

bool RegionSelectWnd::Make() {
    if (!Create(nullptr, QStringLiteral("Select"),
                ui::UI_WNDSTYLE_FRAME | ui::UI_WNDSTYLE_TOPMOST | ui::UI_WNDSTYLE_TOOL |
                    ui::UI_WNDSTYLE_OVERRIDE))
        return false;
    // Translucent whenever a compositing manager blends it; without one the alpha is ignored
    // and the window shows what it paints, the darkened screenshot.
    setAttribute(Qt::WA_TranslucentBackground);
    // Move events arrive without a held button too; mouseMoveEvent ignores them unless dragging_
    // is set.
    setMouseTracking(true);
    return true;
}

void RegionSelectWnd::InitWindow() {
    band_ = std::make_unique<RegionSelectChildWnd>();
    // The band starts hidden; it appears on the first left press.
    band_->Create(this, QStringLiteral("test"), ui::UI_WNDSTYLE_CHILD);
    band_->ShowWindow(false);
}

void RegionSelectWnd::ShowRegionSelector(QScreen* monitor) {
    // Resets any drag from an earlier showing.
    dragging_ = false;
    band_->ShowWindow(false);
    const bool wayland = ui::wayland::Active();
    // A Wayland compositor blends every window (and lends no client the screen's pixels).
    translucent_ = wayland || ui::x11::CompositorRunning();
    // Under X11 the primary screen's virtual geometry spans every monitor, so `monitor` matters
    // only on Wayland.
    QScreen* screen = wayland && monitor ? monitor : QGuiApplication::primaryScreen();
    // A screenshot is kept only when nothing blends the window, and it is taken before the
    // selector shows, so the selector is not in it.
    desktop_ = translucent_ || !screen ? QPixmap() : screen->grabWindow(0);
    if (wayland) {
        // The compositor gives a full-screen window the whole of its monitor, nothing else.
        if (screen) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else if (screen) {
        setGeometry(screen->virtualGeometry());
    }
    if (QWidget* tip = FindControl("rslbltip").Widget())
        tip->move((width() - tip->width()) / 2, 40);
    ShowWindow(true, true);
    // Exactly the root window, whatever the logical geometry rounded to.
    const QSize root = ui::x11::RootSize();
    // An empty RootSize leaves the geometry Qt chose.
    if (!root.isEmpty()) ui::x11::SetDeviceGeometry(this, QRect(QPoint(0, 0), root));
    ui::x11::Raise(this);
    // The grabs send clicks and Escape to the selector while it is up; End releases them.
    grabMouse(Qt::CrossCursor);
    grabKeyboard();
    update();
}

bool RegionSelectWnd::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // pointer_ sees every native event before the base class handles it; DevicePoint asks it for
    // the position under X11.
    pointer_.Note(eventType, message);
    return WindowImplBase::nativeEvent(eventType, message, result);
}

QPoint RegionSelectWnd::DevicePoint(const QMouseEvent& event) const {
    const double scale = devicePixelRatioF();
    // On Wayland the position is local to the window, scaled from logical to device pixels.
    if (ui::wayland::Active()) return (event.position() * scale).toPoint();
    return pointer_.Take(event.globalPosition(), scale);
}

DeviceRect RegionSelectWnd::Selection() const {
    const int left = std::min(start_.x(), current_.x());
    const int top = std::min(start_.y(), current_.y());
    // Normalises a drag in any direction: start (300,200) and current (100,250) give
    // {100,200,200,50}.
    return {left, top, std::abs(current_.x() - start_.x()), std::abs(current_.y() - start_.y())};
}

void RegionSelectWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double s = devicePixelRatioF();
    // Before the band shows, no hole is cut and the whole screen is dimmed.
    const DeviceRect sel = band_->isVisible() ? Selection() : DeviceRect{};
    const QRectF hole(sel.x / s, sel.y / s, sel.width / s, sel.height / s);
    // Source mode writes the alpha as given, so the dim replaces what was there and the hole
    // becomes fully transparent.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (translucent_ || desktop_.isNull()) {
        p.fillRect(rect(), QColor(0, 0, 0, kDimAlpha));
        if (!sel.Empty()) p.fillRect(hole, Qt::transparent);
        return;
    }
    // The opaque path: the screenshot is drawn, then the dim is clipped away from the hole.
    p.drawPixmap(rect(), desktop_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QRegion dim(rect());
    if (!sel.Empty()) dim -= QRegion(hole.toAlignedRect());
    p.setClipRegion(dim);
    p.fillRect(rect(), QColor(0, 0, 0, kDimAlpha));
}

void RegionSelectWnd::keyPressEvent(QKeyEvent* event) {
    CAPVANE_LOG("WM_KEYDOWN");
    // Any other key is ignored.
    if (event->key() == Qt::Key_Escape) {
        End();
        if (cancelled_) cancelled_();
    }
}

void RegionSelectWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        End();
        if (cancelled_) cancelled_();
        return;
    }
    // Buttons other than left and right are ignored.
    if (event->button() != Qt::LeftButton) return;
    CAPVANE_LOG("WM_LBUTTONDOWN");
    dragging_ = true;
    start_ = current_ = DevicePoint(*event);
    // The band is placed at zero size on the press point before it is shown.
    band_->Place(Selection(), devicePixelRatioF());
    band_->ShowWindow(true, false);
    update();
}

void RegionSelectWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    current_ = DevicePoint(*event);
    const DeviceRect sel = Selection();
    // A selection with no width or height keeps the band where it was.
    if (sel.Empty()) return;
    band_->Place(sel, devicePixelRatioF());
    update();
}

void RegionSelectWnd::mouseReleaseEvent(QMouseEvent* event) {
    // A release of another button, or one without a press on the selector, does nothing.
    if (event->button() != Qt::LeftButton || !dragging_) return;
    CAPVANE_LOG("WM_LBUTTONUP");
    current_ = DevicePoint(*event);
    // Taken before End; a click without a drag reports an empty rectangle.
    const DeviceRect sel = Selection();
    End();
    if (chosen_) chosen_(sel);
}

void RegionSelectWnd::End() {
    dragging_ = false;
    releaseKeyboard();
    releaseMouse();
    band_->ShowWindow(false);
    ShowWindow(false);
    // The screenshot is dropped so it is not kept between showings.
    desktop_ = QPixmap();
}
