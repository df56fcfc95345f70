// Recording in segments and joining them, with the real recorder on generated sources.

#include <gtest/gtest.h>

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
    EXPECT_EQ(mp4.SegmentArgs(1),
              (std::vector<std::string>{"-y", "-i", "x", "-movflags",
                                        "+frag_keyframe+empty_moov+default_base_moof",
                                        "/v/20260101120000.capvane-part2.mp4"}));
    EXPECT_EQ(mp4.JoinArgs("/l").back(), "/v/20260101120000.capvane-joined.mp4");

    SegmentPlan mp3({"-y", "/v/a.b/rec.mp3"});
    EXPECT_FALSE(mp3.NeedsFragments());
    EXPECT_EQ(mp3.SegmentArgs(1), (std::vector<std::string>{"-y", "/v/a.b/rec.capvane-part2.mp3"}));
    SegmentPlan bare({"-y", "/v/a.b/rec"});
    EXPECT_EQ(bare.SegmentPath(1), "/v/a.b/rec.capvane-part2");

    EXPECT_EQ(SegmentPlan::ConcatList({"/v/it's here.mp4"}),
              "ffconcat version 1.0\nfile '/v/it'\\''s here.mp4'\n");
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

// Three one-second runs join into one file of three seconds, with quotes and blanks in the name.
TEST_P(SegmentJoinTest, ThreeRunsJoinLosslessly) {
    const std::string output = dir_ + "/it's a recording." + GetParam();
    const bool video = std::string(GetParam()) != "mp3";
    std::vector<std::string> args = {"-y", "-nostdin", "-v", "error"};
    if (video) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30"});
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:r=44100", "-t", "1"});
    if (video)
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    args.push_back(output);
    SegmentPlan plan(args);

    std::vector<std::string> segments;
    for (int i = 0; i < 3; ++i) {
        auto run = plan.SegmentArgs(i);
        run.insert(run.begin(), "ffmpeg");
        ASSERT_EQ(RunProgram(run).status, 0);
        segments.push_back(plan.SegmentPath(i));
        EXPECT_NEAR(testtools::Duration(segments.back()), 1.0, 0.1);
    }
    const std::string list = dir_ + "/list.ffconcat";
    std::ofstream(list) << SegmentPlan::ConcatList(segments);
    auto join = plan.JoinArgs(list);
    join.insert(join.begin(), "ffmpeg");
    auto r = RunProgram(join);
    ASSERT_EQ(r.status, 0) << r.err;
    fs::rename(plan.JoinedPath(), output);
    EXPECT_NEAR(testtools::Duration(output), 3.0, 0.15);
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
