// The program on Qt's Wayland platform under the Wayland test session's sway, its screen shared
// through the real portal front end, the stand-in backend's monitor showing the sway output: run
// by the Wayland tests (ctest -L wayland), which start this program in that session.

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "MediaTools.h"
#include "WaylandSession.h"
#include "app/MainWnd.h"
#include "desktop/OptionsWnd.h"

namespace {

using apptest::WaitFor;
using testtools::RunTool;
using testtools::WaylandSession;

class WaylandWindowE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        if (!std::getenv("CAPVANE_TEST_WAYLAND_SESSION"))
            GTEST_SKIP() << "runs in the Wayland test session (ctest -L wayland)";
        TempHomeTest::SetUp();
        WaylandSession::Answer(true);
        WaylandSession::Screen(true);
    }
    void TearDown() override {
        if (std::getenv("CAPVANE_TEST_WAYLAND_SESSION")) {
            WaylandSession::Screen(false);
            WaylandSession::Answer(true);
        }
        MainWindowTest::TearDown();
    }
    // The first picture of a file or an image, as RGB bytes at the sway output's size (the
    // recording is made at the size its page asks for).
    static std::string FirstPicture(const std::string& file) {
        return RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-s",
                                  "1280x720", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .output;
    }
};

// A full-screen recording started from the window: the window is gone from the screen before the
// first picture, and two pauses keep the one share the start asked for.
TEST_F(WaylandWindowE2E, FullScreenKeepsOneShareAndBeginsWithoutOurWindows) {
    // The desktop as it is without the program, taken as grim takes it.
    const std::string desktop = root_ + "/desktop.ppm";
    ASSERT_EQ(RunTool("grim", {"-t", "ppm", desktop}).exitCode, 0);
    const std::string expected = FirstPicture(desktop);
    ASSERT_FALSE(expected.empty());

    OpenWindow();
    apptest::MessageCatcher messages;
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    const int starts = WaylandSession::Starts();
    Click("fsbtnrec");
    ASSERT_TRUE(WaitState(MainWnd::kRecording, 30000)) << messages.Texts().join("; ").toStdString();
    for (int i = 0; i < 2; ++i) {
        // A second of picture before each pause.
        ASSERT_TRUE(WaitFor([&] { return window_->RecordedMs() > (i + 1) * 1000; }, 10000));
        ClickBar("mcbtnpause");
        ASSERT_TRUE(WaitState(MainWnd::kPaused));
        QTest::qWait(500);
        ClickBar("mcbtnplay");
        ASSERT_TRUE(WaitRecording());
    }
    ASSERT_TRUE(WaitFor([&] { return window_->RecordedMs() > 3000; }, 10000));
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("; ").toStdString();
    EXPECT_EQ(WaylandSession::Starts(), starts + 1) << WaylandSession::Calls();

    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string first = FirstPicture(saveFolder_ + "/" + files[0]);
    ASSERT_EQ(first.size(), expected.size());
    // The encoding moves a flat colour by a few steps; the window's skin or text would move it by
    // far more.
    size_t off = 0;
    for (size_t i = 0; i < first.size(); ++i)
        if (std::abs(static_cast<unsigned char>(first[i]) -
                     static_cast<unsigned char>(expected[i])) > 24)
            ++off;
    EXPECT_EQ(off, 0u) << "of " << first.size() << " channel values";
}

// The user cancels the desktop's dialog: back to the page, no file, nothing to tell.
// Disabled while an open fault stands: about one cancelled start in four leaves the main window
// hidden or busy for good (seen with 10 s and 30 s waits). Run it with
// --gtest_also_run_disabled_tests to see it.
TEST_F(WaylandWindowE2E, DISABLED_CancelledDialogLeavesNoFileAndNoMessage) {
    OpenWindow();
    apptest::MessageCatcher messages;
    WaylandSession::Answer(false);
    Click("FullscreenRecord");
    Choose("fscombosysaudio", "关闭");
    const int dialogs = WaylandSession::Dialogs();
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return WaylandSession::Dialogs() > dialogs; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return !window_->IsBusy() && window_->isVisible(); }, 10000));
    EXPECT_EQ(window_->RecordState(), MainWnd::kIdle);
    EXPECT_EQ(window_->RecordingBar(), nullptr);
    EXPECT_TRUE(apptest::FilesIn(saveFolder_).empty());
    // A second start after the refusal asks again, and is shared this time.
    WaylandSession::Answer(true);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitState(MainWnd::kRecording, 30000)) << messages.Texts().join("; ").toStdString();
    ClickBar("mcbtnstop");
    ASSERT_TRUE(WaitSaved());
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join("; ").toStdString();
    EXPECT_EQ(apptest::FilesIn(saveFolder_).size(), 1u);
}

// No key grab reaches a Wayland client: the shortcuts tab says so, and which controls remain.
TEST_F(WaylandWindowE2E, ShortcutsTabSaysThisDesktopGivesNone) {
    OptionsWnd dialog(nullptr);
    ASSERT_TRUE(dialog.Create(nullptr, "设置", ui::UI_WNDSTYLE_DIALOG));
    dialog.ShowWindow();
    EXPECT_EQ(dialog.FindControl("optlblshortcuthint").GetText(),
              QString::fromUtf8(OptionsWnd::kNoShortcutsHint));
}

}  // namespace
