// The recorder's tray icon and its menu during real recordings on the test display, with a
// system tray (trayer, clicked with xdotool) and without one: the blinking picture, the menu at
// its place, and every item of the menu.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "ScreenPictures.h"
#include "WaitFor.h"
#include "app/MainWnd.h"
#include "desktop/MainTray.h"
#include "recording/CDrRecordingSetting.h"
#include "ui/CMenuWnd.h"

namespace {

using apptest::WaitFor;
using apptest::Xdotool;

// Which of the two pictures shows in an area of the screen: the recording picture is red, the
// program icon blue.
struct Colours {
    int red = 0, blue = 0;
};

Colours CountColours(const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    Colours c;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.red() > 200 && p.green() < 110 && p.blue() < 110) ++c.red;
            if (p.blue() > 200 && p.red() < 110) ++c.blue;
        }
    return c;
}

// A blank icon, painted: its place all one colour (the tray's), none of the pictures in it.
bool Blank(const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    const Colours c = CountColours(area);
    return c.red == 0 && c.blue == 0;
}

// The icons the tray shows: runs of columns of its panel (trayer, 120 x 32 at the bottom right,
// tinted 0x303030) with something other than the panel's grey in them.
int IconsInTray() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect panel(screen.right() + 1 - 120, screen.bottom() + 1 - 32, 120, 32);
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height())
                             .toImage();
    const QColor tint(0x30, 0x30, 0x30);
    int icons = 0;
    bool inIcon = false;
    for (int x = 0; x < image.width(); ++x) {
        bool marked = false;
        for (int y = 0; y < image.height() && !marked; ++y)
            marked = !apptest::Near(image.pixelColor(x, y), tint, 40);
        if (marked && !inIcon) ++icons;
        inIcon = marked;
    }
    return icons;
}

class TrayE2E : public apptest::MainWindowTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (GetParam() && g_haveDisplay) {
            trayer_ =
                std::make_unique<apptest::DesktopProgram>(apptest::DesktopProgram::Kind::kTray);
            ASSERT_TRUE(trayer_->Started());
        }
        MainWindowTest::SetUp();
        OpenWindow();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        trayer_.reset();
    }
    void Start(int page, const char* button) {
        window_->SelectPage(page);
        Choose(page == 2 ? "fscombosysaudio" : "adcombomic", "关闭");
        Click(button);
        ASSERT_TRUE(WaitRecording());
        ASSERT_TRUE(window_->Tray()->Icon().IsCreated());
        // In the toolkit once the session bus has said which kind of tray hosts it.
        ASSERT_TRUE(WaitFor([&] { return window_->Tray()->Icon().NativeIcon() != nullptr; }, 5000));
    }
    // The icon's place in the tray, once the tray has embedded it (trayer's panel is at the
    // bottom of the screen; before that the icon is nowhere, at 0,0).
    QRect IconArea() {
        QRect area;
        WaitFor(
            [&] {
                const QSystemTrayIcon* native = window_->Tray()->Icon().NativeIcon();
                area = native ? native->geometry() : QRect();
                return area.width() > 4 && area.top() > 0;
            },
            5000);
        return area;
    }
    // Right-clicks the icon (or, without a tray, tells the window of that click with the
    // cursor at `cursor`): the menu that opened.
    ui::CMenuWnd* OpenMenu(QPoint* cursorOut = nullptr) {
        QPoint cursor(700, 700);
        if (GetParam()) {
            cursor = IconArea().center();
            Xdotool({"mousemove", QString::number(cursor.x()), QString::number(cursor.y()), "click",
                     "3"});
        } else {
            Xdotool({"mousemove", QString::number(cursor.x()), QString::number(cursor.y())});
            platform::PostMessage(window_->GetHWND(), MainWnd::kMsgTray, 0, ui::WM_RBUTTONUP);
        }
        WaitFor([] { return ui::CMenuWnd::OpenMenu() && ui::CMenuWnd::OpenMenu()->isVisible(); },
                5000);
        if (cursorOut) *cursorOut = cursor;
        return ui::CMenuWnd::OpenMenu();
    }
    void ChooseItem(const char* item) {
        QPointer<ui::CMenuWnd> menu = OpenMenu();
        ASSERT_TRUE(menu) << item;
        QWidget* w = menu->FindControl(item).Widget();
        ASSERT_NE(w, nullptr) << item;
        ASSERT_TRUE(w->isEnabled()) << item;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        WaitFor([&] { return menu.isNull(); }, 3000);
    }

    std::unique_ptr<apptest::DesktopProgram> trayer_;
};

// Each tick of the blink timer swaps the picture and a blank; the menu opens with its
// bottom-right corner 15 px up and left of the cursor, a top-most "TrayWnd" pop-up.
TEST_P(TrayE2E, BlinksAndOpensItsMenuAtTheCursor) {
    Start(2, "fsbtnrec");
    const ui::CTrayIcon& icon = window_->Tray()->Icon();
    EXPECT_EQ(icon.NativeIcon()->toolTip(), "Quillo录屏软件");
    for (int tick = 0; tick < 4; ++tick) {
        const bool shownBefore = icon.IsVisible();
        window_->DispatchMessage(ui::WM_TIMER, MainWnd::kTimerBlink, 0);
        EXPECT_NE(icon.IsVisible(), shownBefore);
        if (!GetParam()) continue;
        // Until the tray has painted the picture, or the panel's grey through the blank.
        const QRect area = IconArea();
        if (icon.IsVisible())
            EXPECT_TRUE(WaitFor([&] { return CountColours(area).red > 20; }, 3000))
                << "tick " << tick;
        else
            EXPECT_TRUE(WaitFor([&] { return Blank(area); }, 3000))
                << "tick " << tick << ": " << CountColours(area).red << " red";
    }
    QPoint cursor;
    QPointer<ui::CMenuWnd> menu = OpenMenu(&cursor);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetWindowClassName(), "TrayWnd");
    EXPECT_EQ(menu->windowTitle(), "托盘");
    EXPECT_TRUE(menu->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect place = menu->frameGeometry();
    EXPECT_EQ(place.x() + place.width(), cursor.x() - MainTray::kMenuOffset);
    EXPECT_EQ(place.y() + place.height(), cursor.y() - MainTray::kMenuOffset);
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitFor([&] { return menu.isNull(); }, 3000));
}

// During a recording every item does its part; "trayexitapp" quits at once and the file is
// finished.
TEST_P(TrayE2E, EveryItemWorksDuringARecording) {
    Start(2, "fsbtnrec");
    ChooseItem("traypauserec");
    EXPECT_EQ(window_->RecordState(), MainWnd::kPaused);
    EXPECT_FALSE(window_->HasTimer(MainWnd::kTimerBlink));
    ChooseItem("traycontinuerec");
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
    EXPECT_TRUE(window_->HasTimer(MainWnd::kTimerBlink));
    window_->hide();
    ChooseItem("trayshowmain");
    EXPECT_TRUE(WaitFor([&] { return window_->isVisible(); }, 3000));
    ChooseItem("traystoprec");
    ASSERT_TRUE(WaitSaved());
    EXPECT_FALSE(window_->Tray()->Icon().IsCreated());
    ASSERT_EQ(apptest::FilesIn(saveFolder_).size(), 1u);

    Start(2, "fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return window_->RecordedMs() > 1000; }, 10000));
    ChooseItem("trayexitapp");
    ASSERT_TRUE(WaitFor([&] { return !window_->IsCreated(); }, 20000));
    auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());  // by their time stamps
    EXPECT_GT(testtools::Duration(saveFolder_ + "/" + files[0]), 0.0);
    EXPECT_GT(testtools::Duration(saveFolder_ + "/" + files[1]), 0.8);
}

// A sound recording shows the program's icon (blue), not the recording picture (red).
TEST_P(TrayE2E, ASoundRecordingShowsTheProgramIcon) {
    if (!GetParam()) GTEST_SKIP() << "pixels need a tray";
    Start(5, "adbtnrec");
    const QRect area = IconArea();
    Colours seen;
    EXPECT_TRUE(WaitFor([&] { return (seen = CountColours(area)).blue > 20; }, 3000));
    EXPECT_GT(seen.blue, 4 * seen.red);
}

// One icon stands for the recording: it blinks while recording and stays while paused, and the
// recording bar adds none of its own.
TEST_P(TrayE2E, OneIconBlinksWhileRecordingAndStaysWhilePaused) {
    if (!GetParam()) GTEST_SKIP() << "pixels need a tray";
    Start(2, "fsbtnrec");
    ASSERT_NE(window_->RecordingBar(), nullptr);
    const ui::CTrayIcon& icon = window_->Tray()->Icon();
    IconArea();
    if (!icon.IsVisible()) window_->DispatchMessage(ui::WM_TIMER, MainWnd::kTimerBlink, 0);
    EXPECT_TRUE(WaitFor([] { return IconsInTray() == 1; }, 3000)) << IconsInTray();
    ChooseItem("traypauserec");
    ASSERT_EQ(window_->RecordState(), MainWnd::kPaused);
    EXPECT_TRUE(WaitFor([] { return IconsInTray() == 1; }, 3000)) << IconsInTray();
    EXPECT_FALSE(window_->HasTimer(MainWnd::kTimerBlink));
    EXPECT_EQ(icon.NativeIcon()->toolTip(), "Quillo录屏软件 - 已暂停");
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayE2E, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Trayer" : "NoTray"; });

// A StatusNotifierItem watcher on the test's session bus that holds every call until the test
// lets it go (each at most 10 s), on a thread of its own; then it says no host is registered.
class SlowWatcher : public QDBusVirtualObject {
  public:
    SlowWatcher() {
        thread_.start();
        moveToThread(&thread_);
    }
    ~SlowWatcher() override {
        release = true;
        if (bus_) {
            bus_->unregisterService("org.kde.StatusNotifierWatcher");
            bus_->unregisterObject("/StatusNotifierWatcher");
        }
        thread_.quit();
        thread_.wait();
    }
    bool Register() {
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(apptest::DesktopStandIns::Instance().BusAddress()),
            "slow-watcher"));
        return bus_->registerVirtualObject("/StatusNotifierWatcher", this) &&
               bus_->registerService("org.kde.StatusNotifierWatcher");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        ++asked;
        testsupport::WaitFor([&] { return release.load(); }, 10000);
        ++answered;
        if (message.member() != "Get") return false;  // the bus library answers the rest
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(false))));
        return true;
    }
    QString introspect(const QString&) const override {
        return R"(<interface name="org.kde.StatusNotifierWatcher">)"
               R"(<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>)"
               R"(</interface>)";
    }

    std::atomic<bool> release{false};
    std::atomic<int> asked{0}, answered{0};

  private:
    QThread thread_;
    std::unique_ptr<QDBusConnection> bus_;
};

class TrayBusE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(watcher_.Register());
        ui::CTrayIcon::AssumeStatusNotifierHost(std::nullopt);  // asked of this watcher
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        watcher_.release = true;
        MainWindowTest::TearDown();
        ui::CTrayIcon::AssumeStatusNotifierHost(std::nullopt);
    }
    SlowWatcher watcher_;
};

// Whether the desktop hosts StatusNotifierItems is asked of its watcher without waiting for the
// answer: while the watcher holds it, the window opens, a recording starts and the window goes
// on handling its events; the icon comes once the answer is in.
TEST_F(TrayBusE2E, AWatcherThatTakesItsTimeHoldsNeitherTheWindowNorTheRecording) {
    OpenWindow();
    window_->SelectPage(2);
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    ASSERT_TRUE(WaitFor([&] { return watcher_.asked > 0; }, 10000));
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(5);
    ASSERT_TRUE(WaitFor([&] { return turns >= 10; }, 5000));
    EXPECT_EQ(watcher_.answered, 0);  // all that while the watcher held its answer
    const ui::CTrayIcon& icon = window_->Tray()->Icon();
    EXPECT_TRUE(icon.IsCreated());
    watcher_.release = true;
    ASSERT_TRUE(WaitFor([&] { return icon.NativeIcon() != nullptr; }, 10000));
    EXPECT_EQ(icon.NativeIcon()->toolTip(), "Quillo录屏软件");
    EXPECT_FALSE(ui::CTrayIcon::StatusNotifierHost());
    ClickBar("mcbtnstop");
    EXPECT_TRUE(WaitSaved());
}

}  // namespace
