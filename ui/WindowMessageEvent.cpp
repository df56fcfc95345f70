/*
 * Implements the reply slot a sending thread blocks on, and the event's hand-off bookkeeping:
 * construction releases, destruction acquires and then fills any reply still empty with 0.
 */
#include "ui/WindowMessageEvent.h"

#include "platform/ThreadHandOff.h"
#include "ui/WindowRegistry.h"

namespace ui {

void WindowMessageEvent::Reply::Set(LRESULT value) {
    std::lock_guard lock(mutex);
    // The first value wins, so a handler's reply survives the destructor's later Set(0) and
    // waiters are woken only once.
    if (ready) return;
    result = value;
    ready = true;
    done.notify_all();
}

LRESULT WindowMessageEvent::Reply::Wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return ready; });
    return result;
}

WindowMessageEvent::WindowMessageEvent(unsigned message, WParam wParam, LParam lParam,
                                       std::shared_ptr<Reply> reply,
                                       platform::MessagePayload payload)
    : QEvent(static_cast<QEvent::Type>(WindowRegistry::EventType())),
      message(message),
      wParam(wParam),
      lParam(lParam),
      reply(std::move(reply)),
      payload(std::move(payload)) {
    platform::HandOffRelease(this);
}

// Also when the window went first: the payload is freed here, on the window's thread.
WindowMessageEvent::~WindowMessageEvent() {
    Received();
    if (reply) reply->Set(0);
}

void WindowMessageEvent::Received() const { platform::HandOffAcquire(this); }

}  // namespace ui
