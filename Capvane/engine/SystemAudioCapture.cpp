#include "engine/SystemAudioCapture.h"

#include <errno.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// One turn of the capture loop waits at most this long: it bounds the latency of a stop request
// and of the silence filling.
constexpr int kTurnMs = 10;
// The server delivers in fragments of about this size; a smaller one costs wake-ups only.
constexpr int kFragmentUs = 10000;
// Delivery jitter tolerated before silence is added or sound dropped: a few fragments plus a
// late scheduling of this thread.
constexpr int kSlackMs = 100;
// Sound the recorder has not taken yet is kept this long (the FIFO itself holds about 5 s more);
// beyond it the oldest goes, so a stalled recorder cannot make us grow without bound.
constexpr int kMaxPendingMs = 2000;

}  // namespace

// The server objects of the capture thread; only that thread touches them.
struct SystemAudioCapture::Loop {
    Loop(SystemAudioCapture& o, pa_mainloop* m) : owner(o), mainloop(m) {}
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    SystemAudioCapture& owner;
    pa_mainloop* mainloop;
    pa_sample_spec sampleFormat{};
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string defaultSink;  // as the server last said
    std::string streamSink;   // whose monitor `stream` records
    bool infoDone = false;

    ~Loop() {
        CloseStream();
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    }

    bool Iterate(int timeoutMs) {
        if (pa_mainloop_prepare(mainloop, timeoutMs * 1000) < 0) return false;
        if (pa_mainloop_poll(mainloop) < 0) return false;
        return pa_mainloop_dispatch(mainloop) >= 0;
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        Loop* loop = static_cast<Loop*>(self);
        loop->defaultSink = info && info->default_sink_name ? info->default_sink_name : "";
        loop->infoDone = true;
    }

    void AskServerInfo() {
        if (pa_operation* op = pa_context_get_server_info(context, &OnServerInfo, this))
            pa_operation_unref(op);
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
        // A change of the default devices is a change event of the server object.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Loop*>(self)->AskServerInfo();
    }

    bool ContextReady() const {
        return context && pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    void CloseStream() {
        if (!stream) return;
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        streamSink.clear();
    }

    bool OpenStream(const std::string& sink) {
        CloseStream();
        streamSink = sink;  // also on failure: not retried until the default changes
        const std::string source = sink + ".monitor";
        {
            std::lock_guard<std::mutex> lock(owner.mutex_);
            owner.source_ = source;
        }
        stream = pa_stream_new(context, "system sound", &sampleFormat, nullptr);
        if (!stream) return false;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &sampleFormat));
        if (pa_stream_connect_record(stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            pa_stream_unref(stream);
            stream = nullptr;
            return false;
        }
        return true;
    }

    // Connects, finds the default output and starts its monitor stream.
    int Connect(Clock::time_point deadline) {
        context = pa_context_new(pa_mainloop_get_api(mainloop), "Capvane");
        if (!context) return kNoServer;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return kNoServer;
        for (;;) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || Clock::now() > deadline || owner.stop_)
                return kNoServer;
            if (!Iterate(kTurnMs)) return kNoServer;
        }
        pa_context_set_subscribe_callback(context, &OnEvent, this);
        if (pa_operation* op =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        AskServerInfo();
        while (!infoDone) {
            if (!ContextReady() || Clock::now() > deadline || owner.stop_) return kNoServer;
            if (!Iterate(kTurnMs)) return kNoServer;
        }
        if (defaultSink.empty()) return kNoDefaultOutput;
        if (!OpenStream(defaultSink)) return kStartFailed;
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return kOk;
            if (!PA_STREAM_IS_GOOD(state) || Clock::now() > deadline || owner.stop_)
                return kStartFailed;
            if (!Iterate(kTurnMs)) return kStartFailed;
        }
    }
};

void SystemAudioCapture::MainloopFree::operator()(pa_mainloop* m) const { pa_mainloop_free(m); }

SystemAudioCapture::SystemAudioCapture(int rate, int channels) : rate_(rate), channels_(channels) {}

SystemAudioCapture::~SystemAudioCapture() { Stop(); }

int64_t SystemAudioCapture::SilenceToFill(int64_t clock, int64_t written, int64_t slack) {
    const int64_t lag = clock - written;
    return lag > slack ? lag - slack / 2 : 0;
}

int64_t SystemAudioCapture::FramesToKeep(int64_t clock, int64_t written, int64_t incoming,
                                         int64_t slack) {
    return std::clamp<int64_t>(clock + slack - written, 0, incoming);
}

std::string SystemAudioCapture::CurrentSource() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

int SystemAudioCapture::Prepare(int timeoutMs) {
    if (thread_.joinable()) return kOk;
    stop_ = false;
    paused_ = false;
    soundFrames_ = silenceFrames_ = droppedFrames_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        prepareResult_.reset();
        handedFifo_.reset();
        source_.clear();
    }
    mainloop_.reset(pa_mainloop_new());
    if (!mainloop_) return kLoopFailed;
    thread_ = std::thread(&SystemAudioCapture::Run, this, timeoutMs);
    int result;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        prepared_.wait(lock, [this] { return prepareResult_.has_value(); });
        result = *prepareResult_;
    }
    if (result != kOk) Stop();
    return result;
}

void SystemAudioCapture::Start(platform::Fifo fifo, double leadSeconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedFifo_.emplace(std::move(fifo));
        handedLead_ = leadSeconds;
    }
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
}

bool SystemAudioCapture::Drain(int timeoutMs) {
    if (!thread_.joinable()) return true;
    // Paused: the clock stands still and new sound is dropped, so the track ends here.
    paused_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    draining_ = true;
    drained_ = false;
    drainGiveUp_ = false;
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
    const bool done = drainedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [this] { return drained_; });
    if (!done) {
        // Closed all the same, so the recorder can quit; a capture thread that is gone has
        // closed it already.
        drainGiveUp_ = true;
        drainedChanged_.wait_for(lock, std::chrono::milliseconds(200), [this] { return drained_; });
    }
    draining_ = false;
    return done;
}

void SystemAudioCapture::Stop() {
    stop_ = true;
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
    if (thread_.joinable()) thread_.join();
    mainloop_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    handedFifo_.reset();
}

void SystemAudioCapture::Run(int timeoutMs) {
    Loop loop(*this, mainloop_.get());
    loop.sampleFormat.format = PA_SAMPLE_S16LE;
    loop.sampleFormat.rate = static_cast<uint32_t>(rate_);
    loop.sampleFormat.channels = static_cast<uint8_t>(channels_);
    const int result = pa_sample_spec_valid(&loop.sampleFormat)
                           ? loop.Connect(Clock::now() + std::chrono::milliseconds(timeoutMs))
                           : kStartFailed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        prepareResult_ = result;
    }
    prepared_.notify_all();
    if (result != kOk) return;

    const size_t frameBytes = static_cast<size_t>(channels_) * 2;
    const int64_t slack = int64_t{rate_} * kSlackMs / 1000;
    const size_t maxPending = static_cast<size_t>(rate_) * kMaxPendingMs / 1000 * frameBytes;
    std::optional<platform::Fifo> fifo;
    bool readerGone = false;
    std::vector<char> pending;
    Clock::time_point start{}, pauseStart{};
    Clock::duration pausedTotal{};
    bool wasPaused = false;
    int64_t written = 0;

    while (!stop_) {
        // A loop that cannot wait any more (the server went away) must not spin.
        if (!loop.Iterate(kTurnMs)) std::this_thread::sleep_for(std::chrono::milliseconds(kTurnMs));
        const auto now = Clock::now();
        bool draining;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            draining = draining_;
            if (handedFifo_) {
                fifo.emplace(std::move(*handedFifo_));
                handedFifo_.reset();
                start = now - std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(handedLead_));
                pausedTotal = {};
                pauseStart = now;
                written = 0;
                pending.clear();
            }
        }
        const bool paused = paused_;
        if (paused && !wasPaused) pauseStart = now;
        if (!paused && wasPaused) pausedTotal += now - pauseStart;
        wasPaused = paused;
        // While draining the clock stands at the stop and the track is completed up to there at
        // once: sound still on its way from the server becomes silence, since waiting for it
        // would let the recorder take that much more picture after the stop.
        const bool feeding = fifo && !readerGone && (!paused || draining);
        const int64_t keepSlack = draining ? 0 : slack;
        // The recorder waits for the first sound before it opens its next input or grabs a
        // frame, so the track starts at once (as silence until the server's sound arrives).
        const int64_t fillSlack = draining || written == 0 ? 0 : slack;
        const auto elapsed = (paused ? pauseStart : now) - start - pausedTotal;
        const int64_t clock =
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate_ /
            1000000;

        // Follow the default output: a changed default, or a stream the server ended.
        if (loop.ContextReady()) {
            if (loop.stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(loop.stream))) {
                loop.CloseStream();
                loop.AskServerInfo();
            }
            if (!loop.defaultSink.empty() && loop.defaultSink != loop.streamSink)
                loop.OpenStream(loop.defaultSink);
        }

        while (loop.stream && pa_stream_get_state(loop.stream) == PA_STREAM_READY &&
               pa_stream_readable_size(loop.stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(loop.stream, &data, &bytes) < 0 || bytes == 0) break;
            const int64_t frames = static_cast<int64_t>(bytes / frameBytes);
            if (feeding) {
                const int64_t keep = FramesToKeep(clock, written, frames, keepSlack);
                const size_t keepBytes = static_cast<size_t>(keep) * frameBytes;
                if (data)
                    pending.insert(pending.end(), static_cast<const char*>(data),
                                   static_cast<const char*>(data) + keepBytes);
                else  // a hole in the server's buffer
                    pending.insert(pending.end(), keepBytes, 0);
                written += keep;
                soundFrames_ += keep;
                droppedFrames_ += frames - keep;
            }
            pa_stream_drop(loop.stream);
        }

        if (feeding) {
            const int64_t fill = SilenceToFill(clock, written, fillSlack);
            if (fill > 0) {
                pending.insert(pending.end(), static_cast<size_t>(fill) * frameBytes, 0);
                written += fill;
                silenceFrames_ += fill;
            }
        }
        if (fifo && !readerGone && !pending.empty()) {
            size_t done = 0;
            if (fifo->Write(pending.data(), pending.size(), 0, &done) == EPIPE) {
                readerGone = true;
                pending.clear();
            } else {
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(done));
            }
            if (pending.size() > maxPending) {
                // Keep whole frames at the front.
                const size_t excess = (pending.size() - maxPending) / frameBytes * frameBytes;
                pending.erase(pending.begin(), pending.begin() + static_cast<long>(excess));
            }
        }
        {
            // A drained track ends with the FIFO closed: the recorder reads what is left, then
            // the end of its input, so its reading thread never waits for sound that will not
            // come (the recorder cannot quit while one of its inputs blocks).
            std::lock_guard<std::mutex> lock(mutex_);
            if (draining_ && !drained_ &&
                (drainGiveUp_ || !fifo || readerGone ||
                 (draining && written >= clock && pending.empty() && fifo->Unread() == 0))) {
                fifo.reset();
                readerGone = true;
                drained_ = true;
                drainedChanged_.notify_all();
            }
        }
    }
}

}  // namespace engine
