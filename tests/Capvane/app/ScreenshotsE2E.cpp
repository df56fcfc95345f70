// Pictures of every main window as the test display shows it, driven as a user would: the home
// page, each mode page, the region selector and frame, the countdown, the recording bar, the
// paused page, the list, the options tabs, sign-in, the update offer and the first-run guide.
// scripts/screenshots runs this (it is disabled in the plain suite) into docs/screenshots/, or into
// a temporary folder as a test: a window that no longer opens, or opens blank, fails it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "AppTestSupport.h"
#include "app/FirstRunGuide.h"
#include "app/MainWnd.h"
#include "desktop/OptionsWnd.h"
#include "library/VideoList.h"
#include "recording/MediaControl.h"
#include "region/RegionRecording.h"
#include "region/RegionSelectWnd.h"
#include "update/VersionNeedUpdate.h"

namespace {

using apptest::WaitFor;

// A picture is blank when one colour fills nearly all of it, or it has hardly any colours: a
// window whose skin did not load, or that was never mapped (the root's black shows).
bool Blank(const QImage& image) {
    QHash<QRgb, int> counts;
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = qMax(most, ++counts[image.pixel(x, y)]);
    const qint64 all = qint64(image.width()) * image.height();
    return all == 0 || counts.size() < 16 || most > all * 97 / 100;
}

QWidget* TopLevel(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(className) && w->isVisible()) return w;
    return nullptr;
}

class Screenshots : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        const char* into = std::getenv("CAPVANE_SCREENSHOTS");
        folder_ = into && *into ? QString::fromLocal8Bit(into)
                                : QString::fromStdString(root_) + "/screenshots";
        QDir().mkpath(folder_);
        OpenWindow();
    }
    // The screen's pixels under `area` (the whole screen when empty) into `<name>.png`.
    // `dark`: a picture that may be nearly one colour (the selector dims a bare test desktop).
    void ShootArea(const char* name, QRect area = {}, bool dark = false) {
        QTest::qWait(300);  // the window's first paints reach the X server
        QScreen* screen = QGuiApplication::primaryScreen();
        if (area.isEmpty()) area = screen->geometry();
        const QImage image =
            screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        if (!dark) EXPECT_FALSE(Blank(image)) << name << " is blank";
        EXPECT_TRUE(image.save(folder_ + "/" + name + ".png")) << name;
    }
    void Shoot(const char* name, QWidget* w) {
        ASSERT_NE(w, nullptr) << name << " did not open";
        w->raise();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w)) << name;
        ShootArea(name, w->frameGeometry());
    }
    // `open` shows a modal window of `className`; `inside` takes its pictures, then it closes.
    void WithModal(const char* className, const std::function<void()>& open,
                   const std::function<void(ui::WindowImplBase&)>& inside) {
        bool seen = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* w = qobject_cast<ui::WindowImplBase*>(TopLevel(className));
            if (!w) return;
            poll.stop();
            seen = true;
            inside(*w);
            w->Close();
        });
        poll.start();
        open();
        WaitFor([&] { return seen && !TopLevel(className); }, 10000);
        EXPECT_TRUE(seen) << className << " did not open";
    }

    QString folder_;
};

TEST_F(Screenshots, DISABLED_EveryMainWindow) {
    // The first-run guide, its own program: the screen once it changed under it.
    window_->hide();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(0).toImage();
    QProcess guide;
    guide.start(QString::fromStdString(FirstRunGuide::GuidePath()), {});
    ASSERT_TRUE(guide.waitForStarted(5000));
    EXPECT_TRUE(WaitFor([&] { return screen->grabWindow(0).toImage() != before; }, 10000))
        << "the guide did not open";
    ShootArea("guide");
    guide.terminate();
    guide.waitForFinished(5000);
    window_->ShowWindow(true, true);
    window_->move(40, 40);
    Shoot("home", window_.get());
    const struct {
        int page;
        const char* name;
    } pages[] = {{1, "page-game"},
                 {2, "page-fullscreen"},
                 {4, "page-camera"},
                 {5, "page-sound"},
                 {6, "page-schedule"}};
    for (const auto& p : pages) {
        window_->SelectPage(p.page);
        Shoot(p.name, window_.get());
    }

    WithModal(
        "OptionsWnd", [&] { window_->SelectPage(2), Click("fsbtnsetup"); },
        [&](ui::WindowImplBase& w) {
            auto& options = static_cast<OptionsWnd&>(w);
            const char* tabs[] = {"options-common", "options-schedule", "options-shortcuts"};
            for (int i = 0; i < 3; ++i) {
                options.SelectTab(i);
                Shoot(tabs[i], &options);
            }
        });
    WithModal(
        "loginMW", [&] { Click("mmloginbtn"); },
        [&](ui::WindowImplBase& w) { Shoot("sign-in", &w); });
    {
        VersionNeedUpdate offer(window_.get(), QStringLiteral("V2.2.0.1"));
        offer.ShowWindow(true, true);
        Shoot("update-offer", &offer);
    }

    // Region: the selector over the whole screen, then the frame round a dragged rectangle.
    window_->SelectPage(0);
    Click("RegionRecord");
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Selector()->isVisible(); }, 3000));
    ShootArea("region-selector", {}, true);
    QProcess::execute("xdotool", {"mousemove", "900", "250", "mousedown", "1", "mousemove", "1300",
                                  "450", "mousemove", "1700", "700", "mouseup", "1"});
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Frame() && window_->isVisible(); }, 3000));
    ShootArea("region-frame");

    // A full-screen recording: the countdown, the bar, the page while paused, the list after.
    window_->SelectPage(2);
    Choose("fscombosysaudio", "关闭");
    // The countdown runs its own modal loop inside the click: pictured from there.
    bool counted = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* countdown = TopLevel("FlashStartRecWnd");
        if (!countdown) return;
        poll.stop();
        counted = true;
        Shoot("countdown", countdown);
    });
    poll.start();
    Click("fsbtnrec");
    poll.stop();
    EXPECT_TRUE(counted) << "the countdown did not open";
    ASSERT_TRUE(WaitRecording());
    MediaControl* bar = window_->RecordingBar();
    ASSERT_NE(bar, nullptr);
    bar->DispatchMessage(MediaControl::kMsgPin, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return window_->Facade() && bar->isVisible(); }, 3000));
    Shoot("recording-bar", bar);
    // A few seconds in, so the paused page and the list show a length.
    ASSERT_TRUE(WaitFor([&] { return window_->RecordedMs() >= 3000; }, 10000));
    window_->PauseActive();
    Shoot("page-paused", window_.get());
    window_->StopActive(true);
    ASSERT_TRUE(
        WaitFor([] { return VideoList::Current() && VideoList::Current()->isVisible(); }, 20000));
    ASSERT_TRUE(WaitFor([] { return VideoList::Current()->IsSettled(); }, 10000));
    ShootArea("list-after-stop",
              window_->frameGeometry().united(VideoList::Current()->frameGeometry()));
    Shoot("list", VideoList::Current());
    VideoList::Current()->Close();
}

}  // namespace
