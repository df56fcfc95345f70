#pragma once
// A bounded first-in first-out hand-over between threads. The items are only reachable under
// the queue's lock; a full queue makes the producer wait (so a slow consumer throttles the
// producer instead of losing items), and Close() wakes everybody: pushes then fail, pops
// deliver what is left and then report the end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace engine {

template <typename T>
class LockedQueue {
  public:
    explicit LockedQueue(size_t capacity) : capacity_(capacity) {}
    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // Waits for room; false (and `item` dropped) once the queue is closed.
    bool Push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // The oldest item, or nothing when none came within `timeout` or the queue is closed and
    // empty (see Ended()).
    std::optional<T> Pop(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    // Closed and nothing left to pop.
    bool Ended() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_ && items_.empty();
    }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    // Empties and reopens the queue for a new run.
    void Reopen() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
        closed_ = false;
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace engine
