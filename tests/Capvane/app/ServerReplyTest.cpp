// Replies of the server client reaching real windows through the window registry: what a window
// reads while it handles one, and a reply whose window closed before it arrived.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "LoopbackServer.h"
#include "Network/router/Router.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/HttpAction.h"
#include "ui/WindowImplBase.h"

namespace {

using namespace std::chrono_literals;
using apptest::WaitFor;

// A window that keeps what the server client's messages told it.
class ReplyWnd : public ui::WindowImplBase {
  public:
    QString GetWindowClassName() const override { return "ReplyWnd"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }

    // One record per parsed version reply or finished download. lParam keeps the tag the caller
    // passed with its request (NEWEST_AUTOMATIC, PACKAGE_UPDATE), so a test can check that it
    // comes back unchanged.
    struct Seen {
        unsigned message;
        ui::LParam lParam;
        std::string text;  // the reply's "result"."version", or the downloaded file's path
    };
    std::vector<Seen> seen;
    // Each progress message overwrites this, so once the download ends it holds the last byte
    // count reported.
    double lastDownloaded = 0;

  protected:
    // Sets handled for the three messages it knows and clears it for any other, so those reach the
    // base class. wParam is read as a pointer only during the call, and its text is copied into
    // seen.
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override {
        handled = true;
        if (message == MSG_NEWEST_VERSION) {
            Json::Value root;
            std::wstring error;
            // A reply that does not parse leaves no record, so a waiting test times out instead of
            // seeing an empty version.
            if (HttpAction::ParseResponse(root, wParam, error))
                seen.push_back({message, lParam, root["result"]["version"].asString()});
        } else if (message == MSG_DOWNLOAD_DONE) {
            seen.push_back({message, lParam, *reinterpret_cast<const std::string*>(wParam)});
        } else if (message == MSG_DOWNLOAD_PROGRESS) {
            lastDownloaded = reinterpret_cast<const ProgressInfo*>(wParam)->downloaded;
        } else {
            handled = false;
        }
        return 0;
    }
};

class ServerReplyTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The request is counted before any hold, so a test can tell the request reached the
        // server while its reply is still held back.
        server_.Server().Get("/index.php", [this](const httplib::Request&, httplib::Response& res) {
            ++asked_;
            // While holdReplies_ is set, the handler sleeps in 5 ms steps, at most 4000 of them
            // (20 s), and goes on as soon as the flag clears.
            for (int i = 0; holdReplies_ && i < 4000; ++i) std::this_thread::sleep_for(5ms);
            res.set_content(R"({"success":true,"result":{"version":"2.2.0.0"}})",
                            "application/json");
        });
        server_.Server().Get("/update.exe", [](const httplib::Request&, httplib::Response& res) {
            // A 100000-byte body, the figure the first test expects as the last progress count.
            res.set_content(std::string(100000, 'u'), "application/octet-stream");
        });
        server_.Start();
        action_ = HttpAction::GetInstance();
        // Requests go through router_, whose PendingCount the second test polls to know the held
        // request has finished.
        action_->UseRouter(&router_);
        action_->Server({.host = server_.Host()});
        ASSERT_TRUE(window_.Create(nullptr, QString(), ui::UI_WNDSTYLE_DIALOG));
    }
    void TearDown() override {
        router_.Shutdown();  // closes its connections, so the server need not wait for them
        server_.Stop();
        // Detaches the router before this fixture's router_ member is destroyed, so the shared
        // HttpAction instance no longer points at it.
        action_->UseRouter(nullptr);
        // Lets queued events run before the temporary home is removed.
        QTest::qWait(0);
        TempHomeTest::TearDown();
    }

    testsupport::LoopbackServer server_;
    std::atomic<int> asked_{0};
    std::atomic<bool> holdReplies_{false};
    Http::Router router_;
    HttpAction* action_ = nullptr;
    ReplyWnd window_;
};

TEST_F(ServerReplyTest, RepliesAndDownloadsAreReadByTheWindowThatAsked) {
    action_->GetNewestVersion(window_.GetHWND(), MSG_NEWEST_VERSION, NEWEST_AUTOMATIC);
    action_->PullPackage(window_.GetHWND(), PACKAGE_UPDATE, server_.Base() + "update.exe",
                         "update.exe");
    // Exactly two records are expected: one from the version request and one from the download.
    ASSERT_TRUE(WaitFor([&] { return window_.seen.size() == 2; }, 20000));
    // The reply and the download arrive in either order.
    for (const auto& s : window_.seen) {
        if (s.message == MSG_NEWEST_VERSION) {
            EXPECT_EQ(s.lParam, NEWEST_AUTOMATIC);
            EXPECT_EQ(s.text, "2.2.0.0");
        } else {
            EXPECT_EQ(s.message, MSG_DOWNLOAD_DONE);
            EXPECT_EQ(s.lParam, PACKAGE_UPDATE);
            EXPECT_EQ(s.text, tessel::DownloadSaver::Folder() + "/update.exe");
        }
    }
    // Equals the size of the body served for update.exe.
    EXPECT_EQ(window_.lastDownloaded, 100000);
}

TEST_F(ServerReplyTest, AReplyToAWindowThatClosedMeanwhileIsDropped) {
    holdReplies_ = true;
    action_->GetNewestVersion(window_.GetHWND(), MSG_NEWEST_VERSION, NEWEST_BY_USER);
    // The request must be inside the held handler before the window closes, or the close would
    // come before the request.
    ASSERT_TRUE(WaitFor([&] { return asked_ == 1; }, 20000));
    window_.Close();  // the reply is still on its way
    holdReplies_ = false;
    // PendingCount reaching zero means the router has finished the reply. The 50 ms wait then lets
    // any message posted to the closed window be processed before seen is checked.
    ASSERT_TRUE(WaitFor([&] { return router_.PendingCount() == 0; }, 20000));
    QTest::qWait(50);
    EXPECT_TRUE(window_.seen.empty());
    EXPECT_FALSE(window_.IsCreated());
}

}  // namespace
