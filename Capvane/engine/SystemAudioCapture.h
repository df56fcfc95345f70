#pragma once
// System sound for the recorder: what the default output device plays, taken from its monitor on
// the sound server (libpulse, also PipeWire's pulse server) as s16le at the rate and channel count
// the recorder's command line declares, written into the system-sound FIFO.
//
// The FIFO carries a timeline: the recorder reads it as a stream of samples and puts them on its
// clock one after the other, so the track must hold exactly as many samples as wall time passed
// (less paused time). The writer is paced by that clock: silence fills a real shortfall (nothing
// playing and the server sending nothing, a device switch), and sound beyond the clock is dropped
// instead of stretching the track.
//
// Threads: Prepare() starts the capture thread, which alone touches the sound server objects;
// Stop() (or the destructor) joins it. Every other call may come from the owner's thread while
// the capture thread runs. Failures are the codes below; nothing throws.

#include <atomic>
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

class SystemAudioCapture {
  public:
    // Prepare() results; the runner records them in "CommandError.txt" by the names beside them.
    enum Result : int {
        kOk = 0,
        kStartFailed = -2,       // "StartCapture_E": the monitor stream could not start
        kNoServer = -10,         // "CoCreateInstance_E": no sound server to talk to
        kNoDefaultOutput = -11,  // "GetDefaultAudioEndpoint_E": the server has no output device
        kLoopFailed = -12,       // "CreateEvent_E": the event loop could not be made
    };

    // How long Prepare() waits for the server and the stream before it gives up.
    static constexpr int kConnectTimeoutMs = 5000;

    explicit SystemAudioCapture(int rate = 48000, int channels = 2);
    ~SystemAudioCapture();
    SystemAudioCapture(const SystemAudioCapture&) = delete;
    SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;

    // Connects to the sound server and starts recording the default output's monitor. Until
    // Start() the sound is dropped, so a recorder that takes a while to open the FIFO does not
    // receive stale sound. kOk, or a Result; on failure nothing keeps running.
    int Prepare(int timeoutMs = kConnectTimeoutMs);

    // Hands over `fifo`, already open for writing: the sound clock starts now. Once the reader
    // has gone (the recorder quit) the sound is dropped until Stop().
    // `leadSeconds`: the track starts that long before now (as silence), for a recorder whose
    // picture began before it opened the FIFO.
    void Start(platform::Fifo fifo, double leadSeconds = 0);

    // While paused the sound is dropped and the clock stands still.
    void SetPaused(bool paused) { paused_ = paused; }

    // Ends the track where it is: no more sound is taken, what was taken is handed to the FIFO,
    // and this waits (at most `timeoutMs`) until the reader has read all of it. A recorder that
    // lags behind real time (a busy machine) would otherwise lose its unread sound at the quit
    // key. The FIFO is closed afterwards (also on time-out), so the recorder sees the end of its
    // input. True when everything was read.
    bool Drain(int timeoutMs);

    // Ends and joins the capture thread; closes the stream and the FIFO. Idempotent.
    void Stop();

    bool IsPrepared() const { return thread_.joinable(); }
    // The monitor source recorded now (follows a change of the default output device).
    std::string CurrentSource() const;

    // What went into the FIFO so far, in frames.
    int64_t SoundFrames() const { return soundFrames_; }
    int64_t SilenceFrames() const { return silenceFrames_; }
    int64_t DroppedFrames() const { return droppedFrames_; }

    // Pacing rules, in frames. `clock`: frames the wall clock asks for since Start(); `written`:
    // frames given to the FIFO; `slack`: the jitter the server's delivery may show.
    // Silence to add now: nothing while the lag is within `slack`, else enough to bring the lag
    // back to half of it.
    static int64_t SilenceToFill(int64_t clock, int64_t written, int64_t slack);
    // How many of `incoming` frames to keep: all while the track stays within `slack` ahead of the
    // clock.
    static int64_t FramesToKeep(int64_t clock, int64_t written, int64_t incoming, int64_t slack);

  private:
    struct Loop;
    void Run(int timeoutMs);

    struct MainloopFree {
        void operator()(pa_mainloop* m) const;
    };

    const int rate_;
    const int channels_;
    // Made and freed by the owner (Prepare, Stop); woken from any thread while it exists.
    std::unique_ptr<pa_mainloop, MainloopFree> mainloop_;
    std::thread thread_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int64_t> soundFrames_{0};
    std::atomic<int64_t> silenceFrames_{0};
    std::atomic<int64_t> droppedFrames_{0};

    mutable std::mutex mutex_;  // guards the members below
    std::optional<platform::Fifo> handedFifo_;
    double handedLead_ = 0;
    std::string source_;
    std::optional<int> prepareResult_;
    std::condition_variable prepared_;
    bool draining_ = false;  // Drain() asks; the capture thread answers with drained_
    bool drainGiveUp_ = false;
    bool drained_ = false;
    std::condition_variable drainedChanged_;
};

}  // namespace engine
