/*
 * Runs the sign-in dialog, which has three pages: a QR code to scan, a phone number with an SMS
 * code, and a binding page for a scanned account that has no phone yet. Requests go out through
 * HttpAction, and their replies come back as window messages routed by HandleCustomMessage. Each
 * QR request is stamped with qrGeneration_, so replies for a replaced code are dropped. A code
 * runs from its link reply to its downloaded picture, then a one-second timer counts it down and
 * polls on every second tick. SMS requests lock their page's button for kValidity seconds; the
 * lock stamps live at file level and are shared by every dialog. The dialog ends with kSignedIn
 * only after SignedIn has stored the account in User.
 */
#include "account/NewLoginWnd.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <chrono>
#include <optional>

#include "Tessel/HttpAction.h"
#include "Tessel/ReplyFields.h"
#include "Tessel/User.h"
#include "app/MsgMessageBox.h"
#include "ui/Attributes.h"
#include "ui/CTabLayoutUI.h"

namespace reply = tessel::reply;

namespace {

// Texts of the dialog.
const char* const kFetching = "正在获取二维码链接。";
const char* const kScan = "请扫码登陆。";
const char* const kExpired = "二维码已过期";
const char* const kCountdown = "请打开微信扫码登录，二维码有效期还剩<c #e62c2c>%1秒</c>。";
const char* const kPollFailed = "轮询登陆状态出错,请重新获取二维码。";
const char* const kBindTitle = "手机绑定";
const char* const kBindPrompt = "<c #e62c2c>您当前账号未绑定手机号，请绑定。</c>";
const char* const kSmsSent = "<c #e62c2c>请求验证码成功,请稍后在手机上查看验证码</c>";
const char* const kResendIn = "重新发送(%1秒)";
const char* const kResend = "重新发送";
const char* const kNoPhone = "请输入手机号码";
const char* const kBadCode = "手机号码或校验码不正确";
const char* const kServerError = "服务器异常";
// A refusal that names no reason.
const char* const kSmsRefused = "获取验证码失败";
const char* const kCodeRefused = "验证码错误";

// The QR picture's veil: none while the code is valid, light grey once it is not.
const char* const kClearVeil = "0x939393";
const char* const kVeil = "0x33939393";

// The SMS lock in milliseconds: as many seconds as a QR code stays valid.
constexpr std::int64_t kLockMs = NewLoginWnd::kValidity * 1000;
// What phone numbers and codes were always cut to.
constexpr int kMaxBytes = 499;
constexpr int kMaxServerText = 500;

// Set through SetClock; while it is empty, Now reads the steady clock.
NewLoginWnd::Clock g_clock;
// The last SMS request of the phone and the binding page, kept across dialogs; none: never.
std::optional<std::int64_t> g_lastSms[3];
// Numbers the QR pictures' names, so that each code has its own file.
int g_qrCounter = 0;

// The steady clock is used so that changes to the wall clock neither lengthen nor shorten an SMS
// lock.
std::int64_t Now() {
    if (g_clock) return g_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// UTF-8 of at most kMaxBytes bytes, cut between characters.
std::string Bytes(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxBytes) {
        // Example: 200 three-byte characters make 600 bytes. Byte 499 is the second byte of
        // character 166, a continuation byte, so the cut moves back to 498 and keeps 166 whole
        // characters.
        int end = kMaxBytes;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        utf8.truncate(end);
    }
    return utf8.toStdString();
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// What a refusing reply says about itself: "result"."error_msg", else "msg", else `fallback`.
QString RefusalText(const Json::Value& root, const char* fallback) {
    std::string text = reply::AsText(reply::Member(reply::Member(root, "result"), "error_msg"));
    if (text.empty()) text = reply::AsText(reply::Member(root, "msg"));
    if (text.empty()) return QString::fromUtf8(fallback);
    // The server's text is cut to kMaxServerText UTF-16 units.
    return Text(text).left(kMaxServerText);
}

}  // namespace

// Holds the control names, the lock timer and the request kind of one SMS page, so RequestSms,
// SubmitCode and the reply handlers share one path for both pages.
struct NewLoginWnd::SmsPage {
    Page page;
    const char* phone;
    const char* code;
    const char* sms;
    const char* submit;
    const char* result;
    unsigned timer;
    int kind;  // the request's lParam: 1 signs in, 0 binds
};

const NewLoginWnd::SmsPage& NewLoginWnd::PageOf(Page page) {
    static const SmsPage kPhone{kPhonePage,    "lgnrdtphonenumber", "lgnrdtsmscode", "lgnbtngetsms",
                                "lgnbtnlogin", "lgnlblresult",      kTimerSmsPhone,  1};
    static const SmsPage kBind{
        kBindPage,         "lgnbindrdtphonenumber", "lgnbindrdtcode", "lgnbindbtnsms",
        "lgnbindbtnlogin", "lgnbindlblresult",      kTimerSmsBind,    0};
    // Any page other than kBindPage, the QR page included, gets the phone page's set.
    return page == kBindPage ? kBind : kPhone;
}

void NewLoginWnd::SetClock(Clock clock) { g_clock = std::move(clock); }

// With every stamp gone, each page's next request is accepted at once.
void NewLoginWnd::ForgetSmsRequests() {
    for (auto& last : g_lastSms) last.reset();
}

NewLoginWnd::NewLoginWnd(QWidget* owner) {
    // The window is centred only when it was created.
    if (Create(owner, QStringLiteral("登录"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

NewLoginWnd::~NewLoginWnd() = default;

int NewLoginWnd::CurrentPage() const {
    return FindControl<ui::CTabLayoutUI>("lgnLayout").GetCurSel();
}

// A missing send button or logo ends the check at once with one message. Every other missing
// control adds its own message while the check goes on, so several boxes can show. A false result
// keeps InitWindow from starting a QR code.
bool NewLoginWnd::CheckControls() {
    bool ok = true;
    if (!FindControl("lgnmwbtnlogo") || !FindControl("lgnbtngetsms") ||
        !FindControl("lgnbindbtnsms")) {
        ShowMessage(QStringLiteral("获取发送按钮失败"));
        return false;
    }
    if (!FindControl("lgnLayout")) {
        ShowMessage(QStringLiteral("获取属性页控件失败"));
        ok = false;
    }
    for (Page page : {kPhonePage, kBindPage}) {
        const SmsPage& p = PageOf(page);
        if (!FindControl(p.phone) || !FindControl(p.code) || !FindControl(p.result)) {
            ShowMessage(QStringLiteral("获取手机号码或验证码失败"));
            ok = false;
        }
    }
    if (!FindControl("lwctrlqrcodepng") || !FindControl("lwlblqrcodeprompt") ||
        !FindControl("lwbtnqrcoderefresh")) {
        ShowMessage(QStringLiteral("获取控件变量失败"));
        ok = false;
    }
    return ok;
}

void NewLoginWnd::InitWindow() {
    controlsOk_ = CheckControls();
    for (Page page : {kPhonePage, kBindPage}) {
        // The skin's button text is read before RefreshSmsButton can replace it, so ReleaseSmsLock
        // can put it back later.
        smsButtonText_[page] = FindControl(PageOf(page).sms).GetText();
        // A dialog opened while a page is still locked shows the seconds left.
        RefreshSmsButton(page);
    }
    if (controlsOk_) StartQrCode();
}

void NewLoginWnd::ShowMessage(const QString& text) {
    MsgMessageBox box(this, text, QString());
    box.ShowModal();
}

void NewLoginWnd::ShowPage(Page page) {
    FindControl<ui::CTabLayoutUI>("lgnLayout").SelectItem(page);
}

// ---- QR code ---------------------------------------------------------------------------------

void NewLoginWnd::StartQrCode() {
    // The previous code's timer and picture go before the generation moves on; replies stamped
    // with the old generation are ignored from then on.
    EndQrCode();
    ++qrGeneration_;
    guid_.clear();
    qrImage_.clear();
    qrPath_.clear();
    auto image = FindControl("lwctrlqrcodepng");
    image.SetAttribute("bkimage", QString());
    image.SetAttribute("forecolor", kClearVeil);
    FindControl("lwbtnqrcoderefresh").SetVisible(false);
    FindControl("lwlblqrcodeprompt").SetText(QString::fromUtf8(kFetching));
    // The reply arrives as kMsgQrLink with qrGeneration_ as its lParam.
    HttpAction::GetInstance()->GetWxLoginUrl(GetHWND(), int(kMsgQrLink), qrGeneration_);
}

// The code stops counting and polling; its picture file goes.
void NewLoginWnd::EndQrCode() {
    KillTimer(kTimerQr);
    // With qrLive_ false, OnQrTick and OnPoll ignore the code.
    qrLive_ = false;
    if (!qrPath_.empty()) QFile::remove(QString::fromStdString(qrPath_));
    qrPath_.clear();
}

void NewLoginWnd::ShowQrFailure(const QString& prompt) {
    EndQrCode();
    FindControl("lwlblqrcodeprompt").SetText(prompt);
    // The refresh button appears so a new code can be asked for, and the picture gets the veil.
    FindControl("lwbtnqrcoderefresh").SetVisible(true);
    FindControl("lwctrlqrcodepng").SetAttribute("forecolor", kVeil);
}

void NewLoginWnd::OnQrLink(ui::WParam wParam, ui::LParam lParam) {
    if (lParam != qrGeneration_) return;  // an earlier code's
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error)) {
        ShowQrFailure(QString::fromStdWString(error));
        return;
    }
    const std::string link = reply::AsText(reply::Member(root, "result"));
    const std::string guid = reply::AsText(reply::Member(root, "guid"));
    // The counter grows for every link reply, failed or not, so two replies never share a picture
    // name.
    const std::string name = std::to_string(g_qrCounter) + "_loginqrcode.png";
    ++g_qrCounter;
    // A refused reply, an empty guid or a download that could not be requested ends the code.
    // guid_ and qrImage_ are set only once the download is under way, and OnQrImage accepts
    // nothing before that.
    if (!reply::Succeeded(root) || guid.empty() ||
        HttpAction::GetInstance()->PullPackage(GetHWND(), PACKAGE_LOGIN_QRCODE, link, name) ==
            HttpAction::kNoRequest) {
        ShowQrFailure(QString::fromUtf8(kServerError));
        return;
    }
    guid_ = guid;
    qrImage_ = name;
}

void NewLoginWnd::OnQrImage(const std::string& path) {
    // A picture is taken only while a link is current, while none has arrived yet, and when its
    // file name matches the one requested.
    if (qrImage_.empty() || !qrPath_.empty() ||
        QFileInfo(QString::fromStdString(path)).fileName() != QString::fromStdString(qrImage_)) {
        // An earlier code's picture.
        QFile::remove(QString::fromStdString(path));
        return;
    }
    // The path is kept before the picture is checked, so the ShowQrFailure below also deletes a
    // file that is not a picture.
    qrPath_ = path;
    const QString file = QString::fromStdString(path);
    if (QImageReader(file).size().isEmpty()) {  // not a picture
        ShowQrFailure(QString::fromUtf8(kServerError));
        return;
    }
    auto image = FindControl("lwctrlqrcodepng");
    ui::SetImage(image.Widget(), "bkimage", ui::ImageSpec{file});
    image.SetAttribute("forecolor", kClearVeil);
    FindControl("lwlblqrcodeprompt").SetText(QString::fromUtf8(kScan));
    FindControl("lwbtnqrcoderefresh").SetVisible(false);
    // The countdown starts at kValidity; with pollNext_ false, the first poll goes out on the
    // second tick.
    qrRemaining_ = kValidity;
    qrLive_ = true;
    pollNext_ = false;
    SetTimer(kTimerQr, 1000);
}

void NewLoginWnd::OnQrTick() {
    if (!qrLive_) return;
    // The prompt counts down from kValidity − 1 to 1, and the code expires on the tick that would
    // show 0.
    if (--qrRemaining_ < 1) {
        ShowQrFailure(QString::fromUtf8(kExpired));
        return;
    }
    FindControl("lwlblqrcodeprompt").SetText(QString::fromUtf8(kCountdown).arg(qrRemaining_));
    FindControl("lwbtnqrcoderefresh").SetVisible(false);
    FindControl("lwctrlqrcodepng").SetAttribute("forecolor", kClearVeil);
    // Every second tick asks whether the code was scanned.
    if (pollNext_)
        HttpAction::GetInstance()->PollWxLogin(GetHWND(), int(kMsgPoll), guid_, qrGeneration_);
    // Polls go out on ticks 2, 4, 6 and so on, each stamped with the current generation.
    pollNext_ = !pollNext_;
}

void NewLoginWnd::OnPoll(ui::WParam wParam, ui::LParam lParam) {
    // A reply for a replaced or ended code is dropped.
    if (lParam != qrGeneration_ || !qrLive_) return;
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error)) {
        ShowQrFailure(QString::fromStdWString(error));
        return;
    }
    const Json::Value& result = reply::Member(root, "result");
    const std::string status = reply::AsText(reply::Member(result, "status"));
    // Only "fail" or a refused reply ends the code; any status other than "success" keeps it
    // counting and polling.
    if (!reply::Succeeded(root) || status == "fail") {
        ShowQrFailure(QString::fromUtf8(kPollFailed));
        return;
    }
    if (status != "success") return;  // not scanned yet
    const std::string userId = reply::AsId(reply::Member(result, "user_id"));
    const std::string openKey = reply::AsText(reply::Member(result, "open_key"));
    if (userId.empty()) {
        ShowQrFailure(QString::fromUtf8(kServerError));
        return;
    }
    // The countdown stops before the account is signed in or moved to the bind page.
    EndQrCode();
    if (!reply::AsText(reply::Member(result, "phone")).empty()) {
        SignedIn(userId, openKey);
        return;
    }
    // No phone yet: the account is only signed in once one is bound.
    pendingUserId_ = userId;
    pendingOpenKey_ = openKey;
    ShowPage(kBindPage);
    FindControl("lgnwmlogin").SetText(QString::fromUtf8(kBindTitle));
    FindControl("lgnbindlblresult").SetText(QString::fromUtf8(kBindPrompt));
}

// ---- SMS code --------------------------------------------------------------------------------

void NewLoginWnd::RequestSms(Page page) {
    const SmsPage& p = PageOf(page);
    // While the page's lock holds, a click does nothing. The stamp is shared across dialogs, so a
    // dialog reopened within kValidity seconds stays locked.
    if (g_lastSms[page] && Now() - *g_lastSms[page] < kLockMs) return;
    const QString phone = FindControl(p.phone).GetText().trimmed();
    if (phone.isEmpty()) {
        ShowMessage(QString::fromUtf8(kNoPhone));
        return;
    }
    auto button = FindControl(p.sms);
    button.SetEnabled(false);
    // p.kind travels as the request's lParam, and OnSmsReply maps it back to the page.
    HttpAction::GetInstance()->GetSmsCode(GetHWND(), int(kMsgSmsSent), Bytes(phone), p.kind);
    // kSmsSent stays on the button until the first timer tick replaces it with the seconds left.
    button.SetText(QString::fromUtf8(kSmsSent));
    FindControl(p.result).SetText(QString());
    // The lock counts from the request, not from its reply; a failing reply lifts it again through
    // ReleaseSmsLock.
    g_lastSms[page] = Now();
    SetTimer(p.timer, 1000);
}

// The button from the page's lock: the seconds left while it holds, usable once it is over.
void NewLoginWnd::RefreshSmsButton(Page page) {
    const SmsPage& p = PageOf(page);
    auto button = FindControl(p.sms);
    // A page that was never asked gets 0 left.
    const std::int64_t left = g_lastSms[page] ? kLockMs - (Now() - *g_lastSms[page]) : 0;
    if (left <= 0) {
        KillTimer(p.timer);
        // kResend replaces the text only after a request; a page that was never asked keeps the
        // skin's text.
        if (g_lastSms[page]) button.SetText(QString::fromUtf8(kResend));
        button.SetEnabled(true);
        return;
    }
    button.SetEnabled(false);
    // The seconds round up: 1500 ms left shows 2 and 1 ms shows 1, so the button never shows 0.
    button.SetText(QString::fromUtf8(kResendIn).arg((left + 999) / 1000));
    // The timer is also started here for a dialog opened while a lock from an earlier dialog still
    // holds.
    if (!HasTimer(p.timer)) SetTimer(p.timer, 1000);
}

void NewLoginWnd::ReleaseSmsLock(Page page, const QString& why) {
    const SmsPage& p = PageOf(page);
    // Without its stamp, the page can send again at once.
    g_lastSms[page].reset();
    KillTimer(p.timer);
    auto button = FindControl(p.sms);
    button.SetText(smsButtonText_[page]);
    button.SetEnabled(true);
    FindControl(p.result).SetPlainText(why);
}

void NewLoginWnd::OnSmsReply(ui::WParam wParam, ui::LParam lParam) {
    // lParam 1 is the phone page's kind; any other value is taken as the bind page.
    const Page page = lParam == 1 ? kPhonePage : kBindPage;
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error)) {
        ReleaseSmsLock(page, QString::fromStdWString(error));
        return;
    }
    // A successful reply changes nothing: the lock and its countdown go on.
    if (!reply::Succeeded(root)) ReleaseSmsLock(page, RefusalText(root, kSmsRefused));
}

void NewLoginWnd::SubmitCode(Page page) {
    const SmsPage& p = PageOf(page);
    const QString phone = FindControl(p.phone).GetText().trimmed();
    const QString code = FindControl(p.code).GetText().trimmed();
    // The code must be exactly four characters after trimming, and the phone must not be empty.
    if (phone.isEmpty() || code.size() != 4) {
        ShowMessage(QString::fromUtf8(kBadCode));
        return;
    }
    // Kept because a bad-response message for this request carries no page.
    checkPage_ = page;
    FindControl(p.result).SetText(QString());
    // The bind page checks against the scanned account that is waiting for a phone; the phone page
    // sends User's current id.
    const std::string userId = page == kBindPage ? pendingUserId_ : User::GetInstance()->UserId();
    HttpAction::GetInstance()->CheckSmsCode(GetHWND(), int(kMsgCodeChecked), Bytes(phone),
                                            Bytes(code), p.kind, userId);
}

void NewLoginWnd::OnCodeChecked(ui::WParam wParam, ui::LParam lParam) {
    const Page page = lParam == 1 ? kPhonePage : kBindPage;
    auto result = FindControl(PageOf(page).result);
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error)) {
        result.SetPlainText(QString::fromStdWString(error));
        return;
    }
    const Json::Value& fields = reply::Member(root, "result");
    // A check counts only when the reply succeeded and "result"."status" is true.
    if (!reply::Succeeded(root) || !reply::AsBool(reply::Member(fields, "status"))) {
        result.SetPlainText(RefusalText(root, kCodeRefused));
        return;
    }
    std::string userId = reply::AsId(reply::Member(fields, "user_id"));
    std::string openKey = reply::AsText(reply::Member(fields, "open_key"));
    // When binding, any id or key the reply leaves out comes from the scanned account.
    if (page == kBindPage) {
        if (userId.empty()) userId = pendingUserId_;
        if (openKey.empty()) openKey = pendingOpenKey_;
    }
    if (userId.empty()) {
        result.SetPlainText(QString::fromUtf8(kServerError));
        return;
    }
    SignedIn(userId, openKey);
}

void NewLoginWnd::OnBadReply(unsigned request, ui::LParam lParam) {
    const QString text = QString::fromUtf8(kServerError);
    switch (request) {
        case kMsgQrLink:
        case kMsgPoll:
            if (lParam != qrGeneration_) return;  // an earlier code's
            // A poll error counts only while the code is live, and a link error only while no
            // picture name has been taken from a link reply.
            if (request == kMsgPoll && !qrLive_) return;
            if (request == kMsgQrLink && !qrImage_.empty()) return;
            ShowQrFailure(text);
            break;
        case kMsgSmsSent:
            // Without the reply's page: the page whose request is the latest.
            for (Page page : {kPhonePage, kBindPage})
                if (g_lastSms[page] && HasTimer(PageOf(page).timer)) ReleaseSmsLock(page, text);
            break;
        case kMsgCodeChecked:
            // The page is the one set by the last SubmitCode.
            FindControl(PageOf(checkPage_).result).SetPlainText(text);
            break;
    }
}

void NewLoginWnd::SignedIn(const std::string& userId, const std::string& openKey) {
    User* user = User::GetInstance();
    // The account is stored before the dialog closes with kSignedIn, and the pending scanned
    // account is dropped.
    user->UserId(userId);
    user->Openkey(openKey);
    pendingUserId_.clear();
    pendingOpenKey_.clear();
    Close(kSignedIn);
}

// ---- Pages and events ------------------------------------------------------------------------

void NewLoginWnd::SwitchMethod() {
    auto logo = FindControl("lgnmwbtnlogo");
    auto title = FindControl("lgnwmlogin");
    // The logo offers the other method: its images stand for the page that the next click leads
    // to.
    const auto images = [&logo](const char* normal, const char* hot) {
        logo.SetAttribute("normalimage", QString("file='%1'").arg(normal));
        logo.SetAttribute("hotimage", QString("file='%1'").arg(hot));
    };
    switch (CurrentPage()) {
        case kPhonePage:
            // Switching pages does not restart the QR code; a live code keeps counting and
            // polling.
            ShowPage(kQrPage);
            title.SetText(QStringLiteral("微信登录"));
            images("menumsg/iphone-n.png", "menumsg/iphone-h.png");
            break;
        case kQrPage:
            ShowPage(kPhonePage);
            title.SetText(QStringLiteral("手机登录"));
            images("menumsg/wechat-n.png", "menumsg/wechat-h.png");
            break;
        case kBindPage:
            // The scanned account was not bound: it is given up, and a new code begins.
            pendingUserId_.clear();
            pendingOpenKey_.clear();
            ShowPage(kQrPage);
            title.SetText(QStringLiteral("微信登录"));
            images("menumsg/wechat-n.png", "menumsg/wechat-h.png");
            // The bind page's way out always begins a fresh code.
            StartQrCode();
            break;
    }
}

void NewLoginWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    // Only clicks are handled, and names not listed here are ignored.
    if (name == "closebtn")
        Close(kNotSignedIn);
    else if (name == "lgnmwbtnlogo")
        SwitchMethod();
    else if (name == "lwbtnqrcoderefresh")
        StartQrCode();
    else if (name == "lgnbtngetsms")
        RequestSms(kPhonePage);
    else if (name == "lgnbindbtnsms")
        RequestSms(kBindPage);
    else if (name == "lgnbtnlogin")
        SubmitCode(kPhonePage);
    else if (name == "lgnbindbtnlogin")
        SubmitCode(kBindPage);
}

void NewLoginWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        WindowImplBase::keyPressEvent(event);
        return;
    }
    const int page = CurrentPage();
    // Return and Enter submit on the phone and bind pages; on the QR page they are swallowed, and
    // only other keys reach the base class.
    if (page == kPhonePage || page == kBindPage) SubmitCode(Page(page));
}

ui::LRESULT NewLoginWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                             bool& handled) {
    handled = true;
    switch (message) {
        case kMsgQrLink:
            OnQrLink(wParam, lParam);
            return 0;
        case MSG_DOWNLOAD_DONE:
            // wParam points to the downloaded file's path.
            if (lParam == PACKAGE_LOGIN_QRCODE)
                OnQrImage(*reinterpret_cast<const std::string*>(wParam));
            return 0;
        case MSG_DOWNLOAD_FAILED: {
            const auto& failure = *reinterpret_cast<const DownloadFailure*>(wParam);
            // A failed download ends the code only when it is the current code's picture and that
            // picture has not arrived yet.
            if (lParam == PACKAGE_LOGIN_QRCODE && qrPath_.empty() && !qrImage_.empty() &&
                failure.fileName == qrImage_)
                ShowQrFailure(QString::fromStdWString(failure.error));
            return 0;
        }
        case kMsgPoll:
            OnPoll(wParam, lParam);
            return 0;
        case kMsgSmsSent:
            OnSmsReply(wParam, lParam);
            return 0;
        case kMsgCodeChecked:
            OnCodeChecked(wParam, lParam);
            return 0;
        case MSG_BAD_RESPONSE:
            OnBadReply(unsigned(wParam), lParam);
            return 0;
        case ui::WM_TIMER:
            // There is one timer id per purpose: the QR countdown and each page's SMS lock.
            if (wParam == kTimerQr) OnQrTick();
            if (wParam == kTimerSmsPhone) RefreshSmsButton(kPhonePage);
            if (wParam == kTimerSmsBind) RefreshSmsButton(kBindPage);
            return 0;
        case ui::WM_CLOSE:
            // Whatever a posted close says, only a confirmed sign-in ends the dialog with 0.
            Close(kNotSignedIn);
            return 0;
        default:
            handled = false;
            return 0;
    }
}

// Closing from the frame also ends the dialog with kNotSignedIn.
void NewLoginWnd::OnCloseRequest() { Close(kNotSignedIn); }

// Stops the QR timer and removes the current picture file when the window goes.
void NewLoginWnd::OnFinalMessage() { EndQrCode(); }
