#pragma once
// A child process started from a program path and an argv, never through a shell.
//
// The child gets:
// - standard input: a pipe whose write end we hold (or /dev/null),
// - standard output and standard error: ONE pipe whose read end we hold (or /dev/null),
// - no other descriptor of ours (everything above 2 is closed on exec),
// - default signal dispositions and an empty signal mask, its own process group (a Ctrl+C in our
//   terminal reaches us, not the recorder), and a death signal (SIGKILL unless the options say
//   otherwise) when the thread that started it ends (PR_SET_PDEATHSIG). Linux sends that signal
//   when the *forking thread* exits, so start children from the main thread or from a thread that
//   lives at least as long as they do.
//
// Every child is entered in a process-wide registry: at exit (atexit) every child still
// registered is killed and reaped, except those released (Release). A child is reaped exactly once,
// and signals are only sent to children that are not reaped yet, so a pid is never signalled after
// the system may have reused it.
//
// A Process object is used from one thread at a time, except that ReadOutput() may run on
// another thread while the owner thread signals or waits (the read end does not change until the
// object is destroyed or moved). Failures are values: errno-style codes, false, or -1.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

struct ProcessOptions {
    std::string workingDir;     // empty: ours
    bool pipeInput = true;      // else /dev/null
    bool captureOutput = true;  // stdout + stderr into one pipe; else /dev/null
    // Changes to our environment for the child: a value sets the variable, none removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // What the child gets when the thread that started it ends. A program that can finish its
    // work on SIGTERM is given that; one that may ignore it is killed. 0: nothing (a program
    // meant to outlive us, see Release).
    int deathSignal = SIGKILL;
};

class Process {
  public:
    // ReadOutput() results besides a byte count.
    static constexpr long kOutputEnd = 0;      // every writer closed the output
    static constexpr long kReadFailed = -1;    // an error, or no output pipe
    static constexpr long kReadTimedOut = -2;  // nothing came within the time asked

    Process();
    // A child still running is killed (SIGKILL) and reaped.
    ~Process();
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;

    // Starts `program` (an absolute or relative path, not searched on $PATH) with `args` as
    // argv[1..]; argv[0] is `program`. Returns once the child has exec'd: 0, or the errno of the
    // failure (pipe creation, fork, chdir or exec in the child: a missing program gives ENOENT).
    // A child this object still owns is killed first. On failure `*this` is left empty.
    int Start(const std::string& program, const std::vector<std::string>& args,
              const ProcessOptions& options = {});

    bool IsStarted() const;
    pid_t Pid() const;

    // Writes all of `data` to the child's standard input. False when there is no input pipe or the
    // child closed it (EPIPE never raises SIGPIPE in this process).
    bool WriteInput(std::string_view data);
    void CloseInput() { in_.Reset(); }

    // Blocks until output is available, then reads up to `size` bytes: the bytes read, kOutputEnd
    // or kReadFailed. With `timeoutMs` >= 0 it waits at most that long and returns kReadTimedOut
    // when nothing came.
    long ReadOutput(char* buffer, size_t size, int timeoutMs = -1) const;

    // Sends `signal` to a child that has not been reaped. False otherwise.
    bool Signal(int signal);

    // Reaps the child if it has ended; true while it runs.
    bool IsRunning();

    // Waits up to `timeoutMs` (negative: no limit) for the child to end and reaps it. True when it
    // has ended (now or earlier).
    bool Wait(int timeoutMs);

    // SIGKILL and reap.
    void Kill();

    // Stops owning the child without ending it: the registry keeps it, reaps it when it ends (on
    // a later Start) and kills it at exit. The pipes are closed.
    void Detach();
    // Lets the child go for good: it is not killed at our exit (started with deathSignal 0, it
    // outlives us), and is reaped on a later Start if it ends while we run. The pipes are
    // closed. For a program handed work that must go on without us (the system's installer).
    void Release();

    // After the child ended: its exit code, 128 + the signal number when a signal ended it; -1
    // while it runs or when nothing was started.
    int ExitCode() const;
    bool EndedBySignal() const { return TermSignal() != 0; }
    int TermSignal() const;

    // Kills and reaps every registered child. Runs at exit; callable earlier (e.g. on a fatal
    // error path).
    static void KillAll();

  private:
    // One started child; killed and reaped when it goes while still running.
    struct Child;
    struct ChildEnd {
        void operator()(Child* child) const;
    };

    UniqueFd in_;   // the child's standard input, our end
    UniqueFd out_;  // its standard output and error, our end
    // Declared last, so a running child is ended before its pipes close.
    std::unique_ptr<Child, ChildEnd> child_;
};

// write() of all `size` bytes to `fd` without SIGPIPE: the signal is blocked for the calling
// thread while writing and a SIGPIPE caused by the write is consumed. Returns the bytes written
// (less than `size` only on error, or when `fd` is non-blocking and full) or -1 with errno set
// (EPIPE when the reader is gone).
// With `lendPages` and a pipe `fd`, the pages themselves go into the pipe (vmsplice) instead of a
// copy of them: the caller must leave them unchanged until the reader has read past them.
long WriteNoSigpipe(int fd, const void* data, size_t size, bool lendPages = false);

}  // namespace platform
