// Region recording on the test display with the real main window, engine and ffmpeg, driven by
// xdotool as a user's pointer and keyboard: the selector, the frame, and the pixels recorded.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "ScreenPictures.h"
#include "app/MainWnd.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "recording/MediaControl.h"
#include "region/RegionSelectWnd.h"
#include "region/RegionShowWnd.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/X11Window.h"

namespace {

using apptest::Near;
using apptest::Picture;
using apptest::RootPicture;
using apptest::WaitFor;

// A full-screen window under every other one that notes where it is pressed (device pixels).
class Backdrop : public QWidget {
  public:
    explicit Backdrop(QColor outside) : outside_(outside) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                       Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void Open() {
        show();
        ui::x11::SetDeviceGeometry(this, QRect(QPoint(0, 0), ui::x11::RootSize()));
        ui::x11::Lower(this);
    }
    std::vector<QPoint> presses;

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), outside_); }
    void mousePressEvent(QMouseEvent* e) override {
        const double s = devicePixelRatioF();
        presses.push_back((e->globalPosition() * s).toPoint());
    }

  private:
    QColor outside_;
};

// xdotool with these arguments, to its end: its events are then queued for us in order; each
// caller waits for what they do.
void Xdo(const QStringList& args) { QProcess::execute("xdotool", args); }

const QColor kRed(230, 0, 0), kGreen(0, 200, 0), kGrey(128, 128, 128), kMagenta(200, 0, 200);
// The ring's colour (theme.qss, skin "ring").
const QColor kRing(0x33, 0x70, 0xff);

class RegionE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        SettingsStore().SetShowMouse(false);
        OpenWindow();
        Xdo({"mousemove", "1910", "1070"});
    }

    // Shows the selector as the region button does.
    void OpenSelector() {
        if (window_->CurrentPage() != 0) window_->SelectPage(0);
        Click("RegionRecord");
        ASSERT_TRUE(WaitFor([&] { return window_->Region().Selector()->isVisible(); }, 3000));
        // A drag reaches the selector once it holds the pointer and the keyboard.
        ASSERT_TRUE(WaitFor([] { return apptest::InputGrabbed(); }, 3000));
    }
    void Drag(QPoint from, QPoint to) {
        Xdo({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
             "mousemove", QString::number((from.x() + to.x()) / 2),
             QString::number((from.y() + to.y()) / 2), "mousemove", QString::number(to.x()),
             QString::number(to.y()), "mouseup", "1"});
    }
    // The frame and the window on the X screen, the selector's grab given back.
    RegionShowWnd* WaitFrame() {
        WaitFor(
            [&] {
                RegionShowWnd* frame = window_->Region().Frame();
                return frame && window_->isVisible() && !ui::x11::IsOffScreen(frame->winId()) &&
                       !ui::x11::IsOffScreen(window_->winId()) && !apptest::InputGrabbed();
            },
            3000);
        return window_->Region().Frame();
    }
    // The window off the X screen.
    void WaitHidden() {
        ASSERT_TRUE(WaitFor([&] { return ui::x11::IsOffScreen(window_->winId()); }, 3000));
    }
    // Records the region page for `ms` of recorded time and returns the file.
    std::string RecordRegion(int ms = 1500) {
        Click("rnbtnrec");
        if (!WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000))
            return {};
        if (!WaitFor([&] { return window_->RecordedMs() >= ms; }, ms + 15000)) return {};
        window_->StopActive(false);
        WaitFor([&] { return !window_->IsBusy(); }, 20000);
        const auto files = apptest::FilesIn(saveFolder_);
        if (files.empty()) return {};
        const std::string file = saveFolder_ + "/" + files.back();
        std::filesystem::rename(file, root_ + "/" + files.back());
        return root_ + "/" + files.back();
    }
};

TEST_F(RegionE2E, DragsInEveryDirectionFrameTheDraggedRectangle) {
    const struct {
        QPoint from, to;
        DeviceRect selection;
    } drags[] = {
        {{300, 200}, {700, 500}, {300, 200, 400, 300}},
        {{700, 500}, {300, 200}, {300, 200, 400, 300}},
        {{700, 200}, {300, 500}, {300, 200, 400, 300}},
        {{300, 500}, {700, 200}, {300, 200, 400, 300}},
        {{900, 600}, {901, 601}, {900, 600, 1, 1}},
    };
    for (const auto& d : drags) {
        OpenSelector();
        Drag(d.from, d.to);
        RegionShowWnd* frame = WaitFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(window_->Region().Selector()->isVisible());
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(frame->Ring(), FrameRingWidth(window_->devicePixelRatioF()));
        EXPECT_EQ(frame->WindowRect(), FrameAround(d.selection, frame->Ring()));
        EXPECT_EQ(frame->Inside(), d.selection);
    }
}

TEST_F(RegionE2E, WithoutACompositorTheSelectorShowsTheDesktopDarkenedExceptTheBand) {
    const QColor light(200, 200, 200);
    RootPicture root(light);
    OpenSelector();
    ASSERT_FALSE(window_->Region().Selector()->Translucent());
    Xdo({"mousemove", "400", "300", "mousedown", "1", "mousemove", "600", "450", "mousemove", "800",
         "600"});
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Selector()->IsDragging(); }, 2000));
    // The band drawn over the dimmed desktop.
    QImage screen;
    WaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return Near(screen.pixelColor(600, 500), light, 6) &&
                   screen.pixelColor(200, 800).red() < 150;
        },
        3000);
    Xdo({"mouseup", "1"});
    const QColor inside = screen.pixelColor(600, 500);
    const QColor outside = screen.pixelColor(200, 800);
    EXPECT_TRUE(Near(inside, light, 6)) << inside.name().toStdString();
    EXPECT_LT(outside.red(), 150) << outside.name().toStdString();
    EXPECT_GT(outside.red(), 60) << outside.name().toStdString();
    EXPECT_TRUE(Near(outside, QColor(outside.red(), outside.red(), outside.red()), 6));
}

TEST_F(RegionE2E, EscapeMidDragLeavesNoFrameAndShowsTheWindow) {
    OpenSelector();
    EXPECT_FALSE(window_->isVisible());
    Xdo({"mousemove", "300", "300", "mousedown", "1", "mousemove", "600", "500"});
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Selector()->IsDragging(); }, 2000));
    Xdo({"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible(); }, 3000));
    Xdo({"mouseup", "1"});
    // The selector gone and its grab given back: the release can no longer reach it.
    WaitFor([&] { return !window_->Region().Selector()->isVisible() && !apptest::InputGrabbed(); },
            3000);
    EXPECT_FALSE(window_->Region().Selector()->isVisible());
    EXPECT_FALSE(window_->Region().HasFrame());
}

TEST_F(RegionE2E, TheRingResizesAndMovesAndTheHolePassesClicks) {
    Backdrop below(kGrey);
    below.Open();
    OpenSelector();
    Drag({400, 300}, {800, 600});
    RegionShowWnd* frame = WaitFrame();
    ASSERT_NE(frame, nullptr);
    window_->ShowWindow(false);  // out of the way of the clicks
    WaitHidden();

    // A click in the hole reaches the window below; one on the ring does not.
    Xdo({"mousemove", "600", "450", "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return below.presses.size() == 1; }, 2000));
    EXPECT_EQ(below.presses[0], QPoint(600, 450));
    // The right side, dragged 40 px further right.
    Xdo({"mousemove", "802", "450", "mousedown", "1", "mousemove", "822", "450", "mousemove", "842",
         "450", "mouseup", "1"});
    ASSERT_TRUE(WaitFor([&] { return frame->Inside().width == 440; }, 2000))
        << frame->Inside().width;
    EXPECT_EQ(frame->Inside(), (DeviceRect{400, 300, 440, 300}));
    EXPECT_EQ(below.presses.size(), 1u);
    // The bottom-left corner, 20 px further out both ways.
    Xdo({"mousemove", "397", "602", "mousedown", "1", "mousemove", "387", "612", "mousemove", "377",
         "622", "mouseup", "1"});
    ASSERT_TRUE(WaitFor([&] { return frame->Inside().x == 380; }, 2000)) << frame->Inside().x;
    EXPECT_EQ(frame->Inside(), (DeviceRect{380, 300, 460, 320}));
    // Alt and a drag on the ring moves the frame.
    Xdo({"mousemove", "600", "297", "keydown", "alt", "mousedown", "1", "mousemove", "650", "327",
         "mousemove", "700", "357", "mouseup", "1", "keyup", "alt"});
    ASSERT_TRUE(WaitFor([&] { return frame->Inside().x == 480; }, 2000)) << frame->Inside().x;
    EXPECT_EQ(frame->Inside(), (DeviceRect{480, 360, 460, 320}));
    // The left side dragged past the right one: the inside keeps a pixel.
    Xdo({"mousemove", "477", "500", "mousedown", "1", "mousemove", "1200", "500", "mousemove",
         "1300", "500", "mouseup", "1"});
    ASSERT_TRUE(WaitFor([&] { return frame->Inside().width == 1; }, 2000)) << frame->Inside().width;
    EXPECT_EQ(below.presses.size(), 1u);

    // Another page hides the frame, the region page shows it again; a mode button closes it.
    window_->SelectPage(6);
    EXPECT_FALSE(frame->isVisible());
    window_->SelectPage(3);
    EXPECT_TRUE(frame->isVisible());
    window_->ShowWindow(true, true);
    Click("pgmbtntitlefs");
    EXPECT_FALSE(window_->Region().HasFrame());
}

QColor ScreenAt(QPoint p) {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(p);
}

// The frame is raised over the main window whenever that comes back, but a dialog of ours that
// is open then stays over the ring.
TEST_F(RegionE2E, TheFrameStaysUnderOurDialogs) {
    const QRect selection(200, 200, 800, 400);
    window_->Region().CreateRegionFrame(
        {selection.x(), selection.y(), selection.width(), selection.height()});
    ASSERT_TRUE(window_->Region().HasFrame());
    QWidget dialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    dialog.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    dialog.setPalette(red);
    const QPoint onTheRing(selection.center().x(), selection.top() - 2);
    dialog.setGeometry(QRect(onTheRing - QPoint(100, 50), QSize(200, 100)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(WaitFor([&] { return Near(ScreenAt(onTheRing), Qt::red); }, 3000));
    // As when the main window comes back (a start refused with a message, the selector given up).
    window_->Region().RaiseFrame();
    // The ring drawn anew shows wherever the frame is on top.
    window_->Region().Frame()->repaint();
    const QPoint leftSide(selection.left() - 2, selection.center().y());
    ASSERT_TRUE(WaitFor([&] { return Near(ScreenAt(leftSide), kRing); }, 3000));
    EXPECT_TRUE(Near(ScreenAt(onTheRing), Qt::red)) << ScreenAt(onTheRing).name().toStdString();
}

TEST_F(RegionE2E, RecordsExactlyTheChosenPixels) {
    // An odd drag: the recording is the chosen rectangle less its last column and row.
    const QRect chosen(301, 201, 399, 299);
    RootPicture root(kRed, chosen, kGreen, kGrey);
    OpenSelector();
    Drag(chosen.topLeft(), chosen.topLeft() + QPoint(chosen.width(), chosen.height()));
    ASSERT_NE(WaitFrame(), nullptr);
    const std::string file = RecordRegion();
    ASSERT_FALSE(file.empty());
    for (int index : {0, 10}) {
        const QImage picture = Picture(file, index);
        ASSERT_EQ(picture.size(), QSize(398, 298)) << index;
        int red = 0, ring = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                red += Near(c, kRed, 120);
                ring += Near(c, kRing, 120);
                const bool edge =
                    x == 0 || y == 0 || x == picture.width() - 1 || y == picture.height() - 1;
                if (edge) {
                    EXPECT_TRUE(Near(c, kGreen)) << x << "," << y << " " << index;
                }
            }
        EXPECT_EQ(red, 0) << index;
        EXPECT_EQ(ring, 0) << index;
    }
}

// A task's region text, kept from the frame on the screen and framed again when the task falls
// due, gives back the same selection and frame (at a scale other than 1 too: see below).
TEST_F(RegionE2E, AScheduledRegionFramesTheSelectionItWasKeptFrom) {
    for (const DeviceRect selection : {DeviceRect{300, 200, 400, 300}, DeviceRect{901, 33, 2, 2}}) {
        window_->Region().CreateRegionFrame(selection);
        RegionShowWnd* frame = WaitFrame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->Inside(), selection);
        const std::string text = window_->Scheduling().ScheduleRegionText();
        window_->Region().CloseFrame();
        ASSERT_TRUE(window_->Region().FrameScheduledRegion(text)) << text;
        frame = WaitFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Inside(), selection) << text;
        EXPECT_EQ(frame->WindowRect(), FrameAround(selection, frame->Ring())) << text;
    }
}

TEST_F(RegionE2E, OffsetAndAFramePartlyOffTheScreen) {
    RootPicture root(kRed, QRect(600, 300, 400, 200), kGreen, kGrey);
    // RNOFFX = -8: the same frame records 8 px further left: 3 px of red, the 5-px ring, then
    // the chosen pixels.
    SettingsStore().SetRnOffX("-8");
    window_->SelectPage(3);
    window_->Region().CreateRegionFrame({600, 300, 400, 200});
    std::string file = RecordRegion(800);
    ASSERT_FALSE(file.empty());
    QImage picture = Picture(file);
    ASSERT_EQ(picture.size(), QSize(400, 200));
    EXPECT_TRUE(Near(picture.pixelColor(1, 100), kRed));
    EXPECT_TRUE(Near(picture.pixelColor(5, 100), kRing));
    EXPECT_TRUE(Near(picture.pixelColor(10, 100), kGreen));
    EXPECT_TRUE(Near(picture.pixelColor(399, 100), kGrey));

    // A frame half off the right edge records what is on the screen of it.
    SettingsStore().SetRnOffX("0");
    root.Paint(kRed, QRect(1700, 300, 400, 200), kGreen, kGrey);
    window_->Region().CreateRegionFrame({1700, 300, 400, 200});
    file = RecordRegion(800);
    ASSERT_FALSE(file.empty());
    picture = Picture(file);
    ASSERT_EQ(picture.size(), QSize(220, 200));
    EXPECT_TRUE(Near(picture.pixelColor(0, 100), kGreen));
    EXPECT_TRUE(Near(picture.pixelColor(219, 100), kGrey));
}

// The same recording with the toolkit scaled by 1.5: the frame and the recording keep to device
// pixels. Qt's scale is fixed per process, so this runs the test above in a child.
TEST_F(RegionE2E, RecordsExactlyTheChosenPixelsAtAScaleOfOneAndAHalf) {
    if (::getenv("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
    window_->ShowWindow(false);  // the child's windows alone on the screen
    WaitHidden();
    const std::string command = "QT_SCALE_FACTOR=1.5 /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=RegionE2E.RecordsExactlyTheChosenPixels:"
                                "RegionE2E.DragsInEveryDirectionFrameTheDraggedRectangle:"
                                "RegionE2E.AScheduledRegionFramesTheSelectionItWasKeptFrom >'" +
                                root_ + "/child.log' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(root_ + "/child.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 3 tests"), std::string::npos) << text;
}

TEST_F(RegionE2E, FullScreenStartsAfterTheCountdownWithNothingOfOursInTheFirstFrame) {
    RootPicture root(kMagenta);
    window_->SelectPage(2);
    window_->FindControl<ui::CComboUI>("fscombosysaudio").SelectItem(1, false);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    // The bar is there, but only for a pointer over it.
    ASSERT_NE(window_->RecordingBar(), nullptr);
    EXPECT_FALSE(window_->RecordingBar()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return window_->RecordedMs() >= 1000; }, 15000));
    window_->StopActive(false);
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const QImage first = Picture(saveFolder_ + "/" + files[0]);
    ASSERT_EQ(first.size(), QSize(1920, 1080));
    int other = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) other += !Near(first.pixelColor(x, y), kMagenta);
    EXPECT_EQ(other, 0);
}

TEST_F(RegionE2E, BarFollowsThePointerAndItsCloseLeavesTheStopWorking) {
    window_->SelectPage(2);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    QPointer<MediaControl> bar = window_->RecordingBar();
    ASSERT_FALSE(bar.isNull());
    EXPECT_FALSE(bar->isVisible());
    const QRect place = ui::x11::DeviceGeometry(bar);
    Xdo({"mousemove", QString::number(place.center().x()), QString::number(place.center().y())});
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }, 2000));
    EXPECT_EQ(place.y(), 10);
    EXPECT_EQ(place.x() + place.width() / 2, 960);
    Xdo({"mousemove", "960", "600"});
    ASSERT_TRUE(WaitFor([&] { return !bar->isVisible(); }, 2000));
    // The bar's close button closes the bar only; the stop still finds the recording.
    bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    QWidget* close = bar->FindControl("mcclose").Widget();
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(WaitFor([&] { return bar.isNull(); }, 2000));
    EXPECT_EQ(window_->RecordingBar(), nullptr);
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
    // The stop acts on the recording that runs, whatever page is shown meanwhile.
    window_->SelectPage(5);
    window_->StopActive(true);
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
    EXPECT_TRUE(window_->isVisible());
    ASSERT_EQ(apptest::FilesIn(saveFolder_).size(), 1u);
    EXPECT_GT(testtools::Duration(saveFolder_ + "/" + apptest::FilesIn(saveFolder_)[0]), 0.3);
}

// Alt+S while the selector holds the keyboard and the pointer starts nothing: the selector's own
// drag chooses the region, and no countdown, recording or message follows it.
TEST_F(RegionE2E, OurShortcutWaitsWhileARegionIsChosen) {
    apptest::MessageCatcher messages;
    window_->SelectPage(2);
    window_->Region().ShowRegionSelector();
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Selecting(); }, 3000));
    Xdo({"key", "alt+s"});
    Drag({300, 200}, {700, 500});
    ASSERT_NE(WaitFrame(), nullptr);
    // The shortcut's event came before the drag's.
    EXPECT_FALSE(window_->Starter().Busy());
    EXPECT_FALSE(window_->IsRecording());
    EXPECT_FALSE(window_->IsBusy());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("; ").toStdString();
}

}  // namespace
