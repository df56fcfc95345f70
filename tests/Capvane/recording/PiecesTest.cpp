// The recorder's small pieces on their own: elapsed time, output names, the progress text and
// the named events.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppTestSupport.h"
#include "recording/ElapsedClock.h"
#include "recording/EngineHost.h"
#include "recording/RecordingPaths.h"
#include "recording/ThreadPipes.h"
#include "schedule/AutoResetEvent.h"

namespace {

using namespace std::chrono_literals;
using Clock = ElapsedClock::Clock;

// Elapsed time counts only the running spans, from Start up to the given instant, and Stop clears
// it.
TEST(ElapsedClockTest, LeavesPausedSpansOutAndNeverWraps) {
    const Clock::time_point t0{};
    ElapsedClock clock;
    // Before Start the clock reads zero whatever instant it is asked about.
    EXPECT_EQ(clock.ElapsedMs(t0 + 5s), 0);
    clock.Start(t0);
    clock.Pause(t0 + 10s);
    EXPECT_EQ(clock.ElapsedMs(t0 + 40s), 10000);  // frozen while paused
    clock.Resume(t0 + 40s);
    clock.Pause(t0 + 45s);
    clock.Pause(t0 + 50s);  // a second pause changes nothing
    clock.Resume(t0 + 60s);
    // The running spans 0–10 s, 40–45 s and 60–61 s add up to 16 s. Reading at 45 s plus 60 days
    // gives the 15 s before the last resume plus the time since the resume at 60 s, exactly 60
    // days.
    EXPECT_EQ(clock.ElapsedMs(t0 + 61s), 16000);
    // Beyond the 49.7 days a 32-bit millisecond count holds.
    EXPECT_EQ(clock.ElapsedMs(t0 + 45s + 24h * 60), 60LL * 24 * 3600 * 1000);
    // After Stop the clock reads zero again.
    clock.Stop();
    EXPECT_EQ(clock.ElapsedMs(t0 + 70s), 0);
}

// The name is the local time as year, month, day, hour, minute and second, then the format as the
// extension.
TEST(RecordingPathsTest, NamesAreTheLocalTimeAndTheFormat) {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 5;
    t.tm_min = 6;
    t.tm_sec = 7;
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 2 give 2021 and March. An empty
    // format falls back to mp4, and a serial above 1 is added as "-N".
    const struct {
        std::string format;
        int serial;
        std::string name;
    } cases[] = {{.format = "mp4", .serial = 1, .name = "20210304050607.mp4"},
                 {.format = "", .serial = 1, .name = "20210304050607.mp4"},
                 {.format = "mp3", .serial = 1, .name = "20210304050607.mp3"},
                 {.format = "mkv", .serial = 3, .name = "20210304050607-3.mkv"}};
    for (const auto& c : cases) EXPECT_EQ(RecordingPaths::FileName(t, c.format, c.serial), c.name);
}

class RecordingPathsFolderTest : public apptest::TempHomeTest {};

TEST_F(RecordingPathsFolderTest, MakesTheFolderAndNeverHandsOutANameTwice) {
    std::tm t{};
    // Year 124 with month 0 and day 1 gives 20240101000000. The folder does not exist yet and is
    // made by the first call.
    t.tm_year = 124;
    t.tm_mday = 1;
    const std::string folder = root_ + "/new/recordings";
    const std::string first = RecordingPaths::NewOutputPath(folder, "mp4", t);
    const std::string second = RecordingPaths::NewOutputPath(folder, "mp4", t);
    EXPECT_EQ(first, folder + "/20240101000000.mp4");
    // The first name is already handed out, so the same second gets serial 2.
    EXPECT_EQ(second, folder + "/20240101000000-2.mp4");
    // The unused path is removed only while it holds nothing.
    RecordingPaths::ReleaseUnused(first);
    EXPECT_FALSE(std::filesystem::exists(first));
    std::ofstream(second) << "data";
    RecordingPaths::ReleaseUnused(second);  // holds a recording: kept
    EXPECT_TRUE(std::filesystem::exists(second));
    // A folder that cannot be made (a file is in the way) gives no path.
    std::ofstream(root_ + "/blocked") << "x";
    EXPECT_EQ(RecordingPaths::NewOutputPath(root_ + "/blocked/sub", "mp4", t), "");
}

TEST_F(RecordingPathsFolderTest, WritableFolderGetsTheMarkerFile) {
    // A writable folder gets a marker file whose text is "log"; a folder that does not exist gives
    // false.
    EXPECT_TRUE(RecordingPaths::CheckWritable(root_));
    std::ifstream marker(root_ + "/tmplogs.log");
    std::string text;
    marker >> text;
    EXPECT_EQ(text, "log");
    EXPECT_FALSE(RecordingPaths::CheckWritable(root_ + "/missing"));
}

// The text after the last "time=" up to the next blank, even if it is cut short. A line with no
// "time=", or nothing after it, gives an empty string.
TEST(ThreadPipesTest, TimeTextIsTheLatestReportUpToTheBlank) {
    const struct {
        std::string line, time;
    } cases[] = {
        {"frame=  10 fps=0.0 q=0.0 size=0kB time=00:01:05.36 bitrate=N/A", "00:01:05.36"},
        {"size= 1kB time=00:00:01.00 x time=00:00:02.50 bitrate=1", "00:00:02.50"},
        {"frame=1 time=00:00:0", "00:00:0"},  // fewer bytes than a whole time
        {"frame=1 time=", ""},
        {"Press [q] to stop", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ThreadPipes::TimeText(c.line), c.time) << c.line;
}

TEST(AutoResetEventTest, SetLetsOneThroughAndAPulseWithoutWaiterIsLost) {
    AutoResetEvent event;
    // No one waits yet, so this pulse wakes nothing and leaves the event unset.
    event.Pulse();
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));  // reset by the one it let through

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(5000); });
    // The waiter may not be waiting yet when a pulse comes, and that pulse is lost. So pulses
    // repeat every 5 ms until the waiter reports it woke.
    while (!woke) {
        event.Pulse();
        std::this_thread::sleep_for(5ms);
        if (woke) break;
    }
    waiter.join();
    EXPECT_TRUE(woke);
    // Named gives the same event object for the same name on every call.
    EXPECT_EQ(&AutoResetEvent::Named("playfinishschedule"),
              &AutoResetEvent::Named("playfinishschedule"));
}

TEST(EngineHostTest, MakesTheEngineOnceBegunAndNeverWhenItGoesFirst) {
    std::atomic<int> made{0};
    auto factory = apptest::DevicelessEngine();
    auto counted = [&] {
        ++made;
        return factory();
    };
    std::atomic<bool> ran{false};
    {
        // With kLater, the factory is not called and posted work waits until BeginNow.
        EngineHost host(counted, EngineHost::Begin::kLater);
        host.Post([&](engine::RecordingSetting&) { ran = true; });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(made, 0);
        EXPECT_FALSE(ran);
        host.BeginNow();
        // Polls for up to 500 × 2 ms, about one second, for the posted work to run.
        for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(2ms);
        EXPECT_TRUE(ran);
        EXPECT_EQ(made, 1);
    }
    {
        // Gone before it began: nothing made, nothing run.
        EngineHost host(counted, EngineHost::Begin::kLater);
        ran = false;
        host.Post([&](engine::RecordingSetting&) { ran = true; });
    }
    // A host destroyed before it began never calls the factory and drops the work posted to it.
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(ran);
    // Whoever waits for the engine begins it.
    EngineHost host(counted, EngineHost::Begin::kLater);
    // Call begins the engine itself and hands back the value the work returns.
    EXPECT_EQ(host.Call([](engine::RecordingSetting&) { return 7; }), 7);
    EXPECT_TRUE(host.Begun());
}

}  // namespace
