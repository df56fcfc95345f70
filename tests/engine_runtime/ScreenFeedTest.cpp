// The engine's screen feed on the test display: what the recorder makes of its stream (colours,
// the place of the area, the pointer, the time stamps) against the recorder's own screen grab, and
// how the feed behaves when the recorder stalls or goes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "MediaTools.h"
#include "WallClockStep.h"
#include "engine/FrameConverter.h"
#include "engine/MediaClock.h"
#include "engine/RecordingWriter.h"
#include "engine/ScreenFeed.h"
#include "engine/ScreenRecording.h"
#include "engine/X11FrameSource.h"
#include "platform/Fifo.h"
#include "platform/UniqueFd.h"

namespace {

using engine::ScreenArea;
using engine::ScreenFeed;
using engine::X11FrameSource;
using testtools::RunTool;

bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr; }

std::unique_ptr<ScreenFeed> Feed(ScreenArea area, bool pointer, double rate = 30) {
    int rc = -100;
    auto source = X11FrameSource::Open("", area, pointer, &rc);
    EXPECT_EQ(rc, X11FrameSource::kOk);
    if (!source) return nullptr;
    EXPECT_TRUE(source->Shared());
    return std::make_unique<ScreenFeed>(std::move(source), rate);
}

// The first picture of `file` as RGB bytes, `width` x `height`.
std::string FirstPicture(const std::string& file) {
    return RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-frames:v", "1", "-f",
                              "rawvideo", "-pix_fmt", "rgb24", "-"})
        .output;
}

// The mean colour of the `size` x `size` block centred on (x, y) of an RGB picture.
std::vector<double> MeanColour(const std::string& rgb, int width, int x, int y, int size = 16) {
    std::vector<double> sum(3, 0);
    for (int row = y - size / 2; row < y + size / 2; ++row)
        for (int col = x - size / 2; col < x + size / 2; ++col)
            for (int k = 0; k < 3; ++k)
                sum[k] += static_cast<unsigned char>(
                    rgb[(static_cast<size_t>(row) * width + col) * 3 + k]);
    for (double& s : sum) s /= size * size;
    return sum;
}

class ScreenFeedE2E : public testtools::HomeTest {
  protected:
    void SetUp() override {
        testtools::HomeTest::SetUp();
        if (!HaveDisplay()) GTEST_SKIP() << "needs the test display (scripts/test)";
    }
    std::string Path(const std::string& name) const { return home_ + "/" + name; }

    // Starts `recorder` on a new FIFO that it reads the feed's NUT from, `output` being its
    // arguments after the input (`capture`: its output kept for the test to read); the FIFO is
    // then open for the feed to write.
    ::testing::AssertionResult RecorderOnFifo(platform::Process& recorder, platform::Fifo& fifo,
                                              const std::vector<std::string>& output,
                                              bool capture = false) {
        if (fifo.Create(home_ + "/fifo", "screen") != 0)
            return ::testing::AssertionFailure() << "no FIFO";
        std::vector<std::string> args = {"-nostdin", "-y", "-f", "nut", "-i", fifo.Path()};
        args.insert(args.end(), output.begin(), output.end());
        if (recorder.Start(platform::FindInPath("ffmpeg"), args, {.captureOutput = capture}) != 0)
            return ::testing::AssertionFailure() << "ffmpeg did not start";
        if (fifo.OpenWriter(20000, [&] { return recorder.IsRunning(); }) != 0)
            return ::testing::AssertionFailure() << "the recorder never opened the FIFO";
        return ::testing::AssertionSuccess();
    }

    // Sets the root window to vertical bars of `width` pixels in the colours (R, G, B) given,
    // from the left edge.
    bool PaintBars(const std::vector<std::vector<int>>& colours, int width) {
        std::vector<std::string> convert;
        for (const auto& c : colours) {
            char colour[32];
            std::snprintf(colour, sizeof colour, "xc:rgb(%d,%d,%d)", c[0], c[1], c[2]);
            convert.insert(convert.end(), {"-size", std::to_string(width) + "x1080", colour});
        }
        convert.insert(convert.end(), {"+append", Path("bars.png")});
        if (RunTool("convert", convert).exitCode != 0) return false;
        // Sets the root window's background; it exits with 1 even when it did (ImageMagick 6).
        RunTool("display", {"-window", "root", Path("bars.png")});
        return true;
    }
};

// Colour bars on the root window, recorded once through the feed and once by the recorder's own
// screen grab, same area and encoder: every bar comes out of the feed as close to its true colour
// as the recorder's own conversion brings it, the area is the one asked for (a shifted area would
// show other bars), the pointer is drawn as the recorder draws it, and the stream's first time is
// the moment of its first grab on the clock the sound is placed by (MediaClock).
TEST_F(ScreenFeedE2E, ColourBarsComeOutAsTheRecordersOwnGrabGivesThem) {
    const std::vector<std::vector<int>> bars = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                                {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                                {0, 0, 255},     {16, 16, 16}};
    constexpr int kBar = 240;
    ASSERT_TRUE(PaintBars(bars, kBar));
    const ScreenArea area{100, 60, 1600, 900};
    const int pointerX = 900, pointerY = 700;  // on the screen
    ASSERT_EQ(RunTool("xdotool", {"mousemove", std::to_string(pointerX), std::to_string(pointerY)})
                  .exitCode,
              0);
    const std::vector<std::string> encoder = {"-frames:v", "5",      "-c:v",    "libx264",
                                              "-crf",      "28",     "-preset", "ultrafast",
                                              "-pix_fmt",  "yuv420p"};

    // Ours: the feed into a FIFO the recorder reads.
    platform::Fifo fifo;
    std::vector<std::string> output = encoder;
    output.push_back(Path("ours.mp4"));
    platform::Process recorder;
    ASSERT_TRUE(RecorderOnFifo(recorder, fifo, output, true));
    auto feed = Feed(area, true);
    ASSERT_TRUE(feed);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(feed->Start(std::move(fifo)), ScreenFeed::kOk);
    std::string log;
    char buf[4096];
    long n;
    while ((n = recorder.ReadOutput(buf, sizeof buf, 30000)) > 0) log.append(buf, n);
    ASSERT_TRUE(recorder.Wait(30000));
    ASSERT_EQ(recorder.ExitCode(), 0) << log;
    // The recorder has what it asked for and closed its input: the feed ends by itself.
    for (int i = 0; i < 100 && feed->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(feed->Running());
    const auto start =
        engine::MediaClock::SteadyOf(std::llround(testtools::NumberAfter(log, "start: ") * 1e6));
    EXPECT_GE(start, before - std::chrono::milliseconds(10)) << log;
    EXPECT_LE(start, before + std::chrono::seconds(1)) << log;

    // Theirs: the recorder's own grab of the same area.
    std::vector<std::string> grab = {
        "-nostdin",    "-y",
        "-f",          "x11grab",
        "-draw_mouse", "1",
        "-video_size", std::to_string(area.width) + "x" + std::to_string(area.height),
        "-grab_x",     std::to_string(area.x),
        "-grab_y",     std::to_string(area.y),
        "-i",          std::getenv("DISPLAY")};
    grab.insert(grab.end(), encoder.begin(), encoder.end());
    grab.push_back(Path("theirs.mp4"));
    const auto theirs = RunTool("ffmpeg", grab);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.output;

    const std::string a = FirstPicture(Path("ours.mp4")), b = FirstPicture(Path("theirs.mp4"));
    ASSERT_EQ(a.size(), static_cast<size_t>(area.width) * area.height * 3);
    ASSERT_EQ(b.size(), a.size());
    struct Sample {
        std::vector<int> truth;
        std::vector<double> ours, theirs;
    };
    std::vector<Sample> samples;
    double tolerance = 1;  // what the recorder's own path misses by, at least one step
    for (size_t i = 0; i < bars.size(); ++i) {
        const int x = static_cast<int>(i) * kBar + kBar / 2 - area.x;
        if (x - 8 < 0 || x + 8 > area.width) continue;
        Sample s{bars[i], MeanColour(a, area.width, x, 200), MeanColour(b, area.width, x, 200)};
        for (int k = 0; k < 3; ++k)
            tolerance = std::max(tolerance, std::abs(s.theirs[k] - s.truth[k]));
        samples.push_back(s);
    }
    ASSERT_EQ(samples.size(), 7u);
    // A conversion that is right at all is within a few steps; more means the reference is off.
    ASSERT_LE(tolerance, 6);
    for (const Sample& s : samples)
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(s.ours[k] - s.truth[k]), tolerance)
                << "bar " << s.truth[0] << "," << s.truth[1] << "," << s.truth[2] << " channel "
                << k << ": ours " << s.ours[k] << ", the recorder's " << s.theirs[k];

    // The pointer: the same picture in both, and plainly there (not the bar's own colour).
    const int px = pointerX - area.x + 6, py = pointerY - area.y + 6;
    const auto oursPointer = MeanColour(a, area.width, px, py, 12);
    const auto theirsPointer = MeanColour(b, area.width, px, py, 12);
    const auto bar = MeanColour(a, area.width, px, py + 60, 12);
    double apart = 0, fromBar = 0;
    for (int k = 0; k < 3; ++k) {
        apart = std::max(apart, std::abs(oursPointer[k] - theirsPointer[k]));
        fromBar = std::max(fromBar, std::abs(oursPointer[k] - bar[k]));
    }
    EXPECT_LE(apart, 8);
    EXPECT_GE(fromBar, 30);
}

// Grey, black and white inside the recorded area reach the recorder as BT.601 limited range puts
// them: the luma of their level and both chroma values exactly at the middle (128), so they
// decode to the colours drawn, with no cast. The recorder copies the feed's planes as they are.
TEST_F(ScreenFeedE2E, NeutralColoursReachTheRecorderWithoutACast) {
    const std::vector<int> levels = {128, 0, 255};
    constexpr int kBar = 200;
    std::vector<std::vector<int>> bars;
    for (int level : levels) bars.push_back({level, level, level});
    ASSERT_TRUE(PaintBars(bars, kBar));
    const ScreenArea area{40, 40, 520, 200};
    platform::Fifo fifo;
    platform::Process recorder;
    ASSERT_TRUE(RecorderOnFifo(
        recorder, fifo,
        {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", Path("picture.yuv")}));
    auto feed = Feed(area, false);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->Start(std::move(fifo)), ScreenFeed::kOk);
    ASSERT_TRUE(recorder.Wait(30000));
    feed->Stop();
    ASSERT_EQ(recorder.ExitCode(), 0);
    std::ostringstream read;
    read << std::ifstream(Path("picture.yuv"), std::ios::binary).rdbuf();
    const std::string planes = read.str();
    const size_t luma = static_cast<size_t>(area.width) * area.height;
    ASSERT_EQ(planes.size(), luma * 3 / 2);
    const std::string rgb =
        RunTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                           std::to_string(area.width) + "x" + std::to_string(area.height), "-i",
                           Path("picture.yuv"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .output;
    ASSERT_EQ(rgb.size(), luma * 3);
    for (size_t i = 0; i < levels.size(); ++i) {
        const int level = levels[i];
        const int x = static_cast<int>(i) * kBar + kBar / 2 - area.x, y = area.height / 2;
        const auto at = [&](size_t offset) { return static_cast<unsigned char>(planes[offset]); };
        const size_t chroma = static_cast<size_t>(y / 2) * (area.width / 2) + x / 2;
        EXPECT_EQ(at(static_cast<size_t>(y) * area.width + x),
                  std::lround(16 + level * 219 / 255.0))
            << "level " << level;
        EXPECT_EQ(at(luma + chroma), 128) << "level " << level << ": U";
        EXPECT_EQ(at(luma + luma / 4 + chroma), 128) << "level " << level << ": V";
        const auto colour = MeanColour(rgb, area.width, x, y);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(colour[k] - level), 1) << "level " << level << " channel " << k;
    }
}

// A screen that stays still is sent at the frame rate all the same, and what is drawn on it
// during the recording reaches the stream.
TEST_F(ScreenFeedE2E, WhatIsDrawnDuringTheRecordingReachesIt) {
    auto paint = [&](const char* colour) {
        const std::string picture = Path(std::string(colour) + ".png");
        ASSERT_EQ(RunTool("convert", {"-size", "1920x1080", std::string("xc:") + colour, picture})
                      .exitCode,
                  0);
        RunTool("display", {"-window", "root", picture});
    };
    paint("red");
    RunTool("xdotool", {"mousemove", "1900", "1000"});
    platform::Fifo fifo;
    platform::Process recorder;
    ASSERT_TRUE(RecorderOnFifo(
        recorder, fifo,
        {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", Path("out.mp4")}));
    auto feed = Feed({0, 0, 320, 240}, true);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->Start(std::move(fifo)), ScreenFeed::kOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    paint("blue");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    feed->Stop();
    ASSERT_TRUE(recorder.Wait(30000));
    ASSERT_EQ(recorder.ExitCode(), 0);
    EXPECT_GE(feed->Count().frames, 30);
    const std::string first = FirstPicture(Path("out.mp4"));
    const std::string last =
        RunTool("ffmpeg", {"-nostdin", "-v", "error", "-sseof", "-0.2", "-i", Path("out.mp4"),
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .output;
    ASSERT_EQ(first.size(), 320u * 240 * 3);
    ASSERT_EQ(last.size(), first.size());
    const auto red = MeanColour(first, 320, 160, 120), blue = MeanColour(last, 320, 160, 120);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 40);
    EXPECT_LT(blue[0], 40);
    EXPECT_GT(blue[2], 200);
}

// The shared memory segments this process made that are still there.
int OwnSharedMemorySegments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the header
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field;) ++i;  // key, id, mode, size, creator
        if (field == std::to_string(::getpid())) ++count;
    }
    return count;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A recording of the top-left 320x240 of the test display by the engine's grab, with `sound`
// (a FIFO the command reads) when given.
std::string ScreenCommand(const std::string& out, const std::string& sound = {}) {
    std::string command =
        "-y -f x11grab -draw_mouse 0 -framerate 30 -video_size 320x240 "
        "-grab_x 0 -grab_y 0 -i " +
        std::string(std::getenv("DISPLAY"));
    if (!sound.empty()) command += " -f s16le -ar 48000 -ac 2 -i " + sound + " -shortest";
    return command + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + out;
}

// A recording whose sound cannot start lets the screen go at once: its X connection and its
// screen-sized shared memory are gone with the failed start, not kept until the next.
TEST_F(ScreenFeedE2E, AFailedSoundStartLetsTheScreenGo) {
    const int segments = OwnSharedMemorySegments(), descriptors = OpenDescriptors();
    engine::ScreenRecording recording(&engine::RecordingWriter::Files);
    const engine::SoundInput microphone{.fifoPath = Path("mic"),
                                        .source = "capvane_no_such_microphone"};
    EXPECT_LT(recording.Start(ScreenCommand(Path("out.mp4"), microphone.fifoPath),
                              Path("RecordingLog.txt"), {microphone}),
              0);
    EXPECT_FALSE(recording.IsRecording());
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The display server lets go of the segment when it has read our detach.
    for (int i = 0; i < 500 && OwnSharedMemorySegments() != segments; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OwnSharedMemorySegments(), segments);
}

// The recorder log keeps the lines of every run of a recording, each with its feed's count.
TEST_F(ScreenFeedE2E, RecorderLogKeepsEveryRun) {
    engine::ScreenRecording recording(&engine::RecordingWriter::Files);
    const std::string log = Path("RecordingLog.txt");
    std::ofstream(log) << "an earlier recording's line\n";
    ASSERT_EQ(recording.Start(ScreenCommand(Path("out.mp4")), log), 0);
    const auto recorded = [&](double seconds) {
        for (int i = 0; i < 1000 && recording.RecordedSeconds() < seconds; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    recorded(0.5);
    ASSERT_EQ(recording.Pause(), 0);
    ASSERT_EQ(recording.Resume(), 0);
    recorded(1);
    ASSERT_EQ(recording.Stop(), 0);
    std::ostringstream read;
    read << std::ifstream(log).rdbuf();
    const std::string text = read.str();
    EXPECT_EQ(text.find("an earlier recording's line"), std::string::npos) << text;
    int runs = 0, feeds = 0;
    for (size_t at = 0; (at = text.find("Input #0, nut,", at)) != std::string::npos; ++at) ++runs;
    for (size_t at = 0; (at = text.find("Screen feed: ", at)) != std::string::npos; ++at) ++feeds;
    EXPECT_EQ(runs, 2) << text;
    EXPECT_EQ(feeds, 2) << text;
}

// A step of the wall clock while the screen is recorded (set by hand, by time synchronisation)
// moves no picture: the pictures keep the pace of the steady clock the sound is placed by, so
// the stream lasts as long as the feed ran, neither a step longer nor its pictures crowded.
TEST_F(ScreenFeedE2E, AWallClockStepMovesNoPicture) {
    for (const auto step : {std::chrono::seconds(5), std::chrono::seconds(-5)}) {
        SCOPED_TRACE(step.count());
        platform::Fifo fifo;
        const std::string out = Path("stepped.nut");
        platform::Process recorder;
        ASSERT_TRUE(RecorderOnFifo(recorder, fifo, {"-c", "copy", out}));
        auto feed = Feed({0, 0, 320, 240}, false);
        ASSERT_TRUE(feed);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(feed->Start(std::move(fifo)), ScreenFeed::kOk);
        const auto pictures = [&](int64_t count) {
            for (int i = 0; i < 1000 && feed->Count().frames < count; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        pictures(10);
        testclock::StepWallClock(step);
        pictures(25);
        feed->Stop();
        const double ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        testclock::ResetWallClock();
        ASSERT_TRUE(recorder.Wait(30000));
        ASSERT_EQ(recorder.ExitCode(), 0);
        // No picture is taken before its frame interval is due, nor stamped after the feed ran.
        const auto times = testtools::PacketTimes(out, "v:0");
        ASSERT_GE(times.size(), 25u);
        EXPECT_LT(times.back() - times.front(), ran);
        EXPECT_GT(times.back() - times.front(), static_cast<double>(times.size() - 2) / 30);
    }
}

// A FIFO in `home` open for writing, with the recorder's end in `reader`: non-blocking, and
// reading nothing until the test does.
bool OpenWithIdleReader(const std::string& home, platform::Fifo* fifo, platform::UniqueFd* reader) {
    if (fifo->Create(home + "/fifo", "screen") != 0) return false;
    reader->Reset(::open(fifo->Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return reader->Valid() && fifo->OpenWriter(1000) == 0;
}

// A recorder that stops reading (an encoder that cannot keep up) holds the feed at the full FIFO:
// nothing piles up, and every frame interval that passes meanwhile is counted as dropped. Once it
// reads again the pictures flow; once it goes the grab ends.
TEST(ScreenFeed, StalledRecorderCostsCountedFramesAndNoQueue) {
    if (!HaveDisplay()) GTEST_SKIP() << "needs the test display (scripts/test)";
    testsupport::TempHome home;
    platform::Fifo fifo;
    platform::UniqueFd reader;
    ASSERT_TRUE(OpenWithIdleReader(home.Home(), &fifo, &reader));
    auto feed = Feed({}, false);  // a whole-screen picture is larger than the FIFO holds
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->Start(std::move(fifo)), ScreenFeed::kOk);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ScreenFeed::Counts stalled = feed->Count();
    EXPECT_LE(stalled.frames, 1);

    // Reading again: pictures flow at the frame rate.
    std::vector<char> sink(1 << 20);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until)
        if (::read(reader.Get(), sink.data(), sink.size()) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The stall's intervals are counted once the picture that waited went in.
    EXPECT_GE(feed->Count().dropped, 20);
    EXPECT_GE(feed->Count().frames, stalled.frames + 5);
    EXPECT_TRUE(feed->Running());

    reader.Reset();
    for (int i = 0; i < 200 && feed->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(feed->Running());
    feed->Stop();
}

// A source whose pictures are flat, dark and light in turn.
class FlatPictures : public engine::FrameSource {
  public:
    FlatPictures(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {}
    engine::ScreenPicture Grab() override {
        std::fill(pixels_.begin(), pixels_.end(), dark_ ? 0x20 : 0xe0);
        dark_ = !dark_;
        return {pixels_.data(), width_ * 4, width_, height_, false};
    }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

  private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
    bool dark_ = true;
};

// Pictures larger than the FIFO holds go into it without a copy. A reader that takes its time
// still gets every picture whole as it was made, never with the next one written over its tail.
TEST(ScreenFeed, ASlowReaderGetsEveryPictureWhole) {
    testsupport::TempHome home;
    platform::Fifo fifo;
    platform::UniqueFd reader;
    ASSERT_TRUE(OpenWithIdleReader(home.Home(), &fifo, &reader));
    const int width = 1280, height = 720;
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_GT(pictureBytes, fifo.Capacity());
    ScreenFeed feed(std::make_unique<FlatPictures>(width, height), 30);
    ASSERT_EQ(feed.Start(std::move(fifo)), ScreenFeed::kOk);

    // About a tenth of what the feed would write: 64 KiB every 5 ms, the rest once it stopped.
    std::string stream;
    std::vector<char> chunk(64 * 1024);
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (;;) {
        if (feed.Running() && std::chrono::steady_clock::now() >= stopAt) feed.Stop();
        const ssize_t n = ::read(reader.Get(), chunk.data(), chunk.size());
        if (n == 0) break;
        if (n > 0) stream.append(chunk.data(), static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string file = home.Home() + "/stream.nut";
    std::ofstream(file, std::ios::binary) << stream;
    const std::string raw = home.Home() + "/pictures.yuv";
    ASSERT_EQ(RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-c:v", "copy", "-f",
                                 "rawvideo", raw})
                  .exitCode,
              0);
    std::ostringstream read;
    read << std::ifstream(raw, std::ios::binary).rdbuf();
    const std::string pictures = read.str();
    // The stop may have cut the last picture short; the recorder drops such a one.
    const size_t count = pictures.size() / pictureBytes;
    EXPECT_GE(count, 5u);
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view picture(pictures.data() + i * pictureBytes, pictureBytes);
        const std::string_view luma = picture.substr(0, lumaBytes);
        const std::string_view chroma = picture.substr(lumaBytes);
        EXPECT_EQ(luma.find_first_not_of(luma[0]), std::string_view::npos) << "picture " << i;
        EXPECT_EQ(chroma.find_first_not_of(chroma[0]), std::string_view::npos) << "picture " << i;
        // Dark and light in turn, as made.
        if (i > 0) EXPECT_NE(luma[0], pictures[(i - 1) * pictureBytes]) << "picture " << i;
    }
}

// The area must lie on the screen; the whole screen is taken when none is given.
TEST(ScreenFeed, SourceTakesAreasOnTheScreenOnly) {
    if (!HaveDisplay()) GTEST_SKIP() << "needs the test display (scripts/test)";
    int rc = -100;
    auto whole = X11FrameSource::Open("", {}, true, &rc);
    ASSERT_TRUE(whole);
    const int w = whole->Width(), h = whole->Height();
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_NE(whole->Grab().pixels, nullptr);
    const ScreenArea outside[] = {{w - 10, 0, 20, 20}, {-1, 0, 20, 20}, {0, 0, 0, 20}};
    for (const ScreenArea& a : outside) {
        EXPECT_EQ(X11FrameSource::Open("", a, true, &rc), nullptr);
        EXPECT_EQ(rc, X11FrameSource::kOutside) << a.x << "," << a.y << " " << a.width;
    }
    EXPECT_EQ(X11FrameSource::Open(":9999", {}, true, &rc), nullptr);
    EXPECT_EQ(rc, X11FrameSource::kNoDisplay);
}

// A compositor that sends R, G, B, X is read in its own order: the converted picture is the one
// the same colours in B, G, R, X give.
TEST(FrameConverter, RgbOrderedPicturesConvertAsTheirColoursSay) {
    const int width = 64, height = 32;
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 4), rgb(bgr.size());
    for (size_t i = 0; i < bgr.size(); i += 4) {
        const uint8_t r = static_cast<uint8_t>(i * 7), g = static_cast<uint8_t>(i * 13 + 50),
                      b = static_cast<uint8_t>(255 - i * 3);
        bgr[i] = b, bgr[i + 1] = g, bgr[i + 2] = r;
        rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    }
    engine::FrameConverter fromBgr(width, height), fromRgb(width, height);
    const auto expected = fromBgr.Convert({bgr.data(), width * 4, width, height});
    engine::ScreenPicture picture{rgb.data(), width * 4, width, height};
    picture.rgbOrder = true;
    const auto converted = fromRgb.Convert(picture);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(converted.size(), expected.size());
    EXPECT_TRUE(std::equal(converted.begin(), converted.end(), expected.begin()));
}

}  // namespace
