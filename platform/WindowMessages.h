#pragma once
// Numbered messages to windows, for code that must not know the window toolkit (the engine,
// Tessel, worker threads). The window library registers the sink that delivers them at start;
// until then, and for a window that no longer exists, posting fails and returns false, so the
// sender keeps ownership of whatever it meant to hand over and frees it.

#include <cstdint>

namespace platform {

// An opaque window identity handed out by the window library; 0 is no window.
using WindowHandle = std::uintptr_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Queues the message for the window's thread. False when the window is gone.
    virtual bool Post(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;
    // Delivers the message on the window's thread and waits for its result; called on that
    // thread it runs at once. Returns 0 when the window is gone.
    virtual LParam Send(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;
};

// Installs (or, with nullptr, removes) the process-wide sink. Not owned.
void SetMessageSink(MessageSink* sink);

bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
LParam SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

}  // namespace platform
