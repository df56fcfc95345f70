#include "account/SignIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <thread>
#include <utility>

#include "Tessel/HttpAction.h"
#include "Tessel/ReplyFields.h"
#include "Tessel/User.h"
#include "account/LoginUserinfo.h"
#include "account/NewLoginWnd.h"
#include "account/RoundAvatar.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "ui/WindowImplBase.h"

namespace reply = tessel::reply;

namespace {

// The widths a sign-in button had in its skin (minimum, maximum as a QSize).
constexpr const char* kSkinWidth = "signInSkinWidth";
constexpr int kAvatarSide = 30;
// A name is shown whole up to this many pixels: the mode pages' caption has room for about
// two or three characters beside the avatar, not more.
constexpr int kMaxNameWidth = 40;

// Numbers the avatar downloads, so that each has its own file.
int g_avatarCounter = 0;

QString DisplayName(const User& user) {
    std::string name = user.Nickname();
    if (name.empty()) name = user.Username();
    return name.empty() ? QStringLiteral("已登录") : QString::fromStdString(name);
}

// Stores a profile member only when it changed, so that a refresh every minute does not
// rewrite the configuration file.
void Update(const std::string& value, std::string (User::*get)() const,
            void (User::*set)(const std::string&)) {
    User* user = User::GetInstance();
    if ((user->*get)() != value) (user->*set)(value);
}

SignIn::MakeRound& RoundMaker() {
    static SignIn::MakeRound make = RoundAvatar::Make;
    return make;
}

}  // namespace

void SignIn::SetMakeRoundForTest(MakeRound make) {
    RoundMaker() = make ? std::move(make) : MakeRound(RoundAvatar::Make);
}

SignIn::SignIn(ui::WindowImplBase& window) : window_(window) {}

SignIn::~SignIn() {
    if (popup_) popup_->Close();
}

QString SignIn::AvatarFolder() {
    return QString::fromStdString(platform::ProgramHomeFile("avatar"));
}

ui::ImageSpec SignIn::AvatarImage(const QString& file, int side) {
    if (file.isEmpty() || !QFileInfo::exists(file)) return {};
    return {file, QRect(0, 0, 132, 132), QRect(0, 0, side, side)};
}

void SignIn::ShowOn(ui::WindowImplBase& window) {
    const User& user = *User::GetInstance();
    const bool signedIn = !user.IsUnlog();
    const QString name = DisplayName(user);
    const QString photo = QString::fromStdString(user.NickPhotoPath());
    for (const char* id : kButtons) {
        ui::CControlUI button = window.FindControl(id);
        QWidget* widget = button.Widget();
        if (!widget) continue;
        // The skin's width, given back at the sign-out.
        if (!widget->property(kSkinWidth).isValid())
            widget->setProperty(kSkinWidth, QSize(widget->minimumWidth(), widget->maximumWidth()));
        if (signedIn) {
            // The avatar (no taller than the button) and the name beside it: the button grows
            // to hold both, a long name ends in "…" and is whole in the tooltip.
            widget->ensurePolished();
            const int side = std::min(kAvatarSide, widget->maximumHeight());
            const QFontMetrics metrics(widget->font());
            const QString shown = metrics.elidedText(name, Qt::ElideRight, kMaxNameWidth);
            button.SetPlainText(shown);
            widget->setToolTip(shown == name ? QString() : name);
            ui::SetImage(widget, "foreimage", AvatarImage(photo, side));
            button.SetAttribute("textpadding", QString("%1,0,8,0").arg(side + 4));
            button.SetAttribute("align", "center");
            widget->setFixedWidth(side + 4 + metrics.horizontalAdvance(shown) + 8 + 2);
        } else {
            button.SetText(QStringLiteral("登录"));
            button.SetAttribute("align", "center");
            button.SetAttribute("textpadding", "0");
            button.SetAttribute("foreimage", QString());
            widget->setToolTip(QString());
            const QSize skin = widget->property(kSkinWidth).toSize();
            widget->setMinimumWidth(skin.width());
            widget->setMaximumWidth(skin.height());
        }
    }
}

void SignIn::Start() {
    ShowOn(window_);
    if (User::GetInstance()->IsUnlog()) return;
    account_ = User::GetInstance()->UserId();
    reported_ = false;
    RequestProfile();
    window_.SetTimer(kTimerRefresh, kRefreshMs);
}

void SignIn::OnButton() {
    User* user = User::GetInstance();
    if (user->IsUnlog()) {
        NewLoginWnd dialog(&window_);
        if (dialog.ShowModal() == NewLoginWnd::kSignedIn && !user->IsUnlog()) SignedIn();
        return;
    }
    if (popup_) {
        popup_->Close();
        return;
    }
    popup_ = LoginUserinfo::Open(&window_, window_.FindControl("mmloginbtn"), DisplayName(*user),
                                 AvatarImage(QString::fromStdString(user->NickPhotoPath())),
                                 [this] { SignOut(); });
}

void SignIn::SignedIn() {
    account_ = User::GetInstance()->UserId();
    reported_ = false;
    shownPhoto_.clear();
    awaitedPhoto_.clear();
    awaitedAvatar_.clear();
    ShowOn(window_);
    RequestProfile();
    window_.SetTimer(kTimerRefresh, kRefreshMs);
}

void SignIn::RequestProfile() {
    HttpAction::GetInstance()->GetUserInfo(window_.GetHWND(), int(kMsgProfile), account_);
}

void SignIn::OnRefreshTick() {
    if (User::GetInstance()->IsUnlog()) {
        window_.KillTimer(kTimerRefresh);
        return;
    }
    RequestProfile();
}

void SignIn::OnProfile(ui::WParam wParam) {
    User* user = User::GetInstance();
    // A reply for an account that signed out meanwhile, or for another one, changes nothing.
    if (user->IsUnlog() || account_.empty() || user->UserId() != account_) return;
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error) || !reply::Succeeded(root)) return;
    const Json::Value& result = reply::Member(root, "result");
    if (reply::AsId(reply::Member(result, "uid")) != account_) return;
    const auto text = [&result](const char* key) {
        return reply::AsText(reply::Member(result, key));
    };
    Update(text("username"), &User::Username, &User::Username);
    Update(text("nickname"), &User::Nickname, &User::Nickname);
    Update(text("open_key"), &User::Openkey, &User::Openkey);
    Update(text("open_id"), &User::Openid, &User::Openid);

    const std::string photo = text("photo");
    const bool haveRound = QFileInfo::exists(QString::fromStdString(user->NickPhotoPath()));
    if (!photo.empty() && (photo != shownPhoto_ || !haveRound) && photo != awaitedPhoto_) {
        const std::string name = std::to_string(g_avatarCounter++) + "_wximage.png";
        if (HttpAction::GetInstance()->PullPackage(window_.GetHWND(), PACKAGE_AVATAR, photo,
                                                   name) != HttpAction::kNoRequest) {
            awaitedPhoto_ = photo;
            awaitedAvatar_ = name;
        }
    }
    if (!reported_) {
        HttpAction::GetInstance()->SendStastastics(LOGIN_STATISTICS, std::string());
        reported_ = true;
    }
    ShowOn(window_);
}

void SignIn::OnAvatar(const std::string& path) {
    const QString downloaded = QString::fromStdString(path);
    const QString name = QFileInfo(downloaded).fileName();
    User* user = User::GetInstance();
    if (awaitedAvatar_.empty() || name != QString::fromStdString(awaitedAvatar_) ||
        user->IsUnlog() || user->UserId() != account_) {
        QFile::remove(downloaded);  // no longer wanted
        return;
    }
    // Still awaited while it is made: a profile reply meanwhile does not fetch it again.
    const QString folder = AvatarFolder();
    const QString round = folder + "/" + name;
    std::thread([this, window = window_.GetHWND(), downloaded, folder, round, make = RoundMaker()] {
        const bool made = platform::MakeDirs(folder.toStdString()) && make(downloaded, round);
        QFile::remove(downloaded);
        // Delivered only while the window, and with it this object, exists.
        platform::PostTask(window, [this, round, made] { OnRound(round, made); });
    }).detach();
}

void SignIn::OnRound(const QString& round, bool made) {
    User* user = User::GetInstance();
    // A sign-out, another account or a newer photo came meanwhile.
    if (QFileInfo(round).fileName() != QString::fromStdString(awaitedAvatar_) || user->IsUnlog() ||
        user->UserId() != account_) {
        if (made) QFile::remove(round);
        return;
    }
    const std::string photo = std::exchange(awaitedPhoto_, {});
    awaitedAvatar_.clear();
    if (!made) return;
    ClearAvatars(round);
    user->NickPhotoPath(round.toStdString());
    shownPhoto_ = photo;
    ShowOn(window_);
}

void SignIn::OnAvatarFailed(const std::string& name) {
    if (name != awaitedAvatar_) return;
    // Tried again at the next refresh.
    awaitedAvatar_.clear();
    awaitedPhoto_.clear();
}

void SignIn::ClearAvatars(const QString& keep) {
    QDir folder(AvatarFolder());
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden))
        if (file.absoluteFilePath() != QFileInfo(keep).absoluteFilePath())
            QFile::remove(file.absoluteFilePath());
}

void SignIn::SignOut() {
    window_.KillTimer(kTimerRefresh);
    User::GetInstance()->Logout();
    ClearAvatars(QString());
    account_.clear();
    reported_ = false;
    shownPhoto_.clear();
    awaitedPhoto_.clear();
    awaitedAvatar_.clear();
    ShowOn(window_);
    if (popup_) popup_->Close();
}
