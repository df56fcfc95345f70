#pragma once
// A platform::MessageSink for tests: windows 1 to 9 exist and queue what is posted to them; any
// other window is gone, so posting to it fails. A queued message keeps its payload, which is
// freed with the Message that holds it, like a window's message after its handler. Installed
// for the lifetime of the object.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/WindowMessages.h"

namespace testsupport {

struct Message {
    platform::WindowHandle window;
    unsigned message;
    platform::WParam wParam;
    platform::LParam lParam;
    platform::MessagePayload payload;  // what wParam points at, when it carries an object
};

class MessageRecorder : public platform::MessageSink {
  public:
    MessageRecorder() { platform::SetMessageSink(this); }
    ~MessageRecorder() override { platform::SetMessageSink(nullptr); }

    bool Post(platform::WindowHandle window, unsigned message, platform::WParam wParam,
              platform::LParam lParam, platform::MessagePayload payload) override {
        if (window == 0 || window > 9) return false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({window, message, wParam, lParam, std::move(payload)});
        }
        changed_.notify_all();
        return true;
    }
    platform::LParam Send(platform::WindowHandle, unsigned, platform::WParam,
                          platform::LParam) override {
        return 0;
    }

    // The next message of that number (others stay queued), or false after the time limit.
    bool Take(unsigned message, Message& out,
              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        bool found = false;
        changed_.wait_for(lock, limit, [&] {
            for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                if (it->message == message) {
                    out = std::move(*it);
                    queue_.erase(it);
                    found = true;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Everything still queued, removed from the queue.
    std::deque<Message> Drain() {
        std::lock_guard lock(mutex_);
        return std::exchange(queue_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> queue_;
};

}  // namespace testsupport
