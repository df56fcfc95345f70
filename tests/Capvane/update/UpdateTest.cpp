// The update check of the main window against a stand-in API server and a stand-in installer
// registered for Debian packages in private desktop folders: what the automatic and the manual
// check show, the offer, the download with its progress and its close question, the checks a
// package passes before the installer gets it, and what a recording changes. This program's
// version block says 2.1.0.300.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ApiStandIn.h"
#include "AppTestSupport.h"
#include "DebPackages.h"
#include "DesktopFixtures.h"
#include "StartedPrograms.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/HttpAction.h"
#include "Tessel/ServerSettings.h"
#include "app/MainWnd.h"
#include "app/MessageWnd.h"
#include "app/MsgMessageBox.h"
#include "platform/IniFile.h"
#include "recording/EngineHost.h"
#include "ui/CComboUI.h"
#include "ui/CProgressUI.h"
#include "update/DownloadWnd.h"
#include "update/UpdateCheck.h"
#include "update/VersionNeedUpdate.h"
#include "update/VersionNoNeedUpdate.h"

namespace {

namespace fs = std::filesystem;
using apptest::ApiStandIn;
using apptest::WaitFor;
using namespace std::chrono_literals;

const char* const kDownloadPageBox = "请点击确定到官网https://www.capvane.com/download下载最新版";

// Serves `bytes` in `pieces` about equal pieces, 100 ms apart.
// Serves `bytes` in `pieces`, one every 100 ms; with `lastWhen`, the last piece waits (up to 20 s)
// until it is set, so that a test can have something happen before the download ends.
ApiStandIn::Handler ServeSlowly(std::string bytes, size_t pieces,
                                std::shared_ptr<std::atomic<bool>> lastWhen = nullptr) {
    return [bytes = std::move(bytes), pieces, lastWhen](const httplib::Request&,
                                                        httplib::Response& response) {
        response.set_content_provider(
            bytes.size(), "application/octet-stream",
            [bytes, pieces, lastWhen](size_t offset, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);
                const size_t piece = std::min(bytes.size() / pieces + 1, bytes.size() - offset);
                for (int i = 0; lastWhen && offset + piece == bytes.size() && !*lastWhen && i < 200;
                     ++i)
                    std::this_thread::sleep_for(100ms);
                sink.write(bytes.data() + offset, piece);
                return true;
            });
    };
}

class UpdateTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        desktop_ = std::make_unique<apptest::DesktopStandIn>(root_);
        api_ = std::make_unique<ApiStandIn>();
        host_ = realEngine_ ? std::make_unique<EngineHost>()
                            : std::make_unique<EngineHost>(apptest::DevicelessEngine());
        window_ = std::make_unique<MainWnd>(host_.get());
        ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
        window_->KillTimer(MainWnd::kTimerNewestVersion);  // each test asks when it wants
        window_->ShowWindow(true, true);
    }
    void TearDown() override {
        UpdateCheck::SetInstallerPatienceForTest(0);
        if (window_) window_->Shutdown();
        window_.reset();
        host_.reset();
        api_.reset();
        desktop_.reset();
        TempHomeTest::TearDown();
    }

    // A package of ours at `version`, served with a reply that describes it; its bytes.
    std::string OfferPackage(const std::string& version = "2.1.0.301") {
        const std::string path = root_ + "/served.deb";
        EXPECT_TRUE(testsupport::MakeDebPackage(path, "capvane", version, 200000));
        std::string bytes = testsupport::ReadFile(path);
        Offer(version, api_->FileUrl("capvane.deb"), std::to_string(bytes.size()),
              testsupport::Sha256Sum(path));
        api_->Serve("capvane.deb", bytes);
        return bytes;
    }
    // The version reply; an empty size or checksum is left out.
    void Offer(const std::string& version, const std::string& url, const std::string& size,
               const std::string& sha256) {
        std::string result = R"({"version":")" + version + R"(","url":")" + url + R"(","msg":"新")";
        if (!size.empty()) result += R"(,"size":)" + size;
        if (!sha256.empty()) result += R"(,"sha256":")" + sha256 + "\"";
        api_->ReplyJson("Upgrade", R"({"success":true,"result":)" + result + "}}");
    }
    void AutomaticCheck() {
        window_->DispatchMessage(ui::WM_TIMER, MainWnd::kTimerNewestVersion, 0);
    }
    // Until the server client has nothing left in flight and its last answer was handled.
    void Settle() {
        ASSERT_TRUE(WaitFor([&] { return api_->Router().PendingCount() == 0; }, 15000));
        QTest::qWait(100);
    }
    bool PackageLeft() const {
        return fs::exists(tessel::DownloadSaver::Folder() + "/" + UpdateCheck::kPackageFile);
    }
    int PackageFetches() const { return api_->Count("/files/capvane.deb"); }
    // What the recorder's log says (the update writes why it refused a package).
    std::string Log() const { return testsupport::ReadFile(home_ + "/Logs/capvane_tests.log"); }
    bool WindowClosed() const { return !window_->IsCreated() || !window_->isVisible(); }

    bool realEngine_ = false;  // the recorder's own engine, with ffmpeg and the sound server
    std::unique_ptr<apptest::DesktopStandIn> desktop_;
    std::unique_ptr<ApiStandIn> api_;
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

TEST_F(UpdateTest, TheVersionTextsKeepAllSixteenBits) {
    EXPECT_EQ(UpdateCheck::VersionText(VersionInfo(L"2.1.0.300")), "V2.1.0.300");
    EXPECT_EQ(UpdateCheck::VersionText(VersionInfo(L"65535.256.0.1")), "V65535.256.0.1");
    EXPECT_EQ(UpdateCheck::RunningVersionText(), "V2.1.0.300");
    EXPECT_EQ(window_->FindControl("logoversion").GetText(), "V2.1.0.300");
}

TEST_F(UpdateTest, AManualCheckWithoutANewerVersionShowsTheRunningOne) {
    // No update; the same version; an older one: none is offered.
    const char* replies[] = {
        R"({"success":false,"result":{"version":"2.1.0.300"}})",
        R"({"success":true,"result":{"version":"2.1.0.300","url":"http://127.0.0.1/x"}})",
        R"({"success":true,"result":{"version":"2.1.0.44","url":"http://127.0.0.1/x"}})",
    };
    for (const char* reply : replies) {
        api_->ReplyJson("Upgrade", reply);
        QString shown;
        apptest::WhenShown<VersionNoNeedUpdate> answerLatest([&](VersionNoNeedUpdate& w) {
            shown = w.FindControl("vernotneedversionversion").GetText();
            apptest::ClickControl(&w, "vernotneedbtnok");
        });
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }, 10000)) << reply;
        EXPECT_EQ(shown, "最新的版本号:V2.1.0.300");
        EXPECT_EQ(api_->LastParam("Upgrade", "necessary"), "true");
        Settle();
        EXPECT_EQ(apptest::Shown<VersionNeedUpdate>(), nullptr);
    }
}

// What a check may show, whenever it shows it: the test looks every 20 ms.
class ShownWindows {
  public:
    ShownWindows() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible()) continue;
                if (auto* box = qobject_cast<MsgMessageBox*>(w)) {
                    texts_ << box->FindControl("msglbltext").GetText();
                    box->Close(ui::IDOK);
                } else if (qobject_cast<VersionNoNeedUpdate*>(w) ||
                           qobject_cast<VersionNeedUpdate*>(w) || qobject_cast<MessageWnd*>(w)) {
                    texts_ << w->metaObject()->className();
                    static_cast<ui::WindowImplBase*>(w)->Close(ui::IDCANCEL);
                }
            }
        });
        timer_.start(20);
    }
    const QStringList& Texts() const { return texts_; }

  private:
    QTimer timer_;
    QStringList texts_;
};

TEST_F(UpdateTest, TheAutomaticCheckIsSilentWithoutAnUpdateAndOnFailure) {
    ShownWindows shown;
    const std::function<void()> servers[] = {
        [] {},
        [this] { api_->GoDown(); },
        [this] { api_->ReplyJson("Upgrade", R"({"success":true})", 500); },
        [this] { api_->ReplyJson("Upgrade", "<html>oops</html>"); },
        [this] { api_->ReplyJson("Upgrade", R"({"success":"yes","result":[2,3]})"); },
        [this] { api_->Reply("Upgrade", [api = api_.get()](auto&, auto&) { api->Stall(5000); }); },
    };
    for (const auto& server : servers) {
        server();
        AutomaticCheck();
        Settle();
        api_->ComeBack();
    }
    EXPECT_GE(api_->Count("Upgrade"), 5);
    EXPECT_TRUE(shown.Texts().isEmpty()) << shown.Texts().join("|").toStdString();
}

TEST_F(UpdateTest, AFailedManualCheckSaysWhy) {
    struct Case {
        std::function<void()> server;
        const char* text;
    } cases[] = {
        {[this] { api_->GoDown(); }, "检查更新失败：本地网络错误"},
        {[this] { api_->Reply("Upgrade", [api = api_.get()](auto&, auto&) { api->Stall(5000); }); },
         "检查更新失败：本地网络错误"},
        {[this] { api_->ReplyJson("Upgrade", R"({"success":true})", 404); },
         "检查更新失败：服务器异常"},
        {[this] { api_->ReplyJson("Upgrade", "<html>oops</html>"); }, "检查更新失败：服务器异常"},
        {[this] { api_->ReplyJson("Upgrade", "[1]"); }, "检查更新失败：服务器异常"},
    };
    for (const Case& c : cases) {
        apptest::MessageCatcher messages;
        c.server();
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000)) << c.text;
        EXPECT_EQ(messages.Texts().front(), QString::fromUtf8(c.text));
        Settle();
        api_->ComeBack();
    }
}

TEST_F(UpdateTest, AnOfferNotAcceptedDownloadsNothing) {
    OfferPackage();
    const std::function<void(VersionNeedUpdate&)> declines[] = {
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnlater"); },
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "closebtn"); },
        [](VersionNeedUpdate& w) { w.close(); },
    };
    for (const auto& decline : declines) {
        bool offered = false;
        apptest::WhenShown<VersionNeedUpdate> answerOffer([&](VersionNeedUpdate& w) {
            offered = true;
            EXPECT_EQ(w.windowTitle(), "软件升级");
            EXPECT_TRUE(w.FindControl("vnulblprompt").GetText().contains("V2.1.0.301"));
            decline(w);
        });
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return offered; }, 10000));
        Settle();
    }
    EXPECT_EQ(PackageFetches(), 0);
    EXPECT_FALSE(PackageLeft());
    EXPECT_EQ(desktop_->Handed(), "");
}

TEST_F(UpdateTest, AVerifiedPackageReachesTheInstallerAndTheProgramEnds) {
    const std::string bytes = OfferPackage();
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    QString title;
    apptest::WhenShown<DownloadWnd> onDownload([&](DownloadWnd& w) {
        title = w.FindControl("apptitlelbl").GetText();
        EXPECT_EQ(w.windowTitle(), "更新软件");
    });
    AutomaticCheck();
    ASSERT_TRUE(WaitFor([&] { return !desktop_->Handed().empty(); }, 15000)) << Log();
    EXPECT_EQ(title, "新版Quillo录屏软件");
    EXPECT_TRUE(desktop_->Handed() == bytes) << desktop_->Handed().size() << " bytes handed";
    EXPECT_EQ(desktop_->HandedPath(), tessel::DownloadSaver::Folder() + "/update.deb");
    EXPECT_TRUE(WaitFor([&] { return WindowClosed(); }, 5000));  // the program ends
}

// xdg-open is watched for its failure off the window's thread: here the installer, and xdg-open
// with it, stays open until the test lets it go, and the window goes on meanwhile.
TEST_F(UpdateTest, TheWindowGoesOnWhileTheInstallerIsStarting) {
    OfferPackage();
    UpdateCheck::SetInstallerPatienceForTest(30000);
    const std::string hold = root_ + "/hold";
    testsupport::WriteFile(hold, "");
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    // A timer of the window's thread (the offer and the download run in modal loops on it) sees
    // the installer holding the package before the hand-over is over, and lets it go.
    bool seen = false, overWhenSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen || desktop_->HandedPath().empty()) return;
        seen = true;
        overWhenSeen = Log().find("update: handed to") != std::string::npos;
        fs::remove(hold);
    });
    watch.start(20);
    AutomaticCheck();
    ASSERT_TRUE(WaitFor([&] { return seen; }, 15000)) << Log();
    EXPECT_FALSE(overWhenSeen) << Log();
    EXPECT_TRUE(
        WaitFor([&] { return Log().find("update: handed to") != std::string::npos; }, 15000));
    EXPECT_TRUE(WaitFor([&] { return WindowClosed(); }, 5000));  // the program ends
}

// Each row spoils the package or its description; the download page is offered instead, no
// installer runs, no file is left and the recorder goes on.
struct BadPackage {
    std::string name;
    std::function<void(UpdateTest&, ApiStandIn&, const std::string& path)> spoil;
    bool fetched;  // the package is downloaded before it is refused
};
void PrintTo(const BadPackage& row, std::ostream* out) { *out << row.name; }

class BadPackages : public UpdateTest, public testing::WithParamInterface<BadPackage> {
  public:
    using UpdateTest::Offer;
    using UpdateTest::OfferPackage;
};

TEST_P(BadPackages, ReachNoInstallerAndLeaveNoFile) {
    OfferPackage();
    GetParam().spoil(*this, *api_, root_ + "/served.deb");
    QString box;
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    apptest::WhenShown<MessageWnd> answerBox([&](MessageWnd& w) {
        box = w.FindControl("contentlbl").GetText();
        EXPECT_EQ(w.FindControl("apptitlelbl").GetText(), "更新出现新错误");
        w.close();  // without "确定": no browser
    });
    window_->CheckForUpdate();
    ASSERT_TRUE(WaitFor([&] { return !box.isEmpty(); }, 15000));
    EXPECT_EQ(box, kDownloadPageBox);
    Settle();
    EXPECT_EQ(PackageFetches() > 0, GetParam().fetched);
    EXPECT_EQ(desktop_->Handed(), "");
    EXPECT_FALSE(PackageLeft());
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
    EXPECT_FALSE(WindowClosed());
    EXPECT_EQ(desktop_->Opened(), "");
}

// Replaces the served package by `bytes`, described correctly.
void ServeAs(UpdateTest& test, ApiStandIn& api, const std::string& path, const std::string& bytes,
             const std::string& version = "2.1.0.301") {
    testsupport::WriteFile(path, bytes);
    api.Serve("capvane.deb", bytes);
    static_cast<BadPackages&>(test).Offer(version, api.FileUrl("capvane.deb"),
                                          std::to_string(bytes.size()),
                                          testsupport::Sha256Sum(path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPackages,
    testing::Values(
        BadPackage{"WrongSize",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       static_cast<BadPackages&>(t).Offer("2.1.0.301", api.FileUrl("capvane.deb"),
                                                          std::to_string(fs::file_size(path) + 1),
                                                          testsupport::Sha256Sum(path));
                   },
                   true},
        BadPackage{"WrongChecksum",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       static_cast<BadPackages&>(t).Offer("2.1.0.301", api.FileUrl("capvane.deb"),
                                                          std::to_string(fs::file_size(path)),
                                                          std::string(64, 'a'));
                   },
                   true},
        BadPackage{"CutShort",
                   [](UpdateTest&, ApiStandIn& api, const std::string& path) {
                       const std::string bytes = testsupport::ReadFile(path);
                       api.Reply("/files/capvane.deb",
                                 [bytes](const httplib::Request&, httplib::Response& response) {
                                     response.set_content_provider(
                                         bytes.size(), "application/octet-stream",
                                         [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset >= bytes.size() / 2)
                                                 return false;  // hangs up
                                             sink.write(bytes.data(), bytes.size() / 2);
                                             return true;
                                         });
                                 });
                   },
                   true},
        BadPackage{"NotFound",
                   [](UpdateTest&, ApiStandIn& api, const std::string&) {
                       api.Serve("capvane.deb", "");
                       api.Reply("/files/capvane.deb", [](auto&, httplib::Response& response) {
                           response.status = 404;
                           response.set_content("<html>gone</html>", "text/html");
                       });
                   },
                   true},
        BadPackage{"ScriptWithTheRightChecksum",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       ServeAs(t, api, path, "#!/bin/sh\necho installed > /tmp/owned\n");
                   },
                   true},
        BadPackage{"OtherPackageWithTheRightChecksum",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       ASSERT_TRUE(testsupport::MakeDebPackage(path, "sudo", "2.1.0.301"));
                       ServeAs(t, api, path, testsupport::ReadFile(path));
                   },
                   true},
        BadPackage{"OlderPackageInsideTheOffer",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       ASSERT_TRUE(testsupport::MakeDebPackage(path, "capvane", "2.1.0.1"));
                       ServeAs(t, api, path, testsupport::ReadFile(path));
                   },
                   true},
        BadPackage{"NoChecksum",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       static_cast<BadPackages&>(t).Offer("2.1.0.301", api.FileUrl("capvane.deb"),
                                                          std::to_string(fs::file_size(path)), "");
                   },
                   false},
        BadPackage{"NoSize",
                   [](UpdateTest& t, ApiStandIn& api, const std::string& path) {
                       static_cast<BadPackages&>(t).Offer("2.1.0.301", api.FileUrl("capvane.deb"),
                                                          "", testsupport::Sha256Sum(path));
                   },
                   false},
        BadPackage{"NotAWebLink",
                   [](UpdateTest& t, ApiStandIn&, const std::string& path) {
                       static_cast<BadPackages&>(t).Offer("2.1.0.301", "file://" + path,
                                                          std::to_string(fs::file_size(path)),
                                                          testsupport::Sha256Sum(path));
                   },
                   false}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateTest, AnOfferThatIsNotNewerIsNoOffer) {
    OfferPackage("2.1.0.300");
    ShownWindows shown;
    AutomaticCheck();
    Settle();
    EXPECT_TRUE(shown.Texts().isEmpty()) << shown.Texts().join("|").toStdString();
    EXPECT_EQ(PackageFetches(), 0);
}

// "确定" in the download-page box opens the page, in the desktop's browser.
TEST_F(UpdateTest, TheDownloadPageBoxOpensThePage) {
    OfferPackage();
    api_->Reply("/files/capvane.deb",
                [](auto&, httplib::Response& response) { response.status = 500; });
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    apptest::WhenShown<MessageWnd> answerBox(
        [](MessageWnd& w) { apptest::ClickControl(&w, "leftbtn"); });
    window_->CheckForUpdate();
    ASSERT_TRUE(WaitFor([&] { return !desktop_->Opened().empty(); }, 15000));
    EXPECT_EQ(desktop_->Opened(), "https://www.capvane.com/download\n");
    EXPECT_FALSE(WindowClosed());
}

// Without an installer for Debian packages: the download page is offered and, as when an
// installer does not start, the program ends; the file goes.
TEST_F(UpdateTest, WithoutAnInstallerThePageIsOfferedAndTheProgramEnds) {
    desktop_.reset();
    desktop_ = std::make_unique<apptest::DesktopStandIn>(root_, false);
    OfferPackage();
    QString box;
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    apptest::WhenShown<MessageWnd> answerBox([&](MessageWnd& w) {
        box = w.FindControl("contentlbl").GetText();
        w.close();
    });
    window_->CheckForUpdate();
    ASSERT_TRUE(WaitFor([&] { return !box.isEmpty(); }, 15000)) << Log();
    EXPECT_EQ(box, kDownloadPageBox);
    EXPECT_EQ(PackageFetches(), 1);
    EXPECT_TRUE(WaitFor([&] { return WindowClosed(); }, 5000));
    EXPECT_FALSE(PackageLeft());
}

// The download's close button asks; the other button than "继续" stops it and leaves no file.
TEST_F(UpdateTest, TheCloseButtonAsksAndTheOtherButtonLeavesNoFile) {
    const std::string bytes = OfferPackage();
    // Served slowly, so that the close comes before its end.
    api_->Reply("/files/capvane.deb", ServeSlowly(bytes, 20));
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    QString question;
    int asked = 0;
    // The question the close button asks.
    apptest::WhenShown<MessageWnd> answerBox([&](MessageWnd& box) {
        question = box.FindControl("contentlbl").GetText();
        EXPECT_EQ(box.FindControl("apptitlelbl").GetText(), "提示");
        EXPECT_EQ(box.FindControl("leftbtn").GetText(), "继续");
        ++asked;
        apptest::ClickControl(&box, "rightbtn");
    });
    apptest::WhenShown<DownloadWnd> onDownload([&](DownloadWnd& w) {
        QTest::qWait(300);
        apptest::ClickControl(&w, "closebtn");
    });
    window_->CheckForUpdate();
    ASSERT_TRUE(
        WaitFor([&] { return asked == 1 && apptest::Shown<DownloadWnd>() == nullptr; }, 20000));
    Settle();
    QTest::qWait(500);
    EXPECT_EQ(desktop_->Handed(), "");
    EXPECT_TRUE(apptest::FilesIn(tessel::DownloadSaver::Folder()).empty());
    EXPECT_FALSE(WindowClosed());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, "请勿退出更新,否则程序将自动退出。是否退出。");
}

// The download ends while the question of the window manager's close is open: nothing goes on
// until it is answered; "继续" then hands the package over, the other button leaves nothing.
class CloseQuestion : public UpdateTest, public testing::WithParamInterface<bool> {};

TEST_P(CloseQuestion, AnsweredAfterTheDownloadEnded) {
    const bool keepGoing = GetParam();
    const std::string bytes = OfferPackage();
    // The last piece waits for the question.
    const auto questionOpen = std::make_shared<std::atomic<bool>>(false);
    api_->Reply("/files/capvane.deb", ServeSlowly(bytes, 10, questionOpen));
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    const std::string saved = tessel::DownloadSaver::Folder() + "/" + UpdateCheck::kPackageFile;
    bool heldBack = false, answered = false;
    // The question the window manager's close asks.
    apptest::WhenShown<MessageWnd> answerBox([&](MessageWnd& box) {
        *questionOpen = true;
        EXPECT_TRUE(WaitFor([&] { return fs::exists(saved); }, 20000));
        QTest::qWait(500);
        heldBack = desktop_->Handed().empty() && box.isVisible();
        EXPECT_EQ(box.FindControl("contentlbl").GetText(),
                  "请勿退出更新,否则程序将自动退出。是否退出。");
        EXPECT_EQ(box.FindControl("apptitlelbl").GetText(), "提示");
        EXPECT_EQ(box.FindControl("leftbtn").GetText(), "继续");
        answered = true;
        apptest::ClickControl(&box, keepGoing ? "leftbtn" : "rightbtn");
    });
    apptest::WhenShown<DownloadWnd> onDownload([](DownloadWnd& w) { w.close(); });
    window_->CheckForUpdate();
    ASSERT_TRUE(
        WaitFor([&] { return answered && apptest::Shown<DownloadWnd>() == nullptr; }, 20000));
    EXPECT_TRUE(heldBack);
    if (keepGoing) {
        EXPECT_TRUE(WaitFor([&] { return desktop_->Handed() == bytes; }, 5000));
    } else {
        Settle();
        EXPECT_EQ(desktop_->Handed(), "");
        EXPECT_FALSE(PackageLeft());
        EXPECT_FALSE(WindowClosed());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseQuestion, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Continue" : "Stop"; });

// Whose offers may reach the installer: https, or an http server that is this machine by its
// address as the transfer reads it, never by the look of the text.
TEST(UpdateServer, TrustedOnlyOverHttpsOrFromThisMachine) {
    const struct {
        const char* base;
        bool trusted;
    } cases[] = {
        {"https://updates.example.net/index.php", true},
        {"HTTPS://updates.example.net/", true},
        {"http://127.0.0.1:8080/index.php", true},
        {"http://127.45.6.7/", true},
        {"http://[::1]:8080/index.php", true},
        {"http://user@127.0.0.1/", true},
        // Numeric forms the transfer itself connects to as 127.0.0.1.
        {"http://2130706433/", true},
        {"http://0x7f000001/", true},
        {"http://127.1/", true},
        {"http://127.0.0.1@updates.example.net/", false},
        {"http://127.0.0.1:80@updates.example.net/index.php", false},
        {"http://127.example.net/", false},
        {"http://127.0.0.1.example.net/", false},
        {"http://127.0.0.1%2e.example.net/", false},
        {"http://[::1].example.net/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://localhost/", false},
        {"http://128.0.0.1/", false},
        {"http://updates.example.net/", false},
    };
    for (const auto& c : cases) {
        tessel::ServerSettings server;
        ASSERT_TRUE(server.SetBase(c.base)) << c.base;
        EXPECT_EQ(UpdateCheck::IsTrustedServer(server), c.trusted) << c.base;
    }
    // Settings with a host that does not parse as one.
    tessel::ServerSettings odd;
    odd.host = "127.0.0.1 evil/";
    EXPECT_FALSE(UpdateCheck::IsTrustedServer(odd));
}

TEST(DownloadProgress, TextsAsTheWindowShowsThem) {
    const struct {
        double elapsed, downloaded, total;
        const char* text;
        int percent;
    } rows[] = {
        {0, 0, 0, "进度：0kb/s。\n已下载: 0%", 0},
        {2, 1000, 0, "进度：0.5kb/s。\n已下载: 0%", 0},  // no total yet
        {0, 5000, 10000, "进度：0kb/s。\n已下载: 50%", 50},
        {2, 512000, 1024000, "进度：256kb/s。\n已下载: 50%", 50},
        {3, 1000000, 3000000, "进度：333.3kb/s。\n已下载: 33.33%", 33},
        {1, 12345678, 12345678, "进度：1.235e+04kb/s。\n已下载: 100%", 100},
    };
    for (const auto& row : rows) {
        double percent = -1;
        EXPECT_EQ(DownloadWnd::ProgressText(ProgressInfo(row.elapsed, row.downloaded, row.total),
                                            &percent),
                  QString::fromUtf8(row.text));
        EXPECT_EQ(int(percent), row.percent);
    }
}

// The window shows the first report and then every tenth.
TEST_F(UpdateTest, TheWindowShowsEveryTenthProgressReport) {
    DownloadWnd::Setup setup;
    setup.link = "not a link";  // nothing is fetched: the reports come from the test
    setup.fileName = "never.deb";
    setup.title = "t";
    setup.failed = [](DownloadWnd&) {};
    DownloadWnd window(window_.get(), std::move(setup));
    QTimer::singleShot(0, [&] {
        const auto report = [&](int i) {
            platform::PostMessage(
                window.GetHWND(), MSG_DOWNLOAD_PROGRESS,
                platform::MessagePayload(std::make_unique<ProgressInfo>(1, i * 1000.0, 100000)), 0);
            QTest::qWait(30);
            return window.FindControl("progresslbl").GetText();
        };
        std::vector<QString> shown;
        for (int i = 1; i <= 12; ++i) shown.push_back(report(i));
        EXPECT_EQ(shown[0], DownloadWnd::ProgressText(ProgressInfo(1, 1000, 100000)));
        for (int i = 1; i < 10; ++i) EXPECT_EQ(shown[i], shown[0]) << i;
        EXPECT_EQ(shown[10], DownloadWnd::ProgressText(ProgressInfo(1, 11000, 100000)));
        EXPECT_EQ(shown[11], shown[10]);
        EXPECT_EQ(ui::CProgressUI(window.FindControl("progressprog")).GetValue(), 11);
        window.End(DownloadWnd::kCancelled);
    });
    EXPECT_EQ(window.ShowModal(), DownloadWnd::kCancelled);
}

// While a recording is on (here a scheduled one), nothing is downloaded or handed over: an
// accepted offer says so, and a download finishing then is dropped.
TEST_F(UpdateTest, ARecordingKeepsTheUpdateAway) {
    OfferPackage();
    window_->SetScheduleRunning(true);
    {
        apptest::MessageCatcher messages;
        apptest::WhenShown<VersionNeedUpdate> answerOffer(
            [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000));
        EXPECT_EQ(messages.Texts().front(), "录屏已经在录制");
        Settle();
        EXPECT_EQ(PackageFetches(), 0);
    }
    window_->SetScheduleRunning(false);

    // A recording that begins during the download: the finished package goes nowhere.
    auto served = std::make_shared<std::atomic<bool>>(false);
    const std::string bytes = testsupport::ReadFile(root_ + "/served.deb");
    api_->Reply("/files/capvane.deb", [served, bytes](auto&, httplib::Response& response) {
        std::this_thread::sleep_for(300ms);
        *served = true;
        response.set_content(bytes, "application/octet-stream");
    });
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    apptest::WhenShown<DownloadWnd> onDownload(
        [&](DownloadWnd&) { window_->SetScheduleRunning(true); });
    apptest::MessageCatcher later;
    window_->CheckForUpdate();
    ASSERT_TRUE(WaitFor([&] { return !later.Texts().isEmpty(); }, 15000));
    EXPECT_EQ(later.Texts().front(), "录屏已经在录制");
    EXPECT_TRUE(*served);
    EXPECT_EQ(desktop_->Handed(), "");
    EXPECT_FALSE(PackageLeft());
    EXPECT_FALSE(WindowClosed());
}

// A real sound-only recording with the real engine: accepting says "录屏已经在录制" and fetches
// nothing; the automatic offer that arrives meanwhile is made once the file is saved.
class UpdateE2E : public UpdateTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        realEngine_ = true;
        UpdateTest::SetUp();
    }
};

TEST_F(UpdateE2E, AcceptingDuringASoundRecordingDownloadsNothing) {
    OfferPackage();
    apptest::ClickControl(window_.get(), "AudioOnly");
    auto combo = window_->FindControl<ui::CComboUI>("adcombosysaudio");
    ASSERT_TRUE(combo.SelectItem(combo.FindItem("开启")));
    apptest::ClickControl(window_.get(), "adbtnplaypause");
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    {
        apptest::MessageCatcher messages;
        apptest::WhenShown<VersionNeedUpdate> answerOffer(
            [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000));
        EXPECT_EQ(messages.Texts().front(), "录屏已经在录制");
    }
    {
        ShownWindows shown;
        AutomaticCheck();
        Settle();
        EXPECT_TRUE(shown.Texts().isEmpty()) << shown.Texts().join("|").toStdString();
    }
    EXPECT_EQ(PackageFetches(), 0);
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);

    bool offered = false;
    apptest::WhenShown<VersionNeedUpdate> answerOffer([&](VersionNeedUpdate& w) {
        offered = true;
        apptest::ClickControl(&w, "vnubtnlater");
    });
    apptest::ClickControl(window_.get(), "adbtnstop");
    ASSERT_TRUE(WaitFor([&] { return offered; }, 20000));
    EXPECT_FALSE(window_->IsRecording());
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(apptest::StreamKinds(saveFolder_ + "/" + files[0]),
              std::vector<std::string>{"audio"});
    Settle();
    EXPECT_EQ(PackageFetches(), 0);
    EXPECT_EQ(desktop_->Handed(), "");
}

// The recorder program as a user meets the update: pointed at the stand-in server by
// CAPVANE_API_BASE, it offers a newer package one second after its start; a click on "立即升级"
// downloads it and the installer registered in the private desktop folders gets the served
// bytes, and the program ends with 0.
class UpdateProgramE2E : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
    }
    void TearDown() override {
        programs_.KillAll();
        ::unsetenv("CAPVANE_API_BASE");
        if (g_haveDisplay) TempHomeTest::TearDown();
    }
    static std::string Shell(const std::string& command) {
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        return out;
    }
    testsupport::StartedPrograms programs_;
};

TEST_F(UpdateProgramE2E, AnAcceptedUpdateReachesTheInstallerAndTheProgramEndsWithZero) {
    platform::IniFile(root_ + "/home/Capvane.ini").Write("COMMON", "ISINSTALLED", "1");
    apptest::DesktopStandIn desktop(root_);
    ApiStandIn api;
    const std::string path = root_ + "/served.deb";
    ASSERT_TRUE(testsupport::MakeDebPackage(path, "capvane", "9.0.0.0", 300000));
    const std::string bytes = testsupport::ReadFile(path);
    api.Serve("capvane.deb", bytes);
    api.ReplyJson("Upgrade", R"({"success":true,"result":{"version":"9.0.0.0","url":")" +
                                 api.FileUrl("capvane.deb") + R"(","size":)" +
                                 std::to_string(bytes.size()) + R"(,"sha256":")" +
                                 testsupport::Sha256Sum(path) + R"(","msg":"新"}})");
    ::setenv("CAPVANE_API_BASE", (api.Base() + "index.php").c_str(), 1);

    const pid_t pid = programs_.Start(std::string(CAPVANE_BIN_DIR) + "/Capvane");
    // The offer: the program's 400 x 220 window named "软件升级" (xdotool's name search also
    // lists the main window, its owner).
    const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) +
                               " --name 软件升级 | while read w; do xdotool getwindowgeometry "
                               "--shell $w | tr '\\n' ' '; echo; done | grep WIDTH=400";
    std::string geometry;
    for (int waited = 0; geometry.empty() && waited < 20000; waited += 200) {
        geometry = Shell(search);
        if (geometry.empty()) ::usleep(200000);
    }
    ASSERT_FALSE(geometry.empty()) << "no offer";
    const auto number = [&](const char* key) {
        const auto at = geometry.find(key);
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key));
    };
    ::usleep(300000);  // painted
    // "立即升级": the footer's button left of "以后再说".
    const int x = number(" X=") + 227, y = number(" Y=") + 183;
    ASSERT_EQ(std::system(
                  ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                      .c_str()),
              0);
    EXPECT_EQ(programs_.WaitExit(pid, 30000), 0);
    EXPECT_TRUE(desktop.Handed() == bytes) << desktop.Handed().size() << " bytes handed";
    EXPECT_EQ(api.Count("/files/capvane.deb"), 1);
}

}  // namespace
