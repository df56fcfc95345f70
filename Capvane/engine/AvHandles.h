#pragma once
// Move-only owners of the FFmpeg objects the camera recorder uses: each frees its object with
// the library's own release call, so a context is freed exactly once, on every path.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace engine::av {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output context also owns the file it opened.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsCloser {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct GraphCloser {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct AudioFifoCloser {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameCloser>;
using Packet = std::unique_ptr<AVPacket, PacketCloser>;
using Sws = std::unique_ptr<SwsContext, SwsCloser>;
using Swr = std::unique_ptr<SwrContext, SwrCloser>;
using Graph = std::unique_ptr<AVFilterGraph, GraphCloser>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoCloser>;

inline Frame NewFrame() { return Frame(av_frame_alloc()); }
inline Packet NewPacket() { return Packet(av_packet_alloc()); }
// A new reference to `f`'s buffers (no copy of the pictures); null when out of memory.
inline Frame Ref(const AVFrame* f) { return Frame(av_frame_clone(f)); }

}  // namespace engine::av
