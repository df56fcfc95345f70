#pragma once
// The main window's side of timed recordings: the task list read once at start-up, the
// scheduler thread on it, the schedule page's editor, and the start of a task that falls due.
//
// A due task arrives as the window's kMsgScheduledRecord and is started in its own mode without
// countdown, or answered at once (dropped while another recording has the screen, failed when
// it cannot be recorded). Every firing gets exactly one answer, so the scheduler never waits on
// a start that will not come. While a task's recording runs, the recording flow reads the task's
// sound choices from here, and its end goes back to the scheduler. UI thread only.

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/RecordingFlow.h"
#include "schedule/ScheduleEditor.h"
#include "schedule/ScheduleThread.h"

class RegionRecording;
namespace ui {
class WindowImplBase;
struct TNotifyUI;
}  // namespace ui

class ScheduleRunner : public ScheduleHost, public RecordingFlow::Schedule {
  public:
    // The scheduler's firing: the payload is a ScheduledRecord, lParam its seconds.
    static constexpr unsigned kMsgScheduledRecord = 0x4401;

    ScheduleRunner(ui::WindowImplBase& window, RecordingFlow::Shell& shell, RecordingFlow& flow,
                   RegionRecording& region);
    ~ScheduleRunner() override;
    ScheduleRunner(const ScheduleRunner&) = delete;
    ScheduleRunner& operator=(const ScheduleRunner&) = delete;

    // Reads the task list and starts the scheduler. Returns what the user must be told about
    // the file (damaged records, unreadable), or an empty text.
    QString Start();
    // Stops the scheduler (no task fires into a window that is going) and writes the list, never
    // over a file the book could not take in whole.
    void Stop();
    // The schedule page's editor, with the pages.
    void MakeEditor();
    // A due task from the scheduler: starts it in its mode, or tells the scheduler why not.
    void OnDue(const ScheduledRecord& record);
    // The window's events and timers that belong to the page's editor; true when taken.
    bool Notify(ui::TNotifyUI& msg);
    bool OnTimer(unsigned id);
    void SetRunning(bool running) { running_ = running; }

    ScheduleBook& Book() { return *book_; }
    ScheduleThread* Scheduler() const { return scheduler_.get(); }
    ScheduleEditor* Editor() const { return editor_.get(); }

    // ScheduleHost
    bool IsScheduleRunning() const override { return running_; }
    std::uint64_t RunningScheduleTask() const override;
    void AddScheduleEditor(ScheduleEditor* editor) override;
    void RemoveScheduleEditor(ScheduleEditor* editor) override;
    std::string ScheduleRegionText() const override;
    void ShowScheduleRegionSelector() override;
    void HideScheduleRegion() override;
    void OpenRecordingList() override;
    void OpenSaveFolder() override;

    // RecordingFlow::Schedule
    const ScheduleTask* ActiveTask() const override;
    bool Running() const override { return running_; }
    void ClearRunning() override { running_ = false; }
    void StartFailed() override { Answer(ScheduleThread::Answer::kFailed); }
    void RecordingEnded() override;

  private:
    // The one answer to the scheduler's firing (a failure also drops the task's state).
    void Answer(ScheduleThread::Answer answer);
    // Why the task cannot start now: a message for the user, or only a reason for the log.
    void Refuse(const std::string& when, const QString& message, const std::string& why);
    // Every open editor's rows show which task records now.
    void RefreshRows();
    // Takes up a task that fell due while the region selector was up once it is gone.
    void AfterSelector(ScheduledRecord record, std::chrono::steady_clock::time_point due);
    // Our windows left open (a message nobody answered, a dialog) hide for the task's picture;
    // they come back once its file is closed or its start failed.
    QVector<QPointer<QWidget>> StepAside();
    void ComeBack();

    ui::WindowImplBase& window_;
    RecordingFlow::Shell& shell_;
    RecordingFlow& flow_;
    RegionRecording& region_;
    std::unique_ptr<ScheduleBook> book_;
    std::unique_ptr<ScheduleThread> scheduler_;
    // The page's editor and the options window's while it is open. Declared before the page's
    // editor, which leaves the list as it goes.
    std::vector<ScheduleEditor*> editors_;
    std::unique_ptr<ScheduleEditor> editor_;
    // The task whose recording is starting or running.
    std::unique_ptr<ScheduledRecord> scheduled_;
    QVector<QPointer<QWidget>> aside_;
    bool answerDue_ = false;
    bool previewKept_ = false;  // a camera task records from the user's own preview
    bool running_ = false;
    bool stopped_ = false;
};
