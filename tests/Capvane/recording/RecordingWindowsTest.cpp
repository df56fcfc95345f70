// The small windows around a recording on their own: the countdown's ticks, the recording bar
// against a stand-in for the main window with an injected clock, and the exit question.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/WarningExitWindowWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/FlashStartRecWnd.h"
#include "recording/MediaControl.h"
#include "settings/SettingsStore.h"
#include "ui/COptionUI.h"

namespace {

using apptest::WaitFor;

class RecordingWindowsTest : public apptest::TempHomeTest {};

TEST_F(RecordingWindowsTest, CountdownCountsThreeTicksAsTheSettingSaysAtEachTick) {
    const struct {
        const char* setting;
        const char* afterFirstTick;  // the setting changed after the first tick, or nullptr
        std::vector<int> shown;      // the number at the start and after the first two ticks
    } cases[] = {
        {"0", nullptr, {1, 2, 3}}, {"1", nullptr, {3, 2, 1}},
        {"", nullptr, {3, 2, 1}},  // anything but "0" counts down
        {"1", "0", {3, 2, 3}},     {"0", "1", {1, 2, 1}},
    };
    for (const auto& c : cases) {
        SettingsStore().SetCountdown(c.setting);
        FlashStartRecWnd countdown;
        ASSERT_TRUE(countdown.Create(nullptr, QString(), ui::UI_WNDSTYLE_DIALOG));
        EXPECT_TRUE(countdown.HasTimer(FlashStartRecWnd::kTimerTick));
        std::vector<int> shown;
        int closedAt = 0;
        for (int tick = 1; tick <= 4 && !closedAt; ++tick) {
            if (tick <= 3)
                shown.push_back(countdown.FindControl("flashtickcount").GetText().toInt());
            countdown.DispatchMessage(ui::WM_TIMER, FlashStartRecWnd::kTimerTick, 0);
            if (tick == 1 && c.afterFirstTick) SettingsStore().SetCountdown(c.afterFirstTick);
            // Closing takes the handle at once: nothing posted reaches it any more.
            if (!platform::PostMessage(countdown.GetHWND(), ui::WM_USER, 0, 0)) closedAt = tick;
        }
        EXPECT_EQ(shown, c.shown) << c.setting;
        EXPECT_EQ(closedAt, 3) << c.setting;
    }
}

// The main window as the bar sees it, with a clock of its own.
class FakeControls : public RecordingControls {
  public:
    int RecordState() const override { return state; }
    std::int64_t RecordedMs() const override { return ms; }
    void PauseActive() override { calls.push_back("pause"), state = kPaused; }
    void ResumeActive() override { calls.push_back("resume"), state = kRecording; }
    void StopActive(bool showList) override {
        calls.push_back(showList ? "stop+list" : "stop");
        state = kIdle;
        if (onStop) onStop();
    }
    int state = kRecording;
    std::int64_t ms = 0;
    std::vector<std::string> calls;
    std::function<void()> onStop;
};

TEST_F(RecordingWindowsTest, BarShowsTheRecordedTimeAndActsOnTheRecording) {
    FakeControls controls;
    QPointer<MediaControl> bar = new MediaControl(controls);
    ASSERT_TRUE(bar->Open());
    ASSERT_TRUE(bar->Working());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bar->windowFlags() & Qt::WindowStaysOnTopHint);
    const struct {
        std::int64_t ms;
        const char* text;
    } times[] = {{0, "录制时长 0:00:00"},
                 {59'999, "录制时长 0:00:59"},
                 {3'725'000, "录制时长 1:02:05"},
                 {360'000'000, "录制时长 100:00:00"}};
    for (const auto& t : times) {
        controls.ms = t.ms;
        bar->DispatchMessage(ui::WM_TIMER, MediaControl::kTimerPeriod, 0);
        EXPECT_EQ(bar->FindControl("mclblperiod").GetText(), QString::fromUtf8(t.text));
    }

    // Pinned, the bar shows for good, whatever the pointer does.
    bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->HasTimer(MediaControl::kTimerHover));
    auto click = [&](const char* name) {
        QWidget* w = bar->FindControl(name).Widget();
        ASSERT_TRUE(w && w->isVisible()) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    };
    click("mcbtnpause");
    // The owner posts the refresh after its state changed.
    bar->DispatchMessage(MediaControl::kMsgRefresh, 0, 0);
    EXPECT_FALSE(bar->FindControl("mcbtnpause").IsVisible());
    EXPECT_TRUE(bar->FindControl("mcbtnplay").IsVisible());
    click("mcbtnplay");
    // Without the message the one-second tick notices the change.
    bar->DispatchMessage(ui::WM_TIMER, MediaControl::kTimerPeriod, 0);
    EXPECT_TRUE(bar->FindControl("mcbtnpause").IsVisible());
    click("minbtnsss");
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(bar->HasTimer(MediaControl::kTimerHover));
    bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    // The stop ends the recording and the bar.
    click("mcbtnstop");
    EXPECT_EQ(controls.calls, (std::vector<std::string>{"pause", "resume", "stop+list"}));
    ASSERT_TRUE(WaitFor([&] { return bar.isNull(); }, 2000));
}

TEST_F(RecordingWindowsTest, BarClosedByItsOwnButtonIsGoneForItsOwner) {
    FakeControls controls;
    QPointer<MediaControl> bar = new MediaControl(controls);
    ASSERT_TRUE(bar->Open());
    bar->DispatchMessage(MediaControl::kMsgPin, 0, ui::WM_LBUTTONDBLCLK);
    QWidget* close = bar->FindControl("mcclose").Widget();
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    ASSERT_TRUE(WaitFor([&] { return bar.isNull(); }, 2000));
    EXPECT_TRUE(controls.calls.empty());
}

TEST_F(RecordingWindowsTest, ExitQuestionStoresTheChoiceAndOnlyOkConfirms) {
    const struct {
        const char* stored;  // EXITOPTION before
        const char* clicks;  // controls clicked in turn, then the way out
        int result;
        const char* option;    // EXITOPTION after
        const char* showExit;  // SHOWEXIT after
    } cases[] = {
        {"0", "radio3 btnok", WarningExitWindowWnd::kResultOk, "1", "1"},
        {"1", "radio2 btnok", WarningExitWindowWnd::kResultOk, "0", "1"},
        {"1", "btnok", WarningExitWindowWnd::kResultOk, "1", "1"},
        // A choice is stored at once, even when the question is then cancelled.
        {"0", "radio3 exitbtnclose", ui::IDCANCEL, "1", "1"},
        {"0", "btnnoshow wm-close", ui::IDCANCEL, "0", "0"},
        {"1", "btnnoshow escape", ui::IDCANCEL, "1", "0"},
    };
    for (const auto& c : cases) {
        SettingsStore settings;
        settings.SetExitOption(c.stored);
        settings.SetShowExit(true);
        WarningExitWindowWnd question;
        ASSERT_TRUE(question.Create(nullptr, "提示", ui::UI_WNDSTYLE_DIALOG));
        EXPECT_EQ(question.FindControl<ui::COptionUI>("radio2").IsSelected(),
                  std::string(c.stored) == "0");
        EXPECT_EQ(question.FindControl<ui::COptionUI>("radio3").IsSelected(),
                  std::string(c.stored) == "1");
        const QStringList clicks = QString(c.clicks).split(' ');
        QTimer::singleShot(0, [&] {
            for (const QString& name : clicks) {
                if (name == "wm-close") {
                    question.close();
                } else if (name == "escape") {
                    QTest::keyClick(&question, Qt::Key_Escape);
                } else {
                    QWidget* w = question.FindControl(name).Widget();
                    ASSERT_NE(w, nullptr);
                    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
                    if (name == "btnnoshow") {
                        EXPECT_FALSE(w->isEnabled());
                        EXPECT_EQ(question.FindControl(name).GetAttribute("bkcolor"), "#62626c");
                    }
                }
            }
        });
        EXPECT_EQ(question.ShowModal(), c.result) << c.clicks;
        EXPECT_EQ(settings.GetExitOption(), c.option) << c.clicks;
        EXPECT_EQ(platform::IniFile(settings.FileName()).Read("COMMON", "SHOWEXIT", "1"),
                  c.showExit)
            << c.clicks;
    }
}

}  // namespace
