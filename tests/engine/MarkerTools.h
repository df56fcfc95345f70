#pragma once
// What the recording tests show and play while Probex records, and what they find in the file:
// the X screen turned a colour at a known moment, a tone started at a known moment, and the
// frames and sound of the file with their times.
//
// Times are seconds of the clock every process shares (std::chrono::steady_clock), the clock
// Probex prints its requests on.

#include <pulse/simple.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

typedef struct _XDisplay Display;

namespace enginetest {

double Now();

// Paints the root window of $DISPLAY in one colour; the change is on the screen when Set()
// returns.
class RootColour {
  public:
    RootColour();
    ~RootColour();
    RootColour(const RootColour&) = delete;
    RootColour& operator=(const RootColour&) = delete;
    bool Ok() const { return display_ != nullptr; }
    // `rgb` as 0xRRGGBB; the time it was shown.
    double Set(unsigned rgb);

  private:
    Display* display_ = nullptr;
};

// Plays silence into a sink, and a 1 kHz tone at -10 dBFS from a given moment on, with little
// buffering. It knows when each sample plays, so it says when the tone really began: a test that
// is itself kept waiting on a busy machine still knows what it played when.
class TonePlayer {
  public:
    explicit TonePlayer(const std::string& sink);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool Ok() const { return stream_ != nullptr; }
    // The tone from `at` on, or as soon after as the player can; silence again with Silence().
    void StartAt(double at);
    void Silence();
    // When the tone's first sample played, once it has; -1 before.
    double Started() const { return started_; }

  private:
    void Run();
    pa_simple* stream_ = nullptr;
    std::atomic<double> from_{-1};
    std::atomic<double> started_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Probex recording, driven by keys; its output lines are collected as they come.
class ProbexSession {
  public:
    explicit ProbexSession(std::vector<std::string> args);
    ~ProbexSession();
    bool Started() const { return started_; }
    void Key(char key);
    pid_t Pid() const { return process_.Pid(); }
    // Ends Probex at once (SIGKILL), as a crash would.
    void Kill() { process_.Kill(); }
    // Waits up to `seconds` for an output line starting with `prefix`; the rest of the line as a
    // number (the stamp of "paused at ..."), or -1.
    double WaitFor(const std::string& prefix, double seconds = 20);
    // Waits for the end: the exit code.
    int Finish();
    std::string Output();

  private:
    platform::Process process_;
    bool started_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

struct Frame {
    double time;
    int r, g, b;  // average colour
};
// Every frame of the file's video with its presentation time.
std::vector<Frame> Frames(const std::string& file);

// Seconds the first frame of `frames` near `rgb` starts at, or -1; `before`, when given, gets the
// time of the frame before it.
double FirstFrame(const std::vector<Frame>& frames, unsigned rgb, double* before = nullptr);
// How many frames are near `rgb`.
int CountFrames(const std::vector<Frame>& frames, unsigned rgb);

// Where each stretch of frames near `rgb` begins: the flash came between the frame before the
// first such frame (`before`) and that frame (`first`). Frames near `rgb` within `minGap` seconds
// of a stretch's start belong to it.
struct Flash {
    double before, first;
};
std::vector<Flash> FlashStarts(const std::vector<Frame>& frames, unsigned rgb, double minGap);

// The loudness of the file's first sound stream in windows of `window` seconds (5 ms unless
// given; a whole number of samples, so window i starts exactly i windows in), as dBFS, from
// `start` on.
constexpr double kWindow = 0.005;
struct Sound {
    double start = 0;  // where the stream starts in the file
    double window = kWindow;
    std::vector<double> loudness;
};
Sound Loudness(const std::string& file, double window = kWindow);
// Seconds of windows louder than `db`, and where the first starts in the file (-1 when none).
double LoudSeconds(const Sound& sound, double db);
double FirstLoud(const Sound& sound, double db);
// Where each loud stretch begins in the file; a stretch's own quieter windows within `minGap`
// seconds of its start do not begin another.
std::vector<double> LoudStarts(const Sound& sound, double db, double minGap);

}  // namespace enginetest
