#include "app/MsgMessageBox.h"

#include <QKeyEvent>

#include "app/ProductLinks.h"
#include "ui/SystemDialogs.h"

MsgMessageBox::MsgMessageBox(QWidget* owner, const QString& text, const QString& title)
    : text_(text), title_(title.isEmpty() ? QStringLiteral("提示信息") : title) {
    if (Create(owner, "msg", ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void MsgMessageBox::InitWindow() {
    ui::CControlUI textLabel = FindControl("msglbltext");
    ui::CControlUI titleLabel = FindControl("msglbltitle");
    if (!textLabel || !titleLabel)
        ui::SystemDialogs::Message(this, QStringLiteral("获取控件失败"), "MsgWnd");
    textLabel.SetText(text_);
    titleLabel.SetText(title_);
    FindControl("msgnbtnshowhelp").SetVisible(false);
}

void MsgMessageBox::ShowHelpButton() { FindControl("msgnbtnshowhelp").SetVisible(true); }

void MsgMessageBox::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    if (name == "msgnbtnshowhelp")
        ProductLinks::Open(ProductLinks::Page::kHelp);
    else if (name == "msgbtnclose" || name == "msgbtnok")
        Close(ui::IDOK);
}

void MsgMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        Close(ui::IDOK);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
