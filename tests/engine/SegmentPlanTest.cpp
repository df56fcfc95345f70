// Recording in segments and joining them, with the real recorder on generated sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>

#include "EngineTestSupport.h"
#include "MediaTools.h"
#include "engine/SegmentPlan.h"

namespace {

namespace fs = std::filesystem;
using engine::SegmentPlan;
using enginetest::RunProgram;

TEST(SegmentPlanTest, NamesAndArguments) {
    SegmentPlan mp4({"-y", "-i", "x", "/v/20260101120000.mp4"});
    EXPECT_EQ(mp4.SegmentPath(0), "/v/20260101120000.mp4");
    EXPECT_EQ(mp4.SegmentPath(2), "/v/20260101120000.capvane-part3.mp4");
    EXPECT_EQ(
        mp4.SegmentArgs(1),
        (std::vector<std::string>{
            "-y", "-i", "x", "-flush_packets", "1", "-frag_duration", "1000000", "-movflags",
            "+frag_keyframe+empty_moov+default_base_moof", "/v/20260101120000.capvane-part2.mp4"}));
    EXPECT_EQ(mp4.JoinArgs("/l").back(), "/v/20260101120000.capvane-joined.mp4");

    // What a recording writes beside its output, and nothing a user would call a recording.
    for (const std::string& path :
         {mp4.SegmentPath(1), mp4.JoinedPath(), mp4.TrimmedPath(0), mp4.JoinedPath() + ".ffconcat"})
        EXPECT_TRUE(SegmentPlan::IsWorkingFile(fs::path(path).filename().string())) << path;
    for (const char* name : {"20260101120000.mp4", "a.capvane-part.mp4", "a.capvane-party2.mp4",
                             "a.capvane-cuts.mp4", "a-joined.mp4", "capvane-part2.mp4"})
        EXPECT_FALSE(SegmentPlan::IsWorkingFile(name)) << name;
    EXPECT_TRUE(SegmentPlan::IsWorkingFile("rec.capvane-part12"));

    SegmentPlan mp3({"-y", "/v/a.b/rec.mp3"});
    EXPECT_FALSE(mp3.NeedsFragments());
    EXPECT_EQ(mp3.SegmentArgs(1), (std::vector<std::string>{"-y", "/v/a.b/rec.capvane-part2.mp3"}));
    SegmentPlan bare({"-y", "/v/a.b/rec"});
    EXPECT_EQ(bare.SegmentPath(1), "/v/a.b/rec.capvane-part2");

    EXPECT_EQ(SegmentPlan::ConcatList({"/v/it's here.mp4"}),
              "ffconcat version 1.0\nfile '/v/it'\\''s here.mp4'\n");
    // Seconds are written the same in every locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(SegmentPlan::ConcatList({"/a.mp4", "/b.mp4"}, {1.5}),
              "ffconcat version 1.0\nfile '/a.mp4'\nduration 1.500000\nfile '/b.mp4'\n");
    const auto join = mp4.JoinArgs("/l", 2.25);
    EXPECT_EQ(*(std::find(join.begin(), join.end(), "-t") + 1), "2.250000");
    EXPECT_EQ(SegmentPlan::TrimArgs("/s.mp4", 0.5, "/t.mp4"),
              (std::vector<std::string>{"-y", "-nostdin", "-v", "error", "-t", "0.500000", "-i",
                                        "/s.mp4", "-map", "0", "-c", "copy", "/t.mp4"}));
    std::setlocale(LC_ALL, "C");
}

class SegmentJoinTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-seg-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// Where the last packet of the streams `select` ends, in seconds.
double StreamEnd(const std::string& file, const std::string& select) {
    const std::string csv = testtools::Probe(file, select, "packet=pts_time,duration_time");
    double end = -1;
    size_t start = 0, eol;
    while ((eol = csv.find('\n', start)) != std::string::npos) {
        const std::string line = csv.substr(start, eol - start);
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            end = std::max(end, std::atof(line.c_str()) + std::atof(line.c_str() + comma + 1));
        start = eol + 1;
    }
    return end;
}

// Three runs that each went on past their span (as a run does while its recorder catches up)
// join into a file whose every stream lasts the sum of the spans, with quotes and blanks in the
// name.
TEST_P(SegmentJoinTest, RunsJoinCutToTheirSpans) {
    const std::string output = dir_ + "/it's a recording." + GetParam();
    const bool video = std::string(GetParam()) != "mp3";
    std::vector<std::string> args = {"-y", "-nostdin", "-v", "error"};
    if (video) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30"});
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "1.4"});
    if (video)
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    args.push_back(output);
    SegmentPlan plan(args);

    const std::vector<double> spans = {1.0, 0.8, 1.2};
    std::vector<std::string> parts;
    for (int i = 0; i < 3; ++i) {
        auto run = plan.SegmentArgs(i);
        run.insert(run.begin(), "ffmpeg");
        ASSERT_EQ(RunProgram(run).status, 0);
        parts.push_back(plan.SegmentPath(i));
        if (i == 2) break;
        auto trim = SegmentPlan::TrimArgs(parts.back(), spans[i], plan.TrimmedPath(i));
        trim.insert(trim.begin(), "ffmpeg");
        ASSERT_EQ(RunProgram(trim).status, 0);
        parts.back() = plan.TrimmedPath(i);
    }
    const std::string list = dir_ + "/list.ffconcat";
    std::ofstream(list) << SegmentPlan::ConcatList(parts, spans);
    auto join = plan.JoinArgs(list, 3.0);
    join.insert(join.begin(), "ffmpeg");
    auto r = RunProgram(join);
    ASSERT_EQ(r.status, 0) << r.err;
    fs::rename(plan.JoinedPath(), output);
    // Within a frame, and an audio packet of the encoder's start-up delay.
    constexpr double kFrame = 1.0 / 30, kAudioPacket = 1152.0 / 44100;
    if (video) EXPECT_NEAR(StreamEnd(output, "v:0"), 3.0, kFrame + kAudioPacket);
    // MP3 has no edit list: each run keeps its encoder's start-up delay, a packet per run.
    const double audioSlack = video ? kAudioPacket : 4 * kAudioPacket;
    EXPECT_NEAR(StreamEnd(output, "a:0"), 3.0, audioSlack) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Formats, SegmentJoinTest, testing::Values("mp4", "flv", "mkv", "mp3"));

// A fragmented segment cut short, as after a crash, still plays up to where it was cut.
TEST_F(SegmentJoinTest, CutOffSegmentStaysPlayable) {
    SegmentPlan plan({"-y", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=30", "-t", "4", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", dir_ + "/cut.mp4"});
    auto run = plan.SegmentArgs(0);
    run.insert(run.begin(), "ffmpeg");
    ASSERT_EQ(RunProgram(run).status, 0);
    fs::resize_file(plan.output(), fs::file_size(plan.output()) * 6 / 10);
    auto frames =
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", plan.output()});
    ASSERT_EQ(frames.status, 0) << frames.err;
    EXPECT_GE(std::stoi(frames.out), 30);
}

}  // namespace
