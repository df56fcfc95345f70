// The camera windows with the real main window, engine and camera recorder, FFmpeg colour
// sources standing in for cameras: the preview beside a screen recording, and the camera
// page's window with its preview, camera choice, recording, pause and close.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "AppTestSupport.h"
#include "MediaTools.h"
#include "ScheduledTasks.h"
#include "ScreenPictures.h"
#include "app/MainWnd.h"
#include "camera/CameraWnd.h"
#include "engine/DeviceBackend.h"
#include "engine/RecorderCommand.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "schedule/OptionScheduleHelper.h"
#include "schedule/ScheduleBook.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/X11Window.h"

namespace {

using apptest::WaitFor;

// Each device name is a colour source at 640x480 and 15 frames a second. The ending one has the
// same green but a duration of 3, so its pictures stop and a recording from it ends by itself.
constexpr const char* kGreenCamera = "lavfi:color=c=0x00c000:size=640x480:rate=15";
constexpr const char* kMagentaCamera = "lavfi:color=c=0xc000c0:size=640x480:rate=15";
constexpr const char* kEndingCamera = "lavfi:color=c=0x00c000:size=640x480:rate=15:duration=3";

// Two video devices, green first and the given one second, plus one audio device. The engine
// backend and the window's device list both take it, so they list the same cameras.
std::vector<engine::DeviceRecord> Devices(const char* second) {
    return {{.name = kGreenCamera, .kind = engine::DeviceKind::Video, .description = "Green"},
            {.name = second, .kind = engine::DeviceKind::Video, .description = "Second"},
            {.name = "capvane_mic", .kind = engine::DeviceKind::Audio, .description = "Mic"}};
}

class TwoCameras : public engine::DeviceBackend {
  public:
    explicit TwoCameras(const char* second) : second_(second) {}
    // Appends to out rather than replacing it, and returns 0 as success.
    int List(std::vector<engine::DeviceRecord>& out) override {
        const auto d = Devices(second_);
        out.insert(out.end(), d.begin(), d.end());
        return 0;
    }
    // Every device probes as present.
    int Probe(const std::string&, engine::DeviceKind) override { return 0; }

  private:
    const char* second_;
};

// The screen's colour at a device pixel.
QColor ScreenAt(QPoint device) {
    // Grabs the whole primary screen on each call, so each poll in a WaitFor sees the current
    // pixels.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixelColor(device);
}

// Sums the three channel differences and allows up to 60. For example, (0,192,0) against
// (10,180,20) gives 10+12+20=42, which counts as near.
bool Near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <=
           60;
}

// These match the sources' colours 0x00c000 and 0xc000c0.
const QColor kGreen(0, 0xc0, 0), kMagenta(0xc0, 0, 0xc0);

// A picture host that no camera draws into shows the preview pane's colour once a window that
// was over it goes, not that window's pixels.
TEST(CameraHostE2E, AnUndrawnHostShowsThePaneColourWhenACoverGoes) {
    if (!g_haveDisplay) GTEST_SKIP() << "no X display";
    // Frameless and bypassing the window manager, so both windows sit exactly at the geometry
    // given.
    const Qt::WindowFlags plain = Qt::FramelessWindowHint | Qt::BypassWindowManagerHint;
    QWidget top;
    top.setWindowFlags(plain);
    top.setGeometry(300, 300, 200, 200);
    auto* host = new QWidget(&top);
    // At 50,50 with size 100, the host's centre is the top window's top-left plus (100,100), the
    // pixel sampled below.
    host->setGeometry(50, 50, 100, 100);
    MakeForeignPictureHost(host);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));

    QWidget cover;
    cover.setWindowFlags(plain);
    cover.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    // Same geometry as top, so the red window covers the host completely.
    cover.setGeometry(300, 300, 200, 200);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    QTest::qWait(200);
    // Red must show before the cover hides, so the pane colour seen afterwards comes from hiding
    // it and not from an earlier state.
    ASSERT_TRUE(
        Near(ScreenAt(ui::x11::DeviceGeometry(&top).topLeft() + QPoint(100, 100)), Qt::red));
    cover.hide();
    const QColor pane = QColor::fromRgb(kPictureHostBackground);
    EXPECT_TRUE(WaitFor(
        [&] {
            return Near(ScreenAt(ui::x11::DeviceGeometry(&top).topLeft() + QPoint(100, 100)), pane);
        },
        2000));
}

class CameraE2E : public apptest::MainWindowTest {
  protected:
    // Turns off the mouse pointer, gives both the engine and the window the device list from
    // Devices(second), then waits until the window names two cameras. When no window opened, the
    // caller returns early.
    void Open(const char* second = kMagentaCamera) {
        SettingsStore().SetShowMouse(false);
        OpenWindow(
            [second] {
                return std::make_unique<engine::RecordingSetting>(
                    engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
                    std::make_unique<TwoCameras>(second));
            },
            [second](std::vector<engine::DeviceRecord>& out) {
                const auto d = Devices(second);
                out.insert(out.end(), d.begin(), d.end());
                return 0;
            });
        if (window_) {
            ASSERT_TRUE(WaitFor([&] { return window_->CameraNames().size() == 2; }, 10000));
        }
    }
    void Click(ui::WindowImplBase& w, const char* name) { MainWindowTest::Click(name, &w); }
    // Runs `steps` inside the camera window's modal loop, opened as the record button does;
    // returns once the window has closed.
    void WithCameraWindow(const std::function<void(MediaPlay&)>& steps) {
        window_->SelectPage(4);
        bool done = false;
        QTimer::singleShot(0, [&] { Click(*window_, "vdbtnrec"); });
        QTimer::singleShot(50, [&] {
            if (WaitFor([&] { return window_->CameraWindow() != nullptr; }, 5000))
                steps(*window_->CameraWindow());
            else
                ADD_FAILURE() << "no camera window";
            done = true;
        });
        ASSERT_TRUE(WaitFor([&] { return done && !window_->CameraWindow(); }, 120000));
    }
    QColor PaneColour(MediaPlay& play) {
        // Samples the screen at the centre of the pwhost picture control.
        QWidget* pane = play.Frame()->FindControl("pwhost").Widget();
        const QRect device = ui::x11::DeviceGeometry(pane);
        return ScreenAt(device.center());
    }
};

TEST_F(CameraE2E, PreviewBesideAFullScreenRecordingIsInItsCorner) {
    Open();
    if (!window_) return;
    window_->SelectPage(2);
    auto combo = window_->FindControl<ui::CComboUI>("fscombovideo");
    combo.SelectItem(combo.FindItem("开启"));
    CameraWnd* preview = window_->CameraPreview();
    ASSERT_TRUE(WaitFor([&] { return preview->isVisible(); }, 10000));
    // A 320x240 box whose bottom-right is (1919,1079) covers x 1600..1919 and y 840..1079.
    const QRect place = ui::x11::DeviceGeometry(preview);
    EXPECT_EQ(place.size(), QSize(320, 240));
    EXPECT_EQ(place.bottomRight(), QPoint(1919, 1079));
    // The last camera the engine lists, as the preview of the screen pages always took.
    ASSERT_TRUE(WaitFor([&] { return Near(ScreenAt(place.center()), kMagenta); }, 5000))
        << ScreenAt(place.center()).name().toStdString();

    window_->FindControl<ui::CComboUI>("fscombosysaudio").SelectItem(1, false);
    QWidget* rec = window_->FindControl("fsbtnrec").Widget();
    QTest::mouseClick(rec, Qt::LeftButton, {}, rec->rect().center());
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    QTest::qWait(1500);
    window_->StopActive(false);
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    // Takes frame 5 and crops 2x2 at (1760,1000), which lies inside that box, so magenta there
    // means the preview was recorded with the screen. 2x2 pixels times 3 bytes gives the 12 bytes
    // checked next.
    const auto out =
        testtools::RunTool("ffmpeg", {"-v", "error", "-i", saveFolder_ + "/" + files[0], "-vf",
                                      "select=eq(n\\,5),crop=2:2:1760:1000", "-frames:v", "1", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(out.output.size(), 12u);
    EXPECT_TRUE(
        Near(QColor(uchar(out.output[0]), uchar(out.output[1]), uchar(out.output[2])), kMagenta));

    // Off: the camera closes, then its window hides.
    combo.SelectItem(combo.FindItem("关闭"));
    // Turning the preview off has to hide its window again.
    ASSERT_TRUE(WaitFor([&] { return !preview->isVisible(); }, 10000));
}

TEST_F(CameraE2E, CameraWindowPreviewsTheChosenCameraAndRecordsWithoutThePause) {
    Open();
    if (!window_) return;
    std::string file;
    WithCameraWindow([&](MediaPlay& play) {
        EXPECT_FALSE(window_->isVisible());
        EXPECT_EQ(play.FindControl<ui::CComboUI>("vdexcombomic").GetCount(), 2);
        ASSERT_TRUE(WaitFor([&] { return play.IsCameraOpen(); }, 10000));
        // Before any choice is made, the first listed camera is the one opened.
        EXPECT_EQ(play.OpenCamera(), kGreenCamera);
        ASSERT_TRUE(WaitFor([&] { return Near(PaneColour(play), kGreen); }, 5000))
            << PaneColour(play).name().toStdString();
        // The second camera, chosen in the combo, is the one shown.
        play.FindControl<ui::CComboUI>("vdexcombomic").SelectItem(1);
        ASSERT_TRUE(WaitFor(
            [&] { return play.IsCameraOpen() && play.OpenCamera() == kMagentaCamera; }, 10000));
        ASSERT_TRUE(WaitFor([&] { return Near(PaneColour(play), kMagenta); }, 5000))
            << PaneColour(play).name().toStdString();

        Click(play, "playbtnplay");
        ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
        // The main window posts the state change to the camera window.
        EXPECT_TRUE(
            WaitFor([&] { return play.FindControl("playbtnplay").GetToolTip() == "暂停"; }, 2000));
        QTest::qWait(1500);
        Click(play, "playbtnplay");
        // Checked right after the click, with no wait.
        EXPECT_EQ(window_->RecordState(), MainWnd::kPaused);
        QTest::qWait(2500);
        Click(play, "playbtnplay");
        EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
        QTest::qWait(1500);
        EXPECT_EQ(play.FindControl("vdtickcount").GetText().left(4), "录制时长");
        Click(play, "playbtnstop");
        ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
        file = window_->OutputFile();
        // After stopping, the finish frame shows and stop is disabled.
        EXPECT_TRUE(play.FinishFrame()->isVisible());
        EXPECT_FALSE(play.FindControl("playbtnstop").IsEnabled());
        play.close();  // as the window manager's close does
    });
    EXPECT_TRUE(window_->isVisible());
    ASSERT_FALSE(file.empty());
    // About 1.5 s plus 1.5 s recorded around the 2.5 s pause; the bounds 2.0 to 4.5 leave room for
    // start-up.
    const double seconds = testtools::Duration(file, "v:0");
    // Three seconds recorded; the 2.5 s pause is not in the file.
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 4.5);
    // Frame 3's sample must be magenta, the camera chosen in the combo and not the default green.
    const auto out = testtools::RunTool(
        "ffmpeg", {"-v", "error", "-i", file, "-vf", "select=eq(n\\,3),crop=2:2:900:500",
                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(out.output.size(), 12u);
    EXPECT_TRUE(
        Near(QColor(uchar(out.output[0]), uchar(out.output[1]), uchar(out.output[2])), kMagenta));
}

TEST_F(CameraE2E, ClosingMidRecordingOrAnEndingCameraLeavesAPlayableFile) {
    // The second camera is the ending source, so the second run below can choose it.
    Open(kEndingCamera);
    if (!window_) return;
    apptest::MessageCatcher messages;
    // Closed while recording: the file is kept and the program comes back.
    std::string file;
    WithCameraWindow([&](MediaPlay& play) {
        ASSERT_TRUE(WaitFor([&] { return play.IsCameraOpen(); }, 10000));
        Click(play, "playbtnplay");
        ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
        QTest::qWait(1500);
        // The output name is read while recording, before the close ends it.
        file = window_->OutputFile();
        play.close();
    });
    EXPECT_TRUE(window_->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    // 1.5 s was recorded before the close, so more than 0.8 s must be in the file.
    EXPECT_GT(testtools::Duration(file, "v:0"), 0.8);

    // A camera whose pictures end: the recording ends by itself, its file playable.
    WithCameraWindow([&](MediaPlay& play) {
        play.FindControl<ui::CComboUI>("vdexcombomic").SelectItem(1);
        ASSERT_TRUE(WaitFor(
            [&] { return play.IsCameraOpen() && play.OpenCamera() == kEndingCamera; }, 10000));
        Click(play, "playbtnplay");
        ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
        file = window_->OutputFile();
        // No stop is clicked: the source's 3 s duration ends the pictures, and the state returns
        // to idle.
        ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kIdle; }, 15000));
        ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy(); }, 20000));
        EXPECT_EQ(play.FindControl("playbtnplay").GetToolTip(), "录制");
        play.close();
    });
    EXPECT_TRUE(window_->isVisible());
    EXPECT_GT(testtools::Duration(file, "v:0"), 0.5);
    // The recording that ended by itself must leave a message, and it must be the last one.
    ASSERT_FALSE(messages.Texts().isEmpty());
    EXPECT_TRUE(messages.Texts().back().startsWith("录制意外中断"))
        << messages.Texts().back().toStdString();
}

// A camera task due while the preview beside the screen is on records from that camera and is
// answered: the scheduler goes on to the next task, and the preview stays the user's.
TEST_F(CameraE2E, ACameraTaskWhileThePreviewIsOnRecordsAndTheNextTaskToo) {
    Open();
    if (!window_) return;
    window_->SelectPage(2);
    auto combo = window_->FindControl<ui::CComboUI>("fscombovideo");
    combo.SelectItem(combo.FindItem("开启"));
    CameraWnd* preview = window_->CameraPreview();
    ASSERT_TRUE(WaitFor([&] { return preview->isVisible(); }, 10000));
    // Times are seconds since the epoch: the camera task is due 3 s from now with 3 as its length,
    // and the full-screen task 8 s from now with 2.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    std::uint64_t id = 0;
    std::string error;
    for (const ScheduleTask& task :
         {testsupport::MakeScheduleTask("摄像头", now + 3, 3, "录像模式", "静音"),
          testsupport::MakeScheduleTask("之后", now + 8, 2, "全屏模式", "静音")})
        ASSERT_EQ(window_->Schedule().Add(task, now, id, error),
                  OptionScheduleHelper::Verdict::kOk);
    // Waits up to 40 s for both files, with neither a recording nor the window busy.
    ASSERT_TRUE(WaitFor(
        [&] {
            return apptest::FilesIn(saveFolder_).size() == 2 && !window_->IsRecording() &&
                   !window_->IsBusy();
        },
        40000));
    EXPECT_FALSE(window_->IsScheduleRunning());
    auto files = apptest::FilesIn(saveFolder_);
    // Sorting by name is taken to put the camera task's file first.
    std::sort(files.begin(), files.end());
    const QImage camera = apptest::Picture(saveFolder_ + "/" + files[0]);
    ASSERT_FALSE(camera.isNull());
    // Magenta is the second camera, the one the preview was showing.
    EXPECT_TRUE(Near(camera.pixelColor(camera.rect().center()), kMagenta))
        << camera.pixelColor(camera.rect().center()).name().toStdString();
    // The file's length is the first task's 3, within half a second.
    EXPECT_NEAR(testtools::Duration(saveFolder_ + "/" + files[0]), 3.0, 0.5);
    // The preview the user turned on is still on and shown after both tasks.
    EXPECT_TRUE(preview->IsOn());
    EXPECT_TRUE(preview->isVisible());
}

}  // namespace
