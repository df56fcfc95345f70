// The feedback form against a server on 127.0.0.1: which inputs are refused with which message
// and which send one request, and a form that keeps what was typed when no answer, or an error,
// comes back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "LoopbackServer.h"
#include "Network/router/Router.h"
#include "Tessel/HttpAction.h"
#include "desktop/FeedbackWnd.h"

namespace {

using namespace std::chrono_literals;
using apptest::WaitFor;
using Params = std::multimap<std::string, std::string>;

// An 11-digit number starting with 1, the kind the form accepts; the ShortPhone case drops one
// digit and the LandlinePhone case adds a dash, and both are refused.
const std::string kPhone = "13812345678";

// Each test gets a loopback HTTP server that answers GET /index.php, and the shared HttpAction is
// pointed at it through a router the fixture owns. The server thread appends each request's query
// parameters under mutex_, so the test thread can read them at any time.
class FeedbackTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Runs on the server's thread. It records the parameters first, so a request counts even
        // while its answer is held back, and then replies with status_ and a success body.
        server_.Server().Get("/index.php",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 {
                                     std::lock_guard lock(mutex_);
                                     requests_.push_back({req.params.begin(), req.params.end()});
                                 }
                                 // While hold_ is set, the answer waits in 5 ms steps, up to 2000
                                 // × 5 ms = 10 s. Clearing hold_ releases it within one step, so a
                                 // test can look at the form while a request is in flight.
                                 for (int i = 0; hold_ && i < 2000; ++i)
                                     std::this_thread::sleep_for(5ms);
                                 res.status = status_;
                                 res.set_content(R"({"success":true})", "application/json");
                             });
        server_.Start();
        // HttpAction is reached through GetInstance, so the router and host set here are the ones
        // the form uses; TearDown has to undo UseRouter before router_ is destroyed.
        action_ = HttpAction::GetInstance();
        action_->UseRouter(&router_);
        action_->Server({.host = server_.Host()});
    }
    void TearDown() override {
        // Clearing hold_ first lets a held handler return, so the router shutdown and server stop
        // below are not left waiting on it.
        hold_ = false;
        router_.Shutdown();
        server_.Stop();
        // The router is detached from the shared instance before the fixture's router_ goes away,
        // and qWait(0) lets pending Qt events run before the home folder is torn down.
        action_->UseRouter(nullptr);
        QTest::qWait(0);
        TempHomeTest::TearDown();
    }
    std::vector<Params> Requests() {
        // Hands back a copy taken under the lock, so callers can iterate it while the server
        // thread keeps appending.
        std::lock_guard lock(mutex_);
        return requests_;
    }
    static void Fill(FeedbackWnd& form, const QString& email, const QString& phone,
                     const QString& text) {
        form.FindControl("fbrcdemail").SetText(email);
        form.FindControl("fbrcdphone").SetText(phone);
        form.FindControl("fbrcdcontact").SetText(text);
    }
    // A real left click at the control's centre, so the form's own click handling runs just as it
    // does for a user.
    static void Click(FeedbackWnd& form, const char* name) {
        QWidget* w = form.FindControl(name).Widget();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    testsupport::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<Params> requests_;
    // Atomic because the test thread writes hold_ and status_ while the server thread reads them.
    std::atomic<bool> hold_{false};
    std::atomic<int> status_{200};
    Http::Router router_;
    HttpAction* action_ = nullptr;
};

struct Input {
    const char* name;
    const char* email;
    const char* phone;
    const char* text;
    const char* message;  // the refusal, in the order the fields are checked
};

// Makes gtest print a case by its name in failure output.
void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }

class FeedbackInputs : public FeedbackTest, public testing::WithParamInterface<Input> {};

TEST_P(FeedbackInputs, AreRefusedInOrderBeforeAnythingIsSent) {
    const Input& c = GetParam();
    FeedbackWnd form(nullptr);
    form.ShowWindow();
    Fill(form, c.email, c.phone, c.text);
    apptest::MessageCatcher messages;
    Click(form, "submitbtn");
    // The message is awaited first; the 100 ms wait after it gives any request that was sent the
    // time to reach the server before the check that none did.
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000));
    EXPECT_EQ(messages.Texts(), QStringList{QString::fromUtf8(c.message)});
    QTest::qWait(100);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.FindControl("submitbtn").IsEnabled());
}

// The case names also become the test names. AllWrongTellsTheEmail has every field wrong, yet only
// the e-mail message appears, because the e-mail is checked first.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackInputs,
    testing::Values(
        Input{"EmptyEmail", "", "13812345678", "text", "请输入正确的邮件地址格式"},
        Input{"EmailWithoutHost", "me@", "13812345678", "text", "请输入正确的邮件地址格式"},
        Input{"AllWrongTellsTheEmail", "x", "1", "", "请输入正确的邮件地址格式"},
        Input{"ShortPhone", "me@example.com", "1381234567", "text", "请输入正常的电话号码格式"},
        Input{"LandlinePhone", "me@example.com", "010-12345678", "text",
              "请输入正常的电话号码格式"},
        Input{"NoText", "me@example.com", "13812345678", "", "请输入反馈意见"}),
    [](const auto& info) { return info.param.name; });

// A valid form sends one request (the phone, the text in UTF-8, no e-mail) and closes with 0
// once the server said yes.
TEST_F(FeedbackTest, AValidFormSendsOneRequestAndClosesOnTheAnswer) {
    // hold_ is set before the form opens, so the request waits in the handler. The callback can
    // then see the button disabled and IsSending true while the request is in flight, before it
    // releases the answer.
    hold_ = true;
    bool disabledWhileSending = false;
    apptest::WhenShown<FeedbackWnd> act([&](FeedbackWnd& form) {
        Fill(form, "me@example.com", QString::fromStdString(kPhone), "录屏很好用 ✓ & more");
        Click(form, "submitbtn");
        disabledWhileSending = !form.FindControl("submitbtn").IsEnabled() && form.IsSending();
        hold_ = false;
    });
    FeedbackWnd form(nullptr);
    // ShowModal returns only once the form closes, which it does with 0 after the held answer
    // arrives.
    EXPECT_EQ(form.ShowModal(), 0);
    EXPECT_TRUE(disabledWhileSending);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Params& p = requests[0];
    EXPECT_EQ(p.find("class")->second, "System");
    EXPECT_EQ(p.find("type")->second, "Feedback");
    EXPECT_EQ(p.find("key")->second, "phone");
    EXPECT_EQ(p.find("value")->second, kPhone);
    // The text goes out as UTF-8 bytes, with its multibyte characters, the check mark and the '&'
    // all inside one parameter value.
    EXPECT_EQ(p.find("content")->second, "录屏很好用 ✓ & more");
    EXPECT_EQ(p.find("user_id")->second, "0");
    // The form holds an e-mail address, yet no parameter value may carry it.
    for (const auto& [key, value] : p) EXPECT_NE(value, "me@example.com") << key;
}

// What the text field holds is what is sent: 499 bytes at most, never half a character.
TEST_F(FeedbackTest, TheTextFieldTakesNoMoreThanIsSent) {
    FeedbackWnd form(nullptr);
    form.ShowWindow();
    auto* edit = qobject_cast<QPlainTextEdit*>(form.FindControl("fbrcdcontact").Widget());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, "ab");
    edit->insertPlainText(QString(170, QChar(0x5F55)));  // pasted: 510 bytes of "录"
    // "ab" is 2 bytes and each 录 is 3 bytes in UTF-8, so 2 + 165 × 3 = 497. A 166th character
    // would make 500, over 499, so the cut falls on a whole character.
    const std::string kept = edit->toPlainText().toStdString();
    EXPECT_EQ(kept.size(), 497u);  // "ab" and 165 whole characters
    EXPECT_EQ(QString::fromStdString(kept), "ab" + QString(165, QChar(0x5F55)));
    form.FindControl("fbrcdemail").SetText("me@example.com");
    form.FindControl("fbrcdphone").SetText(QString::fromStdString(kPhone));
    Click(form, "submitbtn");
    ASSERT_TRUE(WaitFor([&] { return !Requests().empty(); }, 5000));
    // The sent content is compared byte for byte with what the field kept.
    EXPECT_EQ(Requests()[0].find("content")->second, kept);
}

// Nothing typed is lost: no server, or an error status, says so and keeps every field.
TEST_F(FeedbackTest, AFailedSendKeepsTheForm) {
    // The same checks run twice. First the server answers with status 500, then the host is
    // switched to a port where no server listens; status_ stays 500 for the second round.
    for (const char* failure : {"500", "no server"}) {
        if (std::string(failure) == "500") {
            status_ = 500;
        } else {
            int port = 0;
            const int bound = testsupport::BindLoopback(-1, port);  // nobody answers there
            action_->Server({.host = "127.0.0.1:" + std::to_string(port) + "/"});
            ::close(bound);
        }
        FeedbackWnd form(nullptr);
        form.ShowWindow();
        Fill(form, "me@example.com", QString::fromStdString(kPhone), "保留我");
        apptest::MessageCatcher messages;
        Click(form, "submitbtn");
        // The long wait leaves time for a refused connection to be reported.
        ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 20000)) << failure;
        EXPECT_EQ(messages.Texts()[0], "反馈发送失败，请检查网络后重试") << failure;
        EXPECT_TRUE(form.isVisible()) << failure;
        EXPECT_TRUE(form.FindControl("submitbtn").IsEnabled()) << failure;
        EXPECT_EQ(form.FindControl("fbrcdemail").GetText(), "me@example.com");
        EXPECT_EQ(form.FindControl("fbrcdphone").GetText().toStdString(), kPhone);
        EXPECT_EQ(form.FindControl("fbrcdcontact").GetText(), "保留我");
        // Typing on after the message adds to what is there.
        QTest::qWait(100);
        auto* email = qobject_cast<QLineEdit*>(form.FindControl("fbrcdemail").Widget());
        ASSERT_NE(email, nullptr);
        // No text is selected in the e-mail field after the message, so keys typed next add to the
        // address instead of replacing it.
        EXPECT_FALSE(email->hasSelectedText()) << failure;
    }
}

}  // namespace
