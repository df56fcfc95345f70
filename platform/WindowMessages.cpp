/*
 * Forwards messages and tasks to whichever MessageSink is installed, held in one atomic pointer so
 * any thread may post while the window library sets or clears it; with no sink or a zero window,
 * posts return false and sends return 0.
 */
#include "WindowMessages.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<MessageSink*> g_sink{nullptr};
}  // namespace

void SetMessageSink(MessageSink* sink) { g_sink.store(sink); }

bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    MessageSink* sink = g_sink.load();
    return sink && window != 0 && sink->Post(window, message, wParam, lParam, MessagePayload());
}

bool PostMessage(WindowHandle window, unsigned message, MessagePayload payload, LParam lParam) {
    MessageSink* sink = g_sink.load();
    if (!sink || window == 0) return false;  // the payload goes with this frame
    // The address is read before the call below, because the order in which the call's arguments
    // are evaluated is not fixed and after the move payload.Address() would give 0.
    const WParam address = payload.Address();
    return sink->Post(window, message, address, lParam, std::move(payload));
}

bool PostTask(WindowHandle window, std::function<void()> task) {
    return PostMessage(window, kTaskMessage,
                       MessagePayload(std::make_unique<std::function<void()>>(std::move(task))), 0);
}

LParam SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    MessageSink* sink = g_sink.load();
    return sink && window != 0 ? sink->Send(window, message, wParam, lParam) : 0;
}

}  // namespace platform
