#pragma once
// An in-process auto-reset event: Set() lets exactly one waiter through (or the next one to
// wait, when nobody waits yet); Pulse() wakes one waiter that is waiting now and is lost when
// nobody waits. The recorder's named events ("playfinishschedule", "playprocschedule",
// "playprocscheduleNew") are process-wide instances reached by name. Any thread.

#include <condition_variable>
#include <mutex>
#include <string>

class AutoResetEvent {
  public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // The program's event of that name, created on first use and kept until exit.
    static AutoResetEvent& Named(const std::string& name);

    void Set();
    void Pulse();
    void Reset();
    // True when the event let this caller through within `milliseconds` (negative: no limit).
    bool Wait(int milliseconds);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;  // guarded by mutex_
    int waiters_ = 0;         // guarded by mutex_
    int pulses_ = 0;          // wake-ups owed to current waiters; guarded by mutex_
};
