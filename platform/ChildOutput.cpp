#include "ChildOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "CommandLine.h"
#include "Paths.h"

namespace platform {
namespace {

// Everything between fork and exec is async-signal-safe: the argv and program path are
// prepared before the fork.
[[noreturn]] void ExecChild(const std::string& program, std::vector<char*>& argv, int outFd,
                            pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) ::_exit(127);
    const int out = outFd >= 0 ? outFd : devNull;
    if (::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

ChildOutcome RunChild(const std::string& commandLine, bool collect, std::size_t maxBytes,
                      int outputFd) {
    ChildOutcome outcome;
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) return outcome;
    const std::string program = FindInPath(args[0]);
    if (program.empty()) return outcome;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (collect && ::pipe2(pipeFds, O_CLOEXEC) != 0) return outcome;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        if (collect) ::close(pipeFds[0]), ::close(pipeFds[1]);
        return outcome;
    }
    if (pid == 0) ExecChild(program, argv, collect ? pipeFds[1] : outputFd, parent);

    if (collect) {
        ::close(pipeFds[1]);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            const size_t room = maxBytes - std::min(maxBytes, outcome.output.size());
            outcome.output.append(buffer, std::min(room, static_cast<size_t>(n)));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) {
        outcome.status = ChildOutcome::Status::NoExitStatus;
        return outcome;
    }
    outcome.status = ChildOutcome::Status::Exited;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace platform
