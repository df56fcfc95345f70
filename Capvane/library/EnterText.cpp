/*
 * Runs a rename dialog. Refusal() rejects a name holding a forbidden character or starting with a
 * dot. Accept() then passes the name to the optional act and closes with kAccepted only when both
 * checks return empty; otherwise a message box gives the reason and focus returns to the edit.
 * Every cancel path clears text_.
 */
#include "library/EnterText.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "app/MsgMessageBox.h"

namespace {

// The characters no file name of the recorder may hold, in the order the message lists them.
const QString kForbidden = QStringLiteral("/\\?:*\"<>|");

}  // namespace

EnterText::EnterText(QWidget* owner, const QString& initialText, Act act)
    : text_(initialText), act_(std::move(act)) {
    if (Create(owner, QStringLiteral("重命名"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

QString EnterText::Refusal(const QString& name) {
    for (QChar c : name)
        if (kForbidden.contains(c))
            return QStringLiteral("文件名不能包含下列任何字符:") + kForbidden;
    if (name.startsWith('.')) return QStringLiteral("文件名不能以“.”开头");
    return {};
}

void EnterText::InitWindow() {
    ui::CControlUI edit = FindControl("entedtmessage");
    edit.SetText(text_);
    // Cleared after seeding the edit, so text_ later holds only an accepted name.
    text_.clear();
    edit.SetFocus();
    if (auto* line = qobject_cast<QLineEdit*>(edit.Widget())) line->selectAll();
}

void EnterText::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    if (msg.sType != "click") return;
    if (name == "entbtnok")
        Accept();
    else if (name == "entbtncancel" || name == "closebtn")
        Cancel();
}

void EnterText::Accept() {
    const QString name = FindControl("entedtmessage").GetText();
    // An empty name neither closes the dialog nor shows a message.
    if (name.isEmpty()) return;
    QString refusal = Refusal(name);
    // The act runs only on a name the built-in checks accept.
    if (refusal.isEmpty() && act_) refusal = act_(name);
    if (!refusal.isEmpty()) {
        MsgMessageBox(this, refusal, QString()).ShowModal();
        FindControl("entedtmessage").SetFocus();
        return;
    }
    // Set before Close() so Text() holds it once ShowModal() returns.
    text_ = name;
    Close(kAccepted);
}

void EnterText::Cancel() {
    text_.clear();
    Close(kCancelled);
}

void EnterText::OnCloseRequest() { Cancel(); }

// Enter in the name's edit arrives here too: the edit leaves the key to its window.
void EnterText::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Accept();
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
