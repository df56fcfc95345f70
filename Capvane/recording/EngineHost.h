#pragma once
// The program's one recording engine and the thread it works on.
//
// Starting and stopping a recording waits for the recorder (its start, its quit, the join of
// paused segments), which must never freeze a window; so every engine call runs here, one after
// another, in the order asked. The engine is made on this thread by the first job (the device
// listing), and recorders are started from it: the thread lives until the last recording has
// ended (the destructor stops the one still running before it joins), so no child outlives its
// parent thread by accident. The constructor returns at once.
//
// Post() queues a job; jobs receive the engine. A job answers a window by platform::PostTask, so
// no window ever waits here (the facade, CDrRecordingSetting, is the one door). Call() queues a
// job and waits for its result: for the program's shutdown and for tests, never from a window's
// event handling. The object is made once by the program after the single-instance check and
// reached by Current().

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/RecordingSetting.h"

class EngineHost {
  public:
    using Factory = std::function<std::unique_ptr<engine::RecordingSetting>()>;
    using Job = std::function<void(engine::RecordingSetting&)>;

    // The engine of this machine: its devices and cameras (through MediaModule), the Linux
    // command dialect, the sound pipe.
    static std::unique_ptr<engine::RecordingSetting> MakeSystemEngine();

    // kNow makes the engine at once on its thread; kLater waits for BeginNow, so that making it
    // (listing the devices, loading the media libraries) does not compete with the program's
    // first window for the processor. Jobs posted before wait in the queue.
    enum class Begin { kNow, kLater };
    explicit EngineHost(Factory factory = MakeSystemEngine, Begin begin = Begin::kNow);
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // The live host, or nullptr.
    static EngineHost* Current();

    void BeginNow();
    bool Begun() const;
    void Post(Job job);
    template <class F>
    auto Call(F f) -> decltype(f(std::declval<engine::RecordingSetting&>())) {
        using R = decltype(f(std::declval<engine::RecordingSetting&>()));
        auto task =
            std::make_shared<std::packaged_task<R(engine::RecordingSetting&)>>(std::move(f));
        auto result = task->get_future();
        Post([task](engine::RecordingSetting& rec) { (*task)(rec); });
        BeginNow();  // whoever waits for the engine needs it made
        return result.get();
    }
    bool OnEngineThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void Loop(Factory factory);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    bool quit_ = false;     // guarded by mutex_
    bool begun_ = false;    // guarded by mutex_
    std::thread thread_;
};
