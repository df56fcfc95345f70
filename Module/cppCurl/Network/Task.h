#pragma once
// The unit the router keeps and libcurl performs: a Request and its Response, the Action to call
// back and a process-wide unique id. Tasks are created by the router and live in its task list
// from Run until their Do has returned.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Action.h"
#include "NetworkExport.h"
#include "Request.h"
#include "Response.h"

namespace Http {

using TaskId = std::uint64_t;

class NETWORK_API Task : public Request, public Response {
  public:
    // GET and POST tasks; the id is taken from a library-wide counter that starts at 0 and never
    // repeats while the process lives.
    Task(const URL& url, Action* action, void* userData, UserDataDeleter deleter = nullptr);
    Task(const URL& url, const std::vector<UploadedData>& fields, Action* action, void* userData,
         UserDataDeleter deleter = nullptr);
    // Moves the request and response parts, copies the id and the cancel mark, takes the action
    // (the source's becomes null).
    Task(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() override;

    Action* GetAction() const { return action; }
    TaskId Id() const { return id; }

    // Set from any thread (Router::Cancel); the transfer stops at its next progress report.
    void MarkCancelled() { cancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled.load(std::memory_order_relaxed); }

  private:
    Action* action;
    TaskId id;
    std::atomic<bool> cancelled{false};
};

}  // namespace Http
