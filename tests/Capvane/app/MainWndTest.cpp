// The main window on its own (offscreen, an engine without devices or recorder): its pages'
// settings across a restart, the one rewrite of the settings file at quit, and a window that
// keeps handling its events while the engine thread is busy.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "AppTestSupport.h"
#include "Tessel/User.h"
#include "account/SignIn.h"
#include "app/MainWnd.h"
#include "app/WarningExitWindowWnd.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecorderCommand.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "settings/ModeSettings.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"

namespace {

using apptest::WaitFor;
using namespace std::chrono_literals;

class MainWndTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host_ = std::make_unique<EngineHost>(apptest::DevicelessEngine());
    }
    void TearDown() override {
        if (window_) window_->Shutdown();
        window_.reset();
        host_.reset();
        TempHomeTest::TearDown();
    }
    // The window as the program shows it: the mode pages come right after its first paint.
    void Open() {
        window_ = std::make_unique<MainWnd>(host_.get());
        ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
        EXPECT_FALSE(window_->PagesBuilt());
        window_->ShowWindow(true, true);
        ASSERT_TRUE(WaitFor([&] { return window_->PagesBuilt(); }, 5000));
    }
    QString Text(const char* control) { return window_->FindControl(control).GetText(); }
    void Click(const char* name) {
        QWidget* w = window_->FindControl(name).Widget();
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void Choose(const char* combo, const char* item) {
        auto c = window_->FindControl<ui::CComboUI>(combo);
        ASSERT_TRUE(c.SelectItem(c.FindItem(QString::fromUtf8(item))));
    }

    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

TEST_F(MainWndTest, TheSoundPageKeepsWhatItsOwnSettingsSay) {
    // A first start offers both sound sources on the sound page.
    Open();
    EXPECT_EQ(Text("adcombosysaudio"), "开启");
    EXPECT_EQ(Text("adcombomic"), "开启");
    window_->Shutdown();
    window_.reset();

    // A microphone the user turned off stays off at the next start.
    ModeSettings(ModeSettings::kAudio).SetMic("关闭");
    Open();
    EXPECT_EQ(Text("adcombosysaudio"), "开启");
    EXPECT_EQ(Text("adcombomic"), "关闭");
    EXPECT_FALSE(window_->FindControl("adsldmicrophone").IsVisible());
}

TEST_F(MainWndTest, QuitWritesEveryPageInOneRewrite) {
    Open();
    Choose("fscombovideoformat", "mkv");
    Choose("adcombomic", "关闭");
    const std::string name = std::filesystem::path(platform::SettingsFile()).filename();
    const std::string fps = Text("gmcombovideofpss").toStdString();
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(::inotify_add_watch(watch, platform::ProgramHome().c_str(), IN_MOVED_TO), 0);
    window_->Quit();
    // As in the program: the message loop runs until the closed window ends it.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    int rewrites = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len && event->name == name) ++rewrites;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_EQ(rewrites, 1);
    EXPECT_EQ(ModeSettings(ModeSettings::kFullScreen).GetFormat(), "mkv");
    EXPECT_EQ(ModeSettings(ModeSettings::kAudio).GetMic(), "关闭");
    EXPECT_EQ(ModeSettings(ModeSettings::kGameMode).GetFps(), fps);
}

TEST_F(MainWndTest, ClosingAsksAndDoesWhatTheAnswerSays) {
    const struct {
        bool showExit;
        const char* exitOption;
        const char* answer;  // the question's control clicked, or nullptr: not asked
        bool quits, minimises;
    } cases[] = {
        {true, "0", "radio3", true, false},        {true, "1", "radio2", false, true},
        {true, "1", "exitbtnclose", false, false},  // the question closed: nothing happens
        {false, "1", nullptr, true, false},        {false, "0", nullptr, false, true},
    };
    for (const auto& c : cases) {
        SettingsStore settings;
        settings.SetShowExit(c.showExit);
        settings.SetExitOption(c.exitOption);
        Open();
        window_->ShowWindow(true);
        bool asked = false;
        QTimer::singleShot(50, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* q = qobject_cast<WarningExitWindowWnd*>(w); q && q->isVisible()) {
                    asked = true;
                    for (const char* name : {c.answer, "btnok"}) {
                        QWidget* b = q->FindControl(name).Widget();
                        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                        if (std::string(c.answer) == "exitbtnclose") break;
                    }
                }
        });
        // The window manager's close, as the close button's.
        window_->close();
        if (c.quits) {
            // As in the program: the message loop runs until the closed window ends it.
            QTimer guard;
            guard.callOnTimeout([] { QCoreApplication::exit(1); });
            guard.start(5000);
            EXPECT_EQ(QCoreApplication::exec(), 0);
        } else {
            // The question, when there is one, answered, and the window as the answer leaves it.
            WaitFor(
                [&] {
                    return asked == (c.answer != nullptr) && window_->isMinimized() == c.minimises;
                },
                5000);
        }
        EXPECT_EQ(asked, c.answer != nullptr) << c.exitOption;
        EXPECT_EQ(window_->isMinimized(), c.minimises) << c.exitOption;
        EXPECT_EQ(!window_->IsCreated(), c.quits) << c.exitOption;
        window_->Shutdown();
        window_.reset();
    }
}

TEST_F(MainWndTest, TheWindowKeepsHandlingEventsWhileTheEngineIsBusy) {
    Open();
    apptest::MessageCatcher messages;
    apptest::EngineLatch latch;
    latch.Hold(*host_);
    apptest::TaskPulse pulse(window_->GetHWND());

    // A start on the sound page: after the countdown it is queued behind the busy engine, the
    // window out of the way meanwhile.
    window_->ShowWindow(true);
    Click("AudioOnly");
    Choose("adcombosysaudio", "开启");
    Click("adbtnplaypause");
    ASSERT_TRUE(WaitFor([&] { return window_->IsBusy(); }, 3000));
    EXPECT_TRUE(window_->IsStarting());
    EXPECT_FALSE(window_->isVisible());
    // A second start is refused at once.
    Click("adbtnplaypause");
    // The camera switched on on another page: answered from what is known of the devices.
    Click("FullscreenRecord");
    Choose("fscombovideo", "开启");
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() == 2; }, 5000))
        << messages.Texts().join("|").toStdString();
    EXPECT_EQ(messages.Texts()[0], "录屏已经在录制");
    EXPECT_EQ(messages.Texts()[1], "没有摄像头");
    EXPECT_EQ(Text("fscombovideo"), "关闭");
    const int before = pulse.Handled();
    ASSERT_TRUE(WaitFor([&] { return pulse.Handled() >= before + 20; }, 5000));

    // Once the engine is free the start's answer arrives: this engine has no recorder, and the
    // failure is told in words, with its codes.
    latch.Open();
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() == 3; }, 10000));
    EXPECT_TRUE(messages.Texts()[2].startsWith(
        CDrRecordingSetting::FailureText(engine::kRecorderStartFailed) + " -1041, "))
        << messages.Texts()[2].toStdString();
    EXPECT_FALSE(window_->IsBusy());
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    // The failed start brings the window back, without a bar.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->RecordingBar(), nullptr);
    EXPECT_FALSE(latch.TimedOut());
}

// The title bar as laid out on every page, signed out and signed in with a long name: no part
// over another or outside the bar (the mode tabs included), and every text on it either whole
// in its part or ending in "…" with the whole text in the tooltip.
TEST_F(MainWndTest, TheTitleBarFitsOnEveryPage) {
    Open();
    QWidget* caption = window_->FindControl("maincaption").Widget();
    ASSERT_NE(caption, nullptr);
    const QString version = window_->FindControl("logoversion").GetText();
    const QChar ellipsis(0x2026);
    auto check = [&](const std::string& where) {
        QApplication::processEvents();
        std::vector<QWidget*> parts;
        for (int i = 0; i < caption->layout()->count(); ++i) {
            QWidget* w = caption->layout()->itemAt(i)->widget();
            if (!w || !w->isVisible()) continue;
            if (w->objectName() != "ghorilayout") {
                parts.push_back(w);
                continue;
            }
            for (QWidget* tab : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (tab->isVisible()) parts.push_back(tab);
        }
        ASSERT_GE(parts.size(), 7u) << where;
        auto rect = [&](QWidget* w) { return QRect(w->mapTo(caption, QPoint()), w->size()); };
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string name = parts[i]->objectName().toStdString();
            EXPECT_TRUE(caption->rect().contains(rect(parts[i])))
                << where << ": " << name << " leaves the bar";
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(rect(parts[i]).intersects(rect(parts[j])))
                    << where << ": " << name << " over " << parts[j]->objectName().toStdString();
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(parts[i])) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(parts[i])) text = l->text();
            if (text.isEmpty()) continue;
            // A tab is measured in its chosen face, bold.
            QFont font = parts[i]->font();
            if (auto* b = qobject_cast<QAbstractButton*>(parts[i]); b && b->isCheckable())
                font.setBold(true);
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(text), parts[i]->width())
                << where << ": the text of " << name << " is cut";
            if (text.endsWith(ellipsis))
                EXPECT_TRUE(parts[i]->toolTip().startsWith(text.chopped(1)))
                    << where << ": " << name << " shortened without its whole text as tooltip";
        }
        // A version left out of the bar is in the title's tooltip.
        if (!window_->FindControl("logoversion").IsVisible())
            EXPECT_TRUE(window_->FindControl("lbltt1").GetToolTip().contains(version)) << where;
    };
    for (int page = 0; page <= 6; ++page) {
        window_->SelectPage(page);
        check("page " + std::to_string(page));
    }
    User::GetInstance()->UserId("u-long");
    User::GetInstance()->Nickname("一个非常非常非常非常长的用户名字用来试一试");
    SignIn::ShowOn(*window_);
    for (int page : {0, 2, 6}) {
        window_->SelectPage(page);
        check("signed in, page " + std::to_string(page));
    }
    User::GetInstance()->Logout();
}

// The same with the toolkit scaled by 1.5. Qt's scale is fixed per process, so the test above
// runs in a child.
TEST_F(MainWndTest, TheTitleBarFitsAtAScaleOfOneAndAHalf) {
    if (::getenv("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
    const std::string log = std::filesystem::temp_directory_path() /
                            ("titlebar-" + std::to_string(::getpid()) + ".log");
    const std::string command = "QT_SCALE_FACTOR=1.5 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=MainWndTest.TheTitleBarFitsOnEveryPage >'" +
                                log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
