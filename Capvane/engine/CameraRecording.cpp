/*
 * Records one file from the camera's pictures plus up to two sound sources. Start opens the
 * microphone and the system loopback, builds the watermark, opens the container with an H.264
 * video stream and one or two sound tracks, writes the header, and only then starts the threads.
 * VideoLoop takes pictures from the recorder's queue, then scales and encodes them. SystemLoop and
 * MicrophoneLoop convert sound into per-source FIFOs, and SoundLoop pads those FIFOs and encodes
 * them track by track. A RecordingClock maps capture times to media time and applies pauses to
 * every stream, and outputMutex_ serialises the muxer. Finish pauses the clock, joins the threads,
 * then writes the trailer.
 */
#include "engine/CameraRecording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "engine/EngineCodes.h"
#include "engine/SoundCapture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Video encoder settings of the camera recording.
constexpr int64_t kVideoBitRate = 1000000;
// Counted in ticks of the 1/kFrameRate time base, that is, in pictures: a key frame comes at most
// kGop pictures apart and no closer than kMinKeyInterval.
constexpr int kGop = 250;
constexpr int kMinKeyInterval = 10;
constexpr int kQMin = 10, kQMax = 51;
// At most 3 B-frames: the zero-latency tuning uses none, so the pictures need no reordering
// delay and a fragmented file's first picture starts at 0, with its sound.
constexpr int64_t kSoundBitRate = 128000;
// Sound delivery jitter tolerated before silence is added or sound dropped (as the screen
// recorder's system sound): a few server fragments plus a late wake-up.
constexpr int kSlackMs = 100;
// The sound encoder's turn: bounds the sound's latency into the file.
constexpr auto kSoundTurn = 10ms;
// Fragments of this length make an MP4 playable up to its last second after a crash.
constexpr const char* kFragmentMicros = "1000000";
// All sound between the sources and the encoders is stereo; the fixed two-element plane arrays
// below rely on this.
constexpr int kChannels = 2;

const AVChannelLayout kStereo = AV_CHANNEL_LAYOUT_STEREO;

}  // namespace

// One sound source, converted to float planar stereo at its track's rate.
struct CameraRecording::Source {
    std::mutex mutex;  // guards fifo and written
    av::AudioFifo fifo;
    // Compared with the clock, in samples at rate, to decide how much incoming sound to keep and
    // how much silence to add. It only grows.
    int64_t written = 0;  // samples put in since the start, sound and silence
    av::Swr convert;      // the producer's only
    // The track encoder's rate, so the FIFO already holds samples at the track's rate and no
    // second rate conversion is needed.
    int rate = 0;
};

// One output sound stream: its encoder, the sources summed into it, and encoded, the samples sent
// so far in the track's 1/rate time base.
struct CameraRecording::Track {
    av::Codec encoder;
    AVStream* stream = nullptr;
    std::vector<Source*> sources;  // summed when more than one
    av::Swr toEncoder;             // float planar stereo to the encoder's format, same rate
    int64_t encoded = 0;
    // Stays 1024 unless the opened encoder reports a positive frame size.
    int frameSize = 1024;
};

// Decided by the last three characters only, all lower or all upper case. For example "clip.mp4"
// gives kMp4; "clip.Mp4" and paths shorter than three characters give kOther.
CameraRecording::Container CameraRecording::ContainerOf(const std::string& path) {
    const std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : "";
    if (tail == "mp4" || tail == "MP4") return kMp4;
    if (tail == "avi" || tail == "AVI") return kAvi;
    if (tail == "flv" || tail == "FLV") return kFlv;
    if (tail == "wmv" || tail == "WMV") return kWmv;
    return kOther;
}

// The queue belongs to the recorder and must outlive this recording.
CameraRecording::CameraRecording(LockedQueue<av::Frame>& pictures) : pictures_(pictures) {}

// When not finished, the queue is closed first so the video thread can leave its loop before
// Finish joins it.
CameraRecording::~CameraRecording() {
    if (!finished_) pictures_.Close();
    Finish();
}

// Media time now, in samples at rate. For example 1.5 s of media at 48000 Hz gives 1500000 × 48000
// / 1000000 = 72000. Before the start the result is 0.
int64_t CameraRecording::ClockSamples(int rate) const {
    const int64_t m = clock_.MediaMicros(RecordingClock::NowMicros());
    return m < 0 ? 0 : m * rate / 1000000;
}

double CameraRecording::Seconds() const {
    const int64_t m = clock_.MediaMicros(RecordingClock::NowMicros());
    return m < 0 ? 0 : static_cast<double>(m) / 1e6;
}

// Both the clock and the loopback are told. Pictures stamped during the pause are skipped by
// VideoLoop, and Push discards sound while the clock is paused.
void CameraRecording::SetPaused(bool paused) {
    clock_.SetPaused(paused, RecordingClock::NowMicros());
    loopback_.SetPaused(paused);
}

// The steps run in a fixed order: sources, watermark, output, header, source conversions, and only
// then the clock and the threads. A failed step returns before any thread has started.
int CameraRecording::Start(const CameraRecordingSetup& setup) {
    if (setup.system && loopback_.Prepare() != 0) return kCameraSystemSoundFailed;
    const bool microphone = !setup.microphone.empty();
    if (microphone) {
        int avError = 0;
        const auto stage =
            microphone_.Open(setup.microphone, DeviceInput::Kind::Audio, "", avError);
        // A decoder failure and every other open failure give different codes. Both stop the
        // loopback prepared above.
        if (stage == DeviceInput::Stage::DecoderFailed) {
            std::fprintf(stderr, "can not find or open decoder!\n");
            loopback_.Stop();
            return kCameraMicrophoneDecoderFailed;
        }
        if (stage != DeviceInput::Stage::Ok) {
            loopback_.Stop();
            return kCameraMicrophoneOpenFailed;
        }
    }
    std::string description;
    // The watermark settings become a filter description. An empty description skips Build. The
    // graph is built for the camera's own geometry, because it runs on pictures before they are
    // scaled.
    if (!CameraWatermark::Describe(setup.watermarkKind, setup.watermarkPosition,
                                   setup.watermarkText, description))
        return kCameraWatermarkFailed;
    if (!description.empty() && watermark_.Build(description, setup.cameraWidth, setup.cameraHeight,
                                                 setup.cameraFormat, setup.cameraAspect) < 0)
        return kCameraFilterGraphFailed;

    // Only an FLV file with both system sound and a microphone mixes them into one track. For
    // example, with both sources "a.flv" gets one track and "a.mp4" gets two.
    const bool mixed = ContainerOf(setup.path) == kFlv && setup.system && microphone;
    if (int rc = OpenOutput(setup, mixed); rc < 0) {
        microphone_.Close();
        return rc;
    }
    // MP4 and MOV are written fragmented: an empty moov at the front, then fragments of
    // kFragmentMicros.
    AVDictionary* options = nullptr;
    const std::string muxer = output_->oformat->name;
    if (muxer == "mp4" || muxer == "mov") {
        av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", kFragmentMicros, 0);
    }
    const int header = avformat_write_header(output_.get(), &options);
    av_dict_free(&options);
    if (header < 0) return kCameraHeaderFailed;
    // Lets Finish write a trailer only for a file that has a header.
    headerWritten_ = true;

    // The sources' conversions into their tracks.
    Track* systemTrack = setup.system ? tracks_.front().get() : nullptr;
    // Tracks are added system first, then microphone. So the system source takes the first track,
    // and the microphone takes the last track, or the first one too when mixed.
    Track* micTrack = microphone ? (mixed ? tracks_.front().get() : tracks_.back().get()) : nullptr;
    if (systemTrack) {
        auto source = std::make_unique<Source>();
        // The loopback delivers interleaved 16-bit stereo at its own rate; the conversion goes
        // straight to the track's rate.
        source->rate = systemTrack->encoder->sample_rate;
        if (InitSource(*source, kStereo, AV_SAMPLE_FMT_S16, LoopbackSource::kRate) < 0) {
            std::fprintf(stderr, "init_filters failed\n");
            return kCameraSystemSoundFilterFailed;
        }
        systemSource_ = source.get();
        systemTrack->sources.push_back(source.get());
        sources_.push_back(std::move(source));
    }
    if (micTrack) {
        // The microphone's conversion starts from whatever format, layout and rate its decoder
        // puts out.
        const AVCodecContext* dec = microphone_.Decoder();
        auto source = std::make_unique<Source>();
        source->rate = micTrack->encoder->sample_rate;
        if (InitSource(*source, dec->ch_layout, dec->sample_fmt, dec->sample_rate) < 0)
            return kCameraMicrophoneFilterFailed;
        micSource_ = source.get();
        micTrack->sources.push_back(source.get());
        sources_.push_back(std::move(source));
    }

    // The clock starts only once everything is ready, so setup time is not part of the recording.
    clock_.Start(RecordingClock::NowMicros());
    stopSources_ = stopSound_ = false;
    finished_ = false;
    videoThread_ = std::thread(&CameraRecording::VideoLoop, this);
    if (systemSource_) systemThread_ = std::thread(&CameraRecording::SystemLoop, this);
    if (micSource_) micThread_ = std::thread(&CameraRecording::MicrophoneLoop, this);
    // With no sound track the file holds video alone and no sound thread runs.
    if (!tracks_.empty()) soundThread_ = std::thread(&CameraRecording::SoundLoop, this);
    return kOk;
}

// Sets up a conversion from the device's format to float planar stereo at the source's rate, using
// kSystemRate when the track gave none. The FIFO starts with room for one second at that rate and
// grows on write.
int CameraRecording::InitSource(Source& source, const AVChannelLayout& layout,
                                AVSampleFormat format, int rate) {
    if (source.rate <= 0) source.rate = kSystemRate;
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = kStereo, in = layout;  // the call takes them non-const
    int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, source.rate, &in, format, rate,
                                 0, nullptr);
    // The context is handed to convert before rc is checked, so a failed init still frees it.
    source.convert.reset(swr);
    if (rc < 0) return rc;
    if ((rc = swr_init(swr)) < 0) return rc;
    source.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kChannels, source.rate));
    return source.fifo ? 0 : AVERROR(ENOMEM);
}

// avformat_alloc_output_context2 picks the container from the path's extension; an unknown
// extension yields no context.
int CameraRecording::OpenOutput(const CameraRecordingSetup& setup, bool mixed) {
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, nullptr, setup.path.c_str());
    if (!oc) return kCameraNoOutputFormat;
    output_.reset(oc);
    // Every packet reaches the file at once: what was recorded survives a crash.
    oc->flush_packets = 1;
    // Containers that need global headers get them from every encoder, set before each encoder is
    // opened.
    const bool globalHeader = oc->oformat->flags & AVFMT_GLOBALHEADER;

    videoStream_ = avformat_new_stream(oc, nullptr);
    if (!videoStream_) return kCameraNoVideoOutputStream;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        std::fprintf(stderr, "Can not find encoder! \n");
        return kCameraNoEncoder;
    }
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return kCameraEncoderOpenFailed;
    video_->codec_id = AV_CODEC_ID_H264;
    video_->codec_type = AVMEDIA_TYPE_VIDEO;
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    // The caller's output size, not the camera's; VideoLoop scales every picture to it.
    video_->width = setup.width;
    video_->height = setup.height;
    video_->bit_rate = kVideoBitRate;
    video_->gop_size = kGop;
    video_->keyint_min = kMinKeyInterval;
    // One tick per picture, so a picture's pts is its frame number.
    video_->time_base = AVRational{1, kFrameRate};
    video_->framerate = AVRational{kFrameRate, 1};
    video_->qmin = kQMin;
    video_->qmax = kQMax;
    if (globalHeader) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "slow", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(video_.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        std::fprintf(stderr, "Failed to open encoder! \n");
        return kCameraEncoderOpenFailed;
    }
    if (avcodec_parameters_from_context(videoStream_->codecpar, video_.get()) < 0)
        return kCameraEncoderOpenFailed;
    videoStream_->time_base = video_->time_base;

    // The system track is added before the microphone's; Start relies on this when it picks
    // tracks_.front() and tracks_.back().
    if (setup.system) {
        if (int rc = AddTrack(kSystemRate, kCameraSystemSoundEncoderFailed,
                              kCameraSystemSoundStreamFailed);
            rc < 0)
            return rc;
    }
    if (!setup.microphone.empty() && !mixed) {
        if (int rc = AddTrack(microphone_.Decoder()->sample_rate, kCameraMicrophoneEncoderFailed,
                              kCameraMicrophoneStreamFailed);
            rc < 0)
            return rc;
    }
    // A format flagged AVFMT_NOFILE writes no file of its own, so no file is opened for it.
    if (!(oc->oformat->flags & AVFMT_NOFILE) &&
        avio_open(&oc->pb, setup.path.c_str(), AVIO_FLAG_WRITE) < 0) {
        std::fprintf(stderr, "Failed to open output file! \n");
        return kCameraOutputFileFailed;
    }
    return kOk;
}

// Uses the container's default sound encoder. If the encoder lists rates, an exact match with rate
// wins; otherwise kSystemRate is used if listed, and otherwise the first entry. For example, a
// microphone at 22050 on an encoder that lists only 44100 and kSystemRate gets kSystemRate.
int CameraRecording::AddTrack(int rate, int failOpen, int failParams) {
    const AVCodec* codec = avcodec_find_encoder(output_->oformat->audio_codec);
    if (!codec) return failOpen;
    auto track = std::make_unique<Track>();
    track->encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = track->encoder.get();
    if (!enc) return failOpen;
    // The encoder's first listed sample format, or float planar when it lists none.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (const int* rates = codec->supported_samplerates) {
        int chosen = rates[0];
        for (const int* r = rates; *r; ++r)
            if (*r == rate || (*r == kSystemRate && chosen != rate)) chosen = *r;
        rate = chosen;
    }
    enc->sample_rate = rate;
    av_channel_layout_copy(&enc->ch_layout, &kStereo);
    enc->time_base = AVRational{1, rate};
    enc->bit_rate = kSoundBitRate;
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0) return failOpen;
    track->stream = avformat_new_stream(output_.get(), nullptr);
    if (!track->stream || avcodec_parameters_from_context(track->stream->codecpar, enc) < 0) {
        std::fprintf(stderr, "Failed to copy encoder parameters to output stream #%u\n",
                     track->stream ? track->stream->index : 0u);
        return failParams;
    }
    track->stream->time_base = enc->time_base;
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = kStereo;
    // Input and output rates are the same; only the sample format and layout change.
    if (swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, rate, &stereo,
                            AV_SAMPLE_FMT_FLTP, rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return failOpen;
    }
    track->toEncoder.reset(swr);
    if (enc->frame_size > 0) track->frameSize = enc->frame_size;
    tracks_.push_back(std::move(track));
    return kOk;
}

// Called from the video and sound threads. Rescaling and stamping happen outside the lock; only
// the muxer call is serialised.
void CameraRecording::WritePacket(AVPacket* packet, AVStream* stream, AVRational from) {
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    std::lock_guard<std::mutex> lock(outputMutex_);
    av_interleaved_write_frame(output_.get(), packet);
}

// Runs until the queue is closed and empty. A picture is skipped when it falls in a pause, before
// the start, or into a tick already used. For example, at a frame rate of 25 a picture at 1.03 s
// gets pts 25, and one at 1.07 s also gets 25 and is skipped.
void CameraRecording::VideoLoop() {
    for (;;) {
        std::optional<av::Frame> item = pictures_.Pop(20ms);
        if (!item) {
            if (pictures_.Ended()) break;
            continue;
        }
        const AVFrame* picture = item->get();
        if (clock_.PausedAt(picture->pts)) continue;
        const int64_t media = clock_.MediaMicros(picture->pts);
        if (media < 0) continue;
        const int64_t pts = media * kFrameRate / 1000000;
        // One picture per tick of the time base: the first that falls into it.
        if (pts <= lastPts_) continue;
        av::Frame marked;
        // The watermark is applied at the camera's size, before scaling.
        if (watermark_.Active()) {
            marked = watermark_.Apply(picture);
            if (!marked) continue;
            picture = marked.get();
        }
        // Made once, at the output size, and reused for every picture.
        if (!yuv_) {
            yuv_ = av::NewFrame();
            if (!yuv_) continue;
            yuv_->format = AV_PIX_FMT_YUV420P;
            yuv_->width = video_->width;
            yuv_->height = video_->height;
            if (av_frame_get_buffer(yuv_.get(), 0) < 0) {
                yuv_.reset();
                continue;
            }
        }
        // The encoder may still hold the previous picture's buffers.
        if (av_frame_make_writable(yuv_.get()) < 0) continue;
        // sws_getCachedContext reuses the context while the picture's size and format stay the
        // same and makes a new one otherwise. release and reset keep ownership in scaler_ either
        // way.
        scaler_.reset(sws_getCachedContext(scaler_.release(), picture->width, picture->height,
                                           static_cast<AVPixelFormat>(picture->format),
                                           video_->width, video_->height, AV_PIX_FMT_YUV420P,
                                           SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler_ || sws_scale(scaler_.get(), picture->data, picture->linesize, 0,
                                  picture->height, yuv_->data, yuv_->linesize) <= 0) {
            std::fprintf(stderr, "sws_scale 失败\n");
            continue;
        }
        yuv_->pts = pts;
        lastPts_ = pts;
        EncodeVideo(yuv_.get());
    }
    // A null frame switches the encoder to draining, so the packets it still holds reach the file.
    EncodeVideo(nullptr);  // drain
}

void CameraRecording::EncodeVideo(AVFrame* frame) {
    if (avcodec_send_frame(video_.get(), frame) < 0) {
        std::fprintf(stderr, "avcodec_encode_video2 失败\n");
        return;
    }
    av::Packet packet = av::NewPacket();
    if (!packet) return;
    while (avcodec_receive_packet(video_.get(), packet.get()) == 0) {
        // A packet with no duration is given one tick, the length of one picture.
        if (packet->duration == 0) packet->duration = 1;
        WritePacket(packet.get(), videoStream_, video_->time_base);
        av_packet_unref(packet.get());
    }
}

// Called from the source threads. Sound arriving while paused is dropped before conversion. The
// conversion runs outside the lock. SoundCapture::FramesToKeep then weighs the clock, the samples
// written so far and the slack to decide how many converted samples go into the FIFO; the rest are
// dropped.
void CameraRecording::Push(Source& source, const uint8_t* const* data, int samples) {
    if (clock_.Paused() || samples <= 0) return;
    // swr_get_out_samples also counts what the converter still buffers, so the buffers below are
    // large enough.
    const int room = swr_get_out_samples(source.convert.get(), samples);
    if (room <= 0) return;
    std::vector<float> left(static_cast<size_t>(room)), right(static_cast<size_t>(room));
    uint8_t* out[kChannels] = {reinterpret_cast<uint8_t*>(left.data()),
                               reinterpret_cast<uint8_t*>(right.data())};
    const int got =
        swr_convert(source.convert.get(), out, room, const_cast<const uint8_t**>(data), samples);
    if (got <= 0) return;
    // kSlackMs in samples, for example 4800 at 48000 Hz.
    const int64_t slack = int64_t{source.rate} * kSlackMs / 1000;
    const int64_t clock = ClockSamples(source.rate);
    std::lock_guard<std::mutex> lock(source.mutex);
    const int64_t keep = SoundCapture::FramesToKeep(clock, source.written, got, slack);
    if (keep <= 0) return;
    av_audio_fifo_write(source.fifo.get(), reinterpret_cast<void**>(out), static_cast<int>(keep));
    source.written += keep;
}

void CameraRecording::SystemLoop() {
    // Each read takes at most a tenth of a second of loopback sound.
    std::vector<char> buffer(LoopbackSource::kRate / 10 * LoopbackSource::kFrameBytes);
    // What the loopback gathered before the start belongs to no recording.
    while (loopback_.Read(buffer.data(), buffer.size(), 0) > 0) {
    }
    while (!stopSources_) {
        const size_t bytes = loopback_.Read(buffer.data(), buffer.size(), 10);
        if (bytes == 0) continue;
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(buffer.data())};
        // One interleaved plane. bytes / kFrameBytes gives the sample frames; for example 1920
        // bytes of 4-byte frames are 480.
        Push(*systemSource_, planes, static_cast<int>(bytes / LoopbackSource::kFrameBytes));
    }
}

// Reads, decodes and pushes microphone sound until stopSources_ is set or a read fails. EAGAIN is
// retried every 5 ms.
void CameraRecording::MicrophoneLoop() {
    av::Packet packet = av::NewPacket();
    av::Frame frame = av::NewFrame();
    if (!packet || !frame) return;
    AVCodecContext* decoder = microphone_.Decoder();
    while (!stopSources_) {
        const int rc = microphone_.Read(packet.get(), stopSources_);
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        // A microphone that went away leaves silence, filled in by the pacing.
        if (rc < 0) break;
        // A packet the decoder refuses is skipped.
        if (avcodec_send_packet(decoder, packet.get()) < 0) continue;
        while (avcodec_receive_frame(decoder, frame.get()) == 0) {
            Push(*micSource_, frame->extended_data, frame->nb_samples);
            av_frame_unref(frame.get());
        }
    }
}

// Every kSoundTurn each track is padded and encoded as far as its sources allow. After stopSound_,
// one last pass completes each track up to the clock and drains its encoder. Finish sets
// stopSound_ only after the source threads are joined, so nothing writes to the FIFOs during that
// last pass.
void CameraRecording::SoundLoop() {
    while (!stopSound_) {
        for (auto& track : tracks_) PaceAndEncode(*track, false);
        std::this_thread::sleep_for(kSoundTurn);
    }
    for (auto& track : tracks_) PaceAndEncode(*track, true);
}

// First, silence fills each source that lags the clock; SilenceToFill decides how much, taking the
// slack into account. It is written in chunks of at most rate samples; for example a fill of
// 130000 at 48000 Hz writes 48000, 48000 and 34000. Then whole frames are encoded while every
// source holds at least frameSize samples, since a mixed frame needs all of its sources.
void CameraRecording::PaceAndEncode(Track& track, bool last) {
    const int rate = track.encoder->sample_rate;
    const int64_t clock = ClockSamples(rate);
    const int64_t slack = int64_t{rate} * kSlackMs / 1000;
    for (Source* source : track.sources) {
        std::lock_guard<std::mutex> lock(source->mutex);
        // At the end every source reaches the clock exactly, so the track has the full length.
        int64_t fill = last ? std::max<int64_t>(0, clock - source->written)
                            : SoundCapture::SilenceToFill(clock, source->written, slack);
        while (fill > 0) {
            const int n = static_cast<int>(std::min<int64_t>(fill, rate));
            // Both planes point to one zero buffer; it is only read.
            std::vector<float> zeros(static_cast<size_t>(n), 0.0f);
            void* planes[kChannels] = {zeros.data(), zeros.data()};
            av_audio_fifo_write(source->fifo.get(), planes, n);
            source->written += n;
            fill -= n;
        }
    }
    for (;;) {
        // A track can encode only as much as its shortest FIFO holds.
        int available = INT32_MAX;
        for (Source* source : track.sources) {
            std::lock_guard<std::mutex> lock(source->mutex);
            available = std::min(available, av_audio_fifo_size(source->fifo.get()));
        }
        // The last frames end with the clock: the sound is as long as the pictures.
        if (last)
            available = static_cast<int>(std::clamp<int64_t>(clock - track.encoded, 0, available));
        if (available >= track.frameSize) {
            EncodeSound(track, track.frameSize);
        } else {
            // Only the last pass encodes a short frame; otherwise a partial frame waits for the
            // next turn.
            if (last && available > 0) EncodeSound(track, available);
            break;
        }
    }
    // After the last frame a null frame drains the encoder.
    if (last) EncodeSoundFrame(track, nullptr);
}

// Reads samples from every source and sums them per channel. A source whose FIFO holds fewer
// samples adds nothing to this frame. The sum is clipped and converted to the encoder's format.
void CameraRecording::EncodeSound(Track& track, int samples) {
    const size_t n = static_cast<size_t>(samples);
    std::vector<float> mix[kChannels] = {std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> part[kChannels] = {std::vector<float>(n), std::vector<float>(n)};
    for (Source* source : track.sources) {
        void* planes[kChannels] = {part[0].data(), part[1].data()};
        {
            std::lock_guard<std::mutex> lock(source->mutex);
            if (av_audio_fifo_read(source->fifo.get(), planes, samples) < samples) continue;
        }
        for (int c = 0; c < kChannels; ++c)
            for (size_t i = 0; i < n; ++i) mix[c][i] += part[c][i];
    }
    // Two sources summed may pass full scale.
    for (auto& channel : mix)
        for (float& s : channel) s = std::clamp(s, -1.0f, 1.0f);
    av::Frame frame = av::NewFrame();
    if (!frame) return;
    AVCodecContext* enc = track.encoder.get();
    frame->nb_samples = samples;
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(frame.get(), 0) < 0)
        return;
    const uint8_t* in[kChannels] = {reinterpret_cast<const uint8_t*>(mix[0].data()),
                                    reinterpret_cast<const uint8_t*>(mix[1].data())};
    if (swr_convert(track.toEncoder.get(), frame->data, samples, in, samples) < 0) return;
    // The encoder's priming samples come first: stamping after them keeps every timestamp
    // non-negative, which a fragmented file cannot correct with an edit list.
    frame->pts = track.encoded + enc->initial_padding;
    // encoded is in the track's 1/rate time base, so it is also where the next frame starts.
    track.encoded += samples;
    EncodeSoundFrame(track, frame.get());
}

void CameraRecording::EncodeSoundFrame(Track& track, AVFrame* frame) {
    AVCodecContext* enc = track.encoder.get();
    if (avcodec_send_frame(enc, frame) < 0) {
        std::fprintf(stderr, "Error sending a frame for encoding\n");
        return;
    }
    av::Packet packet = av::NewPacket();
    if (!packet) return;
    while (avcodec_receive_packet(enc, packet.get()) == 0) {
        WritePacket(packet.get(), track.stream, enc->time_base);
        av_packet_unref(packet.get());
    }
}

// Calls after the first one only stop the loopback and close the microphone again. The clock is
// paused first. The video thread is joined before the sources are stopped, and the sound thread
// last, so its final pass reads FIFOs that nothing else writes. The trailer comes after all joins.
void CameraRecording::Finish() {
    if (finished_) {
        // A start that failed half way still closes what it opened.
        loopback_.Stop();
        microphone_.Close();
        return;
    }
    finished_ = true;
    // The recording ends now: what comes later, and the time the encoders take to drain, is
    // not recorded.
    clock_.SetPaused(true, RecordingClock::NowMicros());
    // The video thread ends only once pictures_ is closed and empty; the recorder and the
    // destructor close it before calling Finish.
    if (videoThread_.joinable()) videoThread_.join();
    stopSources_ = true;
    if (systemThread_.joinable()) systemThread_.join();
    if (micThread_.joinable()) micThread_.join();
    stopSound_ = true;
    if (soundThread_.joinable()) soundThread_.join();
    loopback_.Stop();
    microphone_.Close();
    // Locked so the trailer cannot overlap a packet write.
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (headerWritten_) av_write_trailer(output_.get());
    headerWritten_ = false;
    output_.reset();
}

}  // namespace engine
