#pragma once
// A screen recording's video, grabbed and converted by the engine and handed to the recorder as
// a stream on a FIFO, in place of the recorder's own screen grab (whose colour conversion costs
// most of a recording's processor time).
//
// The stream is NUT holding raw I420 pictures ("-f nut -i <fifo>" on the recorder's command
// line), stamped at the moment of the grab as the recorder's own grab stamps them, in
// microseconds, but on the steady clock the sound is placed by (MediaClock) rather than the wall
// clock, so a step of the system time moves neither against the other. So the recorder sees the
// input it would grab itself, and fills its constant frame rate the same way.
//
// One picture per frame interval of a steady clock. A recorder that falls behind (a slow encoder)
// stops taking the stream; the feed then blocks on the full FIFO, and the intervals that pass
// meanwhile are skipped and counted as dropped (the recorder repeats the picture before and counts
// those in its own log), so the queue between the two never holds more than the FIFO does. The
// feed ends when asked, when the recorder closes its end, or when the source fails.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/FrameSource.h"
#include "engine/RecordingFiles.h"
#include "platform/Fifo.h"

namespace engine {

class ScreenFeed final : public ScreenStream {
  public:
    enum Result : int {
        kOk = 0,
        kNotOpen = -1,       // the FIFO's writing end is not open
        kStreamFailed = -2,  // the stream could not be started (or the feed already ran)
    };
    // Takes pictures from `source` (which it keeps), `frameRate` a second.
    ScreenFeed(std::unique_ptr<FrameSource> source, double frameRate);
    ~ScreenFeed() override;  // Stop()
    ScreenFeed(const ScreenFeed&) = delete;
    ScreenFeed& operator=(const ScreenFeed&) = delete;

    // Starts the feed's thread writing into `fifo`, whose writing end is open: the stream's header
    // at once, then the first picture. Once only.
    int Start(platform::Fifo fifo) override;
    // Ends the stream and joins the thread: the recorder reads to the end of the last whole
    // picture written and sees its input end. Any thread but the feed's; idempotent.
    void Stop() override;
    // The thread still writes: false after Stop(), a recorder that went away or a failed source.
    bool Running() const { return running_; }
    Counts Count() const override { return {frames_.load(), dropped_.load()}; }
    bool SourceEnded() const override { return sourceEnded_; }
    int Width() const;
    int Height() const;

  private:
    class Stream;
    void Run(std::unique_ptr<Stream> stream);
    // Waits until `until` unless Stop() comes first: false when it came.
    template <class TimePoint>
    bool WaitUntil(TimePoint until);

    std::unique_ptr<FrameSource> source_;
    double frameRate_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> sourceEnded_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> dropped_{0};
};

}  // namespace engine
