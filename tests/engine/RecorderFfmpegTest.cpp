// The command strings as the real recorder program reads them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/RecorderCommand.h"
#include "platform/CommandLine.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;
using engine::Dialect;
using engine::RecorderCommand;
using enginetest::RunProgram;

// Owns a fresh directory under /tmp for one test and deletes it with everything in it when the
// test ends. operator/ appends "/name" to the path, so `dir / ""` gives the directory with a
// trailing slash.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/capvane-ff-XXXXXX";
        // mkdtemp fills in the XXXXXX of the local buffer itself, so the result is copied into
        // path_ before tmpl goes out of scope.
        path_ = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The md5 of the one frame a graph makes of a black input.
std::string RenderMd5(const std::string& graph) {
    // Renders exactly one frame: 0.04 s at 25 fps is one frame of a 1280x64 black picture. The md5
    // muxer prints a hash of the frame taken from label [vout], so two graphs give the same result
    // only when their pixels match.
    auto r = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "color=c=black:s=1280x64:r=25:d=0.04", "-filter_complex", graph, "-map",
                         "[vout]", "-frames:v", "1", "-f", "md5", "-"});
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a value.
    EXPECT_EQ(r.status, 0) << r.err << "\n" << graph;
    return r.out;
}

// A watermark text reaches drawtext as literal text: the picture equals the one drawn from the
// same text read from a file with expansion off.
TEST(RecorderFfmpegTest, WatermarkTextIsShownLiterally) {
    TempDir dir;
    // Each text holds characters that ffmpeg filtergraph syntax or drawtext give a meaning to: %
    // expansion, ':' and '=' between options, quotes, backslash escapes, [labels], and ';' or ','
    // between chains. Trailing backslashes and leading blanks are included too.
    const std::string texts[] = {"ABC", "50% off", "a:b=c", "it's", R"(back\slash)", "[x];y,z",
                                 R"("q")", "%{pts}", R"(a\'b%%)", R"(end\)",
                                 // Found by fuzzing: blanks at either end were dropped.
                                 "  lead", "\ttab"};
    for (Dialect dialect : {Dialect::Windows, Dialect::Linux}) {
        for (const std::string& text : texts) {
            engine::FilterInputs in;
            in.video = true;
            in.watermark = engine::WatermarkKind::Text;
            in.watermarkText = text;
            // The reference below draws at x=0:y=0, so the pictures can only match if corner 0
            // puts the text there as well.
            ASSERT_TRUE(RecorderCommand::WatermarkPosition(in.watermark, 0, text, in.x, in.y));
            // The recorder's filter text is split the way a shell-like command line is split. The
            // graph itself is argv[1], and [vout] is the label that RenderMd5 maps.
            const auto argv = platform::SplitCommandLine(RecorderCommand(dialect).Filter(in));
            ASSERT_EQ(argv.size(), 4u) << text;
            ASSERT_EQ(argv[0], "-filter_complex");
            ASSERT_EQ(argv[3], "[vout]");

            const std::string file = dir / "text.txt";
            // Written in binary so the bytes stay exactly as given. The temporary stream closes at
            // the end of the statement, before ffmpeg reads the file.
            std::ofstream(file, std::ios::binary) << text;
            // The reference avoids quoting the text at all: it reads the text from a file, and
            // expansion=none keeps sequences such as %{pts} literal. It is therefore the picture
            // that correct escaping must reproduce.
            const std::string reference = "drawtext=x=0:y=0:textfile=" + file +
                                          ":expansion=none:fontsize=48:fontcolor=yellow:"
                                          "shadowy=2[vout]";
            EXPECT_EQ(RenderMd5(argv[1]), RenderMd5(reference)) << text << "\n" << argv[1];
        }
    }
}

// Found by fuzzing: the recorder dropped a byte that is not UTF-8 together with the characters
// after it; each such byte is shown as U+FFFD and the rest of the text stays.
TEST(RecorderFfmpegTest, WatermarkTextThatIsNotUtf8KeepsItsOtherCharacters) {
    TempDir dir;
    engine::FilterInputs in;
    in.video = true;
    in.watermark = engine::WatermarkKind::Text;
    in.watermarkText =
        "A \xff\xff\xff"
        "100%";
    ASSERT_TRUE(RecorderCommand::WatermarkPosition(in.watermark, 0, in.watermarkText, in.x, in.y));
    const auto argv = platform::SplitCommandLine(RecorderCommand(Dialect::Linux).Filter(in));
    ASSERT_EQ(argv.size(), 4u);

    const std::string file = dir / "text.txt";
    // Three invalid 0xff bytes become three U+FFFD characters, and "100%" after them must still be
    // drawn.
    std::ofstream(file, std::ios::binary) << "A \uFFFD\uFFFD\uFFFD100%";
    const std::string reference = "drawtext=x=0:y=0:textfile=" + file +
                                  ":expansion=none:fontsize=48:fontcolor=yellow:shadowy=2:"
                                  "font='Noto Sans CJK SC'[vout]";
    EXPECT_EQ(RenderMd5(argv[1]), RenderMd5(reference)) << argv[1];
}

// Probex's Linux command, limited to a second, recorded for real on the test display.
struct RecordCase {
    const char* name;
    // Arguments appended after the fixed probex options. The placeholder "LOGO" is replaced by the
    // path of the generated picture.
    std::vector<std::string> options;
    std::vector<std::string> streams;  // ffprobe "codec_type,width,height" lines
};

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecorderE2E : public testing::TestWithParam<RecordCase> {};

// Splits on '\n' and skips empty lines. A last piece without a newline is dropped: "a\n\nb\n"
// gives {"a","b"}, but "a\nb" gives only {"a"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST_P(RecorderE2E, RecorderAcceptsTheCommand) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the test display and sound server (scripts/test)";
    enginetest::TempHome home;
    TempDir dir;
    // A picture with a blank in its path, and a listing naming the test microphone.
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "color=c=red:s=64x32", "-frames:v", "1", dir / "my logo.png"})
                  .status,
              0);
    std::ofstream(dir / "listing.txt") << enginetest::Listing({}, {"capvane_mic"});

    std::vector<std::string> probex = {
        enginetest::ProbexPath(), "command",          "--output",
        dir / "out file.mkv",     "--device-listing", dir / "listing.txt"};
    for (auto option : GetParam().options) {
        if (option == "LOGO") option = dir / "my logo.png";
        probex.push_back(option);
    }
    auto built = RunProgram(probex);
    ASSERT_EQ(built.status, 0) << built.err;
    ASSERT_FALSE(built.out.empty());
    // The emptiness check above guards this pop_back.
    built.out.pop_back();  // newline

    auto argv = platform::SplitCommandLine(built.out);
    // ffmpeg goes in front, -nostdin right after it, and "-t 1" just before the last argument (the
    // output file), which caps the recording at one second.
    argv.insert(argv.begin(), platform::FfmpegPath());
    argv.insert(argv.begin() + 1, "-nostdin");
    argv.insert(argv.end() - 1, {"-t", "1"});
    // The sounds the engine would feed come from FIFOs of our own, a second of silence each.
    std::vector<std::thread> feeders;
    // Each argument after "-i" that names a /Mypipe path is replaced by a new FIFO in the temp
    // directory. The argument index in the FIFO's name keeps two pipes apart.
    for (size_t i = 1; i < argv.size(); ++i) {
        if (argv[i - 1] != "-i" || argv[i].find("/Mypipe") == std::string::npos) continue;
        argv[i] = dir / ("sound" + std::to_string(i));
        ASSERT_EQ(::mkfifo(argv[i].c_str(), 0600), 0);
        feeders.emplace_back([path = argv[i]] {
            // Opening a FIFO for writing blocks until ffmpeg opens it for reading. Closing it
            // afterwards gives the recorder end of file.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            // 48000 frames/s × 4 bytes (two 16-bit channels) × 1.2 s = 230400 bytes, a little more
            // than the one second that -t keeps.
            const std::string silence(48000 * 4 * 12 / 10, '\0');
            (void)!::write(fd, silence.data(), silence.size());
            ::close(fd);
        });
    }
    // The recorder runs with the temp directory as its working directory, so a -report log lands
    // there where the loop below can find it.
    auto rec = RunProgram(argv, dir / "");
    for (auto& feeder : feeders) feeder.join();
    ASSERT_EQ(rec.status, 0) << built.out << "\n" << rec.err;
    bool reported = false;
    for (const auto& entry : fs::directory_iterator(dir / ""))
        reported |= entry.path().filename().string().rfind("ffmpeg-", 0) == 0;
    // A log must appear exactly when probex put " -report" into the command, and never otherwise.
    EXPECT_EQ(reported, built.out.find(" -report") != std::string::npos);

    // csv=p=0 prints one line per stream without a section name, e.g. "video,640,360", in the form
    // the expected streams list.
    auto probe =
        RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height",
                    "-of", "csv=p=0", dir / "out file.mkv"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(Lines(probe.out), GetParam().streams) << built.out;
}

// The name generator turns each case's name into the test name, so names must be valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, RecorderE2E,
    testing::Values(RecordCase{.name = "FullScreenScaled",
                               .options = {"--size", "640x360", "--fps", "15"},
                               .streams = {"video,640,360"}},
                    RecordCase{.name = "RegionWithTextWatermark",
                               .options = {"--mode", "region", "--region", "100,50,320,240",
                                           "--size", "320x240", "--watermark-text",
                                           "50% a:b 'x' [录]", "--corner", "3", "--quality", "3"},
                               .streams = {"video,320,240"}},
                    // One video stream only: the watermarked one.
                    RecordCase{
                        .name = "PictureWatermarkAndMicrophone",
                        .options = {"--mode", "game", "--mouse", "0", "--size", "640x360",
                                    "--watermark-image", "LOGO", "--corner", "1", "--mic", "80"},
                        .streams = {"video,640,360", "audio"}},
                    RecordCase{.name = "MicrophoneOnly",
                               .options = {"--mode", "audio", "--mic", "100"},
                               .streams = {"audio"}},
                    RecordCase{.name = "ReportWritesItsLog",
                               .options = {"--report", "--size", "320x180"},
                               .streams = {"video,320,180"}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

}  // namespace
