// Scheduled recording as the user meets it: tasks made on the schedule page with clicks, the
// scheduler firing them on the real clock, the real engine and ffmpeg recording into the save
// folder, and the files checked by ffprobe.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "ScreenPictures.h"
#include "app/MainMenus.h"
#include "app/ModePages.h"
#include "desktop/OptionsWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/CDrRecordingSetting.h"
#include "schedule/ScheduleEditor.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CDateTimeUI.h"
#include "ui/CListUI.h"
#include "ui/X11Window.h"

namespace {

using apptest::WaitFor;

// Puts a task into the editor: name, start and end (local times), mode and sound.
void Fill(ui::WindowImplBase& w, const QString& name, const QDateTime& start, const QDateTime& end,
          const char* mode, const char* audio) {
    w.FindControl("optsctitle").SetText(name);
    auto set = [&w](const char* date, const char* const combos[3], const QDateTime& t) {
        w.FindControl<ui::CDateTimeUI>(date).SetTime(t);
        const int parts[] = {t.time().hour(), t.time().minute(), t.time().second()};
        for (int i = 0; i < 3; ++i)
            w.FindControl<ui::CComboUI>(combos[i]).SelectItem(parts[i], false);
    };
    static const char* const kStart[] = {"pgoptcombostarttimehour", "pgoptcombostarttimemin",
                                         "pgoptcombostarttimesecond"};
    static const char* const kEnd[] = {"pgoptcomboendtimehour", "pgoptcomboendtimemin",
                                       "pgoptcomboendtimesecond"};
    set("optscdtstart", kStart, start);
    set("optscdtend", kEnd, end);
    for (const auto& [combo, text] :
         {std::pair{"optsccomborectype", mode}, std::pair{"optsccomboaudiosource", audio}}) {
        auto c = w.FindControl<ui::CComboUI>(combo);
        c.SelectItem(c.FindItem(QString::fromUtf8(text)), false);
    }
}

class ScheduleE2E : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        OpenWindow();
        if (!window_) return;
        Click("gbtnschedule");
        ASSERT_EQ(window_->CurrentPage(), ModePages::kSchedule);
    }
    // Creates the task with the page's button; the answer box's text.
    QString Create(const QString& name, const QDateTime& start, const QDateTime& end,
                   const char* mode, const char* audio) {
        apptest::MessageCatcher messages;
        Fill(*window_, name, start, end, mode, audio);
        Click("pgscbtncreate");
        WaitFor([&] { return !messages.Texts().isEmpty(); }, 5000);
        return messages.Texts().value(0);
    }
    int Rows() { return window_->FindControl<ui::CListUI>("List_recordsschedule").GetCount(); }
    // The status text of the first row of `w`'s list.
    static QString FirstStatus(ui::WindowImplBase& w) {
        QWidget* row = w.FindControl<ui::CListUI>("List_recordsschedule").GetItemAt(0).Widget();
        QWidget* status = row ? row->findChild<QWidget*>("optscitemstatus") : nullptr;
        return status ? status->property("text").toString() : QString();
    }
    // Waits for `count` finished recordings in the save folder.
    bool WaitFiles(std::size_t count, int ms) {
        return WaitFor(
            [&] {
                return apptest::FilesIn(saveFolder_).size() >= count && !window_->IsRecording() &&
                       !window_->IsBusy();
            },
            ms);
    }
};

TEST_F(ScheduleE2E, ATaskAFewSecondsAheadRecordsItsLength) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(3), end = now.addSecs(7);
    EXPECT_EQ(Create("三秒后", start, end, "全屏模式", "全部"),
              "计划创建成功，\n录制过程中请保持设备开启状态");
    ASSERT_EQ(Rows(), 1);
    // Saved before the answer: the file holds the task.
    EXPECT_EQ(std::filesystem::file_size(platform::ProgramHomeFile("schedule.data")), 577u);

    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    EXPECT_TRUE(window_->IsScheduleRunning());
    EXPECT_NE(window_->RecordingBar(), nullptr);
    EXPECT_EQ(window_->FindControl<ui::CListUI>("List_recordsschedule")
                  .GetItemAt(0)
                  .Widget()
                  ->findChild<QWidget*>("optscitemstatus")
                  ->property("text")
                  .toString(),
              "启动");
    ASSERT_TRUE(WaitFiles(1, 30000));
    EXPECT_FALSE(window_->IsScheduleRunning());
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = saveFolder_ + "/" + files[0];
    EXPECT_EQ(apptest::StreamKinds(file), (std::vector<std::string>{"video", "audio"}));
    EXPECT_NEAR(testtools::Duration(file), 4.0, 1.0);
}

TEST_F(ScheduleE2E, BackToBackTasksGiveTwoFilesAndARemovedOneNone) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime t0 = now.addSecs(4);
    ASSERT_EQ(Create("第一", t0, t0.addSecs(4), "全屏模式", "系统声音").left(6), "计划创建成功");
    ASSERT_EQ(Create("第二", t0.addSecs(4), t0.addSecs(8), "全屏模式", "静音").left(6),
              "计划创建成功");
    ASSERT_EQ(Create("删掉", t0.addSecs(8), t0.addSecs(10), "全屏模式", "全部").left(6),
              "计划创建成功");
    ASSERT_EQ(Rows(), 3);
    // The row's own delete button.
    QWidget* del = window_->FindControl<ui::CListUI>("List_recordsschedule")
                       .GetItemAt(2)
                       .Widget()
                       ->findChild<QWidget*>("optscitembtndel");
    ASSERT_NE(del, nullptr);
    QTest::mouseClick(del, Qt::LeftButton, {}, del->rect().center());
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(std::filesystem::file_size(platform::ProgramHomeFile("schedule.data")), 2 * 577u);

    ASSERT_TRUE(WaitFiles(2, 40000));
    // Past the removed task's time: nothing more starts.
    const QDateTime after = t0.addSecs(11);
    WaitFor([&] { return QDateTime::currentDateTime() > after; }, 15000);
    EXPECT_FALSE(window_->IsRecording());
    auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());
    const std::string first = saveFolder_ + "/" + files[0], second = saveFolder_ + "/" + files[1];
    EXPECT_EQ(apptest::StreamKinds(first), (std::vector<std::string>{"video", "audio"}));
    EXPECT_EQ(apptest::StreamKinds(second), std::vector<std::string>{"video"});  // 静音
    EXPECT_NEAR(testtools::Duration(first), 4.0, 1.0);
    // The second starts when the first file is saved, for what is left of its time.
    EXPECT_GT(testtools::Duration(second), 1.5);
    EXPECT_LT(testtools::Duration(second), 5.0);
}

// A task that cannot start (a camera task on a machine without a camera) says why, and the next
// task still records.
TEST_F(ScheduleE2E, ATaskThatCannotStartSaysSoAndTheNextOneRecords) {
    if (window_->Facade()->HasVideoDevice()) GTEST_SKIP() << "this machine has a camera";
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(3);
    ASSERT_EQ(Create("摄像头", t0, t0.addSecs(2), "录像模式", "全部").left(6), "计划创建成功");
    ASSERT_EQ(Create("之后", t0.addSecs(3), t0.addSecs(6), "全屏模式", "静音").left(6),
              "计划创建成功");
    apptest::MessageCatcher messages;
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 15000));
    EXPECT_EQ(messages.Texts()[0], "没有摄像头");
    EXPECT_FALSE(window_->IsScheduleRunning());
    ASSERT_TRUE(WaitFiles(1, 30000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(apptest::StreamKinds(saveFolder_ + "/" + files[0]),
              std::vector<std::string>{"video"});
}

// The options window's schedule tab, open while a task starts and records, shows that task
// "启动" (selected) and "正常" again once its file is closed, like the page.
TEST_F(ScheduleE2E, TheOptionsTabMarksTheTaskThatRecords) {
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(3);
    ASSERT_EQ(Create("设置里看", t0, t0.addSecs(3), "全屏模式", "静音").left(6), "计划创建成功");
    QString before, during, after;
    int selected = -1;
    bool ended = false;
    apptest::WhenShown<OptionsWnd> act([&](OptionsWnd& options) {
        options.SelectTab(1);
        before = FirstStatus(options);
        WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000);
        during = FirstStatus(options);
        selected = options.FindControl<ui::CListUI>("List_recordsschedule").GetCurSel();
        // Back once the file is closed.
        WaitFor([&] { return FirstStatus(options) == "正常"; }, 30000);
        after = FirstStatus(options);
        ended = !window_->IsRecording() && !window_->IsScheduleRunning();
        options.TryClose();
    });
    MainMenus::OpenOptions(*window_, false);
    ASSERT_TRUE(act.Done());
    EXPECT_EQ(before, "正常");
    EXPECT_EQ(during, "启动");
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(after, "正常");
    EXPECT_TRUE(ended);
    EXPECT_EQ(FirstStatus(*window_), "正常");
    ASSERT_TRUE(WaitFiles(1, 30000));
}

// A region task planned over a region whose frame is gone again, with the main window over it:
// at its start the frame comes back from the stored text, and the first recorded frame is the
// selection's own pixels, four colours meeting in it, with nothing of ours.
TEST_F(ScheduleE2E, ARegionTaskRecordsTheSelectionWithNothingOfOursInTheFirstFrame) {
    SettingsStore().SetShowMouse(false);
    apptest::Xdotool({"mousemove", "1910", "1070"});  // no bar called up by the pointer
    const QSize root = ui::x11::RootSize();
    const QPoint middle(root.width() / 2, root.height() / 2);
    QImage desktop(root, QImage::Format_RGB32);
    const QColor colours[] = {QColor(230, 0, 0), QColor(0, 200, 0), QColor(0, 0, 230),
                              QColor(230, 230, 0)};
    for (int y = 0; y < root.height(); ++y)
        for (int x = 0; x < root.width(); ++x)
            desktop.setPixelColor(x, y, colours[(x >= middle.x()) + 2 * (y >= middle.y())]);
    apptest::RootPicture picture(desktop);
    // Even offsets and sizes: the colours' borders fall between the encoder's 2×2 blocks.
    const QRect selection(middle - QPoint(400, 250), QSize(800, 500));
    window_->Region().CreateRegionFrame(
        {selection.x(), selection.y(), selection.width(), selection.height()});
    ASSERT_TRUE(window_->Region().HasFrame());
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(4);
    ASSERT_EQ(Create("区域", t0, t0.addSecs(3), "区域模式", "静音").left(6), "计划创建成功");
    window_->Region().CloseFrame();
    window_->ShowWindow(true, true);
    ASSERT_TRUE(WaitFor([&] { return !ui::x11::IsOffScreen(window_->winId()); }, 3000));
    ASSERT_TRUE(ui::x11::DeviceGeometry(window_.get()).intersects(selection));

    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    ASSERT_TRUE(WaitFiles(1, 30000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const QImage first = apptest::Picture(saveFolder_ + "/" + files[0]);
    ASSERT_EQ(first.size(), selection.size());
    int other = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            other += !apptest::Near(first.pixelColor(x, y),
                                    desktop.pixelColor(selection.topLeft() + QPoint(x, y)), 90);
    EXPECT_EQ(other, 0);
}

}  // namespace
