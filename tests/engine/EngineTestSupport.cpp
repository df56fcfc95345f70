/*
 * Builds fake recorder device listings and runs child programs through posix_spawnp, with no shell
 * in between. RunProgram starts a child, waits for it and collects its output. StartProgram and
 * WaitProgram split starting from waiting, so a test can talk to the child through the descriptors
 * it passes in while the child runs.
 */
#include "EngineTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace enginetest {

// Lines end in CRLF, with the video header and names before the audio ones. The counter n runs
// across both lists, so every alternative name differs: one video and two audio names get 1, 2 and
// 3.
std::string Listing(const std::vector<std::string>& video, const std::vector<std::string>& audio) {
    std::string text =
        "[dshow @ 000001e4] DirectShow video devices (some may be both video and "
        "audio devices)\r\n";
    int n = 0;
    for (const auto& name : video)
        text += "[dshow @ 000001e4]  \"" + name +
                "\"\r\n[dshow @ 000001e4]     Alternative name "
                "\"@device_pnp_\\\\?\\usb#vid_" +
                std::to_string(++n) + "\"\r\n";
    text += "[dshow @ 000001e4] DirectShow audio devices\r\n";
    for (const auto& name : audio)
        text += "[dshow @ 000001e4]  \"" + name +
                "\"\r\n[dshow @ 000001e4]     Alternative name "
                "\"@device_cm_{33D9A762}\\wave_{" +
                std::to_string(++n) + "}\"\r\n";
    return text + "dummy: Immediate exit requested\r\n";
}

// Standard input is /dev/null so the child cannot block waiting for input. Output goes to
// temporary files rather than pipes, so a child that writes a lot cannot fill a pipe and stall
// while this function waits.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    RunResult result;
    char outTmpl[] = "/tmp/capvane-run-out-XXXXXX";
    char errTmpl[] = "/tmp/capvane-run-err-XXXXXX";
    int outFd = ::mkstemp(outTmpl), errFd = ::mkstemp(errTmpl);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The working directory changes only when cwd is given. Otherwise the child inherits this
    // process's directory.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // If the spawn fails, status stays -1, but both files are still read, and they come back
    // empty.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal reports -1 rather than an exit code.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    // Reads each file only after its descriptor is closed, then deletes the file.
    auto slurp = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::filesystem::remove(path);
        return s.str();
    };
    result.out = slurp(outTmpl);
    result.err = slurp(errTmpl);
    return result;
}

// A descriptor of -1 leaves the child with the parent's own standard input or output.
int StartProgram(const std::vector<std::string>& argv, int stdinFd, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitProgram(int pid) {
    int status = 0;
    // A waitpid error, or any pid other than the one asked for, gives -1.
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CAPVANE_BIN_DIR is a build-time path to the directory that holds the built Probex binary.
std::string ProbexPath() { return std::string(CAPVANE_BIN_DIR) + "/Probex"; }

}  // namespace enginetest
