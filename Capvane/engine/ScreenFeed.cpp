#include "engine/ScreenFeed.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/FrameConverter.h"
#include "engine/MediaClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace engine {

namespace {

using Steady = std::chrono::steady_clock;

// How long one write waits for the recorder before it looks whether the feed is to stop.
constexpr int kWriteSliceMs = 100;
// The I/O buffer; pictures bypass it (direct writes), so it only gathers the small headers.
constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

// The NUT stream on the FIFO, written through an I/O context of ours so that a full FIFO never
// blocks a stop.
class ScreenFeed::Stream {
  public:
    Stream(platform::Fifo fifo, const std::atomic<bool>& stop)
        : fifo_(std::move(fifo)), stop_(stop) {}
    ~Stream() {
        if (context_) {
            if (context_->pb) {
                av_freep(&context_->pb->buffer);
                avio_context_free(&context_->pb);
            }
            avformat_free_context(context_);
        }
    }

    bool Open(int width, int height, double frameRate) {
        if (avformat_alloc_output_context2(&context_, nullptr, "nut", nullptr) < 0) return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (!buffer) return false;
        context_->pb =
            avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Stream::Out, nullptr);
        if (!context_->pb) {
            av_free(buffer);
            return false;
        }
        context_->pb->direct = 1;
        AVStream* stream = avformat_new_stream(context_, nullptr);
        if (!stream) return false;
        AVCodecParameters* p = stream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_RAWVIDEO;
        p->format = AV_PIX_FMT_YUV420P;
        // Raw pictures are described by their four-character code alone.
        p->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_YUV420P);
        p->width = width;
        p->height = height;
        stream->time_base = AVRational{1, 1000000};
        stream->avg_frame_rate = av_d2q(frameRate, 1000000);
        AVDictionary* options = nullptr;
        // Nobody can seek in a FIFO, so an index at the end would only cost.
        av_dict_set(&options, "write_index", "0", 0);
        const int rc = avformat_write_header(context_, &options);
        av_dict_free(&options);
        if (rc < 0) return false;
        avio_flush(context_->pb);
        capacity_ = fifo_.Capacity();
        return !failed_;
    }

    // Writes one picture. Its bytes are lent to the FIFO rather than copied when the FIFO cannot
    // hold a whole picture: the caller converts into two buffers in turn, so by the time a
    // buffer is written over, the other one's picture (more than the FIFO holds) has been written
    // after it, and the reader is past it.
    bool Write(std::span<const uint8_t> picture, int64_t wallMicros) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) return false;
        lent_ = picture.size() > capacity_ ? picture : std::span<const uint8_t>();
        packet->data = const_cast<uint8_t*>(picture.data());
        packet->size = static_cast<int>(picture.size());
        packet->pts = packet->dts =
            av_rescale_q(wallMicros, AVRational{1, 1000000}, context_->streams[0]->time_base);
        packet->flags = AV_PKT_FLAG_KEY;
        const int rc = av_write_frame(context_, packet);
        av_packet_free(&packet);
        avio_flush(context_->pb);
        return rc >= 0 && !failed_;
    }

    void Finish() {
        if (!failed_) {
            av_write_trailer(context_);
            avio_flush(context_->pb);
        }
        fifo_.Close();
    }

  private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int Out(void* opaque, const uint8_t* data, int size) {
#else
    static int Out(void* opaque, uint8_t* data, int size) {
#endif
        auto* self = static_cast<Stream*>(opaque);
        const int all = size;
        // Direct writes hand the muxer's caller's bytes through: a picture's own bytes arrive
        // here as they are, the small headers from the I/O buffer.
        const std::less_equal<const uint8_t*> notAfter;
        const bool lend = !self->lent_.empty() && notAfter(self->lent_.data(), data) &&
                          notAfter(data + size, self->lent_.data() + self->lent_.size());
        while (size > 0 && !self->failed_) {
            // Once a stop is asked for, only what fits in the FIFO now goes in.
            const int wait = self->stop_.load() ? 0 : kWriteSliceMs;
            size_t written = 0;
            const int rc = lend
                               ? self->fifo_.Lend(data, static_cast<size_t>(size), wait, &written)
                               : self->fifo_.Write(data, static_cast<size_t>(size), wait, &written);
            data += written;
            size -= static_cast<int>(written);
            if (rc == 0) break;
            if (rc != EAGAIN || self->stop_.load()) self->failed_ = true;
        }
        return self->failed_ ? AVERROR(EPIPE) : all;
    }

    platform::Fifo fifo_;
    const std::atomic<bool>& stop_;
    AVFormatContext* context_ = nullptr;
    size_t capacity_ = 0;            // bytes the FIFO holds unread
    std::span<const uint8_t> lent_;  // the picture being written, when it is lent
    bool failed_ = false;            // the recorder went, or a stop cut a write short
};

ScreenFeed::ScreenFeed(std::unique_ptr<FrameSource> source, double frameRate)
    : source_(std::move(source)), frameRate_(frameRate > 0 ? frameRate : 30) {}

ScreenFeed::~ScreenFeed() { Stop(); }

int ScreenFeed::Width() const { return source_ ? source_->Width() & ~1 : 0; }
int ScreenFeed::Height() const { return source_ ? source_->Height() & ~1 : 0; }

int ScreenFeed::Start(platform::Fifo fifo) {
    if (!fifo.IsOpen()) return kNotOpen;
    if (!source_ || thread_.joinable() || Width() == 0 || Height() == 0) return kStreamFailed;
    auto stream = std::make_unique<Stream>(std::move(fifo), stopRequested_);
    if (!stream->Open(Width(), Height(), frameRate_)) return kStreamFailed;
    running_ = true;
    thread_ = std::thread(&ScreenFeed::Run, this, std::move(stream));
    return kOk;
}

void ScreenFeed::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopRequested_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

template <class TimePoint>
bool ScreenFeed::WaitUntil(TimePoint until) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_until(lock, until, [this] { return stopping_; });
    return !stopping_;
}

void ScreenFeed::Run(std::unique_ptr<Stream> stream) {
    // Two buffers in turn, so that a picture lent to the FIFO stays as it is while it is read.
    FrameConverter converters[2] = {{Width(), Height()}, {Width(), Height()}};
    int next = 0;
    const auto period = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(1.0 / frameRate_));
    auto due = Steady::now();
    int64_t last = INT64_MIN;
    std::span<const uint8_t> planes;
    while (WaitUntil(due)) {
        // Stamped before the grab, as the recorder's own grab does, on the clock the sound is
        // placed by; never twice the same time.
        int64_t stamp = MediaClock::NowMicros();
        if (stamp <= last) stamp = last + 1;
        const ScreenPicture picture = source_->Grab();
        // A still screen costs no conversion: the last one is sent again.
        if (picture.pixels && (!picture.unchanged || planes.empty())) {
            planes = converters[next].Convert(picture);
            next ^= 1;
        }
        source_->Done();
        if (!picture.pixels) {
            sourceEnded_ = true;
            break;
        }
        if (planes.empty() || !stream->Write(planes, stamp)) break;
        last = stamp;
        ++frames_;
        due += period;
        // Intervals that passed whole while this picture was made or waited for the recorder
        // get none; the next picture is taken at once.
        const auto late = Steady::now() - due;
        if (late >= period) {
            const int64_t missed = late / period;
            dropped_ += missed;
            due += missed * period;
        }
    }
    stream->Finish();
    running_ = false;
}

}  // namespace engine
