#pragma once
// Shared pieces of the engine tests: a device listing builder, a temporary program home and a
// way to run a program from an argv and collect its output.

#include <string>
#include <vector>

#include "TempHome.h"

namespace enginetest {

// A recorder device listing with the given video and audio device names, in the layout the
// recorder prints (headers, quoted names, alternative names).
std::string Listing(const std::vector<std::string>& video, const std::vector<std::string>& audio);

// CAPVANE_HOME in a fresh folder for the lifetime of the object; Home() names it.
using TempHome = testsupport::TempHome;

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv[0] (looked up on PATH) with the arguments, no shell, in `cwd` when given, and waits
// for it.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "");

// Starts argv[0] (looked up on PATH) without waiting; `stdinFd`/`stdoutFd` replace the child's
// standard input/output when not -1. Returns the pid, or -1.
int StartProgram(const std::vector<std::string>& argv, int stdinFd = -1, int stdoutFd = -1);
// Waits for a child of StartProgram: its exit status, or -1 when it did not exit normally.
int WaitProgram(int pid);

std::string ProbexPath();

}  // namespace enginetest
