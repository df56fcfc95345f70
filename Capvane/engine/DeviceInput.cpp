/*
 * Opens one capture input through libavformat and opens a decoder for its stream, then hands out
 * that stream's packets restamped in microseconds of RecordingClock's steady clock. Open picks the
 * demuxer and URL from the name and kind, and uses the last stream of the wanted media type. It
 * commits the input, decoder and stream index only once every step has succeeded. Read must follow
 * a successful Open: it shares the anchor state with Close, and Open and Close reset that state so
 * the next stream anchors afresh. ListOptions stands apart: it asks a v4l2 node directly with
 * ioctl and formats one text line per pixel format.
 */
#include "engine/DeviceInput.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
}

#include "engine/RecordingClock.h"
#include "engine/RecordingSetting.h"
#include "platform/Paths.h"

namespace engine {
namespace {

// A device clock that disagrees with the steady clock by more than this has jumped (a wall-clock
// step); the stamps follow the steady clock again from there.
constexpr int64_t kReanchorUs = 1000000;
// Longest sleep while pacing a synthetic source: bounds the latency of a stop request.
constexpr int64_t kPaceStepUs = 10000;

// Owns Open's option dictionary: the destructor frees whatever avformat_open_input left unconsumed
// in it, on every return path.
struct Dict {
    AVDictionary* d = nullptr;
    ~Dict() { av_dict_free(&d); }
};

// rfind starting at position 0 can only match at the front, e.g. "lavfi:sine=440" with "lavfi:"
// gives 0, so true.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

DeviceInput::Stage DeviceInput::Open(const std::string& name, Kind kind,
                                     const std::string& videoSize, int& avError) {
    // Dropping any earlier input first means a failing reopen leaves the object closed rather than
    // holding the old device.
    Close();
    // Registration and log level happen once per process, even if several threads call Open at the
    // same time.
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        // The engine reports failures itself; the libraries stay quiet.
        av_log_set_level(AV_LOG_QUIET);
    });
    const AVInputFormat* format = nullptr;
    std::string url = name;
    paced_ = false;
    // The rest of the name is the filter graph, e.g. "lavfi:sine=440" gives the URL "sine=440".
    // Such a source produces as fast as it is read, so it is paced.
    if (StartsWith(name, kTestSourcePrefix)) {
        format = av_find_input_format("lavfi");
        url = name.substr(std::char_traits<char>::length(kTestSourcePrefix));
        paced_ = true;
    } else if (kind == Kind::Video && name == RecordingSetting::kScreenDeviceName) {
        format = av_find_input_format("x11grab");
        url = platform::X11Display();
    } else {
        // A camera or pulse source takes the name itself as the URL.
        format = av_find_input_format(kind == Kind::Video ? "video4linux2" : "pulse");
    }
    // av_find_input_format returns null when the library was built without that demuxer.
    if (!format) {
        avError = AVERROR_DEMUXER_NOT_FOUND;
        return Stage::OpenFailed;
    }
    Dict options;
    // With no size set, the device chooses its own default.
    if (!videoSize.empty()) av_dict_set(&options.d, "video_size", videoSize.c_str(), 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        avError = AVERROR(ENOMEM);
        return Stage::OpenFailed;
    }
    // A device read never blocks without end: an unplugged or stalled camera gives EAGAIN.
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    avError = avformat_open_input(&raw, url.c_str(), format, &options.d);
    if (avError < 0) return Stage::OpenFailed;  // raw is freed by the call
    // From here the handle owns the context, so every later early return closes it.
    av::Input input(raw);
    avError = avformat_find_stream_info(input.get(), nullptr);
    if (avError < 0) return Stage::InfoFailed;
    const AVMediaType type = kind == Kind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    int stream = -1;
    // There is no break, so the last match wins, e.g. streams video, audio, video with Kind::Video
    // gives 2.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == type) stream = static_cast<int>(i);
    if (stream < 0) {
        avError = AVERROR_STREAM_NOT_FOUND;
        return Stage::NoStream;
    }
    const AVCodecParameters* par = input->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // A missing codec gives a null handle, so one check covers both a missing decoder and a failed
    // allocation.
    av::Codec decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder) {
        avError = AVERROR_DECODER_NOT_FOUND;
        return Stage::DecoderFailed;
    }
    avError = avcodec_parameters_to_context(decoder.get(), par);
    if (avError >= 0) {
        // Read hands the decoder packets rescaled to microseconds, so the decoder is told that
        // time base.
        decoder->pkt_timebase = AVRational{1, 1000000};
        avError = avcodec_open2(decoder.get(), codec, nullptr);
    }
    // avError holds whichever step failed: copying the parameters or opening the codec.
    if (avError < 0) return Stage::DecoderFailed;
    // Members change only here, after every step has succeeded.
    input_ = std::move(input);
    decoder_ = std::move(decoder);
    stream_ = stream;
    anchored_ = false;
    avError = 0;
    return Stage::Ok;
}

// Also resets the stream index and anchor, so nothing of the old stream carries over into the next
// Open.
void DeviceInput::Close() {
    decoder_.reset();
    input_.reset();
    stream_ = -1;
    anchored_ = false;
}

int DeviceInput::Read(AVPacket* packet, const std::atomic<bool>& stop) {
    if (!input_) return AVERROR(EINVAL);
    for (;;) {
        // Releases the previous packet's buffers, including those of skipped packets from other
        // streams.
        av_packet_unref(packet);
        const int rc = av_read_frame(input_.get(), packet);
        // EAGAIN from the non-blocking flag goes straight back to the caller.
        if (rc < 0) return rc;
        if (packet->stream_index == stream_) break;
    }
    const int64_t now = RecordingClock::NowMicros();
    // A packet without pts is stamped with its arrival time and leaves the anchor alone.
    int64_t at = now;
    if (packet->pts != AV_NOPTS_VALUE) {
        const int64_t pts =
            av_rescale_q(packet->pts, input_->streams[stream_]->time_base, AVRational{1, 1000000});
        // Re-anchors a device when its stamps stray, e.g. anchor_ 5,000,000 and pts 1,000,000
        // predict 6,000,000; at now 7,500,000 the 1.5 s gap makes anchor_ 6,500,000 and at
        // 7,500,000. A paced source is never re-anchored, because its stamps are the schedule it
        // waits for.
        if (!anchored_ || (!paced_ && std::llabs(anchor_ + pts - now) > kReanchorUs)) {
            anchor_ = now - pts;
            anchored_ = true;
        }
        at = anchor_ + pts;
    }
    if (paced_) {
        // Sleeps in slices of at most kPaceStepUs, so stop is checked every 10 ms; e.g. 25 ms
        // ahead sleeps 10, 10, then 5 ms.
        for (int64_t wait = at - RecordingClock::NowMicros(); wait > 0;
             wait = at - RecordingClock::NowMicros()) {
            if (stop) return AVERROR_EXIT;
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(wait, kPaceStepUs)));
        }
    }
    // The stamp is set in microseconds, matching the pkt_timebase that Open gave the decoder.
    packet->pts = packet->dts = at;
    packet->time_base = AVRational{1, 1000000};
    return 0;
}

std::string DeviceInput::ListOptions(const std::string& node) {
    // A node that cannot be opened gives the empty string.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The index counts up until the driver rejects it, which ends the list of formats.
    for (desc.index = 0; ::ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        const bool compressed = desc.flags & V4L2_FMT_FLAG_COMPRESSED;
        // The four bytes of the code, lowest first, with a terminating zero.
        char fourcc[5] = {static_cast<char>(desc.pixelformat & 0xff),
                          static_cast<char>((desc.pixelformat >> 8) & 0xff),
                          static_cast<char>((desc.pixelformat >> 16) & 0xff),
                          static_cast<char>((desc.pixelformat >> 24) & 0xff), 0};
        // "Raw" is padded to the length of "Compressed", so the columns line up.
        std::string line = std::string("[video4linux2,v4l2] ") +
                           (compressed ? "Compressed" : "Raw       ") + " : " + fourcc + " : " +
                           reinterpret_cast<const char*>(desc.description) + " :";
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; ::ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                line += " " + std::to_string(size.discrete.width) + "x" +
                        std::to_string(size.discrete.height);
            } else {
                line += " {" + std::to_string(size.stepwise.min_width) + "-" +
                        std::to_string(size.stepwise.max_width) + "}x{" +
                        std::to_string(size.stepwise.min_height) + "-" +
                        std::to_string(size.stepwise.max_height) + "}";
                // V4L2 reports a stepwise or continuous range as a single entry, so nothing
                // follows it.
                break;
            }
        }
        // A format gets its line even when it lists no sizes.
        text += line + "\n";
    }
    ::close(fd);
    return text;
}

}  // namespace engine
