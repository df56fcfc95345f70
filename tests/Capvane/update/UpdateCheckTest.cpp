// The update check of the main window: what the automatic and the manual check show, whose
// offers are trusted, the offer itself, and what a recording changes.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "ScreenPictures.h"
#include "UpdateFixture.h"

namespace {

using namespace updatetest;

// 65535 is the largest 16-bit value and 256 does not fit in 8 bits, so this case shows that every
// part of the version keeps its full 16 bits. The running version appears both in
// RunningVersionText and in the main window's logo label.
TEST_F(UpdateTest, TheVersionTextsKeepAllSixteenBits) {
    EXPECT_EQ(UpdateCheck::VersionText(VersionInfo(L"2.1.0.300")), "V2.1.0.300");
    EXPECT_EQ(UpdateCheck::VersionText(VersionInfo(L"65535.256.0.1")), "V65535.256.0.1");
    EXPECT_EQ(UpdateCheck::RunningVersionText(), "V2.1.0.300");
    EXPECT_EQ(window_->FindControl("logoversion").GetText(), "V2.1.0.300");
}

// Covers three replies: one without success, one with the running version, and one with an older
// build (44 < 300). Each manual check must open the no-update dialog showing the running version,
// and must never open an offer. The manual check also sends necessary=true.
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
        // Records the dialog's version label and presses its OK button, so that WaitFor can tell
        // the dialog appeared, then closes it for the next reply.
        apptest::WhenShown<VersionNoNeedUpdate> answerLatest([&](VersionNoNeedUpdate& w) {
            shown = w.FindControl("vernotneedversionversion").GetText();
            apptest::ClickControl(&w, "vernotneedbtnok");
        });
        window_->CheckForUpdate();
        ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }, 10000)) << reply;
        EXPECT_EQ(shown, "最新的版本号:V2.1.0.300");
        EXPECT_EQ(api_->LastParam("Upgrade", "necessary"), "true");
        // Lets pending work finish before checking that no offer window is still open.
        Settle();
        EXPECT_EQ(apptest::Shown<VersionNeedUpdate>(), nullptr);
    }
}

// What a check may show, whenever it shows it: the test looks every 20 ms.
class ShownWindows {
  public:
    // The 20 ms timer runs on the Qt event loop, so windows are found only while the test lets
    // that loop run. A message box records its text and is closed with IDOK; the three update
    // windows record their class name and are closed with IDCANCEL. So no window blocks the check,
    // yet each is counted.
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

// Six server behaviours in turn: the fixture's reply left as is, server down, HTTP 500, an HTML
// body, JSON with the wrong types, and a 5000 ms stall. ComeBack restores the server after each.
// At least five Upgrade requests must be counted, and nothing may be shown at all.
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

// Each failure must show exactly one message-box text. Down and stalled servers share one text; an
// HTTP 404, a non-JSON body and a JSON array share the other.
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

// An offer that equals the running version counts as not newer: the automatic check shows nothing
// and fetches nothing.
TEST_F(UpdateTest, AnOfferThatIsNotNewerIsNoOffer) {
    OfferPackage("2.1.0.300");
    ShownWindows shown;
    AutomaticCheck();
    Settle();
    EXPECT_TRUE(shown.Texts().isEmpty()) << shown.Texts().join("|").toStdString();
    EXPECT_EQ(PackageFetches(), 0);
}

// Whose offers may reach the installer: https, or an http server that is this machine by its
// address as the transfer reads it, never by the look of the text.
TEST(UpdateServer, TrustedOnlyOverHttpsOrFromThisMachine) {
    // SetBase must accept every base, so trust is judged on the parsed settings. https in any
    // letter case is trusted. Plain http is trusted only for a loopback address: any 127.x.x.x,
    // [::1], or numeric forms such as 2130706433 (127 × 16777216 + 1), 0x7f000001, or 127.1, where
    // the last part fills the remaining bytes. Text before '@' never counts, and hosts that merely
    // contain such digits do not count either.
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
    // A host set directly, bypassing SetBase, that is not a valid host is refused.
    odd.host = "127.0.0.1 evil/";
    EXPECT_FALSE(UpdateCheck::IsTrustedServer(odd));
}

// While a recording is on (here a scheduled one), nothing is downloaded or handed over: an
// accepted offer says so, and a download finishing then is dropped.
TEST_F(UpdateTest, ARecordingKeepsTheUpdateAway) {
    // Phase one: while a scheduled recording is marked running, accepting the offer shows the
    // recording message and fetches nothing.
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
    // The handler sleeps 300 ms before serving. This gives the DownloadWnd hook time to mark a
    // recording as running while the transfer is still in progress. The flag is shared through a
    // shared_ptr, so it stays valid on the server's thread.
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
    // served proves the bytes were sent, yet nothing is handed over, no package file remains, and
    // the main window stays open.
    EXPECT_TRUE(*served);
    EXPECT_EQ(desktop_->Handed(), "");
    EXPECT_FALSE(PackageLeft());
    EXPECT_FALSE(WindowClosed());
}

// A real sound-only recording with the real engine: accepting says "录屏已经在录制" and fetches
// nothing; the automatic offer that arrives meanwhile is made once the file is saved.
class UpdateE2E : public UpdateTest {
  protected:
    // Skips before any fixture setup when there is no display. realEngine_ is set before
    // UpdateTest::SetUp, so the fixture builds with the real recording engine.
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        realEngine_ = true;
        UpdateTest::SetUp();
    }
};

// Starts an audio-only recording with system sound on and waits up to 15 s for kRecording. During
// it, a manual accept shows the recording message and an automatic check shows nothing. After
// stop, the deferred offer must appear within 20 s, and the save folder holds exactly one file
// with only an audio stream.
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
    // TearDown kills every started program and clears CAPVANE_API_BASE so that later tests do not
    // inherit it. The base TearDown runs only when a display exists, mirroring SetUp, which
    // skipped before the base SetUp.
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
    }
    void TearDown() override {
        programs_.KillAll();
        ::unsetenv("CAPVANE_API_BASE");
        if (g_haveDisplay) TempHomeTest::TearDown();
    }
    // Runs the command through popen and collects its standard output in 256-byte reads. It
    // returns an empty string when popen fails or the command prints nothing.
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

// Marks the program as installed in the home's ini file and serves a built package. The Upgrade
// reply carries its URL, byte size and sha256, so the program can check what it downloads.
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
    // Polls every 200 ms for up to 20000 ms until a 400-wide window appears.
    for (int waited = 0; geometry.empty() && waited < 20000; waited += 200) {
        geometry = Shell(search);
        if (geometry.empty()) ::usleep(200000);
    }
    ASSERT_FALSE(geometry.empty()) << "no offer";
    // Reads the integer after key in the geometry line, or -1 when the key is absent.
    const auto number = [&](const char* key) {
        const auto at = geometry.find(key);
        return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + std::strlen(key));
    };
    // "立即升级": the footer's button left of "以后再说", clicked once it is painted (the
    // theme's primary blue beside its text).
    const int x = number(" X=") + 227, y = number(" Y=") + 183;
    ASSERT_TRUE(WaitFor(
        [&] {
            const QImage shot =
                QGuiApplication::primaryScreen()->grabWindow(0, x - 38, y, 1, 1).toImage();
            return !shot.isNull() &&
                   apptest::Near(shot.pixelColor(0, 0), QColor(0x33, 0x70, 0xff), 30);
        },
        10000))
        << "the offer's button is not painted";
    ASSERT_EQ(std::system(
                  ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                      .c_str()),
              0);
    // The program must exit with 0 within 30 s, and the installer must have received exactly the
    // served bytes, fetched once.
    EXPECT_EQ(programs_.WaitExit(pid, 30000), 0);
    EXPECT_TRUE(desktop.Handed() == bytes) << desktop.Handed().size() << " bytes handed";
    EXPECT_EQ(api.Count("/files/capvane.deb"), 1);
}

}  // namespace
