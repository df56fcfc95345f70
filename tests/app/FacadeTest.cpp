// The recording facade over an engine with listed devices (no recorder runs): what it hands the
// engine, what it reports, and that it refuses what cannot be done.

#include <gtest/gtest.h>

#include <memory>

#include "AppServices.h"
#include "AppTestSupport.h"
#include "CDrRecordingSetting.h"
#include "EngineHost.h"
#include "RecordingOwner.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecorderCommand.h"

namespace {

class FakeOwner : public RecordingOwner {
  public:
    bool IsScheduleRunning() const override { return schedule; }
    void ClearScheduleRunning() override { schedule = false; }
    ThreadPipes* PipeReader() const override { return nullptr; }
    void EndByTime() override {}
    void OnRecordingStarted(int, int) override {}
    void OnRecordingStopped(int) override {}
    void OnRecorderFailed(const std::string&) override {}
    bool schedule = false;
};

class FacadeTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // The backend lists no devices, so any call that needs a microphone fails, while the
        // facade and engine code still runs.
        host_ = std::make_unique<EngineHost>([] {
            return std::make_unique<engine::RecordingSetting>(
                engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
                std::make_unique<engine::NoDeviceBackend>());
        });
        facade_ = std::make_unique<CDrRecordingSetting>(owner_, host_.get());
        ASSERT_TRUE(facade_->Create(nullptr, QString(), ui::UI_WNDSTYLE_CHILD));
    }
    void TearDown() override {
        // The facade holds the host only by raw pointer, so the facade is destroyed first.
        facade_.reset();
        host_.reset();
        TempHomeTest::TearDown();
    }
    std::string Diagnostic() {
        // Call runs the lambda against the engine and hands back its result.
        return host_->Call([](engine::RecordingSetting& rec) { return rec.DiagnosticText(); });
    }

    FakeOwner owner_;
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<CDrRecordingSetting> facade_;
};

TEST_F(FacadeTest, SoundLevelsBecomeReductions) {
    EXPECT_EQ(facade_->AddVoiceInput(true, false, 100, 0), engine::kOk);
    // The whole diagnostic text is printed when the substring is missing.
    EXPECT_NE(Diagnostic().find("volumeReduceSystem=0;volumeReduceMicrophone=100"),
              std::string::npos)
        << Diagnostic();
}

TEST_F(FacadeTest, EngineFailuresAreReportedAndNamed) {
    // Counting from the current total stops reports sent by earlier tests in this process from
    // affecting the check.
    const int before = AppServices::Instance().ErrorReportsSent();
    // No microphone on this engine: nothing to record.
    EXPECT_EQ(facade_->AddVoiceInput(false, true, 50, 50), engine::kNoAudioInput);
    // The missing microphone counts one report; the watermark refusal below counts none, so the
    // total stays at before + 1.
    EXPECT_EQ(AppServices::Instance().ErrorReportsSent(), before + 1);
    // A watermark without its text fails without a report.
    EXPECT_EQ(facade_->AddWatermark(1, 0, nullptr), engine::kWatermarkWithoutText);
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
    // Each code must give exactly its listed text; kNoAudioInput has none listed, so its text must
    // be empty.
    for (const auto& n : names) EXPECT_EQ(CDrRecordingSetting::ErrorText(n.code), n.text);
}

TEST_F(FacadeTest, NothingToPauseOrStopWithoutARecording) {
    // With no recording, pausing answers 0 and stopping answers -1, and neither state flag turns
    // on.
    EXPECT_EQ(facade_->PauseRecording(1), 0);
    EXPECT_FALSE(facade_->IsPaused());
    EXPECT_EQ(facade_->StopRecording(), -1);
    EXPECT_FALSE(facade_->IsRecording());
    EXPECT_EQ(facade_->ElapsedMs(), 0);
}

}  // namespace
