/*
 * Watches the PulseAudio server's sources from its own thread. Run calls Follow in a loop, and
 * each Follow is one connection with its own mainloop, then waits up to a second before the next
 * try. The mainloop is published in loop_ under mutex_ while it runs. The destructor sets stop_
 * under the same mutex and wakes both that loop and the condition variable, so a blocked iterate
 * or wait returns and the thread can be joined.
 */
#include "engine/PulseSourceWatch.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace engine {

namespace {
constexpr auto kRetry = std::chrono::seconds(1);
}  // namespace

PulseSourceWatch::PulseSourceWatch(std::function<void()> changed)
    : changed_(std::move(changed)), thread_(&PulseSourceWatch::Run, this) {}

PulseSourceWatch::~PulseSourceWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // loop_ is only non-null while Follow still owns the loop, under this mutex, so the wakeup
        // never reaches a freed loop.
        if (loop_) pa_mainloop_wakeup(loop_);
    }
    wake_.notify_all();
    thread_.join();
}

void PulseSourceWatch::Run() {
    while (!stop_) {
        // The server went: its sources went with it.
        if (Follow() && !stop_ && changed_) changed_();
        std::unique_lock lock(mutex_);
        // The predicate makes a stop set before this wait end it at once instead of after a
        // second.
        wake_.wait_for(lock, kRetry, [this] { return stop_.load(); });
    }
}

void PulseSourceWatch::OnEvent(pa_context*, int type, unsigned, void* self) {
    const auto event = static_cast<pa_subscription_event_type_t>(type);
    // Only source events count; sink, client and other facilities are ignored.
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    const auto kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A source's volume or state changing is no new device.
    if (kind != PA_SUBSCRIPTION_EVENT_NEW && kind != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    auto* watch = static_cast<PulseSourceWatch*>(self);
    if (watch->changed_) watch->changed_();
}

bool PulseSourceWatch::Follow() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    {
        std::lock_guard lock(mutex_);
        if (stop_) {
            pa_mainloop_free(loop);
            return false;
        }
        loop_ = loop;
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Capvane device watch");
    bool subscribed = false, followed = false;
    // NOAUTOSPAWN: a missing server is waited for, not started.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t t, uint32_t i, void* self) {
                OnEvent(c, t, i, self);
            },
            this);
        while (!stop_) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            if (state == PA_CONTEXT_READY && !subscribed) {
                subscribed = true;
                pa_operation* op = pa_context_subscribe(
                    context, PA_SUBSCRIPTION_MASK_SOURCE,
                    [](pa_context*, int success, void* self) {
                        // following_ turns true only once the server confirms the subscription.
                        if (success) static_cast<PulseSourceWatch*>(self)->following_ = true;
                    },
                    this);
                if (!op) break;
                pa_operation_unref(op);
            }
            // The first change is reported once per connection, after events are really followed.
            if (following_ && !followed) {
                followed = true;
                // What changed before the events were followed (between a listing and this
                // moment, or while no server answered) is told as one change.
                if (changed_) changed_();
            }
            // Blocks until an event or the destructor's wakeup; a failure ends this connection.
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
        }
    }
    // Cleared before teardown, so Following() is false during the reconnect wait.
    following_ = false;
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    {
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
    }
    pa_mainloop_free(loop);
    return followed;
}

}  // namespace engine
