#include "engine/CRunSoftwareUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/MediaClock.h"
#include "engine/RecordingFiles.h"
#include "engine/SoundCapture.h"
#include "platform/CommandLine.h"
#include "platform/Fifo.h"
#include "platform/Paths.h"

namespace engine {
namespace {

constexpr std::string_view kFrame = "frame=";
// Lines kept for LastOutputLines(): enough for the recorder's closing summary and error.
constexpr size_t kKeptLines = 50;

// Seconds since the wall-clock time `start` (the recorder's inputs keep such times), or -1 when
// `start` is no wall-clock time.
double SecondsSince(double start) {
    if (start < 1e9) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - start;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Diagnostics go to standard error, so that a console harness keeps standard output for its own
// results.
void Diagnostic(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// A value for FFREPORT's "file" key: quoted for its key=value syntax, "%" kept literal.
std::string ReportFileValue(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool AsksForReport(const std::string& commandLine) {
    const auto args = platform::SplitCommandLine(commandLine);
    return std::find(args.begin(), args.end(), "-report") != args.end();
}

// Where a report the user asked for goes: the program home's "Logs", named as the recorder names
// its own reports.
std::string ReportLogPath() {
    const std::string folder = platform::ProgramHomeFile("Logs");
    ::mkdir(folder.c_str(), 0700);
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "/ffmpeg-%Y%m%d-%H%M%S.log", &local);
    return folder + name;
}

const std::string& RecorderPath() {
    // Resolved once: the recorder does not move while we run.
    static const std::string path = platform::FfmpegPath();
    return path;
}

}  // namespace

const char* CRunSoftwareUtil::FailureName(int code) {
    switch (code) {
        case kCloseProcessFailed:
            return "CloseProcess_E";
        case kStartCaptureFailed:
            return "StartCapture_E";
        case kCreatePipeFailed:
            return "CreatePipe_E";
        case kCreateNamedPipeFailed:
            return "CreateNamedPipe_E";
        case kCommandLineFailed:
            return "pComLineNULL_E";
        case kCreateProcessFailed:
            return "CreateProcess_E";
        case kConnectNamedPipeFailed:
            return "ConnectNamedPipe_E";
        case kNoSoundServer:
            return "CoCreateInstance_E";
        case kNoDefaultOutput:
            return "GetDefaultAudioEndpoint_E";
        case kCaptureLoopFailed:
            return "CreateEvent_E";
        default:
            return "";
    }
}

std::shared_ptr<CRunSoftwareUtil> CRunSoftwareUtil::GetInstance() {
    static const std::shared_ptr<CRunSoftwareUtil> instance = std::make_shared<CRunSoftwareUtil>();
    return instance;
}

CRunSoftwareUtil::CRunSoftwareUtil() = default;

CRunSoftwareUtil::~CRunSoftwareUtil() {
    // Lets a recording still running close its file; a child the exit handler already killed
    // ends the wait at once.
    if (running_) Stop();
    StopThreads();
}

std::string CRunSoftwareUtil::NamedPipePath() { return platform::Fifo::DefaultPath(); }

bool CRunSoftwareUtil::ParseProgressTime(std::string_view line, int64_t* ms) {
    const size_t at = line.rfind("time=");
    if (at == std::string_view::npos) return false;
    std::string_view s = line.substr(at + 5);
    // HH:MM:SS.cc; hours may have more digits, the fraction fewer.
    int64_t parts[3] = {0, 0, 0};
    size_t i = 0;
    for (int p = 0; p < 3; ++p) {
        const size_t begin = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            parts[p] = parts[p] * 10 + (s[i++] - '0');
        if (i == begin || (p > 0 && i - begin != 2)) return false;
        if (p < 2) {
            if (i >= s.size() || s[i] != ':') return false;
            ++i;
        }
    }
    int64_t fraction = 0, scale = 1000;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (scale > 1) fraction += (s[i] - '0') * (scale /= 10);
    }
    if (parts[1] > 59 || parts[2] > 59) return false;
    *ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + fraction;
    return true;
}

bool CRunSoftwareUtil::IsIoErrorLine(std::string_view line) {
    return line.find("I/O error") != std::string_view::npos ||
           line.find("Input/output error") != std::string_view::npos;
}

std::string CRunSoftwareUtil::BreakProgressLines(std::string_view chunk, std::string& carry,
                                                 bool end) {
    std::string data = carry;
    data.append(chunk);
    carry.clear();
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = data.find(kFrame, pos)) != std::string::npos; pos = at + kFrame.size()) {
        out.append(data, pos, at - pos);
        out += "\r\n";
        out += kFrame;
    }
    size_t keep = 0;
    if (!end) {
        for (size_t k = std::min(kFrame.size() - 1, data.size() - pos); k > 0; --k) {
            if (kFrame.substr(0, k) == std::string_view(data).substr(data.size() - k)) {
                keep = k;
                break;
            }
        }
    }
    out.append(data, pos, data.size() - pos - keep);
    carry = data.substr(data.size() - keep);
    return out;
}

std::vector<std::string> CRunSoftwareUtil::LastOutputLines() const {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return {lines_.begin(), lines_.end()};
}

void CRunSoftwareUtil::SetOutputCallback(std::function<void(const std::string&)> callback) {
    if (!running_) callback_ = std::move(callback);
}

void CRunSoftwareUtil::RecordFailure(int code) {
    const std::string path = platform::ProgramHomeFile("CommandError.txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, FailureName(code));
    ::close(fd);
}

int CRunSoftwareUtil::Start(const std::string& program, const std::string& commandLine,
                            const std::string& logPath, const std::string& workingDir,
                            RunProcessRecord* record, bool held) {
    const std::string& path = program.empty() ? RecorderPath() : program;
    Diagnostic("\"" + path + "\" " + commandLine + "\r\n");
    platform::ProcessOptions options;
    options.workingDir = workingDir.empty() ? platform::ProgramHome() : workingDir;
    // A recorder that loses us finishes what it can; its inputs and output end with us anyway.
    options.deathSignal = SIGTERM;

    exitCode_ = -1;
    killed_ = false;
    progressMs_ = -1;
    ioError_ = false;
    firstInputStart_ = -1;
    commandLine_ = commandLine;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.clear();
    }
    // The recorder's report never lands in its working folder: it goes to "Logs" when the
    // command asks for it, through the gate of a held run, or nowhere.
    const bool report = AsksForReport(commandLine);
    platform::UniqueFd reportLog;
    gate_.reset();
    if (held) {
        gate_.emplace();
        if (int rc = gate_->CreateNamed(kReportFifo); rc != 0) {
            gate_.reset();
            lastSystemError_ = rc;
            return rc;
        }
        // Level 8 (fatal only) when nobody asked: the report is then the gate and nothing more.
        options.environment.emplace_back(
            "FFREPORT", "file=" + ReportFileValue(gate_->Path()) + (report ? "" : ":level=8"));
        if (report)
            reportLog.Reset(
                ::open(ReportLogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    } else if (report) {
        options.environment.emplace_back(
            "FFREPORT",
            "file=" + ReportFileValue(platform::ProgramHomeFile("Logs")) + "/%p-%t.log");
        ::mkdir(platform::ProgramHomeFile("Logs").c_str(), 0700);
    } else {
        options.environment.emplace_back("FFREPORT", std::nullopt);
    }
    const int rc = process_.Start(path, platform::SplitCommandLine(commandLine), options);
    lastSystemError_ = rc;
    if (rc != 0) {
        gate_.reset();
        Diagnostic("CreateProcess error: " + std::to_string(rc) + "\r\n");
        return rc;
    }
    record_ = record;
    if (record) record->processId = static_cast<int>(process_.Pid());
    held_ = held;

    // A held run is one of a recording's runs: its output follows theirs (the recording empties
    // the log at its start).
    platform::UniqueFd logFd;
    if (!logPath.empty())
        logFd.Reset(::open(logPath.c_str(),
                           O_WRONLY | O_CREAT | (held ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644));
    readerStop_ = false;
    readerDone_ = false;
    reader_ =
        std::thread(&CRunSoftwareUtil::ReaderLoop, this, std::move(logFd), std::move(reportLog));
    return 0;
}

int CRunSoftwareUtil::Run(const std::string& program, const std::string& commandLine, int,
                          const std::string& logPath, const std::string& workingDir,
                          RunProcessRecord* record) {
    namedPipeMode_ = false;
    if (running_) Stop();
    const int rc = Start(program, commandLine, logPath, workingDir, record, false);
    if (rc == 0) running_ = true;
    return rc;
}

int CRunSoftwareUtil::RunHeld(const std::string& program, const std::string& commandLine,
                              const std::string& logPath) {
    namedPipeMode_ = true;
    if (running_) Stop();
    const int rc = Start(program, commandLine, logPath, {}, nullptr, true);
    if (rc == 0) running_ = true;
    return rc;
}

int CRunSoftwareUtil::Release(std::vector<SoundFeed> feeds,
                              std::chrono::steady_clock::time_point* mediaStart,
                              ScreenFeedIn* screen) {
    if (!running_) return kConnectNamedPipeFailed;
    const auto released = std::chrono::steady_clock::now();
    if (held_ && gate_) {
        // Opening our end lets the recorder's own open go on; the reader thread drains it.
        if (gate_->OpenReader() == 0) {
            std::lock_guard<std::mutex> lock(reportMutex_);
            handedReport_ = std::move(gate_);
        }
        gate_.reset();
        held_ = false;
    }
    const int rc = ConnectFeeds(feeds, released, mediaStart, screen);
    if (rc != 0) {
        // A recorder that never takes its inputs would never end by itself: it is not left
        // behind.
        process_.Kill();
        exitCode_ = process_.ExitCode();
        StopThreads();
        running_ = false;
        RecordFailure(kConnectNamedPipeFailed);
        return kConnectNamedPipeFailed;
    }
    return 0;
}

int CRunSoftwareUtil::ConnectFeeds(std::vector<SoundFeed>& feeds,
                                   std::chrono::steady_clock::time_point released,
                                   std::chrono::steady_clock::time_point* mediaStart,
                                   ScreenFeedIn* screen) {
    // The recorder opens its inputs in command-line order. When a screen comes first, the run's
    // media start with its first frame, which the recorder describes before it opens the next
    // input; sound is given from that moment on. Without a screen they start at the release.
    const auto args = platform::SplitCommandLine(commandLine_);
    const auto firstInput = std::find(args.begin(), args.end(), "-i");
    bool screenFirst = firstInput != args.end() && firstInput + 1 != args.end();
    for (const SoundFeed& feed : feeds)
        if (screenFirst && *(firstInput + 1) == feed.fifo.Path()) screenFirst = false;
    auto alive = [this] { return process_.IsRunning(); };
    std::optional<std::chrono::steady_clock::time_point> start;
    auto knowStart = [&]() -> bool {
        if (start) return true;
        if (!screenFirst) {
            start = released;
            return true;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kInputStartMs);
        // A short run may be over before its description is read: what it printed still counts.
        while (firstInputStart_ < 0 && (alive() || !readerDone_) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (firstInputStart_ < 0) return false;
        // The engine's own grab stamps on the clock the sound is placed by: no wall clock, which
        // may have been stepped since, is read.
        if (screen && screen->stream) {
            start = std::min(MediaClock::SteadyOf(std::llround(firstInputStart_ * 1e6)),
                             std::chrono::steady_clock::now());
            return true;
        }
        // The recorder's own grab stamps with the wall clock. An input that keeps no wall-clock
        // time (a generated source) starts with the release.
        const double ago = SecondsSince(firstInputStart_);
        if (ago < 0) {
            start = released;
            return true;
        }
        start = std::chrono::steady_clock::now() -
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(ago));
        return true;
    };
    // The engine's own screen grab is the first input: it must flow before the recorder can
    // describe it.
    if (screen && screen->stream &&
        (screen->fifo.OpenWriter(kConnectTimeoutMs, alive) != 0 ||
         screen->stream->Start(std::move(screen->fifo)) != 0)) {
        Diagnostic("Connection failed!\n");
        return kConnectNamedPipeFailed;
    }
    for (SoundFeed& feed : feeds) {
        if (feed.fifo.OpenWriter(kConnectTimeoutMs, alive) != 0 || !knowStart()) {
            Diagnostic("Connection failed!\n");
            return kConnectNamedPipeFailed;
        }
        feed.capture->Begin(std::move(feed.fifo), *start);
    }
    if (!knowStart()) return kConnectNamedPipeFailed;
    if (!feeds.empty()) Diagnostic("Connection Success!\n");
    if (mediaStart) *mediaStart = *start;
    return 0;
}

int CRunSoftwareUtil::RunWithNamedPipe(const std::string& program, const std::string& commandLine,
                                       int, const std::string& logPath,
                                       const std::string& workingDir, RunProcessRecord* record) {
    namedPipeMode_ = true;
    if (running_) Stop();

    auto capture = std::make_unique<SoundCapture>();
    const int prepared = capture->Prepare();
    if (prepared != SoundCapture::kOk) {
        RecordFailure(prepared);
        return prepared;
    }
    std::vector<SoundFeed> feeds(1);
    feeds[0].capture = capture.get();
    const int created = feeds[0].fifo.Create();
    if (created != 0) {
        Diagnostic("Create Pipe Error(" + std::to_string(created) + ")\n");
        RecordFailure(kCreateNamedPipeFailed);
        return kCloseProcessFailed;
    }
    if (Start(program, commandLine, logPath, workingDir, record, false) != 0) {
        RecordFailure(kCreateProcessFailed);
        return kCreateProcessFailed;
    }
    running_ = true;
    capture_ = std::move(capture);
    if (Release(std::move(feeds), nullptr) != 0) {
        if (record_) record_->exitCode = exitCode_;
        return kCloseProcessFailed;
    }
    return 0;
}

bool CRunSoftwareUtil::ParseInputStart(std::string_view line, double* seconds) {
    constexpr std::string_view kStart = ", start: ";
    if (line.find("Duration: ") == std::string_view::npos) return false;
    const auto at = line.find(kStart);
    if (at == std::string_view::npos) return false;
    const char* first = line.data() + at + kStart.size();
    const auto [end, ec] = std::from_chars(first, line.data() + line.size(), *seconds);
    return ec == std::errc() && end != first;
}

int CRunSoftwareUtil::WriteInput(std::string_view bytes) {
    if (!running_) return -1;
    return process_.WriteInput(bytes) ? 0 : -1;
}

int CRunSoftwareUtil::Stop(int graceMs) {
    if (capture_) {
        // The sound already captured reaches the recorder before it is told to quit. A recorder
        // that ends with its system sound then finishes by itself once it has encoded the rest;
        // the quit key would drop what it has read but not yet encoded.
        capture_->Drain(kDrainMs);
        if (process_.Wait(kSoundEndMs)) return Wait(graceMs);
    }
    WriteInput(kQuitKey);
    return Wait(graceMs);
}

void CRunSoftwareUtil::SetSoundPaused(bool paused) {
    if (capture_) capture_->SetPaused(paused);
}

bool CRunSoftwareUtil::IsChildAlive() { return running_ && process_.IsRunning(); }

int CRunSoftwareUtil::Wait(int milliseconds) {
    if (!running_) return 0;
    int result = 0;
    if (milliseconds == 0) {
        // The reader must be gone before the pipes close under it.
        JoinThreads();
        process_.Detach();
    } else if (!process_.Wait(milliseconds)) {
        result = kWaitTimeout;
        killed_ = true;
        process_.Signal(SIGINT);
        if (!process_.Wait(kInterruptGraceMs)) process_.Kill();
    }
    exitCode_ = process_.ExitCode();
    if (record_) record_->exitCode = exitCode_;
    StopThreads();
    running_ = false;
    return result;
}

void CRunSoftwareUtil::StopThreads() {
    JoinThreads();
    process_ = platform::Process();
    record_ = nullptr;
    gate_.reset();
    held_ = false;
}

void CRunSoftwareUtil::JoinThreads() {
    if (capture_) {
        capture_->Stop();
        capture_.reset();
    }
    if (reader_.joinable()) {
        readerStop_ = true;
        reader_.join();
        readerStop_ = false;
    }
}

void CRunSoftwareUtil::HandleLine(const std::string& line) {
    if (line.empty()) return;
    int64_t ms = 0;
    if (ParseProgressTime(line, &ms)) progressMs_ = ms;
    if (IsIoErrorLine(line)) ioError_ = true;
    double start = 0;
    if (firstInputStart_ < 0 && ParseInputStart(line, &start)) firstInputStart_ = start;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.push_back(line);
        if (lines_.size() > kKeptLines) lines_.pop_front();
    }
    if (callback_) callback_(line);
}

void CRunSoftwareUtil::ReaderLoop(platform::UniqueFd logFd, platform::UniqueFd reportLog) {
    char buffer[4096];
    std::string carry, line;
    std::optional<platform::Fifo> report;
    // The released gate carries the recorder's report; it is drained so the recorder never waits
    // on it, and kept when the user asked for it.
    auto drainReport = [&] {
        if (!report) {
            std::lock_guard<std::mutex> lock(reportMutex_);
            if (handedReport_) report = std::exchange(handedReport_, std::nullopt);
        }
        if (!report) return;
        long n;
        while ((n = report->Read(buffer, sizeof buffer, 0)) > 0)
            if (reportLog.Valid()) WriteAll(reportLog.Get(), std::string_view(buffer, n));
    };
    // After the child is reaped, what is still in the pipe is read; a pipe that some leftover
    // grandchild keeps open is not waited for beyond these many empty polls.
    constexpr int kPollMs = 20;
    for (;;) {
        const long n = process_.ReadOutput(buffer, sizeof buffer, kPollMs);
        if (n == platform::Process::kReadTimedOut) {
            drainReport();
            if (readerStop_) break;
            continue;
        }
        if (n <= 0) break;
        const std::string_view chunk(buffer, static_cast<size_t>(n));
        if (logFd.Valid()) WriteAll(logFd.Get(), BreakProgressLines(chunk, carry, false));
        for (char c : chunk) {
            if (c == '\r' || c == '\n') {
                HandleLine(line);
                line.clear();
            } else {
                line += c;
            }
        }
        drainReport();
    }
    HandleLine(line);
    readerDone_ = true;
    drainReport();
    if (logFd.Valid()) WriteAll(logFd.Get(), BreakProgressLines({}, carry, true));
    std::lock_guard<std::mutex> lock(reportMutex_);
    handedReport_.reset();
}

}  // namespace engine
