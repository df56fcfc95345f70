#include "engine/ScreenRecording.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/CRunSoftwareUtil.h"
#include "engine/EngineCodes.h"
#include "engine/RecordingJournal.h"
#include "engine/SoundCapture.h"
#include "platform/AtomicFile.h"
#include "platform/CommandLine.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a run may take to come through: the sound the recorder has not read yet
// (a busy machine builds up a few seconds), the encoding of what it took before the request.
constexpr int kDrainMs = 3000;
// How long a run's stream may take to end once its recorder is told to quit.
constexpr int kStreamEndMs = 5000;
// How long a start waits for the recorder's first packets: it opens its inputs and encoders.
constexpr auto kFirstPackets = std::chrono::seconds(10);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The value after `option` in `args`, as a number; 0 when absent.
double NumberAfter(const std::vector<std::string>& args, const std::string& option) {
    const auto it = std::find(args.begin(), args.end(), option);
    double value = 0;
    if (it != args.end() && it + 1 != args.end())
        std::from_chars((it + 1)->data(), (it + 1)->data() + (it + 1)->size(), value);
    return value;
}

int IntAfter(const std::string& text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<ScreenRecording::ScreenInput> ScreenRecording::FindScreenInput(
    const std::vector<std::string>& args) {
    for (size_t f = 0; f + 1 < args.size(); ++f) {
        if (args[f] != "-f" || args[f + 1] != "x11grab") continue;
        ScreenInput input;
        input.first = f;
        for (size_t i = f + 2; i + 1 < args.size(); i += 2) {
            const std::string& option = args[i];
            const std::string& value = args[i + 1];
            if (option == "-i") {
                input.grab.display = value;
                input.last = i + 2;
                return input;
            }
            if (option == "-draw_mouse") {
                input.grab.pointer = value != "0";
            } else if (option == "-framerate") {
                std::from_chars(value.data(), value.data() + value.size(), input.grab.frameRate);
            } else if (option == "-grab_x") {
                input.grab.x = IntAfter(value);
            } else if (option == "-grab_y") {
                input.grab.y = IntAfter(value);
            } else if (option == "-video_size") {
                const auto x = value.find('x');
                if (x == std::string::npos) return std::nullopt;
                input.grab.width = IntAfter(value.substr(0, x));
                input.grab.height = IntAfter(value.substr(x + 1));
            } else {
                return std::nullopt;  // an option the engine's grab does not know
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

ScreenRecording::ScreenRecording(RecordingFilesSource files,
                                 std::shared_ptr<CRunSoftwareUtil> runner)
    : filesSource_(std::move(files)),
      runner_(runner ? std::move(runner) : CRunSoftwareUtil::GetInstance()) {}

std::shared_ptr<RecordingFiles> ScreenRecording::Files() {
    if (!files_ && filesSource_) files_ = filesSource_();
    return files_;
}

std::vector<InterruptedRecording> ScreenRecording::RecoverInterrupted() {
    std::vector<InterruptedRecording> found;
    const auto files = Files();
    for (RecordingJournal::Entry& entry : RecordingJournal::TakeInterrupted()) {
        InterruptedRecording item{.path = entry.Path()};
        item.finished = files && files->Recover(entry.Path(), &item.seconds,
                                                &item.droppedPackets) == RecordingFile::kOk;
        // Only a finished file ends its line; one kept as it was is tried again at the next
        // start (a crash meanwhile lets the line go back to the journal as it was).
        if (item.finished) RecordingJournal::Remove(entry);
        found.push_back(item);
    }
    return found;
}

ScreenRecording::~ScreenRecording() {
    if (IsRecording()) Stop();
}

int ScreenRecording::Start(const std::string& commandString, const std::string& outputLog,
                           const std::vector<SoundInput>& sounds) {
    if (IsRecording()) Stop();
    runnerError_ = 0;
    lastSeconds_ = 0;
    auto args = platform::SplitCommandLine(commandString);
    if (args.size() < 2) return kStartFailed;
    const auto files = Files();
    if (!files) return kFileFailed;
    const std::string output = args.back();
    // Every run encodes into the stream as the file's format would have it, sound included.
    // Its second frame is a key frame as well, so the run can begin there when the first turns
    // out stale (see RecordingWriter).
    std::vector<std::string> streamOptions = {
        "-f", "nut", "-flush_packets", "1", "-output_ts_offset", RecordingFile::kStreamOffset};
    if (std::find(args.begin(), args.end(), "-c:v") != args.end())
        streamOptions.insert(streamOptions.end(), {"-force_key_frames", "expr:lte(n,1)"});
    if (std::find(args.begin(), args.end(), "-ar") != args.end()) {
        const std::string encoder = files->AudioEncoderFor(output);
        if (encoder.empty()) return kFileFailed;
        streamOptions.insert(streamOptions.end(), {"-c:a", encoder});
    } else if (!files->Knows(output)) {
        return kFileFailed;
    }
    const double frameRate = NumberAfter(args, "-framerate");
    // The engine grabs and converts the screen itself where it can (ScreenFeed: a fraction of the
    // recorder's own conversion cost); the recorder reads its pictures from a FIFO.
    screen_.reset();
    screenStream_.reset();
    if (const auto input = FindScreenInput(args)) {
        int refused = 0;
        if ((screenStream_ = files->OpenScreen(input->grab, &refused))) {
            screen_ = input->grab;
            args.erase(args.begin() + input->first, args.begin() + input->last);
            const std::vector<std::string> feed = {"-f", "nut", "-i",
                                                   platform::Fifo::PathOf(kScreenFifo)};
            args.insert(args.begin() + input->first, feed.begin(), feed.end());
        } else if (refused < 0) {
            // Nothing else can take the screen: the recording does not start, and no file is made.
            return refused;
        }
    }
    args.back() = platform::Fifo::PathOf(kStreamFifo);
    args.insert(args.end() - 1, streamOptions.begin(), streamOptions.end());
    runCommand_ = platform::JoinCommandLine(args);
    outputLog_ = outputLog;
    // The log holds this recording: every run's lines follow the runs' before them.
    if (!outputLog_.empty()) platform::WriteFileAtomically(outputLog_, {}, 0644);

    for (const SoundInput& sound : sounds) {
        auto capture = std::make_unique<SoundCapture>(sound.source);
        if (const int rc = capture->Prepare(); rc != SoundCapture::kOk) {
            CRunSoftwareUtil::RecordFailure(rc);
            runnerError_ = rc;
            // The screen grab opened above (an X connection, a screen-sized shared memory
            // segment) goes now, not at the next start.
            return Finish(!sound.source.empty() && rc == SoundCapture::kStartFailed ? kSourceGone
                                                                                    : kStartFailed);
        }
        captures_.push_back(std::move(capture));
        soundPaths_.push_back(sound.fifoPath);
    }
    writer_ = files->Open(output, frameRate);
    int rc = LaunchRun();
    if (rc == 0) rc = OpenRun(true);
    if (rc < 0) Finish(rc);
    return rc;
}

int ScreenRecording::LaunchRun() {
    stream_.emplace();
    soundFifos_.clear();
    int made = stream_->CreateNamed(kStreamFifo);
    screenFifo_.reset();
    if (screen_ && made == 0) {
        screenFifo_.emplace();
        made = screenFifo_->CreateNamed(kScreenFifo);
        // Opened while the run waits at its gate, so that a resume costs no more than before.
        if (made == 0 && !screenStream_ && !(screenStream_ = Files()->OpenScreen(*screen_)))
            made = ENODEV;
    }
    for (const std::string& path : soundPaths_) {
        const auto slash = path.rfind('/');
        soundFifos_.emplace_back();
        if (made == 0 && slash != std::string::npos)
            made = soundFifos_.back().Create(path.substr(0, slash), path.substr(slash + 1));
    }
    if (made != 0) {
        CRunSoftwareUtil::RecordFailure(CRunSoftwareUtil::kCreateNamedPipeFailed);
        runnerError_ = made;
        return kStartFailed;
    }
    if (const int rc = runner_->RunHeld({}, runCommand_, outputLog_); rc != 0) {
        CRunSoftwareUtil::RecordFailure(CRunSoftwareUtil::kCreateProcessFailed);
        runnerError_ = rc;
        return kStartFailed;
    }
    held_ = true;
    return 0;
}

int ScreenRecording::OpenRun(bool waitForFile) {
    if (!held_) {
        if (const int rc = LaunchRun(); rc != 0) return rc;
    }
    writer_->StartRun(std::move(*stream_));
    stream_.reset();
    std::vector<CRunSoftwareUtil::SoundFeed> feeds;
    for (size_t i = 0; i < captures_.size(); ++i)
        feeds.push_back({captures_[i].get(), std::move(soundFifos_[i])});
    soundFifos_.clear();
    held_ = false;
    std::optional<CRunSoftwareUtil::ScreenFeedIn> screen;
    if (screenStream_ && screenFifo_)
        screen = CRunSoftwareUtil::ScreenFeedIn{screenStream_.get(), std::move(*screenFifo_)};
    screenFifo_.reset();
    if (const int rc = runner_->Release(std::move(feeds), &runStart_, screen ? &*screen : nullptr);
        rc != 0) {
        StopScreen();
        runnerError_ = rc;
        writer_->AbortRun();
        writer_->FinishRun(0);
        return kStartFailed;
    }
    running_ = true;
    cut_->Arm(writer_.get(), runStart_);
    if (!waitForFile) return 0;
    // The file is made from the run's first packets: a start reports whether that worked.
    const auto deadline = Clock::now() + kFirstPackets;
    while (!writer_->RunStarted() && writer_->Error() == RecordingFile::kOk &&
           runner_->IsChildAlive() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (writer_->RunStarted()) return 0;
    const int ended = EndRun(Clock::now());
    return writer_->Error() != RecordingFile::kOk ? kFileFailed
           : ended < 0                            ? ended
                                                  : kRecorderFailed;
}

int ScreenRecording::EndRun(Clock::time_point at) {
    if (!running_) return 0;
    running_ = false;
    cut_->Disarm();
    const double cut = std::max(0.0, Seconds(at - runStart_));
    writer_->EndRunAt(cut);
    if (!captures_.empty()) {
        // The sounds end at the request; the recorder ends with them once it has taken and
        // encoded all of it.
        for (auto& capture : captures_) capture->End(at, kDrainMs);
        runner_->WaitForEnd(CRunSoftwareUtil::kSoundEndMs);
    } else {
        // Nothing ends it by itself: it is told to quit once every stream came past the request.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        while (writer_->RunProgress() < cut && runner_->IsChildAlive() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int waited = runner_->Stop();
    StopScreen();
    const int streamed = writer_->FinishRun(kStreamEndMs);
    if (writer_->Error() == RecordingFile::kDiskFull) return kDiskFull;
    if (waited != 0 || runner_->WasKilled()) return kKilled;
    if (runner_->ExitCode() != 0) return kRecorderFailed;
    return streamed == RecordingFile::kOk ? 0 : kFileFailed;
}

int ScreenRecording::Pause(Clock::time_point requested) {
    if (!IsRecording()) return kNotRecording;
    if (paused_) return 0;
    const int rc = EndRun(std::min(requested, Clock::now()));
    if (rc < 0) failed_ = true;
    paused_ = true;
    // The next run waits ready at its gate; a failure here is tried again at the resume.
    if (!failed_) LaunchRun();
    return rc;
}

int ScreenRecording::Resume() {
    if (!IsRecording()) return kNotRecording;
    if (!paused_) return 0;
    const int rc = OpenRun(false);
    if (rc == 0) paused_ = false;
    return rc;
}

int ScreenRecording::Stop(Clock::time_point requested) {
    if (!IsRecording()) return 0;
    int rc = EndRun(std::min(requested, Clock::now()));
    if (rc < 0) failed_ = true;
    return Finish(failed_ && rc == 0 ? kKilled : rc);
}

int ScreenRecording::Finish(int result) {
    if (held_) runner_->Stop();  // a held recorder has opened nothing: it just goes
    held_ = running_ = paused_ = failed_ = false;
    StopScreen();
    if (files_) files_->CloseScreen();
    screen_.reset();
    screenFifo_.reset();
    stream_.reset();
    soundFifos_.clear();
    for (auto& capture : captures_) capture->Stop();
    captures_.clear();
    soundPaths_.clear();
    const int closed = writer_ ? writer_->Close() : RecordingFile::kOk;
    lastSeconds_ = writer_ ? writer_->Seconds() : 0;
    writer_.reset();
    if (closed == RecordingFile::kDiskFull) return kDiskFull;
    if (closed != RecordingFile::kOk && result == 0) return kFileFailed;
    return result;
}

void ScreenRecording::StopScreen() {
    if (!screenStream_) return;
    screenStream_->Stop();
    const ScreenStream::Counts counts = screenStream_->Count();
    screenStream_.reset();
    // A run's line follows the recorder's own output in its log (a stream never started, as the
    // held run of a stop during a pause, has none). The recorder repeats the picture before for
    // each dropped interval and counts those as "dup=" too.
    if (outputLog_.empty() || counts.frames + counts.dropped == 0) return;
    const std::string line = "Screen feed: " + std::to_string(counts.frames) + " pictures, " +
                             std::to_string(counts.dropped) + " frame intervals dropped\n";
    if (std::FILE* log = std::fopen(outputLog_.c_str(), "ae")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
}

bool ScreenRecording::IsRecorderAlive() {
    if (writer_ && writer_->Error() != RecordingFile::kOk) return false;
    return !running_ || runner_->IsChildAlive();
}

double ScreenRecording::RecordedSeconds() const {
    if (!writer_) return lastSeconds_;
    double total = writer_->Seconds();
    if (running_) total += std::max(0.0, Seconds(Clock::now() - runStart_) - writer_->RunHead());
    return total;
}

std::optional<ScreenRecording::Clock::time_point> ScreenRecording::MediaStart() const {
    if (!running_) return std::nullopt;
    return runStart_;
}

int ScreenRecording::Notice() const {
    if (writer_ && writer_->Error() == RecordingFile::kDiskFull) return engine::kDiskFull;
    for (const auto& capture : captures_)
        if (capture->WasServerLost()) return kSoundServerLost;
    for (const auto& capture : captures_)
        if (capture->WasSourceLost()) return kMicrophoneLost;
    if (screenStream_ && screenStream_->SourceEnded()) return kScreenShareEnded;
    return kOk;
}

std::vector<std::string> ScreenRecording::LastOutput() const { return runner_->LastOutputLines(); }

}  // namespace engine
