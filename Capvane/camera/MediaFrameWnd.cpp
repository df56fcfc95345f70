/*
 * Creates the camera window's two panes as child windows stacked over one area control. The live
 * pane exposes a native host for the preview, and the finish pane forwards its button clicks by
 * name to a callback.
 */
#include "camera/MediaFrameWnd.h"

#include <QStackedLayout>

#include "camera/CameraWnd.h"

namespace {

// The panes fill the area and follow its size, one over the other.
bool MakePane(ui::WindowImplBase& pane, QWidget* area) {
    if (!area || !pane.Create(area, QStringLiteral("Quillo录屏软件"), ui::UI_WNDSTYLE_CHILD))
        return false;
    // The first pane made over an area creates the stacked layout and later panes reuse it, so all
    // fill the area and follow its size.
    auto* stack = qobject_cast<QStackedLayout*>(area->layout());
    if (!stack) {
        stack = new QStackedLayout(area);
        stack->setStackingMode(QStackedLayout::StackAll);
    }
    stack->addWidget(&pane);
    return true;
}

}  // namespace

bool MediaFrameWnd::Make(QWidget* area) { return MakePane(*this, area); }

void MediaFrameWnd::InitWindow() { MakeForeignPictureHost(FindControl("pwhost").Widget()); }

std::uintptr_t MediaFrameWnd::HostWindow() const {
    QWidget* host = FindControl("pwhost").Widget();
    return host ? static_cast<std::uintptr_t>(host->winId()) : 0;
}

bool MediaFrameFinishWnd::Make(QWidget* area, std::function<void(const QString&)> clicked) {
    clicked_ = std::move(clicked);
    return MakePane(*this, area);
}

void MediaFrameFinishWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType == "click" && clicked_) clicked_(msg.pSender.GetName());
}
