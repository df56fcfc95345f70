#pragma once
// Sound for the recorder from the sound server (libpulse, also PipeWire's pulse server): what the
// default output plays (its monitor, following a change of the default output), or one source
// such as a microphone. It is taken as s16le at the rate and channel count the recorder's command
// line declares and written into a FIFO the recorder reads as an input.
//
// A FIFO carries a timeline: the recorder reads it as a stream of samples and puts them on its
// clock one after the other, so a track holds exactly as many samples as wall time passed (less
// paused time). The feed is paced by that clock: silence fills a real shortfall (nothing playing
// and the server sending nothing, a device switch, a microphone that went away), and sound beyond
// the clock is dropped instead of stretching the track.
//
// One capture serves any number of tracks, one after the other: Prepare() starts listening,
// Begin() starts a track at a moment that may lie a little in the past (what was heard since then
// is kept for it), End() completes the track up to a moment and closes its FIFO. Between tracks
// the sound is kept only for the next Begin(), so a run of the recorder starts with the sound of
// the moment its first picture was taken.
//
// Threads: Prepare() starts the capture thread, which alone touches the sound server objects;
// Stop() (or the destructor) joins it. Every other call may come from the owner's thread while the
// capture thread runs. Failures are the codes below; nothing throws.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Fifo.h"

struct pa_mainloop;

namespace engine {

class SoundCapture {
  public:
    using Clock = std::chrono::steady_clock;

    // Prepare() results; the runner records them in "CommandError.txt" by the names beside them.
    enum Result : int {
        kOk = 0,
        kStartFailed = -2,       // "StartCapture_E": the stream could not start (no such source)
        kNoServer = -10,         // "CoCreateInstance_E": no sound server to talk to
        kNoDefaultOutput = -11,  // "GetDefaultAudioEndpoint_E": the server has no output device
        kLoopFailed = -12,       // "CreateEvent_E": the event loop could not be made
    };

    // How long Prepare() waits for the server and the stream before it gives up.
    static constexpr int kConnectTimeoutMs = 5000;
    // How far back a track may begin: sound older than this is not kept between tracks.
    static constexpr int kHistoryMs = 1000;

    // `source`: the sound server source to record (a microphone's name); empty: what the default
    // output plays.
    explicit SoundCapture(std::string source = {}, int rate = 48000, int channels = 2);
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // Connects to the sound server and starts recording. kOk, or a Result; on failure nothing
    // keeps running.
    int Prepare(int timeoutMs = kConnectTimeoutMs);

    // Hands over `fifo`, already open for writing, for a track that starts at `from` (not after
    // now): what was heard since then comes first, silence stands for anything older than
    // kHistoryMs. Once the reader has gone (the recorder quit) the sound is dropped until End().
    void Begin(platform::Fifo fifo, Clock::time_point from);
    // A track that starts now, `leadSeconds` of silence ahead of the sound.
    void Start(platform::Fifo fifo, double leadSeconds = 0);

    // While paused the sound is dropped and the track's clock stands still.
    void SetPaused(bool paused) { paused_ = paused; }

    // Ends the track at `at` (not after now): sound still on its way from the server becomes
    // silence, and this waits (at most `timeoutMs`) until the reader has read all of it; a
    // recorder that lags behind real time (a busy machine) would otherwise lose its unread sound
    // when it is stopped. The FIFO is closed afterwards (also on time-out), so the recorder sees
    // the end of its input. True when everything was read. The capture goes on listening.
    bool End(Clock::time_point at, int timeoutMs);
    bool Drain(int timeoutMs) { return End(Clock::now(), timeoutMs); }

    // Ends and joins the capture thread; closes the stream and the FIFO. Idempotent.
    void Stop();

    bool IsPrepared() const { return thread_.joinable(); }
    // The source recorded now (the default output's monitor follows a change of the default).
    std::string CurrentSource() const;
    // The source went away while it was recorded (a microphone unplugged): silence stands in for
    // it, and it is taken up again if it comes back.
    bool SourceLost() const { return sourceLost_; }
    // The source went away at some time since Prepare().
    bool WasSourceLost() const { return wasLost_; }
    // The sound server itself went away at some time since Prepare(): silence stood in until it
    // answered again, and the source was taken up again then.
    bool WasServerLost() const { return wasServerLost_; }

    // What went into the FIFOs so far, in frames.
    int64_t SoundFrames() const { return soundFrames_; }
    int64_t SilenceFrames() const { return silenceFrames_; }
    int64_t DroppedFrames() const { return droppedFrames_; }

    // Pacing rules, in frames. `clock`: frames the wall clock asks for since the track's start;
    // `written`: frames given to the FIFO; `slack`: the jitter the server's delivery may show.
    // Silence to add now: nothing while the lag is within `slack`, else enough to bring the lag
    // back to half of it.
    static int64_t SilenceToFill(int64_t clock, int64_t written, int64_t slack);
    // How many of `incoming` frames to keep: all while the track stays within `slack` ahead of the
    // clock.
    static int64_t FramesToKeep(int64_t clock, int64_t written, int64_t incoming, int64_t slack);

  private:
    struct Server;
    struct Track;
    struct History;
    struct MainloopFree {
        void operator()(pa_mainloop* m) const;
    };
    // The capture thread: connects, then turns until Stop(), each turn taking the owner's
    // requests, reading the server's sound into the track (or the history between tracks),
    // writing it and ending the track when asked.
    void Run(int timeoutMs);
    // Answers Prepare().
    int Connect(Server& server, int timeoutMs);
    void TakeRequests(Track& track, History& history, Clock::time_point now);
    void ReadSound(Server& server, Track& track, History& history, Clock::time_point now);
    void EndTrack(Track& track, Clock::time_point now);

    const std::string wantedSource_;
    const int rate_;
    const int channels_;
    // Made and freed by the owner (Prepare, Stop); woken from any thread while it exists.
    std::unique_ptr<pa_mainloop, MainloopFree> mainloop_;
    std::thread thread_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> sourceLost_{false};
    std::atomic<bool> wasLost_{false};
    std::atomic<bool> wasServerLost_{false};
    std::atomic<int64_t> soundFrames_{0};
    std::atomic<int64_t> silenceFrames_{0};
    std::atomic<int64_t> droppedFrames_{0};

    mutable std::mutex mutex_;  // guards the members below
    std::optional<platform::Fifo> handedFifo_;
    Clock::time_point handedFrom_{};
    std::string source_;
    std::optional<int> prepareResult_;
    std::condition_variable prepared_;
    // End(): the owner asks, the capture thread answers with ended_.
    std::optional<Clock::time_point> endAt_;
    bool endGiveUp_ = false;
    bool ended_ = false;
    std::condition_variable endedChanged_;
};

}  // namespace engine
