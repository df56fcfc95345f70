#pragma once
// Numbered messages to windows, for code that must not know the window toolkit (the engine,
// Tessel, worker threads). The window library registers the sink that delivers them at start;
// until then, and for a window that is gone or closing, posting fails and returns false.
//
// Ownership of what a message carries. A posted message may hand over one object as a
// MessagePayload: the object and the function that frees it travel together, and the message
// owns them from the moment PostMessage is called, whatever happens next:
// - the post fails (no sink, no window, window closing): freed before PostMessage returns, on
//   the posting thread;
// - the window goes before the message is handled: freed with the message, on the window's
//   thread;
// - the window's handler runs (handled or declined): it reads the object through wParam for the
//   length of the call and the object is freed right after the handler returns. A handler that
//   wants anything for later copies it.
// So every payload is freed exactly once and no receiver or sender ever frees one by hand. A
// payload must therefore be something any thread may destroy (plain values, strings, replies).
// Sent messages carry no payload: their sender waits, so what wParam points at stays the
// sender's.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

// An opaque window identity handed out by the window library; 0 is no window.
using WindowHandle = std::uintptr_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

// One object handed over with a posted message, with the function that frees it. Move-only.
class MessagePayload {
  public:
    MessagePayload() = default;
    template <class T>
    explicit MessagePayload(std::unique_ptr<T> object) noexcept
        : object_(object.release()), free_(object_ ? &Free<T> : nullptr) {}
    MessagePayload(MessagePayload&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)),
          free_(std::exchange(other.free_, nullptr)) {}
    MessagePayload& operator=(MessagePayload&& other) noexcept {
        if (this != &other) {
            Reset();
            object_ = std::exchange(other.object_, nullptr);
            free_ = std::exchange(other.free_, nullptr);
        }
        return *this;
    }
    MessagePayload(const MessagePayload&) = delete;
    MessagePayload& operator=(const MessagePayload&) = delete;
    ~MessagePayload() { Reset(); }

    // The object's address, as the message's wParam; 0 when there is none.
    WParam Address() const { return reinterpret_cast<WParam>(object_); }
    explicit operator bool() const { return object_ != nullptr; }
    // Frees the object now.
    void Reset() {
        if (object_) free_(object_);
        object_ = nullptr;
        free_ = nullptr;
    }

  private:
    template <class T>
    static void Free(void* object) {
        delete static_cast<T*>(object);
    }

    void* object_ = nullptr;
    void (*free_)(void*) = nullptr;
};

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // Queues the message for the window's thread; with a payload, wParam is its address. False
    // when the window is gone or closing (the payload is freed before this returns).
    virtual bool Post(WindowHandle window, unsigned message, WParam wParam, LParam lParam,
                      MessagePayload payload) = 0;
    // Delivers the message on the window's thread and waits for its result; called on that
    // thread it runs at once. Returns 0 when the window is gone or closing.
    virtual LParam Send(WindowHandle window, unsigned message, WParam wParam, LParam lParam) = 0;
};

// Installs (or, with nullptr, removes) the process-wide sink. Not owned.
void SetMessageSink(MessageSink* sink);

bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);
// Hands `payload` to the window with the message; wParam is its address (see above).
bool PostMessage(WindowHandle window, unsigned message, MessagePayload payload, LParam lParam);
LParam SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// The message that carries a task (below); windows never see it in their handlers.
inline constexpr unsigned kTaskMessage = 0xBFFF;
// Runs `task` on the window's thread, in order with the messages posted to it, if the window is
// still open when its turn comes; otherwise the task is destroyed without running (on whichever
// thread lets it go, like any payload). The way a worker answers a window: the answer runs
// where the window's state lives, and a window that closed meanwhile is simply not answered.
bool PostTask(WindowHandle window, std::function<void()> task);

}  // namespace platform
