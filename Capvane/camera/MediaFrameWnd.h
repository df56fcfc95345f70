#pragma once
// The two panes over the camera window's preview area ("layoutss"): the live camera
// (MediaFrameWnd, "PlayWindow.xml", whose "pwhost" the preview draws into) and what shows once a
// recording is saved (MediaFrameFinishWnd, "PlayWindowFinish.xml"). Children of the camera
// window; their buttons report to it.

#include <cstdint>
#include <functional>

#include "ui/WindowImplBase.h"

class MediaFrameWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    QString GetWindowClassName() const override { return "MediaFrameWnd"; }
    QString GetSkinFile() const override { return "PlayWindow.xml"; }
    // Creates the pane over `area` (a control of the camera window).
    bool Make(QWidget* area);
    std::uintptr_t HostWindow() const;

  protected:
    void InitWindow() override;
};

class MediaFrameFinishWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    QString GetWindowClassName() const override { return "MediaFrameWnd"; }
    QString GetSkinFile() const override { return "PlayWindowFinish.xml"; }
    // `clicked` hears the pane's button clicks by name.
    bool Make(QWidget* area, std::function<void(const QString&)> clicked);

  protected:
    void Notify(ui::TNotifyUI& msg) override;

  private:
    std::function<void(const QString&)> clicked_;
};
