/*
 * Runs the feedback form: Notify routes the two buttons and trims the text field as it changes,
 * Submit checks and sends the fields, and the answer returns as kMsgSent to HandleCustomMessage.
 * sending_ is set from the send until that answer, so a second Submit does nothing meanwhile.
 * Every message box goes through ShowMessage, which undoes the select-all that the returning focus
 * puts in the line edits.
 */
#include "desktop/FeedbackWnd.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "Tessel/RegexMatch.h"
#include "app/AppServices.h"
#include "app/MsgMessageBox.h"
#include "platform/Text.h"

namespace {

std::string Cut(const QString& text, size_t maxBytes) {
    // Cuts the UTF-8 form of text to at most maxBytes with platform::Utf8Prefix.
    return std::string(platform::Utf8Prefix(text.toStdString(), maxBytes));
}

}  // namespace

FeedbackWnd::FeedbackWnd(QWidget* owner) {
    if (Create(owner, QStringLiteral("反馈结果"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void FeedbackWnd::InitWindow() { FindControl("fbrcdemail").SetFocus(); }

void FeedbackWnd::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    if (msg.sType == "click" && name == "submitbtn")
        Submit();
    else if (msg.sType == "click" && name == "closebtn")
        Close(1);
    else if (msg.sType == "textchanged" && name == "fbrcdcontact")
        KeepTextWithinLimit();
}

void FeedbackWnd::KeepTextWithinLimit() {
    auto* edit = qobject_cast<QPlainTextEdit*>(FindControl("fbrcdcontact").Widget());
    if (!edit) return;
    const std::string text = edit->toPlainText().toStdString();
    // Only text over the limit is set back: a 510-byte paste is cut to at most 499 bytes and the
    // cursor moved to its end.
    if (text.size() <= kMaxTextBytes) return;
    FindControl("fbrcdcontact")
        .SetText(QString::fromStdString(std::string(platform::Utf8Prefix(text, kMaxTextBytes))));
    edit->moveCursor(QTextCursor::End);
}

void FeedbackWnd::ShowMessage(const QString& text) {
    MsgMessageBox box(this, text, QString());
    box.ShowModal();
    // The focus comes back to the field it left, which selects all its text: a key typed next
    // would replace the address the user just gave.
    for (auto* edit : findChildren<QLineEdit*>()) {
        edit->deselect();
        edit->end(false);
    }
}

void FeedbackWnd::Submit() {
    auto emailEdit = FindControl("fbrcdemail");
    auto phoneEdit = FindControl("fbrcdphone");
    auto textEdit = FindControl("fbrcdcontact");
    // A missing control or a send still waiting makes the click do nothing.
    if (!emailEdit || !phoneEdit || !textEdit || sending_) return;
    const std::string email = Cut(emailEdit.GetText(), kMaxEmailBytes);
    const std::string phone = Cut(phoneEdit.GetText(), kMaxPhoneBytes);
    const std::string text = Cut(textEdit.GetText(), kMaxTextBytes);
    // Checks run on the cut copies, e-mail first, then phone, then text; the first failure shows
    // its message and stops.
    if (!RegexMatch::Email(platform::Utf8ToWide(email))) {
        ShowMessage(QStringLiteral("请输入正确的邮件地址格式"));
        return;
    }
    if (!RegexMatch::MobilePhone(platform::Utf8ToWide(phone))) {
        ShowMessage(QStringLiteral("请输入正常的电话号码格式"));
        return;
    }
    if (text.empty()) {
        ShowMessage(QStringLiteral("请输入反馈意见"));
        return;
    }
    sending_ = true;
    FindControl("submitbtn").SetEnabled(false);
    // Only the phone number, cut again to 49 bytes, and the text are sent; the answer comes back
    // as kMsgSent.
    AppServices::Instance().SendFeedback(
        GetHWND(), kMsgSent, std::string(platform::Utf8Prefix(phone, kMaxSentPhoneBytes)), text);
}

ui::LRESULT FeedbackWnd::HandleCustomMessage(unsigned message, ui::WParam, ui::LParam lParam,
                                             bool& handled) {
    handled = message == kMsgSent;
    if (!handled) return 0;
    sending_ = false;
    // A 2xx status closes the form with 0; any other, including 0 for no answer, re-enables submit
    // and keeps the fields.
    if (lParam >= 200 && lParam < 300) {
        Close(0);
        return 0;
    }
    FindControl("submitbtn").SetEnabled(true);
    ShowMessage(QStringLiteral("反馈发送失败，请检查网络后重试"));
    return 0;
}

void FeedbackWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close(1);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
