#pragma once
// A numbered message on its way to a window's thread. A sent message carries a reply slot that
// its sender waits on; the slot is always filled, with 0 when the window went away before the
// message could be handled (the event is then destroyed unhandled). A posted message may carry
// a payload (platform/WindowMessages.h), which goes with the event: it is freed when the event
// is destroyed, after the handler ran or without it.
//
// Qt's queue orders the event after everything its poster did, but with atomics the thread
// sanitizer cannot see: the event tells it itself (platform/ThreadHandOff.h), released when it is
// made and taken by its window's thread in Received() and when it is destroyed, so a race between
// a poster and a window is still reported while a posted hand-off is not.

#include <QEvent>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/WindowMessages.h"
#include "ui/UiDefs.h"

namespace ui {

class WindowMessageEvent : public QEvent {
  public:
    struct Reply {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;  // guarded by mutex
        LRESULT result = 0;  // guarded by mutex
        void Set(LRESULT value);
        LRESULT Wait();
    };

    WindowMessageEvent(unsigned message, WParam wParam, LParam lParam,
                       std::shared_ptr<Reply> reply = nullptr,
                       platform::MessagePayload payload = {});
    ~WindowMessageEvent() override;

    // On the window's thread, before the message is read: what the poster wrote before posting
    // is seen from here on.
    void Received() const;

    unsigned message;
    WParam wParam;
    LParam lParam;
    std::shared_ptr<Reply> reply;
    platform::MessagePayload payload;
};

}  // namespace ui
