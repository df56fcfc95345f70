#pragma once
// The region selector: a window over the whole X screen on which the user drags the rectangle
// to record, in any direction; Escape (or the right button) gives up. It is top-most and placed
// past the window manager, and it grabs the pointer and the keyboard while shown, so a drag and
// Escape work on any desktop, with a window manager or without.
//
// On a Wayland desktop no client places a window, and the screen is shared one monitor at a time:
// there the selector is a full-screen window on the monitor it is shown on, and its selections are
// in that monitor's device pixels (what the monitor's shared stream holds).
//
// The desktop is dimmed: by translucency when a compositing manager runs, else by painting a
// screenshot taken just before, darkened. The selection shows undimmed inside the rubber band
// (RegionSelectChildWnd), which names its size in device pixels. Selections are in device
// pixels of the X root window (what the recorder grabs), the rectangle from the press point to
// the release point (a 1-pixel drag selects 1 × 1). Made once, hidden, by the main window.

#include <QPixmap>
#include <functional>
#include <memory>

#include "region/RegionGeometry.h"
#include "ui/WindowImplBase.h"
#include "ui/X11Window.h"

class QScreen;
class RegionSelectChildWnd;

class RegionSelectWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    using Chosen = std::function<void(const DeviceRect& selection)>;
    using Cancelled = std::function<void()>;

    RegionSelectWnd(Chosen chosen, Cancelled cancelled);
    ~RegionSelectWnd() override;

    QString GetWindowClassName() const override { return "Select"; }
    QString GetSkinFile() const override { return "RegionSelect.xml"; }

    // Creates the window, hidden.
    bool Make();
    // Shows the selector over the screen as it is now and takes the pointer and the keyboard.
    // On Wayland it covers `monitor` (null: the primary one).
    void ShowRegionSelector(QScreen* monitor = nullptr);
    bool IsDragging() const { return dragging_; }
    // True while the desktop is dimmed by translucency (a compositing manager runs).
    bool Translucent() const { return translucent_; }
    RegionSelectChildWnd* Band() const { return band_.get(); }

  protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void InitWindow() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The pointer event's position in device pixels: the X server's own when the event came
    // from it, else the toolkit's scaled back (on Wayland from the window's corner, which is the
    // monitor's).
    QPoint DevicePoint(const QMouseEvent& event) const;
    DeviceRect Selection() const;
    void End();

    mutable ui::x11::DevicePointer pointer_;
    Chosen chosen_;
    Cancelled cancelled_;
    std::unique_ptr<RegionSelectChildWnd> band_;
    QPixmap desktop_;
    bool translucent_ = false;
    bool dragging_ = false;
    QPoint start_, current_;  // device pixels
};
