#pragma once
// Runs a short-lived helper program to its end, optionally collecting what it writes. The
// argument vector is split from a command string by the command-line rules of CommandLine.h and
// started without a shell; standard input is /dev/null; the child is killed if this thread's
// process dies first (PR_SET_PDEATHSIG). Blocks the calling thread until the child has ended.

#include <cstddef>
#include <string>

namespace platform {

struct ChildOutcome {
    enum class Status { Exited, NotStarted, NoExitStatus };
    Status status = Status::NotStarted;
    int exitCode = -1;   // Exited: the child's exit code (128 + signal when killed by one)
    std::string output;  // standard output and standard error, in the order written
};

// Runs `commandLine`. With collect, its output is read while it runs (so a child that writes
// more than a pipe holds never blocks) and the first `maxBytes` bytes are kept. Without collect,
// the child's output goes to `outputFd` when that is >= 0, else to /dev/null.
ChildOutcome RunChild(const std::string& commandLine, bool collect, std::size_t maxBytes,
                      int outputFd = -1);

}  // namespace platform
