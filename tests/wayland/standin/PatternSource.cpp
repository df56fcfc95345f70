// The monitor the stand-in ScreenCast backend shares: a PipeWire video source node
// ("capvane-pattern") that shows eight vertical bars of known colours (PatternColours.h) at
// 30 pictures a second, in BGRx, each picture in a buffer of its own as a compositor sends it.
// It drives its own graph, as a screen cast does, so it runs without a sound card or a consumer.
//
// In the stand-in's folder ($CAPVANE_STANDIN_DIR) it writes "node" ("ID WIDTH HEIGHT") once its
// node is there. While a file "pattern-off" is there, the node is gone, as when a desktop stops
// sharing a monitor (the file's removal brings a new node, and a new "node" file). While a file
// "pattern-still" is there, no picture is sent, as from a compositor whose screen is still.
// While a file "screen" is there, the pictures are the sway output instead (screencopy, through
// grim, on $WAYLAND_DISPLAY), each taken after the last consumer started watching, so that what
// a consumer sees is never older than its start. While a file "marker" is there, the pictures
// are all of the marker colour (capvanetest::kMarker), and the first of them, once queued, is
// named in "marker-at" by its time on the steady clock (seconds), which every process shares.
// While a file "corners" holds a rectangle ("X Y WIDTH HEIGHT"), the pattern has the corner marks
// (capvanetest::kCornerMarks) inside that rectangle's corners.
//
// Run: pattern-source WIDTH HEIGHT (PipeWire from $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR).

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PatternColours.h"

namespace {

using Clock = std::chrono::steady_clock;

// The sway output, taken again and again on a thread of its own while screen mode is on.
struct ScreenPictures {
    std::mutex mutex;
    std::vector<uint8_t> bgrx;  // the newest picture, width x height; none yet: empty
    Clock::time_point since;    // pictures begun before this are dropped
    std::atomic<bool> running{true};
    std::thread thread;
};

struct Source {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;  // null while the node is off
    spa_source* timer = nullptr;
    spa_source* watch = nullptr;
    int width = 0, height = 0;
    std::string folder;
    bool told = false;  // the node file names the node
    bool markerTold = false;  // "marker-at" names the first marker picture
    ScreenPictures screen;
};

std::string FileIn(const Source& s, const char* name) { return s.folder + "/" + name; }

bool ScreenMode(const Source& s) { return ::access(FileIn(s, "screen").c_str(), F_OK) == 0; }

// One picture of the sway output in B, G, R, X order; empty when grim fails or the size differs.
std::vector<uint8_t> Screenshot(int width, int height) {
    std::vector<uint8_t> bgrx;
    FILE* grim = ::popen("grim -t ppm - 2>/dev/null", "r");
    if (!grim) return bgrx;
    int w = 0, h = 0, max = 0;
    if (std::fscanf(grim, "P6 %d %d %d", &w, &h, &max) == 3 && std::fgetc(grim) != EOF &&
        w == width && h == height && max == 255) {
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        if (std::fread(rgb.data(), 1, rgb.size(), grim) == rgb.size()) {
            bgrx.resize(static_cast<size_t>(w) * h * 4);
            for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
                bgrx[j] = rgb[i + 2];
                bgrx[j + 1] = rgb[i + 1];
                bgrx[j + 2] = rgb[i];
                bgrx[j + 3] = 0xff;
            }
        }
    }
    ::pclose(grim);
    return bgrx;
}

void TakeScreenPictures(Source* s) {
    while (s->screen.running) {
        if (!ScreenMode(*s)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const Clock::time_point begun = Clock::now();
        std::vector<uint8_t> picture = Screenshot(s->width, s->height);
        std::lock_guard lock(s->screen.mutex);
        if (picture.empty() || begun < s->screen.since) continue;
        s->screen.bgrx.swap(picture);
    }
}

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

void FillMarker(const Source& s, uint8_t* pixels, int stride) {
    for (int y = 0; y < s.height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < s.width; ++x) {
            row[x * 4 + 0] = capvanetest::kMarker[2];
            row[x * 4 + 1] = capvanetest::kMarker[1];
            row[x * 4 + 2] = capvanetest::kMarker[0];
            row[x * 4 + 3] = 0xff;
        }
    }
}

// The corner marks inside the rectangle "corners" names, where it names one.
void FillCorners(const Source& s, uint8_t* pixels, int stride) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!(std::ifstream(FileIn(s, "corners")) >> x >> y >> w >> h)) return;
    const int n = capvanetest::kCornerMarkSize;
    const int lefts[] = {x, x + w - n, x, x + w - n};
    const int tops[] = {y, y, y + h - n, y + h - n};
    for (int c = 0; c < 4; ++c) {
        const auto& colour = capvanetest::kCornerMarks[c];
        for (int row = std::max(0, tops[c]); row < std::min(s.height, tops[c] + n); ++row) {
            for (int col = std::max(0, lefts[c]); col < std::min(s.width, lefts[c] + n); ++col) {
                uint8_t* p = pixels + static_cast<size_t>(row) * stride + col * 4;
                p[0] = colour[2];
                p[1] = colour[1];
                p[2] = colour[0];
            }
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
        if (::access(FileIn(*s, "marker").c_str(), F_OK) == 0) {
            FillMarker(*s, static_cast<uint8_t*>(d.data), stride);
        } else if (ScreenMode(*s)) {
            s->markerTold = false;
            std::lock_guard lock(s->screen.mutex);
            if (s->screen.bgrx.size() == static_cast<size_t>(stride) * s->height)
                std::memcpy(d.data, s->screen.bgrx.data(), s->screen.bgrx.size());
        } else {
            s->markerTold = false;
            Fill(*s, static_cast<uint8_t*>(d.data), stride);
            FillCorners(*s, static_cast<uint8_t*>(d.data), stride);
        }
        d.chunk->offset = 0;
        d.chunk->stride = stride;
        d.chunk->size = static_cast<uint32_t>(stride) * s->height;
    }
    pw_stream_queue_buffer(s->stream, b);
    if (::access(FileIn(*s, "marker").c_str(), F_OK) == 0 && !s->markerTold) {
        const double at = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        const std::string path = FileIn(*s, "marker-at");
        std::ofstream(path + ".new") << std::to_string(at) << "\n";
        std::rename((path + ".new").c_str(), path.c_str());
        s->markerTold = true;
    }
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
    const uint32_t node = pw_stream_get_node_id(s->stream);
    if (!s->told && node != PW_ID_ANY && state >= PW_STREAM_STATE_PAUSED) {
        // Whole under another name first: a reader never sees half of it.
        const std::string path = FileIn(*s, "node");
        std::ofstream(path + ".new") << node << " " << s->width << " " << s->height << "\n";
        std::rename((path + ".new").c_str(), path.c_str());
        s->told = true;
    }
    // Pictures come by the clock only while someone watches.
    timespec interval{0, 1000000000 / 30}, off{0, 0};
    const bool streaming = state == PW_STREAM_STATE_STREAMING;
    if (streaming) {
        std::lock_guard lock(s->screen.mutex);
        s->screen.since = Clock::now();
        s->screen.bgrx.clear();
    }
    pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, streaming ? &interval : &off,
                         streaming ? &interval : &off, false);
}

void Tick(void* data, uint64_t) {
    auto* s = static_cast<Source*>(data);
    // A still screen: a compositor sends nothing while nothing changes.
    if (!s->stream || ::access(FileIn(*s, "pattern-still").c_str(), F_OK) == 0) return;
    if (ScreenMode(*s)) {
        // Nothing before the first picture taken since the consumer's start.
        std::lock_guard lock(s->screen.mutex);
        if (s->screen.bgrx.empty()) return;
    }
    pw_stream_trigger_process(s->stream);
}

bool Connect(Source& s) {
    static pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = Process;
    events.param_changed = ParamChanged;
    events.state_changed = StateChanged;
    s.told = false;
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
    return pw_stream_connect(
               s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
               static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS),
               &format, 1) >= 0;
}

// Ten times a second: the node goes while "pattern-off" is there, and comes back after.
void Watch(void* data, uint64_t) {
    auto* s = static_cast<Source*>(data);
    const bool off = ::access(FileIn(*s, "pattern-off").c_str(), F_OK) == 0;
    if (off && s->stream) {
        timespec none{0, 0};
        pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &none, &none, false);
        std::remove(FileIn(*s, "node").c_str());
        pw_stream_destroy(s->stream);
        s->stream = nullptr;
    } else if (!off && !s->stream && !Connect(*s)) {
        pw_main_loop_quit(s->loop);
    }
}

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
    const char* folder = std::getenv("CAPVANE_STANDIN_DIR");
    s.folder = folder ? folder : ".";
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), Tick, &s);
    s.watch = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), Watch, &s);
    if (!Connect(s)) {
        std::fprintf(stderr, "pattern-source: cannot connect to PipeWire\n");
        return 1;
    }
    timespec tenth{0, 100000000};
    pw_loop_update_timer(pw_main_loop_get_loop(s.loop), s.watch, &tenth, &tenth, false);
    s.screen.thread = std::thread(TakeScreenPictures, &s);
    pw_main_loop_run(s.loop);
    s.screen.running = false;
    s.screen.thread.join();
    if (s.stream) pw_stream_destroy(s.stream);
    pw_main_loop_destroy(s.loop);
    return 0;
}
