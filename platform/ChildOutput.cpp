/*
 * Runs a command string to its end. The first word is looked up on the search path and the rest
 * become arguments. The output is kept up to a limit, copied to a descriptor, or left uncaptured,
 * and the exit status is then collected.
 */
#include "ChildOutput.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "CommandLine.h"
#include "Paths.h"
#include "Process.h"

namespace platform {

ChildOutcome RunChild(const std::string& commandLine, bool collect, std::size_t maxBytes,
                      int outputFd) {
    ChildOutcome outcome;
    std::vector<std::string> args = SplitCommandLine(commandLine);
    // An empty command or a program not found returns status NotStarted with exit code -1.
    if (args.empty()) return outcome;
    const std::string program = FindInPath(args[0]);
    if (program.empty()) return outcome;
    args.erase(args.begin());

    ProcessOptions options;
    options.pipeInput = false;
    options.captureOutput = collect || outputFd >= 0;
    Process child;
    if (child.Start(program, args, options) != 0) return outcome;
    if (options.captureOutput) {
        // Read while it runs: a child that writes more than a pipe holds would block otherwise.
        char buffer[4096];
        long n;
        while ((n = child.ReadOutput(buffer, sizeof buffer)) > 0) {
            const std::string_view chunk(buffer, static_cast<size_t>(n));
            if (collect) {
                // Once maxBytes are kept, later chunks are still read and dropped, so the child
                // never stalls on a full pipe. With maxBytes 10 and 8 kept, a 4-byte chunk adds
                // only 2.
                const size_t room = maxBytes - std::min(maxBytes, outcome.output.size());
                outcome.output.append(chunk.substr(0, room));
            } else {
                WriteAll(outputFd, chunk);
            }
        }
    }
    // Without an exit status, exitCode stays -1.
    if (!child.Wait(-1)) {
        outcome.status = ChildOutcome::Status::NoExitStatus;
        return outcome;
    }
    outcome.status = ChildOutcome::Status::Exited;
    outcome.exitCode = child.ExitCode();
    return outcome;
}

}  // namespace platform
