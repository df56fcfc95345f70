/*
 * Lets any thread end the armed run: under one mutex, At turns the requested time into seconds
 * since runStart_ and hands them to the file's EndRunAt.
 */
#include "engine/RecordingCut.h"

#include <algorithm>

#include "engine/RecordingFiles.h"

namespace engine {

void RecordingCut::At(Clock::time_point requested) {
    // Clamped to now, so the end set is never later than the present moment.
    requested = std::min(requested, Clock::now());
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) file_->EndRunAt(std::chrono::duration<double>(requested - runStart_).count());
}

std::optional<RecordingCut::Clock::time_point> RecordingCut::RunStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return std::nullopt;
    return runStart_;
}

void RecordingCut::Arm(RecordingFile* file, Clock::time_point runStart) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = file;
    runStart_ = runStart;
}

void RecordingCut::Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = nullptr;
}

}  // namespace engine
