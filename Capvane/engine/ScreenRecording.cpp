#include "engine/ScreenRecording.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "engine/CRunSoftwareUtil.h"
#include "platform/CommandLine.h"

namespace engine {
namespace {

// A join copies every byte once; this bounds a hung one without cutting a long recording short.
constexpr int kJoinTimeoutMs = 10 * 60 * 1000;
// A run is kept going after its end request for at most this long: a recorder that took longer
// to start has lost that time anyway.
constexpr auto kMaxRunOverlap = std::chrono::seconds(2);
// About what the recorder holds read but not yet encoded when the quit key comes.
constexpr auto kQuitKeyLoss = std::chrono::milliseconds(100);

}  // namespace

ScreenRecording::ScreenRecording(bool pipeMode, std::shared_ptr<CRunSoftwareUtil> runner)
    : pipeMode_(pipeMode), runner_(runner ? std::move(runner) : CRunSoftwareUtil::GetInstance()) {}

ScreenRecording::~ScreenRecording() {
    if (IsRecording()) Stop();
}

int ScreenRecording::Start(const std::string& commandString, const std::string& outputLog) {
    if (IsRecording()) Stop();
    auto args = platform::SplitCommandLine(commandString);
    if (args.empty()) return kStartFailed;
    plan_.emplace(std::move(args));
    outputLog_ = outputLog;
    const int rc = StartSegment();
    if (rc < 0) Reset();
    return rc;
}

int ScreenRecording::StartSegment() {
    const int index = static_cast<int>(segments_.size());
    // Active time counts from the request: whatever the recorder loses while it starts is part
    // of what the user asked for.
    const auto requested = Clock::now();
    const std::string command = platform::JoinCommandLine(plan_->SegmentArgs(index));
    // Each run logs on its own; the log of the latest run is kept.
    const int rc = pipeMode_ ? runner_->RunWithNamedPipe({}, command, 0, outputLog_)
                             : runner_->Run({}, command, 0, outputLog_);
    if (rc != 0) {
        runnerError_ = rc;
        return kStartFailed;
    }
    runnerError_ = 0;
    segments_.push_back({plan_->SegmentPath(index)});
    segmentStart_ = requested;
    running_ = true;
    return 0;
}

int ScreenRecording::EndSegment() {
    if (!running_) return 0;
    const auto requested = Clock::now();
    const auto span = requested - segmentStart_;
    recorded_ += span;
    segments_.back().seconds = std::chrono::duration<double>(span).count();
    running_ = false;
    // The run's media began a moment after its request; it covers the whole span only once it
    // has gone on that much longer. The join cuts the rest.
    const auto since = runner_->WaitForMediaStart(
        static_cast<int>(std::chrono::milliseconds(kMaxRunOverlap).count()));
    auto overlap = since && *since > segmentStart_ ? *since - segmentStart_ : Clock::duration{};
    // The quit key drops what the recorder has read but not yet encoded; a run with system sound
    // ends with that sound instead (see CRunSoftwareUtil::Stop).
    if (!pipeMode_) overlap += kQuitKeyLoss;
    std::this_thread::sleep_until(requested + std::min<Clock::duration>(overlap, kMaxRunOverlap));
    const int waited = runner_->Stop();
    if (waited != 0 || runner_->WasKilled()) return kKilled;
    if (runner_->ExitCode() != 0) return kRecorderFailed;
    return 0;
}

int ScreenRecording::Pause() {
    if (!IsRecording()) return kNotRecording;
    if (paused_) return 0;
    const int rc = EndSegment();
    if (rc < 0) failed_ = true;
    paused_ = true;
    return rc;
}

int ScreenRecording::Resume() {
    if (!IsRecording()) return kNotRecording;
    if (!paused_) return 0;
    const int rc = StartSegment();
    if (rc == 0) paused_ = false;
    return rc;
}

int ScreenRecording::Stop() {
    if (!IsRecording()) return 0;
    int rc = EndSegment();
    if (rc < 0) failed_ = true;
    const int joined = Join();
    const int result = failed_ ? (rc < 0 ? rc : kKilled) : joined;
    Reset();
    return result;
}

int ScreenRecording::Join() {
    // Only the segments that exist take part: a run that failed at once wrote nothing.
    std::vector<std::string> present;
    std::vector<double> spans;
    for (const Segment& segment : segments_) {
        if (!std::ifstream(segment.path).good()) continue;
        present.push_back(segment.path);
        spans.push_back(segment.seconds);
    }
    if (present.empty()) return kRecorderFailed;

    // Every segment but the last is cut to its span; the join cuts the last.
    std::vector<std::string> parts = present, cuts;
    int rc = 0;
    for (size_t i = 0; i + 1 < present.size() && rc == 0; ++i) {
        cuts.push_back(plan_->TrimmedPath(static_cast<int>(i)));
        rc = RunToEnd(SegmentPlan::TrimArgs(present[i], spans[i], cuts.back()));
        parts[i] = cuts.back();
    }
    double total = 0;
    for (double s : spans) total += s;
    const std::string list = plan_->JoinedPath() + ".ffconcat";
    if (rc == 0) {
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        out << SegmentPlan::ConcatList(parts, spans);
        if (!out) rc = kJoinFailed;
    }
    if (rc == 0) rc = RunToEnd(plan_->JoinArgs(list, total));
    std::remove(list.c_str());
    for (const auto& cut : cuts) std::remove(cut.c_str());
    if (rc == 0 && std::rename(plan_->JoinedPath().c_str(), plan_->output().c_str()) != 0)
        rc = kJoinFailed;
    if (rc != 0) {
        std::remove(plan_->JoinedPath().c_str());
        // A lone segment is the whole recording as made, playable as it is.
        return present.size() == 1 && present[0] == plan_->output() ? 0 : kJoinFailed;
    }
    for (const auto& s : present)
        if (s != plan_->output()) std::remove(s.c_str());
    return 0;
}

int ScreenRecording::RunToEnd(const std::vector<std::string>& args) {
    const int started = runner_->Run({}, platform::JoinCommandLine(args), 0, {}, {});
    const int waited = started == 0 ? runner_->Wait(kJoinTimeoutMs) : -1;
    return started == 0 && waited == 0 && runner_->ExitCode() == 0 ? 0 : kJoinFailed;
}

bool ScreenRecording::IsRecorderAlive() { return !running_ || runner_->IsChildAlive(); }

double ScreenRecording::RecordedSeconds() const {
    auto total = recorded_;
    if (running_) total += Clock::now() - segmentStart_;
    return std::chrono::duration<double>(total).count();
}

std::vector<std::string> ScreenRecording::LastOutput() const { return runner_->LastOutputLines(); }

void ScreenRecording::Reset() {
    plan_.reset();
    segments_.clear();
    running_ = paused_ = failed_ = false;
}

}  // namespace engine
