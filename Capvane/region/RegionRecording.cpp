/*
 * Keeps the region selection either as a RegionShowWnd frame or, where regions are not framed, as
 * a bare DeviceRect. It drives both from the selector's callbacks and the main window's page and
 * recording events. The selector's chosen callback leads to CreateRegionFrame, and its cancel
 * callback shows the main window again. Selection and CaptureRectangle read whichever form exists.
 * hiddenByPage_ and hiddenByRecording_ are two separate reasons for hiding the frame, and both
 * reset whenever a frame is made or closed.
 */
#include "region/RegionRecording.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/ModePages.h"
#include "region/RegionSelectWnd.h"
#include "region/RegionShowWnd.h"
#include "settings/SettingsStore.h"
#include "ui/WaylandWindow.h"
#include "ui/X11Window.h"

RegionRecording::RegionRecording(ui::WindowImplBase& main) : main_(main) {}

RegionRecording::~RegionRecording() { CloseFrame(); }

void RegionRecording::Init() {
    selector_ = std::make_unique<RegionSelectWnd>(
        [this](const DeviceRect& selection) { CreateRegionFrame(selection); },
        [this] {
            main_.ShowWindow(true, true);
            RaiseFrame();
        });
    selector_->Make();
    // The "no frame" line is visible only when regions are kept unframed.
    if (QWidget* line = main_.FindControl("rnlblnoframe").Widget()) line->setVisible(!Framed());
}

bool RegionRecording::Framed() { return !ui::wayland::Active(); }

void RegionRecording::ShowRegionSelector() {
    if (selector_) selector_->ShowRegionSelector(main_.screen());
}

DeviceRect RegionRecording::Selection() const {
    // With a frame present, unframed_ is empty, because CreateRegionFrame starts with CloseFrame.
    if (const RegionShowWnd* frame = frame_.data()) return frame->Inside();
    return unframed_;
}

bool RegionRecording::Selecting() const { return selector_ && selector_->isVisible(); }

void RegionRecording::CreateRegionFrame(const DeviceRect& selection, bool showMain) {
    // Clears any earlier frame and unframed selection, so only the new one remains.
    CloseFrame();
    if (!Framed()) {
        unframed_ = selection;
        if (showMain) main_.ShowWindow(true, true);
        return;
    }
    auto* frame = new RegionShowWnd;
    // The old frame is already gone, so a frame that fails to open leaves no selection at all.
    if (!frame->Open(selection)) {
        delete frame;
        return;
    }
    frame_ = frame;
    hiddenByPage_ = hiddenByRecording_ = false;
    if (showMain) main_.ShowWindow(true, true);
    RaiseFrame();  // over the main window it marks
}

bool RegionRecording::FrameScheduledRegion(std::string_view text) {
    const auto selection = ParseScheduledRegion(text);
    if (!selection) return false;
    // The task's start puts the main window aside at once: shown here it would flash up.
    CreateRegionFrame(*selection, false);
    // False as well when the frame could not be opened or holds nothing.
    return HasSelection();
}

void RegionRecording::CloseFrame() {
    if (RegionShowWnd* frame = frame_.data()) frame->Close();
    // Cleared at once so HasFrame() turns false now, not only when the widget is destroyed.
    frame_.clear();
    unframed_ = {};
    hiddenByPage_ = hiddenByRecording_ = false;
}

void RegionRecording::RaiseFrame() {
    if (RegionShowWnd* frame = frame_.data(); frame && frame->isVisible()) frame->Raise();
}

void RegionRecording::PageSelected(int page) {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    if (page != ModePages::kRegion) {
        // Only a visible frame is recorded as hidden by the page.
        if (frame->isVisible()) {
            frame->Reveal(false);
            hiddenByPage_ = true;
        }
    } else if (hiddenByPage_) {
        hiddenByPage_ = false;
        // Coming back reveals the frame only if the recording has not hidden it too.
        if (!hiddenByRecording_) frame->Reveal(true);
    }
}

DeviceRect RegionRecording::CaptureRectangle() {
    RegionShowWnd* frame = frame_.data();
    DeviceRect inside = unframed_;
    QSize screen;
    double s = 1;
    if (frame) {
        frame->SetPassive(true);
        s = frame->Scale();
        inside = frame->Inside();
        // The X root's size in device pixels; when that is empty, the primary screen's virtual
        // size scaled by s is used.
        screen = ui::x11::RootSize();
        if (screen.isEmpty())
            if (QScreen* primary = QGuiApplication::primaryScreen())
                screen = primary->virtualGeometry().size() * s;
    } else if (QScreen* monitor = main_.screen()) {
        // Kept without a frame: in pixels of the monitor the selector covered.
        s = monitor->devicePixelRatio();
        screen = monitor->geometry().size() * s;
    }
    if (inside.Empty()) return {};
    SettingsStore settings;
    // The device rectangle is turned back into logical units so ::CaptureRectangle can round
    // inward. Take inside {150,150,301,201} at s=1.5. It gives logical {100,100,200.67,134} and
    // device edges 150..451 and 150..351, and evening the size yields 300×200.
    const LogicalRect logical{inside.x / s, inside.y / s, inside.width / s, inside.height / s};
    return ::CaptureRectangle(logical, s, settings.GetRnOffX(), settings.GetRnOffY(),
                              {0, 0, screen.width(), screen.height()});
}

void RegionRecording::RecordingStarted() {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    frame->SetPassive(true);
    // Only the exact text "1" hides the frame.
    if (SettingsStore().GetHideSelectedFrame() == "1" && frame->isVisible()) {
        frame->Reveal(false);
        hiddenByRecording_ = true;
    }
}

void RegionRecording::RecordingEnded() {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    // The frame is made active again whether or not the recording hid it.
    frame->SetPassive(false);
    if (hiddenByRecording_) {
        hiddenByRecording_ = false;
        if (!hiddenByPage_) frame->Reveal(true);
    }
}
