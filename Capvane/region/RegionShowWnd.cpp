/*
 * Keeps the frame's place in device pixels in frame_ and hands it to both the toolkit and the X
 * server through Place, which also cuts the ring shape for drawing and, unless passive, for input.
 * Open creates the window and places it around the selection; Reveal and SetPassive run Place
 * again. A left press picks the edges to drag from HitTest, or a move when Alt is held. The
 * window's X geometry is read at that moment. Each move rebuilds the rectangle from that
 * press-time frame plus the pointer's offset, and release ends the drag.
 */
#include "region/RegionShowWnd.h"

#include <QApplication>
#include <QMouseEvent>

#include "ui/X11Window.h"

bool RegionShowWnd::Open(const DeviceRect& selection) {
    if (!Create(nullptr, QStringLiteral(" "),
                ui::UI_WNDSTYLE_FRAME | ui::UI_WNDSTYLE_TOPMOST | ui::UI_WNDSTYLE_TOOL |
                    ui::UI_WNDSTYLE_NOACTIVATE | ui::UI_WNDSTYLE_OVERRIDE))
        return false;
    setMinimumSize(1, 1);
    setMouseTracking(true);
    if (QWidget* root = SkinRoot()) root->setMouseTracking(true);
    // Set before Place, which cuts the shape from ring_.
    ring_ = FrameRingWidth(Scale());
    Place(FrameAround(selection, ring_));
    Reveal(true);
    return true;
}

double RegionShowWnd::Scale() const { return devicePixelRatioF(); }

DeviceRect RegionShowWnd::WindowRect() const {
    const QRect x = ui::x11::DeviceGeometry(const_cast<RegionShowWnd*>(this));
    // Falls back to the last frame set when the X server gives an empty rectangle.
    if (x.isEmpty()) return frame_;
    return {x.x(), x.y(), x.width(), x.height()};
}

void RegionShowWnd::Place(const DeviceRect& frame) {
    frame_ = frame;
    const double s = Scale();
    // The toolkit's idea of the place (logical, rounded); the X server gets the exact one.
    setGeometry(QRectF(frame.x / s, frame.y / s, frame.width / s, frame.height / s).toRect());
    ui::x11::SetDeviceGeometry(this, QRect(frame.x, frame.y, frame.width, frame.height));
    const int w = frame.width, h = frame.height, r = ring_;
    // Four strips that do not overlap: full-width top and bottom, and left and right only between
    // them. With w=100, h=50, r=5 they are (0,0,100,5), (0,45,100,5), (0,5,5,40) and (95,5,5,40).
    const QVector<QRect> ring{QRect(0, 0, w, r), QRect(0, h - r, w, r), QRect(0, r, r, h - 2 * r),
                              QRect(w - r, r, r, h - 2 * r)};
    // The second region is the input shape. When it is empty while passive, every click passes
    // through.
    ui::x11::SetShape(this, ring, passive_ ? QVector<QRect>{} : ring);
}

void RegionShowWnd::SetPassive(bool passive) {
    passive_ = passive;
    // Drops any drag under way, so a frame turned passive mid-drag stops following the pointer.
    dragEdges_ = 0;
    if (IsCreated()) Place(frame_);
}

void RegionShowWnd::Reveal(bool shown) {
    if (!shown) {
        ShowWindow(false);
        return;
    }
    ShowWindow(true, false);
    Place(frame_);  // showing puts back the toolkit's rounded place
    Raise();
}

void RegionShowWnd::Raise() {
    ui::x11::Raise(this);
    // Over the windows it marks, but under our dialogs and message boxes, which are answered
    // through it otherwise.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->windowType() == Qt::Dialog) ui::x11::Raise(w);
}

void RegionShowWnd::OnFinalMessage() { deleteLater(); }

bool RegionShowWnd::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    // Records the native event so DevicePoint can use the X server's own coordinates for the
    // matching toolkit event.
    pointer_.Note(eventType, message);
    return WindowImplBase::nativeEvent(eventType, message, result);
}

QPoint RegionShowWnd::DevicePoint(const QPointF& global) const {
    return pointer_.Take(global, devicePixelRatioF());
}

int RegionShowWnd::HitTest(const QPoint& local) const {
    const int w = frame_.width, h = frame_.height;
    // Near a corner, a side's ring takes both edges: the grip is three ring widths long.
    const int corner = std::max(3 * ring_, 16);
    int edges = 0;
    if (local.x() < ring_) edges |= kLeft;
    if (local.x() >= w - ring_) edges |= kRight;
    if (local.y() < ring_) edges |= kTop;
    if (local.y() >= h - ring_) edges |= kBottom;
    if (edges & (kLeft | kRight)) {
        if (local.y() < corner) edges |= kTop;
        if (local.y() >= h - corner) edges |= kBottom;
    }
    if (edges & (kTop | kBottom)) {
        if (local.x() < corner) edges |= kLeft;
        if (local.x() >= w - corner) edges |= kRight;
    }
    return edges;
}

void RegionShowWnd::mousePressEvent(QMouseEvent* event) {
    if (passive_ || event->button() != Qt::LeftButton) return;
    dragStart_ = DevicePoint(event->globalPosition());
    // frame_ is refreshed from the X server. dragFrame_ stays the frame at press time, so each
    // move is measured from it rather than adding up rounding.
    dragFrame_ = frame_ = WindowRect();
    dragEdges_ = (event->modifiers() & Qt::AltModifier)
                     ? kMove
                     : HitTest(dragStart_ - QPoint(frame_.x, frame_.y));
}

void RegionShowWnd::mouseMoveEvent(QMouseEvent* event) {
    if (passive_) return;
    const QPoint p = DevicePoint(event->globalPosition());
    if (!dragEdges_) {
        // Indexed by the edge bits: 1 left or 4 right is horizontal, 2 top or 8 bottom vertical, 3
        // and 12 one diagonal, 6 and 9 the other. Impossible mixes such as 5 (left and right) show
        // the arrow.
        static const Qt::CursorShape kShapes[] = {
            Qt::ArrowCursor,    Qt::SizeHorCursor,   Qt::SizeVerCursor,   Qt::SizeFDiagCursor,
            Qt::SizeHorCursor,  Qt::ArrowCursor,     Qt::SizeBDiagCursor, Qt::ArrowCursor,
            Qt::SizeVerCursor,  Qt::SizeBDiagCursor, Qt::ArrowCursor,     Qt::ArrowCursor,
            Qt::SizeFDiagCursor};
        const int edges = HitTest(p - QPoint(frame_.x, frame_.y));
        // Values of 13 and above fall outside the table and get the arrow.
        setCursor(edges < 13 ? kShapes[edges] : Qt::ArrowCursor);
        return;
    }
    const QPoint d = p - dragStart_;
    const DeviceRect f = dragFrame_;
    // The inside keeps at least one pixel.
    const int least = 2 * ring_ + 1;
    int left = f.x, top = f.y, right = f.Right(), bottom = f.Bottom();
    if (dragEdges_ & kMove) {
        left += d.x();
        right += d.x();
        top += d.y();
        bottom += d.y();
    } else {
        // Each edge is clamped against the opposite one. With f.x=100, right=200 and ring 5,
        // dragging the left edge by +150 gives min(250, 189) = 189.
        if (dragEdges_ & kLeft) left = std::min(f.x + d.x(), right - least);
        if (dragEdges_ & kRight) right = std::max(f.Right() + d.x(), left + least);
        if (dragEdges_ & kTop) top = std::min(f.y + d.y(), bottom - least);
        if (dragEdges_ & kBottom) bottom = std::max(f.Bottom() + d.y(), top + least);
    }
    Place({left, top, right - left, bottom - top});
}

// With dragEdges_ back to 0, moves only update the cursor again.
void RegionShowWnd::mouseReleaseEvent(QMouseEvent*) { dragEdges_ = 0; }
