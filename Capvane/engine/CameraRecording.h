#pragma once
// One camera recording: the H.264 video from the camera's pictures, the sound tracks, and the
// file they are muxed into.
//
// Pictures arrive through the camera's frame queue, stamped with their capture time (pts in
// steady-clock microseconds); the recording clock turns that into recording time, so pauses
// leave no gap and the video time base of 1/10 s never repeats a timestamp (a faster camera
// gives the newest picture of each tenth of a second; the others are only previewed). Sound
// comes from the system-sound loopback and a microphone, each converted to its track's format
// and paced by the same clock (silence where a source falls behind, excess dropped where it runs
// ahead); in a mixed track the two sources are summed.
//
// Threads: the video encoder, one producer per sound source and one sound encoder; Start()
// starts them and Finish() (or the destructor) stops and joins them, drains every encoder and
// writes the trailer. Writes into the file are serialized by the output's lock. Start, SetPaused
// and Finish come from the owner's thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/AvHandles.h"
#include "engine/CameraWatermark.h"
#include "engine/DeviceInput.h"
#include "engine/LockedQueue.h"
#include "engine/LoopbackSource.h"
#include "engine/RecordingClock.h"

namespace engine {

struct CameraRecordingSetup {
    std::string path;
    int width = 0, height = 0;
    bool system = false;
    std::string microphone;  // device name; empty: none
    int watermarkKind = 0;
    int watermarkPosition = 0;
    std::string watermarkText;
    // The camera pictures' geometry, for the watermark graph.
    int cameraWidth = 0, cameraHeight = 0;
    AVPixelFormat cameraFormat = AV_PIX_FMT_NONE;
    AVRational cameraAspect{1, 1};
};

class CameraRecording {
  public:
    static constexpr int kFrameRate = 10;  // the video time base is 1/kFrameRate
    static constexpr int kSystemRate = 44100;

    // Output container kinds by file extension.
    enum Container { kOther = 0, kMp4 = 1, kAvi = 2, kFlv = 3, kWmv = 4 };
    static Container ContainerOf(const std::string& path);

    explicit CameraRecording(LockedQueue<av::Frame>& pictures);
    ~CameraRecording();
    CameraRecording(const CameraRecording&) = delete;
    CameraRecording& operator=(const CameraRecording&) = delete;

    // An EngineCode; on failure nothing runs and the file is left as far as it got.
    int Start(const CameraRecordingSetup& setup);
    void SetPaused(bool paused);
    bool Paused() const { return clock_.Paused(); }
    // Recorded seconds, paused spans left out.
    double Seconds() const;
    // Ends the recording once the picture queue is closed: joins every thread, drains the
    // encoders, writes the trailer and closes the file. Idempotent.
    void Finish();

    // Number of sound streams in the file (1 for a mixed track).
    int SoundStreams() const { return static_cast<int>(tracks_.size()); }

  private:
    struct Source;
    struct Track;

    int OpenOutput(const CameraRecordingSetup& setup, bool mixed);
    int AddTrack(int rate, int failOpen, int failParams);
    int InitSource(Source& source, const AVChannelLayout& layout, AVSampleFormat format, int rate);
    void WritePacket(AVPacket* packet, AVStream* stream, AVRational from);
    int64_t ClockSamples(int rate) const;

    void VideoLoop();
    void EncodeVideo(AVFrame* frame);
    void SystemLoop();
    void MicrophoneLoop();
    void SoundLoop();
    void Push(Source& source, const uint8_t* const* data, int samples);
    void PaceAndEncode(Track& track, bool last);
    void EncodeSound(Track& track, int samples);
    void EncodeSoundFrame(Track& track, AVFrame* frame);

    LockedQueue<av::Frame>& pictures_;
    RecordingClock clock_;
    std::atomic<bool> stopSources_{false};
    std::atomic<bool> stopSound_{false};

    std::mutex outputMutex_;  // guards output_ writes
    av::Output output_;
    bool headerWritten_ = false;

    av::Codec video_;
    AVStream* videoStream_ = nullptr;
    CameraWatermark watermark_;
    av::Sws scaler_;
    av::Frame yuv_;
    int64_t lastPts_ = -1;

    LoopbackSource loopback_;
    DeviceInput microphone_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::unique_ptr<Track>> tracks_;
    Source* systemSource_ = nullptr;
    Source* micSource_ = nullptr;

    std::thread videoThread_, systemThread_, micThread_, soundThread_;
    bool finished_ = true;
};

}  // namespace engine
