// The recording list reads the length of every file in the save folder, and a person can put
// anything there under a recording's name. Mutated small recordings of each container the list
// knows go through the media-information reader, named and read as the list's pool reads them:
// with the extension and the kind of the list's own table.
//
// Input: one byte choosing the entry of the list's extensions (RecordingFolder), then the file.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "FuzzSupport.h"
#include "library/RecordingFolder.h"
#include "engine/MediaInfo.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size == 0) return 0;
    const auto& listed = RecordingFolder::kListedExtensions;
    const auto& extension = listed[data[0] % std::size(listed)];
    const std::string path = fuzzsupport::Scratch() + "/recording." + extension.text;
    fuzzsupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    engine::MediaFileInfo info;
    const int rc = engine::MediaInfo::GetMediaInfo(path, extension.kind, &info);
    Check(rc == 0 || rc == -1, "an unexpected result");
    Check(info.path == path && !info.size.empty() && !info.modified.empty(),
          "size or time missing");
    Check(rc != 0 || info.length.size() >= 8, "a length without its hours, minutes and seconds");
    std::remove(path.c_str());
    return 0;
}
