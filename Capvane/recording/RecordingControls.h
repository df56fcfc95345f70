#pragma once
// What the recording windows (the floating bar, the camera window) act on: the running
// recording, through the main window's entries. Whichever page the main window shows, these act
// on the recording that runs. UI thread only.

#include <QString>
#include <cstdint>

class RecordingControls {
  public:
    enum State { kIdle = 0, kPaused = 1, kRecording = 2 };

    virtual ~RecordingControls() = default;
    virtual int RecordState() const = 0;
    // The recorded time so far, paused spans left out.
    virtual std::int64_t RecordedMs() const = 0;
    virtual void PauseActive() = 0;
    virtual void ResumeActive() = 0;
    virtual void StopActive(bool showList) = 0;
};

// "录制时长 h:mm:ss" of whole seconds: hours unpadded, never wrapping.
QString RecordedTimeText(std::int64_t milliseconds);
