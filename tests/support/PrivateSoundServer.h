#pragma once
// A sound server of one test's own, which the test may kill, start again and give new devices
// without disturbing the suite's shared server or the tests running beside it. Speakers (a null
// sink) always; a microphone only when asked for. While it lives PULSE_SERVER names it (the
// suite's value comes back with the object's end), so the engine in this process and the
// programs the test starts use it.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "WaitFor.h"

namespace testsupport {

class PrivateSoundServer {
  public:
    explicit PrivateSoundServer(bool microphone) : microphone_(microphone) {
        char tmpl[] = "/tmp/capvane-pulse-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        if (const char* old = ::getenv("PULSE_SERVER")) oldServer_ = old;
        ::setenv("PULSE_SERVER", Address().c_str(), 1);
        Start();
    }
    ~PrivateSoundServer() {
        Kill();
        if (oldServer_.empty())
            ::unsetenv("PULSE_SERVER");
        else
            ::setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    std::string Address() const { return "unix:" + dir_ + "/native"; }

    // Starts the server (again) at the same address; true once it answers.
    bool Start() {
        const std::string home = dir_ + "/home", runtime = dir_ + "/runtime";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime + "/pulse");
        std::vector<std::string> args = {
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disable-shm=yes", "--log-target=file:" + dir_ + "/pulse.log",
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/native",
            "-L", "module-null-sink sink_name=private_speaker",
            "-L", "module-always-sink"};
        if (microphone_) {
            args.insert(args.end(), {"-L", "module-null-sink sink_name=private_mic_feed", "-L",
                                     "module-remap-source master=private_mic_feed.monitor "
                                     "source_name=private_mic"});
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return WaitFor([this] { return Pactl("info"); });
    }
    // Ends the server at once, as a crash would.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        std::error_code ec;
        std::filesystem::remove(dir_ + "/native", ec);
    }
    // `pactl ARGS` against this server; true when it succeeded.
    bool Pactl(const std::string& args) const {
        const std::string command =
            "PULSE_SERVER='" + Address() + "' pactl " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // How often `pactl list WHAT` (clients, source-outputs, ...) mentions `text`.
    int Mentions(const std::string& what, const std::string& text) const {
        const std::string command = "PULSE_SERVER='" + Address() + "' pactl list " + what;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return 0;
        std::string out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        ::pclose(pipe);
        int count = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++count;
        return count;
    }

  private:
    bool microphone_;
    std::string dir_, oldServer_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
