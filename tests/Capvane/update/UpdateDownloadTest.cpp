// The download window of an accepted update: the download with its progress and its close
// question, and the checks a package passes before the installer gets it.

#include <gtest/gtest.h>

#include "UpdateFixture.h"

namespace {

using namespace updatetest;

const char* const kDownloadPageBox = "请点击确定到官网https://www.capvane.com/download下载最新版";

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

// Giving the update up while its package is being handed over closes the download window at
// once: the hand-over (here held by the installer) ends on its own thread, and the window thread
// goes on meanwhile.
TEST_F(UpdateTest, GivingUpDuringTheHandOverDoesNotWaitForIt) {
    OfferPackage();
    UpdateCheck::SetInstallerPatienceForTest(30000);
    const std::string hold = root_ + "/hold";
    testsupport::WriteFile(hold, "");
    apptest::WhenShown<VersionNeedUpdate> answerOffer(
        [](VersionNeedUpdate& w) { apptest::ClickControl(&w, "vnubtnupdate"); });
    apptest::WhenShown<MessageWnd> giveUp(
        [](MessageWnd& box) { apptest::ClickControl(&box, "rightbtn"); });
    // Timers of the window's thread: the close once the installer holds the package, then a
    // look for the window gone (not only hidden) while the installer still holds it.
    bool closed = false, goneWhileHeld = false, looked = false;
    const auto downloadWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<DownloadWnd*>(w)) return true;
        return false;
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!closed) {
            if (desktop_->HandedPath().empty()) return;
            if (DownloadWnd* w = apptest::Shown<DownloadWnd>()) {
                closed = true;
                apptest::ClickControl(w, "closebtn");
            }
        } else if (!looked && !downloadWindow()) {
            looked = true;
            goneWhileHeld = !desktop_->InstallerEnded();
            fs::remove(hold);
        }
    });
    watch.start(20);
    AutomaticCheck();
    ASSERT_TRUE(WaitFor([&] { return looked; }, 30000)) << Log();
    EXPECT_TRUE(goneWhileHeld);
    // The hand-over ends on its own and nothing follows it: no "handed to", the program goes on.
    ASSERT_TRUE(WaitFor([&] { return desktop_->InstallerEnded(); }, 25000));
    EXPECT_TRUE(giveUp.Done());
    EXPECT_EQ(Log().find("update: handed to"), std::string::npos) << Log();
    EXPECT_FALSE(WindowClosed());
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
}  // namespace
