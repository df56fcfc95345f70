#pragma once
// The frame around the region to record: a ring round(5·s) device pixels thick just outside the
// selection, cut out of its window with X SHAPE for drawing and for input, so the hole shows
// and passes clicks to whatever is below. Top-most, placed past the window manager (out of the
// taskbar, never focused).
//
// The frame resizes itself when a side or a corner of the ring is dragged and moves when the
// ring is dragged with Alt held; the inside never becomes empty. While a recording runs it is
// passive: every click passes, and it can neither be moved nor resized.
//
// Geometry is in device pixels of the X root window; the X server's geometry is the truth (the
// capture rectangle comes from it). Made with new; deletes itself once closed (owners keep a
// QPointer).

#include "region/RegionGeometry.h"
#include "ui/WindowImplBase.h"
#include "ui/X11Window.h"

class RegionShowWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    QString GetWindowClassName() const override { return "RegionShowWnd"; }
    QString GetSkinFile() const override { return "RegionShowWnd.xml"; }

    // Creates the frame around `selection` and shows it. False when the skin cannot be loaded.
    bool Open(const DeviceRect& selection);

    // The frame window's rectangle as the X server has it (what was set, without X).
    DeviceRect WindowRect() const;
    // The device pixels strictly inside the ring.
    DeviceRect Inside() const { return InsideFrame(WindowRect(), ring_); }
    int Ring() const { return ring_; }
    double Scale() const;

    // Passive: every click passes (a recording runs); active again: the ring takes the pointer.
    void SetPassive(bool passive);
    bool IsPassive() const { return passive_; }
    // Shows or hides the frame where it is.
    void Reveal(bool shown);
    // To the top of the stack, below only our visible dialogs.
    void Raise();

  protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void OnFinalMessage() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Which edges a press at `local` (device pixels inside the window) takes.
    enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kMove = 16 };
    int HitTest(const QPoint& local) const;
    void Place(const DeviceRect& frame);
    // The pointer event's position in device pixels: the X server's own when the event came
    // from it, else the toolkit's scaled back.
    QPoint DevicePoint(const QPointF& global) const;

    mutable ui::x11::DevicePointer pointer_;
    DeviceRect frame_;
    int ring_ = 5;
    bool passive_ = false;
    int dragEdges_ = 0;
    QPoint dragStart_;
    DeviceRect dragFrame_;
};
