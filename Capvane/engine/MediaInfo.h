#pragma once
// Length, size and date of a recording for the recording list. The length comes from the
// container through libavformat without decoding; only local files are opened (a playlist
// renamed ".mp4" cannot make us fetch anything). Safe to call from any thread; nothing throws.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace engine {

// The texts the recording list shows for one file.
struct MediaFileInfo {
    std::string path;      // as given (UTF-8)
    std::string length;    // "HH:MM:SS"; empty when the length is unknown
    std::string modified;  // local time "YYYY-MM-DD HH:MM:SS"
    std::string size;      // mebibytes with two decimals and " MB"
};

struct StreamInfo {
    std::string formatName;  // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    int64_t lengthMs = 0;
    int width = 0;  // of the chosen stream; 0 for sound
    int height = 0;
};

class MediaInfo {
  public:
    enum MediaKind : int { kNoMedia = 0, kVideo = 1, kAudio = 2 };

    // Fills `info`: time and size from the file system, then the length. 0 on success; -1 when
    // the file does not exist or cannot be examined, or its length cannot be determined (time and
    // size are then filled, the length stays empty).
    static int GetMediaInfo(const std::string& path, MediaFileInfo* info);
    // The same for a file whose kind the caller knows (the recording list has its own table of
    // extensions, in any letter case); kNoMedia fails the length.
    static int GetMediaInfo(const std::string& path, MediaKind kind, MediaFileInfo* info);

    // Opens `path` as media of the kind its extension names (only "mp4", "avi", "flv", "wmv",
    // "mp3", "wav" in all lower or all upper case) and reads the last stream of that kind.
    // 0, -1 (no media kind, no such stream, unknown length), or the FFmpeg error of the open.
    static int GetStreamInfo(const std::string& path, StreamInfo* info);
    static int GetStreamInfo(const std::string& path, MediaKind kind, StreamInfo* info);

    // By the last three characters of `path`: container kinds 1..6 in the order above, media kind.
    static int ContainerKind(std::string_view path);
    static MediaKind KindOf(std::string_view path);

    static std::string FormatLength(int64_t ms);
    static std::string FormatSize(uint64_t bytes);
    static std::string FormatTime(std::time_t time);
};

}  // namespace engine
