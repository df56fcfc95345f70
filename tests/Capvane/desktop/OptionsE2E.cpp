// Options take effect at once: a text watermark chosen in the dialog (opened from a page's setup
// button) is in the corner of the very next recording, seen by its pixels.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "app/MainWnd.h"
#include "desktop/OptionsWnd.h"
#include "recording/EngineHost.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"

namespace {

using apptest::WaitFor;

constexpr int kWidth = 1920, kHeight = 1080;

// The last frame of a recording as RGB bytes, at the screen's size; empty when unreadable.
std::string LastFrame(const std::string& file, const std::string& rgbFile) {
    testtools::RunTool("ffmpeg",
                       {"-v", "error", "-y", "-sseof", "-0.3", "-i", file, "-frames:v", "1", "-s",
                        "1920x1080", "-f", "rawvideo", "-pix_fmt", "rgb24", rgbFile});
    std::string rgb = testsupport::ReadFile(rgbFile);
    if (rgb.size() != size_t(kWidth) * kHeight * 3) rgb.clear();
    return rgb;
}

// Pixels of the watermark's colour (yellow) in a rectangle of the frame.
int YellowIn(const std::string& rgb, int x0, int y0, int w, int h) {
    int count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const auto* p =
                reinterpret_cast<const unsigned char*>(&rgb[(size_t(y) * kWidth + x) * 3]);
            if (p[0] > 180 && p[1] > 180 && p[2] < 90) ++count;
        }
    return count;
}

class OptionsE2E : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
    }
    void TearDown() override {
        if (g_haveDisplay) TempHomeTest::TearDown();
    }
};

TEST_F(OptionsE2E, ATextWatermarkChosenInTheDialogIsInTheNextRecordingsCorner) {
    {
        EngineHost host;
        MainWnd window(&host);
        ASSERT_TRUE(window.Create(nullptr, "Quillo录屏软件"));
        window.ShowWindow(true, true);
        window.SelectPage(2);
        auto sound = window.FindControl<ui::CComboUI>("fscombosysaudio");
        sound.SelectItem(sound.FindItem("关闭"));

        apptest::WhenShown<OptionsWnd> choose([](OptionsWnd& dialog) {
            dialog.FindControl<ui::COptionUI>("optradiowordwatermarktext").Selected(true);
            dialog.FindControl("opteditwatermarktext").SetText("WMWMWM");
            dialog.FindControl<ui::COptionUI>("optradiowmposrightbottom").Selected(true);
            dialog.TryClose();
        });
        QWidget* setup = window.FindControl("fsbtnsetup").Widget();
        QTest::mouseClick(setup, Qt::LeftButton, {}, setup->rect().center());
        ASSERT_TRUE(choose.Done());

        QWidget* record = window.FindControl("fsbtnrec").Widget();
        QTest::mouseClick(record, Qt::LeftButton, {}, record->rect().center());
        ASSERT_TRUE(WaitFor([&] { return window.RecordState() == MainWnd::kRecording; }, 15000));
        QTest::qWait(1500);
        window.StopActive(false);
        ASSERT_TRUE(WaitFor([&] { return !window.IsRecording() && !window.IsBusy(); }, 20000));
        window.Shutdown();
    }
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string frame = LastFrame(saveFolder_ + "/" + files[0], root_ + "/frame.rgb");
    ASSERT_FALSE(frame.empty());
    // Six letters of 24 px at the right edge, 48 px high at the bottom; nothing at the top left.
    EXPECT_GT(YellowIn(frame, kWidth - 6 * 24, kHeight - 48, 6 * 24, 48), 200);
    EXPECT_EQ(YellowIn(frame, 0, 0, 6 * 24, 48), 0);
}

// On the X display the shortcuts are key grabs, and the tab says how to set them.
TEST_F(OptionsE2E, OnX11TheShortcutsTabTellsHowToSetThem) {
    OptionsWnd dialog(nullptr);
    ASSERT_TRUE(dialog.Create(nullptr, "设置", ui::UI_WNDSTYLE_DIALOG));
    dialog.ShowWindow();
    EXPECT_EQ(dialog.FindControl("optlblshortcuthint").GetText(),
              "按键请使用字母或数字；在任何程序中按下都有效。");
}

}  // namespace
