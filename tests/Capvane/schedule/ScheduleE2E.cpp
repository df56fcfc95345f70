// Scheduled recording as the user meets it: tasks made on the schedule page with clicks, the
// scheduler firing them on the real clock, the real engine and ffmpeg recording into the save
// folder, and the files checked by ffprobe.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "MediaTools.h"
#include "ScheduledTasks.h"
#include "ScreenPictures.h"
#include "app/MainMenus.h"
#include "app/ModePages.h"
#include "app/MsgMessageBox.h"
#include "desktop/OptionsWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "recording/CDrRecordingSetting.h"
#include "recording/FlashStartRecWnd.h"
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

// A region task due while the main window is away (in the tray) records without the window
// ever coming up, not even for a moment before the first frame.
TEST_F(ScheduleE2E, ARegionTaskLeavesAHiddenMainWindowHidden) {
    SettingsStore().SetShowMouse(false);
    window_->Region().CreateRegionFrame({200, 150, 640, 360});
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(3);
    ASSERT_EQ(Create("托盘", t0, t0.addSecs(2), "区域模式", "静音").left(6), "计划创建成功");
    window_->Region().CloseFrame();
    window_->ShowWindow(false);
    ASSERT_TRUE(WaitFor([&] { return ui::x11::IsOffScreen(window_->winId()); }, 3000));
    apptest::MapWatch shown(static_cast<std::uint32_t>(window_->winId()));
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    EXPECT_FALSE(shown.Mapped());
    ASSERT_TRUE(WaitFiles(1, 30000));
}

// A task due while the region selector holds the keyboard and the pointer waits for it: nothing
// starts under the selector, and once the choice is given up the task records what is left of
// its time with nothing of ours in its picture.
TEST_F(ScheduleE2E, ATaskDueWhileARegionIsChosenWaitsForTheSelector) {
    SettingsStore().SetShowMouse(false);
    const QColor desktop(20, 160, 170);
    apptest::RootPicture picture(desktop);
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(3);
    ASSERT_EQ(Create("等选区", t0, t0.addSecs(5), "全屏模式", "静音").left(6), "计划创建成功");
    window_->Region().ShowRegionSelector();
    ASSERT_TRUE(WaitFor([&] { return window_->Region().Selecting(); }, 3000));
    WaitFor([&] { return QDateTime::currentDateTime() > t0.addSecs(1); }, 10000);
    EXPECT_FALSE(window_->IsRecording());
    EXPECT_FALSE(window_->Starter().Busy());
    ASSERT_TRUE(apptest::Xdotool({"key", "Escape"}));
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    ASSERT_TRUE(WaitFiles(1, 30000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = saveFolder_ + "/" + files[0];
    const double seconds = testtools::Duration(file);
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 4.5);
    const QImage first = apptest::Picture(file);
    ASSERT_FALSE(first.isNull());
    int other = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            other += !apptest::Near(first.pixelColor(x, y), desktop);
    EXPECT_EQ(other, 0);
}

// A task records its own length in every mode: the file holds the task's seconds, however long
// the recorder took to its first frames.
struct LengthCase {
    const char* name;
    const char* mode;
    const char* audio;
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.mode; }
};

class ScheduleLengthE2E : public ScheduleE2E, public testing::WithParamInterface<LengthCase> {};

TEST_P(ScheduleLengthE2E, ATaskRecordsItsOwnLength) {
    if (!window_) return;
    window_->Region().CreateRegionFrame({600, 300, 640, 360});
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(3);
    ASSERT_EQ(Create("三秒", t0, t0.addSecs(3), GetParam().mode, GetParam().audio).left(6),
              "计划创建成功");
    ASSERT_TRUE(WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 15000));
    ASSERT_TRUE(WaitFiles(1, 30000));
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(testtools::Duration(saveFolder_ + "/" + files[0]), 3.0, 0.12);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScheduleLengthE2E,
                         testing::Values(LengthCase{"Game", "游戏模式", "静音"},
                                         LengthCase{"FullScreen", "全屏模式", "静音"},
                                         LengthCase{"Region", "区域模式", "静音"},
                                         LengthCase{"Sound", "声音模式", "系统声音"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A task falls due while the user's countdown runs and is dropped for it; that start then comes
// to nothing (given up, or failed before the engine heard of it). The scheduler goes on: the
// next task records.
class DroppedForAStartE2E : public ScheduleE2E, public testing::WithParamInterface<bool> {};

TEST_P(DroppedForAStartE2E, TheNextTaskRecords) {
    if (!window_) return;
    const bool giveUp = GetParam();
    const QDateTime t0 = QDateTime::currentDateTime().addSecs(4);
    ASSERT_EQ(Create("丢下", t0, t0.addSecs(2), "全屏模式", "静音").left(6), "计划创建成功");
    ASSERT_EQ(Create("之后", t0.addSecs(7), t0.addSecs(9), "全屏模式", "静音").left(6),
              "计划创建成功");
    const std::string log = home_ + "/Logs/" + platform::ProgramName() + ".log";
    auto dropped = [&] { return testsupport::ReadFile(log).find("dropped") != std::string::npos; };
    // The countdown's three seconds take in the first task's start.
    ASSERT_TRUE(WaitFor([&] { return QDateTime::currentDateTime() >= t0.addMSecs(-1500); }, 10000));
    bool seen = false;
    apptest::MessageCatcher messages;
    apptest::WhenShown<FlashStartRecWnd> counting([&](FlashStartRecWnd& countdown) {
        seen = WaitFor(dropped, 2500);
        if (giveUp) {
            countdown.Close(ui::IDCANCEL);
        } else {
            // A picture watermark without its picture: the start fails before the engine.
            SettingsStore().SetWatermarkPicFileName("");
            SettingsStore().SetWatermark("2");
        }
    });
    window_->SelectPage(ModePages::kFullScreen);
    Click("fsbtnrec");
    ASSERT_TRUE(WaitFor([&] { return counting.Done() && !window_->Starter().Busy(); }, 10000));
    EXPECT_TRUE(seen);
    if (!giveUp) {
        ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000));
        EXPECT_EQ(messages.Texts()[0], "图片水印读取失败，请先设置");
        SettingsStore().SetWatermark("0");
    }
    EXPECT_FALSE(window_->IsRecording());
    // Before, the scheduler waited on an end that never came: nothing more recorded.
    EXPECT_TRUE(WaitFiles(1, 30000));
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedForAStartE2E, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "CountdownGivenUp" : "StartFailedBeforeTheEngine");
});

// Nobody at the machine: the message about a damaged schedule file, shown at start-up, is still
// open when a full-screen task falls due. The task records its whole time, the box is in none of
// its pictures, and the box is there again once the file is closed.
class UnattendedScheduleE2E : public apptest::MainWindowTest {};

TEST_F(UnattendedScheduleE2E, ABoxLeftOpenStaysOutOfAFullScreenTaskThatRecordsItsWholeTime) {
    SettingsStore().SetShowMouse(false);
    const ScheduleTask task = testsupport::MakeScheduleTask(
        "无人值守", QDateTime::currentSecsSinceEpoch() + 8, 5, "全屏模式", "静音");
    {
        std::ofstream out(platform::ProgramHomeFile("schedule.data"), std::ios::binary);
        out << task.Bytes() << "stray";
    }
    const QColor desktop(20, 160, 170);
    apptest::RootPicture picture(desktop);

    bool boxDuring = true, boxAfter = false, recorded = false, saved = false;
    QString text;
    apptest::WhenShown<MsgMessageBox> unattended([&](MsgMessageBox& box) {
        text = box.FindControl("msglbltext").GetText();
        recorded = WaitFor([&] { return window_->RecordState() == MainWnd::kRecording; }, 20000);
        boxDuring = box.isVisible();
        saved = WaitFor(
            [&] {
                return !apptest::FilesIn(saveFolder_).empty() && !window_->IsRecording() &&
                       !window_->IsBusy();
            },
            30000);
        boxAfter = WaitFor([&] { return box.isVisible(); }, 5000);
        box.Close(ui::IDOK);
    });
    OpenWindow();
    if (!window_) return;
    ASSERT_TRUE(unattended.Done());
    EXPECT_TRUE(text.startsWith("计划任务文件的末尾不完整")) << text.toStdString();
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(boxDuring);
    EXPECT_TRUE(boxAfter);
    const auto files = apptest::FilesIn(saveFolder_);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = saveFolder_ + "/" + files[0];
    EXPECT_NEAR(testtools::Duration(file), 5.0, 0.25);
    // The first picture and a later one: the desktop's colour everywhere.
    for (int index : {0, 20}) {
        const QImage frame = apptest::Picture(file, index);
        ASSERT_FALSE(frame.isNull()) << index;
        int other = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                other += !apptest::Near(frame.pixelColor(x, y), desktop);
        EXPECT_EQ(other, 0) << "picture " << index;
    }
}

}  // namespace
