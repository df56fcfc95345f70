/*
 * Turns a device listing's text into DeviceRecords by scanning quoted names, skipping "@" aliases,
 * and using the header positions to tell video from audio. Names are re-encoded to UTF-8 on the
 * way in.
 */
#include "engine/DeviceListing.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace engine {

std::string DeviceListing::DecodeName(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    // An invalid byte becomes the Latin-1 code point of the same value, e.g. a lone 0xE9 is
    // written as the two bytes of U+00E9.
    for (size_t pos = 0; pos < raw.size();) {
        size_t len;
        long cp = platform::DecodeUtf8At(raw, pos, len);
        if (cp < 0) cp = static_cast<unsigned char>(raw[pos]);
        platform::AppendUtf8(out, static_cast<char32_t>(cp));
        pos += len;
    }
    return out;
}

int DeviceListing::Parse(std::string_view text, std::vector<DeviceRecord>& out) {
    const size_t video = text.find(kVideoHeader);
    const size_t audio = text.find(kAudioHeader);
    if (video == std::string_view::npos && audio == std::string_view::npos) return -1;

    size_t pos = 0;
    while (true) {
        const size_t open = text.find('"', pos);
        if (open == std::string_view::npos) break;
        const size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) break;
        pos = close + 1;
        std::string_view raw = text.substr(open + 1, close - open - 1);
        if (!raw.empty() && raw.front() == '@') continue;

        DeviceRecord rec;
        rec.name = DecodeName(raw);
        rec.quoteBegin = open;
        rec.quoteEnd = close;
        rec.nameLength = platform::Utf8ToWide(rec.name).size();
        // With both headers present, a name quoted before the audio header counts as video. With
        // only one header, every name takes that header's kind.
        if (video != std::string_view::npos && audio != std::string_view::npos)
            rec.kind = open < audio ? DeviceKind::Video : DeviceKind::Audio;
        else
            rec.kind = video != std::string_view::npos ? DeviceKind::Video : DeviceKind::Audio;
        out.push_back(std::move(rec));
    }
    return 0;
}

int DeviceListing::ParseFile(const std::string& path, std::vector<DeviceRecord>& out) {
    std::ifstream in(path, std::ios::binary);
    // A failure with errno still 0 gives -1, which is still negative.
    if (!in) return errno ? -errno : -1;
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), out);
}

}  // namespace engine
