#pragma once
// Runs the external recorder: one child at a time, reusable for any number of runs.
//
// The child gets the command string split by the Windows command-line rules (never a shell), a
// standard-input pipe for the quit key, and one pipe for its standard output and error. A reader
// thread drains that pipe to the end of every run (a recorder whose output pipe is full stops
// reading its quit key), copies it to the log file when one is given (each progress line
// "frame=..." starting on a line of its own), and takes the progress ("time=HH:MM:SS.cc") and the
// read-failure notice ("I/O error") from it. In named-pipe mode the runner also feeds the
// system sound into the FIFO the command line reads (see SystemAudioCapture).
//
// Threads: every public operation comes from one thread at a time, and children are started on
// it; a child dies with the thread that started it (see platform::Process), so that is the main
// thread or one that outlives the run. The reader and capture threads are started by Run /
// RunWithNamedPipe and joined by Wait. The output callback runs on the reader thread.
//
// The child runs in the program home (its "-report" files land there). Results are integers:
// see each operation; nothing throws.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Process.h"

namespace engine {

class SystemAudioCapture;

// Where the runner reports the child of the latest run (the caller initialises exitCode to -1).
struct RunProcessRecord {
    int processId = 0;
    int exitCode = -1;
};

class CRunSoftwareUtil {
  public:
    // Wait() result when the child did not end within the time and had to be stopped.
    static constexpr int kWaitTimeout = 258;
    // Wait() without a time limit.
    static constexpr int kInfinite = -1;
    // What the recorder is given to finish its file after the quit key.
    static constexpr int kGracePeriodMs = 3000;
    // After the grace period: SIGINT (the recorder closes its file), then this long, then SIGKILL.
    static constexpr int kInterruptGraceMs = 2000;
    // How long RunWithNamedPipe waits for the recorder to open the FIFO. The recorder opens its
    // inputs in command-line order, so the screen and microphone inputs before it count too.
    static constexpr int kConnectTimeoutMs = 10000;
    // How long Stop() lets a lagging recorder read the system sound it has not read yet: what a
    // busy machine builds up in a few seconds, bounded so that a stop stays quick.
    static constexpr int kDrainMs = 1500;
    // How long Stop() waits, after the system sound has ended, for a recorder that ends with it
    // to finish by itself before it sends the quit key.
    static constexpr int kSoundEndMs = 1500;
    // The quit key as the engine sends it.
    static constexpr std::string_view kQuitKey = "q ";

    // RunWithNamedPipe failures; FailureName() gives the word written to "CommandError.txt".
    enum Failure : int {
        kCloseProcessFailed = -1,
        kStartCaptureFailed = -2,
        kCreatePipeFailed = -3,
        kCreateNamedPipeFailed = -4,
        kCommandLineFailed = -5,
        kCreateProcessFailed = -6,
        kConnectNamedPipeFailed = -7,
        kNoSoundServer = -10,
        kNoDefaultOutput = -11,
        kCaptureLoopFailed = -12,
    };
    static const char* FailureName(int code);

    // The process-wide runner, created on first use and kept until exit.
    static std::shared_ptr<CRunSoftwareUtil> GetInstance();

    CRunSoftwareUtil();
    virtual ~CRunSoftwareUtil();
    CRunSoftwareUtil(const CRunSoftwareUtil&) = delete;
    CRunSoftwareUtil& operator=(const CRunSoftwareUtil&) = delete;

    // Starts `program` (empty: the recorder, platform::FfmpegPath()) with `commandLine`. A run
    // still active is finished first as by Stop(). `showWindow` is accepted for the callers'
    // sake; children never have a window. `logPath` (may be empty) receives the child's output;
    // `workingDir` empty means the program home. `record` (may be null) gets the child's id now
    // and its exit code at Wait. 0, or the errno of the failed start (ENOENT for a missing
    // program), positive as the device listing expects.
    int Run(const std::string& program, const std::string& commandLine, int showWindow = 0,
            const std::string& logPath = {}, const std::string& workingDir = {},
            RunProcessRecord* record = nullptr);

    // As Run, with the system sound fed into NamedPipePath(), which `commandLine` reads as
    // "-f s16le -ar 48000 -ac 2 -i <path>". Returns once the recorder has opened the FIFO and the
    // sound flows: 0, or negative: the sound capture's code (-2, -10, -11, -12),
    // kCreateProcessFailed when the recorder cannot be started (LastSystemError() has the errno),
    // kCloseProcessFailed (-1) when the FIFO cannot be made or the recorder ends or waits
    // kConnectTimeoutMs without opening it. The failure's name ("CreateNamedPipe_E",
    // "ConnectNamedPipe_E", ...) replaces the content of "CommandError.txt" in the program home.
    // On failure no child, thread or FIFO is left behind.
    int RunWithNamedPipe(const std::string& program, const std::string& commandLine,
                         int showWindow = 0, const std::string& logPath = {},
                         const std::string& workingDir = {}, RunProcessRecord* record = nullptr);

    // Writes `bytes` to the child's standard input. 0, or -1 without a child or when it has
    // closed its input.
    int WriteInput(std::string_view bytes);

    // Ends the current run: waits up to `milliseconds` for the child to end by itself (kInfinite:
    // no limit); after that SIGINT, kInterruptGraceMs, then SIGKILL. 0 when it ended by itself (or
    // nothing ran), kWaitTimeout when it had to be stopped. Wait(0) lets the child go on alone (it
    // is still killed at our exit). Then joins the reader and capture threads and closes
    // everything; the exit code goes to the caller's record and ExitCode().
    int Wait(int milliseconds);

    // The quit key, then Wait(graceMs): how a recording is ended. In named-pipe mode the system
    // sound is completed and closed first (see kSoundEndMs).
    int Stop(int graceMs = kGracePeriodMs);

    // Pauses/resumes the system sound of a named-pipe run (dropped while paused, no gap in the
    // track). The recorder itself is never suspended: a paused span is a separate run.
    void SetSoundPaused(bool paused);

    // A run is active (between a successful start and Wait).
    bool IsRunning() const { return running_; }
    // The child of the active run is still alive.
    bool IsChildAlive();
    bool IsNamedPipeMode() const { return namedPipeMode_; }

    // The latest run's exit code (128 + signal when a signal ended it), -1 before its end.
    int ExitCode() const { return exitCode_; }
    // The latest run needed SIGINT or SIGKILL: its recording is a failure even when the file
    // exists.
    bool WasKilled() const { return killed_; }
    // The errno of the latest failed start, 0 after a good one.
    int LastSystemError() const { return lastSystemError_; }

    // Progress of the active or latest run in milliseconds from its latest "time=", -1 when none.
    int64_t ProgressMs() const { return progressMs_; }
    // The recorder reported that an input cannot be read ("I/O error", "Input/output error").
    bool SawIoError() const { return ioError_; }
    // Waits up to `milliseconds` until the recorder of the active run has opened all its inputs
    // (it says "Press [q] to stop", or reports progress); then when the last of its streams
    // began: the latest first frame of an input that keeps wall-clock time (a screen, a
    // microphone) or the opening of the system-sound FIFO, else that moment. Nothing when the
    // recorder did not get there within the time or ended first.
    std::optional<std::chrono::steady_clock::time_point> WaitForMediaStart(int milliseconds);
    // The last lines (split at "\r" and "\n") of the run's output, oldest first.
    std::vector<std::string> LastOutputLines() const;
    // Called on the reader thread for every output line. Set while no run is active.
    void SetOutputCallback(std::function<void(const std::string& line)> callback);

    // The FIFO path of named-pipe runs: the path the command line names.
    static std::string NamedPipePath();

    // "time=HH:MM:SS.cc" in one output line, in milliseconds.
    static bool ParseProgressTime(std::string_view line, int64_t* ms);
    static bool IsIoErrorLine(std::string_view line);
    // The start time an input's description gives ("Duration: N/A, start: 1797123183.368131"):
    // for a screen input, the wall-clock second of its first frame.
    static bool ParseInputStart(std::string_view line, double* seconds);
    // Puts "\r\n" before every "frame=" of a stream cut into chunks: `carry` holds a possible
    // start of "frame=" at the end of one chunk for the next; pass an empty chunk at the end.
    static std::string BreakProgressLines(std::string_view chunk, std::string& carry, bool end);

  private:
    int Start(const std::string& program, const std::string& commandLine,
              const std::string& logPath, const std::string& workingDir, RunProcessRecord* record);
    void ReaderLoop(platform::UniqueFd logFd);
    void HandleLine(const std::string& line);
    // When the media of the run began, as far as is known now (see WaitForMediaStart).
    std::chrono::steady_clock::time_point MediaStartNow() const;
    void StopThreads();  // and closes the run
    void JoinThreads();
    void RecordFailure(int code);
    // Seconds of silence the system sound starts with (see the .cpp).
    double SoundLead(const std::string& commandLine);

    platform::Process process_;
    std::unique_ptr<SystemAudioCapture> capture_;
    std::thread reader_;
    RunProcessRecord* record_ = nullptr;

    std::atomic<bool> running_{false};
    std::atomic<bool> namedPipeMode_{false};
    std::atomic<bool> readerStop_{false};
    std::atomic<int> exitCode_{-1};
    std::atomic<bool> killed_{false};
    std::atomic<int> lastSystemError_{0};
    std::atomic<int64_t> progressMs_{-1};
    std::atomic<bool> ioError_{false};
    std::atomic<double> firstInputStart_{-1};  // the first input's start, from its description
    std::atomic<double> lastInputStart_{-1};   // the latest start of any input
    std::atomic<std::chrono::steady_clock::time_point> pipeOpened_{};  // of named-pipe runs
    std::mutex mediaMutex_;                                            // guards mediaStart_
    std::condition_variable mediaStarted_;
    std::optional<std::chrono::steady_clock::time_point> mediaStart_;
    std::function<void(const std::string&)> callback_;

    mutable std::mutex linesMutex_;  // guards lines_
    std::deque<std::string> lines_;
};

}  // namespace engine
