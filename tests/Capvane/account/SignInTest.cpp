// The main window's side of signing in, against a stand-in API server: the sign-in button, the
// profile after a sign-in, at start and every 60 s (timer 0), the round avatar on the button,
// the user's pop-up and signing out; replies that come too late or for someone else.

#include <gtest/gtest.h>
#include <json/json.h>

#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ApiStandIn.h"
#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/User.h"
#include "WaitFor.h"
#include "account/LoginUserinfo.h"
#include "account/NewLoginWnd.h"
#include "account/RoundAvatar.h"
#include "account/SignIn.h"
#include "app/MainWnd.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "recording/EngineHost.h"
#include "ui/CPaintManagerUI.h"

namespace {

namespace fs = std::filesystem;
using apptest::ApiStandIn;
using apptest::WaitFor;

// Every file of a folder with its size and time, to see that nothing in it changed.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Listing(const fs::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

class SignInTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        User::GetInstance()->Logout();
        api_ = std::make_unique<ApiStandIn>();
        host_ = std::make_unique<EngineHost>(apptest::DevicelessEngine());
    }
    void TearDown() override {
        SignIn::SetMakeRoundForTest(nullptr);
        if (window_) window_->Shutdown();
        window_.reset();
        host_.reset();
        api_.reset();
        User::GetInstance()->Logout();
        TempHomeTest::TearDown();
    }
    // `created` runs before anything the window asked for can have come back.
    void Open(const std::function<void()>& created = {}) {
        window_ = std::make_unique<MainWnd>(host_.get());
        ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
        if (created) created();
        window_->ShowWindow(true, true);
        ASSERT_TRUE(WaitFor([&] { return window_->PagesBuilt(); }, 5000));
    }
    // Somebody signed in before this start.
    static void SignedInBefore(const std::string& uid) {
        User::GetInstance()->UserId(uid);
        User::GetInstance()->Nickname("旧名字");
    }
    QString Button() const { return window_->FindControl("mmloginbtn").GetText(); }
    QString AvatarFolder() const { return SignIn::AvatarFolder(); }
    std::vector<std::string> Avatars() const {
        return apptest::FilesIn(AvatarFolder().toStdString());
    }
    int PhotoDownloads() const { return api_->Count("/files/photo.png"); }
    void Refresh() { window_->DispatchMessage(ui::WM_TIMER, SignIn::kTimerRefresh, 0); }
    // The profile requests so far have been answered and handled, and an avatar they fetched
    // has been made round.
    void Settle() {
        ASSERT_TRUE(WaitFor([&] { return api_->Router().PendingCount() == 0; }, 10000));
        QTest::qWait(50);
        ASSERT_TRUE(WaitFor([&] { return !window_->SignInControl()->AvatarUnderWay(); }, 10000));
    }
    bool ShowsAvatar() const {
        return window_->FindControl("mmloginbtn")
            .GetAttribute("foreimage")
            .contains("_wximage.png");
    }

    std::unique_ptr<ApiStandIn> api_;
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

TEST_F(SignInTest, AScanSignsInAndTheButtonShowsTheNicknameAndTheRoundAvatar) {
    const auto skins = Listing(ui::CPaintManagerUI::GetResourcePath().toStdString());
    Open();
    EXPECT_EQ(Button(), "登录");
    api_->ReplyJson("Polling", R"({"success":true,"result":{"status":"success",)"
                               R"("user_id":"u42","open_key":"k42","phone":"13800000000"}})");
    apptest::WhenShown<NewLoginWnd> answerDialog([](NewLoginWnd& d) {
        ASSERT_TRUE(WaitFor(
            [&] { return d.FindControl("lwlblqrcodeprompt").GetText() == "请扫码登陆。"; }, 10000));
        d.DispatchMessage(ui::WM_TIMER, NewLoginWnd::kTimerQr, 0);
        d.DispatchMessage(ui::WM_TIMER, NewLoginWnd::kTimerQr, 0);
    });
    apptest::ClickControl(window_.get(), "mmloginbtn");  // returns once the dialog has ended
    EXPECT_FALSE(User::GetInstance()->IsUnlog());
    ASSERT_TRUE(WaitFor([&] { return Button() == "小明" && ShowsAvatar(); }, 10000))
        << Button().toStdString();
    EXPECT_EQ(api_->LastParam("GetUserInfo", "user_id"), "u42");
    EXPECT_EQ(api_->Count("LoginStatistics"), 1);
    EXPECT_EQ(User::GetInstance()->Nickname(), "小明");
    EXPECT_EQ(User::GetInstance()->Username(), "user-u42");

    // The round copy: the whole 640 x 640 photo in 132 x 132, transparent outside the circle.
    ASSERT_EQ(Avatars().size(), 1u);
    const QString file = AvatarFolder() + "/" + QString::fromStdString(Avatars()[0]);
    EXPECT_EQ(QString::fromStdString(User::GetInstance()->NickPhotoPath()), file);
    const QImage round(file);
    ASSERT_EQ(round.size(), QSize(132, 132));
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(131, 0), QPoint(0, 131), QPoint(131, 131), QPoint(12, 12)})
        EXPECT_EQ(round.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(round.pixelColor(33, 33), QColor(255, 0, 0));
    EXPECT_EQ(round.pixelColor(99, 33), QColor(0, 255, 0));
    EXPECT_EQ(round.pixelColor(33, 99), QColor(0, 0, 255));
    EXPECT_EQ(round.pixelColor(99, 99), QColor(255, 255, 0));
    // On the button, in its top-left 30 x 30.
    QWidget* button = window_->FindControl("mmloginbtn").Widget();
    const QImage shot = button->grab().toImage().scaled(button->size());
    EXPECT_EQ(shot.pixelColor(9, 9), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(21, 9), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(9, 21), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(21, 21), QColor(255, 255, 0));
    EXPECT_NE(shot.pixelColor(1, 1), QColor(255, 0, 0));  // the corner is cut away
    // The name has its room beside the avatar (the skin's 64 pixels held neither whole).
    EXPECT_GE(button->width(), 28 + 4 + QFontMetrics(button->font()).horizontalAdvance("小明"));

    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
    EXPECT_EQ(Listing(ui::CPaintManagerUI::GetResourcePath().toStdString()), skins);
}

// A program home whose folder name holds an apostrophe: the avatar shows on the button and in
// its pop-up all the same.
class SignInFromAQuotedHome : public SignInTest {
  protected:
    void SetUp() override {
        SignInTest::SetUp();
        home_ = root_ + "/o'neil";  // the temporary home gives the old value back at its end
        fs::create_directories(home_);
        ::setenv("CAPVANE_HOME", home_.c_str(), 1);
    }
};

TEST_F(SignInFromAQuotedHome, ShowsTheAvatar) {
    SignedInBefore("u5");
    Open();
    ASSERT_TRUE(WaitFor([&] { return ShowsAvatar(); }, 10000));
    ASSERT_EQ(AvatarFolder().toStdString().rfind(home_, 0), 0u);
    // The photo's red quarter, top left of the 30 x 30 avatar.
    QWidget* button = window_->FindControl("mmloginbtn").Widget();
    EXPECT_EQ(button->grab().toImage().scaled(button->size()).pixelColor(9, 9), QColor(255, 0, 0));
    apptest::ClickControl(window_.get(), "mmloginbtn");
    LoginUserinfo* popup = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (popup = apptest::Shown<LoginUserinfo>()) != nullptr; }, 5000));
    QWidget* picture = popup->FindControl("luictlpng").Widget();
    EXPECT_EQ(picture->grab().toImage().scaled(picture->size()).pixelColor(9, 9),
              QColor(255, 0, 0));
}

// Decoding and rounding a photo (up to 8192 x 8192 pixels) holds its own thread, not the
// window: the window handles its events while it is held, and the avatar shows once it is back.
TEST_F(SignInTest, ASlowAvatarLeavesTheWindowAnswering) {
    std::atomic<bool> entered{false}, release{false}, returned{false};
    SignIn::SetMakeRoundForTest([&](const QString& photo, const QString& target) {
        entered = true;
        testsupport::WaitFor([&] { return release.load(); }, 10000);
        const bool made = RoundAvatar::Make(photo, target);
        returned = true;
        return made;
    });
    SignedInBefore("u5");
    Open();
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }, 10000));
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(5);
    ASSERT_TRUE(WaitFor([&] { return turns >= 10; }, 5000));
    EXPECT_FALSE(returned);  // all that while the photo was held
    EXPECT_FALSE(ShowsAvatar());
    release = true;
    ASSERT_TRUE(WaitFor([&] { return ShowsAvatar(); }, 10000));
    QWidget* button = window_->FindControl("mmloginbtn").Widget();
    EXPECT_EQ(button->grab().toImage().scaled(button->size()).pixelColor(9, 9), QColor(255, 0, 0));
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
}

TEST_F(SignInTest, RefreshesReportOnceFetchTheAvatarOnceAndLeaveTheSkinsAlone) {
    const auto skins = Listing(ui::CPaintManagerUI::GetResourcePath().toStdString());
    SignedInBefore("u5");
    Open([&] { EXPECT_EQ(Button(), "旧名字"); });  // the stored account at once
    ASSERT_TRUE(WaitFor([&] { return ShowsAvatar(); }, 10000));
    for (int i = 0; i < 3; ++i) {
        Refresh();
        Settle();
    }
    EXPECT_EQ(api_->Count("GetUserInfo"), 4);
    EXPECT_EQ(api_->Count("LoginStatistics"), 1);
    EXPECT_EQ(PhotoDownloads(), 1);
    EXPECT_EQ(Avatars().size(), 1u);
    EXPECT_EQ(Button(), "小明");

    // A new photo is fetched once, and replaces the old copy.
    api_->Serve("photo2.png", apptest::PngBytes(QImage(64, 64, QImage::Format_RGB32)));
    api_->Reply("GetUserInfo", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"success":true,"result":{"uid":"u5","nickname":"小明",)"
                             R"("photo":")" +
                                 api_->FileUrl("photo2.png") + R"("}})",
                             "application/json");
    });
    const std::string before = Avatars().at(0);
    Refresh();
    Settle();
    Refresh();
    Settle();
    EXPECT_EQ(api_->Count("/files/photo2.png"), 1);
    ASSERT_EQ(Avatars().size(), 1u);
    EXPECT_NE(Avatars()[0], before);
    EXPECT_EQ(api_->Count("LoginStatistics"), 1);
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
    EXPECT_EQ(Listing(ui::CPaintManagerUI::GetResourcePath().toStdString()), skins);
}

TEST_F(SignInTest, SignOutFromThePopupForgetsTheAccount) {
    SignedInBefore("u5");
    Open();
    ASSERT_TRUE(WaitFor([&] { return ShowsAvatar(); }, 10000));
    apptest::ClickControl(window_.get(), "mmloginbtn");
    LoginUserinfo* popup = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (popup = apptest::Shown<LoginUserinfo>()) != nullptr; }, 5000));
    EXPECT_EQ(popup->FindControl("luilbluser").GetText(), "小明");
    EXPECT_TRUE(popup->FindControl("luictlpng").GetAttribute("foreimage").contains("_wximage.png"));
    // Its horizontal centre at the button's left edge, its top 10 pixels below it, on the screen.
    const QRect button = window_->FindControl("mmloginbtn").GetScreenPos();
    EXPECT_EQ(popup->geometry().left() + popup->width() / 2, button.left());
    EXPECT_EQ(popup->geometry().top(), button.bottom() + 1 + 10);

    apptest::ClickControl(popup, "luibtnexit");
    ASSERT_TRUE(WaitFor([&] { return apptest::Shown<LoginUserinfo>() == nullptr; }, 5000));
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
    EXPECT_EQ(Button(), "登录");
    EXPECT_EQ(window_->FindControl("mmloginbtn").GetAttribute("foreimage"), "");
    EXPECT_EQ(window_->FindControl("mmloginbtn").GetAttribute("align"), "center");
    EXPECT_EQ(window_->FindControl("mmloginbtn").Widget()->maximumWidth(), 64);  // the skin's
    EXPECT_TRUE(Avatars().empty());
    // "config" keeps only the recordings folder.
    Json::Value config;
    std::ifstream in(platform::WideToUtf8(User::GetInstance()->ConfigFile()));
    in >> config;
    EXPECT_EQ(config.getMemberNames(), std::vector<std::string>{"savepath"});
    // No more refreshes.
    const int asked = api_->Count("GetUserInfo");
    Refresh();
    Settle();
    EXPECT_EQ(api_->Count("GetUserInfo"), asked);
    // The button opens the sign-in dialog again.
    apptest::WhenShown<NewLoginWnd> answerDialog(
        [](NewLoginWnd& d) { d.Close(NewLoginWnd::kNotSignedIn); });
    apptest::ClickControl(window_.get(), "mmloginbtn");
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
}

// A long nickname does not run out of the button or the pop-up: it ends in "…" there and is
// whole in their tooltips.
TEST_F(SignInTest, ALongNicknameEndsInAnEllipsis) {
    const QString name = QStringLiteral("一个很长很长很长的昵称名字ABC");
    const std::string nickname = name.toStdString();
    api_->Reply("GetUserInfo", [nickname](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"success":true,"result":{"uid":"u5","nickname":")" + nickname + R"("}})",
            "application/json");
    });
    SignedInBefore("u5");
    Open();
    ASSERT_TRUE(WaitFor([&] { return Button().endsWith(QChar(0x2026)); }, 10000));
    auto button = window_->FindControl("mmloginbtn");
    EXPECT_EQ(button.Widget()->toolTip(), name);

    apptest::ClickControl(window_.get(), "mmloginbtn");
    LoginUserinfo* popup = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (popup = apptest::Shown<LoginUserinfo>()) != nullptr; }, 5000));
    EXPECT_TRUE(popup->FindControl("luilbluser").GetText().endsWith(QChar(0x2026)));
    EXPECT_EQ(popup->FindControl("luilbluser").Widget()->toolTip(), name);
    popup->Close();
}

// A profile that arrives after the sign-out, or names another account, changes nothing; so does
// an avatar that arrives after the sign-out.
TEST_F(SignInTest, LateRepliesAndOtherAccountsAreDropped) {
    SignedInBefore("u5");
    std::atomic<bool> release{false};
    api_->Reply("GetUserInfo", [&](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 500 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.set_content(R"({"success":true,"result":{"uid":"u5","nickname":"迟到",)"
                             R"("photo":")" +
                                 api_->FileUrl("photo.png") + R"("}})",
                             "application/json");
    });
    Http::RouterLimits limits = api_->Router().Limits();
    limits.lowSpeedSeconds = 30;
    api_->Router().Limits(limits);
    Open();
    ASSERT_TRUE(WaitFor([&] { return api_->Count("GetUserInfo") == 1; }, 5000));
    window_->SignOut();
    release = true;
    Settle();
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
    EXPECT_EQ(User::GetInstance()->Nickname(), "");
    EXPECT_EQ(Button(), "登录");
    EXPECT_EQ(PhotoDownloads(), 0);

    // Another account's profile.
    api_->ReplyJson("GetUserInfo", R"({"success":true,"result":{"uid":"someone-else",)"
                                   R"("nickname":"别人"}})");
    User::GetInstance()->UserId("u6");
    window_->SignInControl()->Start();
    Settle();
    EXPECT_EQ(User::GetInstance()->Nickname(), "");
    EXPECT_EQ(User::GetInstance()->UserId(), "u6");
    EXPECT_EQ(api_->Count("LoginStatistics"), 0);
}

// The profile and the avatar fail silently: no message, the stored account stays shown.
TEST_F(SignInTest, ProfileAndAvatarFailuresAreSilent) {
    apptest::MessageCatcher messages;
    SignedInBefore("u5");
    api_->ReplyJson("GetUserInfo", "<html>oops</html>", 500);
    Open();
    Settle();
    api_->GoDown();
    Refresh();
    Settle();
    api_->ComeBack();
    api_->ReplyJson("GetUserInfo", R"({"success":true,"result":{"uid":"u5","nickname":"小明",)"
                                   R"("photo":")" +
                                       api_->FileUrl("missing.png") + R"("}})");
    Refresh();
    Settle();
    EXPECT_EQ(Button(), "小明");
    EXPECT_FALSE(ShowsAvatar());
    api_->Serve("missing.png", "not a picture");
    Refresh();
    Settle();
    EXPECT_FALSE(ShowsAvatar());
    EXPECT_TRUE(Avatars().empty());
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("|").toStdString();
    EXPECT_FALSE(User::GetInstance()->IsUnlog());
}

}  // namespace
