/*
 * Starts child programs with fork and execve, wiring their standard input and output to pipes or
 * /dev/null, and records every unreaped child in a process-wide registry keyed by pid. Signal,
 * kill and reap steps all consult that registry under its mutex, so a pid is signalled only while
 * it is still registered and not yet reaped here. KillAll, registered with atexit on the first
 * Start, kills and reaps every child not released. A close-on-exec error pipe lets Start report an
 * errno from a child that failed before exec.
 */
#include "platform/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Every child not reaped yet, and whether its owner let go of it. Leaked on purpose so that the
// atexit handler can still use it after static destructors ran.
enum class Hold { kOwned, kDetached, kReleased };
struct Registry {
    std::mutex mutex;
    std::map<pid_t, Hold> children;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void RegisterAtExitOnce() {
    static std::once_flag once;
    // call_once registers KillAll a single time, however many Starts run and on however many
    // threads.
    std::call_once(once, [] { std::atexit(&Process::KillAll); });
}

enum class ReapResult { Running, Ended, Gone };

// Reaps `pid` if it has ended. Gone: someone else (KillAll) reaped it already.
ReapResult TryReap(pid_t pid, int* status) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.children.find(pid);
    if (it == registry.children.end()) return ReapResult::Gone;
    pid_t r;
    do {
        // waitpid is retried on EINTR. A result of 0 keeps the entry and means running. A reaped
        // pid, or an error such as ECHILD, erases the entry; only a matching pid reports Ended.
        r = ::waitpid(pid, status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return ReapResult::Running;
    registry.children.erase(it);
    return r == pid ? ReapResult::Ended : ReapResult::Gone;
}

void ReapDetached() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto it = registry.children.begin(); it != registry.children.end();) {
        // Only children let go by Detach or Release are polled here, while an owned child is left
        // for its Process to reap. Any nonzero waitpid result, whether ended or an error, drops
        // the entry.
        if (it->second != Hold::kOwned && ::waitpid(it->first, nullptr, WNOHANG) != 0)
            it = registry.children.erase(it);
        else
            ++it;
    }
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Keeps our pipe ends away from 0, 1 and 2, so that the child's dup2 onto the standard
// descriptors can never overwrite one source with another (possible when our own standard
// descriptors are closed).
bool MoveAboveStd(int& fd) {
    if (fd > 2) return true;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    fd = moved;
    errno = err;
    return moved >= 0;
}

int Pipe(int fds[2]) {
    fds[0] = fds[1] = -1;
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    if (!MoveAboveStd(fds[0]) || !MoveAboveStd(fds[1])) {
        int err = errno;
        CloseFd(fds[0]);
        CloseFd(fds[1]);
        return err;
    }
    return 0;
}

int OpenDevNull(int& fd) {
    fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0 || !MoveAboveStd(fd)) return errno;
    return 0;
}

// Marks every descriptor above 2 close-on-exec in the child, including ones that a library
// opened without O_CLOEXEC. Async-signal-safe.
void CloexecAboveStd() {
#ifdef SYS_close_range
    // close_range marks the whole range in one call. When that fails, the loop below sets the flag
    // on each descriptor up to the soft limit, capped at 65536.
    if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
    struct rlimit limit {};
    int max = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < 65536)
        max = static_cast<int>(limit.rlim_cur);
    for (int fd = 3; fd < max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void ChildFail(int errFd, int err) {
    // _exit skips atexit handlers, so the KillAll inherited across fork never runs in the child.
    // Exit code 127 is used for any failure before exec.
    ssize_t ignored = ::write(errFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ChildExec(pid_t parent, int deathSignal, int inFd, int outFd, int errFd,
                            const char* dir, const char* path, char* const* argv,
                            char* const* envp) {
    // PR_SET_PDEATHSIG has the kernel send deathSignal to the child when its parent goes away.
    if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0) ChildFail(errFd, errno);
    // The parent may have died before prctl took effect.
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Inherited handlers and ignored dispositions are reset to default before exec. Calls for
    // signals that cannot be changed simply fail and are ignored.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    // The child's standard error shares outFd. errFd is kept only to report failure.
    if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(outFd, 2) < 0)
        ChildFail(errFd, errno);
    // This runs after dup2, so every pipe end above 2 closes at exec, including errFd, whose
    // closing tells the parent that exec succeeded.
    CloexecAboveStd();
    if (dir && ::chdir(dir) != 0) ChildFail(errFd, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    ChildFail(errFd, errno);
}

// Our environment with `changes` applied, as "NAME=value" strings.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool changed = false;
        // A variable named in changes is dropped from the inherited list. A change that has a
        // value adds it back at the end; one without a value removes it. For example
        // {("LANG","C"),("DISPLAY",nullopt)} drops both and appends LANG=C.
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) env.emplace_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

}  // namespace

// SIGPIPE is blocked for this thread, so a closed reader gives EPIPE rather than ending the
// process. A SIGPIPE queued by the failed write is consumed with a zero-timeout sigtimedwait,
// unless one was already pending before, so the thread's pending set is unchanged when the old
// mask returns.
long WriteNoSigpipe(int fd, const void* data, size_t size, bool lendPages) {
    sigset_t pipeSet, old, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    int err = 0;
    // vmsplice() waits for room unless told not to, whatever the descriptor's own mode.
    const unsigned lendFlags =
        lendPages && (::fcntl(fd, F_GETFL) & O_NONBLOCK) ? SPLICE_F_NONBLOCK : 0;
    while (done < size) {
        ssize_t n;
        // vmsplice hands the caller's pages to the pipe rather than copying them, and it only
        // works on a pipe.
        if (lendPages) {
            struct iovec part {
                const_cast<char*>(p + done), size - done
            };
            n = ::vmsplice(fd, &part, 1, lendFlags);
        } else {
            n = ::write(fd, p + done, size - done);
        }
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        err = errno;
        break;
    }
    if (err == EPIPE && !wasPending) {
        struct timespec zero {};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // Partial success returns the byte count, with errno still set to the error; only a call that
    // moved nothing returns -1. For 100 of 300 bytes followed by EPIPE, it returns 100 and errno
    // is EPIPE.
    if (err != 0 && done == 0) {
        errno = err;
        return -1;
    }
    errno = err;
    return static_cast<long>(done);
}

struct Process::Child {
    pid_t pid = -1;
    bool reaped = false;
    int exitCode = -1;
    int termSignal = 0;

    // Follows the shell convention: death by signal N gives exit code 128 + N, so SIGKILL (9)
    // gives 137. A status that neither exited nor was signalled still marks the child reaped.
    void Record(int status) {
        reaped = true;
        if (WIFEXITED(status)) {
            exitCode = WEXITSTATUS(status);
            termSignal = 0;
        } else if (WIFSIGNALED(status)) {
            termSignal = WTERMSIG(status);
            exitCode = 128 + termSignal;
        }
    }
};

// Deleter for an owned child: SIGKILL is sent only while the pid is registered. TryReap is then
// polled every millisecond until it reports Ended or Gone, so destroying a Process blocks until
// its child is reaped.
void Process::ChildEnd::operator()(Child* child) const {
    if (!child->reaped && child->pid > 0) {
        // Kill() without an object: signal under the registry lock, then reap.
        {
            Registry& registry = TheRegistry();
            std::lock_guard<std::mutex> lock(registry.mutex);
            if (registry.children.count(child->pid)) ::kill(child->pid, SIGKILL);
        }
        int status = 0;
        while (TryReap(child->pid, &status) == ReapResult::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete child;
}

Process::Process() = default;
Process::~Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

bool Process::IsStarted() const { return child_ && child_->pid > 0; }
pid_t Process::Pid() const { return child_ ? child_->pid : -1; }
int Process::ExitCode() const { return child_ ? child_->exitCode : -1; }
int Process::TermSignal() const { return child_ ? child_->termSignal : 0; }

int Process::Start(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options) {
    *this = Process();
    if (program.empty()) return ENOENT;
    RegisterAtExitOnce();
    // Each Start reaps detached or released children that have ended, so that they do not linger
    // as zombies.
    ReapDetached();

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* dir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
    std::vector<std::string> env = ChildEnvironment(options.environment);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int devNull = -1;
    auto closeAll = [&] {
        CloseFd(in[0]), CloseFd(in[1]), CloseFd(out[0]), CloseFd(out[1]);
        CloseFd(err[0]), CloseFd(err[1]), CloseFd(devNull);
    };
    int rc = OpenDevNull(devNull);
    if (rc == 0 && options.pipeInput) rc = Pipe(in);
    if (rc == 0 && options.captureOutput) rc = Pipe(out);
    if (rc == 0) rc = Pipe(err);
    if (rc != 0) {
        closeAll();
        return rc;
    }
    const int childIn = options.pipeInput ? in[0] : devNull;
    const int childOut = options.captureOutput ? out[1] : devNull;

    // All signals stay blocked across fork so that none of our handlers runs in the child before
    // it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    const pid_t parent = ::getpid();
    pid_t pid = -1;
    {
        // Registered under the lock that KillAll takes, so that a child never escapes it.
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        pid = ::fork();
        if (pid == 0)
            ChildExec(parent, options.deathSignal, childIn, childOut, err[1], dir, program.c_str(),
                      argv.data(), envp.data());
        if (pid > 0) registry.children.emplace(pid, Hold::kOwned);
    }
    const int forkErr = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        closeAll();
        return forkErr;
    }

    // The parent closes the child's ends. Its own copy of err[1] would otherwise keep the read
    // below from ever reaching end of file, and the child would never see end of input on in.
    CloseFd(err[1]);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(devNull);
    // The error pipe closes on a successful exec; a failing child writes its errno first.
    int childErr = 0;
    ssize_t n;
    do {
        // This blocks until exec closes the pipe (read gives 0) or the child writes its errno
        // (sizeof childErr bytes).
        n = ::read(err[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    CloseFd(err[0]);

    child_.reset(new Child);
    child_->pid = pid;
    in_.Reset(std::exchange(in[1], -1));
    out_.Reset(std::exchange(out[0], -1));
    if (n != 0) {
        // The child did not reach exec; it has _exit()ed or is about to.
        const int code =
            n == static_cast<ssize_t>(sizeof childErr) && childErr != 0 ? childErr : ECHILD;
        // Wait(-1) reaps the failed child so that no zombie is left, and then the object is reset
        // to not started.
        Wait(-1);
        *this = Process();
        return code;
    }
    return 0;
}

bool Process::WriteInput(std::string_view data) {
    if (!in_.Valid()) return false;
    return WriteNoSigpipe(in_.Get(), data.data(), data.size()) == static_cast<long>(data.size());
}

long Process::ReadOutput(char* buffer, size_t size, int timeoutMs) const {
    if (!out_.Valid()) return kReadFailed;
    for (;;) {
        // With timeoutMs < 0 the read blocks, and 0 polls without waiting. A return of 0 is end of
        // file, once the child has closed its output.
        if (timeoutMs >= 0) {
            struct pollfd pfd {
                out_.Get(), POLLIN, 0
            };
            int r = ::poll(&pfd, 1, timeoutMs);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return kReadFailed;
            if (r == 0) return kReadTimedOut;
        }
        ssize_t n = ::read(out_.Get(), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? kReadFailed : static_cast<long>(n);
    }
}

bool Process::Signal(int signal) {
    if (!IsStarted() || child_->reaped) return false;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // An unregistered pid has already been reaped, possibly by KillAll, and could now belong to
    // another process.
    if (registry.children.count(child_->pid) == 0) return false;
    return ::kill(child_->pid, signal) == 0;
}

bool Process::IsRunning() {
    if (!IsStarted() || child_->reaped) return false;
    int status = 0;
    switch (TryReap(child_->pid, &status)) {
        case ReapResult::Running:
            return true;
        case ReapResult::Ended:
            child_->Record(status);
            return false;
        case ReapResult::Gone:
            // KillAll took it.
            child_->Record(SIGKILL);
            return false;
    }
    return false;
}

bool Process::Wait(int timeoutMs) {
    if (!IsStarted()) return true;
    // IsRunning is polled with a step that doubles from 0.5 ms until it exceeds 10 ms (0.5, 1, 2,
    // 4, 8, 16 ms), never sleeping past the deadline. A negative timeoutMs waits without limit.
    // The result is false only on timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto step = std::chrono::microseconds(500);
    while (IsRunning()) {
        auto now = std::chrono::steady_clock::now();
        if (timeoutMs >= 0 && now >= deadline) return false;
        auto sleep = step;
        if (timeoutMs >= 0 && deadline - now < sleep)
            sleep = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(sleep);
        if (step < std::chrono::milliseconds(10)) step *= 2;
    }
    return true;
}

void Process::Kill() {
    if (!IsStarted() || child_->reaped) return;
    Signal(SIGKILL);
    Wait(-1);
}

// Detach leaves the child to be killed by KillAll at exit and reaped by a later Start. Marking it
// reaped stops ChildEnd from killing it or waiting for it.
void Process::Detach() {
    if (IsStarted() && !child_->reaped) {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.children.find(child_->pid);
        if (it != registry.children.end()) it->second = Hold::kDetached;
        child_->reaped = true;  // not ours to end any more
    }
    in_.Reset();
    out_.Reset();
    child_.reset();
}

// Unlike Detach, the child is also exempt from KillAll, but a later Start still reaps it once it
// has ended.
void Process::Release() {
    if (IsStarted() && !child_->reaped) {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.children.find(child_->pid);
        if (it != registry.children.end()) it->second = Hold::kReleased;
        child_->reaped = true;
    }
    in_.Reset();
    out_.Reset();
    child_.reset();
}

void Process::KillAll() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // All signals are sent first. Each child is then reaped with up to 200 polls 10 ms apart,
    // about 2 s per child at most. The map is cleared whatever the outcome, so later TryReap calls
    // report Gone.
    for (const auto& child : registry.children)
        if (child.second != Hold::kReleased) ::kill(child.first, SIGKILL);
    for (const auto& child : registry.children) {
        if (child.second == Hold::kReleased) continue;
        // SIGKILL cannot be refused; only a child stuck in the kernel outlives this bound.
        for (int i = 0; i < 200; ++i) {
            pid_t r = ::waitpid(child.first, nullptr, WNOHANG);
            if (r != 0 && !(r < 0 && errno == EINTR)) break;
            struct timespec tenMs {
                0, 10 * 1000 * 1000
            };
            ::nanosleep(&tenMs, nullptr);
        }
    }
    registry.children.clear();
}

}  // namespace platform
