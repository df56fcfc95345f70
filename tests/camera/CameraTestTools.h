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

#include "MediaTools.h"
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

using testtools::Duration;
using testtools::MakeTone;
using testtools::MaxVolume;
using testtools::PacketTimes;
using testtools::Probe;
using testtools::RunTool;
using testtools::ToolResult;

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

// Every test runs with CAPVANE_HOME in a fresh temporary folder.
class HomeTest : public testtools::HomeTest {
  protected:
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
};

}  // namespace camtest
