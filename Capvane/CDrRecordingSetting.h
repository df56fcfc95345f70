#pragma once
// The only door between the recorder's windows and the recording engine: forwards every call,
// logs it, reports engine failures to the server, keeps the elapsed time and the recording
// limit, and drives the pipe reader.
//
// An invisible window (for its timers and its handle) made once by the main window. Engine calls
// run on the engine thread (EngineHost): the add operations and the queries wait for their
// result (they take milliseconds), while starting, pausing, resuming and stopping are queued and
// answered through the owner (RecordingOwner), so no window ever waits for the recorder.
//
// Elapsed time: a monotonic clock started with each recording, paused spans left out. Timer 1
// ticks for recordings the pipe reader runs, timer 2 for those the engine runs itself (system
// sound); both check the limit and that the recorder still lives. UI thread only.

#include <QString>
#include <cstdint>
#include <string>

#include "ElapsedClock.h"
#include "ui/WindowImplBase.h"

class EngineHost;
class RecordingOwner;

class CDrRecordingSetting : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kTimerPipeReader = 1;
    static constexpr unsigned kTimerCount = 2;

    CDrRecordingSetting(RecordingOwner& owner, EngineHost* host);
    ~CDrRecordingSetting() override;

    QString GetWindowClassName() const override { return "record"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }

    virtual int AddGanmeModeInput(int showMouse, int quality, double fps, int width, int height);
    virtual int AddFullDisplayerInput(int showMouse, int quality, double fps, int width,
                                      int height);
    virtual int AddRegionDisplayerInput(int showMouse, int quality, double fps, int width,
                                        int height, int x, int y, int regionWidth,
                                        int regionHeight);
    // Levels are the user's 0-100; the engine gets 100 minus each.
    virtual int AddVoiceInput(bool system, bool microphone, int systemLevel, int microphoneLevel);
    // `text` is UTF-8 (the picture path for kind 2); may be null for kind 0.
    int AddWatermark(int kind, int position, const char* text);

    // Queues the start: 0 when it was queued, kBusy while a start or stop is under way. The
    // owner hears the outcome (OnRecordingStarted).
    int StartRecord(bool haveVideo, bool haveVoice, int unused, const std::string& outputPath);
    // flag 1 pauses, 0 resumes; nothing happens without a recording. Always 0: a recorder that
    // cannot go on is reported to the owner (OnRecorderFailed).
    int PauseRecording(int flag);
    // Queues the stop; the owner hears when the file is closed (OnRecordingStopped). 0 when
    // queued, -1 when nothing records.
    int StopRecording();
    // Stops and waits until the file is closed (program shutdown): the engine's result.
    int StopRecordingAndWait();

    int GetLastError() const;
    // The user's words for an engine code of the add operations; empty for the others.
    static QString ErrorText(int code);
    std::int64_t ElapsedMs() const { return clock_.ElapsedMs(); }
    bool IsPaused() const { return clock_.IsPaused(); }
    bool IsRecording() const { return recording_; }
    bool IsBusy() const { return starting_ || stopping_; }
    bool HasVideoDevice() const;
    bool HasAudioDevice() const;
    // Seconds; -1 for none. Kept by the next start only while a scheduled recording runs.
    void SetLimit(int seconds) { limitSeconds_ = seconds; }
    int Limit() const { return limitSeconds_; }

    static constexpr int kBusy = -2;

  protected:
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;

  private:
    int Forward(const char* name, int result, bool report);
    void StartCount(unsigned timer);
    void StopCount();
    void Tick(unsigned timer);
    void StopJob(bool notify);

    RecordingOwner& owner_;
    EngineHost* host_;
    ElapsedClock clock_;
    int limitSeconds_ = -1;
    bool recording_ = false;  // from a queued start until its stop is queued
    bool starting_ = false;
    bool stopping_ = false;
    bool pipeMode_ = false;  // the engine runs the recorder (system sound)
    bool failureSeen_ = false;
    bool aliveCheckPending_ = false;
};
