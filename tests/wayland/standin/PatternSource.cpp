// The monitor the stand-in ScreenCast backend shares: a PipeWire video source node
// ("capvane-pattern") that shows eight vertical bars of known colours (PatternColours.h) at
// 30 pictures a second, in BGRx, each picture in a buffer of its own as a compositor sends it.
// It drives its own graph, as a screen cast does, so it runs without a sound card or a consumer.
//
// Run: pattern-source WIDTH HEIGHT (PipeWire from $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR).

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PatternColours.h"

namespace {

struct Source {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook listener{};
    int width = 0, height = 0;
};

void Fill(const Source& s, uint8_t* pixels, int stride) {
    for (int y = 0; y < s.height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < s.width; ++x) {
            const auto& c = capvanetest::kPatternBars[x * capvanetest::kPatternBarCount / s.width];
            row[x * 4 + 0] = c[2];
            row[x * 4 + 1] = c[1];
            row[x * 4 + 2] = c[0];
            row[x * 4 + 3] = 0xff;
        }
    }
}

void Process(void* data) {
    auto* s = static_cast<Source*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (d.data) {
        const int stride = s->width * 4;
        Fill(*s, static_cast<uint8_t*>(d.data), stride);
        d.chunk->offset = 0;
        d.chunk->stride = stride;
        d.chunk->size = static_cast<uint32_t>(stride) * s->height;
    }
    pw_stream_queue_buffer(s->stream, b);
}

void ParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<Source*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint8_t bytes[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const int stride = s->width * 4;
    const spa_pod* buffers = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->height), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(s->stream, &buffers, 1);
}

void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* s = static_cast<Source*>(data);
    // Pictures come by the clock only while someone watches.
    timespec interval{0, 1000000000 / 30}, off{0, 0};
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, streaming ? &interval : &off,
                         streaming ? &interval : &off, false);
}

void Tick(void* data, uint64_t) { pw_stream_trigger_process(static_cast<Source*>(data)->stream); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pattern-source WIDTH HEIGHT\n");
        return 2;
    }
    pw_init(&argc, &argv);
    Source s;
    s.width = std::atoi(argv[1]);
    s.height = std::atoi(argv[2]);
    s.loop = pw_main_loop_new(nullptr);
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), Tick, &s);
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = Process;
    events.param_changed = ParamChanged;
    events.state_changed = StateChanged;
    s.stream = pw_stream_new_simple(pw_main_loop_get_loop(s.loop), "capvane-pattern",
                                    pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                      PW_KEY_NODE_NAME, "capvane-pattern", nullptr),
                                    &events, &s);
    uint8_t bytes[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
    const spa_rectangle size{static_cast<uint32_t>(s.width), static_cast<uint32_t>(s.height)};
    const spa_fraction rate{30, 1};
    const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    if (pw_stream_connect(
            s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
            &format, 1) < 0) {
        std::fprintf(stderr, "pattern-source: cannot connect to PipeWire\n");
        return 1;
    }
    pw_main_loop_run(s.loop);
    pw_stream_destroy(s.stream);
    pw_main_loop_destroy(s.loop);
    return 0;
}
