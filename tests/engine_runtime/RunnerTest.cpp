#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "MediaTools.h"
#include "engine/CRunSoftwareUtil.h"
#include "platform/Fifo.h"

namespace {

namespace fs = std::filesystem;
using engine::CRunSoftwareUtil;

// Binary mode keeps the "\r" and "\r\n" the runner writes into its log byte for byte, so the
// comparisons below see exactly what was written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `done` for up to 30 s: the tests wait for what the child reports, never for a fixed time.
template <typename F>
bool WaitFor(F done) {
    // 3000 polls 10 ms apart make the 30 s; the extra call after the loop still counts a condition
    // that came true during the last sleep.
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Only a "time=" field with two-digit minutes and seconds is read; the hours may run past two
// digits. For example "01:02:03.45" gives 3600000 + 120000 + 3000 + 450 = 3723450, and
// "125:00:00.5" gives 450000000 + 500, the fraction being tenths, not milliseconds. N/A, a
// negative time and a one-digit minute are refused.
TEST(RunnerParseTest, ProgressTimeComesOnlyFromTimeFields) {
    struct Case {
        const char* line;
        bool ok;
        int64_t ms;
    };
    const Case cases[] = {
        {.line = "frame=   25 fps=0.0 q=-1.0 size=0kB time=00:00:01.00 bitrate=0.4kbits/s",
         .ok = true,
         .ms = 1000},
        {.line = "size=     512kB time=01:02:03.45 bitrate= 1.0kbits/s speed=1x",
         .ok = true,
         .ms = 3723450},
        {.line = "time=125:00:00.5", .ok = true, .ms = 450000000 + 500},
        {.line = "frame=    0 fps=0.0 q=0.0 size=0kB time=N/A bitrate=N/A", .ok = false, .ms = 0},
        {.line = "time=-577014:32:22.77", .ok = false, .ms = 0},
        {.line = "time=00:1:02.00", .ok = false, .ms = 0},
        {.line = "Input #0, lavfi, from 'testsrc':", .ok = false, .ms = 0},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that an accepted line whose time is never written shows as a mismatch.
        int64_t ms = -1;
        EXPECT_EQ(CRunSoftwareUtil::ParseProgressTime(c.line, &ms), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.line;
        }
    }
    // Both spellings of the read failure are recognised, whatever path or pipe name comes before
    // them.
    EXPECT_TRUE(CRunSoftwareUtil::IsIoErrorLine("pipe:: I/O error"));
    EXPECT_TRUE(CRunSoftwareUtil::IsIoErrorLine("/run/x/Mypipe: Input/output error"));
    EXPECT_FALSE(CRunSoftwareUtil::IsIoErrorLine("Invalid argument"));
}

// A progress line gets "\r\n" put in front of it, so it starts on its own line in the log. A tail
// that could still become "frame=" is kept in `carry` until the next chunk decides. In the second
// case "fra" waits and then completes to "\r\nframe=3\r". In the third, " fram" never completes
// and is let out as it is by the final call, whose last argument asks for the flush.
TEST(RunnerParseTest, ProgressLinesStartOnTheirOwnLineAcrossChunks) {
    struct Case {
        std::vector<std::string> chunks;
        std::string log;
    };
    const std::vector<Case> cases = {
        {.chunks = {"head\nframe=1\rframe=2\r"}, .log = "head\n\r\nframe=1\r\r\nframe=2\r"},
        {.chunks = {"x fra", "me=3\r"}, .log = "x \r\nframe=3\r"},
        {.chunks = {"frame", "=4", " fram"}, .log = "\r\nframe=4 fram"},
        {.chunks = {"no progress"}, .log = "no progress"},
    };
    for (const Case& c : cases) {
        std::string carry, log;
        for (const std::string& chunk : c.chunks)
            log += CRunSoftwareUtil::BreakProgressLines(chunk, carry, false);
        log += CRunSoftwareUtil::BreakProgressLines({}, carry, true);
        EXPECT_EQ(log, c.log);
    }
}

// These words are the ones the named-pipe runs write to CommandError.txt; a code with no name,
// such as -8, gives an empty string.
TEST(RunnerParseTest, FailureNames) {
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-1), "CloseProcess_E");
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-6), "CreateProcess_E");
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-7), "ConnectNamedPipe_E");
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-10), "CoCreateInstance_E");
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-12), "CreateEvent_E");
    EXPECT_STREQ(CRunSoftwareUtil::FailureName(-8), "");
}

class RunnerTest : public testtools::HomeTest {};

// The arguments come as one command string that is split the way a command line is: double quotes
// group "a b", a backslash before a quote keeps the quote, and a backslash before any other
// character stays as it is (c:\x). The child's working directory is the program home.
TEST_F(RunnerTest, CommandStringReachesTheChildInTheProgramHome) {
    CRunSoftwareUtil runner;
    engine::RunProcessRecord record;
    ASSERT_EQ(
        runner.Run("/bin/sh", R"(-c "printf '[%s]\n' \"$@\"; pwd -P" sh "a b" "q\"uote" c:\x)", 0,
                   File("out.txt"), {}, &record),
        0);
    EXPECT_GT(record.processId, 0);
    EXPECT_EQ(runner.Wait(CRunSoftwareUtil::kInfinite), 0);
    EXPECT_EQ(record.exitCode, 0);
    EXPECT_EQ(ReadFile(File("out.txt")),
              "[a b]\n[q\"uote]\n[c:\\x]\n" + fs::canonical(home_).string() + "\n");
    EXPECT_FALSE(runner.IsRunning());
}

// The log gets the raw bytes, stderr included, with progress lines broken onto their own lines.
// The callback and LastOutputLines get the same text split at "\n" and "\r" with no breaks added.
// ProgressMs keeps the last time seen, 00:01:02.25 = 62250 ms.
TEST_F(RunnerTest, OutputGivesLogProgressAndReadFailures) {
    CRunSoftwareUtil runner;
    std::vector<std::string> seen;
    runner.SetOutputCallback([&](const std::string& line) { seen.push_back(line); });
    ASSERT_EQ(
        runner.Run("/bin/sh",
                   R"(-c "printf 'start\nframe=1 time=00:00:01.50\rframe=2 time=00:01:02.25\r'; )"
                   R"(echo 'Mypipe: Input/output error' >&2")",
                   0, File("RecordingLog.txt")),
        0);
    EXPECT_EQ(runner.Wait(10000), 0);
    EXPECT_EQ(ReadFile(File("RecordingLog.txt")),
              "start\n\r\nframe=1 time=00:00:01.50\r\r\nframe=2 time=00:01:02.25\r"
              "Mypipe: Input/output error\n");
    EXPECT_EQ(runner.ProgressMs(), 62250);
    EXPECT_TRUE(runner.SawIoError());
    const std::vector<std::string> lines = {"start", "frame=1 time=00:00:01.50",
                                            "frame=2 time=00:01:02.25",
                                            "Mypipe: Input/output error"};
    EXPECT_EQ(seen, lines);
    EXPECT_EQ(runner.LastOutputLines(), lines);
}

TEST_F(RunnerTest, MissingProgramIsAnErrorValue) {
    CRunSoftwareUtil runner;
    // A program that cannot be started returns its errno value rather than one of the negative
    // failure codes. There is then no child to write to, and Wait has nothing to wait for.
    EXPECT_EQ(runner.Run("/nonexistent/ffmpeg", "-version"), ENOENT);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(runner.WriteInput("q "), -1);
    EXPECT_EQ(runner.Wait(1000), 0);
}

// The quit key arrives although the child first writes far more than a pipe holds.
TEST_F(RunnerTest, QuitKeyReachesAChildWithMuchOutput) {
    // 3,000,000 bytes of output is far more than a pipe holds, so the "q" only arrives if the
    // runner drains the output while it sends the key. Three runs on one runner show that it can
    // start again after Stop.
    CRunSoftwareUtil runner;
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(
            runner.Run("/bin/sh", R"(-c "head -c 3000000 /dev/zero | tr '\0' x; key=$(head -c 1); )"
                                  R"([ \"$key\" = q ] && exit 0; exit 1")"),
            0);
        EXPECT_EQ(runner.Stop(), 0);
        EXPECT_EQ(runner.ExitCode(), 0);
        EXPECT_FALSE(runner.WasKilled());
    }
}

// The shell ignores SIGINT, so the child does not end by itself; Stop(100) gives up after 100 ms
// and kills it. The exit code follows the shell convention of 128 plus the signal number.
TEST_F(RunnerTest, ChildIgnoringTheQuitKeyIsKilledAndReportedAsFailure) {
    CRunSoftwareUtil runner;
    engine::RunProcessRecord record;
    ASSERT_EQ(runner.Run("/bin/sh", R"(-c "trap '' INT; exec sleep 100")", 0, {}, {}, &record), 0);
    EXPECT_EQ(runner.Stop(100), CRunSoftwareUtil::kWaitTimeout);
    EXPECT_TRUE(runner.WasKilled());
    EXPECT_EQ(runner.ExitCode(), 128 + SIGKILL);
    EXPECT_EQ(record.exitCode, 128 + SIGKILL);
    EXPECT_FALSE(runner.IsRunning());
    // kill with signal 0 fails only when the process no longer exists at all, so the killed child
    // has also been reaped, not left a zombie.
    EXPECT_NE(::kill(record.processId, 0), 0);
}

// Wait(0) lets go of the child without waiting or killing: the runner no longer counts it as
// running, yet the process lives on until the test kills it.
TEST_F(RunnerTest, WaitZeroLetsTheChildGoOnAlone) {
    CRunSoftwareUtil runner;
    engine::RunProcessRecord record;
    ASSERT_EQ(runner.Run("/bin/sleep", "30", 0, File("log.txt"), {}, &record), 0);
    EXPECT_EQ(runner.Wait(0), 0);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(::kill(record.processId, 0), 0);
    ::kill(record.processId, SIGKILL);
}

// The first child blocks reading one byte of its input. A second Run must end it first, and it
// records the first child's exit code of 7 in the first child's record.
TEST_F(RunnerTest, StartingAgainFinishesTheRunningChild) {
    CRunSoftwareUtil runner;
    engine::RunProcessRecord first;
    ASSERT_EQ(runner.Run("/bin/sh", R"(-c "head -c 1 >/dev/null; exit 7")", 0, {}, {}, &first), 0);
    ASSERT_EQ(runner.Run("/bin/sh", R"(-c "exit 0")"), 0);
    EXPECT_EQ(first.exitCode, 7);
    EXPECT_EQ(runner.Wait(10000), 0);
}

// When a screen is the first input, a run's media begin with its first frame: the wall-clock
// start the recorder gives for it becomes a time on the engine's clock. A recorder that ends
// before it describes its input has no media.
TEST_F(RunnerTest, MediaStartIsTheScreensFirstFrame) {
    const std::string script = File("recorder.sh");
    std::ofstream(script)
        << "awk -v t=\"$(date +%s.%N)\" 'BEGIN {\n"
           "  printf \"  Duration: N/A, start: %.6f, bitrate: 1 kb/s\\n\", t - 0.3\n"
           "  print \"Press [q] to stop, [?] for help\" }'\n"
           "head -c 1 >/dev/null\n";
    CRunSoftwareUtil runner;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(runner.Run("/bin/sh", script + " -i :0"), 0);
    std::chrono::steady_clock::time_point start;
    ASSERT_EQ(runner.Release({}, &start), 0);
    const auto after = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    EXPECT_GT(start, before - milliseconds(350));
    EXPECT_LT(start, after - milliseconds(250));
    EXPECT_EQ(runner.Stop(), 0);

    // This child ends before it prints any description of its input. Release reports the pipe
    // failure and returns at once, with no long timeout.
    ASSERT_EQ(runner.Run("/bin/sh", R"(-c "exit 1" -i :0)"), 0);
    EXPECT_EQ(runner.Release({}, &start), CRunSoftwareUtil::kConnectNamedPipeFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::seconds(5));
    EXPECT_FALSE(runner.IsRunning());
}

// --- with the real recorder and the private sound server that scripts/test starts ---

class RunnerE2E : public testtools::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        // The E2E runs below pass an empty program, so they need the recorder found on this
        // system.
        if (platform::FfmpegPath().empty()) GTEST_SKIP() << "no ffmpeg";
    }
    bool HaveSoundServer() const { return std::getenv("PULSE_SERVER") != nullptr; }
};

TEST_F(RunnerE2E, RecorderStopsCleanlyOnTheQuitKey) {
    CRunSoftwareUtil runner;
    const std::string out = File("test source.mp4");
    ASSERT_EQ(runner.Run({},
                         "-hide_banner -f lavfi -i testsrc=size=320x240:rate=25 -c:v mpeg4 -y \"" +
                             out + "\"",
                         0, File("RecordingLog.txt")),
              0);
    // Waits for a second of reported progress, or stops early if the child has died, so a failed
    // start does not cost the full 30 s.
    ASSERT_TRUE(WaitFor([&] { return runner.ProgressMs() >= 1000 || !runner.IsChildAlive(); }));
    EXPECT_EQ(runner.Stop(), 0);
    EXPECT_FALSE(runner.WasKilled());
    EXPECT_EQ(runner.ExitCode(), 0);
    EXPECT_GE(testtools::Duration(out), 1.0);
    EXPECT_NE(ReadFile(File("RecordingLog.txt")).find("\r\nframe="), std::string::npos);
}

// Each failed start must leave no child and no FIFO directory behind. A child that ends without
// opening the FIFO returns the close-process code, yet writes the connect word to
// CommandError.txt.
TEST_F(RunnerE2E, NamedPipeFailuresLeaveNothingBehind) {
    if (!HaveSoundServer()) GTEST_SKIP() << "no sound server";
    CRunSoftwareUtil runner;
    const std::string fifo = CRunSoftwareUtil::NamedPipePath();
    struct Case {
        std::string program;
        int result;
        const char* word;
    };
    const Case cases[] = {
        {.program = "/nonexistent/ffmpeg",
         .result = CRunSoftwareUtil::kCreateProcessFailed,
         .word = "CreateProcess_E"},
        // Ends without ever opening the FIFO.
        {.program = "/bin/true",
         .result = CRunSoftwareUtil::kCloseProcessFailed,
         .word = "ConnectNamedPipe_E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runner.RunWithNamedPipe(c.program, "-i x"), c.result) << c.program;
        EXPECT_EQ(ReadFile(File("CommandError.txt")), c.word);
        EXPECT_FALSE(runner.IsRunning());
        EXPECT_FALSE(fs::exists(fs::path(fifo).parent_path()));
    }
}

TEST_F(RunnerE2E, NoSoundServerIsAnErrorValue) {
    const char* old = std::getenv("PULSE_SERVER");
    // Copied at once, since a later setenv may invalidate the string getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", ("unix:" + home_ + "/no-such-socket").c_str(), 1);
    CRunSoftwareUtil runner;
    const int rc = runner.RunWithNamedPipe({}, "-f s16le -ar 48000 -ac 2 -i x -y out.wav");
    // Restored right after the call, before any check, so a failing check never leaves the dead
    // server address for the tests that follow.
    if (old)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(rc, CRunSoftwareUtil::kNoSoundServer);
    EXPECT_EQ(ReadFile(File("CommandError.txt")), "CoCreateInstance_E");
    EXPECT_FALSE(runner.IsRunning());
}

// A tone played into the default output arrives in the recording, and the sound track is as long
// as the recording ran (not longer: silence only fills what the server did not deliver).
TEST_F(RunnerE2E, SystemSoundReachesTheRecorderThroughTheFifo) {
    if (!HaveSoundServer()) GTEST_SKIP() << "no sound server";
    const std::string tone = File("tone.wav");
    // 1.5 s of tone followed by 1 s of silence; `wall` spans from the start of the run to just
    // before Stop.
    ASSERT_TRUE(testtools::MakeTone(tone, 1.5));
    CRunSoftwareUtil runner;
    const std::string out = File("sound.wav");
    ASSERT_EQ(
        runner.RunWithNamedPipe({},
                                "-hide_banner -f s16le -ar 48000 -ac 2 -i \"" +
                                    CRunSoftwareUtil::NamedPipePath() + "\" -y \"" + out + "\"",
                                0, File("RecordingLog.txt")),
        0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(runner.IsNamedPipeMode());
    testtools::ToolResult played = testtools::RunTool("paplay", {tone});
    EXPECT_EQ(played.exitCode, 0) << played.output;
    // Some silence after the tone, so the track has a stretch the server may not deliver.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(runner.Stop(), 0);
    EXPECT_FALSE(runner.WasKilled());

    const double duration = testtools::Duration(out);
    // The ±0.5 s bound catches a track padded well past the run, or one cut well short of it.
    EXPECT_GT(duration, wall - 0.5);
    EXPECT_LT(duration, wall + 0.5);
    testtools::ToolResult volume = testtools::RunTool(
        "ffmpeg", {"-hide_banner", "-i", out, "-af", "volumedetect", "-f", "null", "-"});
    // A max_volume above -12 dB shows the tone itself reached the file, not only silence.
    EXPECT_GT(testtools::NumberAfter(volume.output, "max_volume: "), -12.0) << volume.output;
}

// A held recorder waits at its gate, loaded but with nothing opened: no output while it waits,
// however long. Released, it opens its inputs then, and the run's media begin with that.
TEST_F(RunnerE2E, HeldRecorderOpensNothingUntilReleased) {
    CRunSoftwareUtil runner;
    const std::string out = File("held.mp4");
    ASSERT_EQ(
        runner.RunHeld(
            {}, "-hide_banner -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -y \"" + out + "\""),
        0);
    EXPECT_TRUE(runner.IsHeld());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(runner.IsChildAlive());
    EXPECT_FALSE(fs::exists(out)) << "the held recorder opened its output";
    const auto released = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point start;
    ASSERT_EQ(runner.Release({}, &start), 0);
    EXPECT_FALSE(runner.IsHeld());
    // start >= released because a generated source carries no wall-clock start; the run's media
    // begin at the release.
    EXPECT_GE(start, released);  // a generated source keeps no wall-clock time: the release
    EXPECT_TRUE(runner.WaitForEnd(20000));
    EXPECT_EQ(runner.Stop(), 0);
    EXPECT_EQ(runner.ExitCode(), 0);
    EXPECT_NEAR(testtools::Duration(out), 1.0, 0.1);
}

// A held recorder that is over before its output is read still described its input: its release
// is no failure, as if it had never taken its inputs. The stand-in prints much before its
// description, and a slow reader of the lines leaves that still unread when it has ended.
TEST_F(RunnerE2E, RecorderOverBeforeItsOutputIsReadIsReleased) {
    const std::string script = File("quick-recorder.sh");
    {
        std::ofstream out(script);
        // 1500 progress lines come before the input description. The callback sleeps 1 ms for each
        // line, so the script has ended well before the runner reads the description; Release must
        // still find it there.
        out << "#!/bin/sh\n"
               "i=0; while [ $i -lt 1500 ]; do echo \"frame=$i fps=25 q=0.0 size=N/A "
               "time=00:00:00.00 bitrate=N/A speed=1x\"; i=$((i+1)); done\n"
               "echo \"Input #0, lavfi, from 'testsrc':\"\n"
               "echo \"  Duration: N/A, start: 0.000000, bitrate: N/A\"\n";
    }
    // The script is run directly as the program, so it needs its execute bit.
    fs::permissions(script, fs::perms::owner_all);
    CRunSoftwareUtil runner;
    runner.SetOutputCallback(
        [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    ASSERT_EQ(runner.RunHeld(script, "-i x"), 0);
    EXPECT_EQ(runner.Release({}, nullptr), 0);
    EXPECT_TRUE(runner.WaitForEnd(20000));
    EXPECT_EQ(runner.Stop(), 0);
    EXPECT_EQ(runner.ExitCode(), 0);
}

// The recorder's own report ("-report") goes to the program home's "Logs" and nowhere else, for
// a run held at its gate and for one started plainly; without "-report" there is none.
TEST_F(RunnerE2E, ReportGoesUnderLogs) {
    const std::string command =
        "-hide_banner -report -f lavfi -i testsrc=size=160x120:rate=25 -t 0.2 -y \"" +
        File("r.mp4") + "\"";
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "plain");
        // Cleared before each run so the count below sees only this run's report.
        fs::remove_all(File("Logs"));
        CRunSoftwareUtil runner;
        ASSERT_EQ(held ? runner.RunHeld({}, command) : runner.Run({}, command), 0);
        if (held) {
            ASSERT_EQ(runner.Release({}, nullptr), 0);
        }
        EXPECT_TRUE(runner.WaitForEnd(20000));
        EXPECT_EQ(runner.Stop(), 0);
        int reports = 0;
        for (const auto& entry : fs::directory_iterator(File("Logs"))) {
            ++reports;
            // rfind(..., 0) == 0 tests that the name begins with "ffmpeg-".
            EXPECT_EQ(entry.path().filename().string().rfind("ffmpeg-", 0), 0u);
            EXPECT_NE(ReadFile(entry.path()).find("ffmpeg started on"), std::string::npos);
        }
        EXPECT_EQ(reports, 1);
        for (const auto& entry : fs::directory_iterator(home_))
            EXPECT_NE(entry.path().extension(), ".log") << entry.path();
    }
    CRunSoftwareUtil runner;
    // This last run has no "-report", so no Logs directory may appear at all.
    fs::remove_all(File("Logs"));
    ASSERT_EQ(
        runner.RunHeld({}, "-hide_banner -f lavfi -i testsrc -t 0.2 -y \"" + File("q.mp4") + "\""),
        0);
    ASSERT_EQ(runner.Release({}, nullptr), 0);
    EXPECT_TRUE(runner.WaitForEnd(20000));
    runner.Stop();
    EXPECT_FALSE(fs::exists(File("Logs")));
}

}  // namespace
