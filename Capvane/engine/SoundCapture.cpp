#include "engine/SoundCapture.h"

#include <errno.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace engine {
namespace {

using Clock = SoundCapture::Clock;

// One turn of the capture loop waits at most this long: it bounds the latency of a stop request
// and of the silence filling.
constexpr int kTurnMs = 10;
// The server delivers in fragments of about this size; a smaller one costs wake-ups only.
constexpr int kFragmentUs = 10000;
// How far sound may lie from where its capture time puts it before the track is put right (a
// gap filled with silence, an overlap dropped): the jitter of the server's timing, a fragment or
// two.
constexpr int kSlackMs = 30;
// Sound captured this long ago that has not come is taken for none (the output sleeps, the
// source is gone): silence stands in for it.
constexpr int kMaxDelayMs = 150;
// Sound the recorder has not taken yet is kept this long (the FIFO itself holds about 5 s more);
// beyond it the oldest goes, so a stalled recorder cannot make us grow without bound.
constexpr int kMaxPendingMs = 2000;
// A named source that went away is looked for again this often.
constexpr auto kRetry = std::chrono::seconds(1);

int64_t FramesIn(Clock::duration d, int rate) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count() * rate / 1000000;
}

}  // namespace

// The server objects of the capture thread; only that thread touches them.
struct SoundCapture::Server {
    Server(SoundCapture& o, pa_mainloop* m) : owner(o), mainloop(m) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    SoundCapture& owner;
    pa_mainloop* mainloop;
    pa_sample_spec sampleFormat{};
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string defaultMonitor;  // the default output's monitor, as the server last said
    std::string streamSource;    // what `stream` records
    bool infoDone = false;
    Clock::time_point lastTry{};

    ~Server() {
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

    // The monitor comes from the sink's own description, not from a naming habit.
    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        Server* server = static_cast<Server*>(self);
        if (eol != 0) {
            server->infoDone = true;
            return;
        }
        if (info && info->monitor_source_name) server->defaultMonitor = info->monitor_source_name;
    }

    static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
        Server* server = static_cast<Server*>(self);
        const char* sink = info ? info->default_sink_name : nullptr;
        if (!sink || !*sink) {
            server->defaultMonitor.clear();
            server->infoDone = true;
            return;
        }
        if (pa_operation* op = pa_context_get_sink_info_by_name(context, sink, &OnSinkInfo, self))
            pa_operation_unref(op);
        else
            server->infoDone = true;
    }

    void AskDefaultOutput() {
        if (pa_operation* op = pa_context_get_server_info(context, &OnServerInfo, this))
            pa_operation_unref(op);
    }

    static void OnEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
        // A change of the default devices is a change event of the server object.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Server*>(self)->AskDefaultOutput();
    }

    bool ContextReady() const {
        return context && pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    bool StreamGood() const { return stream && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }

    // When the next sample to read was captured (or, from a monitor, is played).
    Clock::time_point NextCaptured(Clock::time_point now) const {
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream, &usec, &negative) != 0) return now;
        const auto age = std::chrono::microseconds(static_cast<int64_t>(usec));
        return negative ? now + age : now - age;
    }

    void CloseStream() {
        if (!stream) return;
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        streamSource.clear();
    }

    bool OpenStream(const std::string& source) {
        CloseStream();
        streamSource = source;  // also on failure: not retried until something changes
        lastTry = Clock::now();
        {
            std::lock_guard<std::mutex> lock(owner.mutex_);
            owner.source_ = source;
        }
        stream = pa_stream_new(context, "Capvane recording", &sampleFormat, nullptr);
        if (!stream) return false;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUs, &sampleFormat));
        // Timing information says when each sample was captured. A stream whose source goes away
        // ends instead of being moved to another source: a recording of the microphone must
        // never go on with some other sound.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                           PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) < 0) {
            pa_stream_unref(stream);
            stream = nullptr;
            return false;
        }
        return true;
    }

    // Runs the loop until the stream is recording or has failed.
    int WaitForStream(Clock::time_point deadline) {
        for (;;) {
            pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return kOk;
            if (!PA_STREAM_IS_GOOD(state) || Clock::now() > deadline || owner.stop_)
                return kStartFailed;
            if (!Iterate(kTurnMs)) return kStartFailed;
        }
    }

    // Connects, finds the source and starts its stream.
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
        if (!owner.wantedSource_.empty()) {
            if (!OpenStream(owner.wantedSource_)) return kStartFailed;
            return WaitForStream(deadline);
        }
        pa_context_set_subscribe_callback(context, &OnEvent, this);
        if (pa_operation* op =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);
        AskDefaultOutput();
        while (!infoDone) {
            if (!ContextReady() || Clock::now() > deadline || owner.stop_) return kNoServer;
            if (!Iterate(kTurnMs)) return kNoServer;
        }
        if (defaultMonitor.empty()) return kNoDefaultOutput;
        if (!OpenStream(defaultMonitor)) return kStartFailed;
        return WaitForStream(deadline);
    }

    // The server went away (killed, restarted): its stream went with it. Silence stands in
    // while it is gone; once it answers again the wanted source is recorded again.
    void Reconnect() {
        if (stream || !owner.wasServerLost_) {
            CloseStream();
            owner.sourceLost_ = true;
            owner.wasServerLost_ = true;
        }
        if (Clock::now() - lastTry < kRetry) return;
        lastTry = Clock::now();
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        infoDone = false;
        defaultMonitor.clear();
        // A server that is not there refuses at once; one that is answers within moments.
        if (Connect(Clock::now() + kRetry) == kOk) owner.sourceLost_ = false;
    }

    // Keeps recording what is wanted: the current default output's monitor, or the named source
    // again once it is back.
    void FollowSource() {
        if (!ContextReady()) {
            if (context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return;
            Reconnect();
            return;
        }
        const bool named = !owner.wantedSource_.empty();
        if (stream && !StreamGood()) {
            CloseStream();
            if (named) {
                owner.sourceLost_ = true;
                owner.wasLost_ = true;
            } else {
                AskDefaultOutput();
            }
        }
        if (named) {
            if (!stream && Clock::now() - lastTry >= kRetry) OpenStream(owner.wantedSource_);
            if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) owner.sourceLost_ = false;
        } else if (!defaultMonitor.empty() && defaultMonitor != streamSource) {
            OpenStream(defaultMonitor);
        }
    }
};

// The track being written: its clock, and the sound on its way into the FIFO.
//
// The clock: frames the wall clock asks for since `start`, paused spans left out; it stops at
// `end`. Sound goes where its capture time puts it on that clock, so a track starts in step with
// a picture taken at its start whenever each arrives.
struct SoundClock {
    int rate = 48000;
    Clock::time_point start{}, pauseStart{};
    Clock::duration pausedTotal{};
    bool paused = false;
    std::optional<Clock::time_point> end;

    void Start(Clock::time_point from) {
        start = from;
        pausedTotal = {};
        paused = false;
        end.reset();
    }
    void Pause(bool now, Clock::time_point at) {
        if (now && !paused) pauseStart = at;
        if (!now && paused) pausedTotal += at - pauseStart;
        paused = now;
    }
    // Where the moment `t` lies on the track, in frames.
    int64_t Frames(Clock::time_point t) const {
        if (paused && pauseStart < t) t = pauseStart;
        if (end && *end < t) t = *end;
        return FramesIn(t - start - pausedTotal, rate);
    }
};

// The sound on its way into the FIFO: what the reader has not taken yet, bounded.
struct FifoFeed {
    size_t frameBytes = 4;
    size_t maxPending = 0;
    std::optional<platform::Fifo> fifo;
    bool readerGone = false;
    std::vector<char> pending;
    int64_t written = 0;  // frames given to the track

    bool Feeding() const { return fifo && !readerGone; }

    void Open(platform::Fifo handed) {
        fifo.emplace(std::move(handed));
        readerGone = false;
        pending.clear();
        written = 0;
    }

    // `data` null: silence.
    void Append(const void* data, int64_t frames) {
        if (frames <= 0) return;
        const size_t bytes = static_cast<size_t>(frames) * frameBytes;
        if (data)
            pending.insert(pending.end(), static_cast<const char*>(data),
                           static_cast<const char*>(data) + bytes);
        else
            pending.insert(pending.end(), bytes, 0);
        written += frames;
    }

    // Writes what the reader takes now, up to the track's frame `upTo`: what lies beyond stays
    // here, so that an end coming before it can still take it back. Drops the oldest beyond the
    // bound.
    void Flush(int64_t upTo) {
        if (!Feeding() || pending.empty()) return;
        const size_t held = std::min(
            pending.size(), static_cast<size_t>(std::max<int64_t>(0, written - upTo)) * frameBytes);
        if (held == pending.size()) return;
        size_t done = 0;
        if (fifo->Write(pending.data(), pending.size() - held, 0, &done) == EPIPE) {
            readerGone = true;
            pending.clear();
            return;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(done));
        if (pending.size() > maxPending) {
            // Keep whole frames at the front.
            const size_t excess = (pending.size() - maxPending) / frameBytes * frameBytes;
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(excess));
        }
    }

    // Takes back what was given beyond the track's frame `frames`, as far as it is still here.
    void TrimTo(int64_t frames) {
        const int64_t excess =
            std::min(written - frames, static_cast<int64_t>(pending.size() / frameBytes));
        if (excess <= 0) return;
        pending.resize(pending.size() - static_cast<size_t>(excess) * frameBytes);
        written -= excess;
    }

    bool Drained() const { return !Feeding() || (pending.empty() && fifo->Unread() == 0); }

    void Close() {
        fifo.reset();
        readerGone = false;
        pending.clear();
    }
};

struct SoundCapture::Track {
    Track(int rate, size_t frameBytes) : slack(int64_t{rate} * kSlackMs / 1000) {
        clock.rate = rate;
        feed.frameBytes = frameBytes;
        feed.maxPending = static_cast<size_t>(rate) * kMaxPendingMs / 1000 * frameBytes;
    }

    const int64_t slack;
    SoundClock clock;
    FifoFeed feed;
    Clock::time_point placedUntil{};  // capture time up to which sound has come

    // Puts `frames` captured from `captured` on where they belong: a gap before them becomes
    // silence, what overlaps sound already given is dropped, nothing goes past the end. While the
    // end is not known, sound may run up to the slack ahead of `now`, as it may lag behind by as
    // much: a monitor hands over what the output is about to play, so its newest sound often lies
    // a little past now, and cutting it there would lose a few samples every time (the track
    // would run short of the pictures, 0.02 % in a steady stream of such cuts). What lies ahead
    // of the clock is not written before its time (see Flush), so the end still takes it back.
    // Returns the frames kept.
    int64_t Place(const void* data, int64_t frames, Clock::time_point captured,
                  Clock::time_point now) {
        const auto frameTime = std::chrono::microseconds(1000000) / clock.rate;
        placedUntil = std::max(placedUntil, captured + frames * frameTime);
        if (clock.paused) return 0;
        const int64_t at = clock.Frames(captured);
        const int64_t last = clock.end ? clock.Frames(*clock.end) : clock.Frames(now) + slack;
        if (at > feed.written + slack) feed.Append(nullptr, std::min(at, last) - feed.written);
        // Nothing from before the track's start; past it, only an overlap beyond the jitter.
        const int64_t skip = std::min(
            frames, std::max(at < 0 ? -at : 0, at < feed.written - slack ? feed.written - at : 0));
        const int64_t keep = std::clamp<int64_t>(frames - skip, 0, last - feed.written);
        if (data)
            feed.Append(
                static_cast<const char*>(data) + static_cast<size_t>(skip) * feed.frameBytes, keep);
        else
            feed.Append(nullptr, keep);
        return keep;
    }

    // Silence for what should have come by now and has not.
    int64_t FillTo(Clock::time_point now) {
        const int64_t target = clock.Frames(now - std::chrono::milliseconds(kMaxDelayMs));
        const int64_t fill = target - feed.written;
        if (fill <= 0) return 0;
        feed.Append(nullptr, fill);
        return fill;
    }

    // Completes the track up to its end once the sound captured until then has come (or is
    // given up for lost): true when it is written and read.
    bool Complete(Clock::time_point now, bool giveUp) {
        if (!feed.Feeding()) return true;
        if (!clock.end) return false;
        const bool heard = giveUp || placedUntil >= *clock.end ||
                           now >= *clock.end + std::chrono::milliseconds(kMaxDelayMs);
        if (!heard) return false;
        const int64_t end = clock.Frames(*clock.end);
        feed.TrimTo(end);
        feed.Append(nullptr, end - feed.written);
        feed.Flush(feed.written);
        return giveUp || feed.Drained();
    }
};

void SoundCapture::MainloopFree::operator()(pa_mainloop* m) const { pa_mainloop_free(m); }

SoundCapture::SoundCapture(std::string source, int rate, int channels)
    : wantedSource_(std::move(source)), rate_(rate), channels_(channels) {}

SoundCapture::~SoundCapture() { Stop(); }

int64_t SoundCapture::SilenceToFill(int64_t clock, int64_t written, int64_t slack) {
    const int64_t lag = clock - written;
    return lag > slack ? lag - slack / 2 : 0;
}

int64_t SoundCapture::FramesToKeep(int64_t clock, int64_t written, int64_t incoming,
                                   int64_t slack) {
    return std::clamp<int64_t>(clock + slack - written, 0, incoming);
}

std::string SoundCapture::CurrentSource() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return source_;
}

int SoundCapture::Prepare(int timeoutMs) {
    if (thread_.joinable()) return kOk;
    stop_ = false;
    paused_ = false;
    sourceLost_ = wasLost_ = wasServerLost_ = false;
    soundFrames_ = silenceFrames_ = droppedFrames_ = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        prepareResult_.reset();
        handedFifo_.reset();
        endAt_.reset();
        source_.clear();
    }
    mainloop_.reset(pa_mainloop_new());
    if (!mainloop_) return kLoopFailed;
    thread_ = std::thread(&SoundCapture::Run, this, timeoutMs);
    int result;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        prepared_.wait(lock, [this] { return prepareResult_.has_value(); });
        result = *prepareResult_;
    }
    if (result != kOk) Stop();
    return result;
}

void SoundCapture::Begin(platform::Fifo fifo, Clock::time_point from) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedFifo_.emplace(std::move(fifo));
        handedFrom_ = std::min(from, Clock::now());
        endAt_.reset();
        ended_ = false;
    }
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
}

void SoundCapture::Start(platform::Fifo fifo, double leadSeconds) {
    Begin(std::move(fifo), Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(leadSeconds)));
}

bool SoundCapture::End(Clock::time_point at, int timeoutMs) {
    if (!thread_.joinable()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    endAt_ = std::min(at, Clock::now());
    ended_ = false;
    endGiveUp_ = false;
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
    const bool done = endedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [this] { return ended_; });
    if (!done) {
        // Closed all the same, so the recorder can quit; a capture thread that is gone has
        // closed it already.
        endGiveUp_ = true;
        endedChanged_.wait_for(lock, std::chrono::milliseconds(200), [this] { return ended_; });
    }
    endAt_.reset();
    return done;
}

void SoundCapture::Stop() {
    stop_ = true;
    if (mainloop_) pa_mainloop_wakeup(mainloop_.get());
    if (thread_.joinable()) thread_.join();
    mainloop_.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    handedFifo_.reset();
}

// What was heard while no track was written, oldest first, each chunk with its capture time;
// no more than kHistoryMs of it.
struct SoundCapture::History {
    struct Heard {
        Clock::time_point captured;
        std::vector<char> bytes;
    };
    size_t limit = 0;  // bytes
    size_t size = 0;
    std::deque<Heard> chunks;

    // `data` null: silence.
    void Keep(const void* data, size_t bytes, Clock::time_point captured) {
        Heard heard{captured, {}};
        if (data)
            heard.bytes.assign(static_cast<const char*>(data),
                               static_cast<const char*>(data) + bytes);
        else
            heard.bytes.assign(bytes, 0);
        size += bytes;
        chunks.push_back(std::move(heard));
        while (size > limit && !chunks.empty()) {
            size -= chunks.front().bytes.size();
            chunks.pop_front();
        }
    }
    void Clear() {
        chunks.clear();
        size = 0;
    }
};

void SoundCapture::Run(int timeoutMs) {
    Server server(*this, mainloop_.get());
    if (Connect(server, timeoutMs) != kOk) return;
    const size_t frameBytes = static_cast<size_t>(channels_) * 2;
    Track track(rate_, frameBytes);
    History history;
    history.limit = static_cast<size_t>(rate_) * kHistoryMs / 1000 * frameBytes;
    while (!stop_) {
        // A loop that cannot wait any more (the server went away) must not spin.
        if (!server.Iterate(kTurnMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(kTurnMs));
        const auto now = Clock::now();
        TakeRequests(track, history, now);
        track.clock.Pause(paused_ && !track.clock.end, now);
        server.FollowSource();
        ReadSound(server, track, history, now);
        if (track.feed.Feeding()) silenceFrames_ += track.FillTo(now);
        track.feed.Flush(track.clock.Frames(now));
        EndTrack(track, now);
    }
}

int SoundCapture::Connect(Server& server, int timeoutMs) {
    server.sampleFormat.format = PA_SAMPLE_S16LE;
    server.sampleFormat.rate = static_cast<uint32_t>(rate_);
    server.sampleFormat.channels = static_cast<uint8_t>(channels_);
    const int result = pa_sample_spec_valid(&server.sampleFormat)
                           ? server.Connect(Clock::now() + std::chrono::milliseconds(timeoutMs))
                           : kStartFailed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        prepareResult_ = result;
    }
    prepared_.notify_all();
    return result;
}

void SoundCapture::TakeRequests(Track& track, History& history, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handedFifo_) {
        track.feed.Open(std::move(*handedFifo_));
        handedFifo_.reset();
        track.clock.Start(handedFrom_);
        track.placedUntil = {};
        // The track opens with what was heard since its start.
        for (const History::Heard& h : history.chunks)
            soundFrames_ += track.Place(
                h.bytes.data(), static_cast<int64_t>(h.bytes.size() / track.feed.frameBytes),
                h.captured, now);
        // A source that sent nothing (an output asleep) is silent: the recorder gets its first
        // sound at once, as it waits for it before it opens anything else.
        if (history.chunks.empty()) track.feed.Append(nullptr, track.clock.Frames(now));
        history.Clear();
    }
    if (endAt_ && track.feed.fifo) track.clock.end = endAt_;
}

void SoundCapture::ReadSound(Server& server, Track& track, History& history,
                             Clock::time_point now) {
    // Read with the latency, so a stall since the top of the turn shifts nothing.
    Clock::time_point captured = server.stream ? server.NextCaptured(Clock::now()) : now;
    while (server.stream && pa_stream_get_state(server.stream) == PA_STREAM_READY &&
           pa_stream_readable_size(server.stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(server.stream, &data, &bytes) < 0 || bytes == 0) break;
        const int64_t frames = static_cast<int64_t>(bytes / track.feed.frameBytes);
        if (track.feed.Feeding()) {
            // A hole in the server's buffer (no data) is silence.
            const int64_t kept = track.Place(data, frames, captured, Clock::now());
            soundFrames_ += kept;
            droppedFrames_ += frames - kept;
        } else if (!track.feed.fifo) {
            history.Keep(data, static_cast<size_t>(frames) * track.feed.frameBytes, captured);
        }
        captured += std::chrono::microseconds(frames * 1000000 / rate_);
        pa_stream_drop(server.stream);
    }
}

void SoundCapture::EndTrack(Track& track, Clock::time_point now) {
    // An ended track closes its FIFO: the recorder reads what is left, then the end of its input,
    // so its reading thread never waits for sound that will not come (the recorder cannot quit
    // while one of its inputs blocks).
    std::lock_guard<std::mutex> lock(mutex_);
    if (endAt_ && !ended_ && (!track.feed.fifo || track.Complete(now, endGiveUp_))) {
        track.feed.Close();
        track.clock.end.reset();
        ended_ = true;
        endedChanged_.notify_all();
    }
}

}  // namespace engine
