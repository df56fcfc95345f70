#pragma once
// Programs a test starts as a user would (fork and exec with the test's environment, no
// arguments) and waits for. Whatever is still running when the object goes is killed and reaped.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

class StartedPrograms {
  public:
    StartedPrograms() = default;
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;
    ~StartedPrograms() { KillAll(); }

    pid_t Start(const std::string& program) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        running_.push_back(pid);
        return pid;
    }
    // The exit status (128 + the signal for one that a signal ended), or -1 when it did not end
    // within `ms`.
    int WaitExit(pid_t pid, int ms) {
        for (int waited = 0; waited <= ms; waited += 20) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20000);
        }
        return -1;
    }
    void KillAll() {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        running_.clear();
    }

  private:
    std::vector<pid_t> running_;
};

// The recorder's own ffmpeg processes (their ids): each reads and writes in the program's
// runtime folder "capvane-<pid>".
inline std::vector<std::string> RecordersOf(pid_t program) {
    std::vector<std::string> found;
    const std::string mark = "/capvane-" + std::to_string(program) + "/";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream comm(entry.path() / "comm"), cmdline(entry.path() / "cmdline");
        std::string name;
        if (!std::getline(comm, name) || name != "ffmpeg") continue;
        const std::string args((std::istreambuf_iterator<char>(cmdline)), {});
        if (args.find(mark) != std::string::npos) found.push_back(entry.path().filename());
    }
    return found;
}

}  // namespace testsupport
