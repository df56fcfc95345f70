#pragma once
// What the recording facade needs from the window that owns it (the main window): the
// scheduled-recording flag, the pipe reader, and the places it reports to. Every call comes on
// the UI thread.

#include <string>

class ThreadPipes;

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
    // The outcome of StartRecord: 0, or an engine code with the system error of a recorder that
    // could not be started (0 when none applies).
    virtual void OnRecordingStarted(int result, int systemError) = 0;
    // The recorder's file is closed (or could not be finished: a negative engine code).
    virtual void OnRecordingStopped(int result) = 0;
    // The recorder ended by itself, or could not go on after a pause; `lastWords` is its last
    // output line.
    virtual void OnRecorderFailed(const std::string& lastWords) = 0;
};
