#pragma once
// The file a recording's runs are written into, and what the engine needs to know of files of
// a kind. The work is done by the engine's media part (RecordingWriter, on the FFmpeg
// libraries); the core reaches it through these interfaces only, so that a program loads those
// libraries when it first records and not before (see the recorder's MediaModule).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Fifo.h"

namespace engine {

// One recording's file; see RecordingWriter for what each call does.
class RecordingFile {
  public:
    enum Result : int {
        kOk = 0,
        kOpenFailed = -1,    // the file cannot be made in that format
        kStreamFailed = -2,  // the run's stream did not come or could not be read
        kWriteFailed = -3,   // writing the file failed
        kDiskFull = -4,      // free space ran out: the file holds what came before
        kMismatch = -5,      // a later run's streams are not those of the file
        kTimedOut = -6,      // the run's stream did not end in time
    };
    // A run's stream is written this many seconds late ("-output_ts_offset"): the stream format
    // takes no negative times, and without it the recorder would shift every stream by the sound
    // encoder's start-up. Its first frame is then at this time exactly.
    static constexpr const char* kStreamOffset = "1";
    static constexpr double kStreamOffsetSeconds = 1;

    virtual ~RecordingFile() = default;
    virtual void StartRun(platform::Fifo stream) = 0;
    // Where the run ends, in seconds of its media; from any thread (a click sets it, see
    // RecordingCut).
    virtual void EndRunAt(double seconds) = 0;
    virtual void AbortRun() = 0;
    virtual bool RunStarted() const = 0;
    virtual double RunProgress() const = 0;
    virtual double RunHead() const = 0;
    virtual int FinishRun(int timeoutMs) = 0;
    virtual double Seconds() const = 0;
    virtual int Close() = 0;
    virtual int Error() const = 0;
};

// The screen a run records, as the recorder's own grab was asked for it.
struct ScreenGrab {
    std::string display;  // as in $DISPLAY
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0: the whole screen
    bool pointer = true;
    double frameRate = 30;
};

// A run's screen pictures, grabbed and converted by the engine and written into a FIFO the
// recorder reads in place of its own grab (the media part's ScreenFeed).
class ScreenStream {
  public:
    // What the stream has done so far.
    struct Counts {
        int64_t frames = 0;   // pictures written
        int64_t dropped = 0;  // frame intervals that passed without a picture
    };

    virtual ~ScreenStream() = default;
    // Starts writing into `fifo`, whose writing end is open. 0 or negative.
    virtual int Start(platform::Fifo fifo) = 0;
    // Ends the stream; idempotent.
    virtual void Stop() = 0;
    // Dropped: frame intervals that passed without a picture (the recorder fell behind).
    virtual Counts Count() const = 0;
    // The screen could no longer be read (a Wayland desktop stopped sharing it): the stream has
    // ended there, and the recorder with it.
    virtual bool SourceEnded() const { return false; }
};

class RecordingFiles {
  public:
    virtual ~RecordingFiles() = default;
    // The engine's own grab of `grab` for one run, or nullptr where it cannot be had. Then
    // `*failure` (when given) says what follows: 0, the recorder grabs for itself; else the
    // screen cannot be recorded at all: PipeRecorder::kScreenCancelled (the user would not share
    // it), kScreenUnavailable (a Wayland desktop without the means to share it),
    // kScreenNoPipeWire (PipeWire, which would carry the screen, is not running) or
    // kScreenOutside (the area is not wholly on the monitor the desktop shared).
    virtual std::unique_ptr<ScreenStream> OpenScreen(const ScreenGrab&, int* failure = nullptr) {
        if (failure) *failure = 0;
        return nullptr;
    }
    // The recording's last run has ended: what its screen was taken through is given back (a
    // Wayland desktop's share ends here, not at each pause).
    virtual void CloseScreen() {}
    // A file at `path` (absolute) for runs whose video has `videoRate` frames a second (0 when
    // none or unknown). It is made when the first run's stream comes.
    virtual std::unique_ptr<RecordingFile> Open(const std::string& path, double videoRate) = 0;
    // The encoder a file of that name takes for sound ("aac", "libmp3lame", ...); empty when no
    // format fits the name.
    virtual std::string AudioEncoderFor(const std::string& path) = 0;
    // A file of that name can be written: its name says which format.
    virtual bool Knows(const std::string& path) = 0;
    // Writes an interrupted recording again as a finished file in its place: 0, or negative
    // with the file left as it was; `seconds` gets what it holds, `dropped` the packets left out
    // as out of order.
    virtual int Recover(const std::string& path, double* seconds, int64_t* dropped) = 0;
};

// A recording a crash left unfinished, as the next start found it.
struct InterruptedRecording {
    std::string path;
    double seconds = 0;          // what it holds
    bool finished = false;       // written again as a complete file; else kept as it was
    int64_t droppedPackets = 0;  // left out of it: their time did not follow the one before
};

// Gives the files service when it is first needed (loading what it needs then); nullptr when it
// cannot be had.
using RecordingFilesSource = std::function<std::shared_ptr<RecordingFiles>()>;

}  // namespace engine
