// Scheduled recording as the user meets it: tasks made on the schedule page with clicks, the
// scheduler firing them on the real clock, the real engine and ffmpeg recording into the save
// folder, and the files checked by ffprobe.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "CDrRecordingSetting.h"
#include "MediaTools.h"
#include "ModePages.h"
#include "ScheduleEditor.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "ui/CComboUI.h"
#include "ui/CDateTimeUI.h"
#include "ui/CListUI.h"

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

}  // namespace
