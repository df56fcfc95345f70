// The recording list reads the length of every file in the save folder, and a person can put
// anything there under a recording's name. Mutated small recordings of each container the list
// knows go through the media-information reader.
//
// Input: one byte choosing the file's extension, then the file.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "FuzzSupport.h"
#include "engine/MediaInfo.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size == 0) return 0;
    static const char* const kExtensions[] = {"mp4", "avi", "flv", "wmv", "mp3", "wav"};
    const std::string path = fuzzsupport::Scratch() + "/recording." + kExtensions[data[0] % 6];
    fuzzsupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    engine::MediaFileInfo info;
    const int rc = engine::MediaInfo::GetMediaInfo(path, &info);
    Check(rc == 0 || rc == -1, "an unexpected result");
    Check(info.path == path && !info.size.empty() && !info.modified.empty(),
          "size or time missing");
    Check(rc != 0 || info.length.size() >= 8, "a length without its hours, minutes and seconds");
    std::remove(path.c_str());
    return 0;
}
