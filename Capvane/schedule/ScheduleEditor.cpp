/*
 * Drives the controls of one schedule page. Init fills the hour, minute and second combos and both
 * date pickers with the current time, then Refresh rebuilds the task list from the book's snapshot
 * and marks and selects the running task's row. Notify sends clicks to Create, RemoveRow,
 * ToggleRepeat or the host, and sends list activation to ShowTask, which copies a stored task back
 * into the form. Create and RemoveRow refuse while a scheduled recording runs or while the book
 * reports that its file may not be written. Each row carries its task id as text, and IdOfRow
 * reads it back.
 */
#include "schedule/ScheduleEditor.h"

#include <QDateTime>
#include <ctime>

#include "app/MsgMessageBox.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/CDateTimeUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/TNotifyUI.h"
#include "ui/WindowImplBase.h"

namespace {

using Field = ScheduleTask::Field;
using Verdict = OptionScheduleHelper::Verdict;

// Rows are found again through this list's name every time; the editor keeps no pointer to it.
constexpr const char* kList = "List_recordsschedule";
// The order is hour, minute, second, so index i lines up with nowParts in Init, with parts in
// ShowTask and with the 24 or 60 items each combo gets.
constexpr const char* kStartCombos[] = {"pgoptcombostarttimehour", "pgoptcombostarttimemin",
                                        "pgoptcombostarttimesecond"};
constexpr const char* kEndCombos[] = {"pgoptcomboendtimehour", "pgoptcomboendtimemin",
                                      "pgoptcomboendtimesecond"};

// ScheduleTask::Get returns UTF-8, so every stored field passes through here on its way to a
// control.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Joins the raw stored fields without parsing them, so a damaged record still shows something;
// fields "08", "05" and "00" give "<date> 08:05:00".
QString WhenText(const ScheduleTask& t, bool start) {
    return Q(t.Get(start ? Field::kStartDate : Field::kEndDate)) + " " +
           Q(t.Get(start ? Field::kStartHour : Field::kEndHour)) + ":" +
           Q(t.Get(start ? Field::kStartMin : Field::kEndMin)) + ":" +
           Q(t.Get(start ? Field::kStartSecond : Field::kEndSecond));
}

}  // namespace

ScheduleEditor::ScheduleEditor(ui::WindowImplBase& window, ScheduleBook& book, ScheduleHost& host)
    : window_(window), book_(book), host_(host) {
    // This is paired with RemoveScheduleEditor in the destructor, so the host knows the editor
    // exactly while it exists and can refresh its rows.
    host_.AddScheduleEditor(this);
}

ScheduleEditor::~ScheduleEditor() { host_.RemoveScheduleEditor(this); }

void ScheduleEditor::Init() {
    const QDateTime now = QDateTime::currentDateTime();
    // Item v of each combo shows the number v, so selecting index nowParts[i] shows the current
    // value; at 14:07:33 the hour combo selects item 14.
    const int nowParts[] = {now.time().hour(), now.time().minute(), now.time().second()};
    for (const auto* combos : {kStartCombos, kEndCombos}) {
        for (int i = 0; i < 3; ++i) {
            auto combo = window_.FindControl<ui::CComboUI>(combos[i]);
            // Clearing first keeps a repeated Init from adding the items twice.
            combo.RemoveAll();
            // Items are unpadded ("7", not "07"), which is why Create reads them back with toInt.
            for (int v = 0; v < (i == 0 ? 24 : 60); ++v) combo.AddItem(QString::number(v));
            combo.SelectItem(nowParts[i], false);
        }
    }
    for (const char* date : {"optscdtstart", "optscdtend"})
        window_.FindControl<ui::CDateTimeUI>(date).SetTime(now);
    Refresh();
    // Set last, so Notify ignores mode-combo selections that arrive before the page is ready.
    initialised_ = true;
}

void ScheduleEditor::Refresh() {
    auto list = window_.FindControl<ui::CListUI>(kList);
    list.RemoveAll();
    const std::uint64_t running = host_.RunningScheduleTask();
    int runningRow = -1;
    for (const ScheduleBook::Entry& e : book_.Snapshot()) {
        // A row that fails to build is skipped, so a row's index need not match the book's order;
        // the id in "optscitemdata" ties the row to its task instead.
        QWidget* row = ui::CDialogBuilder::Create("listitemschedule.xml", window_.GetSkinFolder());
        if (!row) continue;
        auto sub = [row](const char* name) { return row->findChild<QWidget*>(name); };
        auto set = [&](const char* name, const QString& text) {
            if (QWidget* w = sub(name)) ui::CControlUI(w).SetText(text);
        };
        set("optscitemtitle", Q(e.task.Get(Field::kTaskName)));
        set("optscitemtarttime", WhenText(e.task, true));
        set("optscitemendtime", WhenText(e.task, false));
        set("optscitemperiod", Q(e.task.Get(Field::kPeriod)));
        set("optscitemmode", Q(e.task.Get(Field::kMode)));
        set("optscitemadsource", Q(e.task.Get(Field::kAudioSource)));
        set("optscitemstatus", e.id == running ? QStringLiteral("启动") : QStringLiteral("正常"));
        set("optscitemdata", QString::number(e.id));
        // The count before Add is the index this row is about to take.
        if (e.id == running) runningRow = list.GetCount();
        list.Add(row);
    }
    // A row is selected only when the running task is in the list; otherwise the list has no
    // selection.
    if (runningRow >= 0) list.SelectItem(runningRow);
    // The repeat switch mirrors the book's daily flag, which the other editor may have changed.
    window_.FindControl<ui::COptionUI>("pgscoptrepeat").Selected(book_.Daily(), false);
}

// Returns 0 when the row has no widget or no data child, or when its text does not parse
// (toULongLong gives 0 on failure); callers take 0 to mean no task.
std::uint64_t ScheduleEditor::IdOfRow(int row) const {
    const ui::CControlUI item = window_.FindControl<ui::CListUI>(kList).GetItemAt(row);
    if (!item.Widget()) return 0;
    QWidget* data = item.Widget()->findChild<QWidget*>("optscitemdata");
    return data ? ui::CControlUI(data).GetText().toULongLong() : 0;
}

// Returns false for anything unmatched, so the window can handle it.
bool ScheduleEditor::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    auto list = window_.FindControl<ui::CListUI>(kList);
    if (msg.sType == "click") {
        if (name == QLatin1String("pgscbtncreate")) {
            Create();
        } else if (name == QLatin1String("pgscbtnremove")) {
            // Whatever the current selection is, RemoveRow's id check turns a row without a task
            // into no action.
            RemoveRow(list.GetCurSel());
        } else if (name == QLatin1String("optscitembtndel")) {
            RemoveRow(list.GetItemIndex(msg.pSender));
        } else if (name == QLatin1String("pgscoptrepeat")) {
            ToggleRepeat();
        } else if (name == QLatin1String("pgscbtnvideolist")) {
            host_.OpenRecordingList();
        } else if (name == QLatin1String("pgscbtnopenbrowse")) {
            host_.OpenSaveFolder();
        } else {
            return false;
        }
        return true;
    }
    // Only activations whose sender is a row of this list open a task.
    if (msg.sType == "itemactivate" && list.GetItemIndex(msg.pSender) >= 0) {
        ShowTask(list.GetItemIndex(msg.pSender));
        return true;
    }
    if (msg.sType == "itemselect" && name == QLatin1String("optsccomborectype")) {
        // The choice made while the page is built is no request for a region.
        if (!initialised_) return true;
        // Entry 2 is the region mode; the 10 ms timer opens the selector from OnTimer after this
        // notification has returned, and any other mode hides a region frame.
        if (msg.pSender.GetText() == QString::fromUtf8(kScheduleModes[2]))
            window_.SetTimer(kTimerRegion, 10);
        else
            host_.HideScheduleRegion();
        return true;
    }
    return false;
}

bool ScheduleEditor::OnTimer(unsigned id) {
    if (id != kTimerRegion) return false;
    // Killed first, so the timer acts once per choice.
    window_.KillTimer(kTimerRegion);
    // Records that this editor opened the selector, so its frame is the one the editor may hide.
    regionAsked_ = true;
    host_.ShowScheduleRegionSelector();
    return true;
}

// The cheap refusals come first (a recording running, the file not writable). The form is then
// checked, and the book alone judges the times against the clock.
void ScheduleEditor::Create() {
    if (host_.IsScheduleRunning()) {
        Message(QStringLiteral("录制过程中不能创建任务"));
        return;
    }
    if (FileRefuses()) return;
    ScheduleTask task;
    // Set fails when the name's GB18030 form exceeds the field's 200 usable bytes; the task is
    // then dropped.
    if (!task.Set(Field::kTaskName, window_.FindControl("optsctitle").GetText().toStdString())) {
        Message(QStringLiteral("任务名称过长"));
        return;
    }
    // Combines the picker's date with the time of day from the combos; the picker's own time is
    // ignored.
    auto when = [this](const char* date, const char* const* combos) {
        const QDate d = window_.FindControl<ui::CDateTimeUI>(date).GetTime().date();
        auto part = [&](int i) {
            return window_.FindControl<ui::CComboUI>(combos[i]).GetText().toInt();
        };
        return CalendarTime{d.year(), d.month(), d.day(), part(0), part(1), part(2)};
    };
    const CalendarTime start = when("optscdtstart", kStartCombos);
    const CalendarTime end = when("optscdtend", kEndCombos);
    task.SetStart(start);
    task.SetEnd(end);
    const bool daily = book_.Daily();
    // Daily tasks last from their start time of day to their end time of day.
    const std::int64_t length =
        daily ? end.SecondOfDay() - start.SecondOfDay() : end.ToEpoch() - start.ToEpoch();
    task.Set(Field::kPeriod, PeriodText(length));
    const QString mode = window_.FindControl("optsccomborectype").GetText();
    const QString audio = window_.FindControl("optsccomboaudiosource").GetText();
    task.Set(Field::kMode, mode.toStdString());
    task.Set(Field::kAudioSource, audio.toStdString());
    // Mode 3 is the region mode. Its rectangle is the host's frame on screen at this moment, and
    // an empty text means no frame.
    if (task.ModeNumber() == 3) {
        const std::string region = host_.ScheduleRegionText();
        if (region.empty()) {
            Message(QStringLiteral("没有选择要录制的区域"));
            return;
        }
        task.Set(Field::kRegionRect, region);
    }
    // Mode 5 records sound only, so at least one source must be on; "静音" and unknown texts leave
    // both off.
    if (task.ModeNumber() == 5 && !task.SystemSound() && !task.Microphone()) {
        Message(QStringLiteral("没有一个音频是开启的,不能进行录制"));
        return;
    }
    std::uint64_t id = 0;
    std::string saveError;
    // The book judges against the current time in seconds and fills id on success. Its verdict and
    // the save result are separate: kOk can still come with a saveError.
    switch (book_.Add(task, std::time(nullptr), id, saveError)) {
        case Verdict::kEndNotAfterStart:
            Message(QStringLiteral("提醒：停止时间要大于开始时间"));
            return;
        case Verdict::kStartInPast:
            Message(QStringLiteral("提醒：开始时间不能早于系统时间"));
            return;
        case Verdict::kOverlap:
            Message(QStringLiteral("计划任务日期时间不能重叠"));
            return;
        case Verdict::kOk:
            break;
    }
    // The save failed, so the list is not refreshed.
    if (!saveError.empty()) {
        Message(QStringLiteral("计划保存失败：") + Q(saveError), QStringLiteral("错误"));
        return;
    }
    Refresh();
    // Saved and the scheduler woken already: the user is told only what holds.
    Message(QStringLiteral("计划创建成功，\n录制过程中请保持设备开启状态"), QStringLiteral("提示"));
}

// kNone falls through to an empty string.
QString ScheduleEditor::TroubleText(ScheduleBook::Trouble trouble) {
    switch (trouble) {
        case ScheduleBook::Trouble::kUnreadable:
            return QStringLiteral("计划任务文件无法读取，暂不能修改计划任务");
        case ScheduleBook::Trouble::kNotCopied:
            return QStringLiteral("计划任务文件已损坏，原文件备份失败，暂不能修改计划任务");
        case ScheduleBook::Trouble::kNone:
            break;
    }
    return QString();
}

bool ScheduleEditor::FileRefuses() {
    // The book is asked again on every create or remove, so a file that becomes writable is
    // noticed without a restart.
    const ScheduleBook::Trouble trouble = book_.Writable();
    if (trouble == ScheduleBook::Trouble::kNone) return false;
    Message(TroubleText(trouble), QStringLiteral("错误"));
    return true;
}

void ScheduleEditor::RemoveRow(int row) {
    if (host_.IsScheduleRunning()) {
        Message(QStringLiteral("录制过程中不能创建任务"));
        return;
    }
    const std::uint64_t id = IdOfRow(row);
    // The id is checked first, so a click on no task row stays silent instead of raising a file
    // error.
    if (id == 0 || FileRefuses()) return;
    std::string saveError;
    if (!book_.Remove(id, saveError)) {
        Message(QStringLiteral("计划保存失败：") + Q(saveError), QStringLiteral("错误"));
        return;
    }
    Refresh();
}

// Looks the task up in the snapshot by id; an id the book no longer has leaves the form unchanged.
void ScheduleEditor::ShowTask(int row) {
    const std::uint64_t id = IdOfRow(row);
    for (const ScheduleBook::Entry& e : book_.Snapshot()) {
        if (e.id != id) continue;
        const ScheduleTask& t = e.task;
        window_.FindControl("optsctitle").SetText(Q(t.Get(Field::kTaskName)));
        const auto start = t.Start(), end = t.End();
        // If either stored time fails to parse, only the name has been copied into the form.
        if (!start || !end) return;
        // Dates go to the pickers at midnight; the time of day goes to the combos, whose item
        // index equals the number shown.
        window_.FindControl<ui::CDateTimeUI>("optscdtstart")
            .SetTime(QDateTime(QDate(start->year, start->month, start->day), QTime(0, 0)));
        window_.FindControl<ui::CDateTimeUI>("optscdtend")
            .SetTime(QDateTime(QDate(end->year, end->month, end->day), QTime(0, 0)));
        const int parts[2][3] = {{start->hour, start->minute, start->second},
                                 {end->hour, end->minute, end->second}};
        for (int i = 0; i < 3; ++i) {
            window_.FindControl<ui::CComboUI>(kStartCombos[i]).SelectItem(parts[0][i], false);
            window_.FindControl<ui::CComboUI>(kEndCombos[i]).SelectItem(parts[1][i], false);
        }
        for (const auto& [combo, field] :
             {std::pair{"optsccomborectype", Field::kMode},
              std::pair{"optsccomboaudiosource", Field::kAudioSource}}) {
            auto c = window_.FindControl<ui::CComboUI>(combo);
            const int at = c.FindItem(Q(t.Get(field)));
            // A stored text that is not one of the combo's items leaves its current selection
            // unchanged.
            if (at >= 0) c.SelectItem(at, false);
        }
        return;
    }
}

void ScheduleEditor::ToggleRepeat() {
    // The click comes after the box changed: its state is the new one.
    const bool daily = window_.FindControl<ui::COptionUI>("pgscoptrepeat").IsSelected();
    // Stored both in the settings and in the book; Refresh then sets the switch again from the
    // book.
    SettingsStore().SetIsRepeat(daily ? 1 : 0);
    book_.SetDaily(daily);
    Refresh();
}

void ScheduleEditor::Message(const QString& text, const QString& title) {
    // Modal: the calling step waits until the box is closed.
    MsgMessageBox box(&window_, text, title);
    box.ShowModal();
}
