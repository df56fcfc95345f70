#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "MediaTools.h"
#include "engine/SoundCapture.h"
#include "platform/Fifo.h"

namespace {

using engine::SoundCapture;

TEST(SoundPacingTest, SilenceFillsOnlyTheRealShortfall) {
    struct Case {
        int64_t clock, written, slack, silence;
    };
    const Case cases[] = {
        {.clock = 0, .written = 0, .slack = 4800, .silence = 0},  // just started
        {.clock = 4800,
         .written = 0,
         .slack = 4800,
         .silence = 0},  // late by the slack: wait for the server
        {.clock = 4801,
         .written = 0,
         .slack = 4800,
         .silence = 2401},  // later: back to half the slack
        {.clock = 48000,
         .written = 43000,
         .slack = 4800,
         .silence = 2600},  // a second in which the server sent little
        {.clock = 48000, .written = 48000, .slack = 4800, .silence = 0},  // on time
        {.clock = 48000, .written = 50000, .slack = 4800, .silence = 0},  // ahead
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundCapture::SilenceToFill(c.clock, c.written, c.slack), c.silence)
            << c.clock << " " << c.written;
}

TEST(SoundPacingTest, SoundBeyondTheClockIsDropped) {
    struct Case {
        int64_t clock, written, incoming, slack, keep;
    };
    const Case cases[] = {
        {.clock = 48000,
         .written = 47000,
         .incoming = 480,
         .slack = 4800,
         .keep = 480},  // normal delivery
        {.clock = 48000,
         .written = 52000,
         .incoming = 960,
         .slack = 4800,
         .keep = 800},  // would run ahead beyond the slack
        {.clock = 48000, .written = 60000, .incoming = 480, .slack = 4800, .keep = 0},  // far ahead
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundCapture::FramesToKeep(c.clock, c.written, c.incoming, c.slack), c.keep);
}

// Reads a FIFO on its own thread, keeping what it read.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path) {
        thread_ = std::thread([this, path] {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            char buf[65536];
            while (!stop_) {
                struct pollfd pfd {
                    fd, POLLIN, 0
                };
                if (::poll(&pfd, 1, 20) <= 0) continue;
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                data_.append(buf, static_cast<size_t>(n));
            }
            ::close(fd);
        });
    }
    ~FifoReader() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Reads on until the writer has closed the FIFO.
    void ReadToEnd() { thread_.join(); }
    int64_t Bytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int64_t>(data_.size());
    }
    // The largest sample magnitude read so far.
    int Peak() const {
        std::lock_guard<std::mutex> lock(mutex_);
        int peak = 0;
        for (size_t i = 0; i + 1 < data_.size(); i += 2) {
            int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(data_[i]) |
                                                  static_cast<uint8_t>(data_[i + 1]) << 8);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    }

  private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // guards data_
    std::string data_;
    std::thread thread_;
};

class SoundCaptureE2E : public testtools::HomeTest {
  protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no sound server";
    }
    static void SetDefaultSink(const std::string& sink) {
        ASSERT_EQ(testtools::RunTool("pactl", {"set-default-sink", sink}).exitCode, 0);
    }
};

// The track is as long as the time that passed, less the paused time.
TEST_F(SoundCaptureE2E, TrackFollowsTheClockAndPauseDropsSound) {
    SoundCapture capture;
    ASSERT_EQ(capture.Prepare(), SoundCapture::kOk);
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(), 0);
    FifoReader reader(fifo.Path());
    ASSERT_EQ(fifo.OpenWriter(10000), 0);
    const auto started = std::chrono::steady_clock::now();
    capture.Start(std::move(fifo));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    capture.SetPaused(true);
    const auto pausedAt = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto paused = std::chrono::steady_clock::now() - pausedAt;
    capture.SetPaused(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto running = std::chrono::steady_clock::now() - started - paused;
    capture.Stop();

    const double seconds = std::chrono::duration<double>(running).count();
    const double written =
        static_cast<double>(capture.SoundFrames() + capture.SilenceFrames()) / 48000.0;
    EXPECT_NEAR(written, seconds, 0.3);
    reader.ReadToEnd();
    EXPECT_NEAR(static_cast<double>(reader.Bytes()) / 4 / 48000.0, written, 0.01);
}

// A drain ends the track at the stop, in full, and then ends the FIFO: a reader that lagged
// behind still gets every frame up to the stop and then the end of its input.
TEST_F(SoundCaptureE2E, DrainCompletesTheTrackAndEndsTheInput) {
    SoundCapture capture;
    ASSERT_EQ(capture.Prepare(), SoundCapture::kOk);
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(), 0);
    const std::string path = fifo.Path();
    std::string data;
    // A reader that opens at once but only starts reading late, like a busy recorder.
    std::thread reader([&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        ::close(fd);
    });
    ASSERT_EQ(fifo.OpenWriter(10000), 0);
    const auto started = std::chrono::steady_clock::now();
    capture.Start(std::move(fifo));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double stopAt =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(capture.Drain(3000));
    reader.join();  // ends only when the FIFO was closed
    capture.Stop();
    // Exactly the frames the clock asked for up to the stop, give or take one capture turn.
    EXPECT_NEAR(static_cast<double>(data.size()) / 4 / 48000.0, stopAt, 0.03);
}

// Sound played on the new default output after a switch is what gets recorded.
TEST_F(SoundCaptureE2E, FollowsAChangeOfTheDefaultOutput) {
    const std::string tone = File("tone.wav");
    ASSERT_TRUE(testtools::MakeTone(tone, 0.5));
    SoundCapture capture;
    ASSERT_EQ(capture.Prepare(), SoundCapture::kOk);
    EXPECT_EQ(capture.CurrentSource(), "capvane_speaker.monitor");
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(), 0);
    FifoReader reader(fifo.Path());
    ASSERT_EQ(fifo.OpenWriter(10000), 0);
    capture.Start(std::move(fifo));

    SetDefaultSink("capvane_mic_feed");
    bool followed = false;
    for (int i = 0; i < 1000 && !followed; ++i) {
        followed = capture.CurrentSource() == "capvane_mic_feed.monitor";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    testtools::ToolResult played = testtools::RunTool("paplay", {"-d", "capvane_mic_feed", tone});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    capture.Stop();
    SetDefaultSink("capvane_speaker");
    EXPECT_TRUE(followed);
    EXPECT_EQ(played.exitCode, 0) << played.output;
    EXPECT_GT(reader.Peak(), 8000);
}

TEST_F(SoundCaptureE2E, NoServerIsAValueNotAHang) {
    const std::string saved = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", ("unix:" + home_ + "/none").c_str(), 1);
    SoundCapture capture;
    const int rc = capture.Prepare();
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
    EXPECT_EQ(rc, SoundCapture::kNoServer);
    EXPECT_FALSE(capture.IsPrepared());
}

// A track may begin a moment ago: it opens with what was heard since then (the capture keeps
// it), and a track ended at a moment holds exactly the sound up to there. A tone played and
// finished before the track was handed over is in it; one from before its start is not.
TEST_F(SoundCaptureE2E, TrackBeginsWithWhatWasHeardSinceItsStart) {
    const std::string tone = File("tone.wav");
    ASSERT_TRUE(testtools::MakeTone(tone, 0.2));
    SoundCapture capture;
    ASSERT_EQ(capture.Prepare(), SoundCapture::kOk);
    for (const bool since : {true, false}) {
        SCOPED_TRACE(since ? "tone after the start" : "tone before the start");
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(testtools::RunTool("paplay", {tone}).exitCode, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = std::chrono::steady_clock::now();
        // The start lies before the tone, or after it.
        const auto from = since ? before : now - std::chrono::milliseconds(50);
        platform::Fifo fifo;
        ASSERT_EQ(fifo.Create(), 0);
        FifoReader reader(fifo.Path());
        ASSERT_EQ(fifo.OpenWriter(10000), 0);
        capture.Begin(std::move(fifo), from);
        const auto end = now + std::chrono::milliseconds(100);
        std::this_thread::sleep_until(end);
        EXPECT_TRUE(capture.End(end, 5000));
        reader.ReadToEnd();
        const double expected = std::chrono::duration<double>(end - from).count();
        EXPECT_NEAR(static_cast<double>(reader.Bytes()) / 4 / 48000, expected, 0.005);
        if (since)
            EXPECT_GT(reader.Peak(), 8000);
        else
            EXPECT_LT(reader.Peak(), 100);
    }
}

}  // namespace
