// The recording facade over an engine with listed devices (no recorder runs): what it hands the
// engine, what it reports, that it refuses what cannot be done, and that no call waits for a
// busy engine thread.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "AppTestSupport.h"
#include "MarkerTools.h"
#include "MediaTools.h"
#include "app/AppServices.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecorderCommand.h"
#include "engine/ScreenRecording.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/DevicePresence.h"
#include "recording/EngineHost.h"
#include "recording/MediaModule.h"
#include "recording/RecordingOwner.h"
#include "ui/WindowImplBase.h"

namespace {

using apptest::WaitFor;
using testtools::RunTool;
using namespace std::chrono_literals;

// A window that keeps the camera replies it gets.
class ReplyWnd : public ui::WindowImplBase {
  public:
    static constexpr unsigned kReply = ui::WM_USER + 7;
    QString GetWindowClassName() const override { return "ReplyWnd"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }
    std::vector<std::pair<int, ui::LParam>> replies;

  protected:
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override {
        handled = message == kReply;
        if (handled)
            replies.emplace_back(static_cast<int>(static_cast<ui::LParam>(wParam)), lParam);
        return 0;
    }
};

class FacadeTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        Make(apptest::DevicelessEngine());
    }
    void Make(EngineHost::Factory engine) {
        facade_.reset();
        presence_.reset();
        host_.reset();
        host_ = std::make_unique<EngineHost>(std::move(engine));
        presence_ = std::make_unique<DevicePresence>(
            [this](std::vector<engine::DeviceRecord>& out) {
                if (camera_)
                    out.push_back({.name = "/dev/video9",
                                   .kind = engine::DeviceKind::Video,
                                   .description = "Camera"});
                return 0;
            },
            root_, "video");
        facade_ = std::make_unique<CDrRecordingSetting>(owner_, host_.get(), presence_.get());
        ASSERT_TRUE(facade_->Create(nullptr, QString(), ui::UI_WNDSTYLE_CHILD));
    }
    void TearDown() override {
        facade_.reset();
        presence_.reset();
        host_.reset();
        TempHomeTest::TearDown();
    }
    bool WaitStarted(size_t count = 1) {
        return WaitFor([&] { return owner_.started.size() >= count; }, 10000);
    }

    apptest::OwnerLog owner_;
    std::atomic<bool> camera_{false};
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<DevicePresence> presence_;
    std::unique_ptr<CDrRecordingSetting> facade_;
};

TEST_F(FacadeTest, SoundLevelsBecomeReductions) {
    // The engine writes its diagnostic text to LogRun.txt with this flag.
    platform::IniFile(platform::SettingsFile()).Write("VIDEO", "betaLog", "1");
    EXPECT_EQ(facade_->AddVoiceInput(true, false, 100, 0), engine::kOk);
    EXPECT_EQ(facade_->StartRecord(false, true, 1, root_ + "/a.m4a"), 0);
    ASSERT_TRUE(WaitStarted());
    std::ifstream log(platform::ProgramHomeFile("LogRun.txt"));
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("volumeReduceSystem=0;volumeReduceMicrophone=100"), std::string::npos)
        << text;
}

TEST_F(FacadeTest, EngineFailuresComeWithTheStartAndAreReportedAndNamed) {
    const int before = AppServices::Instance().ErrorReportsSent();
    // No microphone on this engine: nothing to record.
    facade_->AddVoiceInput(false, true, 50, 50);
    ASSERT_EQ(facade_->StartRecord(false, true, 1, root_ + "/a.m4a"), 0);
    ASSERT_TRUE(WaitStarted(1));
    EXPECT_EQ(owner_.started[0].result, engine::kNoAudioInput);
    EXPECT_EQ(owner_.started[0].failedCall, "AddVoiceInput");
    EXPECT_FALSE(facade_->IsRecording());
    EXPECT_EQ(AppServices::Instance().ErrorReportsSent(), before + 1);
    // A watermark without its text fails without a report.
    facade_->AddVoiceInput(true, false, 50, 50);
    facade_->AddWatermark(1, 0, nullptr);
    ASSERT_EQ(facade_->StartRecord(false, true, 1, root_ + "/b.m4a"), 0);
    ASSERT_TRUE(WaitStarted(2));
    EXPECT_EQ(owner_.started[1].result, engine::kWatermarkWithoutText);
    EXPECT_EQ(owner_.started[1].failedCall, "AddWatermark");
    EXPECT_EQ(AppServices::Instance().ErrorReportsSent(), before + 1);

    const struct {
        int code;
        const char* text;
    } names[] = {{engine::kGameScreenDeviceFailed, "打开视频源失败"},
                 {engine::kFullScreenDeviceFailed, "打开视频源失败"},
                 {engine::kExternalMicrophoneFailed, "打卡USB麦克风失败"},
                 {engine::kBuiltInMicrophoneFailed, "打卡系统麦克风失败"},
                 {engine::kSystemSoundDeviceFailed, "打卡系统声音失败"},
                 {engine::kNoAudioInput, ""}};
    for (const auto& n : names) EXPECT_EQ(CDrRecordingSetting::ErrorText(n.code), n.text);
    // Every failure the user may meet has words.
    for (int code :
         {int(engine::kNoAudioInput), int(engine::kRecorderStartFailed),
          int(engine::kRecorderStopFailed), int(engine::kCameraReadFailed),
          int(engine::kRegionOffScreen), int(engine::kNoInput), int(engine::kOutputFolderUnusable),
          int(engine::kDiskFull), int(engine::kMicrophoneLost), -4242})
        EXPECT_FALSE(CDrRecordingSetting::FailureText(code).isEmpty()) << code;
}

// A recording a crash left unfinished (the journal names it, its writer is gone) is finished at
// start-up and the user is told which.
TEST_F(FacadeTest, InterruptedRecordingsAreFinishedAndTold) {
    const std::string file = root_ + "/interrupted.mkv";
    ASSERT_EQ(RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=25:d=2", "-c:v", "libx264", "-preset",
                                 "ultrafast", file})
                  .exitCode,
              0);
    std::filesystem::resize_file(file, std::filesystem::file_size(file) * 7 / 10);
    std::ofstream(platform::ProgramHomeFile("RecordingJournal.txt"))
        << "999999999\t" << file << "\n";
    // The screen recording finishes it with the writer the program loads.
    Make([] {
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            std::make_unique<engine::NoDeviceBackend>(),
            std::make_unique<engine::ScreenRecording>(MediaModule::RecordingFiles()));
    });
    facade_->RecoverInterrupted();
    ASSERT_TRUE(WaitFor([&] { return !owner_.notices.empty(); }, 20000));
    EXPECT_NE(owner_.notices[0].find(file), std::string::npos);
    EXPECT_NE(owner_.notices[0].find("已修复"), std::string::npos) << owner_.notices[0];
    EXPECT_EQ(RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}).output,
              "");
}

TEST_F(FacadeTest, NothingToPauseOrStopWithoutARecording) {
    EXPECT_EQ(facade_->PauseRecording(1), 0);
    EXPECT_FALSE(facade_->IsPaused());
    EXPECT_EQ(facade_->StopRecording(), -1);
    EXPECT_FALSE(facade_->IsRecording());
    EXPECT_EQ(facade_->ElapsedMs(), 0);
}

TEST_F(FacadeTest, NoCallWaitsForABusyEngineThread) {
    ReplyWnd replies;
    ASSERT_TRUE(replies.Create(nullptr, QString(), ui::UI_WNDSTYLE_DIALOG));
    apptest::EngineLatch latch;
    latch.Hold(*host_);
    apptest::TaskPulse pulse(facade_->GetHWND());
    // Everything a window asks of the facade, while the engine cannot answer.
    EXPECT_FALSE(facade_->HasVideoDevice());
    EXPECT_FALSE(facade_->HasAudioDevice());
    EXPECT_EQ(facade_->GetLastError(), 0);
    facade_->ShowCameraWindow(0, {replies.GetHWND(), ReplyWnd::kReply});
    facade_->AddFullDisplayerInput(0, 2, 30, 1920, 1080);
    facade_->AddVoiceInput(false, false, 40, 40);
    facade_->AddWatermark(0, 0, nullptr);
    EXPECT_EQ(facade_->StartRecord(true, false, 1, root_ + "/a.mp4"), 0);
    EXPECT_TRUE(facade_->IsStarting());
    EXPECT_EQ(facade_->StartRecord(true, false, 1, root_ + "/b.mp4"), CDrRecordingSetting::kBusy);
    EXPECT_EQ(facade_->StopRecording(), 0);
    facade_->CloseCameraWindow({replies.GetHWND(), ReplyWnd::kReply});

    const int before = pulse.Handled();
    ASSERT_TRUE(WaitFor([&] { return pulse.Handled() >= before + 20; }, 5000));
    EXPECT_TRUE(owner_.started.empty());
    EXPECT_TRUE(replies.replies.empty());

    latch.Open();
    // The answers arrive in the order asked: the camera could not open (no camera here), the
    // start (this engine has no recorder to run), its stop, then the close.
    ASSERT_TRUE(WaitFor([&] { return replies.replies.size() == 2; }, 10000));
    EXPECT_LT(replies.replies[0].first, 0);
    EXPECT_EQ(replies.replies[1].first, 0);
    ASSERT_TRUE(WaitFor([&] { return owner_.stopped.size() == 1; }, 10000));
    ASSERT_EQ(owner_.started.size(), 1u);
    EXPECT_LT(owner_.started[0].result, 0);
    EXPECT_FALSE(facade_->IsBusy());
    EXPECT_FALSE(latch.TimedOut());
}

// The facade over the engine the program makes, recording the test display and sound server.
class FacadeE2E : public FacadeTest {
  protected:
    void SetUp() override {
        FacadeTest::SetUp();
        if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
            GTEST_SKIP() << "needs the test display and sound server (scripts/test)";
        Make([] {
            return std::make_unique<engine::RecordingSetting>(
                engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
                std::make_unique<engine::NoDeviceBackend>(),
                std::make_unique<engine::ScreenRecording>(MediaModule::RecordingFiles()));
        });
    }
};

// A pause and a stop end the file at the click even when the engine thread is busy then (a
// camera preview, a slow device call): with the engine thread held from before each click until
// a second after it, and the screen turned a marker colour right after the click, at most a frame
// of the marker reaches the file at each.
TEST_F(FacadeE2E, PauseAndStopEndTheFileAtTheClickWhileTheEngineIsBusy) {
    constexpr unsigned kBase = 0x202020, kMarker = 0xff00ff;
    enginetest::RootColour screen;
    ASSERT_TRUE(screen.Ok());
    screen.Set(kBase);
    const std::string out = root_ + "/cut at the click.mp4";
    facade_->AddFullDisplayerInput(1, 2, 30, 640, 360);
    facade_->AddVoiceInput(true, false, 100, 0);
    ASSERT_EQ(facade_->StartRecord(true, true, 1, out), 0);
    ASSERT_TRUE(WaitStarted());
    ASSERT_EQ(owner_.started[0].result, 0);
    // Each latch lives until the engine thread has left it (the answers that follow say so).
    apptest::EngineLatch pauseLatch, stopLatch;
    const auto clickWhileBusy = [&](apptest::EngineLatch& latch,
                                    const std::function<void()>& click) {
        latch.Hold(*host_);
        click();
        screen.Set(kMarker);
        QTest::qWait(1000);
        latch.Open();
    };
    const auto engineSaysPaused = [&] {
        return host_->Call([](engine::RecordingSetting& rec) { return rec.IsRecordingPaused(); });
    };
    QTest::qWait(1000);
    clickWhileBusy(pauseLatch, [&] { facade_->PauseRecording(1); });
    ASSERT_TRUE(WaitFor(engineSaysPaused, 10000));
    screen.Set(kBase);
    facade_->PauseRecording(0);
    ASSERT_TRUE(WaitFor([&] { return !engineSaysPaused(); }, 10000));
    QTest::qWait(1000);
    clickWhileBusy(stopLatch, [&] { facade_->StopRecording(); });
    ASSERT_TRUE(WaitFor([&] { return owner_.stopped.size() == 1; }, 20000));
    EXPECT_EQ(owner_.stopped[0].result, 0);

    const auto frames = enginetest::Frames(out);
    ASSERT_GT(frames.size(), 30u);
    EXPECT_LE(enginetest::CountFrames(frames, kMarker), 2);
}

TEST_F(FacadeTest, DevicePresenceFollowsTheDeviceFolder) {
    // Seeded from the engine's own listing (no devices), then listed again when a camera node
    // appears or goes.
    ASSERT_TRUE(WaitFor([&] { return presence_->Known(); }, 5000));
    EXPECT_FALSE(presence_->HasVideoDevice());
    camera_ = true;
    std::ofstream(root_ + "/video9") << "";
    ASSERT_TRUE(WaitFor([&] { return presence_->HasVideoDevice(); }, 5000));
    camera_ = false;
    std::filesystem::remove(root_ + "/video9");
    ASSERT_TRUE(WaitFor([&] { return !presence_->HasVideoDevice(); }, 5000));
    // Other entries of the folder are no reason to list.
    camera_ = true;
    std::ofstream(root_ + "/audio1") << "";
    QTest::qWait(600);
    EXPECT_FALSE(presence_->HasVideoDevice());
    // The facade answers from what is known, and asks for a listing for the next question.
    EXPECT_FALSE(facade_->HasVideoDevice());
    ASSERT_TRUE(WaitFor([&] { return presence_->HasVideoDevice(); }, 5000));
    EXPECT_TRUE(facade_->HasVideoDevice());
}

}  // namespace
