#pragma once
// The ordinary notice box: a text, a title ("提示信息" when empty), an optional help button that
// opens the product's help page. Made for one showing:
//     MsgMessageBox box(owner, text, title);
//     box.ShowHelpButton();  // optional
//     box.ShowModal();
// It returns when the user closes it (the close button, "确定", Enter or Escape, or the window
// manager). A line of the text that is an absolute path ("/…") is kept to one line: shortened in
// the middle with "…" when it is wider than the box, the whole text then in the tooltip. A skin without "msglbltext" or "msglbltitle" is reported in a system message box
// "获取控件失败" and the box is still shown.

#include <QString>

#include "ui/WindowImplBase.h"

class MsgMessageBox : public ui::WindowImplBase {
    Q_OBJECT
  public:
    MsgMessageBox(QWidget* owner, const QString& text, const QString& title);

    QString GetWindowClassName() const override { return "MsgboxWnd"; }
    QString GetSkinFile() const override { return "MsgboxNewNew.xml"; }

    void ShowHelpButton();

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The text with its path lines shortened to the label's width.
    void FitPaths();

    QString text_;
    QString title_;
};
