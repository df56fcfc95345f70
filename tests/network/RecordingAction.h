/*
 * Test double for Http::Action that appends each finished task to a list and counts progress calls
 * under one mutex, waking waiters through a condition variable after each change. Tests hook its
 * results with onProgress and onDo, then block on WaitForDone or WaitForProgress, or read
 * snapshots with the getters.
 */
#pragma once
// An Action for tests: records every Do and Progress call and lets the test wait for them.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network/Action.h"
#include "Network/Task.h"

namespace testsupport {

class RecordingAction : public Http::Action {
  public:
    // Copy of one finished task taken at Do time; the body is copied because the task's memory is
    // not kept once Do returns.
    struct Done {
        Http::TaskId id;
        CURLcode code;
        long status;
        std::int64_t contentLength;
        std::string body;
        std::thread::id thread;
        void* userData;
    };

    // Decides Progress's result; the default lets every transfer run.
    std::function<int(const Http::Task&, double total, double downloaded)> onProgress;
    // Runs inside Do after recording (on the worker).
    std::function<void(const Http::Task&)> onDo;

    void Do(const Http::Task& task) override {
        {
            std::lock_guard lock(mutex_);
            done_.push_back(Done{task.Id(), task.CurlCode(), task.HttpStatus(),
                                 task.ContentLength(), std::string(task.MemoryAddr(), task.Size()),
                                 std::this_thread::get_id(), task.UserData()});
        }
        // The notification is sent after the lock is released, so woken waiters can take the mutex
        // at once.
        changed_.notify_all();
        // The hook runs outside the lock. A blocking or throwing onDo therefore still leaves the
        // record in place, and a hook may queue further requests.
        if (onDo) onDo(task);
    }

    int Progress(double, double total, double downloaded, double d, double e,
                 const Http::Task& task) override {
        {
            std::lock_guard lock(mutex_);
            ++progressCalls_;
            lastTotal_ = total;
            lastDownloaded_ = downloaded;
            // The last two arguments are the upload figures; the progress test expects them to
            // stay zero on a download.
            if (d != 0.0 || e != 0.0) nonZeroUploadArgs_ = true;
        }
        changed_.notify_all();
        // A nonzero result, as the abort test shows, ends the transfer with
        // CURLE_ABORTED_BY_CALLBACK.
        return onProgress ? onProgress(task, total, downloaded) : 0;
    }

    // Waits until `count` transfers are reported (at most `limit`); returns what was reported.
    std::vector<Done> WaitForDone(size_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // On timeout it still returns whatever was recorded, possibly fewer than count, so callers
        // check the size.
        changed_.wait_for(lock, limit, [&] { return done_.size() >= count; });
        return done_;
    }

    bool WaitForProgress(int calls, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // True only if the count was reached within the limit.
        return changed_.wait_for(lock, limit, [&] { return progressCalls_ >= calls; });
    }

    std::vector<Done> DoneSoFar() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    int ProgressCalls() {
        std::lock_guard lock(mutex_);
        return progressCalls_;
    }
    double LastTotal() {
        std::lock_guard lock(mutex_);
        return lastTotal_;
    }
    double LastDownloaded() {
        std::lock_guard lock(mutex_);
        return lastDownloaded_;
    }
    bool NonZeroUploadArgs() {
        std::lock_guard lock(mutex_);
        return nonZeroUploadArgs_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Done> done_;
    int progressCalls_ = 0;
    double lastTotal_ = 0;
    double lastDownloaded_ = 0;
    bool nonZeroUploadArgs_ = false;
};

}  // namespace testsupport
