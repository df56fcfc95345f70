#pragma once
// The pipe reader: runs the recorder for a recording whose command string the engine hands back
// (no system sound through the engine's pipe), and watches the recorder's output for every
// recording, of either kind.
//
// It keeps the latest progress time the recorder reported ("00:01:05.36") as its text, and when
// the recorder reports early in a run (before its first progress line) that an input cannot be
// read ("I/O error"), it posts kIoErrorMessage (wParam 1, lParam 0) to the notify window, once
// per run.
//
// Threads: the recording operations (Arm, Start, Stop, Suspend, Resume, IsRecorderAlive) and the
// destructor run on the engine thread (EngineHost), which starts and outlives the recorder. Text()
// may be read from any thread. The output lines arrive on the runner's reader thread.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ScreenRecording.h"
#include "platform/WindowMessages.h"
#include "recording/MediaModule.h"

class ThreadPipes {
  public:
    static constexpr unsigned kIoErrorMessage = 0x4500;

    explicit ThreadPipes(platform::WindowHandle notifyWindow);
    ~ThreadPipes();
    ThreadPipes(const ThreadPipes&) = delete;
    ThreadPipes& operator=(const ThreadPipes&) = delete;

    // Before any recorder of a recording starts: listens to the runner's output from now on.
    void Arm();
    // Runs `commandString` (a running one is stopped first). 0, or the recorder's failure: the
    // errno of a recorder that could not be started (ENOENT without a recorder program), or a
    // negative ScreenRecording code.
    int Start(const std::string& commandString, const std::string& outputLog);
    // Quits the recorder and finishes the file: 0, or a negative ScreenRecording code. Nothing
    // from after `requested` (when the user asked) is in the file.
    int Stop(std::chrono::steady_clock::time_point requested = std::chrono::steady_clock::now());
    int Suspend(std::chrono::steady_clock::time_point requested = std::chrono::steady_clock::now());
    int Resume();
    bool IsRunning() const { return recording_.IsRecording(); }
    std::shared_ptr<engine::RecordingCut> Cut() const { return recording_.Cut(); }
    bool IsRecorderAlive() { return recording_.IsRecorderAlive(); }
    // An engine code the user should know of (a full disk, a microphone gone), 0 when none.
    int Notice() const { return recording_.Notice(); }
    std::vector<std::string> LastOutput() const { return recording_.LastOutput(); }

    // The latest reported time, or the command string until the first report.
    std::string Text() const;

    // The time text of one output line: what follows the last "time=" up to the first blank
    // (18 characters at most); empty without "time=".
    static std::string TimeText(const std::string& line);

  private:
    void OnLine(const std::string& line);  // reader thread

    const platform::WindowHandle notify_;
    engine::ScreenRecording recording_{MediaModule::RecordingFiles()};
    mutable std::mutex textMutex_;
    std::string text_;                   // guarded by textMutex_
    std::atomic<bool> reported_{false};  // a progress line came in this run
    std::atomic<bool> ioNoticeSent_{false};
};
