#pragma once
// The floating recording bar: the recorded time ("录制时长 h:mm:ss", from the recording's own
// clock), pause or resume, stop, hide, close. A frameless top-most tool window
// centred on the primary screen at y = 10 that never takes the focus.
//
// While a recording is active the bar shows only while the pointer is over its place, from the
// moment it is made (so it is never in a recording's first frames by accident); kMsgPin shows
// it for good or returns it to that rule. It has no tray icon of its own: the main window's one
// icon stands for the recording. The owner refreshes the buttons with
// kMsgRefresh after each state change; the one-second tick refreshes them too. Made with new by
// the main window; deletes itself once closed (the owner keeps a QPointer). UI thread only.

#include <QPointer>

#include "recording/RecordingControls.h"
#include "ui/WindowImplBase.h"

class MediaControl : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kTimerPeriod = 1;
    static constexpr unsigned kTimerHover = 2;
    static constexpr unsigned kMsgRefresh = 5120;
    static constexpr unsigned kMsgPin = 9473;

    explicit MediaControl(RecordingControls& controls) : controls_(controls) {}

    QString GetWindowClassName() const override { return "MediaControl"; }
    QString GetSkinFile() const override { return "MediaControl.xml"; }

    // Creates the bar at its place, visible or not by the hover rule. False when the skin
    // cannot be loaded.
    bool Open();
    // True once the controls were found (otherwise the bar said "获取控件失败" and does nothing).
    bool Working() const { return working_; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnFinalMessage() override;

  private:
    void Refresh();
    void ShowTime();
    void ApplyHoverRule();

    RecordingControls& controls_;
    int shownState_ = -1;
    bool working_ = false;
};
