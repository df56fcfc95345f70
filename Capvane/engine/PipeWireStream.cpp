/*
 * Connects a PipeWire stream to one screen-cast node and hands its newest picture to a single
 * reader without copying it. Open builds a thread loop, context, core and stream, registers
 * Listener's callbacks and waits for the first picture or the stream's end. On PipeWire's thread
 * Process keeps only the newest buffer and passes it to OnPicture, which parks it in ready_. Take
 * moves ready_ to held_ under the loop's lock and returns the previous buffer, Lend pads pictures
 * smaller than the first, and OnRemoved copies a held buffer before PipeWire reclaims it.
 */
#include "engine/PipeWireStream.h"

#include <libyuv/planar_functions.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace engine {

namespace {

// pw_init runs once per process, however many streams or Running checks are made and from
// whichever thread comes first.
void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Locks PipeWire's thread loop for a scope.
class LoopLock {
  public:
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pw_thread_loop* loop_;
};

}  // namespace

// Holds the hooks and event tables PipeWire calls back through, with a pointer back to the stream;
// it lives on the heap under listener_, so the hooks stay valid as long as the stream object.
struct PipeWireStream::Listener {
    spa_hook hook{};
    pw_stream_events events{};
    spa_hook registryHook{};
    pw_registry_events registryEvents{};
    uint32_t node = 0;
    PipeWireStream* owner = nullptr;
    // PipeWire's thread: the negotiated size and order, until the first picture fixes them.
    int width = 0, height = 0;
    bool rgbOrder = false;

    // An error or a drop to unconnected counts as the end; other state changes, such as pausing,
    // are ignored.
    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            static_cast<Listener*>(data)->owner->OnEnded();
    }

    static void RemoveBuffer(void* data, pw_buffer* buffer) {
        static_cast<Listener*>(data)->owner->OnRemoved(buffer);
    }

    // Every global removed from the registry is reported here; only the shared node's id ends the
    // stream.
    static void GlobalRemoved(void* data, uint32_t id) {
        auto* self = static_cast<Listener*>(data);
        if (id == self->node) self->owner->OnEnded();
    }

    // Runs when a format is negotiated or renegotiated: records size and byte order for Process,
    // then tells the stream which buffer kinds it may use. A null param or a non-raw-video format
    // leaves the earlier values as they were.
    static void ParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Listener*>(data);
        if (!param || id != SPA_PARAM_Format) return;
        spa_video_info_raw info{};
        uint32_t media = 0, sub = 0;
        if (spa_format_parse(param, &media, &sub) < 0 || media != SPA_MEDIA_TYPE_video ||
            sub != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
            return;
        self->width = static_cast<int>(info.size.width);
        self->height = static_cast<int>(info.size.height);
        // BGRx and BGRA leave this false, so the reader takes B, G, R, X order.
        self->rgbOrder =
            info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA;
        // Buffers we can map: memfd (what screen casts share) or plain memory.
        uint8_t bytes[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        pw_stream_update_params(self->owner->stream_, &buffers, 1);
    }

    // Called on PipeWire's thread when buffers are ready; the whole queue is drained here, so a
    // slow reader never leaves older pictures waiting.
    static void Process(void* data) {
        auto* self = static_cast<Listener*>(data);
        pw_stream* stream = self->owner->stream_;
        // Only the newest picture matters; older ones go back at once.
        pw_buffer* newest = nullptr;
        // Each buffer dequeued after another sends the earlier one straight back, so at most one
        // stays out from this pass.
        while (pw_buffer* next = pw_stream_dequeue_buffer(stream)) {
            if (newest) pw_stream_queue_buffer(stream, newest);
            newest = next;
        }
        if (!newest) return;
        const spa_data& d = newest->buffer->datas[0];
        // Empty, corrupted or unmapped buffers, and any that arrive before a format gave a size,
        // go back unread.
        if (!d.data || !d.chunk || d.chunk->size == 0 ||
            (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) || self->width <= 0 || self->height <= 0) {
            pw_stream_queue_buffer(stream, newest);
            return;
        }
        // Offset and size are clamped to the mapped area: an offset of 120 in a 100-byte map
        // becomes 100 and leaves a size of 0.
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        Delivered picture;
        picture.buffer = newest;
        picture.data = static_cast<const uint8_t*>(d.data) + offset;
        picture.size = std::min(d.chunk->size, d.maxsize - offset);
        // A stride of 0 or less becomes four bytes per pixel, e.g. 7680 for a width of 1920.
        picture.stride = d.chunk->stride > 0 ? d.chunk->stride : self->width * 4;
        picture.width = self->width;
        picture.height = self->height;
        picture.rgbOrder = self->rgbOrder;
        self->owner->OnPicture(picture);
    }
};

// Builds a throwaway main loop and context only to try the default connection, then tears them
// down in reverse order.
bool PipeWireStream::Running() {
    InitOnce();
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) return false;
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    // The connection to the daemon's socket is made here, at once: refused when none listens.
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    const bool running = core != nullptr;
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return running;
}

std::unique_ptr<PipeWireStream> PipeWireStream::Open(platform::UniqueFd remote, uint32_t node,
                                                     int waitMs, int* result) {
    int ignored;
    // Callers may pass a null result; rc then points at a local that nothing reads.
    int& rc = result ? *result : ignored;
    InitOnce();
    // Every early return below drops self, and the destructor undoes whichever of loop, context,
    // core and stream was made by then.
    std::unique_ptr<PipeWireStream> self(new PipeWireStream);
    self->loop_ = pw_thread_loop_new("capvane-screen", nullptr);
    if (!self->loop_) {
        rc = kNoPipeWire;
        return nullptr;
    }
    self->context_ = pw_context_new(pw_thread_loop_get_loop(self->loop_), nullptr, 0);
    // The loop thread runs from here on, so everything below that touches PipeWire objects does so
    // under its lock.
    if (!self->context_ || pw_thread_loop_start(self->loop_) < 0) {
        rc = kNoPipeWire;
        return nullptr;
    }
    {
        LoopLock lock(self->loop_);
        // The core takes the descriptor, also when it fails.
        self->core_ = pw_context_connect_fd(self->context_, remote.Release(), nullptr, 0);
        if (!self->core_) {
            rc = kNoPipeWire;
            return nullptr;
        }
        self->stream_ =
            pw_stream_new(self->core_, "Capvane screen",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!self->stream_) {
            rc = kNoPipeWire;
            return nullptr;
        }
        // owner is set before the listener is added, because the callbacks may fire as soon as the
        // stream connects.
        self->listener_ = std::make_unique<Listener>();
        self->listener_->owner = self.get();
        self->listener_->events.version = PW_VERSION_STREAM_EVENTS;
        self->listener_->events.state_changed = &Listener::StateChanged;
        self->listener_->events.param_changed = &Listener::ParamChanged;
        self->listener_->events.process = &Listener::Process;
        self->listener_->events.remove_buffer = &Listener::RemoveBuffer;
        pw_stream_add_listener(self->stream_, &self->listener_->hook, &self->listener_->events,
                               self->listener_.get());
        // Set before the registry listener is added, since GlobalRemoved compares each removed id
        // against it.
        self->listener_->node = node;
        self->registry_ = pw_core_get_registry(self->core_, PW_VERSION_REGISTRY, 0);
        if (self->registry_) {
            self->listener_->registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
            self->listener_->registryEvents.global_remove = &Listener::GlobalRemoved;
            pw_registry_add_listener(self->registry_, &self->listener_->registryHook,
                                     &self->listener_->registryEvents, self->listener_.get());
        }

        // Any size and rate the node offers; 32-bit pictures only, which every screen cast has.
        uint8_t bytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
        // The first value of each choice is the preferred one: 1920x1080 within 1x1 to
        // 16384x16384, and 30 per second within 0/1 to 1000/1.
        const spa_rectangle least{1, 1}, most{16384, 16384}, usual{1920, 1080};
        const spa_fraction none{0, 1}, fastest{1000, 1}, usualRate{30, 1};
        // The format choice counts 5 entries with BGRx twice: the first is the default, the other
        // four the alternatives.
        const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &least, &most),
            SPA_FORMAT_VIDEO_framerate,
            SPA_POD_CHOICE_RANGE_Fraction(&usualRate, &none, &fastest)));
        // MAP_BUFFERS makes memfd buffers arrive mapped, so Process can read d.data directly; a
        // failed connect is reported as no picture, not as no PipeWire.
        if (pw_stream_connect(self->stream_, PW_DIRECTION_INPUT, node,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                           PW_STREAM_FLAG_MAP_BUFFERS),
                              &format, 1) < 0) {
            rc = kNoPicture;
            return nullptr;
        }
    }
    // Waits without the loop's lock, so PipeWire's thread can deliver; an end before any picture,
    // or no picture within waitMs, fails with kNoPicture, while a delivered picture wins even if
    // the end also came.
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->arrived_.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [&] { return self->delivered_ || self->ended_; });
    if (!self->delivered_) {
        rc = kNoPicture;
        return nullptr;
    }
    rc = kOk;
    return self;
}

PipeWireStream::~PipeWireStream() {
    if (loop_) {
        // Taken down on its running loop, so that the server hears the stream go.
        LoopLock lock(loop_);
        // Every buffer goes back before the stream does: one the node never gets back stays
        // missing from its next stream.
        if (stream_) {
            // Both the lent and the pending buffer are returned; a lent picture already copied
            // into kept_ has no buffer and is skipped.
            for (Delivered* kept : {&ready_, &held_})
                if (kept->buffer) pw_stream_queue_buffer(stream_, kept->buffer);
        }
        ready_ = held_ = {};
        if (stream_) {
            pw_stream_disconnect(stream_);
            pw_stream_destroy(stream_);
        }
        if (registry_) {
            spa_hook_remove(&listener_->registryHook);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (core_) pw_core_disconnect(core_);
    }
    // Stopped only after the lock's scope has closed, since stopping waits for the loop's thread,
    // which needs that lock; the context goes before the loop it runs on.
    if (loop_) pw_thread_loop_stop(loop_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

// Runs on PipeWire's thread with the loop's lock held, which is what guards ready_ against Take.
void PipeWireStream::OnPicture(const Delivered& picture) {
    // The first picture fixes the size: later ones of another size are cut or padded to it.
    if (width_ == 0) {
        // Written before delivered_ is set under mutex_, so Open's waiter sees the size once it
        // wakes.
        width_ = picture.width;
        height_ = picture.height;
    }
    // A newer picture replaces one that nobody took.
    if (ready_.buffer) pw_stream_queue_buffer(stream_, ready_.buffer);
    // Keeps at most one unlent buffer out of the node at a time.
    ready_ = picture;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delivered_ = true;
    }
    arrived_.notify_all();
}

// May come more than once, from the stream's state and from the registry; setting ended_ again
// changes nothing.
void PipeWireStream::OnEnded() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_all();
}

void PipeWireStream::OnRemoved(pw_buffer* buffer) {
    // A pending buffer was never lent, so it is simply forgotten.
    if (ready_.buffer == buffer) ready_ = {};
    if (held_.buffer != buffer) return;
    // The lent picture's pages go with the buffer: it is copied once nobody reads it (a
    // conversion takes a few milliseconds; a taker that never says Done is not waited for long).
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Take cannot run meanwhile, since this callback holds the loop's lock, so reading_ can
        // only fall, through Done, which needs only mutex_.
        arrived_.wait_for(lock, std::chrono::seconds(1), [this] { return !reading_; });
    }
    // Copies at most stride times height: a 7680-byte stride and 1080 rows give 8294400 bytes,
    // fewer when the chunk is smaller.
    const size_t bytes =
        std::min<size_t>(held_.size, static_cast<size_t>(held_.stride) * std::max(held_.height, 0));
    kept_.assign(held_.data, held_.data + bytes);
    // With the buffer cleared, neither a later Take nor the destructor queues a buffer PipeWire
    // already took; data now points into kept_.
    held_.buffer = nullptr;
    held_.data = kept_.data();
    held_.size = static_cast<uint32_t>(bytes);
}

bool PipeWireStream::Take(Picture* picture, bool* ended) {
    // The loop's lock keeps PipeWire's thread from delivering or removing buffers while ready_ and
    // held_ are swapped.
    LoopLock lock(loop_);
    {
        std::lock_guard<std::mutex> state(mutex_);
        *ended = ended_;
        // Raised while the loop's lock is still held, so OnRemoved never sees a lent picture
        // without it.
        reading_ = true;
    }
    const bool fresh = ready_.buffer != nullptr;
    if (fresh) {
        // The picture lent before goes back only now, when a newer one replaces it; without a
        // fresh one it is lent again.
        if (held_.buffer) pw_stream_queue_buffer(stream_, held_.buffer);
        held_ = ready_;
        ready_ = {};
    }
    // Also the picture lent before: it may live elsewhere by now.
    if (held_.data) *picture = Lend();
    return fresh;
}

// Clears reading_ and wakes a waiting OnRemoved; it takes no loop lock, so it never waits on
// PipeWire's thread.
void PipeWireStream::Done() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = false;
    }
    arrived_.notify_all();
}

// Called from Take under the loop's lock; a picture at least as large as the first in width, rows
// and stride is lent in place with its own stride.
PipeWireStream::Picture PipeWireStream::Lend() {
    const Delivered& d = held_;
    // Rows are limited by what the chunk holds: 7680000 bytes at a 7680 stride give 1000 rows even
    // when the height says 1080, so that picture is padded.
    const int rows = std::min(d.height, static_cast<int>(d.size / d.stride));
    if (d.width >= width_ && rows >= height_ && d.stride >= width_ * 4)
        return {d.data, d.stride, d.rgbOrder};
    // A smaller picture than the first (the monitor's mode changed): what it has, on black.
    const int out = width_ * 4;
    padded_.assign(static_cast<size_t>(out) * height_, 0);
    // For a first picture of 1920x1080 and a new one of 1280x720 at a 5120 stride, padded_ is 1080
    // rows of 7680 zero bytes, and 720 rows of 5120 bytes go into its top left.
    const int columns = std::min({width_, d.width, d.stride / 4});
    if (rows > 0 && columns > 0)
        libyuv::CopyPlane(d.data, d.stride, padded_.data(), out, columns * 4,
                          std::min(rows, height_));
    return {padded_.data(), out, d.rgbOrder};
}

}  // namespace engine
