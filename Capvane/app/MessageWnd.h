#pragma once
// The question box with buttons and result codes set by a style:
//
//   style | left button      | right button     | left gives | right gives
//   0     | shown            | shown            | 3          | 4
//   1     | shown, "继续"     | shown            | 5          | 4
//   2     | shown, "确定"     | shown, "继续"     | 3          | 5
//   3     | shown            | hidden           | 3          | -
//   4     | hidden           | shown            | -          | 3
//   5     | as the skin has them                | 3          | 4
//   6     | hidden           | hidden           | -          | -
//
// Any other clickable control of the box closes it with 3, its close button with 4. Closing it
// through the window manager answers none of the buttons: kClosedBySystem.

#include <QString>

#include "ui/WindowImplBase.h"

class MessageWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr int kClosedBySystem = ui::IDCANCEL;

    // Shows the box modally over `owner` and returns the result code of the table above.
    static int MessageBox(QWidget* owner, const QString& content, const QString& title, int style);

    MessageWnd(QWidget* owner, const QString& content, const QString& title, int style);

    QString GetWindowClassName() const override { return "msgwnd"; }
    QString GetSkinFile() const override { return "Msgbox.xml"; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;

  private:
    QString content_;
    QString title_;
    int style_;
    int leftResult_ = 3;
    int rightResult_ = 4;
};
