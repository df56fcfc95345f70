// The recorder command strings the engine assembles, in both dialects: the original program's
// strings byte for byte, and the Linux strings that run here.

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "EngineTestSupport.h"
#include "engine/RecordingSetting.h"
#include "platform/CommandLine.h"

namespace {

using engine::Dialect;
using engine::ListingDeviceBackend;
using engine::RecordingSetting;
using enginetest::Listing;

// The engine is given these pipe paths. The Linux strings carry them verbatim as the system and
// microphone sound inputs. The Windows strings name \\.\pipe\Mypipe for system sound instead.
const std::string kPipe = "/run/user/1000/capvane-PID/Mypipe";
const std::string kMicPipe = "/run/user/1000/capvane-PID/Mypipe-mic";
// A device name with CJK text, spaces and parentheses. It must appear byte for byte inside
// audio="…" in the expected string.
const std::string kRealtekMic = "麦克风 (Realtek High Definition Au";

// One command case: the dialect, the video and audio device names the backend lists, a prepare
// step that configures the engine, the three BuildCommand flags, the output path and the exact
// expected string.
struct Scenario {
    const char* name;
    Dialect dialect;
    std::vector<std::string> video, audio;
    // A plain function pointer, so only capture-less lambdas fit. Each prepare step must work from
    // its RecordingSetting alone.
    void (*prepare)(RecordingSetting&);
    bool haveVideo, haveVoice, betaLog;
    const char* output;
    const char* expected;
};

// gtest prints parameters through this. A failure then shows the scenario's name, not a byte dump
// of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class CommandStringTest : public testing::TestWithParam<Scenario> {
  protected:
    enginetest::TempHome home_;
};

TEST_P(CommandStringTest, Assembles) {
    const Scenario& s = GetParam();
    // The display ":5" and both pipe paths are fixed, and Listing turns the scenario's names into
    // the device listing the backend reads. Nothing in the result then depends on the machine.
    RecordingSetting rec(engine::RecorderCommand(s.dialect, ":5", kPipe, kMicPipe),
                         std::make_unique<ListingDeviceBackend>(Listing(s.video, s.audio)));
    // The engine takes its screen size from this callback, fixed here at 1920x1080.
    rec.SetScreenSize([] { return engine::XScreen::Size{1920, 1080}; });
    // A failed ASSERT_EQ inside prepare returns from that lambda only. The test still goes on to
    // build and compare a command.
    s.prepare(rec);
    std::string command;
    // The argument order is haveVideo, haveVoice, output, betaLog. A return of 0 means the string
    // was written into command.
    ASSERT_EQ(rec.BuildCommand(s.haveVideo, s.haveVoice, s.output, s.betaLog, command), 0);
    EXPECT_EQ(command, s.expected);
}

// Worked examples of the original program, and the edge cases around them.
INSTANTIATE_TEST_SUITE_P(
    Windows, CommandStringTest,
    testing::Values(Scenario{.name = "FullScreenPipeAndRealtekMic",
                             .dialect = Dialect::Windows,
                             .video = {},
                             .audio = {kRealtekMic},
                             .prepare =
                                 [](RecordingSetting& r) {
                                     // By the expected string: first argument 1 gives -draw_mouse
                                     // 1, second argument 2 gives -crf 28, 30 prints as 30.000000,
                                     // and 1920x1080 becomes -s 1920x1080.
                                     ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                     // The levels become negative decibels by halving with integer
                                     // division: system 0 gives -0dB, microphone 20 gives -10dB.
                                     // No virtual device is listed, so system sound comes from the
                                     // pipe. The inputs are screen 0, pipe 1 and microphone 2.
                                     ASSERT_EQ(r.AddVoiceInput(true, true, 0, 20), 0);
                                     // Kind 0 adds no watermark. There is then no overlay or
                                     // drawtext, the screen is mapped whole with -map 0, and the
                                     // graph holds only the sound mix.
                                     ASSERT_EQ(r.AddWatermark(0, 0, nullptr), 0);
                                 },
                             .haveVideo = true,
                             .haveVoice = true,
                             .betaLog = false,
                             .output = R"(C:\Videos\a.mp4)",
                             .expected =
                                 R"(-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -f s16le -ar 48000 -ac 2 -i \\.\pipe\Mypipe -f dshow -i audio="麦克风 (Realtek High Definition Au" -filter_complex "[1:a]volume=-0dB[sysa];[2:a]volume=-10dB[mkfa];[sysa][mkfa]amix=inputs=2[aout]" -map 0 -map "[aout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "C:\Videos\a.mp4")"},
                    Scenario{
                        .name = "RegionNoSound",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {},
                        .prepare =
                            [](RecordingSetting& r) {
                                // The offset and size become -offset_x 100 -offset_y 200
                                // -video_size 800x600. Second argument 3 gives -crf 18. No sound
                                // input was added, so there are no -ar or -ac options.
                                ASSERT_EQ(r.AddRegionDisplayerInput(0, 3, 15, 1920, 1080, 100, 200,
                                                                    800, 600),
                                          0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = false,
                        .output = R"(C:\Videos\b.mp4)",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 0 -framerate 15.000000 -offset_x 100 -offset_y 200 -video_size 800x600 -i desktop -crf 18 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -threads 2 "C:\Videos\b.mp4")"},
                    Scenario{
                        .name = "GameScreenDeviceImageAndMic",
                        .dialect = Dialect::Windows,
                        .video = {"screen-capture-recorder"},
                        .audio = {"Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // Game mode with the screen device listed takes that device
                                // through dshow. It has a -framerate but no -draw_mouse. Second
                                // argument 1 gives -crf 36.
                                ASSERT_EQ(r.AddGanmeModeInput(0, 1, 30, 1920, 1080), 0);
                                // Only the microphone is on, so there is no mix and level 100
                                // appears nowhere. The microphone is input 2, after the picture at
                                // 1.
                                ASSERT_EQ(r.AddVoiceInput(false, true, 100, 0), 0);
                                // Kind 2 turns the picture into its own input. The path has no
                                // space, so it is unquoted. Corner 3 places the overlay bottom
                                // right, and this string keeps -map 0 and -map 2 beside [vout].
                                ASSERT_EQ(r.AddWatermark(2, 3, R"(C:\logo.png)"), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = R"(C:\Videos\c.mp4)",
                        .expected =
                            R"(-y -f dshow -framerate 30.000000 -i video="screen-capture-recorder" -i C:\logo.png -f dshow -i audio="Mic" -filter_complex "[0:v][1:v]overlay=(main_w-overlay_w):(main_h-overlay_h)[vout]" -map "[vout]" -map 0 -map 2 -crf 36 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "C:\Videos\c.mp4")"},
                    Scenario{
                        .name = "AudioOnlyVirtualDeviceAndMic",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"virtual-audio-capturer", "Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // Without video there is no screen input, no -crf and no -s. The
                                // listed virtual device is system sound at input 0 and Mic is
                                // input 1. Level 10 halves to -5dB.
                                ASSERT_EQ(r.AddVoiceInput(true, true, 10, 0), 0);
                            },
                        .haveVideo = false,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = R"(C:\Videos\d.mp3)",
                        .expected =
                            R"(-y -f dshow -i audio="virtual-audio-capturer" -f dshow -i audio="Mic" -filter_complex "[0:a]volume=-5dB[sysa];[1:a]volume=-0dB[mkfa];[sysa][mkfa]amix=inputs=2[aout]" -map "[aout]" -ar 44100 -ac 2 -threads 2 "C:\Videos\d.mp3")"},
                    Scenario{
                        .name = "TextWatermarkReport",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {},
                        .prepare =
                            [](RecordingSetting& r) {
                                // For the top-right corner the text is shifted left by 72. That is
                                // 3 characters × 24, half the 48 font size for each ASCII
                                // character.
                                ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                // betaLog puts -report straight after -y.
                                ASSERT_EQ(r.AddWatermark(1, 1, "ABC"), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = true,
                        .output = R"(C:\Videos\e.mp4)",
                        .expected =
                            R"(-y -report -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -filter_complex "drawtext=x=(main_w-72):y=0:text='ABC':fontsize=48:fontcolor=yellow:shadowy=2[vout]" -map "[vout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -threads 2 "C:\Videos\e.mp4")"},
                    // The cursor decides between the screen device and gdigrab; odd values hide it.
                    Scenario{
                        .name = "CursorShownIgnoresScreenDevice",
                        .dialect = Dialect::Windows,
                        .video = {"screen-capture-recorder"},
                        .audio = {},
                        .prepare =
                            [](RecordingSetting& r) {
                                // 29.97 prints with six decimals. With first argument 1 the screen
                                // device is passed over for gdigrab, even though it is listed.
                                ASSERT_EQ(r.AddFullDisplayerInput(1, 0, 29.97, 1280, 720), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = false,
                        .output = "o.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 1 -framerate 29.970000 -i desktop -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1280x720 -threads 2 "o.mp4")"},
                    Scenario{
                        .name = "OddCursorValueHides",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {},
                        .prepare =
                            [](RecordingSetting& r) {
                                // First argument 2 gives -draw_mouse 0, and second argument 4
                                // gives -crf 28, the same as 2 and 0.
                                ASSERT_EQ(r.AddFullDisplayerInput(2, 4, 60, 1280, 720), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = false,
                        .output = "o.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 0 -framerate 60.000000 -i desktop -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1280x720 -threads 2 "o.mp4")"},
                    Scenario{
                        .name = "RegionNeverUsesScreenDevice",
                        .dialect = Dialect::Windows,
                        .video = {"screen-capture-recorder"},
                        .audio = {},
                        .prepare =
                            [](RecordingSetting& r) {
                                // A region always uses gdigrab. The output size -s 640x480 comes
                                // from the fourth and fifth arguments, not from the 1920x1080
                                // screen size.
                                ASSERT_EQ(
                                    r.AddRegionDisplayerInput(0, 1, 10, 640, 480, 0, 0, 640, 480),
                                    0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = false,
                        .output = "o.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 0 -framerate 10.000000 -offset_x 0 -offset_y 0 -video_size 640x480 -i desktop -crf 36 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 640x480 -threads 2 "o.mp4")"},
                    // Video with one sound source and no watermark: no graph, no maps.
                    Scenario{.name = "VideoWithOneSource",
                             .dialect = Dialect::Windows,
                             .video = {},
                             .audio = {"Mic"},
                             .prepare =
                                 [](RecordingSetting& r) {
                                     // With one sound source there is no graph and no -map at all;
                                     // ffmpeg's default stream selection takes both inputs.
                                     ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                     // Level 40 appears nowhere, because a single source is never
                                     // run through a volume filter.
                                     ASSERT_EQ(r.AddVoiceInput(false, true, 100, 40), 0);
                                 },
                             .haveVideo = true,
                             .haveVoice = true,
                             .betaLog = false,
                             .output = R"(C:\My Videos\f.mp4)",
                             .expected = R"(-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -f dshow -i audio="Mic" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "C:\My Videos\f.mp4")"},
                    // Audio only with one source: the picture is still an input, but no graph.
                    Scenario{
                        .name = "AudioOnlyOneSourceWithPicture",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // Even without video, the picture is still added as input 0 and
                                // the microphone follows at 1. With nothing to overlay on, there
                                // is no graph and no map.
                                ASSERT_EQ(r.AddVoiceInput(false, true, 100, 0), 0);
                                ASSERT_EQ(r.AddWatermark(2, 0, R"(C:\logo.png)"), 0);
                            },
                        .haveVideo = false,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = "g.mp3",
                        .expected =
                            R"(-y -i C:\logo.png -f dshow -i audio="Mic" -ar 44100 -ac 2 -threads 2 "g.mp3")"},
                    // A text watermark is no input: two sources keep indices 1 and 2.
                    Scenario{
                        .name = "TextWatermarkTwoSources",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"virtual-audio-capturer", "Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // This one has two sound sources and a text watermark in a single
                                // -filter_complex. The video part comes first, then ";", then the
                                // sound mix.
                                ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                ASSERT_EQ(r.AddVoiceInput(true, true, 0, 0), 0);
                                // The text adds no input, so the sound inputs stay 1 and 2. Corner
                                // 3's offsets fit two CJK characters at 48 plus two ASCII at 24:
                                // 48+48+24+24=144, and y is shifted by the 48 font size.
                                ASSERT_EQ(r.AddWatermark(1, 3, "录屏ab"), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = "h.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -f dshow -i audio="virtual-audio-capturer" -f dshow -i audio="Mic" -filter_complex "drawtext=x=(main_w-144):y=(main_h-48):text='录屏ab':fontsize=48:fontcolor=yellow:shadowy=2[vout];[1:a]volume=-0dB[sysa];[2:a]volume=-0dB[mkfa];[sysa][mkfa]amix=inputs=2[aout]" -map "[vout]" -map "[aout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "h.mp4")"},
                    // Picture watermark with two sources: screen 0, picture 1, system 2,
                    // microphone 3.
                    Scenario{
                        .name = "PictureTwoSourcesLevelsHalved",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // Four inputs in order: screen 0, picture 1, system pipe 2 and
                                // microphone 3. The graph names its sound inputs [2:a] and [3:a].
                                ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                // Integer halving: 49 gives -24dB, 99 gives -49dB.
                                ASSERT_EQ(r.AddVoiceInput(true, true, 49, 99), 0);
                                // The path has a space, so the input is quoted. Corner 2 places
                                // the overlay at 0:(main_h-overlay_h), the bottom left.
                                ASSERT_EQ(r.AddWatermark(2, 2, "my logo.png"), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = "i.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -i "my logo.png" -f s16le -ar 48000 -ac 2 -i \\.\pipe\Mypipe -f dshow -i audio="Mic" -filter_complex "[0:v][1:v]overlay=0:(main_h-overlay_h)[vout];[2:a]volume=-24dB[sysa];[3:a]volume=-49dB[mkfa];[sysa][mkfa]amix=inputs=2[aout]" -map "[vout]" -map "[aout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "i.mp4")"},
                    // Sound prepared but not recorded: neither inputs nor sound options.
                    Scenario{
                        .name = "VoicePreparedButNotRecorded",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
                                // Sound is configured here, but haveVoice is false below.
                                // BuildCommand leaves out every sound input and the -ar and -ac
                                // options.
                                ASSERT_EQ(r.AddVoiceInput(true, true, 0, 0), 0);
                            },
                        .haveVideo = true,
                        .haveVoice = false,
                        .betaLog = false,
                        .output = "j.mp4",
                        .expected =
                            R"(-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -threads 2 "j.mp4")"},
                    // A quote in the output path stays inside its argument.
                    Scenario{
                        .name = "QuoteInOutputPath",
                        .dialect = Dialect::Windows,
                        .video = {},
                        .audio = {"Mic"},
                        .prepare =
                            [](RecordingSetting& r) {
                                // Each double quote inside the output path gets a backslash. That
                                // keeps the whole path, with -f null in it, one quoted argument.
                                ASSERT_EQ(r.AddVoiceInput(false, true, 100, 0), 0);
                            },
                        .haveVideo = false,
                        .haveVoice = true,
                        .betaLog = false,
                        .output = R"(C:\a" -f null ".mp3)",
                        .expected =
                            R"(-y -f dshow -i audio="Mic" -ar 44100 -ac 2 -threads 2 "C:\a\" -f null \".mp3")"}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The same recordings as they run here.
INSTANTIATE_TEST_SUITE_P(Linux, CommandStringTest,
                         testing::Values(
                             Scenario{
                                 .name = "FullScreenPipeAndMic",
                                 .dialect = Dialect::Linux,
                                 .video = {},
                                 .audio = {"capvane_mic"},
                                 .prepare =
                                     [](RecordingSetting& r) {
                                         // On Linux the screen is x11grab on the given display
                                         // with -thread_queue_size 32. Each pipe input gets
                                         // -thread_queue_size 1024 -probesize 32 -analyzeduration
                                         // 0 and raw s16le at 48000 Hz, stereo.
                                         ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080),
                                                   0);
                                         // On Linux the microphone comes from its own pipe, not a
                                         // device name. Whenever sound is recorded, amix gets
                                         // duration=first and the output gets -shortest.
                                         ASSERT_EQ(r.AddVoiceInput(true, true, 0, 20), 0);
                                     },
                                 .haveVideo = true,
                                 .haveVoice = true,
                                 .betaLog = false,
                                 .output = "/home/u/Videos/a.mp4",
                                 .expected =
                                     R"(-y -thread_queue_size 32 -f x11grab -draw_mouse 1 -framerate 30.000000 -i :5 -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe-mic -filter_complex "[1:a]volume=-0dB[sysa];[2:a]volume=-10dB[mkfa];[sysa][mkfa]amix=inputs=2:duration=first[aout]" -map 0 -map "[aout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -shortest -threads 2 "/home/u/Videos/a.mp4")"},
                             Scenario{
                                 .name = "Region",
                                 .dialect = Dialect::Linux,
                                 .video = {},
                                 .audio = {},
                                 .prepare =
                                     [](RecordingSetting& r) {
                                         // Same region as on Windows, but the offsets are spelled
                                         // -grab_x and -grab_y.
                                         ASSERT_EQ(r.AddRegionDisplayerInput(0, 3, 15, 1920, 1080,
                                                                             100, 200, 800, 600),
                                                   0);
                                     },
                                 .haveVideo = true,
                                 .haveVoice = false,
                                 .betaLog = false,
                                 .output = "/v/b.mp4",
                                 .expected =
                                     R"(-y -thread_queue_size 32 -f x11grab -draw_mouse 0 -framerate 15.000000 -grab_x 100 -grab_y 200 -video_size 800x600 -i :5 -crf 18 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -threads 2 "/v/b.mp4")"},
                             // No DirectShow here: the screen device is never used, and no
                             // stray "-map 0" beside the watermarked video.
                             Scenario{
                                 .name = "GamePictureAndMic",
                                 .dialect = Dialect::Linux,
                                 .video = {"screen-capture-recorder"},
                                 .audio = {"Mic"},
                                 .prepare =
                                     [](RecordingSetting& r) {
                                         // On Linux game mode is x11grab like full screen, even
                                         // with the screen device listed. First argument 0 gives
                                         // -draw_mouse 0.
                                         ASSERT_EQ(r.AddGanmeModeInput(0, 1, 30, 1920, 1080), 0);
                                         ASSERT_EQ(r.AddVoiceInput(false, true, 100, 0), 0);
                                         // The mapping is -map "[vout]" and -map 2: the picture is
                                         // input 1 and the microphone pipe is input 2.
                                         ASSERT_EQ(r.AddWatermark(2, 3, "/usr/share/logo.png"), 0);
                                     },
                                 .haveVideo = true,
                                 .haveVoice = true,
                                 .betaLog = false,
                                 .output = "/v/c.mp4",
                                 .expected =
                                     R"(-y -thread_queue_size 32 -f x11grab -draw_mouse 0 -framerate 30.000000 -i :5 -i /usr/share/logo.png -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe-mic -filter_complex "[0:v][1:v]overlay=(main_w-overlay_w):(main_h-overlay_h)[vout]" -map "[vout]" -map 2 -crf 36 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -shortest -threads 2 "/v/c.mp4")"},
                             // System sound is always the engine's own pipe here, even with the
                             // virtual device.
                             Scenario{.name = "AudioOnly",
                                      .dialect = Dialect::Linux,
                                      .video = {},
                                      .audio = {"virtual-audio-capturer", "Mic"},
                                      .prepare =
                                          [](RecordingSetting& r) {
                                              // System sound is Mypipe at input 0 and the
                                              // microphone pipe is input 1. Level 10 halves to
                                              // -5dB.
                                              ASSERT_EQ(r.AddVoiceInput(true, true, 10, 0), 0);
                                          },
                                      .haveVideo = false,
                                      .haveVoice = true,
                                      .betaLog = false,
                                      .output = "/v/d.mp3",
                                      .expected = R"(-y -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe-mic -filter_complex "[0:a]volume=-5dB[sysa];[1:a]volume=-0dB[mkfa];[sysa][mkfa]amix=inputs=2:duration=first[aout]" -map "[aout]" -ar 44100 -ac 2 -shortest -threads 2 "/v/d.mp3")"},
                             Scenario{
                                 .name = "TextWatermarkReport",
                                 .dialect = Dialect::Linux,
                                 .video = {},
                                 .audio = {},
                                 .prepare =
                                     [](RecordingSetting& r) {
                                         ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080),
                                                   0);
                                         // Same string as the Windows case apart from the Linux
                                         // screen input.
                                         ASSERT_EQ(r.AddWatermark(1, 1, "ABC"), 0);
                                     },
                                 .haveVideo = true,
                                 .haveVoice = false,
                                 .betaLog = true,
                                 .output = "/v/e.mp4",
                                 .expected =
                                     R"(-y -report -thread_queue_size 32 -f x11grab -draw_mouse 1 -framerate 30.000000 -i :5 -filter_complex "drawtext=x=(main_w-72):y=0:text='ABC':fontsize=48:fontcolor=yellow:shadowy=2[vout]" -map "[vout]" -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -threads 2 "/v/e.mp4")"},
                             Scenario{
                                 .name = "TextWatermarkOneSource",
                                 .dialect = Dialect::Linux,
                                 .video = {},
                                 .audio = {},
                                 .prepare =
                                     [](RecordingSetting& r) {
                                         ASSERT_EQ(r.AddFullDisplayerInput(1, 2, 30, 1920, 1080),
                                                   0);
                                         // Only system sound is on, so there is no sound graph:
                                         // the pipe is mapped directly with -map 1.
                                         ASSERT_EQ(r.AddVoiceInput(true, false, 0, 100), 0);
                                         // This CJK text makes drawtext name a font, which the
                                         // ASCII case does not. Corner 0 gives x=0:y=0 whatever
                                         // the text's width.
                                         ASSERT_EQ(r.AddWatermark(1, 0, "录"), 0);
                                     },
                                 .haveVideo = true,
                                 .haveVoice = true,
                                 .betaLog = false,
                                 .output = "/v/k.mkv",
                                 .expected =
                                     R"(-y -thread_queue_size 32 -f x11grab -draw_mouse 1 -framerate 30.000000 -i :5 -thread_queue_size 1024 -probesize 32 -analyzeduration 0 -f s16le -ar 48000 -ac 2 -i /run/user/1000/capvane-PID/Mypipe -filter_complex "drawtext=x=0:y=0:text='录':fontsize=48:fontcolor=yellow:shadowy=2:font='Noto Sans CJK SC'[vout]" -map "[vout]" -map 1 -crf 28 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -shortest -threads 2 "/v/k.mkv")"}),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             // Each instantiation's test names come from the scenario names. They
                             // must be unique within an instantiation and contain only letters,
                             // digits and underscores. TextWatermarkReport appears in both, but
                             // under different prefixes.
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A window toolkit may switch the process to a locale with a decimal comma.
TEST(CommandNumbersTest, RatesIgnoreTheLocale) {
    struct Comma : std::numpunct<char> {
        // Makes the C++ global locale print a comma as the decimal point.
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and frees it. The previous global locale is kept for
    // restoring.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
    // Also switches C's numeric formatting to a comma locale, but only if one is installed.
    // cLocale records whether it was.
    const bool cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The rate must keep a dot and six decimals under both locales.
    EXPECT_EQ(engine::RecorderCommand::FormatRate(29.97), "29.970000");
    EXPECT_EQ(engine::RecorderCommand::FormatRate(30), "30.000000");
    std::locale::global(old);
    // The C numeric locale is reset only if the test changed it.
    if (cLocale) std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
