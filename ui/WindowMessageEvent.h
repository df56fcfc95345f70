#pragma once
// A numbered message on its way to a window's thread. A sent message carries a reply slot that
// its sender waits on; the slot is always filled, with 0 when the window went away before the
// message could be handled (the event is then destroyed unhandled).

#include <QEvent>
#include <condition_variable>
#include <memory>
#include <mutex>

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
                       std::shared_ptr<Reply> reply = nullptr);
    ~WindowMessageEvent() override;

    unsigned message;
    WParam wParam;
    LParam lParam;
    std::shared_ptr<Reply> reply;
};

}  // namespace ui
