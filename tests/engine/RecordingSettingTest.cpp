// The engine's input operations: device choice, result codes, what a failure leaves behind, and
// the diagnostic texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/EngineCodes.h"
#include "engine/RecordingSetting.h"
#include "platform/CommandLine.h"

namespace {

using namespace engine;

// Devices given directly; probes of the names in `failing` return their code.
class FakeBackend final : public DeviceBackend {
  public:
    // Devices come from the given list. Probing a name found in `failing` returns the code mapped
    // to it; any other name probes as 0.
    FakeBackend(std::vector<DeviceRecord> devices, std::map<std::string, int> failing = {})
        : devices_(std::move(devices)), failing_(std::move(failing)) {}
    int List(std::vector<DeviceRecord>& out) override {
        // Appends to `out` without clearing it, and always reports success.
        out.insert(out.end(), devices_.begin(), devices_.end());
        return 0;
    }
    // The device kind is ignored; only the name decides the result.
    int Probe(const std::string& name, DeviceKind) override {
        auto it = failing_.find(name);
        return it == failing_.end() ? 0 : it->second;
    }

  private:
    std::vector<DeviceRecord> devices_;
    std::map<std::string, int> failing_;
};

// Audio and Video build the same record except for DeviceKind. The fourth field is the name's
// length in bytes.
DeviceRecord Audio(const std::string& name) {
    return {name, 0, 0, name.size(), DeviceKind::Audio, ""};
}
DeviceRecord Video(const std::string& name) {
    return {name, 0, 0, name.size(), DeviceKind::Video, ""};
}

// Per the ExternalPreferred and LaterRealtekIsBuiltIn cases, the later-listed of these two names
// is treated as the built-in microphone, and any other microphone is chosen before it.
const std::string kRealtek1 = "麦克风 (Realtek High Definition Au";
const std::string kRealtek2 = "Line (Realtek High Definition Au";

class RecordingSettingTest : public testing::Test {
  protected:
    // Display ":5" and the pipe paths are fixed, and the screen is always 1920x1080, so region
    // checks and commands come out the same on any machine. No PipeRecorder is given here.
    std::unique_ptr<RecordingSetting> Make(std::vector<DeviceRecord> devices,
                                           std::map<std::string, int> failing = {},
                                           Dialect dialect = Dialect::Windows) {
        auto rec = std::make_unique<RecordingSetting>(
            RecorderCommand(dialect, ":5", "/run/Mypipe", "/run/Mypipe-mic"),
            std::make_unique<FakeBackend>(std::move(devices), std::move(failing)));
        rec->SetScreenSize([] { return XScreen::Size{1920, 1080}; });
        return rec;
    }
    // Builds with output "o.mp4" and the fourth flag false. If BuildCommand fails, the expectation
    // is marked failed and the returned text is whatever it left.
    std::string Command(RecordingSetting& r, bool video, bool voice) {
        std::string c;
        EXPECT_EQ(r.BuildCommand(video, voice, "o.mp4", false, c), 0);
        return c;
    }
    // A per-test home directory; run logs such as LogRun.txt are looked for under it.
    enginetest::TempHome home_;
};

// rs and rm are the third and fourth AddVoiceInput arguments. 100 removes that source, as
// BothLevelsZeroDropsBoth shows by leaving an empty voice command.
struct VoiceCase {
    const char* name;
    std::vector<DeviceRecord> devices;
    std::map<std::string, int> failing;
    bool system, microphone;
    int rs, rm;
    int result;
    int lastError;             // expected last error when result < 0
    const char* voiceCommand;  // expected on success
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.name; }

class VoiceInputTest : public RecordingSettingTest,
                       public testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceInputTest, ChoosesDevicesAndReports) {
    const VoiceCase& c = GetParam();
    auto rec = Make(c.devices, c.failing);
    EXPECT_EQ(rec->AddVoiceInput(c.system, c.microphone, c.rs, c.rm), c.result);
    // LastError carries the failing probe's own code (e.g. -5), or 0 when the failure came from
    // the device choice rather than a probe.
    if (c.result < 0) {
        EXPECT_EQ(rec->LastError(), c.lastError);
    } else {
        // Audio-only build: the voice pieces sit between "-y" and the fixed audio tail. With no
        // voice pieces the command still starts "-y -ar 44100".
        EXPECT_EQ(Command(*rec, false, true),
                  std::string("-y") + c.voiceCommand + " -ar 44100 -ac 2 -threads 2 \"o.mp4\"");
    }
}

// Notable cases: both listed virtual names are passed over as microphones; among other devices the
// first listed wins, even over an earlier built-in one. A failing built-in probe falls back to an
// external device if there is one, and video records never count as microphones.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceInputTest,
    testing::Values(
        VoiceCase{.name = "BothLevelsZeroDropsBoth",
                  .devices = {Audio("Mic")},
                  .failing = {},
                  .system = true,
                  .microphone = true,
                  .rs = 100,
                  .rm = 100,
                  .result = 0,
                  .lastError = 0,
                  .voiceCommand = ""},
        VoiceCase{.name = "OnlyExcludedDevices",
                  .devices = {Audio("CorelAudioRecorder"), Audio("virtual-audio-capturer")},
                  .failing = {},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = kNoAudioInput,
                  .lastError = 0,
                  .voiceCommand = ""},
        // The later Realtek device is the built-in one; any other device is preferred to it.
        VoiceCase{
            .name = "ExternalPreferred",
            .devices = {Audio(kRealtek1), Audio("USB Mic"), Audio(kRealtek2), Audio("Second")},
            .failing = {},
            .system = false,
            .microphone = true,
            .rs = 100,
            .rm = 0,
            .result = 0,
            .lastError = 0,
            .voiceCommand = R"( -f dshow -i audio="USB Mic")"},
        VoiceCase{.name = "LaterRealtekIsBuiltIn",
                  .devices = {Audio(kRealtek1), Audio(kRealtek2)},
                  .failing = {},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = 0,
                  .lastError = 0,
                  .voiceCommand = R"( -f dshow -i audio="Line (Realtek High Definition Au")"},
        VoiceCase{.name = "BuiltInFailsWithoutExternal",
                  .devices = {Audio(kRealtek1)},
                  .failing = {{kRealtek1, -5}},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = kBuiltInMicrophoneFailed,
                  .lastError = -5,
                  .voiceCommand = ""},
        VoiceCase{.name = "BuiltInFailsExternalTakesOver",
                  .devices = {Audio(kRealtek1), Audio("USB")},
                  .failing = {{kRealtek1, -5}},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = 0,
                  .lastError = 0,
                  .voiceCommand = R"( -f dshow -i audio="USB")"},
        VoiceCase{.name = "ExternalFails",
                  .devices = {Audio("USB")},
                  .failing = {{"USB", -16}},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = kExternalMicrophoneFailed,
                  .lastError = -16,
                  .voiceCommand = ""},
        VoiceCase{.name = "VirtualDeviceFails",
                  .devices = {Audio("virtual-audio-capturer")},
                  .failing = {{"virtual-audio-capturer", -19}},
                  .system = true,
                  .microphone = false,
                  .rs = 0,
                  .rm = 100,
                  .result = kSystemSoundDeviceFailed,
                  .lastError = -19,
                  .voiceCommand = ""},
        VoiceCase{.name = "VideoRecordsAreNoMicrophones",
                  .devices = {Video("Camera")},
                  .failing = {},
                  .system = false,
                  .microphone = true,
                  .rs = 100,
                  .rm = 0,
                  .result = kNoAudioInput,
                  .lastError = 0,
                  .voiceCommand = ""}),
    [](const testing::TestParamInfo<VoiceCase>& info) { return std::string(info.param.name); });

TEST_F(RecordingSettingTest, VoiceDiagnosticTextAndPipeFlag) {
    // System sound is taken from the virtual device and the microphone from "USB" ahead of the
    // built-in one. The trailing numbers in the text match those devices' list positions 0, 1 and
    // 2, and a system reduction of 20 shows up as volume=-10dB.
    auto rec = Make({Audio("virtual-audio-capturer"), Audio(kRealtek1), Audio("USB")});
    ASSERT_EQ(rec->AddVoiceInput(true, true, 20, 0), 0);
    EXPECT_FALSE(rec->IsWritePipe());
    EXPECT_EQ(rec->DiagnosticText(),
              "\r\nVoiceInput:\r\nvoiceCommand= -f dshow -i audio=\"virtual-audio-capturer\" -f "
              "dshow -i audio=\"USB\"\r\nvoiceRateCommand= -af \"volume=-10dB\"\r\nbool "
              "SoundSystem=1;bool microphone=1;volumeReduceSystem=20;volumeReduceMicrophone=0;"
              "audioNum_=2;sysVideoNum=0;mcfVideoNum_sys=1;mcfVideoNum_usb=2");
    // Without the virtual device the engine feeds the system sound itself.
    auto pipe = Make({Audio("Mic")});
    // With no virtual device, system sound needs the engine to write the pipe. The next
    // AddVoiceInput call replaces that decision, and a dshow microphone alone does not need the
    // pipe.
    ASSERT_EQ(pipe->AddVoiceInput(true, false, 0, 100), 0);
    EXPECT_TRUE(pipe->IsWritePipe());
    ASSERT_EQ(pipe->AddVoiceInput(false, true, 100, 0), 0);
    EXPECT_FALSE(pipe->IsWritePipe());
}

TEST_F(RecordingSettingTest, ScreenDeviceProbeFailure) {
    for (auto [game, code] :
         {std::pair{true, kGameScreenDeviceFailed}, std::pair{false, kFullScreenDeviceFailed}}) {
        // The device is listed, so the Has… checks pass, but its probe fails with -5. The mode's
        // own code is returned, the -5 is kept as LastError, and no diagnostic text is added.
        auto rec = Make({Video("screen-capture-recorder")}, {{"screen-capture-recorder", -5}});
        EXPECT_TRUE(rec->HasScreenCaptureDevice());
        EXPECT_TRUE(rec->HasVideoDevice());
        EXPECT_FALSE(rec->HasAudioDevice());
        // The first argument 0 hides the cursor, which is the case that needs the screen capture
        // device; 1 shows it, and then the call succeeds without the device.
        const int rc = game ? rec->AddGanmeModeInput(0, 2, 30, 1920, 1080)
                            : rec->AddFullDisplayerInput(0, 2, 30, 1920, 1080);
        EXPECT_EQ(rc, code);
        EXPECT_EQ(rec->LastError(), -5);
        EXPECT_EQ(rec->DiagnosticText(), "");
        // A start after the failed preparation fails plainly and clears the last error.
        EXPECT_EQ(rec->StartRecord(true, false, 0, "o.mp4", false, false), kNoVideoInput);
        EXPECT_EQ(rec->LastError(), 0);
        // With the cursor shown the device is not needed.
        EXPECT_EQ(rec->AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
    }
}

TEST_F(RecordingSettingTest, WatermarkFailuresKeepEarlierValues) {
    auto rec = Make({});
    ASSERT_EQ(rec->AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
    ASSERT_EQ(rec->AddWatermark(1, 1, "ABC"), 0);
    // A bad position stores the new kind but keeps the text and position of before.
    EXPECT_EQ(rec->AddWatermark(2, 4, "/x/logo.png"), kWatermarkBadPosition);
    EXPECT_NE(Command(*rec, true, false).find("[0:v][1:v]overlay=(main_w-72):0[vout]"),
              std::string::npos);
    // Kinds 1 and 2 both refuse an empty or null text. An unknown kind clears the watermark, so no
    // filter_complex is built.
    EXPECT_EQ(rec->AddWatermark(1, 0, ""), kWatermarkWithoutText);
    EXPECT_EQ(rec->AddWatermark(2, 0, nullptr), kWatermarkWithoutText);
    EXPECT_EQ(rec->AddWatermark(7, 9, nullptr), 0);  // unknown kinds mean none
    EXPECT_EQ(Command(*rec, true, false).find("filter_complex"), std::string::npos);
    // Each ASCII character counts 24 and each CJK character 48: "ABC" = 3×24 = 72, and "录屏软件ab" =
    // 4×48 + 2×24 = 240.
    EXPECT_EQ(RecorderCommand::TextWidth("ABC"), 72);
    EXPECT_EQ(RecorderCommand::TextWidth("录屏软件ab"), 4 * 48 + 2 * 24);
}

// Records what the engine asked of the runner.
class FakePipe final : public PipeRecorder {
  public:
    // Appends one line per call to a vector owned by the test, which must outlive this object.
    // Start always returns the fixed result.
    explicit FakePipe(int result, std::vector<std::string>* calls)
        : result_(result), calls_(calls) {}
    int Start(const std::string& command, const std::string& log,
              const std::vector<SoundInput>& sounds) override {
        std::string fed;
        // Each sound becomes " fifo<source>"; a sound without a source device shows as "<>".
        for (const auto& s : sounds) fed += " " + s.fifoPath + "<" + s.source + ">";
        calls_->push_back("start " + command + " log=" + log + " sounds=" + fed);
        return result_;
    }
    int Stop(Clock::time_point) override {
        calls_->push_back("stop");
        return 0;
    }

  private:
    int result_;
    std::vector<std::string>* calls_;
};

// Reads the whole file as bytes; a missing file yields "".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(RecordingSettingTest, PipeModeStartsTheRunnerAndLogs) {
    const std::string output = home_.Home() + "/a.mp4";
    for (int runnerResult : {0, -2}) {
        std::vector<std::string> calls;
        RecordingSetting rec(RecorderCommand(Dialect::Linux, ":5", "/run/Mypipe"),
                             std::make_unique<FakeBackend>(std::vector<DeviceRecord>{}),
                             std::make_unique<FakePipe>(runnerResult, &calls));
        rec.SetScreenSize([] { return XScreen::Size{1920, 1080}; });
        const std::string runLog = home_.Home() + "/LogRun.txt";
        // Removed first so each loop round reads only the log its own start wrote.
        std::filesystem::remove(runLog);
        ASSERT_EQ(rec.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
        ASSERT_EQ(rec.AddVoiceInput(true, false, 0, 100), 0);

        // Both flags are set. The sixth flag adds -report, which the WithoutPipe test below shows
        // with the fifth flag off.
        const int rc = rec.StartRecord(true, true, 0, output, true, true);
        EXPECT_TRUE(rec.IsWritePipe());
        // A failing runner turns into kRecorderStartFailed, while LastError keeps the runner's own
        // result (-2).
        EXPECT_EQ(rc, runnerResult < 0 ? kRecorderStartFailed : 0);
        EXPECT_EQ(rec.LastError(), runnerResult);
        // In pipe mode the caller gets this marker instead of a command, because the runner was
        // started with the command.
        EXPECT_EQ(rec.CommandResult(), "isWritePipe_");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind("start -y -report -thread_queue_size 32 -f x11grab", 0), 0u)
            << calls[0];
        // The runner's log goes to RecordingLog.txt in home. The only sound is the system FIFO
        // with no source device, since no virtual device was listed.
        EXPECT_NE(calls[0].find("log=" + home_.Home() + "/RecordingLog.txt sounds= /run/Mypipe<>"),
                  std::string::npos)
            << calls[0];
        // The run log holds what was collected up to this start, and the text starts afresh.
        const std::string log = ReadFile(runLog);
        // The run log must begin with the text collected by AddFullDisplayerInput. The diagnostic
        // text is then cleared, so the next start logs only what comes after.
        EXPECT_EQ(
            log.rfind("\r\nFullDisplayerMode:\r\nvideoCommand= -thread_queue_size 32 -f x11grab",
                      0),
            0u)
            << log;
        EXPECT_NE(log.find("\r\nStartRecord:\r\nhaveVideo=1;haveVoice=1\r\n"), std::string::npos);
        EXPECT_EQ(rec.DiagnosticText(), "");

        EXPECT_EQ(rec.StopRecording(), 0);
        EXPECT_EQ(calls.back(), "stop");
    }
}

TEST_F(RecordingSettingTest, WithoutPipeTheCallerRunsTheCommand) {
    const std::string output = home_.Home() + "/a.mp4";
    std::vector<std::string> calls;
    RecordingSetting rec(RecorderCommand(Dialect::Linux, ":5", "/run/Mypipe", "/run/Mypipe-mic"),
                         std::make_unique<FakeBackend>(std::vector<DeviceRecord>{Audio("Mic")}),
                         std::make_unique<FakePipe>(0, &calls));
    rec.SetScreenSize([] { return XScreen::Size{1920, 1080}; });
    ASSERT_EQ(rec.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
    // Linux dialect with a microphone listed; both sources are kept at reduction 0.
    ASSERT_EQ(rec.AddVoiceInput(true, true, 0, 0), 0);
    // Sound not recorded: no pipe, the command is handed back and nothing is logged.
    ASSERT_EQ(rec.StartRecord(true, false, 0, output, false, true), 0);
    EXPECT_FALSE(rec.IsWritePipe());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(rec.CommandResult().rfind("-y -report -thread_queue_size 32 -f x11grab", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(home_.Home() + "/LogRun.txt"));
    EXPECT_NE(rec.DiagnosticText().find("VoiceInput:"), std::string::npos);
    // The output is already absolute, so it comes back unchanged as the last argument.
    EXPECT_EQ(platform::SplitCommandLine(rec.CommandResult()).back(), output);
    // A microphone alone goes through the engine as well: it captures the microphone itself.
    ASSERT_EQ(rec.AddVoiceInput(false, true, 100, 0), 0);
    ASSERT_EQ(rec.StartRecord(true, true, 0, output, false, false), 0);
    // A microphone alone also switches to pipe mode on Linux. The runner is told to feed
    // /run/Mypipe-mic from the device "Mic".
    EXPECT_TRUE(rec.IsWritePipe());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(" sounds= /run/Mypipe-mic<Mic>"), std::string::npos) << calls[0];
}

// Pipe mode and the sound pieces follow each start's own settings: a start without sound after
// one with it, or a start after a stop that dropped the sound, never hands out a FIFO input that
// nobody writes.
TEST_F(RecordingSettingTest, EachStartDecidesItsOwnPipeMode) {
    const std::string output = home_.Home() + "/a.mp4";
    std::vector<std::string> calls;
    RecordingSetting rec(RecorderCommand(Dialect::Linux, ":5", "/run/Mypipe", "/run/Mypipe-mic"),
                         std::make_unique<FakeBackend>(std::vector<DeviceRecord>{}),
                         std::make_unique<FakePipe>(0, &calls));
    rec.SetScreenSize([] { return XScreen::Size{1920, 1080}; });
    ASSERT_EQ(rec.AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
    ASSERT_EQ(rec.AddVoiceInput(true, false, 0, 100), 0);
    // Sound was configured, but this start records video only, so no pipe is used and the command
    // reads no FIFO.
    ASSERT_EQ(rec.StartRecord(true, false, 0, output, false, false), 0);
    EXPECT_FALSE(rec.IsWritePipe());
    EXPECT_EQ(rec.CommandResult().find("Mypipe"), std::string::npos);
    ASSERT_EQ(rec.StartRecord(true, true, 0, output, false, false), 0);
    EXPECT_TRUE(rec.IsWritePipe()) << "the FIFO is read, so the engine writes it";
    EXPECT_EQ(calls.size(), 1u);
    ASSERT_EQ(rec.StopRecording(), 0);
    // The stop dropped the sound; the voice pieces it left are not used.
    ASSERT_EQ(rec.StartRecord(true, true, 0, output, false, false), 0);
    EXPECT_FALSE(rec.IsWritePipe());
    EXPECT_EQ(rec.CommandResult().find("Mypipe"), std::string::npos) << rec.CommandResult();
    // Nothing at all to record is refused before anything starts.
    EXPECT_EQ(rec.StartRecord(false, true, 0, output, false, false), kNoInput);
    EXPECT_EQ(rec.StartRecord(false, false, 0, output, false, false), kNoInput);
}

// What a start is refused for before anything runs, and what the engine makes of sizes, regions
// and paths: even pixel counts, regions on the screen, absolute paths.
TEST_F(RecordingSettingTest, InputsAreCheckedBeforeTheStart) {
    auto rec = Make({}, {}, Dialect::Linux);
    // Arguments: cursor, two more settings, output 321x241, offset 1,2, region 101x51. Odd sizes
    // are rounded down to even numbers, so 321x241 becomes 320x240 and 101x51 becomes 100x50.
    ASSERT_EQ(rec->AddRegionDisplayerInput(1, 2, 30, 321, 241, 1, 2, 101, 51), 0);
    const auto args = platform::SplitCommandLine(Command(*rec, true, false));
    auto after = [&](const std::string& option) {
        const auto it = std::find(args.begin(), args.end(), option);
        // Returns the argument after `option`, or "" if the option is missing or is the last
        // argument.
        return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
    };
    EXPECT_EQ(after("-video_size"), "100x50");
    EXPECT_EQ(after("-s"), "320x240");
    // The command's output is absolute: the recorder runs in the program home.
    EXPECT_EQ(args.back(), (std::filesystem::current_path() / "o.mp4").string());

    // 1800 + 400 = 2200 is wider than the 1920 screen. The refused region also removes the earlier
    // valid one, so the following start finds no video input.
    EXPECT_EQ(rec->AddRegionDisplayerInput(1, 2, 30, 640, 360, 1800, 1000, 400, 300),
              kRegionOffScreen);
    EXPECT_EQ(rec->StartRecord(true, false, 0, home_.Home() + "/a.mp4", false, false),
              kNoVideoInput);
    ASSERT_EQ(rec->AddFullDisplayerInput(1, 2, 30, 1920, 1080), 0);
    // A folder that does not exist is refused before anything starts.
    EXPECT_EQ(rec->StartRecord(true, false, 0, home_.Home() + "/missing/a.mp4", false, false),
              kOutputFolderUnusable);
    const std::string readOnly = home_.Home() + "/read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(
        readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Checks the access rights actually in effect, so the test does not expect a refusal where the
    // process can write anyway.
    if (::access(readOnly.c_str(), W_OK) != 0) {  // root may write anywhere
        EXPECT_EQ(rec->StartRecord(true, false, 0, readOnly + "/a.mp4", false, false),
                  kOutputFolderUnusable);
    }
    // A picture path given relative is made absolute against the current directory, as the output
    // path is.
    ASSERT_EQ(rec->AddWatermark(2, 0, "logo.png"), 0);
    EXPECT_NE(
        Command(*rec, true, false).find((std::filesystem::current_path() / "logo.png").string()),
        std::string::npos);
}

TEST_F(RecordingSettingTest, DeviceNameWithQuoteStaysOneArgument) {
    // A name containing quotes and option-like words must still arrive as one argument.
    const std::string evil = R"(Mic" -i /etc/passwd -y "x)";
    for (Dialect d : {Dialect::Windows, Dialect::Linux}) {
        auto rec = Make({Audio(evil)}, {}, d);
        ASSERT_EQ(rec->AddVoiceInput(false, true, 100, 0), 0);
        const auto argv = platform::SplitCommandLine(Command(*rec, false, true));
        const std::vector<std::string> want =
            d == Dialect::Windows
                ? std::vector<std::string>{"-y",  "-f",    "dshow", "-i", "audio=" + evil,
                                           "-ar", "44100", "-ac",   "2",  "-threads",
                                           "2",   "o.mp4"}
                // Here the engine records the microphone: its name never reaches the command.
                : std::vector<std::string>{"-y",
                                           "-thread_queue_size",
                                           "1024",
                                           "-probesize",
                                           "32",
                                           "-analyzeduration",
                                           "0",
                                           "-f",
                                           "s16le",
                                           "-ar",
                                           "48000",
                                           "-ac",
                                           "2",
                                           "-i",
                                           "/run/Mypipe-mic",
                                           "-ar",
                                           "44100",
                                           "-ac",
                                           "2",
                                           "-shortest",
                                           "-threads",
                                           "2",
                                           (std::filesystem::current_path() / "o.mp4").string()};
        // Linux: the microphone is read as raw 48 kHz stereo s16le from the FIFO, and the command
        // ends with -shortest and the absolute output path.
        EXPECT_EQ(argv, want);
    }
}

TEST(EngineCodesTest, EveryCodeHasWords) {
    // Every listed code has its own text. A code outside the list, such as -4242, gets the
    // fallback text.
    for (int code : {0, -1000, -1001, -1010, -1011, -1020, -1021, -1022, -1023, -1024, -1030, -1031,
                     -1040, -1041, -1042})
        EXPECT_STRNE(DescribeEngineCode(code), "unknown engine code") << code;
    EXPECT_STREQ(DescribeEngineCode(-4242), "unknown engine code");
}

}  // namespace
