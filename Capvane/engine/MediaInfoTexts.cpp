// MediaInfo's classification and texts. They need no FFmpeg, so they are part of engine_core:
// the recorder formats the sizes and dates of its recording list without the media module.

#include <cstdio>

#include "engine/MediaInfo.h"
#include "platform/Text.h"

namespace engine {

int MediaInfo::ContainerKind(std::string_view path) {
    if (path.size() < 3) return 0;
    const std::string_view ext = path.substr(path.size() - 3);
    static constexpr std::string_view kLower[] = {"mp4", "avi", "flv", "wmv", "mp3", "wav"};
    static constexpr std::string_view kUpper[] = {"MP4", "AVI", "FLV", "WMV", "MP3", "WAV"};
    for (int i = 0; i < 6; ++i)
        if (ext == kLower[i] || ext == kUpper[i]) return i + 1;
    return 0;
}

MediaInfo::MediaKind MediaInfo::KindOf(std::string_view path) {
    const int container = ContainerKind(path);
    if (container == 0) return kNoMedia;
    return container <= 4 ? kVideo : kAudio;
}

std::string MediaInfo::FormatLength(int64_t ms) {
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    return text;
}

std::string MediaInfo::FormatSize(uint64_t bytes) {
    // The same text under every locale (a window toolkit may set one with a decimal comma).
    return platform::FixedDecimals(static_cast<double>(bytes) / 1024.0 / 1024.0, 2) + " MB";
}

std::string MediaInfo::FormatTime(std::time_t time) {
    struct tm local {};
    if (!localtime_r(&time, &local)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace engine
