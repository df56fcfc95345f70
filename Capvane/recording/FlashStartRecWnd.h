#pragma once
// The countdown before a recording: three ticks of a second, counting 3, 2, 1 or, when
// SETUPCOMMON/COUNTDOWN reads "0", 1, 2, 3 (the setting is read again at each tick). Closes
// itself with IDOK at the third tick; any other end (Escape, the window manager, the owner
// cancelling) gives IDCANCEL, and nothing is to start. Shown modally by the start path.

#include "ui/WindowImplBase.h"

class FlashStartRecWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kTimerTick = 3;

    QString GetWindowClassName() const override { return "FlashStartRecWnd"; }
    QString GetSkinFile() const override { return "FlashStartrecwnd.xml"; }

    int Counter() const { return counter_; }

  protected:
    void InitWindow() override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Show(int value);
    int counter_ = 0;
};
