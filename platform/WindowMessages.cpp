#include "WindowMessages.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<MessageSink*> g_sink{nullptr};
}  // namespace

void SetMessageSink(MessageSink* sink) { g_sink.store(sink); }

bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    MessageSink* sink = g_sink.load();
    return sink && window != 0 && sink->Post(window, message, wParam, lParam);
}

LParam SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    MessageSink* sink = g_sink.load();
    return sink && window != 0 ? sink->Send(window, message, wParam, lParam) : 0;
}

}  // namespace platform
