#include "engine/MediaInfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <sys/stat.h>

#include <memory>

namespace engine {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

const AVStream* LastStreamOf(const AVFormatContext* input, AVMediaType type) {
    for (unsigned i = input->nb_streams; i > 0; --i)
        if (input->streams[i - 1]->codecpar->codec_type == type) return input->streams[i - 1];
    return nullptr;
}

}  // namespace

int MediaInfo::GetStreamInfo(const std::string& path, StreamInfo* info) {
    return GetStreamInfo(path, KindOf(path), info);
}

int MediaInfo::GetStreamInfo(const std::string& path, MediaKind kind, StreamInfo* info) {
    if (kind != kVideo && kind != kAudio) return -1;

    // Only the file protocol, for the file and for anything its contents point at (a playlist or
    // a reference movie names other inputs). The "file:" prefix keeps a colon in the name from
    // being read as a protocol.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);  // what the open did not take
    if (rc < 0) return rc;
    Input input(raw);

    const AVMediaType type = kind == kVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // Containers with an index give the length and the streams from their header; only the
    // others, and codecs whose picture size is in the stream rather than the header, are read
    // further (which may decode a few packets).
    const AVStream* fromHeader = LastStreamOf(raw, type);
    if (input->duration == AV_NOPTS_VALUE || input->duration <= 0 || !fromHeader ||
        (type == AVMEDIA_TYPE_VIDEO && fromHeader->codecpar->width == 0)) {
        rc = avformat_find_stream_info(raw, nullptr);
        if (rc < 0) return rc;
    }
    const AVStream* stream = LastStreamOf(raw, type);
    if (!stream || input->duration == AV_NOPTS_VALUE || input->duration < 0) return -1;
    if (info) {
        info->formatName = input->iformat && input->iformat->name ? input->iformat->name : "";
        info->lengthMs = input->duration / 1000;
        info->width = stream->codecpar->width;
        info->height = stream->codecpar->height;
    }
    return 0;
}

int MediaInfo::GetMediaInfo(const std::string& path, MediaFileInfo* info) {
    return GetMediaInfo(path, KindOf(path), info);
}

int MediaInfo::GetMediaInfo(const std::string& path, MediaKind kind, MediaFileInfo* info) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    info->path = path;
    info->length.clear();
    info->modified = FormatTime(st.st_mtime);
    info->size = FormatSize(static_cast<uint64_t>(st.st_size));
    StreamInfo stream;
    if (GetStreamInfo(path, kind, &stream) != 0) return -1;
    info->length = FormatLength(stream.lengthMs);
    return 0;
}

}  // namespace engine
