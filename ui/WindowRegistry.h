#pragma once
// The handles of live windows and the delivery of numbered messages to them, for any thread.
// A window is registered by Create and leaves the registry when Close is called (or when it is
// destroyed without closing): from then on posting to it fails and frees the payload at once,
// and sending returns 0. Handles are never reused, so a handle kept by a worker after its window
// closed finds nothing instead of reaching another window. Installed as the platform's message
// sink by CPaintManagerUI::Init; the payload rules are those of platform/WindowMessages.h.

#include <QObject>
#include <mutex>
#include <unordered_map>

#include "ui/UiDefs.h"

namespace ui {

class WindowImplBase;

class WindowRegistry final : public platform::MessageSink {
  public:
    static WindowRegistry& Instance();

    WindowHandle Add(WindowImplBase* window);
    void Remove(WindowHandle handle);
    // UI thread only: the window is live until the caller returns to the event loop.
    WindowImplBase* Find(WindowHandle handle) const;

    bool Post(WindowHandle window, unsigned message, WParam wParam, LParam lParam,
              platform::MessagePayload payload) override;
    LParam Send(WindowHandle window, unsigned message, WParam wParam, LParam lParam) override;

    // The event type carrying messages to windows.
    static int EventType();

  private:
    WindowRegistry() = default;
    ~WindowRegistry() override;

    mutable std::mutex mutex_;
    std::unordered_map<WindowHandle, WindowImplBase*> windows_;  // guarded by mutex_
    WindowHandle next_ = 0;                                      // guarded by mutex_
};

}  // namespace ui
