#pragma once
// The sign-in dialog (skin "loginMW.xml"): a QR code to scan (page 1, shown first), a phone
// number with an SMS code (page 0), and binding a phone to an account that signed in by QR code
// without one (page 2). Run it modally; it ends with kSignedIn only after the server confirmed a
// sign-in (or a binding) and `User` holds the account's id and key; its close button, the window
// manager and a posted WM_CLOSE end it with kNotSignedIn.
//
// Every request it waits on reports back, failures too (Tessel/HttpAction.h): the QR page shows
// a failure in its prompt with the refresh button, the phone pages in their result label. Replies
// of an earlier QR code (link, picture, poll) are recognised by their generation (lParam, the
// picture's name) and dropped. Server texts are shown as plain text.
//
// The SMS lock: a page's "get code" button takes one request per 60 s, measured on the clock
// below from the page's last request, across dialogs. Its countdown shows the seconds left; a
// dialog opened inside the lock shows them too. A refused request (the reply says so, or none
// came) releases the lock at once. UI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/WindowImplBase.h"

class NewLoginWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr int kSignedIn = 0;
    static constexpr int kNotSignedIn = ui::IDCANCEL;

    // Pages of "lgnLayout".
    enum Page { kPhonePage = 0, kQrPage = 1, kBindPage = 2 };

    // Timers: the QR countdown, the SMS countdowns of the phone and binding pages.
    static constexpr unsigned kTimerQr = 3;
    static constexpr unsigned kTimerSmsPhone = 4;
    static constexpr unsigned kTimerSmsBind = 5;
    // Messages of the server client this dialog handles.
    static constexpr unsigned kMsgQrLink = 1226;
    static constexpr unsigned kMsgPoll = 1227;
    static constexpr unsigned kMsgCodeChecked = 1228;
    static constexpr unsigned kMsgSmsSent = 1229;

    // Seconds a QR code lives and an SMS page stays locked after a request.
    static constexpr int kValidity = 60;

    // Milliseconds of a monotonic clock; tests replace it (nullptr restores the real one).
    using Clock = std::function<std::int64_t()>;
    static void SetClock(Clock clock);
    // Forgets the SMS requests made so far (tests).
    static void ForgetSmsRequests();

    explicit NewLoginWnd(QWidget* owner);
    ~NewLoginWnd() override;

    QString GetWindowClassName() const override { return "loginMW"; }
    QString GetSkinFile() const override { return "loginMW.xml"; }

    int CurrentPage() const;

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;
    void OnFinalMessage() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct SmsPage;
    static const SmsPage& PageOf(Page page);

    bool CheckControls();
    void ShowPage(Page page);
    void SwitchMethod();

    void StartQrCode();
    void OnQrLink(ui::WParam wParam, ui::LParam lParam);
    void OnQrImage(const std::string& path);
    void OnQrTick();
    void OnPoll(ui::WParam wParam, ui::LParam lParam);
    void ShowQrFailure(const QString& prompt);
    void EndQrCode();

    void RequestSms(Page page);
    void RefreshSmsButton(Page page);
    void OnSmsReply(ui::WParam wParam, ui::LParam lParam);
    void ReleaseSmsLock(Page page, const QString& why);

    void SubmitCode(Page page);
    void OnCodeChecked(ui::WParam wParam, ui::LParam lParam);
    void OnBadReply(unsigned request, ui::LParam lParam);
    void SignedIn(const std::string& userId, const std::string& openKey);

    void ShowMessage(const QString& text);

    // The current QR code: its generation (the lParam of its requests), id, picture name,
    // seconds left and whether it is still being shown and polled.
    int qrGeneration_ = 0;
    std::string guid_;
    std::string qrImage_;  // the picture's name, asked for
    std::string qrPath_;   // the picture's file, once it arrived
    int qrRemaining_ = 0;
    bool qrLive_ = false;
    bool pollNext_ = false;  // the next tick polls
    // An account that scanned without a phone: kept here until it is bound.
    std::string pendingUserId_;
    std::string pendingOpenKey_;
    Page checkPage_ = kPhonePage;  // the page whose code check is in flight
    QString smsButtonText_[3];     // the skin's texts of the pages' buttons
    bool controlsOk_ = false;
};
