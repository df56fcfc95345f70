#pragma once
// Small helpers of the engine run-time tests: a private program home and the outside tools the
// tests look through (ffmpeg, ffprobe, pactl, paplay, sox).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace testtools {

struct ToolResult {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs `program` (looked up on $PATH) to its end.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    ToolResult result;
    platform::Process p;
    std::string path = platform::FindInPath(program);
    if (path.empty() || p.Start(path, args) != 0) return result;
    p.CloseInput();
    char buf[4096];
    long n;
    while ((n = p.ReadOutput(buf, sizeof buf, 60000)) > 0) result.output.append(buf, n);
    p.Wait(60000);
    result.exitCode = p.ExitCode();
    return result;
}

// A number after `key` in `text` (e.g. "max_volume: "), NaN when absent.
inline double NumberAfter(const std::string& text, const std::string& key) {
    size_t at = text.rfind(key);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// Seconds of the container, by ffprobe.
inline double ProbeDuration(const std::string& file) {
    ToolResult r = RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                       "default=noprint_wrappers=1:nokey=1", file});
    if (r.exitCode != 0) return -1;
    return std::strtod(r.output.c_str(), nullptr);
}

// A 440 Hz stereo tone at half of full scale, 48 kHz s16, as a WAV file.
inline bool MakeTone(const std::string& path, double seconds) {
    return RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                           std::to_string(seconds), "sine", "440", "vol", "0.5"})
               .exitCode == 0;
}

// Every test runs with CAPVANE_HOME in a fresh temporary folder.
class HomeTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-engine-rt-XXXXXX";
        home_ = ::mkdtemp(tmpl);
        ::setenv("CAPVANE_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(home_);
        ::unsetenv("CAPVANE_HOME");
    }
    std::string File(const std::string& name) const { return home_ + "/" + name; }
    std::string home_;
};

}  // namespace testtools
