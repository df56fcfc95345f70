#pragma once
// The feedback form ("Feedback.xml", class "FeedbackWnd", title "反馈结果"), modal and centred
// over the main window. "submitbtn" checks, in this order, the e-mail address, the phone number
// and the text, each with its own message, then sends the phone number and the text (the e-mail
// address is only checked) with the signed-in user's id. While it sends, "submitbtn" is
// disabled; an HTTP 2xx answer closes the form with 0, anything else (no server, an error
// status) says "反馈发送失败，请检查网络后重试" and keeps every field, so nothing typed is lost.
// "closebtn", Escape and the window manager close it with 1. The text field takes no more than
// is sent (499 bytes of UTF-8, whole characters). Made for one showing. UI thread only.

#include <QString>
#include <cstddef>

#include "ui/WindowImplBase.h"

class FeedbackWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    // The answer to the request: lParam is the HTTP status, 0 for none.
    static constexpr unsigned kMsgSent = ui::WM_USER + 0x2F0;
    // What each field may carry, in bytes of UTF-8.
    static constexpr size_t kMaxEmailBytes = 499;
    static constexpr size_t kMaxPhoneBytes = 499;
    static constexpr size_t kMaxSentPhoneBytes = 49;
    static constexpr size_t kMaxTextBytes = 499;

    explicit FeedbackWnd(QWidget* owner);

    QString GetWindowClassName() const override { return "FeedbackWnd"; }
    QString GetSkinFile() const override { return "Feedback.xml"; }

    // True while a sent form waits for its answer.
    bool IsSending() const { return sending_; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Submit();
    void ShowMessage(const QString& text);
    void KeepTextWithinLimit();

    bool sending_ = false;
};
