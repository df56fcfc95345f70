#pragma once
// The question asked when the main window is closed while COMMON/SHOWEXIT holds: minimise
// ("radio2", SETUPCOMMON/EXITOPTION = "0") or quit ("radio3", "1"). Choosing an option stores
// it at once; "btnok" closes with kResultOk; "btnnoshow" stores SHOWEXIT = "0" (the question is
// not asked again) and greys itself. Any other way out (its close button, Escape, the window
// manager) returns another result, which cancels the close. Shown modally, title "提示".

#include "ui/WindowImplBase.h"

class WarningExitWindowWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr int kResultOk = 999;

    QString GetWindowClassName() const override { return "WarningExitWindowWnd"; }
    QString GetSkinFile() const override { return "WarningExitWindow.xml"; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    void keyPressEvent(QKeyEvent* event) override;
};
