// The schedule page's editor on the main window without an engine of its own: what it refuses
// and how it says so, what it stores, and the repeat switch.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "app/MainMenus.h"
#include "app/ModePages.h"
#include "desktop/OptionsWnd.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CDateTimeUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"

namespace {

using apptest::WaitFor;

class ScheduleEditorTest : public apptest::MainWindowTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        OpenWindow(apptest::DevicelessEngine(),
                   [](std::vector<engine::DeviceRecord>& out) { return out.clear(), 0; });
        if (!window_) return;
        Click("gbtnschedule");
    }
    void Fill(const QString& name, const QDateTime& start, const QDateTime& end, const char* mode,
              const char* audio) {
        FillIn(*window_, name, start, end, mode, audio);
    }
    static void FillIn(ui::WindowImplBase& w, const QString& name, const QDateTime& start,
                       const QDateTime& end, const char* mode, const char* audio) {
        w.FindControl("optsctitle").SetText(name);
        const char* const combos[2][3] = {
            {"pgoptcombostarttimehour", "pgoptcombostarttimemin", "pgoptcombostarttimesecond"},
            {"pgoptcomboendtimehour", "pgoptcomboendtimemin", "pgoptcomboendtimesecond"}};
        const QDateTime times[2] = {start, end};
        const char* dates[2] = {"optscdtstart", "optscdtend"};
        for (int k = 0; k < 2; ++k) {
            w.FindControl<ui::CDateTimeUI>(dates[k]).SetTime(times[k]);
            const QTime t = times[k].time();
            const int parts[] = {t.hour(), t.minute(), t.second()};
            for (int i = 0; i < 3; ++i)
                w.FindControl<ui::CComboUI>(combos[k][i]).SelectItem(parts[i], false);
        }
        // Chosen without the user's event: choosing 区域模式 by hand opens the region selection.
        for (const auto& [combo, text] :
             {std::pair{"optsccomborectype", mode}, std::pair{"optsccomboaudiosource", audio}}) {
            auto c = w.FindControl<ui::CComboUI>(combo);
            ASSERT_TRUE(c.SelectItem(c.FindItem(QString::fromUtf8(text)), false)) << text;
        }
    }
    QString CreateAnswer() {
        apptest::MessageCatcher messages;
        Click("pgscbtncreate");
        WaitFor([&] { return !messages.Texts().isEmpty(); }, 5000);
        return messages.Texts().value(0);
    }
    std::uintmax_t FileSize() {
        std::error_code ec;
        const auto size =
            std::filesystem::file_size(platform::ProgramHomeFile("schedule.data"), ec);
        return ec ? 0 : size;
    }
};

TEST_F(ScheduleEditorTest, RefusalsAndWhatIsStored) {
    const QDateTime base = QDateTime::currentDateTime().addDays(2);
    QString longName;
    for (int i = 0; i < 101; ++i) longName += QStringLiteral("中");
    const struct {
        QString name;
        QDateTime start, end;
        const char* mode;
        const char* audio;
        const char* answer;
    } cases[] = {
        {longName, base, base.addSecs(60), "全屏模式", "全部", "任务名称过长"},
        {"过去", base.addDays(-3), base.addDays(-3).addSecs(60), "全屏模式", "全部",
         "提醒：开始时间不能早于系统时间"},
        {"倒着", base.addSecs(60), base, "全屏模式", "全部", "提醒：停止时间要大于开始时间"},
        {"无区域", base, base.addSecs(60), "区域模式", "全部", "没有选择要录制的区域"},
        {"静音", base, base.addSecs(60), "声音模式", "静音", "没有一个音频是开启的,不能进行录制"},
        {"好", base, base.addSecs(5405), "游戏模式", "麦克风",
         "计划创建成功，\n录制过程中请保持设备开启状态"},
        {"重叠", base.addSecs(60), base.addSecs(120), "全屏模式", "全部",
         "计划任务日期时间不能重叠"},
    };
    for (const auto& c : cases) {
        Fill(c.name, c.start, c.end, c.mode, c.audio);
        EXPECT_EQ(CreateAnswer(), QString::fromUtf8(c.answer)) << c.answer;
    }
    // Only the good one is listed and stored.
    auto list = window_->FindControl<ui::CListUI>("List_recordsschedule");
    ASSERT_EQ(list.GetCount(), 1);
    QWidget* row = list.GetItemAt(0).Widget();
    EXPECT_EQ(row->findChild<QWidget*>("optscitemperiod")->property("text").toString(), "1:30:05");
    EXPECT_EQ(row->findChild<QWidget*>("optscitemstatus")->property("text").toString(), "正常");
    EXPECT_EQ(FileSize(), 577u);

    // A double click shows the task in the editor.
    Fill("别的", base.addDays(5), base.addDays(5), "声音模式", "全部");
    QWidget* viewport = list.Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(viewport, nullptr);
    const QPoint at = row->geometry().center();
    // What the desktop sends for a double click: press, release, press, double click, release.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    EXPECT_EQ(window_->FindControl("optsctitle").GetText(), "好");
    EXPECT_EQ(window_->FindControl("optsccomborectype").GetText(), "游戏模式");
    EXPECT_EQ(window_->FindControl("optsccomboaudiosource").GetText(), "麦克风");
    EXPECT_EQ(window_->FindControl<ui::CDateTimeUI>("optscdtstart").GetTime().date(), base.date());

    // While a scheduled recording runs the list is locked.
    window_->SetScheduleRunning(true);
    EXPECT_EQ(CreateAnswer(), "录制过程中不能创建任务");
    apptest::MessageCatcher messages;
    list.SelectItem(0);
    Click("pgscbtnremove");
    WaitFor([&] { return !messages.Texts().isEmpty(); }, 5000);
    EXPECT_EQ(messages.Texts().value(0), "录制过程中不能创建任务");
    window_->SetScheduleRunning(false);
    Click("pgscbtnremove");
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(FileSize(), 0u);
}

TEST_F(ScheduleEditorTest, RepeatSwitchIsStoredAndMakesTasksDaily) {
    EXPECT_EQ(SettingsStore().GetIsRepeat(), 0);
    Click("pgscoptrepeat");
    EXPECT_EQ(SettingsStore().GetIsRepeat(), 1);
    EXPECT_TRUE(window_->Schedule().Daily());
    // Daily: a start earlier today is fine, the dates do not count.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-30).addSecs(-3600);
    Fill("每天", earlier, earlier.addSecs(600), "全屏模式", "全部");
    EXPECT_EQ(CreateAnswer().left(6), "计划创建成功");
    Click("pgscoptrepeat");
    EXPECT_EQ(SettingsStore().GetIsRepeat(), 0);
    EXPECT_FALSE(window_->Schedule().Daily());
}

// The options dialog's schedule tab is the same editor on the same list: a task made there is
// stored, and the schedule page lists it once the dialog closes.
TEST_F(ScheduleEditorTest, TheOptionsScheduleTabEditsTheSameList) {
    const QDateTime start = QDateTime::currentDateTime().addDays(1);
    QStringList answers;
    bool tabShown = false;
    // Acts once the dialog is shown, however long that takes on a busy machine.
    apptest::WhenShown<OptionsWnd> act([&](OptionsWnd& options) {
        options.SelectTab(1);
        QWidget* create = options.FindControl("pgscbtncreate").Widget();
        tabShown = create && create->isVisible();
        FillIn(options, "设置里建的", start, start.addSecs(60), "全屏模式", "全部");
        apptest::MessageCatcher messages;
        if (create) QTest::mouseClick(create, Qt::LeftButton, {}, create->rect().center());
        // A box the catcher missed would stay open over the dialog and hold the test.
        WaitFor([&] { return !messages.Texts().isEmpty(); }, 20000);
        answers = messages.Texts();
        options.TryClose();
    });
    MainMenus::OpenOptions(*window_, false);
    EXPECT_TRUE(act.Done());
    EXPECT_TRUE(tabShown);
    EXPECT_EQ(answers.value(0).left(6), "计划创建成功");
    ASSERT_EQ(window_->Schedule().Snapshot().size(), 1u);
    EXPECT_EQ(FileSize(), 577u);
    auto list = window_->FindControl<ui::CListUI>("List_recordsschedule");
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItemAt(0).Widget()->findChild<QWidget*>("optscitemtitle")->property("text"),
              "设置里建的");
}

}  // namespace
