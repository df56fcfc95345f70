#pragma once
// The callbacks through which a caller learns about its transfers. Both run on the router's
// worker thread, never with the router's lock held; an implementation hands results over to its
// own threads (window messages) and must not block for long, since one thread serves all
// transfers. An Action must outlive every task that names it.

#include "NetworkExport.h"

namespace Http {

class Task;

class NETWORK_API Action {
  public:
    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;
    virtual ~Action();

    // Called exactly once per task when its transfer has ended, successfully or not; the
    // task's CurlCode() tells which. The task (and its user data) is destroyed right after.
    virtual void Do(const Task& task) = 0;

    // Called during the transfer with the seconds since it began, the bytes expected (0 until
    // announced), the bytes received so far, and two zeros. A non-zero result aborts the
    // transfer, which then ends with CURLE_ABORTED_BY_CALLBACK.
    virtual int Progress(double elapsed, double total, double downloaded, double d, double e,
                         const Task& task) = 0;
};

}  // namespace Http
