#include "engine/RecordingWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "engine/AvHandles.h"
#include "engine/DesktopSession.h"
#include "engine/PortalFrameSource.h"
#include "engine/RecordingJournal.h"
#include "engine/RecordingSetting.h"
#include "engine/ScreenFeed.h"
#include "engine/X11FrameSource.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// How often free space is looked at while writing.
constexpr auto kSpaceCheck = std::chrono::seconds(1);
// A fragment (MP4) or cluster (Matroska) every second: what a crash may cost at most.
constexpr const char* kFragmentUs = "1000000";
constexpr const char* kClusterMs = "1000";
// The file is synced as often as a fragment (or cluster) is completed.
constexpr int kSyncMs = 1000;

// The sync cadence; CAPVANE_SYNC_MS sets another (0: at the close only), for the capture bench,
// which weighs what syncing costs a recording.
std::chrono::milliseconds SyncPeriod() {
    const char* ms = std::getenv("CAPVANE_SYNC_MS");
    return std::chrono::milliseconds(ms && *ms ? std::atoi(ms) : kSyncMs);
}

bool IsMovFamily(const AVOutputFormat* f) {
    for (const char* name : {"mp4", "mov", "ipod", "ismv", "3gp", "3g2", "psp", "f4v"})
        if (std::string(f->name) == name) return true;
    return false;
}

bool IsMatroska(const AVOutputFormat* f) {
    const std::string name = f->name;
    return name == "matroska" || name == "webm";
}

// The containers that count video in frames: a finer time base would mean empty frames.
bool CountsFrames(const AVOutputFormat* f) { return std::string(f->name) == "avi"; }

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Puts what is written to the file or folder at `path` on the disk.
bool SyncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Reads the run's stream from its FIFO for libavformat, until its end or an abort.
struct FifoSource {
    platform::Fifo* fifo;
    const std::atomic<bool>* abort;

    static int Read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<FifoSource*>(opaque);
        for (;;) {
            const long n = self->fifo->Read(buffer, static_cast<size_t>(size), 50);
            if (n > 0) return static_cast<int>(n);
            if (n == platform::Fifo::kEnd) return AVERROR_EOF;
            if (n == platform::Fifo::kFailed) return AVERROR(EIO);
            if (*self->abort) return AVERROR_EOF;
        }
    }
};

struct AvioFree {
    void operator()(AVIOContext* c) const {
        av_freep(&c->buffer);
        avio_context_free(&c);
    }
};

}  // namespace

// What a run thread keeps for the stream it reads.
struct RecordingWriter::Run {
    std::atomic<int> result{kOk};
    std::atomic<bool> ended{false};
};

// A packet of the run with its times in run-relative seconds.
struct RecordingWriter::Packet {
    av::Packet packet;
    double start = 0, length = 0;
    bool audio = false, video = false;
};

RecordingWriter::RecordingWriter(std::string path, double videoRate)
    : path_(std::move(path)), videoRate_(videoRate), run_(std::make_unique<Run>()) {
    // The engine reports failures itself; the libraries stay quiet.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

RecordingWriter::~RecordingWriter() { Close(); }

std::string RecordingWriter::AudioEncoderFor(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format || format->audio_codec == AV_CODEC_ID_NONE) return {};
    const AVCodec* encoder = avcodec_find_encoder(format->audio_codec);
    return encoder ? encoder->name : std::string();
}

bool RecordingWriter::Knows(const std::string& path) {
    return av_guess_format(nullptr, path.c_str(), nullptr) != nullptr;
}

namespace {

// One run's view of the recording's portal share: every run of a recording reads the same
// stream, so that the desktop asks once and its share lives through the pauses.
class SharedFrameSource final : public FrameSource {
  public:
    explicit SharedFrameSource(std::shared_ptr<FrameSource> source) : source_(std::move(source)) {}
    ScreenPicture Grab() override { return source_->Grab(); }
    void Done() override { source_->Done(); }
    int Width() const override { return source_->Width(); }
    int Height() const override { return source_->Height(); }

  private:
    std::shared_ptr<FrameSource> source_;
};

class WriterFiles final : public RecordingFiles {
  public:
    std::unique_ptr<RecordingFile> Open(const std::string& path, double videoRate) override {
        return std::make_unique<RecordingWriter>(path, videoRate);
    }
    std::string AudioEncoderFor(const std::string& path) override {
        return RecordingWriter::AudioEncoderFor(path);
    }
    bool Knows(const std::string& path) override { return RecordingWriter::Knows(path); }
    int Recover(const std::string& path, double* seconds, int64_t* dropped) override {
        return RecordingWriter::Recover(path, seconds, dropped);
    }
    std::unique_ptr<ScreenStream> OpenScreen(const ScreenGrab& grab, int* failure) override {
        int ignored;
        int& refused = failure ? *failure : ignored;
        refused = 0;
        const ScreenArea area{grab.x, grab.y, grab.width, grab.height};
        if (const char* notice = DesktopSession::XWaylandNotice())
            std::fprintf(stderr, "%s\n", notice);
        if (!DesktopSession::UsesPortal()) {
            auto source = X11FrameSource::Open(grab.display, area, grab.pointer);
            if (!source) return nullptr;
            return std::make_unique<ScreenFeed>(std::move(source), grab.frameRate);
        }
        if (!portal_) {
            PortalFrameSource::Options options;
            options.area = area;
            options.pointer = grab.pointer;
            // The desktop's token for its last share, kept in the settings file so that the next
            // recording, of this run of the program or a later one, need not ask again.
            const platform::IniFile settings(platform::SettingsFile());
            std::string token = settings.Read(kTokenSection, kTokenKey, "");
            const std::string kept = token;
            options.restoreToken = &token;
            int rc = PortalScreenCast::kOk;
            portal_ = PortalFrameSource::Open(options, &rc);
            if (token != kept) settings.Write(kTokenSection, kTokenKey, token);
            if (!portal_) {
                std::fprintf(stderr, "screen share: %s\n", PortalFrameSourceResultText(rc));
                refused = rc == PortalScreenCast::kCancelled    ? PipeRecorder::kScreenCancelled
                          : rc == PortalScreenCast::kNoPipeWire ? PipeRecorder::kScreenNoPipeWire
                          : rc == PortalFrameSource::kOutside   ? PipeRecorder::kScreenOutside
                                                                : PipeRecorder::kScreenUnavailable;
                return nullptr;
            }
        }
        return std::make_unique<ScreenFeed>(std::make_unique<SharedFrameSource>(portal_),
                                            grab.frameRate);
    }
    void CloseScreen() override { portal_.reset(); }

  private:
    static constexpr const char* kTokenSection = "Wayland";
    static constexpr const char* kTokenKey = "ScreenRestoreToken";

    std::shared_ptr<PortalFrameSource> portal_;  // the recording's share on a Wayland session
};
}  // namespace

std::shared_ptr<RecordingFiles> RecordingWriter::Files() { return std::make_shared<WriterFiles>(); }

void RecordingWriter::Fail(int code) {
    int expected = kOk;
    error_.compare_exchange_strong(expected, code);
}

bool RecordingWriter::SpaceLeft() {
    struct statvfs fs {};
    if (::statvfs(FolderOf(path_).c_str(), &fs) != 0) return true;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= kReserveBytes;
}

void RecordingWriter::StartRun(platform::Fifo stream) {
    if (reader_.joinable()) FinishRun(0);
    abort_ = false;
    runStarted_ = false;
    progress_ = -1;
    cut_ = -1;
    head_ = 0;
    keptEnd_ = 0;
    held_.clear();
    run_ = std::make_unique<Run>();
    reader_ = std::thread(&RecordingWriter::ReadRun, this, std::move(stream));
}

void RecordingWriter::EndRunAt(double seconds) { cut_ = std::max(0.0, seconds); }

int RecordingWriter::FinishRun(int timeoutMs) {
    if (!reader_.joinable()) return kOk;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!run_->ended && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool timedOut = !run_->ended;
    abort_ = true;
    reader_.join();
    return timedOut && run_->result == kOk ? kTimedOut : run_->result.load();
}

int RecordingWriter::OpenFile(AVFormatContext* input) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path_.c_str()) < 0 || !out)
        return kOpenFailed;
    av::Output owner(out);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* in = input->streams[i];
        AVStream* st = avformat_new_stream(out, nullptr);
        if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0) return kOpenFailed;
        st->codecpar->codec_tag = 0;
        if (in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            const AVRational rate = av_d2q(videoRate_ > 0 ? videoRate_ : 30, 100000);
            st->avg_frame_rate = st->r_frame_rate = rate;
            st->time_base = CountsFrames(out->oformat) ? av_inv_q(rate) : AVRational{1, 90000};
        } else if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            st->time_base = {1, in->codecpar->sample_rate > 0 ? in->codecpar->sample_rate : 48000};
            // What the stream leaves out and the file's index wants: the frame size, the layout.
            AVCodecParameters* par = st->codecpar;
            if (par->frame_size <= 0) par->frame_size = av_get_audio_frame_duration2(par, 0);
            if (par->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && par->ch_layout.nb_channels > 0) {
                const int channels = par->ch_layout.nb_channels;
                av_channel_layout_uninit(&par->ch_layout);
                av_channel_layout_default(&par->ch_layout, channels);
            }
        }
    }
    if (!(out->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&out->pb, ("file:" + path_).c_str(), AVIO_FLAG_WRITE) < 0)
        return kOpenFailed;
    AVDictionary* options = nullptr;
    if (IsMovFamily(out->oformat)) {
        // A fragment at least every second, on disk as soon as it is complete: a key frame may be
        // many seconds away, and a recording of sound alone has none.
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", kFragmentUs, 0);
    } else if (IsMatroska(out->oformat)) {
        av_dict_set(&options, "cluster_time_limit", kClusterMs, 0);
    }
    out->flush_packets = 1;
    const int rc = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (rc < 0) {
        owner.reset();
        std::remove(path_.c_str());  // no empty file that looks like a recording
        return kOpenFailed;
    }
    output_ = owner.release();
    lastDts_.assign(output_->nb_streams, AV_NOPTS_VALUE);
    if (journaled_) journal_ = RecordingJournal::Add(path_);
    sync_ = std::make_unique<PeriodicSync>(path_, SyncPeriod());
    return kOk;
}

void RecordingWriter::ReadRun(platform::Fifo stream) {
    Run& run = *run_;
    auto finish = [&](int result) {
        if (result != kOk) run.result = result;
        run.ended = true;
    };
    if (stream.OpenReader() != 0) return finish(kStreamFailed);
    FifoSource source{&stream, &abort_};
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    std::unique_ptr<AVIOContext, AvioFree> io(
        avio_alloc_context(buffer, kBufferBytes, 0, &source, &FifoSource::Read, nullptr, nullptr));
    if (!io) {
        av_free(buffer);
        return finish(kStreamFailed);
    }
    io->seekable = 0;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return finish(kStreamFailed);
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The stream describes itself in its header; no probing, no waiting for more.
    if (avformat_open_input(&raw, nullptr, av_find_input_format("nut"), nullptr) < 0)
        return finish(kStreamFailed);
    av::Input input(raw);

    const bool first = output_ == nullptr;
    if (first) {
        if (const int rc = OpenFile(input.get()); rc != kOk) {
            Fail(rc);
            return finish(rc);
        }
    } else if (input->nb_streams != output_->nb_streams) {
        Fail(kMismatch);
        return finish(kMismatch);
    } else {
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (input->streams[i]->codecpar->codec_id != output_->streams[i]->codecpar->codec_id) {
                Fail(kMismatch);
                return finish(kMismatch);
            }
    }
    runStarted_ = true;

    const double base = offset_;
    const unsigned n = input->nb_streams;
    bool hasVideo = false;
    for (unsigned i = 0; i < n; ++i)
        hasVideo |= input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const double frame = 1 / (videoRate_ > 0 ? videoRate_ : 30);
    held_.resize(n);
    // Until the second frame shows whether the first is stale, packets wait here.
    std::vector<Packet> waiting;
    std::vector<double> frames;
    bool headKnown = !hasVideo;
    std::vector<double> ends(n, -1);  // per stream: the latest packet end, run-relative
    auto nextSpaceCheck = Clock::now();
    for (;;) {
        Packet p{av::NewPacket()};
        if (!p.packet || av_read_frame(input.get(), p.packet.get()) < 0) break;
        AVPacket* raw = p.packet.get();
        const unsigned i = static_cast<unsigned>(raw->stream_index);
        const int64_t ts = raw->pts != AV_NOPTS_VALUE ? raw->pts : raw->dts;
        if (i >= n || ts == AV_NOPTS_VALUE) continue;
        const AVStream* in = input->streams[i];
        const double unit = av_q2d(in->time_base);
        p.start = static_cast<double>(ts) * unit - kStreamOffsetSeconds;
        p.length = raw->duration > 0 ? static_cast<double>(raw->duration) * unit : 0;
        p.audio = in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        p.video = in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        ends[i] = std::max(ends[i], p.start + p.length);
        double least = ends[0];
        for (double e : ends) least = std::min(least, e);
        progress_ = least;

        if (!headKnown) {
            if (p.video) frames.push_back(p.start);
            waiting.push_back(std::move(p));
            if (frames.size() < 2) continue;
            // A stale first frame: the run begins with the second, a key frame as well.
            if (frames[1] - frames[0] > 1.5 * frame) head_ = frames[1];
            headKnown = true;
            for (Packet& w : waiting) Add(std::move(w), input.get(), first, base);
            waiting.clear();
        } else {
            Add(std::move(p), input.get(), first, base);
        }
        if (Clock::now() >= nextSpaceCheck) {
            nextSpaceCheck = Clock::now() + kSpaceCheck;
            if (!SpaceLeft()) Fail(kDiskFull);
        }
    }
    for (Packet& w : waiting) Add(std::move(w), input.get(), first, base);
    // The last frame lasts to the run's end (or its own end, when the run ended early); the last
    // sound packet as long as the one before it.
    const double cut = cut_;
    for (auto& last : held_) {
        if (!last) continue;
        if (last->video) last->length = std::max(last->length, cut - last->start);
        Decide(*last, input.get(), first, base);
        last.reset();
    }
    // The run's share of the time line: from its head to its end (its last frame lasts until
    // then), or as far as it came when it ended early. Sound alone goes on where its last kept
    // packet ends, so it has neither gaps nor overlaps; that lies within half a packet of the end.
    const double end = cut >= 0 && hasVideo ? std::min(cut, keptEnd_) : keptEnd_;
    offset_ = base + std::max(0.0, end - head_);
    seconds_ = offset_;
    ++runs_;
    finish(kOk);
}

void RecordingWriter::Add(Packet p, AVFormatContext* input, bool first, double base) {
    const unsigned i = static_cast<unsigned>(p.packet->stream_index);
    auto& before = held_[i];
    if (before) {
        // The stream says when the next packet starts; a packet lasts until then.
        const double gap = p.start - before->start;
        if (gap > 0 && (before->length <= 0 || before->video)) before->length = gap;
        if (p.length <= 0 && p.audio) p.length = before->length;
        Decide(*before, input, first, base);
    }
    before = std::make_unique<Packet>(std::move(p));
}

void RecordingWriter::Decide(Packet& p, AVFormatContext* input, bool first, double base) {
    const double cut = cut_;
    const double head = head_;
    bool keep = error_ == kOk;
    // Nothing from after the run's end; a sound packet that reaches past it stays when most of
    // it lies before, so joins neither drift early nor late.
    if (cut >= 0 &&
        (p.start >= cut || (p.audio && p.start + p.length > cut && cut - p.start < p.length / 2)))
        keep = false;
    // Nothing before the run's head. The first run keeps its sound encoder's start-up (the file
    // says to skip it); a later run's would overlap the run before it.
    if (p.start < head || (!first && p.start < 0)) keep = false;
    if (!keep) return;
    const double unit = av_q2d(input->streams[p.packet->stream_index]->time_base);
    if (p.length > 0) p.packet->duration = std::max<int64_t>(1, std::llround(p.length / unit));
    keptEnd_ = std::max(keptEnd_, p.start + p.length);
    Write(p, input, base);
}

void RecordingWriter::Write(Packet& packet, AVFormatContext* input, double base) {
    AVPacket* p = packet.packet.get();
    const unsigned i = static_cast<unsigned>(p->stream_index);
    const AVStream* in = input->streams[i];
    AVStream* out = output_->streams[i];
    // The recorder's encoders reorder no frames: decoding order is showing order.
    if (p->dts == AV_NOPTS_VALUE) p->dts = p->pts;
    const int64_t shift =
        std::llround((base - head_ - kStreamOffsetSeconds) / av_q2d(in->time_base));
    if (p->pts != AV_NOPTS_VALUE) p->pts += shift;
    if (p->dts != AV_NOPTS_VALUE) p->dts += shift;
    av_packet_rescale_ts(p, in->time_base, out->time_base);
    int64_t& last = lastDts_[i];
    if (last != AV_NOPTS_VALUE && p->dts != AV_NOPTS_VALUE && p->dts <= last) {
        if (packet.audio) return;
        const int64_t bump = last + 1 - p->dts;
        p->dts += bump;
        if (p->pts != AV_NOPTS_VALUE) p->pts += bump;
    }
    if (p->dts != AV_NOPTS_VALUE) last = p->dts;
    p->pos = -1;
    if (const int rc = av_interleaved_write_frame(output_, p); rc < 0)
        Fail(rc == AVERROR(ENOSPC) ? kDiskFull : kWriteFailed);
}

int RecordingWriter::Close() {
    if (reader_.joinable()) FinishRun(0);
    if (!output_) return error_;
    int rc = av_write_trailer(output_);
    if (rc < 0) Fail(rc == AVERROR(ENOSPC) ? kDiskFull : kWriteFailed);
    if (!(output_->oformat->flags & AVFMT_NOFILE) && avio_closep(&output_->pb) < 0)
        Fail(kWriteFailed);
    avformat_free_context(output_);
    output_ = nullptr;
    if (sync_ && !sync_->Stop()) Fail(kWriteFailed);
    sync_.reset();
    RecordingJournal::Remove(journal_);
    return error_;
}

int RecordingWriter::Recover(const std::string& path, double* seconds, int64_t* dropped) {
    if (seconds) *seconds = 0;
    if (dropped) *dropped = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return kStreamFailed;
    av::Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return kStreamFailed;

    // Written beside it under a name of the same kind, then put in its place.
    const std::string temp = RecordingJournal::RecoveringPath(path);
    double rate = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            input->streams[i]->avg_frame_rate.num > 0)
            rate = av_q2d(input->streams[i]->avg_frame_rate);
    RecordingWriter writer(temp, rate);
    writer.journaled_ = false;
    if (writer.OpenFile(input.get()) != kOk) return kOpenFailed;
    av::Packet packet = av::NewPacket();
    std::vector<int64_t>& last = writer.lastDts_;
    double end = 0;
    int64_t written = 0, left = 0;
    while (packet && av_read_frame(input.get(), packet.get()) >= 0) {
        AVPacket* p = packet.get();
        const unsigned i = static_cast<unsigned>(p->stream_index);
        if (i < input->nb_streams && p->dts != AV_NOPTS_VALUE) {
            const AVStream* in = input->streams[i];
            av_packet_rescale_ts(p, in->time_base, writer.output_->streams[i]->time_base);
            if (last[i] == AV_NOPTS_VALUE || p->dts > last[i]) {
                last[i] = p->dts;
                p->pos = -1;
                const AVStream* out = writer.output_->streams[i];
                end = std::max(end,
                               static_cast<double>(p->pts + p->duration) * av_q2d(out->time_base));
                if (av_interleaved_write_frame(writer.output_, p) < 0) writer.Fail(kWriteFailed);
                ++written;
            } else {
                ++left;
            }
        }
        av_packet_unref(p);
    }
    input.reset();
    // Only a complete copy, on the disk (Close syncs it), takes the original's place; the folder
    // is synced so that the rename itself survives a power cut.
    if (writer.Close() != kOk || written == 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return kWriteFailed;
    }
    SyncPath(FolderOf(path));
    if (seconds) *seconds = end;
    if (dropped) *dropped = left;
    return kOk;
}

}  // namespace engine
