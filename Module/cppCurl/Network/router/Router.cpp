#include "Router.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "CurlHandles.h"

namespace Http {
namespace {

// libcurl keeps at most this many idle connections for reuse (the Windows client's tuning).
// The worker starts at most kBatch waiting tasks per loop pass: starting only one per pass, as
// the Windows client did, made a queue of 256 requests take ten times longer to drain (see
// bench/router_bench.cpp), while starting all at once would delay the first pass's transfers.
constexpr long kMaxConnects = 9;
constexpr int kBatch = 9;
// Longest sleep in curl_multi_poll; libcurl shortens it when one of its own timers is due, and a
// new task or a cancel wakes it at once.
constexpr int kPollMs = 100;

constexpr CURLcode kStoppedCode = CURLE_ABORTED_BY_CALLBACK;
constexpr CURLcode kWorkerFailedCode = CURLE_FAILED_INIT;

void Complain(const char* what, const char* detail) {
    std::fprintf(stderr, "E: %s: %s\n", what, detail);
}

// Do and Progress belong to the caller; an exception from them must not unwind through libcurl
// or end the worker.
void CallDo(Task& task) {
    Action* action = task.GetAction();
    if (!action) return;
    try {
        action->Do(task);
    } catch (const std::exception& e) {
        Complain("Action::Do threw", e.what());
    } catch (...) {
        Complain("Action::Do threw", "unknown exception");
    }
}

}  // namespace

struct Router::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Tasks in order of arrival. Waiting ones are moved (spliced, so their addresses stay) to
    // inFlight when started; a task leaves inFlight after its Do.
    std::list<Task> waiting;
    std::list<Task> inFlight;
    std::vector<Action*> actions;
    RouterLimits limits;
    // The worker's multi handle while it may sleep in curl_multi_poll; cleared under the lock
    // before the handle is released, so Run and Cancel never wake a freed handle.
    CURLM* multi = nullptr;
    bool workerRunning = false;
    bool stopping = false;
    // Set when a callback asked to stop: nobody joins then, so the worker clears `stopping`
    // itself on its way out.
    bool stopFromCallback = false;
    bool failRequested = false;
    // The current (or last) worker. Joined by StopWorker, or by the next worker, to which
    // StartWorkerLocked hands it.
    std::thread worker;

    void WakeLocked() {
        wake.notify_all();
        if (multi) curl_multi_wakeup(multi);
    }
};

// The worker thread's side: everything here runs on the worker except construction.
class Router::Worker {
  public:
    explicit Worker(State& state) : state_(state) {}

    void Main();

  private:
    // One started transfer and the libcurl objects that must live until it ends.
    struct Transfer {
        std::list<Task>::iterator task;
        detail::EasyHandle easy;
        detail::MimeHandle mime;
        detail::HeaderList headers;
        std::size_t bodyLimit = 0;
        bool bodyTooLarge = false;
    };

    static size_t WriteBody(char* bytes, size_t size, size_t count, void* user);
    static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);

    // Starts up to `count` waiting tasks, fewer when the router is stopping.
    void StartWaiting(int count);
    // Builds the easy handle for the task; a non-OK result means it could not be started.
    CURLcode Prepare(Transfer& transfer, const RouterLimits& limits);
    void CollectFinished();
    // Reports a started transfer with `code`, then removes and destroys its task.
    void Finish(CURL* easy, CURLcode code);
    // Reports a task that never reached libcurl, then destroys it.
    void FinishUnstarted(std::list<Task>::iterator task, CURLcode code);
    // Marks the worker as gone, then ends every transfer and queued task with `code`.
    void EndAll(CURLcode code);
    bool ShouldLeave(CURLcode& code);

    State& state_;
    detail::MultiHandle multi_;
    std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;
};

size_t Router::Worker::WriteBody(char* bytes, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (size != 0 && count > static_cast<size_t>(-1) / size) return 0;
    const size_t n = size * count;
    Memory& body = *transfer->task;
    if (!body.Append(bytes, n, transfer->bodyLimit)) {
        transfer->bodyTooLarge = n > transfer->bodyLimit || body.Size() > transfer->bodyLimit - n;
        return 0;  // libcurl ends the transfer with a write error
    }
    return n;
}

int Router::Worker::OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                               curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    Task& task = *transfer->task;
    if (task.Cancelled()) return 1;
    Action* action = task.GetAction();
    if (!action) return 0;
    double elapsed = 0.0;
    curl_easy_getinfo(transfer->easy.get(), CURLINFO_TOTAL_TIME, &elapsed);
    try {
        return action->Progress(elapsed, static_cast<double>(dlTotal), static_cast<double>(dlNow),
                                0.0, 0.0, task);
    } catch (const std::exception& e) {
        Complain("Action::Progress threw", e.what());
    } catch (...) {
        Complain("Action::Progress threw", "unknown exception");
    }
    return 1;
}

CURLcode Router::Worker::Prepare(Transfer& transfer, const RouterLimits& limits) {
    Task& task = *transfer.task;
    transfer.easy.reset(curl_easy_init());
    CURL* easy = transfer.easy.get();
    if (!easy) return CURLE_OUT_OF_MEMORY;
    task.Curl(easy);
    transfer.bodyLimit = limits.maxBodyBytes;

    if (task.Type() == Request::POST) {
        transfer.mime.reset(curl_mime_init(easy));
        if (!transfer.mime) return CURLE_OUT_OF_MEMORY;
        for (const UploadedData& field : task.Uploadeddatas()) {
            curl_mimepart* part = curl_mime_addpart(transfer.mime.get());
            if (!part) return CURLE_OUT_OF_MEMORY;
            CURLcode rc = curl_mime_name(part, field.Key().c_str());
            if (rc == CURLE_OK) {
                rc = field.Field() == UploadedData::FILE_PATH
                         ? curl_mime_filedata(part, field.Value().c_str())
                         : curl_mime_data(part, field.Value().data(), field.Value().size());
            }
            if (rc != CURLE_OK) return rc;  // a missing file ends the task here
        }
        // An empty "Expect:" suppresses the 100-continue round trip.
        transfer.headers.reset(curl_slist_append(nullptr, "Expect:"));
        if (!transfer.headers) return CURLE_OUT_OF_MEMORY;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, transfer.mime.get());
    }

    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADER, 0L);
    // Signals cannot be used for time-outs in a threaded program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Ending a transfer whose name lookup still runs (a name server that does not answer) lets
    // the lookup thread go instead of joining it, so a stop or the program's exit never waits
    // for the resolver's own time-out.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(
                         limits.maxBodyBytes, static_cast<std::size_t>(INT64_MAX))));

    task.Url().Escape(easy);
    if (task.Url().ToString().empty()) return CURLE_URL_MALFORMAT;
    curl_easy_setopt(easy, CURLOPT_URL, task.Url().ToString().c_str());
    return CURLE_OK;
}

void Router::Worker::StartWaiting(int count) {
    RouterLimits limits;
    for (int i = 0; i < count; ++i) {
        std::list<Task>::iterator task;
        {
            std::lock_guard lock(state_.mutex);
            if (state_.waiting.empty() || state_.stopping || state_.failRequested) return;
            task = state_.waiting.begin();
            task->Unhandled(false);
            state_.inFlight.splice(state_.inFlight.end(), state_.waiting, task);
            limits = state_.limits;
        }
        if (task->Cancelled()) {
            FinishUnstarted(task, CURLE_ABORTED_BY_CALLBACK);
            continue;
        }
        auto transfer = std::make_unique<Transfer>();
        transfer->task = task;
        CURLcode rc = Prepare(*transfer, limits);
        if (rc == CURLE_OK) {
            const CURLMcode mc = curl_multi_add_handle(multi_.get(), transfer->easy.get());
            if (mc != CURLM_OK) rc = CURLE_OUT_OF_MEMORY;
        }
        if (rc != CURLE_OK) {
            transfer.reset();  // releases the handle before the caller hears of it
            FinishUnstarted(task, rc);
            continue;
        }
        CURL* easy = transfer->easy.get();
        transfers_.emplace(easy, std::move(transfer));
    }
}

void Router::Worker::FinishUnstarted(std::list<Task>::iterator task, CURLcode code) {
    task->CurlCode(code);
    CallDo(*task);
    std::list<Task> done;
    {
        std::lock_guard lock(state_.mutex);
        done.splice(done.end(), state_.inFlight, task);
    }
    // `done` is destroyed here, outside the lock: the user data's deleter is the caller's code.
}

void Router::Worker::Finish(CURL* easy, CURLcode code) {
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) return;
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    Task& task = *transfer->task;

    if (code == CURLE_WRITE_ERROR && transfer->bodyTooLarge) code = CURLE_FILESIZE_EXCEEDED;
    task.CurlCode(code);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    task.HttpStatus(status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    task.ContentLength(length);

    curl_multi_remove_handle(multi_.get(), easy);
    const auto taskIt = transfer->task;
    transfer.reset();  // easy handle, form and header list released before Do, as promised
    FinishUnstarted(taskIt, code);
}

void Router::Worker::CollectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // The message dies with the handle; copy what is needed first.
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        Finish(easy, result);
    }
}

bool Router::Worker::ShouldLeave(CURLcode& code) {
    std::lock_guard lock(state_.mutex);
    if (state_.stopping) {
        code = kStoppedCode;
        return true;
    }
    if (state_.failRequested) {
        state_.failRequested = false;
        std::fputs("E: worker failure requested\n", stderr);
        code = kWorkerFailedCode;
        return true;
    }
    return false;
}

void Router::Worker::EndAll(CURLcode code) {
    // What is queued now is ended with the transfers in flight. From this locked step on, a new
    // request starts a new worker (unless the router is stopping), which first waits for this
    // one to finish; so requests made from here on are served, not failed.
    std::list<Task> queued;
    {
        std::lock_guard lock(state_.mutex);
        queued.splice(queued.end(), state_.waiting);
        state_.multi = nullptr;
        state_.workerRunning = false;
        if (state_.stopFromCallback) {
            state_.stopFromCallback = false;
            state_.stopping = false;
        }
    }
    while (!transfers_.empty()) Finish(transfers_.begin()->first, code);
    for (Task& task : queued) {
        task.Unhandled(false);
        task.CurlCode(code);
        CallDo(task);
    }
}

void Router::Worker::Main() {
    multi_.reset(curl_multi_init());
    if (!multi_) {
        Complain("curl_multi_init", "failed");
        EndAll(kWorkerFailedCode);
        return;
    }
    curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kMaxConnects);
    {
        std::lock_guard lock(state_.mutex);
        state_.multi = multi_.get();
    }

    CURLcode leaveCode = CURLE_OK;
    for (;;) {
        {
            std::unique_lock lock(state_.mutex);
            state_.wake.wait(lock, [this] {
                return state_.stopping || state_.failRequested || !state_.waiting.empty();
            });
        }
        if (ShouldLeave(leaveCode)) break;
        StartWaiting(kBatch);

        bool leave = false;
        while (!transfers_.empty()) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi_.get(), &running);
            if (mc == CURLM_OK && running > 0)
                mc = curl_multi_poll(multi_.get(), nullptr, 0, kPollMs, nullptr);
            if (mc != CURLM_OK) {
                Complain("curl_multi", curl_multi_strerror(mc));
                leaveCode = kWorkerFailedCode;
                leave = true;
                break;
            }
            CollectFinished();
            if (ShouldLeave(leaveCode)) {
                leave = true;
                break;
            }
            StartWaiting(kBatch);
        }
        if (leave) break;
    }
    EndAll(leaveCode);
}

Router& Router::GetInstance() {
    static Router router;
    return router;
}

Router::Router() : state_(std::make_unique<State>()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

Router::~Router() {
    StopWorker(false);
    FailLeftovers();
    for (Action* action : state_->actions) delete action;
    state_->actions.clear();
    curl_global_cleanup();
}

void Router::StartWorkerLocked() {
    // A worker that ended on its own may still be running its last callbacks (which may even be
    // what called us), so it is not joined here under the lock: the new worker joins it first.
    state_->workerRunning = true;
    std::thread previous = std::move(state_->worker);
    state_->worker = std::thread([state = state_.get(), previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        Worker(*state).Main();
    });
}

TaskId Router::Get(const URL& url, Action* action, void* userData, UserDataDeleter deleter) {
    return Run(Task(url, action, userData, deleter));
}

TaskId Router::Post(const URL& url, const std::vector<UploadedData>& fields, Action* action,
                    void* userData, UserDataDeleter deleter) {
    return Run(Task(url, fields, action, userData, deleter));
}

TaskId Router::Run(Task&& task) {
    const TaskId id = task.Id();
    std::lock_guard lock(state_->mutex);
    state_->waiting.push_back(std::move(task));
    state_->waiting.back().Unhandled(true);
    if (!state_->workerRunning && !state_->stopping) StartWorkerLocked();
    state_->WakeLocked();
    return id;
}

bool Router::Cancel(TaskId id) {
    std::lock_guard lock(state_->mutex);
    for (auto* list : {&state_->waiting, &state_->inFlight}) {
        for (Task& task : *list) {
            if (task.Id() == id) {
                task.MarkCancelled();
                state_->WakeLocked();
                return true;
            }
        }
    }
    return false;
}

void Router::Shutdown() { StopWorker(true); }

void Router::StopWorker(bool allowRestart) {
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->WakeLocked();
        if (state_->worker.get_id() == std::this_thread::get_id()) {
            // Asked from a callback: the worker leaves after it returns.
            state_->stopFromCallback = allowRestart;
            return;
        }
        worker = std::move(state_->worker);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard lock(state_->mutex);
    if (!allowRestart) return;  // `stopping` stays set: nothing starts a worker any more
    state_->stopping = false;
    // Tasks that arrived while the worker was stopping get a new worker.
    if (!state_->waiting.empty()) StartWorkerLocked();
}

void Router::FailLeftovers() {
    // Callbacks may queue more while we end these; they are ended too.
    for (;;) {
        std::list<Task> left;
        {
            std::lock_guard lock(state_->mutex);
            left.splice(left.end(), state_->waiting);
        }
        if (left.empty()) return;
        for (Task& task : left) {
            task.Unhandled(false);
            task.CurlCode(kStoppedCode);
            CallDo(task);
        }
    }
}

std::size_t Router::PendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size() + state_->inFlight.size();
}

std::vector<Action*> Router::ActionList() const {
    std::lock_guard lock(state_->mutex);
    return state_->actions;
}

void Router::ActionList(std::vector<Action*> actions) {
    std::lock_guard lock(state_->mutex);
    state_->actions = std::move(actions);
}

RouterLimits Router::Limits() const {
    std::lock_guard lock(state_->mutex);
    return state_->limits;
}

void Router::Limits(const RouterLimits& limits) {
    std::lock_guard lock(state_->mutex);
    state_->limits = limits;
}

void Router::SimulateWorkerFailure() {
    std::lock_guard lock(state_->mutex);
    state_->failRequested = true;
    state_->WakeLocked();
}

}  // namespace Http
