#pragma once
// The single entry point for HTTP requests. Callers on any thread hand it a URL, an Action and a
// user-data record; the router wraps them in a Task, queues it and returns at once. One worker
// thread, started by the first request, runs libcurl's multi interface: it starts queued tasks
// (up to 9 per loop pass, in order of arrival), waits on their sockets with
// curl_multi_poll, and reports each finished transfer exactly once through Action::Do. Every
// callback runs on the worker thread, never under the router's lock.
//
// Safety rules every transfer gets, whatever the caller asked for: only http and https (also
// after redirects, which are not followed), TLS verification as libcurl's defaults (never turned
// off), connect and low-speed time-outs, and a cap on the body kept in memory.
//
// Failure codes beyond libcurl's own: a task cancelled before it started, and every task still
// queued or in flight at Shutdown, ends with CURLE_ABORTED_BY_CALLBACK; when the worker meets a
// fatal libcurl error it writes one line to standard error, ends every queued and in-flight task
// with CURLE_FAILED_INIT, and the next request starts a fresh worker. A body larger than the cap
// ends with CURLE_FILESIZE_EXCEEDED.

#include <cstddef>
#include <memory>
#include <vector>

#include "../Action.h"
#include "../NetworkExport.h"
#include "../Task.h"
#include "../URL.h"
#include "../UploadedData.h"

namespace Http {

struct NETWORK_API RouterLimits {
    // Most TCP connects on a working network finish in well under a second; 15 s leaves room for
    // slow name servers without hanging a sign-in window for minutes.
    long connectTimeoutMs = 15000;
    // A transfer slower than this many bytes per second for lowSpeedSeconds is abandoned; this
    // catches servers that accept a connection and then stall.
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 30;
    // Whole-transfer limit, 0 for none: installer downloads may legitimately take long.
    long totalTimeoutMs = 0;
    // Bodies are kept in memory; the largest thing fetched is the installer (tens of MiB).
    std::size_t maxBodyBytes = std::size_t{512} << 20;
};

class NETWORK_API Router {
  public:
    // The process-wide router, created on first use; its destructor (at library unload) shuts
    // the worker down.
    static Router& GetInstance();

    // A separate router with its own worker and list (tests, benchmarks). Ids stay unique across
    // all routers.
    Router();
    // Shuts down (see Shutdown), fails any task that arrived meanwhile on this thread, then
    // deletes the actions of the action list.
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Queue a GET or POST (multipart form of `fields`). The task owns `userData` from here on and
    // frees it with `deleter` (plain operator delete when null) after its Do has returned.
    // Returns the task's id, which Cancel accepts.
    TaskId Get(const URL& url, Action* action, void* userData, UserDataDeleter deleter = nullptr);
    TaskId Post(const URL& url, const std::vector<UploadedData>& fields, Action* action,
                void* userData, UserDataDeleter deleter = nullptr);
    // Appends the task and starts the worker when none runs.
    TaskId Run(Task&& task);

    // Stops the task with that id: a queued one ends without being started, one in flight at its
    // next progress report (libcurl reports at least once a second). Either way its Do follows
    // with CURLE_ABORTED_BY_CALLBACK. Safe for any id, also of tasks long gone (then false).
    bool Cancel(TaskId id);

    // Stops the worker and waits for it: every queued and in-flight task gets its Do with
    // CURLE_ABORTED_BY_CALLBACK on the worker before it ends. It never waits for a name lookup
    // still under way (that lookup's thread is left to end by itself). A later request starts a new
    // worker. Must not be called from an Action callback (the worker cannot wait for itself;
    // there it only asks the worker to stop).
    void Shutdown();

    // Tasks queued or in flight. A task leaves the count only after its Do has returned (except
    // while the worker stops), so 0 means every callback for earlier requests has finished.
    std::size_t PendingCount() const;

    // Actions the router owns and deletes in its destructor; Get and Post do not touch this list.
    std::vector<Action*> ActionList() const;
    void ActionList(std::vector<Action*> actions);

    // Limits applied to transfers started from now on.
    RouterLimits Limits() const;
    void Limits(const RouterLimits& limits);

    // Makes the worker behave as after a fatal libcurl error at its next loop pass, so tests can
    // check that queued tasks are failed and that the router recovers.
    void SimulateWorkerFailure();

  private:
    struct State;
    class Worker;

    void StartWorkerLocked();
    // Asks the worker to stop and waits for it; with allowRestart a later Run starts a new one.
    void StopWorker(bool allowRestart);
    // Ends every task still queued, on the calling thread (the destructor's last sweep).
    void FailLeftovers();

    std::unique_ptr<State> state_;
};

}  // namespace Http
