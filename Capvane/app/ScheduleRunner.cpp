/*
 * Runs scheduled recordings for the main window. Start loads the task book, turns a damaged or
 * unreadable file into a message for the caller, and starts a ScheduleThread that posts each due
 * record to the window as kMsgScheduledRecord. OnDue, fed from that message, checks the record,
 * keeps it as scheduled_, sets the facade's time limit and hands the start to RecordingFlow.
 * Answer replies to the thread once per record and, on failure, undoes what OnDue set up.
 * RecordingEnded brings back the windows StepAside hid and tells the thread, so a later task can
 * run; Stop ends the thread and saves the book once.
 */
#include "app/ScheduleRunner.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "app/CLogs.h"
#include "app/ModePages.h"
#include "camera/CameraWnd.h"
#include "library/VideoList.h"
#include "recording/CDrRecordingSetting.h"
#include "region/RegionGeometry.h"
#include "region/RegionRecording.h"
#include "region/RegionShowWnd.h"
#include "schedule/OptionScheduleHelper.h"
#include "settings/SettingsStore.h"
#include "ui/DesktopServices.h"
#include "ui/WindowImplBase.h"

ScheduleRunner::ScheduleRunner(ui::WindowImplBase& window, RecordingFlow::Shell& shell,
                               RecordingFlow& flow, RegionRecording& region)
    : window_(window), shell_(shell), flow_(flow), region_(region) {}

ScheduleRunner::~ScheduleRunner() { Stop(); }

QString ScheduleRunner::Start() {
    book_ = std::make_unique<ScheduleBook>(OptionScheduleHelper(),
                                           ScheduleBook::DailyFrom(SettingsStore().GetIsRepeat()));
    const OptionScheduleHelper::LoadResult loaded = book_->Load();
    QString trouble;
    if (loaded.Damaged()) {
        // Only whole records count as tasks; a short piece at the end is named as such.
        trouble = loaded.damaged > 0
                      ? QStringLiteral("计划任务文件中有 %1 个任务无法读取").arg(loaded.damaged)
                      : QStringLiteral("计划任务文件的末尾不完整");
        // With damaged 0 and a torn tail, the log reads "0 damaged records and a torn end" while
        // the message names only the incomplete end.
        const std::string what = std::to_string(loaded.damaged) + " damaged records" +
                                 (loaded.tornTail ? " and a torn end" : "");
        if (!loaded.keptAs.empty()) {
            // The path on a line of its own: the box shortens it to one line.
            trouble += QStringLiteral("，原文件已保存为：\n") + QString::fromStdString(loaded.keptAs);
            CAPVANE_LOG_ALWAYS("schedule.data: " + what + ", kept as " + loaded.keptAs);
        } else {
            trouble += QStringLiteral("，原文件备份失败，暂不能修改计划任务");
            CAPVANE_LOG_ALWAYS("schedule.data: " + what +
                               ", no copy could be made; the file is left as it is");
        }
    } else if (loaded.readFailed) {
        trouble = ScheduleEditor::TroubleText(ScheduleBook::Trouble::kUnreadable);
        CAPVANE_LOG_ALWAYS("schedule.data cannot be read; the file is left as it is");
    }
    // The handle is captured by value, so the thread's callback posts to the window without
    // reaching window_ itself.
    const ui::WindowHandle target = window_.GetHWND();
    scheduler_ = std::make_unique<ScheduleThread>(
        *book_, ScheduleClock::System(),
        [target](std::unique_ptr<ScheduledRecord> record) {
            // Read before the move: argument order is unspecified, so reading record->seconds in
            // the same call as the std::move could read an already moved-from pointer.
            const int seconds = record->seconds;
            return platform::PostMessage(target, kMsgScheduledRecord,
                                         platform::MessagePayload(std::move(record)), seconds);
        },
        [](const std::string& line) { CAPVANE_LOG(line); });
    // Each change in the book wakes the scheduler thread; Stop removes this listener before it
    // saves.
    book_->SetChangeListener([scheduler = scheduler_.get()] { scheduler->Wake(); });
    scheduler_->Start();
    return trouble;
}

void ScheduleRunner::Stop() {
    if (scheduler_) scheduler_->Stop();
    // The thread is stopped on every call. The listener removal and the save happen only once,
    // guarded by stopped_, and never when Start did not run. stopped_ also ends pending
    // AfterSelector retries.
    if (!book_ || std::exchange(stopped_, true)) return;
    book_->SetChangeListener(nullptr);
    std::string error;
    if (!book_->Save(error)) CAPVANE_LOG_ALWAYS("schedule.data not written: " + error);
}

// Needs Start first: the editor is made over *book_, which Start creates.
void ScheduleRunner::MakeEditor() {
    editor_ = std::make_unique<ScheduleEditor>(window_, *book_, *this);
    editor_->Init();
}

// Without an editor (before MakeEditor), messages and timers count as unhandled.
bool ScheduleRunner::Notify(ui::TNotifyUI& msg) { return editor_ && editor_->Notify(msg); }

bool ScheduleRunner::OnTimer(unsigned id) { return editor_ && editor_->OnTimer(id); }

const ScheduleTask* ScheduleRunner::ActiveTask() const {
    return scheduled_ ? &scheduled_->task : nullptr;
}

std::uint64_t ScheduleRunner::RunningScheduleTask() const {
    return scheduled_ ? scheduled_->taskId : 0;
}

void ScheduleRunner::AddScheduleEditor(ScheduleEditor* editor) { editors_.push_back(editor); }

void ScheduleRunner::RemoveScheduleEditor(ScheduleEditor* editor) { std::erase(editors_, editor); }

void ScheduleRunner::RefreshRows() {
    for (ScheduleEditor* editor : editors_)
        if (editor->IsInitialised()) editor->Refresh();
}

std::string ScheduleRunner::ScheduleRegionText() const {
    const DeviceRect selection = region_.Selection();
    // An empty selection gives an empty string, not a formatted empty rectangle.
    return selection.Empty() ? std::string() : ::ScheduledRegionText(selection);
}

void ScheduleRunner::ShowScheduleRegionSelector() {
    if (flow_.IsRecording()) return;
    window_.ShowWindow(false);
    region_.ShowRegionSelector();
}

void ScheduleRunner::HideScheduleRegion() {
    // While a recording runs, its frame is left in place.
    if (!flow_.IsRecording()) region_.CloseFrame();
}

void ScheduleRunner::OpenRecordingList() {
    VideoList::ShowModalList(&window_, [this] { return flow_.ActiveRecording(); });
}

void ScheduleRunner::OpenSaveFolder() {
    if (!ui::DesktopServices::OpenWithSystem(SettingsStore().GetSavePath()))
        flow_.Tell(QStringLiteral("打开目录失败"));
}

// The thread gets kFailed before the modal message is shown, so the reply never waits for the
// user. An empty message only logs, and a non-empty why replaces the message in the log.
void ScheduleRunner::Refuse(const std::string& when, const QString& message,
                            const std::string& why) {
    CAPVANE_LOG_ALWAYS("scheduled task " + when +
                       " not started: " + (why.empty() ? message.toStdString() : why));
    scheduler_->Reply(ScheduleThread::Answer::kFailed);
    if (!message.isEmpty()) flow_.Tell(message);
}

void ScheduleRunner::OnDue(const ScheduledRecord& record) {
    // Nothing happens before Start has made the thread.
    if (!scheduler_) return;
    const std::string when = OptionScheduleHelper::StartKey(record.task, false);
    CDrRecordingSetting* facade = flow_.Facade();
    // A recording that runs, starts, counts down or is being saved keeps the screen: the task
    // is not recorded, and the scheduler goes on once that recording is over.
    if (flow_.IsRecording() || flow_.IsBusy() || flow_.Starter().Busy() || facade->IsRecording()) {
        CAPVANE_LOG_ALWAYS("scheduled task " + when + " dropped: a recording runs");
        scheduler_->Reply(ScheduleThread::Answer::kDropped);
        return;
    }
    // The selector holds the keyboard and the pointer and would be in the picture: the task
    // starts once a region is chosen or the choice given up, for what is left of its time.
    if (region_.Selecting()) return AfterSelector(record, std::chrono::steady_clock::now());
    // The pages must exist before the start reads their controls.
    shell_.BuildPages();
    const int page = record.mode;
    const std::string regionText = record.task.Get(ScheduleTask::Field::kRegionRect);
    // With the camera window open, the task is refused without a message.
    if (flow_.CameraWindow()) return Refuse(when, {}, "the camera window is open");
    if (page < ModePages::kGame || page > ModePages::kAudio)
        return Refuse(when, {}, "unknown mode");
    if (page == ModePages::kRegion && !ParseScheduledRegion(regionText))
        return Refuse(when, QStringLiteral("没有选择要录制的区域"), {});
    if (page == ModePages::kAudio && !record.task.SystemSound() && !record.task.Microphone())
        return Refuse(when, QStringLiteral("没有一个音频是开启的,不能进行录制"), {});
    if (page == ModePages::kVideo && !facade->HasVideoDevice())
        return Refuse(when, QStringLiteral("没有摄像头"), {});

    CAPVANE_LOG_ALWAYS("scheduled task " + when + " starts for " + std::to_string(record.seconds) +
                       " s");
    // From here answerDue_ promises exactly one reply to the thread for this record. running_ and
    // the limit stay set until Answer reports a failure or RecordingEnded runs.
    scheduled_ = std::make_unique<ScheduledRecord>(record);
    answerDue_ = true;
    running_ = true;
    // The task's seconds become the recording's limit; a failed start puts -1 back in Answer.
    facade->SetLimit(record.seconds);
    RefreshRows();
    auto answer = [this](bool started) {
        Answer(started ? ScheduleThread::Answer::kStarted : ScheduleThread::Answer::kFailed);
    };
    if (page == ModePages::kVideo) {
        CameraWnd* preview = flow_.CameraPreview();
        // The user's preview beside the screen has the camera already: the task records from
        // it, and the preview stays on after it.
        previewKept_ = preview->IsOn();
        // previewKept_ also tells RecordingEnded to leave this preview on.
        if (previewKept_) return answer(flow_.StartCameraRecording());
        // The camera opens first (into the preview beside the screen); the recording follows.
        preview->TurnOn(*facade, [this, answer](int result, int lastError) {
            // A record already answered (for example, refused while the camera was opening)
            // ignores the camera's late result.
            if (!answerDue_) return;
            if (result < 0) {
                flow_.TurnCameraOff(ModePages::kVideo);
                flow_.ShowEngineFailure(result, lastError);
                return;
            }
            const bool started = flow_.StartCameraRecording();
            answer(started);
            // The preview was opened only for this task, so a start that did not happen closes it
            // again.
            if (!started) flow_.CameraPreview()->TurnOff(*flow_.Facade());
        });
        return;
    }
    if (page == ModePages::kRegion)
        region_.FrameScheduledRegion(regionText);
    else
        region_.CloseFrame();
    // False means nothing was begun and answer will never be called, so the failure is replied to
    // here.
    if (!flow_.StartScheduledPage(page, StepAside(), answer))
        Answer(ScheduleThread::Answer::kFailed);
}

void ScheduleRunner::AfterSelector(ScheduledRecord record,
                                   std::chrono::steady_clock::time_point due) {
    // Polls every 100 ms while the selector is open. The record is copied in, so each retry
    // carries its own remaining seconds, measured from the first due time.
    QTimer::singleShot(100, &window_, [this, record, due]() mutable {
        if (stopped_) return;
        if (region_.Selecting()) return AfterSelector(std::move(record), due);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - due);
        // Example: 60 s planned with 12300 ms waited gives leftMs 47700, which rounds to
        // (47700+500)/1000 = 48 s. Under 1000 ms left, the task is refused.
        const std::int64_t leftMs = std::int64_t(record.seconds) * 1000 - waited.count();
        if (leftMs < 1000)
            return Refuse(OptionScheduleHelper::StartKey(record.task, false), {},
                          "its time went by while a region was being chosen");
        record.seconds = int((leftMs + 500) / 1000);
        // Goes through every check again, so a recording started from the chosen region now drops
        // the task.
        OnDue(record);
    });
}

// Hides every visible top-level window or dialog except the kept ones. It appends them to aside_
// without clearing it, and returns the whole list.
QVector<QPointer<QWidget>> ScheduleRunner::StepAside() {
    // The main window steps aside with the start, and what the recording shows on purpose stays:
    // the region's frame, the camera preview.
    const QWidget* kept[] = {&window_, region_.Frame(), flow_.CameraPreview(),
                             flow_.RecordingBar()};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Only plain windows and dialogs are hidden; popups, tool tips and similar types stay as
        // they are.
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog) ||
            std::find(std::begin(kept), std::end(kept), w) != std::end(kept))
            continue;
        w->hide();
        aside_ << QPointer<QWidget>(w);
    }
    return aside_;
}

void ScheduleRunner::ComeBack() {
    // aside_ is emptied first, so a second call shows nothing.
    for (const QPointer<QWidget>& w : std::exchange(aside_, {})) {
        auto* window = qobject_cast<ui::WindowImplBase*>(w.data());
        // A WindowImplBase comes back only if it is still created; any other widget only if it
        // still exists.
        if (window ? window->IsCreated() : bool(w)) w->show();
    }
}

void ScheduleRunner::Answer(ScheduleThread::Answer answer) {
    // Only the first answer for a record reaches the thread; later ones return here.
    if (!std::exchange(answerDue_, false)) return;
    if (scheduler_) scheduler_->Reply(answer);
    // A started task keeps scheduled_, running_ and the limit until RecordingEnded.
    if (answer != ScheduleThread::Answer::kStarted) {
        ComeBack();
        scheduled_.reset();
        running_ = false;
        if (CDrRecordingSetting* facade = flow_.Facade()) facade->SetLimit(-1);
        RefreshRows();
    }
}

void ScheduleRunner::RecordingEnded() {
    ComeBack();
    if (scheduled_) {
        // Turns off only the camera of a camera task whose preview it opened itself.
        if (scheduled_->mode == ModePages::kVideo && !previewKept_ && flow_.CameraPreview() &&
            flow_.Facade())
            flow_.CameraPreview()->TurnOff(*flow_.Facade());
        scheduled_.reset();
        RefreshRows();
    }
    // Cleared even with no scheduled task, since every recording's end passes through here.
    running_ = false;
    // Any recording's end: a dropped task waits for it too.
    if (scheduler_) scheduler_->RecordingEnded();
}
