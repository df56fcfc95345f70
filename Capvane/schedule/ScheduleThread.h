#pragma once
// The scheduler: one thread that sleeps until the next task is due (SchedulePlan), hands it to
// the main window and waits until that recording is over, then looks again.
//
// Handshake with the window (which the thread never waits on while it could be blocked):
// Fire() gets an owned copy of the due task and must not block (the main window posts
// WM_SCHEDULED_RECORD). The window answers every firing exactly once (Answer: started,
// dropped because a recording runs, or failed), and tells RecordingEnded() whenever a
// recording's file is closed or its start failed. After "started" or "dropped" the thread waits
// for that end; after "failed" it looks again at once.
//
// Every wake-up is a sticky flag under the thread's own lock, read before each wait: a change of
// the book (Wake), Stop, an answer or an end is never lost, however busy the thread was when it
// came. Stop wakes every wait and joins the thread. Start and Stop from one thread (the UI
// thread); the others from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "schedule/ScheduleBook.h"
#include "schedule/ScheduleClock.h"
#include "schedule/SchedulePlan.h"

// What a firing hands the window.
struct ScheduledRecord {
    std::uint64_t taskId = 0;
    ScheduleTask task;
    int mode = 0;     // the task's mode number (ScheduleTask::ModeNumber)
    int seconds = 0;  // how long to record: the time left of the occurrence, rounded up
};

class ScheduleThread {
  public:
    enum class Answer { kStarted, kDropped, kFailed };
    // Takes the firing; false when nobody will answer it (the window is gone).
    using FireFn = std::function<bool(std::unique_ptr<ScheduledRecord>)>;
    // A line for the application log (skipped occurrences, the next task).
    using LogFn = std::function<void(const std::string&)>;

    ScheduleThread(ScheduleBook& book, ScheduleClock& clock, FireFn fire, LogFn log = {});
    ~ScheduleThread();
    ScheduleThread(const ScheduleThread&) = delete;
    ScheduleThread& operator=(const ScheduleThread&) = delete;

    void Start();
    // Ends the thread wherever it waits and joins it.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // The task list or the repeat switch changed.
    void Wake();
    void Reply(Answer answer);
    void RecordingEnded();

  private:
    void Run();
    // Waits until `ready` or a stop; false on a stop.
    template <class Ready>
    bool WaitFor(std::unique_lock<std::mutex>& lock, Ready ready);

    ScheduleBook& book_;
    ScheduleClock& clock_;
    FireFn fire_;
    LogFn log_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    // Sticky flags, guarded by mutex_.
    bool stop_ = false;
    bool changed_ = false;
    bool answered_ = false;
    Answer answer_ = Answer::kFailed;
    bool ended_ = false;
    // The thread's own memory (its thread only).
    std::map<std::uint64_t, std::int64_t> knownSince_;
    DoneSet done_;
};
