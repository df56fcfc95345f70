/*
 * Wraps engine::ScreenRecording and turns the engine's output lines into a shared progress text.
 * Arm resets the per-run flags and installs OnLine as the output callback. Start seeds text_ with
 * the command string, Stop clears it, and OnLine replaces it with each progress time. Every access
 * to text_ goes through textMutex_ because OnLine runs on the reader thread.
 */
#include "recording/ThreadPipes.h"

#include "engine/CRunSoftwareUtil.h"

ThreadPipes::ThreadPipes(platform::WindowHandle notifyWindow) : notify_(notifyWindow) {}

ThreadPipes::~ThreadPipes() {
    recording_.Stop();
    // The callback holds this, so it is unhooked once the recording is stopped.
    engine::CRunSoftwareUtil::GetInstance()->SetOutputCallback(nullptr);
}

void ThreadPipes::Arm() {
    reported_ = false;
    ioNoticeSent_ = false;
    engine::CRunSoftwareUtil::GetInstance()->SetOutputCallback(
        [this](const std::string& line) { OnLine(line); });
}

int ThreadPipes::Start(const std::string& commandString, const std::string& outputLog) {
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        text_ = commandString;
    }
    const int rc = recording_.Start(commandString, outputLog);
    // A positive runner errno, such as ENOENT, replaces the generic kStartFailed.
    if (rc == engine::ScreenRecording::kStartFailed && recording_.LastRunnerError() > 0)
        return recording_.LastRunnerError();
    return rc;
}

int ThreadPipes::Stop(std::chrono::steady_clock::time_point requested) {
    const int rc = recording_.Stop(requested);
    std::lock_guard<std::mutex> lock(textMutex_);
    text_.clear();
    return rc;
}

int ThreadPipes::Suspend(std::chrono::steady_clock::time_point requested) {
    return recording_.Pause(requested);
}

int ThreadPipes::Resume() {
    // Clearing reported_ lets I/O error lines count again until the next progress line;
    // ioNoticeSent_ is left set, so the notice still goes out at most once per Arm.
    reported_ = false;
    return recording_.Resume();
}

std::string ThreadPipes::Text() const {
    std::lock_guard<std::mutex> lock(textMutex_);
    return text_;
}

std::string ThreadPipes::TimeText(const std::string& line) {
    const size_t at = line.rfind("time=");
    if (at == std::string::npos) return {};
    // In "frame=10 time=00:01:05.36 bitrate=…", the 18 characters "00:01:05.36 bitrat" are cut at
    // the blank to "00:01:05.36"; a value starting with a blank is kept whole.
    std::string value = line.substr(at + 5, 18);
    const size_t blank = value.find(' ');
    if (blank != std::string::npos && blank > 0) value.resize(blank);
    return value;
}

void ThreadPipes::OnLine(const std::string& line) {
    if (std::string time = TimeText(line); !time.empty()) {
        reported_ = true;
        std::lock_guard<std::mutex> lock(textMutex_);
        text_ = std::move(time);
        return;
    }
    if (!reported_ && engine::CRunSoftwareUtil::IsIoErrorLine(line) &&
        !ioNoticeSent_.exchange(true))
        platform::PostMessage(notify_, kIoErrorMessage, 1, 0);
}
