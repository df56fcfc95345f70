#pragma once
// Runs the external recorder: one child at a time, reusable for any number of runs.
//
// The child gets the command string split by the Windows command-line rules (never a shell), a
// standard-input pipe for the quit key, and one pipe for its standard output and error. A reader
// thread drains that pipe to the end of every run (a recorder whose output pipe is full stops
// reading its quit key), copies it to the log file when one is given (each progress line
// "frame=..." starting on a line of its own), and takes the progress ("time=HH:MM:SS.cc") and the
// read-failure notice ("I/O error") from it. In named-pipe mode the runner also hands the FIFOs
// the command line reads to the sound captures that feed them (see SoundCapture).
//
// A recorder can be started held at a gate (RunHeld): its report file ("-report", FFREPORT) is a
// FIFO of ours, and the recorder opens it first thing, before it reads its command line, so it
// waits there, loaded and idle, until Release() opens our end. What the recorder reports goes
// under the program home's "Logs" folder when the command asks for "-report", and nowhere else.
//
// Threads: every public operation comes from one thread at a time, and children are started on
// it; a child dies with the thread that started it (see platform::Process), so that is the main
// thread or one that outlives the run. The reader and capture threads are started by Run /
// RunWithNamedPipe and joined by Wait. The output callback runs on the reader thread.
//
// The child runs in the program home. Results are integers: see each operation; nothing throws.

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

#include "platform/Fifo.h"
#include "platform/Process.h"

namespace engine {

class ScreenStream;
class SoundCapture;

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
    // How long Release() waits for the recorder to describe its first input (its first frame
    // comes one frame interval after the input opens).
    static constexpr int kInputStartMs = 5000;
    // The recorder's report file: the gate of a held run.
    static constexpr const char* kReportFifo = "recorder-report";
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
    // Writes the failure's name to "CommandError.txt" in the program home, replacing what was
    // there.
    static void RecordFailure(int code);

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

    // A sound the engine writes into a FIFO the recorder reads: the capture, which outlives the
    // run, and this run's FIFO (created, not open).
    struct SoundFeed {
        SoundCapture* capture = nullptr;
        platform::Fifo fifo;
    };

    // Starts the recorder held at its gate: loaded, it waits before it reads its command line or
    // opens an input until Release(). A pause starts the next run this way, so that a resume
    // costs only the opening of the inputs. Its output is added to `logPath`, after the runs'
    // before it. 0 or the errno of a failed start, as Run.
    int RunHeld(const std::string& program, const std::string& commandLine,
                const std::string& logPath = {});
    bool IsHeld() const { return held_; }
    // Lets the held recorder go on (a run not held goes on already) and hands each feed to the
    // recorder as it opens its FIFO, in the order of the command's inputs. Every track starts at
    // the run's media start, which `mediaStart` receives: when the first input is a screen, the
    // wall-clock time of its first frame; else the release. 0, or kConnectNamedPipeFailed when
    // the recorder ended, or did not open a FIFO or describe its first input in time: it is
    // stopped then, and the name goes to "CommandError.txt".
    // A screen the engine grabs (see ScreenStream), when the run has one: its FIFO is the
    // recorder's first input, opened and started before the sounds.
    struct ScreenFeedIn {
        ScreenStream* stream = nullptr;
        platform::Fifo fifo;
    };
    int Release(std::vector<SoundFeed> feeds, std::chrono::steady_clock::time_point* mediaStart,
                ScreenFeedIn* screen = nullptr);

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
    // Waits up to `milliseconds` for the child to end by itself (it is not stopped). True when
    // it ended or nothing runs.
    bool WaitForEnd(int milliseconds) { return !running_ || process_.Wait(milliseconds); }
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
              const std::string& logPath, const std::string& workingDir, RunProcessRecord* record,
              bool held);
    // Hands the feeds to the recorder as it opens their FIFOs; see Release().
    int ConnectFeeds(std::vector<SoundFeed>& feeds, std::chrono::steady_clock::time_point released,
                     std::chrono::steady_clock::time_point* mediaStart, ScreenFeedIn* screen);
    void ReaderLoop(platform::UniqueFd logFd, platform::UniqueFd reportLog);
    void HandleLine(const std::string& line);
    void StopThreads();  // and closes the run
    void JoinThreads();

    platform::Process process_;
    std::unique_ptr<SoundCapture> capture_;  // of a RunWithNamedPipe run
    std::thread reader_;
    RunProcessRecord* record_ = nullptr;
    std::string commandLine_;             // of the active run
    std::optional<platform::Fifo> gate_;  // of a held run, until Release()
    bool held_ = false;
    std::mutex reportMutex_;                      // guards handedReport_
    std::optional<platform::Fifo> handedReport_;  // the released gate, for the reader to drain

    std::atomic<bool> running_{false};
    std::atomic<bool> namedPipeMode_{false};
    std::atomic<bool> readerStop_{false};
    std::atomic<bool> readerDone_{false};  // the recorder's output is read to its end
    std::atomic<int> exitCode_{-1};
    std::atomic<bool> killed_{false};
    std::atomic<int> lastSystemError_{0};
    std::atomic<int64_t> progressMs_{-1};
    std::atomic<bool> ioError_{false};
    std::atomic<double> firstInputStart_{-1};  // the first input's start, from its description
    std::function<void(const std::string&)> callback_;

    mutable std::mutex linesMutex_;  // guards lines_
    std::deque<std::string> lines_;
};

}  // namespace engine
