#include "region/RegionRecording.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/ModePages.h"
#include "region/RegionSelectWnd.h"
#include "region/RegionShowWnd.h"
#include "settings/SettingsStore.h"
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
}

void RegionRecording::ShowRegionSelector() {
    if (selector_) selector_->ShowRegionSelector();
}

bool RegionRecording::Selecting() const { return selector_ && selector_->isVisible(); }

void RegionRecording::CreateRegionFrame(const DeviceRect& selection) {
    CloseFrame();
    auto* frame = new RegionShowWnd;
    if (!frame->Open(selection)) {
        delete frame;
        return;
    }
    frame_ = frame;
    hiddenByPage_ = hiddenByRecording_ = false;
    main_.ShowWindow(true, true);
    RaiseFrame();  // over the main window it marks
}

bool RegionRecording::FrameScheduledRegion(std::string_view text) {
    const auto selection = ParseScheduledRegion(text);
    if (!selection) return false;
    CreateRegionFrame(*selection);
    return HasFrame();
}

void RegionRecording::CloseFrame() {
    if (RegionShowWnd* frame = frame_.data()) frame->Close();
    frame_.clear();
    hiddenByPage_ = hiddenByRecording_ = false;
}

void RegionRecording::RaiseFrame() {
    if (RegionShowWnd* frame = frame_.data(); frame && frame->isVisible()) ui::x11::Raise(frame);
}

void RegionRecording::PageSelected(int page) {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    if (page != ModePages::kRegion) {
        if (frame->isVisible()) {
            frame->Reveal(false);
            hiddenByPage_ = true;
        }
    } else if (hiddenByPage_) {
        hiddenByPage_ = false;
        if (!hiddenByRecording_) frame->Reveal(true);
    }
}

DeviceRect RegionRecording::CaptureRectangle() {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return {};
    frame->SetPassive(true);
    const double s = frame->Scale();
    const DeviceRect inside = frame->Inside();
    DeviceRect screen{0, 0, 0, 0};
    QSize root = ui::x11::RootSize();
    if (root.isEmpty())
        if (QScreen* primary = QGuiApplication::primaryScreen())
            root = primary->virtualGeometry().size() * s;
    screen.width = root.width();
    screen.height = root.height();
    SettingsStore settings;
    const LogicalRect logical{inside.x / s, inside.y / s, inside.width / s, inside.height / s};
    return ::CaptureRectangle(logical, s, settings.GetRnOffX(), settings.GetRnOffY(), screen);
}

void RegionRecording::RecordingStarted() {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    frame->SetPassive(true);
    if (SettingsStore().GetHideSelectedFrame() == "1" && frame->isVisible()) {
        frame->Reveal(false);
        hiddenByRecording_ = true;
    }
}

void RegionRecording::RecordingEnded() {
    RegionShowWnd* frame = frame_.data();
    if (!frame) return;
    frame->SetPassive(false);
    if (hiddenByRecording_) {
        hiddenByRecording_ = false;
        if (!hiddenByPage_) frame->Reveal(true);
    }
}
