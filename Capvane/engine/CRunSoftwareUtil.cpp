#include "engine/CRunSoftwareUtil.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "engine/SystemAudioCapture.h"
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
                            RunProcessRecord* record) {
    const std::string& path = program.empty() ? RecorderPath() : program;
    Diagnostic("\"" + path + "\" " + commandLine + "\r\n");
    platform::ProcessOptions options;
    options.workingDir = workingDir.empty() ? platform::ProgramHome() : workingDir;

    exitCode_ = -1;
    killed_ = false;
    progressMs_ = -1;
    ioError_ = false;
    firstInputStart_ = -1;
    lastInputStart_ = -1;
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.clear();
    }
    pipeOpened_ = std::chrono::steady_clock::time_point{};
    {
        std::lock_guard<std::mutex> lock(mediaMutex_);
        mediaStart_.reset();
    }
    const int rc = process_.Start(path, platform::SplitCommandLine(commandLine), options);
    lastSystemError_ = rc;
    if (rc != 0) {
        Diagnostic("CreateProcess error: " + std::to_string(rc) + "\r\n");
        return rc;
    }
    record_ = record;
    if (record) record->processId = static_cast<int>(process_.Pid());

    platform::UniqueFd logFd;
    if (!logPath.empty())
        logFd.Reset(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    readerStop_ = false;
    reader_ = std::thread(&CRunSoftwareUtil::ReaderLoop, this, std::move(logFd));
    return 0;
}

int CRunSoftwareUtil::Run(const std::string& program, const std::string& commandLine, int,
                          const std::string& logPath, const std::string& workingDir,
                          RunProcessRecord* record) {
    namedPipeMode_ = false;
    if (running_) Stop();
    const int rc = Start(program, commandLine, logPath, workingDir, record);
    if (rc == 0) running_ = true;
    return rc;
}

int CRunSoftwareUtil::RunWithNamedPipe(const std::string& program, const std::string& commandLine,
                                       int, const std::string& logPath,
                                       const std::string& workingDir, RunProcessRecord* record) {
    namedPipeMode_ = true;
    if (running_) Stop();

    auto capture = std::make_unique<SystemAudioCapture>();
    const int prepared = capture->Prepare();
    if (prepared != SystemAudioCapture::kOk) {
        RecordFailure(prepared);
        return prepared;
    }
    platform::Fifo fifo;
    const int created = fifo.Create();
    if (created != 0) {
        Diagnostic("Create Pipe Error(" + std::to_string(created) + ")\n");
        RecordFailure(kCreateNamedPipeFailed);
        return kCloseProcessFailed;
    }
    if (Start(program, commandLine, logPath, workingDir, record) != 0) {
        RecordFailure(kCreateProcessFailed);
        return kCreateProcessFailed;
    }
    const int opened = fifo.OpenWriter(kConnectTimeoutMs, [this] { return process_.IsRunning(); });
    if (opened != 0) {
        // A recorder that never reads the FIFO would never end by itself: it is not left behind.
        Diagnostic("Connection failed!\n");
        process_.Kill();
        exitCode_ = process_.ExitCode();
        if (record_) record_->exitCode = exitCode_;
        StopThreads();
        RecordFailure(kConnectNamedPipeFailed);
        return kCloseProcessFailed;
    }
    Diagnostic("Connection Success!\n");
    pipeOpened_ = std::chrono::steady_clock::now();
    capture->Start(std::move(fifo), SoundLead(commandLine));
    capture_ = std::move(capture);
    running_ = true;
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

double CRunSoftwareUtil::SoundLead(const std::string& commandLine) {
    // The recorder opens its inputs in order and starts each one's clock on its own. When the
    // screen comes before the FIFO, its first frame was taken before the FIFO opened: the sound
    // track starts that much earlier (as silence), so picture and sound stay in step.
    const auto args = platform::SplitCommandLine(commandLine);
    const auto firstInput = std::find(args.begin(), args.end(), "-i");
    if (firstInput == args.end() || firstInput + 1 == args.end() ||
        *(firstInput + 1) == NamedPipePath())
        return 0;
    // The description is printed before the next input opens. It is not waited for: the
    // recorder opens nothing else and grabs no frame until the sound flows.
    // Only a wall-clock start (a screen grab) says when the picture began.
    return std::clamp(SecondsSince(firstInputStart_), 0.0, 2.0);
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

std::optional<std::chrono::steady_clock::time_point> CRunSoftwareUtil::WaitForMediaStart(
    int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(mediaMutex_);
    // Short waits: a child that ends without a word is noticed without a signal from the reader.
    while (!mediaStart_ && running_ && std::chrono::steady_clock::now() < deadline) {
        mediaStarted_.wait_for(lock, std::chrono::milliseconds(20));
        if (!mediaStart_) {
            lock.unlock();
            const bool alive = process_.IsRunning();
            lock.lock();
            if (!alive) break;
        }
    }
    return mediaStart_;
}

std::chrono::steady_clock::time_point CRunSoftwareUtil::MediaStartNow() const {
    // Every stream has begun once the latest input has: a screen or a microphone gives the
    // wall-clock time of its first frame, the system sound begins when its FIFO opens.
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> latest;
    const double ago = SecondsSince(lastInputStart_);
    if (ago >= 0 && ago < 10)
        latest = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(ago));
    const auto pipe = pipeOpened_.load();
    if (pipe != std::chrono::steady_clock::time_point{} && (!latest || pipe > *latest))
        latest = pipe;
    return latest.value_or(now);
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
    if (ParseInputStart(line, &start)) {
        if (firstInputStart_ < 0) firstInputStart_ = start;
        if (start > lastInputStart_) lastInputStart_ = start;
    }
    if (progressMs_ >= 0 || line.find("Press [q] to stop") != std::string::npos) {
        std::lock_guard<std::mutex> lock(mediaMutex_);
        if (!mediaStart_) {
            mediaStart_ = MediaStartNow();
            mediaStarted_.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.push_back(line);
        if (lines_.size() > kKeptLines) lines_.pop_front();
    }
    if (callback_) callback_(line);
}

void CRunSoftwareUtil::ReaderLoop(platform::UniqueFd logFd) {
    char buffer[4096];
    std::string carry, line;
    // After the child is reaped, what is still in the pipe is read; a pipe that some leftover
    // grandchild keeps open is not waited for beyond these many empty polls.
    constexpr int kPollMs = 50;
    for (;;) {
        const long n = process_.ReadOutput(buffer, sizeof buffer, kPollMs);
        if (n == platform::Process::kReadTimedOut) {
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
    }
    HandleLine(line);
    if (logFd.Valid()) WriteAll(logFd.Get(), BreakProgressLines({}, carry, true));
}

}  // namespace engine
