#pragma once
// The newest decoded camera picture, for the preview. The decoder replaces it; a reader takes
// its own reference, so a picture being read is never rewritten (the decoder's next picture
// lives in new buffers). Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/AvHandles.h"

namespace engine {

class LatestFrame {
  public:
    void Publish(const AVFrame* frame) {
        av::Frame ref = av::Ref(frame);
        if (!ref) return;
        std::lock_guard<std::mutex> lock(mutex_);
        frame_ = std::move(ref);
        ++sequence_;
        changed_.notify_all();
    }

    // A reference to a picture newer than `seen` (its sequence number in `seen`), or null when
    // none came within `timeout`.
    av::Frame Newer(uint64_t& seen, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return sequence_ != seen && frame_; });
        if (sequence_ == seen || !frame_) return nullptr;
        seen = sequence_;
        return av::Ref(frame_.get());
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        frame_.reset();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    av::Frame frame_;
    uint64_t sequence_ = 0;
};

}  // namespace engine
