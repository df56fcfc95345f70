#pragma once
// Tells when the sound server's sources change: a microphone plugged in or out, or the server
// itself gone and back (its sources may then differ). The listing made at start-up goes stale
// with either, so whoever keeps one lists again when told.
//
// A thread of its own follows the server's source events and reconnects, once a second, while
// no server answers. The start of following counts as a change (whatever came before it is not
// known to have been seen), and so does the loss of the server. `changed` runs on that thread; it must be quick (set a flag, wake a
// thread). The destructor stops the thread and joins it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct pa_mainloop;
struct pa_context;

namespace engine {

class PulseSourceWatch {
  public:
    explicit PulseSourceWatch(std::function<void()> changed);
    ~PulseSourceWatch();
    PulseSourceWatch(const PulseSourceWatch&) = delete;
    PulseSourceWatch& operator=(const PulseSourceWatch&) = delete;

    // True while the server answers and its source events are followed (tests wait for it
    // before they change a source).
    bool Following() const { return following_; }

  private:
    void Run();
    // One connection, until the server goes or the watch stops. True when its events were
    // followed.
    bool Follow();
    static void OnEvent(pa_context*, int type, unsigned index, void* self);

    std::function<void()> changed_;
    std::atomic<bool> stop_{false}, following_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    pa_mainloop* loop_ = nullptr;  // guarded by mutex_: the loop to wake at the stop
    std::thread thread_;
};

}  // namespace engine
