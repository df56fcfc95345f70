// The schedule page's editor on the main window without an engine of its own: what it refuses
// and how it says so, what it stores, the repeat switch, and a schedule file the program could
// not take in whole, which it leaves as it is.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "ScheduledTasks.h"
#include "app/MainMenus.h"
#include "app/ModePages.h"
#include "app/MsgMessageBox.h"
#include "desktop/OptionsWnd.h"
#include "platform/Paths.h"
#include "schedule/ScheduleTask.h"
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
    // Daily: a start earlier in the day is fine, the dates do not count. Midnight, so that the
    // ten minutes never run into the next day whenever the test runs.
    const QDateTime earlier(QDate::currentDate().addDays(-30), QTime(0, 0));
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

// Takes from this thread the powers that let root read and write any file, so that file modes
// bind it as they bind a user; gives them back when it goes. The file work of the window's start
// runs on this thread.
class WithoutFileOverride {
  public:
    WithoutFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

// A schedule file the program could not take in whole at its start (and so never wrote since):
// the trouble is made before the start, lifted by `lift`.
struct FileTrouble {
    const char* name;
    bool damaged;  // a stray piece after the good record
    std::function<void(const std::string& file, const std::string& home)> make, lift;
    const char* atStart;
    const char* refusal;
    friend void PrintTo(const FileTrouble& t, std::ostream* os) { *os << t.name; }
};

class ScheduleFileTrouble : public ScheduleEditorTest,
                            public testing::WithParamInterface<FileTrouble> {
  protected:
    void SetUp() override { TempHomeTest::SetUp(); }
    // Opens the window with the trouble made (it lasts until Lift); returns what its start said.
    QString OpenTroubled(const std::string& file) {
        GetParam().make(file, home_);
        unprivileged_.emplace();
        apptest::MessageCatcher messages;
        OpenWindow(apptest::DevicelessEngine(),
                   [](std::vector<engine::DeviceRecord>& out) { return out.clear(), 0; });
        if (window_) WaitFor([&] { return !messages.Texts().isEmpty(); }, 10000);
        return messages.Texts().value(0);
    }
    void Lift(const std::string& file) {
        unprivileged_.reset();
        GetParam().lift(file, home_);
    }
    void TearDown() override {
        unprivileged_.reset();
        ScheduleEditorTest::TearDown();
    }
    void Quit() {
        window_->Shutdown();
        window_.reset();
        host_.reset();
    }
    std::vector<std::string> BadCopies() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(home_))
            if (e.path().filename().string().rfind("schedule.data.bad-", 0) == 0)
                names.push_back(e.path().string());
        return names;
    }

    std::optional<WithoutFileOverride> unprivileged_;
};

TEST_P(ScheduleFileTrouble, TheFileIsLeftAsItIsUntilItCanBeTakenIn) {
    const std::string file = platform::ProgramHomeFile("schedule.data");
    const QDateTime start = QDateTime::currentDateTime().addDays(3);
    ScheduleTask good;
    good.Set(ScheduleTask::Field::kTaskName, "原有");
    good.SetStart({start.date().year(), start.date().month(), start.date().day(), 10, 0, 0});
    good.SetEnd({start.date().year(), start.date().month(), start.date().day(), 11, 0, 0});
    good.Set(ScheduleTask::Field::kPeriod, PeriodText(3600));
    good.Set(ScheduleTask::Field::kMode, "全屏模式");
    good.Set(ScheduleTask::Field::kAudioSource, "全部");
    const std::string original = std::string(good.Bytes()) + (GetParam().damaged ? "stray" : "");
    testsupport::WriteFile(file, original);

    // Told at the start; no change is taken; the quit, with the file readable again, writes
    // nothing.
    EXPECT_EQ(OpenTroubled(file), QString::fromUtf8(GetParam().atStart));
    if (!window_) return;
    Click("gbtnschedule");
    const QDateTime later = start.addDays(1);
    Fill("新的", later, later.addSecs(60), "全屏模式", "全部");
    EXPECT_EQ(CreateAnswer(), QString::fromUtf8(GetParam().refusal));
    EXPECT_EQ(window_->Schedule().Snapshot().size(), GetParam().damaged ? 1u : 0u);
    Lift(file);
    Quit();
    EXPECT_EQ(testsupport::ReadFile(file), original);
    EXPECT_TRUE(BadCopies().empty());

    // Once the file can be taken in, the next change is: the list holds what the file held.
    OpenTroubled(file);
    Click("gbtnschedule");
    Lift(file);
    Fill("新的", later, later.addSecs(60), "全屏模式", "全部");
    EXPECT_EQ(CreateAnswer().left(6), "计划创建成功");
    Quit();
    const std::string now = testsupport::ReadFile(file);
    ASSERT_EQ(now.size(), 2 * ScheduleTask::kSize);
    EXPECT_EQ(now.substr(0, ScheduleTask::kSize), good.Bytes());
    const auto copies = BadCopies();
    ASSERT_EQ(copies.size(), GetParam().damaged ? 1u : 0u);
    if (GetParam().damaged) EXPECT_EQ(testsupport::ReadFile(copies[0]), original);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleFileTrouble,
    testing::Values(
        FileTrouble{
            "Unreadable", false,
            [](const std::string& file, const std::string&) { ::chmod(file.c_str(), 0); },
            [](const std::string& file, const std::string&) { ::chmod(file.c_str(), 0644); },
            "计划任务文件无法读取，暂不能修改计划任务", "计划任务文件无法读取，暂不能修改计划任务"},
        // The copy of the damaged original cannot be made beside it.
        FileTrouble{
            "DamagedWithoutACopy", true,
            [](const std::string&, const std::string& home) { ::chmod(home.c_str(), 0500); },
            [](const std::string&, const std::string& home) { ::chmod(home.c_str(), 0700); },
            "计划任务文件的末尾不完整，原文件备份失败，暂不能修改计划任务",
            "计划任务文件已损坏，原文件备份失败，暂不能修改计划任务"}),
    [](const auto& info) { return std::string(info.param.name); });

// A schedule file with damage of one kind, and the start of what the message says about it.
struct Damage {
    const char* name;
    std::function<std::string(const std::string& good, const std::string& bad)> contents;
    const char* says;
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

class ScheduleDamageMessage : public apptest::MainWindowTest,
                              public testing::WithParamInterface<Damage> {};

// The message at the start about a damaged file, as the box shows it: it counts only whole
// records as tasks (a piece at the end is named for what it is), and the copy's path stays on one
// line of its own, shortened in the middle, whole in the tooltip; no line of the text is cut.
TEST_P(ScheduleDamageMessage, CountsWholeTasksAndKeepsTheCopysPathToOneLine) {
    const std::string good(testsupport::MakeScheduleTask(
                               "原有", QDateTime::currentSecsSinceEpoch() + 86400, 60, "全屏模式", "全部")
                               .Bytes());
    std::string bad = good;
    bad[3] = '!';  // no signature
    testsupport::WriteFile(platform::ProgramHomeFile("schedule.data"),
                           GetParam().contents(good, bad));
    QString text, tip;
    int width = 0, textHeight = 0, labelHeight = 0;
    QFont font;
    apptest::WhenShown<MsgMessageBox> box([&](MsgMessageBox& b) {
        auto* label = qobject_cast<QLabel*>(b.FindControl("msglbltext").Widget());
        // As laid out for its showing.
        WaitFor([&] { return label->isVisible() && label->width() > 0; }, 5000);
        QApplication::processEvents();
        text = b.FindControl("msglbltext").GetText();
        tip = label->toolTip();
        width = label->width();
        font = label->font();
        textHeight = label->heightForWidth(width);
        labelHeight = label->height();
        b.Close(ui::IDOK);
    });
    OpenWindow(apptest::DevicelessEngine(),
               [](std::vector<engine::DeviceRecord>& out) { return out.clear(), 0; });
    if (!window_) return;
    ASSERT_TRUE(WaitFor([&] { return box.Done(); }, 10000));
    QString path;
    for (const auto& e : std::filesystem::directory_iterator(home_))
        if (e.path().filename().string().rfind("schedule.data.bad-", 0) == 0)
            path = QString::fromStdString(e.path().string());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(GetParam().says))) << text.toStdString();
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    const QFontMetrics metrics(font);
    // The test home's path is far wider than the box.
    ASSERT_GT(metrics.horizontalAdvance(path), width);
    EXPECT_LE(metrics.horizontalAdvance(lines[1]), width) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].startsWith(path.left(4))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(path.right(6))) << lines[1].toStdString();
    EXPECT_TRUE(tip.contains(path)) << tip.toStdString();
    EXPECT_LE(textHeight, labelHeight) << "the text is cut";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleDamageMessage,
    testing::Values(
        Damage{"TornEnd", [](const std::string& good, const std::string&) { return good + "stray"; },
               "计划任务文件的末尾不完整，原文件已保存为："},
        Damage{"BadRecordAndTornEnd",
               [](const std::string& good, const std::string& bad) {
                   return good + bad + "stray";
               },
               "计划任务文件中有 1 个任务无法读取，原文件已保存为："},
        Damage{"TwoBadRecords",
               [](const std::string& good, const std::string& bad) { return bad + good + bad; },
               "计划任务文件中有 2 个任务无法读取，原文件已保存为："}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
