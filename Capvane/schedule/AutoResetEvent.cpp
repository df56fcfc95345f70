/*
 * Builds the event on one mutex and condition variable. Set raises signalled_, Pulse owes a
 * wake-up to a current waiter by counting pulses_, and Wait counts itself in waiters_ while it
 * waits, then consumes a pulse or else the signal.
 */
#include "schedule/AutoResetEvent.h"

#include <chrono>
#include <map>
#include <memory>

AutoResetEvent& AutoResetEvent::Named(const std::string& name) {
    static std::mutex mutex;
    // Entries are never erased, so a returned reference stays valid until exit.
    static std::map<std::string, std::unique_ptr<AutoResetEvent>> events;
    std::lock_guard<std::mutex> lock(mutex);
    auto& event = events[name];
    if (!event) event = std::make_unique<AutoResetEvent>();
    return *event;
}

void AutoResetEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    changed_.notify_one();
}

void AutoResetEvent::Pulse() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pulse counts only while waiters outnumber pending pulses. With 2 waiters and 1 pending
    // pulse a second one counts; a third is dropped.
    if (waiters_ > pulses_) {
        ++pulses_;
        changed_.notify_all();
    }
}

void AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiters_;
    auto ready = [this] { return signalled_ || pulses_ > 0; };
    bool got = milliseconds < 0
                   ? (changed_.wait(lock, ready), true)
                   : changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    --waiters_;
    if (!got) return false;
    // A pending pulse is taken first, so a pulse never consumes a Set.
    if (pulses_ > 0)
        --pulses_;
    else
        signalled_ = false;
    return true;
}
