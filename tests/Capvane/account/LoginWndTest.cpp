// The sign-in dialog against a stand-in API server: the QR code's countdown, polls, expiry and
// refresh, replies of an earlier code, binding a phone, the SMS pages and their lock on an
// injected clock, the local refusals, every request's failures, and the only way it ends with 0.
// Ticks arrive as WM_TIMER, as the window's own timers would send them.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ApiStandIn.h"
#include "AppTestSupport.h"
#include "MediaTools.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/User.h"
#include "account/NewLoginWnd.h"
#include "app/MsgMessageBox.h"
#include "platform/WindowMessages.h"
#include "ui/CTabLayoutUI.h"

namespace {

namespace fs = std::filesystem;
using apptest::ApiStandIn;
using apptest::WaitFor;
using namespace std::chrono_literals;

constexpr int kTestEnd = 77;  // the test closed the dialog itself

class LoginWndTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        User::GetInstance()->Logout();
        NewLoginWnd::ForgetSmsRequests();
        NewLoginWnd::SetClock([this] { return now_.load(); });
    }
    void TearDown() override {
        NewLoginWnd::SetClock(nullptr);
        TempHomeTest::TearDown();
    }

    // Opens the dialog modally and runs `steps` inside its loop; the dialog's result, or
    // kTestEnd when the steps left it open.
    int Run(const std::function<void(NewLoginWnd&)>& steps) {
        NewLoginWnd dialog(nullptr);
        QTimer::singleShot(0, [&] {
            steps(dialog);
            if (dialog.isVisible()) dialog.Close(kTestEnd);
        });
        return dialog.ShowModal();
    }

    static QString Text(NewLoginWnd& d, const char* control) {
        return d.FindControl(control).GetText();
    }
    // Until every request made so far has been answered and the dialog has handled the
    // answers: the server client has nothing left (its callbacks, which post the answers, have
    // returned), and a task posted to the dialog after them has run.
    bool RepliesHandled(NewLoginWnd& d) {
        if (!WaitFor([&] { return api_.Router().PendingCount() == 0; }, 10000)) return false;
        auto ran = std::make_shared<bool>(false);
        platform::PostTask(d.GetHWND(), [ran] { *ran = true; });
        return WaitFor([&] { return *ran; }, 5000);
    }
    static void Tick(NewLoginWnd& d, unsigned timer) { d.DispatchMessage(ui::WM_TIMER, timer, 0); }
    static void Click(NewLoginWnd& d, const char* control) { apptest::ClickControl(&d, control); }
    static void Type(NewLoginWnd& d, const char* control, const QString& text) {
        d.FindControl(control).SetText(text);
    }
    // The QR picture arrived and its countdown runs; the test drives the ticks from here.
    static bool QrShown(NewLoginWnd& d) {
        if (!WaitFor([&] { return Text(d, "lwlblqrcodeprompt") == "请扫码登陆。"; }, 10000))
            return false;
        d.KillTimer(NewLoginWnd::kTimerQr);
        return true;
    }
    // Opens a page that asks for a phone number: the phone page, or the binding page, which a
    // QR sign-in of a user without a phone leads to (the test's "Polling" reply says so).
    static bool OpenPhonePage(NewLoginWnd& d, bool bindPage) {
        if (!bindPage) {
            Click(d, "lgnmwbtnlogo");
            return true;
        }
        if (!QrShown(d)) return false;
        Tick(d, NewLoginWnd::kTimerQr);
        Tick(d, NewLoginWnd::kTimerQr);
        return WaitFor([&] { return d.CurrentPage() == NewLoginWnd::kBindPage; }, 10000);
    }
    // A pixel of the QR picture's quiet zone, as the screen shows it (white, or veiled).
    static QColor QuietPixel(NewLoginWnd& d) {
        QWidget* picture = d.FindControl("lwctrlqrcodepng").Widget();
        return picture->grab().toImage().pixelColor(4, 4);
    }

    // What a phone reads from the QR picture as the window paints it (zbarimg).
    std::string Decoded(NewLoginWnd& d) {
        const std::string shot = root_ + "/qr-shot.png";
        d.FindControl("lwctrlqrcodepng").Widget()->grab().save(QString::fromStdString(shot));
        std::string text = testtools::RunTool("zbarimg", {"--raw", "-q", shot}).output;
        // Its last line: zbarimg's complaints about a missing system bus come first.
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    }

    ApiStandIn api_;
    std::atomic<std::int64_t> now_{1000000};
};

TEST_F(LoginWndTest, TheQrCodeCountsDownPollsEverySecondTickExpiresAndRefreshes) {
    const int result = Run([&](NewLoginWnd& d) {
        EXPECT_EQ(d.CurrentPage(), NewLoginWnd::kQrPage);
        ASSERT_TRUE(QrShown(d));
        EXPECT_TRUE(fs::exists(tessel::DownloadSaver::Folder() + "/0_loginqrcode.png"));
        EXPECT_FALSE(d.FindControl("lwbtnqrcoderefresh").IsVisible());
        EXPECT_EQ(QuietPixel(d), QColor(Qt::white));
        EXPECT_EQ(Decoded(d), ApiStandIn::QrText(0));

        Tick(d, NewLoginWnd::kTimerQr);
        EXPECT_EQ(Text(d, "lwlblqrcodeprompt"),
                  "请打开微信扫码登录，二维码有效期还剩<c #e62c2c>59秒</c>。");
        for (int tick = 2; tick < 60; ++tick) Tick(d, NewLoginWnd::kTimerQr);
        EXPECT_TRUE(Text(d, "lwlblqrcodeprompt").contains(">1秒<"));
        // Ticks 2, 4, …, 58 asked, about this code.
        EXPECT_TRUE(WaitFor([&] { return api_.Count("Polling") == 29; }, 10000))
            << api_.Count("Polling");
        EXPECT_EQ(api_.LastParam("Polling", "guid"), "g0");

        Tick(d, NewLoginWnd::kTimerQr);  // the 60th
        EXPECT_EQ(Text(d, "lwlblqrcodeprompt"), "二维码已过期");
        EXPECT_TRUE(d.FindControl("lwbtnqrcoderefresh").IsVisible());
        // The veil: 0x33 of grey 0x93 over white.
        const QColor veiled = QuietPixel(d);
        EXPECT_NEAR(veiled.red(), 255 - (255 - 0x93) * 0x33 / 255, 2);
        EXPECT_NEAR(veiled.green(), veiled.red(), 1);
        for (int tick = 0; tick < 10; ++tick) Tick(d, NewLoginWnd::kTimerQr);
        ASSERT_TRUE(RepliesHandled(d));
        EXPECT_EQ(api_.Count("Polling"), 29);  // an expired code is not polled

        Click(d, "lwbtnqrcoderefresh");
        ASSERT_TRUE(QrShown(d));
        EXPECT_EQ(api_.Count("GetCode"), 2);
        EXPECT_TRUE(fs::exists(tessel::DownloadSaver::Folder() + "/1_loginqrcode.png"));
        EXPECT_FALSE(fs::exists(tessel::DownloadSaver::Folder() + "/0_loginqrcode.png"));
        EXPECT_FALSE(d.FindControl("lwbtnqrcoderefresh").IsVisible());
        EXPECT_EQ(QuietPixel(d), QColor(Qt::white));
        Tick(d, NewLoginWnd::kTimerQr);
        Tick(d, NewLoginWnd::kTimerQr);
        EXPECT_TRUE(WaitFor([&] { return api_.LastParam("Polling", "guid") == "g1"; }, 5000));
    });
    EXPECT_EQ(result, kTestEnd);
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
}

// The first code's polls are answered late, after a new code replaced it: that the code was
// scanned, or a reply that is no JSON at all. Neither signs in nor fails the new code.
class LateReplies : public LoginWndTest, public testing::WithParamInterface<const char*> {};

TEST_P(LateReplies, OfAnEarlierCodeChangeNothing) {
    const std::string late = GetParam();
    std::atomic<bool> release{false};
    api_.Reply("Polling", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("guid") == "g0")
            for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
        response.set_content(late, "application/json");
    });
    // Stalled answers would time out after a second: this test needs them later.
    Http::RouterLimits limits = api_.Router().Limits();
    limits.lowSpeedSeconds = 30;
    api_.Router().Limits(limits);
    const int result = Run([&](NewLoginWnd& d) {
        ASSERT_TRUE(QrShown(d));
        for (int tick = 0; tick < 60; ++tick) Tick(d, NewLoginWnd::kTimerQr);
        ASSERT_TRUE(WaitFor([&] { return api_.Count("Polling") == 29; }, 10000));
        // A new code replaces the expired one; its own polls are held back (say "wait").
        api_.Reply("Polling", [&](const httplib::Request& request, httplib::Response& response) {
            const bool first = request.get_param_value("guid") == "g0";
            if (first)
                for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
            response.set_content(first ? late : R"({"success":true,"result":{"status":"wait"}})",
                                 "application/json");
        });
        Click(d, "lwbtnqrcoderefresh");
        ASSERT_TRUE(QrShown(d));
        Tick(d, NewLoginWnd::kTimerQr);
        release = true;
        ASSERT_TRUE(RepliesHandled(d));
        EXPECT_TRUE(d.isVisible());
        const QString prompt = Text(d, "lwlblqrcodeprompt");
        EXPECT_TRUE(prompt.contains("59秒")) << prompt.toStdString();
        EXPECT_FALSE(d.FindControl("lwbtnqrcoderefresh").IsVisible());
    });
    EXPECT_EQ(result, kTestEnd);
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateReplies,
    testing::Values(R"({"success":true,"result":{"status":"success","user_id":"u1",)"
                    R"("open_key":"k1","phone":"13800000000"}})",
                    "<html>bad gateway</html>"),
    [](const testing::TestParamInfo<const char*>& info) {
        return std::string(info.index == 0 ? "Scanned" : "NotJson");
    });

// A program home whose folder name holds an apostrophe: the QR picture is painted all the same.
class LoginInAQuotedHome : public LoginWndTest {
  protected:
    void SetUp() override {
        LoginWndTest::SetUp();
        home_ = root_ + "/o'neil";  // the temporary home gives the old value back at its end
        fs::create_directories(home_);
        ::setenv("CAPVANE_HOME", home_.c_str(), 1);
    }
};

TEST_F(LoginInAQuotedHome, ShowsTheQrCode) {
    const int result = Run([&](NewLoginWnd& d) {
        ASSERT_TRUE(QrShown(d));
        EXPECT_EQ(tessel::DownloadSaver::Folder().rfind(home_, 0), 0u);
        EXPECT_EQ(QuietPixel(d), QColor(Qt::white));
        EXPECT_EQ(Decoded(d), ApiStandIn::QrText(0));
    });
    EXPECT_EQ(result, kTestEnd);
}

TEST_F(LoginWndTest, AScanWithAPhoneSignsIn) {
    api_.ReplyJson("Polling", R"({"success":true,"result":{"status":"success","user_id":"u9",)"
                              R"("open_key":"key9","phone":"13800000000"}})");
    const int result = Run([&](NewLoginWnd& d) {
        ASSERT_TRUE(QrShown(d));
        Tick(d, NewLoginWnd::kTimerQr);
        Tick(d, NewLoginWnd::kTimerQr);
        WaitFor([&] { return !d.isVisible(); }, 10000);
    });
    EXPECT_EQ(result, NewLoginWnd::kSignedIn);
    EXPECT_EQ(User::GetInstance()->UserId(), "u9");
    EXPECT_EQ(User::GetInstance()->Openkey(), "key9");
    // The code's picture does not outlive the dialog.
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
}

class Binding : public LoginWndTest {
  protected:
    void SetUp() override {
        LoginWndTest::SetUp();
        api_.ReplyJson("Polling", R"({"success":true,"result":{"status":"success",)"
                                  R"("user_id":"u7","open_key":"key7","phone":null}})");
    }
    // The scanned account without a phone: the binding page.
    static void Scan(NewLoginWnd& d) {
        ASSERT_TRUE(QrShown(d));
        Tick(d, NewLoginWnd::kTimerQr);
        Tick(d, NewLoginWnd::kTimerQr);
        ASSERT_TRUE(WaitFor([&] { return d.CurrentPage() == NewLoginWnd::kBindPage; }, 10000));
    }
};

TEST_F(Binding, AScanWithoutAPhoneAsksForOneAndClosingThereSignsNobodyIn) {
    const int result = Run([&](NewLoginWnd& d) {
        Scan(d);
        EXPECT_EQ(Text(d, "lgnwmlogin"), "手机绑定");
        EXPECT_EQ(Text(d, "lgnbindlblresult"), "<c #e62c2c>您当前账号未绑定手机号，请绑定。</c>");
        EXPECT_TRUE(User::GetInstance()->IsUnlog());  // not before it is bound
        Click(d, "closebtn");
    });
    EXPECT_EQ(result, NewLoginWnd::kNotSignedIn);
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
    EXPECT_EQ(User::GetInstance()->Openkey(), "");
}

TEST_F(Binding, BindingSendsThePendingAccountAndSignsItIn) {
    api_.Reply("checkCode", [](const httplib::Request& request, httplib::Response& response) {
        const bool good =
            request.get_param_value("user_id") == "u7" && request.get_param_value("code") == "4321";
        response.set_content(good ? R"({"success":true,"result":{"status":true,"user_id":"u7",)"
                                    R"("open_key":"key7b"}})"
                                  : R"({"success":false})",
                             "application/json");
    });
    const int result = Run([&](NewLoginWnd& d) {
        Scan(d);
        Type(d, "lgnbindrdtphonenumber", "13912345678");
        Click(d, "lgnbindbtnsms");
        ASSERT_TRUE(WaitFor([&] { return api_.Count("getMsm") == 1; }, 5000));
        EXPECT_EQ(api_.LastParam("getMsm", "phone"), "13912345678");
        Type(d, "lgnbindrdtcode", "4321");
        QTest::keyClick(&d, Qt::Key_Return);  // Enter binds on page 2
        WaitFor([&] { return !d.isVisible(); }, 10000);
    });
    EXPECT_EQ(result, NewLoginWnd::kSignedIn);
    EXPECT_EQ(api_.LastParam("checkCode", "user_id"), "u7");
    EXPECT_EQ(User::GetInstance()->UserId(), "u7");
    EXPECT_EQ(User::GetInstance()->Openkey(), "key7b");
}

TEST_F(Binding, LeavingTheBindingPageStartsANewCode) {
    const int result = Run([&](NewLoginWnd& d) {
        Scan(d);
        api_.ReplyJson("Polling", R"({"success":true,"result":{"status":"wait"}})");
        Click(d, "lgnmwbtnlogo");
        EXPECT_EQ(d.CurrentPage(), NewLoginWnd::kQrPage);
        EXPECT_EQ(Text(d, "lgnwmlogin"), "微信登录");
        ASSERT_TRUE(QrShown(d));
        EXPECT_EQ(api_.Count("GetCode"), 2);
    });
    EXPECT_EQ(result, kTestEnd);
    EXPECT_TRUE(User::GetInstance()->IsUnlog());
}

// Only a confirmed sign-in ends the dialog with 0: not its close button, not a posted close
// whatever its wParam says.
TEST_F(LoginWndTest, NothingButASignInEndsWithZero) {
    const std::function<void(NewLoginWnd&)> closes[] = {
        [](NewLoginWnd& d) { Click(d, "closebtn"); },
        [](NewLoginWnd& d) { platform::PostMessage(d.GetHWND(), ui::WM_CLOSE, 0, 0); },
        [](NewLoginWnd& d) { d.close(); },  // what the window manager's close comes to
    };
    for (const auto& close : closes) {
        const int result = Run([&](NewLoginWnd& d) {
            ASSERT_TRUE(QrShown(d));
            close(d);
            WaitFor([&] { return !d.isVisible(); }, 5000);
        });
        EXPECT_EQ(result, NewLoginWnd::kNotSignedIn);
        EXPECT_TRUE(User::GetInstance()->IsUnlog());
    }
}

TEST_F(LoginWndTest, MethodSwitchAndEnterByPage) {
    Run([&](NewLoginWnd& d) {
        ASSERT_TRUE(QrShown(d));
        QTest::keyClick(&d, Qt::Key_Return);  // nothing on the QR page
        Click(d, "lgnmwbtnlogo");
        EXPECT_EQ(d.CurrentPage(), NewLoginWnd::kPhonePage);
        EXPECT_EQ(Text(d, "lgnwmlogin"), "手机登录");
        EXPECT_EQ(d.FindControl("lgnmwbtnlogo").GetAttribute("normalimage"),
                  "file='menumsg/wechat-n.png'");
        EXPECT_EQ(d.FindControl("lgnmwbtnlogo").GetAttribute("hotimage"),
                  "file='menumsg/wechat-h.png'");
        Type(d, "lgnrdtphonenumber", "13800000000");
        Type(d, "lgnrdtsmscode", "9999");
        QTest::keyClick(d.FindControl("lgnrdtsmscode").Widget(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !Text(d, "lgnlblresult").isEmpty(); }, 5000));
        EXPECT_EQ(Text(d, "lgnlblresult"), "验证码错误");
        EXPECT_EQ(api_.Count("checkCode"), 1);
        Click(d, "lgnmwbtnlogo");
        EXPECT_EQ(d.CurrentPage(), NewLoginWnd::kQrPage);
        EXPECT_EQ(Text(d, "lgnwmlogin"), "微信登录");
        EXPECT_EQ(d.FindControl("lgnmwbtnlogo").GetAttribute("normalimage"),
                  "file='menumsg/iphone-n.png'");
    });
    EXPECT_EQ(api_.Count("checkCode"), 1);
}

TEST_F(LoginWndTest, APhoneSignInWithTheRightCode) {
    const int result = Run([&](NewLoginWnd& d) {
        Click(d, "lgnmwbtnlogo");
        Type(d, "lgnrdtphonenumber", "13800000000");
        Click(d, "lgnbtngetsms");
        ASSERT_TRUE(WaitFor([&] { return api_.Count("getMsm") == 1; }, 5000));
        Type(d, "lgnrdtsmscode", "5678");
        Click(d, "lgnbtnlogin");
        ASSERT_TRUE(WaitFor([&] { return !Text(d, "lgnlblresult").isEmpty(); }, 5000));
        Type(d, "lgnrdtsmscode", "1234");
        Click(d, "lgnbtnlogin");
        WaitFor([&] { return !d.isVisible(); }, 10000);
    });
    EXPECT_EQ(result, NewLoginWnd::kSignedIn);
    EXPECT_EQ(api_.LastParam("checkCode", "phone"), "13800000000");
    EXPECT_EQ(User::GetInstance()->UserId(), "u42");
    // The program's logs name none of it: phone, user id, key.
    std::string logs;
    for (const auto& entry : fs::recursive_directory_iterator(home_))
        if (entry.path().extension() == ".log" || entry.path().extension() == ".txt")
            logs += testsupport::ReadFile(entry.path().string());
    ASSERT_FALSE(logs.empty());
    for (const char* secret : {"13800000000", "u42", "key42"})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

// What the pages refuse without asking the server.
TEST_F(LoginWndTest, LocalRefusals) {
    struct Case {
        bool bindPage;
        const char* phone;
        const char* code;
        bool submit;  // the sign-in button, else the SMS button
        const char* message;
    } cases[] = {
        {false, "", "", false, "请输入手机号码"},
        {false, "", "1234", true, "手机号码或校验码不正确"},
        {false, "13800000000", "123", true, "手机号码或校验码不正确"},
        {false, "13800000000", "12345", true, "手机号码或校验码不正确"},
        {true, "", "", false, "请输入手机号码"},
        {true, "13800000000", "123", true, "手机号码或校验码不正确"},
    };
    api_.ReplyJson("Polling", R"({"success":true,"result":{"status":"success","user_id":"u7"}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.bindPage ? " on the binding page" : ""));
        apptest::MessageCatcher messages;
        const int smsBefore = api_.Count("getMsm");
        Run([&](NewLoginWnd& d) {
            ASSERT_TRUE(OpenPhonePage(d, c.bindPage));
            const char* phone = c.bindPage ? "lgnbindrdtphonenumber" : "lgnrdtphonenumber";
            const char* sms = c.bindPage ? "lgnbindbtnsms" : "lgnbtngetsms";
            Type(d, phone, c.phone);
            Type(d, c.bindPage ? "lgnbindrdtcode" : "lgnrdtsmscode", c.code);
            Click(d, c.submit ? (c.bindPage ? "lgnbindbtnlogin" : "lgnbtnlogin") : sms);
            ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 5000));
            EXPECT_EQ(messages.Texts().front(), QString::fromUtf8(c.message));
            ASSERT_TRUE(RepliesHandled(d));
            EXPECT_EQ(api_.Count("getMsm"), smsBefore);
            // A refused request starts no lock: with a phone it goes out at once.
            if (!c.submit) {
                Type(d, phone, "13800000000");
                Click(d, sms);
                EXPECT_TRUE(WaitFor([&] { return api_.Count("getMsm") == smsBefore + 1; }, 5000));
            }
        });
        EXPECT_EQ(api_.Count("checkCode"), 0);
        NewLoginWnd::ForgetSmsRequests();
    }
}

// The SMS lock, measured on the clock: 60 s from a page's request, whatever the ticks, across
// dialogs, separately for each page.
TEST_F(LoginWndTest, TheSmsLockHoldsSixtySecondsPerPageAcrossDialogs) {
    const std::int64_t start = now_;
    Run([&](NewLoginWnd& d) {
        Click(d, "lgnmwbtnlogo");
        Type(d, "lgnrdtphonenumber", "13800000000");
        Click(d, "lgnbtngetsms");
        ASSERT_TRUE(WaitFor([&] { return api_.Count("getMsm") == 1; }, 5000));
        auto button = d.FindControl("lgnbtngetsms");
        EXPECT_FALSE(button.IsEnabled());
        EXPECT_EQ(button.GetText(), "<c #e62c2c>请求验证码成功,请稍后在手机上查看验证码</c>");
        ASSERT_TRUE(RepliesHandled(d));  // the reply said so: the text stays
        EXPECT_EQ(button.GetText(), "<c #e62c2c>请求验证码成功,请稍后在手机上查看验证码</c>");
        now_ = start + 1000;
        Tick(d, NewLoginWnd::kTimerSmsPhone);
        EXPECT_EQ(button.GetText(), "重新发送(59秒)");
        // The binding page has a lock of its own.
        EXPECT_TRUE(d.FindControl("lgnbindbtnsms").IsEnabled());
        EXPECT_EQ(d.FindControl("lgnbindbtnsms").GetText(), "获取验证码");

        now_ = start + 59900;
        Tick(d, NewLoginWnd::kTimerSmsPhone);
        EXPECT_EQ(button.GetText(), "重新发送(1秒)");
        EXPECT_FALSE(button.IsEnabled());
        Click(d, "lgnbtngetsms");
        now_ = start + 60000;
        Tick(d, NewLoginWnd::kTimerSmsPhone);
        EXPECT_EQ(button.GetText(), "重新发送");
        EXPECT_TRUE(button.IsEnabled());
        ASSERT_TRUE(RepliesHandled(d));
        EXPECT_EQ(api_.Count("getMsm"), 1);
        Click(d, "lgnbtngetsms");
        EXPECT_TRUE(WaitFor([&] { return api_.Count("getMsm") == 2; }, 5000));
        now_ = start + 70000;  // ten seconds into the second lock
    });
    // Another dialog shows the seconds left and keeps the lock.
    Run([&](NewLoginWnd& d) {
        auto button = d.FindControl("lgnbtngetsms");
        EXPECT_FALSE(button.IsEnabled());
        EXPECT_EQ(button.GetText(), "重新发送(50秒)");
        EXPECT_TRUE(d.FindControl("lgnbindbtnsms").IsEnabled());
        now_ = start + 120000;
        Tick(d, NewLoginWnd::kTimerSmsPhone);
        EXPECT_TRUE(button.IsEnabled());
        EXPECT_EQ(button.GetText(), "重新发送");
    });
    EXPECT_EQ(api_.Count("getMsm"), 2);
}

// A refused SMS request says why (as plain text), gives the button back and releases the lock.
TEST_F(LoginWndTest, ARefusedSmsRequestReleasesTheLock) {
    for (const bool bindPage : {false, true}) {
        SCOPED_TRACE(bindPage ? "binding page" : "phone page");
        NewLoginWnd::ForgetSmsRequests();
        api_.ReplyJson("getMsm", R"({"success":false,"msg":"<b>号码</b>无效"})");
        api_.ReplyJson("Polling",
                       R"({"success":true,"result":{"status":"success","user_id":"u7"}})");
        const int before = api_.Count("getMsm");
        Run([&](NewLoginWnd& d) {
            ASSERT_TRUE(OpenPhonePage(d, bindPage));
            const char* phone = bindPage ? "lgnbindrdtphonenumber" : "lgnrdtphonenumber";
            const char* sms = bindPage ? "lgnbindbtnsms" : "lgnbtngetsms";
            const char* result = bindPage ? "lgnbindlblresult" : "lgnlblresult";
            Type(d, phone, "13800000000");
            Click(d, sms);
            ASSERT_TRUE(WaitFor([&] { return Text(d, result) == "<b>号码</b>无效"; }, 5000))
                << Text(d, result).toStdString();
            EXPECT_EQ(qobject_cast<QLabel*>(d.FindControl(result).Widget())->text(),
                      "<b>号码</b>无效");
            EXPECT_TRUE(d.FindControl(sms).IsEnabled());
            EXPECT_EQ(d.FindControl(sms).GetText(), "获取验证码");
            api_.ReplyJson("getMsm", R"({"success":true})");
            Click(d, sms);
            EXPECT_TRUE(WaitFor([&] { return api_.Count("getMsm") == before + 2; }, 5000));
            EXPECT_FALSE(d.FindControl(sms).IsEnabled());
        });
    }
}

// Every request the dialog waits on, failing every way a server can: the dialog names the
// failure where the user looks (the QR prompt with the refresh button, the page's result label)
// and signs in once the server works again.
struct FailureRow {
    std::string name;
    std::string request;  // "GetCode", "image", "Polling", "getMsm", "checkCode"
    std::string kind;     // see Break
    std::string text;     // the text shown, empty for none
};
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }
class RequestFailures : public LoginWndTest, public testing::WithParamInterface<FailureRow> {
  protected:
    // Makes the server fail the request that way.
    void Break(const FailureRow& row) {
        const std::string& k = row.kind;
        if (row.request == "image") {
            std::string link = api_.FileUrl("broken.png");
            if (k == "Down")
                link = "http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/q.png";
            if (k == "Stalled") link = api_.FileUrl("stall.png");
            if (k == "NoImage") api_.Serve("broken.png", "<html>no picture</html>");
            if (k == "NonHttpLink") link = "file:///etc/passwd";
            api_.ReplyJson("GetCode", R"({"success":true,"result":")" + link + R"(","guid":"gx"})");
            api_.Reply("/files/stall.png",
                       [this](const httplib::Request&, httplib::Response&) { api_.Stall(5000); });
            return;
        }
        if (k == "Down") return api_.GoDown();
        if (k == "Stalled")
            return api_.Reply(row.request, [this](const httplib::Request&, httplib::Response&) {
                api_.Stall(5000);
            });
        static const std::map<std::string, std::string> wrongTypes = {
            {"GetCode", R"({"success":"yes","result":5,"guid":[1]})"},
            {"Polling", R"({"success":1,"result":[1]})"},
            {"getMsm", R"({"success":"no","result":{"error_msg":7}})"},
            {"checkCode", R"({"success":true,"result":{"status":"yes","error_msg":5}})"},
        };
        const std::string body = k == "NotJson"      ? "<html>502 Bad Gateway</html>"
                                 : k == "Array"      ? "[true]"
                                 : k == "WrongTypes" ? wrongTypes.at(row.request)
                                                     : R"({"success":true,"result":{}})";
        api_.ReplyJson(row.request, body, k == "NotFound" ? 404 : k == "ServerError" ? 500 : 200);
    }
    void Repair(const FailureRow& row) {
        api_.ComeBack();
        if (row.request == "image" || row.request == "GetCode")
            api_.Reply("GetCode", DefaultGetCode());
        api_.ReplyJson("Polling", R"({"success":true,"result":{"status":"success",)"
                                  R"("user_id":"u42","open_key":"k","phone":"13800000000"}})");
        api_.ReplyJson("getMsm", R"({"success":true})");
        api_.Reply("checkCode", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"success":true,"result":{"status":true,"user_id":"u42"}})",
                                 "application/json");
        });
    }
    ApiStandIn::Handler DefaultGetCode() {
        return [this](const httplib::Request&, httplib::Response& response) {
            const int code = 100 + api_.Count("GetCode");
            api_.Serve("again.png", apptest::QrPng(ApiStandIn::QrText(code)));
            response.set_content(R"({"success":true,"result":")" + api_.FileUrl("again.png") +
                                     R"(","guid":"again"})",
                                 "application/json");
        };
    }
};

TEST_P(RequestFailures, AreNamedAndSignInWorksOnceTheServerRecovers) {
    const FailureRow& row = GetParam();
    const bool qr = row.request == "GetCode" || row.request == "image" || row.request == "Polling";
    if (row.request == "GetCode" || row.request == "image") Break(row);
    const int result = Run([&](NewLoginWnd& d) {
        QString shown;
        if (qr) {
            if (row.request == "Polling") {
                ASSERT_TRUE(QrShown(d));
                Break(row);
                Tick(d, NewLoginWnd::kTimerQr);
                Tick(d, NewLoginWnd::kTimerQr);
                // A reply that says nothing useful: polled on (wait until it has been read).
                if (row.text.empty())
                    WaitFor(
                        [&] { return api_.Router().PendingCount() == 0 && api_.Count("Polling"); },
                        10000);
            }
            const auto refreshShown = [&] {
                return d.FindControl("lwbtnqrcoderefresh").IsVisible();
            };
            const bool failed = WaitFor(refreshShown, row.text.empty() ? 300 : 10000);
            shown = Text(d, "lwlblqrcodeprompt");
            if (row.text.empty()) {
                EXPECT_FALSE(failed) << shown.toStdString();
            } else {
                ASSERT_TRUE(failed);
                EXPECT_TRUE(shown.contains(QString::fromStdString(row.text)))
                    << shown.toStdString();
                // The code is veiled and no longer counts down.
                EXPECT_NE(QuietPixel(d), QColor(Qt::white));
            }
            Repair(row);
            if (failed) {
                Click(d, "lwbtnqrcoderefresh");
                ASSERT_TRUE(QrShown(d));
            }
            Tick(d, NewLoginWnd::kTimerQr);
            Tick(d, NewLoginWnd::kTimerQr);
        } else {
            Click(d, "lgnmwbtnlogo");
            Type(d, "lgnrdtphonenumber", "13800000000");
            Type(d, "lgnrdtsmscode", "1234");
            Break(row);
            const int asked = api_.Count("getMsm");
            Click(d, row.request == "getMsm" ? "lgnbtngetsms" : "lgnbtnlogin");
            ASSERT_TRUE(WaitFor([&] { return !Text(d, "lgnlblresult").isEmpty(); }, 10000));
            EXPECT_EQ(Text(d, "lgnlblresult"), QString::fromStdString(row.text));
            Repair(row);
            if (row.request == "getMsm") {
                EXPECT_TRUE(d.FindControl("lgnbtngetsms").IsEnabled());
                Click(d, "lgnbtngetsms");
                ASSERT_TRUE(WaitFor([&] { return api_.Count("getMsm") > asked; }, 5000));
            }
            Click(d, "lgnbtnlogin");
        }
        WaitFor([&] { return !d.isVisible(); }, 10000);
    });
    EXPECT_EQ(result, NewLoginWnd::kSignedIn);
    EXPECT_EQ(User::GetInstance()->UserId(), "u42");
}

std::vector<FailureRow> FailureRows() {
    std::vector<FailureRow> rows;
    const std::pair<const char*, const char*> kinds[] = {
        {"Down", "本地网络错误"}, {"Stalled", "本地网络错误"}, {"NotJson", "服务器异常"},
        {"Array", "服务器异常"},  {"NotFound", "服务器异常"},  {"ServerError", "服务器异常"},
    };
    for (const char* request : {"GetCode", "Polling", "getMsm", "checkCode"}) {
        for (const auto& [kind, text] : kinds)
            rows.push_back({std::string(request) + kind, request, kind, text});
    }
    rows.push_back({"GetCodeWrongTypes", "GetCode", "WrongTypes", "服务器异常"});
    rows.push_back({"PollingWrongTypes", "Polling", "WrongTypes", ""});  // polled on
    rows.push_back({"getMsmWrongTypes", "getMsm", "WrongTypes", "获取验证码失败"});
    rows.push_back({"checkCodeWrongTypes", "checkCode", "WrongTypes", "验证码错误"});
    for (const auto& [kind, text] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Down", "本地网络错误"},
                                                                    {"Stalled", "本地网络错误"},
                                                                    {"NotFound", "服务器异常"},
                                                                    {"NoImage", "服务器异常"},
                                                                    {"NonHttpLink", "服务器异常"}})
        rows.push_back({std::string("image") + kind, "image", kind, text});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestFailures, testing::ValuesIn(FailureRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
