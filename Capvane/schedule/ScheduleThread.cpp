/*
 * Runs the scheduler's worker loop. Each pass takes a snapshot of the book and refreshes the time
 * each task was first seen. It asks PlanSchedule which occurrences were skipped and which one is
 * due, then fires the due one with mutex_ released and waits for the window's answer and the
 * recording's end. Wake, Reply, RecordingEnded and Stop only set flags under mutex_ and notify
 * cv_, so Run sees them at its next check. knownSince_ and done_ are touched by Run alone.
 */
#include "schedule/ScheduleThread.h"

#include <algorithm>

ScheduleThread::ScheduleThread(ScheduleBook& book, ScheduleClock& clock, FireFn fire, LogFn log)
    : book_(book), clock_(clock), fire_(std::move(fire)), log_(std::move(log)) {}

ScheduleThread::~ScheduleThread() { Stop(); }

void ScheduleThread::Start() {
    // A joinable std::thread cannot be assigned over without terminating the program, so any
    // earlier thread is joined first.
    Stop();
    {
        std::lock_guard lock(mutex_);
        // Stop left stop_ true; without this reset the new Run would leave its loop at once.
        stop_ = false;
        changed_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void ScheduleThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock before notifying, so a waiter that is between its predicate check and
        // its sleep cannot miss it.
        stop_ = true;
    }
    cv_.notify_all();
    // Called from Start or the destructor when no thread runs, this only sets stop_.
    if (thread_.joinable()) thread_.join();
}

void ScheduleThread::Wake() {
    {
        std::lock_guard lock(mutex_);
        changed_ = true;
    }
    cv_.notify_all();
}

void ScheduleThread::Reply(Answer answer) {
    {
        std::lock_guard lock(mutex_);
        answered_ = true;
        answer_ = answer;
        // An end told before this answer belongs to an earlier recording.
        if (answer == Answer::kStarted) ended_ = false;
    }
    cv_.notify_all();
}

void ScheduleThread::RecordingEnded() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    cv_.notify_all();
}

template <class Ready>
bool ScheduleThread::WaitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
    // The predicate form rechecks after spurious wake-ups and returns at once for a flag set
    // before the wait began.
    cv_.wait(lock, [&] { return stop_ || ready(); });
    return !stop_;
}

void ScheduleThread::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Cleared before the book is read, so a Wake that arrives during planning keeps changed_
        // set and skips the sleep below.
        changed_ = false;
        const std::int64_t now = clock_.NowMs();
        const std::vector<ScheduleBook::Entry> tasks = book_.Snapshot();
        const bool daily = book_.Daily();
        // Forget removed tasks; a clock set back makes the known tasks known from then.
        std::map<std::uint64_t, std::int64_t> known;
        for (const auto& t : tasks) {
            const auto it = knownSince_.find(t.id);
            // A task first seen at 1000 keeps 1000 at now 5000; if the clock goes back to 800, it
            // becomes 800.
            known[t.id] = it == knownSince_.end() ? now : std::min(it->second, now);
        }
        knownSince_.swap(known);
        // Entries for tasks no longer in the book are dropped, so done_ only holds ids still
        // known.
        std::erase_if(done_, [&](const auto& d) { return !knownSince_.count(d.first); });

        const SchedulePlan plan = PlanSchedule(tasks, daily, now, knownSince_, done_);
        for (const Occurrence& o : plan.skipped) {
            // Marked done so the same skipped occurrence is not reported again on the next pass.
            done_.insert({o.taskId, o.start});
            if (log_)
                log_("scheduled task skipped, it ended before it could record: " +
                     CalendarTime::FromEpoch(o.start).FullKey());
        }
        if (!plan.due) {
            // A change that came while planning loops straight back to plan again; no wake time
            // waits kNever, ending only through a flag.
            if (!changed_)
                clock_.WaitUntil(lock, cv_, plan.wakeAtMs.value_or(ScheduleClock::kNever));
            continue;
        }
        // Fired once, whatever comes of it.
        done_.insert({plan.due->taskId, plan.due->start});
        auto record = std::make_unique<ScheduledRecord>();
        record->taskId = plan.due->taskId;
        record->task = tasks[plan.dueIndex].task;
        record->mode = record->task.ModeNumber();
        record->seconds = plan.limitSeconds;
        if (log_)
            log_("scheduled task due: " + CalendarTime::FromEpoch(plan.due->start).FullKey() +
                 " for " + std::to_string(plan.limitSeconds) + " s");
        // Reset while still locked, before the firing, so a Reply or RecordingEnded for this
        // firing that lands after fire_ cannot be wiped.
        answered_ = false;
        ended_ = false;
        // fire_ runs unlocked so a callback that answers at once can take mutex_ without deadlock.
        lock.unlock();
        const bool posted = fire_ && fire_(std::move(record));
        lock.lock();
        // Nobody will answer, so the thread plans again; the occurrence stays in done_ and is not
        // retried.
        if (!posted) continue;
        if (!WaitFor(lock, [this] { return answered_; })) break;
        // After a failed start there is no recording to wait for.
        if (answer_ == Answer::kFailed) continue;
        // Started: its own end; dropped: the end of the recording that ran.
        if (!WaitFor(lock, [this] { return ended_; })) break;
    }
}
