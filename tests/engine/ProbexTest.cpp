// Probex's command verb as scripts and checks drive it.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

using enginetest::RunProgram;

// Builds a full argv by putting the Probex binary's path first, as RunProgram expects.
std::vector<std::string> Probex(std::vector<std::string> args) {
    args.insert(args.begin(), enginetest::ProbexPath());
    return args;
}

// Test data directory fixed at build time; the device-listing files come from here.
const std::string kData = CAPVANE_TEST_DATA;

// The printed command is compared byte for byte, trailing newline included, so any change in
// option order, spacing or number formatting fails this test.
TEST(ProbexTest, WindowsDialectReproducesTheOriginalStrings) {
    enginetest::TempHome home;
    auto r = RunProgram(Probex({"command", "--dialect", "windows", "--device-listing",
                                kData + "/special.txt", "--mode", "game", "--mouse", "0",
                                "--quality", "1", "--watermark-image", R"(C:\logo.png)", "--corner",
                                "3", "--mic", "100", "--output", R"(C:\Videos\c.mp4)"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        R"(-y -f dshow -framerate 30.000000 -i video="screen-capture-recorder" -i C:\logo.png -f dshow -i audio="Mic" -filter_complex "[0:v][1:v]overlay=(main_w-overlay_w):(main_h-overlay_h)[vout]" -map "[vout]" -map 0 -map 2 -crf 36 -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s 1920x1080 -ar 44100 -ac 2 -threads 2 "C:\Videos\c.mp4")"
        "\n");
    // The pipe takes part, and the command is still only printed.
    r = RunProgram(
        Probex({"command", "--dialect=windows", "--device-listing", kData + "/realtek.txt",
                "--mode", "audio", "--system", "60", "--output", "x.mp3"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "-y -f s16le -ar 48000 -ac 2 -i \\\\.\\pipe\\Mypipe -ar 44100 -ac 2 "
              "-threads 2 \"x.mp3\"\n");
}

// One line per device: kind, a tab, then the name exactly as the listing gives it.
TEST(ProbexTest, DevicesListsKindAndName) {
    enginetest::TempHome home;
    auto r = RunProgram(Probex({"devices", "--device-listing", kData + "/realtek.txt"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "video\tIntegrated Camera\naudio\t麦克风 (Realtek High Definition Au\n"
              "audio\t麦克风阵列(英特尔® 智音技术)\n");
}

struct BadCase {
    std::vector<std::string> args;
    int status;
    // Compared as a prefix, so the text after it may vary.
    const char* err;  // the beginning of standard error
};

TEST(ProbexTest, BadArgumentsAndEngineFailures) {
    enginetest::TempHome home;
    // Status 2 marks rejected arguments and comes with usage text; status 1 marks an engine
    // failure, whose numeric code starts standard error.
    const BadCase cases[] = {
        {.args = {}, .status = 2, .err = "Probex: missing command"},
        {.args = {"command"}, .status = 2, .err = "Probex: --output PATH is required"},
        {.args = {"command", "--output", "o", "--mode", "camera"},
         .status = 2,
         .err = "Probex: invalid value 'camera'"},
        {.args = {"command", "--output", "o", "--fps", "fast"},
         .status = 2,
         .err = "Probex: invalid value 'fast'"},
        {.args = {"command", "--output", "o", "--size", "640"},
         .status = 2,
         .err = "Probex: invalid value '640'"},
        {.args = {"command", "--output", "o", "--system", "101"},
         .status = 2,
         .err = "Probex: invalid value '101'"},
        {.args = {"command", "--output", "o", "--mode", "region"},
         .status = 2,
         .err = "Probex: --mode region needs"},
        {.args = {"command", "--output", "o", "--watermark-text", "a", "--watermark-image", "b"},
         .status = 2,
         .err = "Probex: invalid value 'b'"},
        {.args = {"command", "--output", "o", "--bogus"},
         .status = 2,
         .err = "Probex: unknown option '--bogus'"},
        {.args = {"command", "--output"},
         .status = 2,
         .err = "Probex: option --output needs a value"},
        {.args = {"command", "--output", "o", "--device-listing", "/nonexistent"},
         .status = 2,
         .err = "Probex: cannot read device listing"},
        // Engine failures print the code.
        {.args = {"command", "--output", "o", "--mic", "50", "--device-listing",
                  kData + "/no-microphone.txt"},
         .status = 1,
         .err = "-1024\n"},
        {.args = {"command", "--output", "o", "--watermark-text", "", "--corner", "1"},
         .status = 1,
         .err = "-1010\n"},
        {.args = {"command", "--output", "o", "--watermark-text", "a", "--corner", "4"},
         .status = 1,
         .err = "-1011\n"},
    };
    for (const auto& c : cases) {
        auto r = RunProgram(Probex(c.args));
        std::string joined;
        // The joined arguments name the failing case in each assertion message.
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.status, c.status) << joined << r.err;
        // rfind from position 0 is 0 only when standard error begins with the expected text.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << joined << r.err;
        // A failure must print nothing on standard output.
        EXPECT_EQ(r.out, "") << joined;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: Probex"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// The devices of the test machine: the private sound server's microphone, never a monitor.
TEST(MachineDevicesE2E, MicrophonesWithoutMonitorsAndALogThatReadsBack) {
    // Runs only with the private sound server that scripts/test starts.
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
    enginetest::TempHome home;
    auto r = RunProgram(Probex({"devices"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Exactly one line: the test microphone, with no monitor source listed.
    EXPECT_EQ(r.out, "audio\tcapvane_mic\n");
    // Reads the device log in the temporary home back as a listing; it must give the same devices
    // as the live query.
    auto again =
        RunProgram(Probex({"devices", "--device-listing", home.Home() + "/LogDevice.txt"}));
    EXPECT_EQ(again.out, r.out);
}

}  // namespace
