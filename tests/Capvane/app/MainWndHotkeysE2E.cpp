// The main window driven by its global shortcuts, pressed with xdotool on the test display, with
// the real engine and ffmpeg: a recording made, paused, resumed and stopped without a click, a
// start under way that takes no second one, pages with nothing to start, and showing or hiding
// the window under a window manager.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "app/MainWnd.h"
#include "desktop/MainTray.h"
#include "recording/CDrRecordingSetting.h"

namespace {

using apptest::WaitFor;
using apptest::Xdotool;

class MainWndHotkeysE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    void FullScreenPage() {
        window_->SelectPage(2);
        Choose("fscombosysaudio", "关闭");
    }
    // Recorders this process still runs.
    static int RecorderChildren() {
        char command[64];
        std::snprintf(command, sizeof command, "pgrep -c -P %d ffmpeg", int(::getpid()));
        FILE* p = ::popen(command, "r");
        int count = 0;
        if (p) {
            if (std::fscanf(p, "%d", &count) != 1) count = 0;
            ::pclose(p);
        }
        return count;
    }
};

// Alt+S starts, pauses and resumes (NumLock on or off), Alt+H stops: one file, as long as the
// time the recording was active.
TEST_F(MainWndHotkeysE2E, RecordsPausesResumesAndStopsWithoutAClick) {
    apptest::MessageCatcher messages;
    FullScreenPage();
    ASSERT_TRUE(Xdotool({"key", "alt+s"}));
    ASSERT_TRUE(WaitState(MainWnd::kRecording)) << messages.Texts().join("; ").toStdString();
    EXPECT_TRUE(window_->Tray()->Icon().IsCreated());
    QTest::qWait(1500);
    ASSERT_TRUE(Xdotool({"key", "alt+s"}));
    ASSERT_TRUE(WaitState(MainWnd::kPaused));
    QTest::qWait(2000);
    ASSERT_TRUE(Xdotool({"key", "Num_Lock", "alt+s", "Num_Lock"}));
    ASSERT_TRUE(WaitState(MainWnd::kRecording));
    QTest::qWait(1500);
    ASSERT_TRUE(Xdotool({"key", "alt+h"}));
    // The recorded time stands still from the stop until the file is saved.
    ASSERT_TRUE(WaitState(MainWnd::kIdle));
    const double active = window_->Facade()->ElapsedMs() / 1000.0;
    ASSERT_TRUE(WaitSaved());
    EXPECT_FALSE(window_->Tray()->Icon().IsCreated());

    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const double seconds = testtools::Duration(saveFolder_ + "/" + files[0]);
    EXPECT_GT(active, 2.5);
    // Within a second: the two-second pause is not in the file, and neither span is lost (the
    // spans' own precision is the engine's, tested there).
    EXPECT_LT(std::abs(seconds - active), 1.0) << seconds << " s file, " << active << " s active";
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("; ").toStdString();
}

// While the engine is still starting the recorder, Alt+S asks for nothing more and Alt+H ends
// the recording as soon as it runs.
TEST_F(MainWndHotkeysE2E, DuringAStartPlayChangesNothingAndStopLeavesNothingRunning) {
    apptest::MessageCatcher messages;
    FullScreenPage();
    apptest::EngineLatch latch;
    latch.Hold(*host_);
    ASSERT_TRUE(Xdotool({"key", "alt+s"}));
    ASSERT_TRUE(WaitFor([&] { return window_->IsStarting(); }, 5000));
    ASSERT_TRUE(Xdotool({"key", "alt+s"}));
    QTest::qWait(300);
    EXPECT_TRUE(window_->IsStarting());
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    ASSERT_TRUE(Xdotool({"key", "alt+h"}));
    QTest::qWait(300);
    latch.Open();
    ASSERT_TRUE(WaitSaved());
    QTest::qWait(500);
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    EXPECT_FALSE(window_->Facade()->IsRecording());
    EXPECT_EQ(RecorderChildren(), 0);
    EXPECT_FALSE(window_->Tray()->Icon().IsCreated());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("; ").toStdString();
    EXPECT_FALSE(latch.TimedOut());
}

TEST_F(MainWndHotkeysE2E, PlayOnTheHomeAndSchedulePagesDoesNothing) {
    apptest::MessageCatcher messages;
    for (int page : {0, 6}) {
        window_->SelectPage(page);
        ASSERT_TRUE(Xdotool({"key", "alt+s"}));
        QTest::qWait(500);
        EXPECT_FALSE(window_->IsStarting()) << page;
        EXPECT_EQ(window_->RecordState(), MainWnd::kIdle) << page;
    }
    EXPECT_TRUE(messages.Texts().isEmpty());
    EXPECT_TRUE(apptest::FilesIn(saveFolder_).empty());
}

// Alt+M under a window manager: a shown window hides, a hidden one shows, a minimised one is
// restored.
TEST_F(MainWndHotkeysE2E, ShowMainHidesShowsAndRestores) {
    apptest::DesktopProgram openbox(apptest::DesktopProgram::Kind::kWindowManager);
    ASSERT_TRUE(openbox.Started());
    window_->ShowMainWindow();
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }, 5000));
    ASSERT_TRUE(Xdotool({"key", "alt+m"}));
    EXPECT_TRUE(WaitFor([&] { return !window_->isVisible(); }, 5000));
    ASSERT_TRUE(Xdotool({"key", "alt+m"}));
    EXPECT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }, 5000));
    window_->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return window_->isMinimized(); }, 5000));
    ASSERT_TRUE(Xdotool({"key", "alt+m"}));
    EXPECT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }, 5000));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

}  // namespace
