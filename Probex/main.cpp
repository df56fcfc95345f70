// Probex drives the capture engine from a terminal, without windows.
//   Probex devices            the devices the engine sees, one per line: kind, tab, name
//   Probex command ...        the recorder command string the engine assembles (never run)

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "ProbexOptions.h"
#include "engine/AvDeviceBackend.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecordingSetting.h"
#include "platform/Paths.h"

namespace {

using probex::ProbexOptions;

int Usage(const std::string& error) {
    std::cerr << "Probex: " << error << "\n" << probex::ProbexUsage();
    return 2;
}

int EngineFailure(int code) {
    std::cerr << code << "\n";
    return 1;
}

std::unique_ptr<engine::DeviceBackend> MakeBackend(const ProbexOptions& o, std::string& error) {
    if (o.deviceListing.empty())
        return std::make_unique<engine::AvDeviceBackend>(platform::ProgramHomeFile("LogDevice.txt"));
    std::ifstream in(o.deviceListing, std::ios::binary);
    if (!in) {
        error = "cannot read device listing '" + o.deviceListing + "'";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_unique<engine::ListingDeviceBackend>(text.str());
}

// The calls the main window makes for one recording, in its order.
int Prepare(engine::RecordingSetting& rec, const ProbexOptions& o, bool& haveVideo,
            bool& haveVoice) {
    haveVideo = o.mode != "audio";
    int rc = engine::kOk;
    if (o.mode == "game")
        rc = rec.AddGanmeModeInput(o.mouse, o.quality, o.fps, o.width, o.height);
    else if (o.mode == "full")
        rc = rec.AddFullDisplayerInput(o.mouse, o.quality, o.fps, o.width, o.height);
    else if (o.mode == "region")
        rc = rec.AddRegionDisplayerInput(o.mouse, o.quality, o.fps, o.width, o.height, o.regionX,
                                         o.regionY, o.regionWidth, o.regionHeight);
    if (rc < 0) return rc;

    const bool system = o.systemLevel.has_value(), microphone = o.microphoneLevel.has_value();
    haveVoice = system || microphone;
    if (haveVoice) {
        rc = rec.AddVoiceInput(system, microphone, 100 - o.systemLevel.value_or(0),
                               100 - o.microphoneLevel.value_or(0));
        if (rc < 0) return rc;
    }
    return rec.AddWatermark(o.watermarkKind, o.corner,
                            o.watermarkKind ? o.watermark.c_str() : nullptr);
}

int RunDevices(engine::RecordingSetting& rec) {
    for (const auto& d : rec.Devices())
        std::cout << (d.kind == engine::DeviceKind::Video ? "video" : "audio") << "\t" << d.name
                  << "\n";
    return 0;
}

int RunCommand(engine::RecordingSetting& rec, const ProbexOptions& o) {
    bool haveVideo = false, haveVoice = false;
    if (int rc = Prepare(rec, o, haveVideo, haveVoice); rc < 0) return EngineFailure(rc);
    std::string command;
    if (int rc = rec.BuildCommand(haveVideo, haveVoice, o.output, o.report, command); rc < 0)
        return EngineFailure(rc);
    std::cout << command << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ProbexOptions options;
    std::string error;
    if (!probex::ParseProbexOptions(args, options, error)) return Usage(error);
    auto backend = MakeBackend(options, error);
    if (!backend) return Usage(error);
    engine::RecordingSetting rec(engine::RecorderCommand::ForThisSystem(options.dialect),
                                 std::move(backend));
    if (options.verb == "devices") return RunDevices(rec);
    if (options.verb == "command") return RunCommand(rec, options);
    return Usage("'record' is not available yet");
}
