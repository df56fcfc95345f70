#pragma once
// Command-line options of Probex, the capture engine's console harness.

#include <optional>
#include <string>
#include <vector>

#include "engine/RecorderCommand.h"

namespace probex {

struct ProbexOptions {
    std::string verb;  // "command", "devices", ...
    engine::Dialect dialect = engine::Dialect::Linux;
    std::string deviceListing;  // file with a recorder device listing, or empty
    std::string mode = "full";  // game | full | region | audio
    int mouse = 1;
    int quality = 2;
    double fps = 30;
    int width = 1920, height = 1080;
    bool hasRegion = false;
    int regionX = 0, regionY = 0, regionWidth = 0, regionHeight = 0;
    std::optional<int> systemLevel;      // 0-100; present means wanted
    std::optional<int> microphoneLevel;  // 0-100; present means wanted
    int watermarkKind = 0;               // 0 none, 1 text, 2 picture
    std::string watermark;               // text or picture path
    int corner = 0;
    bool report = false;
    std::string output;
    std::optional<double> seconds;  // record: stop by itself after this long
    std::string camera;  // camera: device name (or "lavfi:GRAPH"); empty: the first camera
};

// Parses argv (without the program name). On failure returns false with a one-line `error`.
bool ParseProbexOptions(const std::vector<std::string>& args, ProbexOptions& options,
                        std::string& error);

const char* ProbexUsage();

}  // namespace probex
