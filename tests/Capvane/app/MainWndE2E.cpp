// The main window driven with clicks on the test display, recording with the real engine and
// ffmpeg into the private sound server's speakers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "AppTestSupport.h"
#include "MediaTools.h"
#include "ScreenPictures.h"
#include "app/MainWnd.h"
#include "engine/EngineCodes.h"
#include "engine/RecorderCommand.h"
#include "engine/RecordingSetting.h"
#include "engine/ScreenRecording.h"
#include "library/VideoList.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/EngineHost.h"
#include "recording/MediaControl.h"
#include "recording/MediaModule.h"
#include "settings/ModeSettings.h"
#include "ui/CComboUI.h"
#include "ui/CListUI.h"

namespace {

using apptest::WaitFor;

class MainWndE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        OpenWindow();
    }
    // The one recording in the save folder.
    std::string Recording() {
        const auto files = apptest::FilesIn(saveFolder_);
        return files.size() == 1 ? saveFolder_ + "/" + files[0] : std::string();
    }
};

TEST_F(MainWndE2E, FullScreenWithSystemSoundFromStartToStop) {
    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    EXPECT_EQ(window_->CurrentPage(), 2);
    Choose("fscombosysaudio", "开启");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording()) << messages.Texts().join("; ").toStdString();
    EXPECT_NE(window_->RecordingBar(), nullptr);
    EXPECT_FALSE(window_->isVisible());
    // A second start while recording is refused and changes nothing.
    window_->StartFromPage();
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() == 1; }, 3000));
    EXPECT_EQ(messages.Texts()[0], "录屏已经在录制");
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
    QTest::qWait(2500);
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);

    const std::string file = Recording();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file, window_->OutputFile());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(file).filename().string(),
                                 std::regex(R"(\d{14}\.mp4)")));
    const auto kinds = apptest::StreamKinds(file);
    EXPECT_EQ(kinds, (std::vector<std::string>{"video", "audio"}));
    EXPECT_GT(testtools::Duration(file), 1.0);
    EXPECT_EQ(messages.Texts().size(), 1);
}

TEST_F(MainWndE2E, AStartWhileTheLastFileIsSavedWaitsForTheSave) {
    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    QTest::qWait(2000);
    // The engine is held, so the save lasts until the latch opens.
    apptest::EngineLatch latch;
    latch.Hold(*host_);
    ClickBar("mcbtnstop");
    // Saving: the window is back and the recorded time stays what it was at the stop.
    EXPECT_TRUE(window_->Facade()->IsSaving());
    EXPECT_TRUE(window_->isVisible());
    const auto recorded = window_->Facade()->ElapsedMs();
    EXPECT_GT(recorded, 1000);
    EXPECT_LT(recorded, 10000);
    QTest::qWait(500);
    EXPECT_EQ(window_->Facade()->ElapsedMs(), recorded);
    // Asked to start meanwhile: no refusal; after the countdown the start waits for the save.
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return window_->Facade()->IsStarting(); }, 5000));
    EXPECT_TRUE(window_->Facade()->IsSaving());
    latch.Open();
    ASSERT_TRUE(WaitRecording());
    QTest::qWait(1500);
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("|").toStdString();
    EXPECT_FALSE(latch.TimedOut());
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 2u);
    for (const auto& name : files) EXPECT_GT(testtools::Duration(saveFolder_ + "/" + name), 1.0);
}

TEST_F(MainWndE2E, PausedSpanIsLeftOutOfTheFile) {
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    QTest::qWait(2000);
    ClickBar("mcbtnpause");
    EXPECT_EQ(window_->RecordState(), MainWnd::kPaused);
    // Paused: the window is back, the bar offers to resume.
    EXPECT_TRUE(window_->isVisible());
    ASSERT_TRUE(WaitFor(
        [&] { return window_->RecordingBar()->FindControl("mcbtnplay").IsVisible(); }, 2000));
    const auto frozen = window_->Facade()->ElapsedMs();
    QTest::qWait(4000);
    EXPECT_EQ(window_->Facade()->ElapsedMs(), frozen);
    ClickBar("mcbtnplay");
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
    EXPECT_FALSE(window_->isVisible());
    QTest::qWait(2000);
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    const std::string file = Recording();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(apptest::StreamKinds(file), std::vector<std::string>{"video"});
    // Two spans of about two seconds; the four paused seconds are not in the file.
    const double seconds = testtools::Duration(file);
    EXPECT_GT(seconds, 2.5);
    EXPECT_LT(seconds, 6.5);
}

TEST_F(MainWndE2E, SoundOnlyRecordsAudioAndRefusesWithoutSources) {
    apptest::MessageCatcher messages;
    Click("AudioOnly");
    Choose("adcombosysaudio", "关闭");
    Choose("adcombomic", "关闭");
    Click("adbtnplaypause");
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000));
    EXPECT_EQ(messages.Texts()[0], "没有一个音频是开启的,不能进行录制");
    EXPECT_TRUE(apptest::FilesIn(saveFolder_).empty());

    Choose("adcombosysaudio", "开启");
    Choose("adcombovideoformat", "mp3");
    Click("adbtnplaypause");
    ASSERT_TRUE(WaitRecording());
    EXPECT_EQ(window_->FindControl("adbtnplaypause").GetToolTip(), "暂停");
    QTest::qWait(2000);
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_EQ(window_->FindControl("adbtnplaypause").GetToolTip(), "录制");
    const std::string file = Recording();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::path(file).extension(), ".mp3");
    EXPECT_EQ(apptest::StreamKinds(file), std::vector<std::string>{"audio"});
}

TEST_F(MainWndE2E, RecordingLimitEndsTheRecording) {
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    // A scheduled recording brings its duration as the limit.
    window_->SetScheduleRunning(true);
    window_->Facade()->SetLimit(2);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    ASSERT_TRUE(WaitFor([&] { return !window_->IsRecording(); }, 15000));
    ASSERT_TRUE(WaitSaved());
    EXPECT_FALSE(window_->IsScheduleRunning());
    const std::string file = Recording();
    ASSERT_FALSE(file.empty());
    EXPECT_GT(testtools::Duration(file), 1.0);
    // Without a schedule the next start has no limit.
    EXPECT_EQ(window_->Facade()->Limit(), 2);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    EXPECT_EQ(window_->Facade()->Limit(), -1);
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
}

TEST_F(MainWndE2E, UnreadableScreenIsToldAsAnIoError) {
    // An engine whose recorder grabs a display that does not exist.
    window_->Shutdown();
    window_.reset();
    host_.reset();
    const std::string display = ::getenv("DISPLAY");
    ::setenv("DISPLAY", ":987", 1);
    host_ = std::make_unique<EngineHost>();
    host_->Call([](engine::RecordingSetting&) { return 0; });  // made with that display
    ::setenv("DISPLAY", display.c_str(), 1);
    window_ = std::make_unique<MainWnd>(host_.get());
    ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
    window_->ShowWindow(true, true);

    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 15000));
    EXPECT_EQ(messages.Texts()[0], "I/O error");
    ASSERT_TRUE(WaitSaved());
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    EXPECT_EQ(window_->RecordingBar(), nullptr);
    EXPECT_TRUE(window_->isVisible());
    QTest::qWait(1500);  // no second message for the same failure
    EXPECT_EQ(messages.Texts().size(), 1);
}

// The recorder program is looked up once per process, so this runs in a child of the test
// program whose PATH holds no ffmpeg (see MissingRecorderIsToldInAFreshProcess).
class NoRecorderE2E : public MainWndE2E {
  protected:
    void SetUp() override {
        if (!::getenv("CAPVANE_TEST_NO_RECORDER")) GTEST_SKIP() << "runs as a child only";
        MainWndE2E::SetUp();
    }
};

TEST_F(NoRecorderE2E, MissingRecorderShowsTheMessageAndKeepsTheSettings) {
    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    Choose("fscombovideoformat", "mkv");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000));
    EXPECT_EQ(messages.Texts()[0], "创建进程失败:2");
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    EXPECT_EQ(window_->RecordingBar(), nullptr);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(apptest::FilesIn(saveFolder_).empty());

    // The same with system sound, which the engine's own runner starts.
    Choose("fscombosysaudio", "开启");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return messages.Texts().size() == 2; }, 10000));
    EXPECT_EQ(messages.Texts()[1], "创建进程失败:2");
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);

    window_->Shutdown();
    EXPECT_EQ(ModeSettings(ModeSettings::kFullScreen).GetFormat(), "mkv");
    EXPECT_EQ(ModeSettings(ModeSettings::kFullScreen).GetAudio(), "开启");
    EXPECT_EQ(SettingsStore().GetSavePath(), saveFolder_);
}

// The real engine over files whose screen the desktop refuses, as a Wayland desktop does when
// the user cancels its dialog or when PipeWire does not run.
class RefusingFiles : public engine::RecordingFiles {
  public:
    RefusingFiles(std::shared_ptr<engine::RecordingFiles> real, std::atomic<int>& refusal,
                  std::atomic<int>& asked)
        : real_(std::move(real)), refusal_(refusal), asked_(asked) {}
    std::unique_ptr<engine::ScreenStream> OpenScreen(const engine::ScreenGrab&,
                                                     int* failure) override {
        ++asked_;
        if (failure) *failure = refusal_;
        return nullptr;
    }
    std::unique_ptr<engine::RecordingFile> Open(const std::string& path,
                                                double videoRate) override {
        return real_->Open(path, videoRate);
    }
    std::string AudioEncoderFor(const std::string& path) override {
        return real_->AudioEncoderFor(path);
    }
    bool Knows(const std::string& path) override { return real_->Knows(path); }
    int Recover(const std::string& path, double* seconds, int64_t* dropped) override {
        return real_->Recover(path, seconds, dropped);
    }

  private:
    std::shared_ptr<engine::RecordingFiles> real_;
    std::atomic<int>& refusal_;
    std::atomic<int>& asked_;
};

// A cancelled share dialog is the user's own answer: back to the page with no box and no file.
// A screen nothing can carry is told in the user's words.
TEST_F(MainWndE2E, RefusedScreenShareTellsOnlyWhatTheUserDidNotChoose) {
    window_->Shutdown();
    window_.reset();
    host_.reset();
    // Outlive the test: the engine thread goes in TearDown.
    static std::atomic<int> refusal{0}, asked{0};
    OpenWindow([] {
        auto files = [real = MediaModule::RecordingFiles()] {
            return std::make_shared<RefusingFiles>(real(), refusal, asked);
        };
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            MediaModule::DeviceBackend(platform::ProgramHomeFile("LogDevice.txt")),
            std::make_unique<engine::ScreenRecording>(files));
    });
    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    // With the system sound the engine runs the recording (and its screen) itself.
    Choose("fscombosysaudio", "开启");
    const struct {
        int refusal;
        const char* told;  // nullptr: nothing
    } cases[] = {
        {engine::ScreenRecording::kScreenCancelled, nullptr},
        {engine::ScreenRecording::kScreenNoPipeWire, "PipeWire 没有运行，无法录制屏幕 -1036, "}};
    for (const auto& c : cases) {
        refusal = c.refusal;
        const int before = asked;
        Click("fsbtnrec");
        ASSERT_TRUE(WaitFor([&] { return asked > before; }, 10000))
            << c.refusal << ": " << messages.Texts().join("|").toStdString();
        ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy() && window_->isVisible(); }, 10000));
        EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
        EXPECT_EQ(window_->RecordingBar(), nullptr);
        EXPECT_TRUE(apptest::FilesIn(saveFolder_).empty());
    }
    // The one message is the second case's: the cancel, answered first, told nothing.
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000));
    ASSERT_EQ(messages.Texts().size(), 1) << messages.Texts().join("|").toStdString();
    EXPECT_TRUE(messages.Texts()[0].startsWith(QString::fromUtf8(cases[1].told)))
        << messages.Texts()[0].toStdString();
}

TEST_F(MainWndE2E, MissingRecorderIsToldInAFreshProcess) {
    const std::string empty = root_ + "/empty";
    std::filesystem::create_directories(empty);
    const std::string command =
        "CAPVANE_TEST_NO_RECORDER=1 PATH='" + empty + "' /proc/" + std::to_string(::getpid()) +
        "/exe --gtest_filter=NoRecorderE2E.* >'" + root_ + "/child.log' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(root_ + "/child.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// Pixels of `colour` in `area` of the window as the screen shows it.
int PixelsLike(QWidget* window, const QRect& area, QColor colour) {
    const QImage image = window->grab(area).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (apptest::Near(image.pixelColor(x, y), colour, 40)) ++count;
    return count;
}

// A paused recording shows on the page it was started from: the state and the recorded time
// where 开始录制 was, with resume and stop, which act on the recording.
TEST_F(MainWndE2E, APausedRecordingShowsItsStateAndControlsOnThePage) {
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    ASSERT_TRUE(WaitFor([&] { return window_->Facade()->ElapsedMs() > 1200; }, 10000));
    ClickBar("mcbtnpause");
    ASSERT_EQ(window_->RecordState(), MainWnd::kPaused);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QTest::qWait(50);  // the layout settles after the buttons traded places
    const QColor red(0xf5, 0x4a, 0x45);
    QWidget* state = window_->FindControl("fslblrecstate").Widget();
    QWidget* record = window_->FindControl("fsbtnrec").Widget();
    ASSERT_TRUE(state && record);
    EXPECT_FALSE(record->isVisible());
    ASSERT_TRUE(state->isVisible());
    const QRect stateArea(state->mapTo(window_.get(), QPoint()), state->size());
    // Red text where the state is, and no red 开始录制 left: the row's red is the state line's.
    EXPECT_GT(PixelsLike(window_.get(), stateArea, red), 40);
    QWidget* row = window_->FindControl("fsbtnstop").Widget()->parentWidget();
    const QRect rowArea(row->mapTo(window_.get(), QPoint()), row->size());
    EXPECT_LT(PixelsLike(window_.get(), rowArea, red), 148 * 44 / 2);
    EXPECT_TRUE(state->property("text").toString().startsWith("已暂停  录制时长 0:00:0"))
        << state->property("text").toString().toStdString();
    EXPECT_EQ(window_->Tray()->Icon().NativeIcon()->toolTip(), "Quillo录屏软件 - 已暂停");

    Click("fsbtnplaypause");
    EXPECT_EQ(window_->RecordState(), MainWnd::kRecording);
    EXPECT_EQ(window_->Tray()->Icon().NativeIcon()->toolTip(), "Quillo录屏软件");
    EXPECT_TRUE(state->property("text").toString().startsWith("录制中"));
    window_->ShowWindow(true, false);  // as the tray's double click does
    Click("fsbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_GT(testtools::Duration(Recording()), 1.0);
    // Idle again: the page offers its start, nothing else.
    EXPECT_TRUE(record->isVisible());
    EXPECT_FALSE(state->isVisible());
    EXPECT_FALSE(window_->FindControl("fsbtnstop").IsVisible());
    if (VideoList* list = VideoList::Current()) list->Close();
}

// The list that opens by itself after a stop sits beside the main window where the screen has
// room, else covers it wholly: never half over it, never off the screen.
TEST_F(MainWndE2E, TheListAfterAStopIsBesideTheWindowOrCoversIt) {
    // A file whose name sorts before any recording's: the list's first row.
    ASSERT_TRUE(testtools::MakeTone(saveFolder_ + "/zz-earlier.wav", 1.0));
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    Click("fsbtnrec");
    ASSERT_TRUE(WaitRecording());
    ClickBar("mcbtnstop");
    ASSERT_TRUE(
        WaitFor([] { return VideoList::Current() && VideoList::Current()->isVisible(); }, 20000));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    auto check = [&](const char* where) {
        const QRect main = window_->frameGeometry();
        const QRect list = VideoList::Current()->frameGeometry();
        EXPECT_TRUE(work.contains(list)) << where;
        EXPECT_TRUE(!list.intersects(main) || list.contains(main))
            << where << ": list " << list.x() << "," << list.y() << " " << list.width() << "x"
            << list.height() << ", window " << main.x() << "," << main.y() << " " << main.width()
            << "x" << main.height();
    };
    check("after the stop");
    // The new recording's row is the one selected, not the first one.
    auto rows = VideoList::Current()->FindControl<ui::CListUI>("List_records");
    EXPECT_TRUE(WaitFor([&] { return rows.GetCount() == 2; }, 5000)) << rows.GetCount();
    EXPECT_EQ(rows.GetCurSel(), 1);
    VideoList::Current()->Close();
    ASSERT_TRUE(WaitFor([] { return !VideoList::Current(); }, 3000));
    const struct {
        const char* where;
        int x;
    } places[] = {{"at the left edge", work.left()},
                  {"in the middle", work.center().x() - window_->width() / 2},
                  {"at the right edge", work.right() + 1 - window_->frameGeometry().width()}};
    for (const auto& p : places) {
        window_->move(p.x, work.top() + 40);
        ASSERT_TRUE(WaitFor([&] { return window_->frameGeometry().left() == p.x; }, 3000))
            << p.where;
        ASSERT_TRUE(VideoList::ShowModelessList(window_.get(), {}));
        check(p.where);
        VideoList::Current()->Close();
        ASSERT_TRUE(WaitFor([] { return !VideoList::Current(); }, 3000));
    }
}

}  // namespace
