/*
 * Drives HttpAction's request senders against the fixture's loopback server. The tests check what
 * arrives on the wire (the common parameters plus each request's own, sorted by key), which
 * message reaches the recorded window for each outcome, and what ParseResponse makes of good and
 * bad replies. Requests run asynchronously through the router. A test therefore either waits for a
 * message with sink_.Take or calls WaitIdle before reading the server's record. The last tests
 * cover how ServerSettings parses a base URL, the order in which it loads its sources, and the
 * typed member readers in tessel::reply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpActionFixture.h"
#include "LoopbackServer.h"
#include "MessageRecorder.h"
#include "Network/router/Router.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/HttpAction.h"
#include "Tessel/ReplyFields.h"
#include "Tessel/SimpleLog.h"
#include "Tessel/SystemInfo.h"
#include "Tessel/User.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using httptest::HttpActionTest;
using httptest::Seen;
using testsupport::Message;

// Parameters every request carries. Version, system name, package name and MAC come from the
// running program. The token is the settings default and soft_type is the value SetUp set. A test
// that changes the token checks the new value separately.
std::map<std::string, std::string> Common() {
    return {{"version", "2.1.0.3"},
            {"win_type", User::GetInstance()->SystemName()},
            {"packagename", User::GetInstance()->PackageName()},
            {"mac_id", GetMac()},
            {"token", "QM1YCS0RAX3PRZ9S"},
            {"soft_type", "24"}};
}

// A request to make and the parameters it adds to the common ones. The name becomes the test's
// name.
struct RequestCase {
    std::string name;
    std::function<void(HttpAction&)> call;
    std::map<std::string, std::string> own;
};

class EveryRequest : public HttpActionTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(EveryRequest, SendsTheCommonAndItsOwnParametersSortedAndEscaped) {
    GetParam().call(*action_);
    WaitIdle();
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u);
    std::map<std::string, std::string> expected = Common();
    // insert does not overwrite, so a row cannot replace a common parameter by repeating its key.
    for (const auto& [k, v] : GetParam().own) expected.insert({k, v});
    std::map<std::string, std::string> got;
    // Copies into a plain map and fails on any key that the multimap holds twice.
    for (const auto& [k, v] : seen[0].params) {
        EXPECT_EQ(got.count(k), 0u) << "parameter sent twice: " << k;
        got[k] = v;
    }
    EXPECT_EQ(got, expected);
    // On the wire: index.php, keys in ascending order.
    const std::string& target = seen[0].target;
    ASSERT_EQ(target.rfind("/index.php?", 0), 0u) << target;
    std::string previous;
    // Walks the raw query pair by pair. A key runs to the next '=', and the next pair starts after
    // '&' or at the end of the string. Strict less-than means the keys must be ascending and
    // distinct.
    size_t pos = target.find('?') + 1;
    while (pos < target.size()) {
        const size_t amp = std::min(target.find('&', pos), target.size());
        const std::string key = target.substr(pos, target.find('=', pos) - pos);
        EXPECT_LT(previous, key);
        previous = key;
        pos = amp + 1;
    }
}

// Rows with non-ASCII text, spaces and '&' arrive decoded exactly as given, so the sender escapes
// them. Both Feedback overloads send user_id 0 for an empty user. SendStastastics sends an empty
// user_id and not its second argument. CheckSmsCode adds user_id only when one is given. No lParam
// becomes a parameter.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, EveryRequest,
    testing::Values(
        RequestCase{"GetConfig",
                    [](HttpAction& a) { a.GetConfig(); },
                    {{"class", "System"}, {"type", "GetConfig"}}},
        RequestCase{"FeedbackWithoutUser",
                    [](HttpAction& a) { a.Feedback("k", "v", "内容 & more", ""); },
                    {{"class", "System"},
                     {"type", "Feedback"},
                     {"key", "k"},
                     {"value", "v"},
                     {"content", "内容 & more"},
                     {"user_id", "0"}}},
        RequestCase{"FeedbackWithUser",
                    [](HttpAction& a) { a.Feedback("k", "v", "c", "u1"); },
                    {{"class", "System"},
                     {"type", "Feedback"},
                     {"key", "k"},
                     {"value", "v"},
                     {"content", "c"},
                     {"user_id", "u1"}}},
        RequestCase{"FeedbackToAWindow",
                    [](HttpAction& a) { a.Feedback(1, 2001, "phone", "13812345678", "好", ""); },
                    {{"class", "System"},
                     {"type", "Feedback"},
                     {"key", "phone"},
                     {"value", "13812345678"},
                     {"content", "好"},
                     {"user_id", "0"}}},
        RequestCase{"SendErrorMsg",
                    [](HttpAction& a) { a.SendErrorMsg(1, L"/tmp/录屏 log.txt"); },
                    {{"class", "System"},
                     {"type", "senderrormsg"},
                     {"code", "code\xB2\xE2\xCA\xD4"},
                     {"filepath", "/tmp/录屏 log.txt"},
                     {"system_name", User::GetInstance()->SystemName()},
                     {"system_type", "24"}}},
        RequestCase{"OpenStatistics",
                    [](HttpAction& a) { a.SendStastastics(OPEN_STATISTICS, "x"); },
                    {{"class", "System"}, {"type", "OpenStatistics"}, {"user_id", ""}}},
        RequestCase{"LoginStatistics",
                    [](HttpAction& a) { a.SendStastastics(LOGIN_STATISTICS, ""); },
                    {{"class", "System"}, {"type", "LoginStatistics"}, {"user_id", ""}}},
        RequestCase{"GetNewestVersion",
                    [](HttpAction& a) { a.GetNewestVersion(1, 1225, NEWEST_BY_USER); },
                    {{"class", "System"}, {"type", "Upgrade"}, {"necessary", "true"}}},
        RequestCase{"GetUserInfo",
                    [](HttpAction& a) { a.GetUserInfo(1, 1230, "u9"); },
                    {{"class", "WeChat"}, {"type", "GetUserInfo"}, {"user_id", "u9"}}},
        RequestCase{"GetWxLoginUrl",
                    [](HttpAction& a) { a.GetWxLoginUrl(1, 1226); },
                    {{"class", "WeChat"}, {"type", "GetCode"}, {"web", "0"}}},
        RequestCase{"PollWxLogin",
                    [](HttpAction& a) { a.PollWxLogin(1, 1227, "g-1"); },
                    {{"class", "WeChat"}, {"type", "Polling"}, {"guid", "g-1"}}},
        RequestCase{"GetSmsCode",
                    [](HttpAction& a) { a.GetSmsCode(1, 1229, "13812345678", 5); },
                    {{"class", "Sms"}, {"type", "getMsm"}, {"phone", "13812345678"}}},
        RequestCase{
            "CheckSmsCodeWithoutUser",
            [](HttpAction& a) { a.CheckSmsCode(1, 1228, "13812345678", "1234", 5, ""); },
            {{"class", "Sms"}, {"type", "checkCode"}, {"code", "1234"}, {"phone", "13812345678"}}},
        RequestCase{"CheckSmsCodeWithUser",
                    [](HttpAction& a) { a.CheckSmsCode(1, 1228, "13812345678", "1234", 5, "u2"); },
                    {{"class", "Sms"},
                     {"type", "checkCode"},
                     {"code", "1234"},
                     {"phone", "13812345678"},
                     {"user_id", "u2"}}}),
    [](const auto& info) { return info.param.name; });

// The code value goes out as raw bytes, each percent-escaped, and is followed by '&'. The report
// still posts MSG_ERROR_REPORT to window 1 with lParam 0.
TEST_F(HttpActionTest, TheErrorReportCodeTravelsAsGbkBytes) {
    action_->SendErrorMsg(1, L"/x");
    WaitIdle();
    const auto seen = Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].target.find("code=code%B2%E2%CA%D4&"), std::string::npos) << seen[0].target;
    Message m;
    ASSERT_TRUE(sink_.Take(MSG_ERROR_REPORT, m));
    EXPECT_EQ(m.window, 1u);
    EXPECT_EQ(m.lParam, 0);
}

// The one request whose failures reach its window: the sender waits for the outcome.
TEST_F(HttpActionTest, AFeedbackWithAWindowIsAnsweredWithItsStatusOrZero) {
    // The outcome of a reply is posted as its HTTP status in lParam, with wParam 0.
    action_->Feedback(4, 2001, "phone", "13812345678", "ok", "");
    Message m;
    ASSERT_TRUE(sink_.Take(2001, m));
    EXPECT_EQ(m.window, 4u);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 200);

    {
        std::lock_guard lock(mutex_);
        // A 500 from the server is passed on as the status number, not turned into a failure
        // message.
        statuses_["Feedback"] = 500;
    }
    action_->Feedback(4, 2001, "phone", "13812345678", "ok", "");
    ASSERT_TRUE(sink_.Take(2001, m));
    EXPECT_EQ(m.lParam, 500);

    // Nobody listens on the port: no answer at all.
    int port = 0;
    // A connection to a port with no listener fails and is posted with lParam 0. The bound socket
    // is closed only after that message has arrived.
    const int bound = testsupport::BindLoopback(-1, port);
    tessel::ServerSettings settings = action_->Server();
    settings.host = "127.0.0.1:" + std::to_string(port) + "/";
    action_->Server(settings);
    action_->Feedback(4, 2001, "phone", "13812345678", "ok", "");
    ASSERT_TRUE(sink_.Take(2001, m));
    EXPECT_EQ(m.lParam, 0);
    ::close(bound);

    // Without a window, as before: nothing is posted.
    action_->Feedback("phone", "13812345678", "ok", "");
    WaitIdle();
    EXPECT_TRUE(sink_.Drain().empty());
}

// A STASTICS value outside the handled ones (5) sends no request at all.
TEST_F(HttpActionTest, UnknownStatisticsSendNothing) {
    action_->SendStastastics(static_cast<STASTICS>(5), "");
    WaitIdle();
    EXPECT_TRUE(Requests().empty());
}

// The token parameter is read from the settings current at send time.
TEST_F(HttpActionTest, TheTokenComesFromTheSettings) {
    tessel::ServerSettings settings = action_->Server();
    settings.token = "OTHER-TOKEN";
    action_->Server(settings);
    action_->GetConfig();
    WaitIdle();
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].params.find("token")->second, "OTHER-TOKEN");
}

TEST_F(HttpActionTest, AJsonReplyReachesTheWindowWithItsLParam) {
    // A successful JSON reply reaches the given window and message id with the caller's lParam.
    // wParam carries an Http::Response pointer, which ParseResponse reads through that same value.
    Reply("Upgrade", R"({"success":true,"result":{"version":"2.2.0.0"},"size":123})");
    action_->GetNewestVersion(2, 1225, NEWEST_AUTOMATIC);
    Message m;
    ASSERT_TRUE(sink_.Take(1225, m));
    EXPECT_EQ(m.window, 2u);
    EXPECT_EQ(m.lParam, NEWEST_AUTOMATIC);
    auto* response = reinterpret_cast<Http::Response*>(m.wParam);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->HttpStatus(), 200);
    EXPECT_EQ(response->MemoryAddr()[response->Size()], '\0');  // a C string for the window
    Json::Value root;
    std::wstring error;
    ASSERT_TRUE(HttpAction::ParseResponse(root, m.wParam, error));
    EXPECT_TRUE(root["success"].asBool());
    EXPECT_EQ(root["result"]["version"].asString(), "2.2.0.0");
}

TEST_F(HttpActionTest, RepliesCarryTheCallersLParam) {
    // Each request posts its caller's lParam untouched, negatives included. GetUserInfo takes no
    // lParam and posts -1. Every reply carries a non-zero wParam.
    action_->GetSmsCode(3, 1229, "13812345678", 77);
    action_->CheckSmsCode(3, 1228, "13812345678", "0000", -5, "");
    action_->GetUserInfo(3, 1230, "u");
    Message sms, check, info;
    ASSERT_TRUE(sink_.Take(1229, sms));
    ASSERT_TRUE(sink_.Take(1228, check));
    ASSERT_TRUE(sink_.Take(1230, info));
    EXPECT_EQ(sms.lParam, 77);
    EXPECT_EQ(check.lParam, -5);
    EXPECT_EQ(info.lParam, -1);
    for (const Message* m : {&sms, &check, &info}) EXPECT_NE(m->wParam, 0u);
}

struct BadBody {
    std::string name, body;
};
class BadReplies : public HttpActionTest, public testing::WithParamInterface<BadBody> {};

// A body that is not a JSON object never reaches the reply message. MSG_BAD_RESPONSE arrives
// instead, with the request's message id in wParam and its lParam.
TEST_P(BadReplies, PostTheBadResponseMessageInstead) {
    Reply("Upgrade", GetParam().body);
    action_->GetNewestVersion(1, 1225, NEWEST_AUTOMATIC);
    Message m;
    ASSERT_TRUE(sink_.Take(MSG_BAD_RESPONSE, m));
    EXPECT_EQ(m.window, 1u);
    EXPECT_EQ(m.wParam, 1225u);  // names the request
    EXPECT_EQ(m.lParam, NEWEST_AUTOMATIC);
    WaitIdle();
    // A zero wait is enough: after WaitIdle, any reply would already be queued.
    EXPECT_FALSE(sink_.Take(1225, m, 0ms));
}

// HTML, empty, non-object JSON, truncated JSON and very deep nesting must all take the same
// bad-response path.
INSTANTIATE_TEST_SUITE_P(Cases, BadReplies,
                         testing::Values(BadBody{"Html", "<html>502 Bad Gateway</html>"},
                                         BadBody{"Empty", ""}, BadBody{"Array", "[1,2]"},
                                         BadBody{"Number", "42"},
                                         BadBody{"Truncated", R"({"success":tr)"},
                                         // Found by fuzzing: the reader's nesting limit threw
                                         // on the router's thread and ended the program.
                                         BadBody{"DeepNesting", std::string(2000, '[')}),
                         [](const auto& info) { return info.param.name; });

// GetConfig writes the domain, the user info URL and the phone-binding flag into the User
// singleton. The number 1 counts as true for the flag. The reply is consumed without posting.
TEST_F(HttpActionTest, TheConfigurationReplyFillsTheProfile) {
    Reply(
        "GetConfig",
        R"({"success":true,"result":{"domain":"d.example","user_info_url":"http://u","binding_phone":1}})");
    action_->GetConfig();
    WaitIdle();
    User* user = User::GetInstance();
    EXPECT_EQ(user->Domain(), "d.example");
    EXPECT_EQ(user->UserInfoUrl(), "http://u");
    EXPECT_TRUE(user->NeedBingPhone());
    EXPECT_TRUE(sink_.Drain().empty());  // nothing is posted for it
}

TEST_F(HttpActionTest, AConfigurationReplyOfWrongTypesChangesNothingAndNeverThrows) {
    User* user = User::GetInstance();
    user->Domain("before");
    // WaitIdle after each request keeps the next Reply from changing the body before the previous
    // request has been served.
    for (const char* body :
         {R"({"success":"yes","result":{"domain":"x"}})", R"({"success":true,"result":[1]})",
          R"({"success":true,"result":{"domain":5,"user_info_url":{},"binding_phone":"x"}})",
          R"([true])", "not json"}) {
        Reply("GetConfig", body);
        action_->GetConfig();
        WaitIdle();
    }
    // Only the third reply had the right shape at the top; its members of wrong types read as
    // empty, and no exception reached the worker.
    EXPECT_EQ(user->Domain(), "");
    EXPECT_EQ(user->UserInfoUrl(), "");
    EXPECT_FALSE(user->NeedBingPhone());
}

TEST_F(HttpActionTest, ARequestToAWindowThatIsGoneIsDropped) {
    // Both requests are still sent. Only the posting is skipped, for window 99 and for window 0.
    action_->GetNewestVersion(99, 1225, NEWEST_BY_USER);  // window 99 does not exist
    action_->GetSmsCode(0, 1229, "1", 0);
    WaitIdle();
    EXPECT_TRUE(sink_.Drain().empty());
    EXPECT_EQ(Requests().size(), 2u);
}

// What the window reads from the reply message of a request that failed, by the way it failed.
struct FailureCase {
    std::string name;
    std::string body = {};  // served with `status`
    int status = 200;
    bool down = false;        // no server at all
    bool stall = false;       // the server accepts and never answers
    unsigned message = 0;     // what reaches the window
    std::wstring error = {};  // ParseResponse's text, for a reply message
};
class Failures : public HttpActionTest, public testing::WithParamInterface<FailureCase> {};

// Each case breaks the request one way. It may point the settings at an unused port, stall the
// server under a tight low-speed limit, or serve a given body and status at path "fail".
TEST_P(Failures, ReachTheWindowThatWaits) {
    const FailureCase& c = GetParam();
    if (c.down) {
        tessel::ServerSettings settings = action_->Server();
        settings.host = "127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/";
        action_->Server(settings);
    }
    // Limits of 1 byte per second over 1 second let the router give up on the silent connection,
    // rather than waiting out the 60 s stall.
    if (c.stall) router_.Limits({.lowSpeedBytesPerSecond = 1, .lowSpeedSeconds = 1});
    // The handler holds c by reference. The case is the test's parameter, and TearDown waits for
    // all callbacks before the test ends.
    server_.Server().Get("/fail", [&c, this](const httplib::Request&, httplib::Response& res) {
        if (c.stall) server_.Stall(60s);
        res.status = c.status;
        res.set_content(c.body, "application/json");
    });
    // The path is switched to "fail" only when a server is reachable. With the down case, no
    // request arrives anywhere.
    if (!c.down) {
        tessel::ServerSettings settings = action_->Server();
        settings.path = "fail";
        action_->Server(settings);
    }
    action_->GetWxLoginUrl(4, 1226, 17);
    Message m;
    ASSERT_TRUE(sink_.Take(c.message, m));
    EXPECT_EQ(m.window, 4u);
    if (c.message == MSG_BAD_RESPONSE) {
        EXPECT_EQ(m.wParam, 1226u);
        EXPECT_EQ(m.lParam, 17);  // names the request
        return;
    }
    // For a reply message, ParseResponse must reject the response behind wParam. It gives one text
    // for transport failures (down, stalled) and another for any non-2xx status, whatever the body
    // says.
    EXPECT_EQ(m.lParam, 17);
    Json::Value root;
    std::wstring error;
    EXPECT_FALSE(HttpAction::ParseResponse(root, m.wParam, error));
    EXPECT_EQ(error, c.error);
}

// A non-2xx status fails even with a valid success body. Only non-object bodies served with status
// 200 are diverted to MSG_BAD_RESPONSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(
        FailureCase{.name = "Down", .down = true, .message = 1226, .error = L"本地网络错误"},
        FailureCase{.name = "Stalled", .stall = true, .message = 1226, .error = L"本地网络错误"},
        FailureCase{.name = "NotJson", .body = "<html>", .message = MSG_BAD_RESPONSE},
        FailureCase{.name = "Array", .body = "[true]", .message = MSG_BAD_RESPONSE},
        FailureCase{.name = "NotFound",
                    .body = R"({"success":true,"result":"http://x/qr.png"})",
                    .status = 404,
                    .message = 1226,
                    .error = L"服务器异常"},
        FailureCase{.name = "ServerError",
                    .body = R"({"success":true})",
                    .status = 500,
                    .message = 1226,
                    .error = L"服务器异常"}),
    [](const auto& info) { return info.param.name; });

// ParseResponse only reads the response behind wParam: each unique_ptr here still frees its own. A
// curl error gives the network text. A body that is not JSON, or a non-2xx status, gives the
// server text.
TEST(HttpActionParse, ReadsTheReplyWithoutTakingIt) {
    std::wstring error;
    Json::Value root;
    auto failed = std::make_unique<Http::Response>();
    failed->CurlCode(CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(
        HttpAction::ParseResponse(root, reinterpret_cast<platform::WParam>(failed.get()), error));
    EXPECT_EQ(error, L"本地网络错误");

    auto garbage = std::make_unique<Http::Response>();
    garbage->Append("<html>", 6);
    EXPECT_FALSE(
        HttpAction::ParseResponse(root, reinterpret_cast<platform::WParam>(garbage.get()), error));
    EXPECT_EQ(error, L"服务器异常");

    // A JSON array is rejected as well; its error text is not checked.
    auto array = std::make_unique<Http::Response>();
    array->Append("[1]", 3);
    EXPECT_FALSE(
        HttpAction::ParseResponse(root, reinterpret_cast<platform::WParam>(array.get()), error));

    // Only a 2xx answer counts, whatever its body says.
    auto notFound = std::make_unique<Http::Response>();
    notFound->HttpStatus(404);
    notFound->Append(R"({"success":true})", 16);
    EXPECT_FALSE(
        HttpAction::ParseResponse(root, reinterpret_cast<platform::WParam>(notFound.get()), error));
    EXPECT_EQ(error, L"服务器异常");

    auto good = std::make_unique<Http::Response>();
    good->HttpStatus(200);
    // A 2xx JSON object parses even when success is false. The error text stays empty, so the
    // caller reads success itself.
    good->Append(R"({"success":false})", 17);
    error.clear();
    EXPECT_TRUE(
        HttpAction::ParseResponse(root, reinterpret_cast<platform::WParam>(good.get()), error));
    EXPECT_FALSE(root["success"].asBool());
    EXPECT_EQ(error, L"");

    // A zero wParam is rejected, not read.
    EXPECT_FALSE(HttpAction::ParseResponse(root, 0, error));
}

// Each log line names the class/type, or a short operation (image, download), with the curl code
// and HTTP status. No parameter value appears: the phone, the code, the user id, the token and
// query values inside full URLs are all absent. PullPackage's 404 is logged as an outcome like any
// other.
TEST_F(HttpActionTest, EachRequestIsLoggedWithoutItsSecrets) {
    g_log.ClearLogFile();
    action_->CheckSmsCode(1, 1228, "13912345678", "982731", 0, "openid-secret");
    action_->GetSmsCode(1, 1229, "13912345678", 0);
    action_->GetWxImage(1, 1300, server_.Base() + "image?ticket=ticket-secret");
    action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/missing?key=key-secret",
                         "x.exe");
    WaitIdle();
    const std::string log = testenv::ReadFile(g_log.GetPath());
    // The lines are there: each request's operation and outcome.
    for (const char* line :
         {"server Sms/checkCode: curl 0 (No error), HTTP 200", "server Sms/getMsm: curl 0",
          "server image: curl 0", "server download: curl 0 (No error), HTTP 404"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char* secret : {"13912345678", "982731", "openid-secret", "QM1YCS0RAX3PRZ9S",
                               "ticket-secret", "key-secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

struct BaseCase {
    std::string base;
    bool ok;
    std::string scheme, host, path;
};
class ServerBase : public testing::TestWithParam<BaseCase> {};
TEST_P(ServerBase, SplitsIntoSchemeHostAndPath) {
    tessel::ServerSettings s;
    EXPECT_EQ(s.SetBase(GetParam().base), GetParam().ok);
    EXPECT_EQ(s.scheme, GetParam().scheme);
    EXPECT_EQ(s.host, GetParam().host);
    EXPECT_EQ(s.path, GetParam().path);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerBase,
    testing::Values(
        BaseCase{.base = "http://127.0.0.1:8080/index.php",
                 .ok = true,
                 .scheme = "http",
                 .host = "127.0.0.1:8080/",
                 .path = "index.php"},
        BaseCase{.base = "HTTPS://api.example.com/v2/index.php",
                 .ok = true,
                 .scheme = "https",
                 .host = "api.example.com/",
                 .path = "v2/index.php"},
        BaseCase{.base = "http://host", .ok = true, .scheme = "http", .host = "host/", .path = ""},
        BaseCase{.base = "file:///etc/passwd",
                 .ok = false,
                 .scheme = "http",
                 .host = "api.capvane.invalid/",
                 .path = "index.php"},
        BaseCase{.base = "http:///index.php",
                 .ok = false,
                 .scheme = "http",
                 .host = "api.capvane.invalid/",
                 .path = "index.php"},
        BaseCase{.base = "api.example.com/index.php",
                 .ok = false,
                 .scheme = "http",
                 .host = "api.capvane.invalid/",
                 .path = "index.php"}));

TEST(ServerSettings, DefaultsThenSettingsFileThenEnvironment) {
    // Clearing both variables makes the first Load independent of the caller's environment.
    testenv::ScopedEnv noBase("CAPVANE_API_BASE", nullptr);
    testenv::ScopedEnv noToken("CAPVANE_API_TOKEN", nullptr);
    tessel::ServerSettings defaults = tessel::ServerSettings::Load();
    EXPECT_EQ(defaults.scheme, "http");
    EXPECT_EQ(defaults.host, "api.capvane.invalid/");
    EXPECT_EQ(defaults.path, "index.php");
    EXPECT_EQ(defaults.token, "QM1YCS0RAX3PRZ9S");

    // Section and key names match regardless of case and surrounding spaces, and values are
    // trimmed. Keys outside the server section are ignored, and an unsupported scheme leaves the
    // default in place.
    testenv::WriteFile(testenv::Home() + "/Tessel_tests.ini",
                       "[Common]\nhost=wrong.example\n[ server ]\n Host = api.example.com \n"
                       "TOKEN=FROMFILE\nscheme=gopher\n");
    tessel::ServerSettings fromFile = tessel::ServerSettings::Load();
    EXPECT_EQ(fromFile.scheme, "http");
    EXPECT_EQ(fromFile.host, "api.example.com/");
    EXPECT_EQ(fromFile.token, "FROMFILE");

    // The environment wins over the file for base and token, and the base is split as SetBase
    // does.
    testenv::ScopedEnv base("CAPVANE_API_BASE", "https://env.example/api/index.php");
    testenv::ScopedEnv token("CAPVANE_API_TOKEN", "FROMENV");
    tessel::ServerSettings fromEnv = tessel::ServerSettings::Load();
    EXPECT_EQ(fromEnv.scheme, "https");
    EXPECT_EQ(fromEnv.host, "env.example/");
    EXPECT_EQ(fromEnv.path, "api/index.php");
    EXPECT_EQ(fromEnv.token, "FROMENV");
    // Removes the file so later Load calls see the defaults again.
    std::filesystem::remove(testenv::Home() + "/Tessel_tests.ini");
}

// Members are read by their type: a reply of the wrong shape reads as empty and never throws.
TEST(ReplyFields, ReadMembersByTypeWithoutThrowing) {
    namespace reply = tessel::reply;
    Json::CharReaderBuilder builder;
    const auto parse = [&](const std::string& text) {
        Json::Value v;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
        return v;
    };
    const Json::Value shapes = parse(
        R"({"t":true,"f":false,"one":1,"zero":0,"s1":"1","st":"true","yes":"yes","text":"abc",)"
        R"("big":12345678901,"neg":-3,"real":2.5,"size":"4096","bad":"40x6","null":null,)"
        R"("arr":[1],"obj":{"a":1}})");
    // Expected reads per member. AsBool is true for boolean true, any non-zero integer, and the
    // strings "1" or "true". AsText reads only strings. AsId gives strings as they are and
    // integers in decimal. AsCount takes non-negative integers and all-digit strings. Reals, null,
    // arrays, objects and missing members read as empty.
    const struct {
        const char* key;
        bool asBool;
        std::string asText, asId;
        std::optional<std::int64_t> asCount;
    } rows[] = {
        {"t", true, "", "", {}},
        {"f", false, "", "", {}},
        {"one", true, "", "1", 1},
        {"zero", false, "", "0", 0},
        {"s1", true, "1", "1", 1},
        {"st", true, "true", "true", {}},
        {"yes", false, "yes", "yes", {}},
        {"text", false, "abc", "abc", {}},
        {"big", true, "", "12345678901", 12345678901},
        {"neg", true, "", "-3", {}},
        {"real", false, "", "", {}},
        {"size", false, "4096", "4096", 4096},
        {"bad", false, "40x6", "40x6", {}},
        {"null", false, "", "", {}},
        {"arr", false, "", "", {}},
        {"obj", false, "", "", {}},
        {"missing", false, "", "", {}},
    };
    for (const auto& row : rows) {
        const Json::Value& v = reply::Member(shapes, row.key);
        EXPECT_EQ(reply::AsBool(v), row.asBool) << row.key;
        EXPECT_EQ(reply::AsText(v), row.asText) << row.key;
        EXPECT_EQ(reply::AsId(v), row.asId) << row.key;
        EXPECT_EQ(reply::AsCount(v), row.asCount) << row.key;
    }
    // Looking into something that is not an object gives null, never an exception.
    for (const char* text : {"[1,2]", "\"s\"", "3", "null"}) {
        const Json::Value v = parse(text);
        EXPECT_TRUE(reply::Member(v, "result").isNull()) << text;
        EXPECT_TRUE(reply::Member(reply::Member(v, "result"), "status").isNull()) << text;
        // Succeeded needs an object whose success member is boolean true; the GetConfig test above
        // shows a string "yes" is not enough.
        EXPECT_FALSE(reply::Succeeded(v)) << text;
    }
    EXPECT_TRUE(reply::Succeeded(parse(R"({"success":true})")));
}

}  // namespace
