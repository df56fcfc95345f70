#pragma once
// Helpers of the camera tests: a private program home, the outside tools the tests look through
// (ffmpeg, ffprobe, paplay, sox) and an engine whose devices come from a listing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/AvDeviceBackend.h"
#include "engine/DeviceBackend.h"
#include "engine/RecordingSetting.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace camtest {

// Test sources, paced like a camera.
inline const std::string kTestCamera = "lavfi:testsrc=size=1280x720:rate=30";
inline std::string ColorCamera(const std::string& color) {
    return "lavfi:color=" + color + ":size=640x480:rate=30";
}

struct ToolResult {
    int exitCode = -1;
    std::string output;  // standard output and error
};

inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    ToolResult result;
    platform::Process p;
    std::string path =
        program.find('/') == std::string::npos ? platform::FindInPath(program) : program;
    if (path.empty() || p.Start(path, args) != 0) return result;
    p.CloseInput();
    char buf[65536];
    long n;
    while ((n = p.ReadOutput(buf, sizeof buf, 60000)) > 0) result.output.append(buf, n);
    p.Wait(60000);
    result.exitCode = p.ExitCode();
    return result;
}

inline std::string Probe(const std::string& file, const std::string& select,
                         const std::string& entries) {
    std::vector<std::string> args = {"-v", "error"};
    if (!select.empty()) args.insert(args.end(), {"-select_streams", select});
    args.insert(args.end(), {"-show_entries", entries, "-of", "csv=p=0", file});
    return RunTool("ffprobe", args).output;
}

inline double Duration(const std::string& file, const std::string& select = "") {
    const std::string out = select.empty() ? Probe(file, "", "format=duration")
                                           : Probe(file, select, "stream=duration");
    return out.empty() ? -1 : std::strtod(out.c_str(), nullptr);
}

// Presentation times of the packets of `select` ("v:0"), in seconds, in file order.
inline std::vector<double> PacketTimes(const std::string& file, const std::string& select) {
    std::vector<double> times;
    const std::string out = Probe(file, select, "packet=pts_time");
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) times.push_back(std::strtod(out.c_str() + at, nullptr));
        at = end + 1;
    }
    return times;
}

// Loudest sample of stream `select` ("a:0") in dB; -inf when silent or absent.
inline double MaxVolume(const std::string& file, const std::string& select) {
    ToolResult r = RunTool("ffmpeg", {"-nostdin", "-i", file, "-map", "0:" + select, "-af",
                                      "volumedetect", "-f", "null", "-"});
    const size_t at = r.output.rfind("max_volume: ");
    if (at == std::string::npos) return -INFINITY;
    return std::strtod(r.output.c_str() + at + 12, nullptr);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The picture of `file` at `seconds` as RGB rows (empty on failure); its size in w and h.
inline std::vector<unsigned char> PictureAt(const std::string& file, double seconds, int& w,
                                            int& h) {
    const std::string dims = Probe(file, "v:0", "stream=width,height");
    w = std::atoi(dims.c_str());
    h = std::atoi(dims.c_str() + dims.find(',') + 1);
    ToolResult r =
        RunTool("ffmpeg", {"-nostdin", "-v", "error", "-ss", std::to_string(seconds), "-i", file,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (r.exitCode != 0 || r.output.size() != static_cast<size_t>(w) * h * 3) return {};
    return std::vector<unsigned char>(r.output.begin(), r.output.end());
}

inline Rgb PixelOf(const std::vector<unsigned char>& rgb, int w, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * w + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

// A WAV tone, 440 Hz stereo at half of full scale.
inline bool MakeTone(const std::string& path, double seconds) {
    return RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                           std::to_string(seconds), "sine", "440", "vol", "0.5"})
               .exitCode == 0;
}

// Every test runs with CAPVANE_HOME in a fresh temporary folder.
class HomeTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-camera-XXXXXX";
        home_ = ::mkdtemp(tmpl);
        ::setenv("CAPVANE_HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(home_);
        ::unsetenv("CAPVANE_HOME");
    }
    std::string File(const std::string& name) const { return home_ + "/" + name; }

    // An engine that sees exactly `devices`.
    static std::unique_ptr<engine::RecordingSetting> Engine(
        const std::vector<engine::DeviceRecord>& devices = {}) {
        return std::make_unique<engine::RecordingSetting>(
            engine::RecorderCommand::ForThisSystem(engine::Dialect::Linux),
            std::make_unique<engine::ListingDeviceBackend>(
                engine::AvDeviceBackend::ListingText(devices)));
    }
    static engine::DeviceRecord Device(const std::string& name, engine::DeviceKind kind) {
        engine::DeviceRecord d;
        d.name = name;
        d.kind = kind;
        return d;
    }

    std::string home_;
};

}  // namespace camtest
