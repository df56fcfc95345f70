#pragma once
// What the recording facade needs from the window that owns it (the main window): the
// scheduled-recording flag, the pipe reader, and the places it reports to. Every call comes on
// the UI thread, after the engine thread has done the work it reports.

#include <memory>
#include <string>

#include "engine/RecordingCut.h"

class ThreadPipes;

// The outcome of a start (StartRecord or StartRecordCamera), as the engine thread saw it.
struct StartAnswer {
    // 0, or the engine code of the step that failed; nothing records then.
    int result = 0;
    // The facade call whose engine step failed ("AddVoiceInput", "StartRecord", ...); empty on
    // success.
    std::string failedCall;
    // The engine's last error right after that step (the underlying cause).
    int lastError = 0;
    // The engine runs the recorder itself, feeding it the system sound.
    bool pipeMode = false;
    // The errno of a recorder program that could not be started (ENOENT without ffmpeg), else 0.
    int systemError = 0;
    // Ends the recording's run at a click, before the engine thread gets to the pause or stop.
    std::shared_ptr<engine::RecordingCut> cut;
};

// The outcome of a stop: the file is closed (result 0) or could not be finished cleanly.
struct StopAnswer {
    int result = 0;
    int lastError = 0;
};

class RecordingOwner {
  public:
    virtual ~RecordingOwner() = default;

    // A scheduled recording runs: its limit was set by the caller and is kept at the start.
    virtual bool IsScheduleRunning() const = 0;
    virtual void ClearScheduleRunning() = 0;
    // The pipe reader, or nullptr when there is none.
    virtual ThreadPipes* PipeReader() const = 0;

    // The recording limit was reached: end the active recording.
    virtual void EndByTime() = 0;
    // The outcome of a start.
    virtual void OnRecordingStarted(const StartAnswer& answer) = 0;
    // The recording's file is closed, or could not be finished.
    virtual void OnRecordingStopped(const StopAnswer& answer) = 0;
    // The recorder ended by itself, a camera vanished, or a recording could not go on after a
    // pause: the facade has already asked for the stop (OnRecordingStopped follows). `words`
    // says what happened (the recorder's last output line, or the camera's failure).
    virtual void OnRecorderFailed(const std::string& words) = 0;
    // Something the user should know while the recording goes on (a microphone went away).
    virtual void OnRecordingNotice(const std::string& text) = 0;
};
