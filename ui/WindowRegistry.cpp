#include "ui/WindowRegistry.h"

#include <QCoreApplication>
#include <QThread>

#include "ui/WindowImplBase.h"
#include "ui/WindowMessageEvent.h"

namespace ui {

WindowRegistry& WindowRegistry::Instance() {
    static WindowRegistry* registry = new WindowRegistry;  // lives to the end of the process
    return *registry;
}

WindowRegistry::~WindowRegistry() = default;

int WindowRegistry::EventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

WindowHandle WindowRegistry::Add(WindowImplBase* window) {
    std::lock_guard lock(mutex_);
    WindowHandle handle = ++next_;
    windows_[handle] = window;
    return handle;
}

void WindowRegistry::Remove(WindowHandle handle) {
    std::lock_guard lock(mutex_);
    windows_.erase(handle);
}

WindowImplBase* WindowRegistry::Find(WindowHandle handle) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(handle);
    return it == windows_.end() ? nullptr : it->second;
}

bool WindowRegistry::Post(WindowHandle window, unsigned message, WParam wParam, LParam lParam,
                          platform::MessagePayload payload) {
    // Posting under the lock: the window cannot leave the registry (its destructor removes it
    // first) between the look-up and the post, and Qt deletes the pending events of a destroyed
    // receiver, with them their payloads.
    // A refused payload is freed after the lock is let go (locals go before parameters).
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    QCoreApplication::postEvent(
        it->second, new WindowMessageEvent(message, wParam, lParam, nullptr, std::move(payload)));
    return true;
}

LParam WindowRegistry::Send(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    auto reply = std::make_shared<WindowMessageEvent::Reply>();
    {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        if (it == windows_.end()) return 0;
        WindowImplBase* target = it->second;
        if (target->thread() != QThread::currentThread()) {
            // In the queue behind what the same thread posted before: one sender's messages
            // arrive in the order they were sent.
            QCoreApplication::postEvent(target,
                                        new WindowMessageEvent(message, wParam, lParam, reply));
        } else {
            reply.reset();
        }
    }
    if (reply) return reply->Wait();
    // On the window's own thread: handled at once, like a call.
    WindowImplBase* target = Find(window);
    return target ? target->DispatchMessage(message, wParam, lParam) : 0;
}

}  // namespace ui
