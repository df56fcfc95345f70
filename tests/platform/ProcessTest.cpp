#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const platform::Process& p) {
    std::string out;
    char buf[4096];
    long n;
    while ((n = p.ReadOutput(buf, sizeof buf, 10000)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST(ProcessTest, ArgumentsReachTheChildExactly) {
    const std::vector<std::string> args = {"[%s]\n", "plain",      "with blank",
                                           "",       "\"quoted\"", "back\\slash",
                                           "it's",   "录屏 文件",  "$HOME;*"};
    platform::Process p;
    ASSERT_EQ(p.Start("/usr/bin/printf", args), 0);
    std::string expected;
    for (size_t i = 1; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
    EXPECT_EQ(ReadAll(p), expected);
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_EQ(p.ExitCode(), 0);
}

TEST(ProcessTest, StandardInputAndOneOutputPipeForBothStreams) {
    platform::Process p;
    ASSERT_EQ(p.Start("/bin/sh", {"-c", "read line; echo \"out:$line\"; echo err:$line >&2"}), 0);
    ASSERT_TRUE(p.WriteInput("hello\n"));
    EXPECT_EQ(ReadAll(p), "out:hello\nerr:hello\n");
    ASSERT_TRUE(p.Wait(10000));
}

TEST(ProcessTest, RunsInTheWorkingFolder) {
    platform::Process p;
    platform::ProcessOptions options;
    options.workingDir = fs::temp_directory_path().string();
    ASSERT_EQ(p.Start("/bin/pwd", {"-P"}, options), 0);
    EXPECT_EQ(ReadAll(p), fs::canonical(options.workingDir).string() + "\n");
}

TEST(ProcessTest, StartFailuresAreValues) {
    const fs::path dir = fs::temp_directory_path() / ("capvane-proc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string notExecutable = (dir / "data").string();
    const std::string notAProgram = (dir / "garbage").string();
    for (const std::string& f : {notExecutable, notAProgram}) {
        int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(fd, "\x01\x02\x03\x04", 4), 4);
        ::close(fd);
    }
    fs::permissions(notAProgram, fs::perms::owner_all);
    struct Case {
        std::string program;
        std::string workingDir;
        int error;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/ffmpeg", "", ENOENT},
        {notExecutable, "", EACCES},
        {notAProgram, "", ENOEXEC},
        {"/bin/true", "/nonexistent/folder", ENOENT},
        {"", "", ENOENT},
    };
    for (const Case& c : cases) {
        platform::Process p;
        platform::ProcessOptions options;
        options.workingDir = c.workingDir;
        EXPECT_EQ(p.Start(c.program, {}, options), c.error) << c.program << " in " << c.workingDir;
        EXPECT_FALSE(p.IsStarted());
        EXPECT_FALSE(p.IsRunning());
    }
    fs::remove_all(dir);
}

TEST(ProcessTest, ExitStatusSignalsAndTimedWait) {
    struct Case {
        std::vector<std::string> args;
        int signal;  // sent after start; 0: none
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{"-c", "exit 3"}, 0, 3},
        {{"-c", "exec sleep 100"}, SIGINT, 128 + SIGINT},
        {{"-c", "trap '' INT; exec sleep 100"}, SIGKILL, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        platform::Process p;
        ASSERT_EQ(p.Start("/bin/sh", c.args), 0);
        if (c.signal != 0) {
            EXPECT_FALSE(p.Wait(50));
            EXPECT_TRUE(p.IsRunning());
            EXPECT_TRUE(p.Signal(c.signal));
        }
        ASSERT_TRUE(p.Wait(10000));
        EXPECT_EQ(p.ExitCode(), c.exitCode) << c.args.back();
        EXPECT_EQ(p.EndedBySignal(), c.signal != 0);
        EXPECT_FALSE(p.Signal(SIGKILL)) << "a reaped child is never signalled";
    }
}

TEST(ProcessTest, OnlyStandardDescriptorsReachTheChild) {
    // A descriptor some library opened without close-on-exec.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    platform::Process p;
    ASSERT_EQ(p.Start("/bin/sleep", {"30"}), 0);
    // The child may hold a file of its own for a moment while it starts (its locale data), so
    // the set is read until it settles; a descriptor we leaked would stay.
    std::set<std::string> fds;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fds.clear();
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(p.Pid()) + "/fd"))
            fds.insert(e.path().filename().string());
        if (fds.size() == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
    ::close(leaky);
    p.Kill();
    EXPECT_EQ(p.TermSignal(), SIGKILL);
}

TEST(ProcessTest, DetachedChildKeepsRunningAndMoveKeepsOwnership) {
    platform::Process a;
    ASSERT_EQ(a.Start("/bin/sleep", {"30"}), 0);
    const pid_t pid = a.Pid();
    platform::Process b = std::move(a);
    EXPECT_FALSE(a.IsStarted());
    EXPECT_TRUE(b.IsRunning());
    b.Detach();
    EXPECT_EQ(::kill(pid, 0), 0);
    platform::Process::KillAll();
    EXPECT_NE(::waitpid(pid, nullptr, WNOHANG), 0) << "KillAll reaped it";
}

// Runs `parent` as a process of its own inside a subreaper, so that its orphaned child comes back
// to us: `parent` starts a child from its only thread, hands the child's pid to `report` and ends
// the process itself. Once it has ended, `check` runs in the subreaper with that pid and gives the
// exit code. Returns that code, 10-13 when a step failed, -1 when the subreaper could not run.
int AfterTheParentEnds(
    const std::function<void(const std::function<void(pid_t)>& report)>& parent,
    const std::function<int(pid_t child)>& check) {
    pid_t reaper = ::fork();
    if (reaper < 0) return -1;
    if (reaper == 0) {
        ::alarm(20);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int report[2];
        if (::pipe(report) != 0) ::_exit(10);
        const pid_t parentPid = ::fork();
        if (parentPid == 0) {
            parent([&](pid_t pid) {
                if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(12);
            });
            ::_exit(11);
        }
        pid_t child = 0;
        if (::read(report[0], &child, sizeof child) != sizeof child) ::_exit(13);
        ::waitpid(parentPid, nullptr, 0);
        ::_exit(check(child));
    }
    int status = 0;
    if (::waitpid(reaper, &status, 0) != reaper || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The parent ends by _exit (no atexit handlers) or by exit. 0 when the child ended as expected:
// ended by the death signal asked for and orphaned after an _exit; killed and reaped by its
// parent's exit handler after an exit.
int ParentEndsWhileChildRuns(bool normalExit, int deathSignal = SIGKILL) {
    return AfterTheParentEnds(
        [&](const auto& report) {
            platform::Process p;
            platform::ProcessOptions options;
            options.deathSignal = deathSignal;
            if (p.Start("/bin/sleep", {"100"}, options) != 0) ::_exit(11);
            report(p.Pid());
            if (normalExit) std::exit(0);
            ::_exit(0);
        },
        [&](pid_t child) {
            int status = 0;
            const pid_t reaped = ::waitpid(child, &status, 0);
            if (normalExit) return reaped < 0 && errno == ECHILD ? 0 : 14;
            return reaped == child && WIFSIGNALED(status) && WTERMSIG(status) == deathSignal ? 0
                                                                                            : 15;
        });
}

TEST(ProcessTest, ChildDiesWithItsParent) {
    EXPECT_EQ(ParentEndsWhileChildRuns(false), 0) << "death signal";
    EXPECT_EQ(ParentEndsWhileChildRuns(false, SIGTERM), 0) << "a death signal it may handle";
    EXPECT_EQ(ParentEndsWhileChildRuns(true), 0) << "exit handler";
}

// A released child (the system's installer) outlives a parent that exits normally, exit handler
// and all; it is reaped by whoever inherits it.
TEST(ProcessTest, AReleasedChildOutlivesItsParent) {
    const int result = AfterTheParentEnds(
        [](const auto& report) {
            platform::Process p;
            platform::ProcessOptions options;
            options.deathSignal = 0;
            if (p.Start("/bin/sleep", {"100"}, options) != 0) ::_exit(11);
            const pid_t pid = p.Pid();
            p.Release();
            report(pid);
            std::exit(0);
        },
        [](pid_t child) {
            ::usleep(200 * 1000);  // a death signal or a kill would have come by now
            const bool alive = ::waitpid(child, nullptr, WNOHANG) == 0;
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return alive ? 0 : 14;
        });
    EXPECT_EQ(result, 0);
}

// The child's environment is ours with the changes asked for; ours stays as it was.
TEST(ProcessTest, EnvironmentChangesReachOnlyTheChild) {
    ::setenv("CAPVANE_TEST_DROPPED", "x", 1);
    platform::ProcessOptions options;
    options.environment = {{"CAPVANE_TEST_SET", "a b=c"}, {"CAPVANE_TEST_DROPPED", std::nullopt}};
    platform::Process p;
    ASSERT_EQ(p.Start("/usr/bin/env", {}, options), 0);
    const std::string env = "\n" + ReadAll(p);
    EXPECT_NE(env.find("\nCAPVANE_TEST_SET=a b=c\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("\nCAPVANE_TEST_DROPPED="), std::string::npos) << env;
    EXPECT_NE(env.find("\nPATH="), std::string::npos) << "the rest is inherited";
    EXPECT_STREQ(std::getenv("CAPVANE_TEST_DROPPED"), "x");
    EXPECT_EQ(std::getenv("CAPVANE_TEST_SET"), nullptr);
    ::unsetenv("CAPVANE_TEST_DROPPED");
}

TEST(ProcessTest, WritingToAChildThatIsGoneFailsWithoutSigpipe) {
    platform::Process p;
    ASSERT_EQ(p.Start("/bin/true", {}), 0);
    ASSERT_TRUE(p.Wait(10000));
    EXPECT_FALSE(p.WriteInput("q "));
    EXPECT_EQ(p.ExitCode(), 0);
}

}  // namespace
