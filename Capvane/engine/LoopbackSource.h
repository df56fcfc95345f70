#pragma once
// The camera recorder's system sound: what the default output plays, as 16-bit interleaved
// stereo at 48000 Hz, paced by the sample clock (SoundCapture fills silence when nothing
// plays and stands still while paused). The capture writes into a FIFO in a private folder of
// this process and Read() takes from its other end.
//
// Threads: Prepare/Stop on the owner's thread; Read on one consumer thread; SetPaused anywhere.

#include <cstddef>
#include <memory>

#include "engine/SoundCapture.h"

namespace engine {

class LoopbackSource {
  public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kFrameBytes = kChannels * 2;

    LoopbackSource() = default;
    ~LoopbackSource() { Stop(); }
    LoopbackSource(const LoopbackSource&) = delete;
    LoopbackSource& operator=(const LoopbackSource&) = delete;

    // 0, or -1 when the sound server or the FIFO is not there; then nothing runs.
    int Prepare();
    // Up to `max` bytes (whole frames) of sound, waiting at most `timeoutMs` for some; 0 when
    // none came.
    size_t Read(char* data, size_t max, int timeoutMs);
    void SetPaused(bool paused) {
        if (capture_) capture_->SetPaused(paused);
    }
    void Stop();

  private:
    std::unique_ptr<SoundCapture> capture_;
    int reader_ = -1;
    size_t partial_ = 0;  // bytes of an incomplete frame held back in `tail_`
    char tail_[kFrameBytes] = {};
};

}  // namespace engine
