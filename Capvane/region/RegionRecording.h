#pragma once
// The main window's side of region recording: the selector (made once, hidden), the frame
// around the chosen region, the frame's visibility rules and the capture rectangle.
//
// Frame visibility: leaving the region page hides the frame and coming back shows it again; the
// return and mode buttons close it; a region recording makes it passive (every click passes)
// and, when COMMON/HIDESELECTEDFRAME reads "1", hides it until the recording ends. The pointer
// to the frame clears by itself when the frame goes. UI thread only.
//
// A Wayland compositor places every window itself, so no frame can be put round the region
// there: the selection is kept without one (in device pixels of the monitor the selector covered,
// the main window's), and the region page says that no frame is shown.

#include <QPointer>
#include <memory>
#include <string_view>

#include "region/RegionGeometry.h"
#include "region/RegionShowWnd.h"

namespace ui {
class WindowImplBase;
}
class RegionSelectWnd;

class RegionRecording {
  public:
    // `main` is shown again when a selection ends, either way.
    explicit RegionRecording(ui::WindowImplBase& main);
    ~RegionRecording();

    // Makes the selector, hidden (main-window start-up).
    void Init();
    // The selector over the monitor the main window is on.
    void ShowRegionSelector();
    // Regions are framed on the screen (false where the desktop places every window itself).
    static bool Framed();
    RegionSelectWnd* Selector() const { return selector_.get(); }
    // The selector is up, holding the keyboard and the pointer.
    bool Selecting() const;

    // Frames exactly `selection` (device pixels), replacing any frame, and shows the main window
    // with the frame over it (unless told not to).
    void CreateRegionFrame(const DeviceRect& selection, bool showMain = true);
    // Frames the selection a scheduled task's region text stands for, once. False (and no
    // frame) when the text holds no region.
    bool FrameScheduledRegion(std::string_view text);
    RegionShowWnd* Frame() const { return frame_.data(); }
    bool HasFrame() const { return !frame_.isNull(); }
    // The region chosen: what the frame holds, or the selection kept without a frame; empty
    // when there is none.
    DeviceRect Selection() const;
    bool HasSelection() const { return !Selection().Empty(); }
    void CloseFrame();
    // Puts a shown frame back on top (after the main window came to the front).
    void RaiseFrame();

    // A page was selected: the frame shows on the region page only.
    void PageSelected(int page);

    // The device pixels a region recording records now, from the frame as the X server has it
    // (or the selection kept without one): empty when there is none or nothing of it is on the
    // screen. Makes the frame passive.
    DeviceRect CaptureRectangle();
    // The region recording started: the frame hides when HIDESELECTEDFRAME says so.
    void RecordingStarted();
    // It ended (or never started): the frame is shown again and active.
    void RecordingEnded();

  private:
    ui::WindowImplBase& main_;
    std::unique_ptr<RegionSelectWnd> selector_;
    QPointer<RegionShowWnd> frame_;
    DeviceRect unframed_;  // the selection, where no frame shows it
    bool hiddenByPage_ = false;
    bool hiddenByRecording_ = false;
};
