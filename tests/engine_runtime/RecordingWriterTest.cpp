// The recording's file as the writer makes it from runs of the real recorder on generated
// sources, in every format offered.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MediaTools.h"
#include "SyncLog.h"
#include "engine/RecordingJournal.h"
#include "engine/RecordingWriter.h"
#include "engine/ScreenRecording.h"
#include "platform/AtomicFile.h"
#include "platform/Fifo.h"

namespace {

namespace fs = std::filesystem;
using engine::RecordingJournal;
using engine::RecordingWriter;

constexpr double kFrame = 1.0 / 30, kAudioPacket = 1152.0 / 44100;

class RecordingWriterTest : public testtools::HomeTest {
  protected:
    // One run: the recorder encodes `source` (lavfi inputs) for `seconds` into the writer, which
    // keeps it up to `cut`.
    void Run(RecordingWriter& writer, const std::vector<std::string>& source, double seconds,
             double cut) {
        platform::Fifo stream;
        ASSERT_EQ(stream.Create(home_ + "/runs", "stream"), 0);
        const std::string path = stream.Path();
        writer.StartRun(std::move(stream));
        writer.EndRunAt(cut);
        std::vector<std::string> args = {"-y", "-nostdin", "-v", "error"};
        args.insert(args.end(), source.begin(), source.end());
        args.insert(args.end(), {"-t", std::to_string(seconds), "-output_ts_offset",
                                 RecordingWriter::kStreamOffset, "-f", "nut", path});
        const auto r = testtools::RunTool("ffmpeg", args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        ASSERT_EQ(writer.FinishRun(10000), RecordingWriter::kOk);
    }
};

// Where the last packet of the streams `select` ends, in seconds (by its decoding time where it
// has no presentation time, as in AVI).
double StreamEnd(const std::string& file, const std::string& select) {
    const std::string csv =
        testtools::Probe(file, select, "packet=pts_time,dts_time,duration_time");
    double end = -1;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string pts, dts, duration;
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, duration, ',');
        const double at = std::atof((pts == "N/A" ? dts : pts).c_str());
        end = std::max(end, at + std::atof(duration.c_str()));
    }
    return end;
}

// Generated inputs and the encoders a run uses for `file`; `filter`, when given, is applied to
// the picture.
std::vector<std::string> Source(const std::string& file, bool video,
                                const std::string& filter = {}) {
    std::vector<std::string> args;
    if (video) args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30"};
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=440:r=44100"});
    if (video) {
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 "-force_key_frames", "expr:lte(n,1)"});
        if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
    }
    args.insert(args.end(), {"-ar", "44100", "-c:a", RecordingWriter::AudioEncoderFor(file)});
    return args;
}

class WriterFormatTest : public RecordingWriterTest,
                         public testing::WithParamInterface<std::pair<const char*, bool>> {};

// Three runs that each went on past their end (as a run does while its recorder finishes)
// become one file whose every stream lasts the sum of the ends, with quotes and blanks in the
// name; it decodes cleanly and is named in the journal only while it is written.
TEST_P(WriterFormatTest, RunsFollowEachOtherCutAtTheirEnds) {
    const auto [extension, video] = GetParam();
    const std::string output = home_ + "/it's a recording." + extension;
    {
        RecordingWriter writer(output, 30);
        for (double cut : {1.0, 0.8, 1.2}) Run(writer, Source(output, video), 1.4, cut);
        // Sound alone goes on where its last packet ended: within half a packet of each end.
        EXPECT_NEAR(writer.Seconds(), 3.0, video ? 1e-6 : 3 * kAudioPacket / 2);
        std::string journal;
        std::ifstream(File(RecordingJournal::kFileName)) >> journal;
        EXPECT_FALSE(journal.empty()) << "named while it is written";
        EXPECT_EQ(writer.Close(), RecordingWriter::kOk);
    }
    EXPECT_TRUE(RecordingJournal::TakeInterrupted().empty());
    const auto decode =
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");
    if (video) {
        EXPECT_NEAR(StreamEnd(output, "v:0"), 3.0, kFrame + kAudioPacket);
    }
    // Each join keeps or drops a sound packet that reaches past the end: within one either way.
    EXPECT_NEAR(StreamEnd(output, "a:0"), 3.0, 3 * kAudioPacket / 2) << extension;
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterFormatTest,
                         testing::Values(std::pair{"mp4", true}, std::pair{"mov", true},
                                         std::pair{"mkv", true}, std::pair{"flv", true},
                                         std::pair{"avi", true}, std::pair{"m4a", false},
                                         std::pair{"mp3", false}, std::pair{"aac", false},
                                         std::pair{"wav", false}),
                         [](const auto& info) { return std::string(info.param.first); });

// A run whose first frame is stale (taken long before the next, while the recorder opened its
// other inputs) begins with its second frame, the sound cut to match.
TEST_F(RecordingWriterTest, StaleFirstFrameIsLeftOut) {
    const std::string output = home_ + "/stale.mp4";
    RecordingWriter writer(output, 30);
    // Every frame but the first comes 0.3 s later.
    Run(writer, Source(output, true, "setpts='if(eq(N,0),PTS,PTS+0.3/TB)'"), 1.6, 1.5);
    EXPECT_NEAR(writer.Seconds(), 1.5 - 0.3 - kFrame, 1e-3);
    ASSERT_EQ(writer.Close(), RecordingWriter::kOk);
    EXPECT_NEAR(StreamEnd(output, "v:0"), 1.5 - 0.3 - kFrame, kFrame + kAudioPacket);
    EXPECT_NEAR(StreamEnd(output, "a:0"), 1.5 - 0.3 - kFrame, kAudioPacket);
    // Nothing of the stale frame's time is left: the picture starts with the second frame.
    EXPECT_LT(testtools::PacketTimes(output, "v:0").size(), 38u);
}

// The file is put on the disk while it is written, once a fragment, by a thread that is not the
// owner's (nor, so, one that waits for the recorder), and whole at the close: a power cut keeps
// what a crash keeps.
TEST_F(RecordingWriterTest, FileIsSyncedWhileWrittenAndWholeAtTheClose) {
    const std::string output = home_ + "/synced.mp4";
    RecordingWriter writer(output, 30);
    std::vector<std::string> source = Source(output, true);
    source.insert(source.begin(), "-re");  // as fast as a recording comes
    Run(writer, source, 2.5, 2.5);
    const auto during = testsync::SyncsOf(output);
    ASSERT_FALSE(during.empty());
    for (const auto& sync : during) EXPECT_NE(sync.thread, std::this_thread::get_id());
    ASSERT_EQ(writer.Close(), RecordingWriter::kOk);
    const auto all = testsync::SyncsOf(output);
    ASSERT_GT(all.size(), during.size());
    EXPECT_EQ(all.back().size, static_cast<off_t>(fs::file_size(output)));
}

// The paths of the journal's lines whose writer is gone, taken by this process until `taken`
// goes.
std::vector<std::string> Interrupted(std::vector<RecordingJournal::Entry>* taken = nullptr) {
    std::vector<RecordingJournal::Entry> entries = RecordingJournal::TakeInterrupted();
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.Path());
    if (taken) *taken = std::move(entries);
    return paths;
}

// A file a crash left unfinished (here cut off short) is found through the journal once its
// writer is gone, and written again complete in its place; a file whose writer lives is left.
// Lines of earlier versions name their writer's pid.
TEST_F(RecordingWriterTest, InterruptedRecordingIsFinishedInItsPlace) {
    const std::string output = home_ + "/cut off.mkv";
    {
        RecordingWriter writer(output, 30);
        Run(writer, Source(output, true), 3.0, 3.0);
        ASSERT_EQ(writer.Close(), RecordingWriter::kOk);
    }
    fs::resize_file(output, fs::file_size(output) * 6 / 10);
    // A writer that is gone (no process has that id) and one that runs (this process).
    std::ofstream(File(RecordingJournal::kFileName))
        << "999999999\t" << output << "\n"
        << ::getpid() << "\t" << home_ << "/busy.mkv\n";
    std::ofstream(home_ + "/busy.mkv") << "x";
    std::vector<RecordingJournal::Entry> taken;
    ASSERT_EQ(Interrupted(&taken), std::vector<std::string>{output});
    double seconds = 0;
    ASSERT_EQ(RecordingWriter::Recover(output, &seconds), RecordingWriter::kOk);
    RecordingJournal::Remove(taken[0]);
    EXPECT_GT(seconds, 1.0);
    EXPECT_NEAR(testtools::Duration(output), seconds, kFrame + kAudioPacket);
    const auto decode =
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.output;
    // The live writer's entry stays.
    std::string journal;
    std::getline(std::ifstream(File(RecordingJournal::kFileName)), journal);
    EXPECT_NE(journal.find("busy.mkv"), std::string::npos);
    EXPECT_TRUE(Interrupted().empty());
}

// A writer is known by the lock it holds, not by a process id that may live on without it (after
// a restart, in another pid namespace, or this very process): a writer that let go without
// finishing is found while this process, its pid, lives; one that holds on is not. The one who
// took it holds it, so nobody else takes it meanwhile; let go unfinished, it is found again.
TEST_F(RecordingWriterTest, WriterIsKnownByItsLockNotItsPid) {
    const std::string live = home_ + "/live.mkv", crashed = home_ + "/crashed.mkv";
    std::ofstream(live) << "x";
    std::ofstream(crashed) << "x";
    RecordingJournal::Entry writing = RecordingJournal::Add(live);
    ASSERT_TRUE(writing.Held());
    ASSERT_TRUE(RecordingJournal::Add(crashed).Held());  // let go at once, line kept
    std::vector<RecordingJournal::Entry> taken;
    EXPECT_EQ(Interrupted(&taken), std::vector<std::string>{crashed});
    EXPECT_TRUE(Interrupted().empty());
    taken.clear();
    EXPECT_EQ(Interrupted(&taken), std::vector<std::string>{crashed});
    RecordingJournal::Remove(taken[0]);
    RecordingJournal::Remove(writing);
    EXPECT_TRUE(Interrupted().empty());
    std::string journal;
    platform::ReadWholeFile(File(RecordingJournal::kFileName), journal);
    EXPECT_EQ(journal, "");
}

// A recovery that fails leaves the file as it was, tells so, and keeps its line, so the next
// start tries again; one that works counts the packets it left out as out of order (here a
// picture whose time repeats the one before) and ends the line.
TEST_F(RecordingWriterTest, RecoveryEndsTheLineOnlyWhenTheFileIsFinished) {
    const std::string broken = home_ + "/broken.mkv", repeated = home_ + "/repeated.mkv";
    std::ofstream(broken) << "not a recording";
    const auto made = testtools::RunTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30",
                   "-t", "1", "-c:v", "libx264", "-bf", "0", "-bsf:v",
                   "setts=dts=if(eq(N\\,10)\\,PREV_INDTS\\,DTS):"
                   "pts=if(eq(N\\,10)\\,PREV_INPTS\\,PTS)",
                   repeated});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    RecordingJournal::Add(broken);
    RecordingJournal::Add(repeated);
    engine::ScreenRecording recording(&RecordingWriter::Files);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto found = recording.RecoverInterrupted();
        ASSERT_EQ(found.size(), start == 0 ? 2u : 1u);
        EXPECT_EQ(found[0].path, broken);
        EXPECT_FALSE(found[0].finished);
        std::string text;
        platform::ReadWholeFile(broken, text);
        EXPECT_EQ(text, "not a recording");
        EXPECT_FALSE(fs::exists(RecordingJournal::RecoveringPath(broken)));
        if (start == 0) {
            EXPECT_TRUE(found[1].finished);
            EXPECT_EQ(found[1].droppedPackets, 1);
            EXPECT_EQ(testtools::PacketTimes(repeated, "v:0").size(), 29u);
        }
    }
}

}  // namespace
