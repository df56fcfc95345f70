/*
 * Builds Tasks, each joining a Request and a Response with its Action and an id. Ids come from one
 * atomic counter starting at 0. A move keeps the id and the cancel flag, and leaves the source
 * with no action.
 */
#include "Task.h"

#include <utility>

namespace Http {
namespace {

std::atomic<TaskId> g_nextId{0};

// Relaxed order suffices because only distinct values are needed.
TaskId NextId() { return g_nextId.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

Task::Task(const URL& url, Action* action, void* userData, UserDataDeleter deleter)
    : Request(url, userData, deleter), action(action), id(NextId()) {}

Task::Task(const URL& url, const std::vector<UploadedData>& fields, Action* action, void* userData,
           UserDataDeleter deleter)
    : Request(url, fields, userData, deleter), action(action), id(NextId()) {}

Task::Task(Task&& other) noexcept
    : Request(std::move(static_cast<Request&>(other))),
      Response(std::move(static_cast<Response&>(other))),
      action(std::exchange(other.action, nullptr)),
      id(other.id),
      cancelled(other.cancelled.load(std::memory_order_relaxed)) {}

Task::~Task() = default;

}  // namespace Http
