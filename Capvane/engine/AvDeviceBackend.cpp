/*
 * Gathers the machine's capture devices. Cameras come from libavdevice's v4l2 source list, kept
 * only when the node reports video capture. Microphones come from PulseSources, minus the monitors
 * of outputs. Every found device is appended to the caller's vector, and with a listing log set
 * the same records are also written out in the recorder's text layout. Probe checks a single
 * device by opening and then closing it with the matching input format.
 */
#include "engine/AvDeviceBackend.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "engine/DeviceListing.h"
#include "engine/PulseSources.h"
#include "platform/Text.h"

namespace engine {
namespace {

void InitAvDevices() {
    static std::once_flag once;
    // call_once keeps the device registration and the log level from being set twice, even when
    // backends are built on several threads.
    std::call_once(once, [] {
        avdevice_register_all();
        // The engine reports failures itself; the libraries stay quiet.
        av_log_set_level(AV_LOG_QUIET);
    });
}

// The sources of one input format, owned.
class SourceList {
  public:
    explicit SourceList(const char* format) {
        const AVInputFormat* fmt = av_find_input_format(format);
        // A missing input format makes result() negative, and size() then reports no sources.
        result_ = fmt ? avdevice_list_input_sources(fmt, nullptr, nullptr, &list_)
                      : AVERROR_DEMUXER_NOT_FOUND;
    }
    ~SourceList() { avdevice_free_list_devices(&list_); }
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    int result() const { return result_; }
    int size() const { return result_ >= 0 && list_ ? list_->nb_devices : 0; }
    const AVDeviceInfo& operator[](int i) const { return *list_->devices[i]; }

  private:
    AVDeviceInfoList* list_ = nullptr;
    int result_ = 0;
};

bool CanCaptureVideo(const std::string& node) {
    // The node is opened only for the capability query and closed straight after, whatever its
    // answer.
    int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    v4l2_capability cap{};
    bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) return false;
    const unsigned caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

DeviceRecord Record(const char* name, const char* description, DeviceKind kind) {
    DeviceRecord rec;
    rec.name = name ? name : "";
    rec.description = description ? description : "";
    rec.nameLength = platform::Utf8ToWide(rec.name).size();
    rec.kind = kind;
    return rec;
}

}  // namespace

AvDeviceBackend::AvDeviceBackend(std::string listingLog) : listingLog_(std::move(listingLog)) {
    InitAvDevices();
}

// Records are appended to `out`, never replacing what it holds: cameras first, then microphones in
// the order PulseSources gives them.
int AvDeviceBackend::List(std::vector<DeviceRecord>& out) {
    std::vector<DeviceRecord> found;
    const SourceList cams("video4linux2");
    for (int i = 0; i < cams.size(); ++i) {
        const AVDeviceInfo& d = cams[i];
        if (d.device_name && CanCaptureVideo(d.device_name))
            found.push_back(Record(d.device_name, d.device_description, DeviceKind::Video));
    }
    // Microphones are the sources that are no output's monitor, as the server says.
    std::vector<PulseSources::Source> pulse;
    const int micResult = PulseSources::List(pulse);
    std::vector<DeviceRecord> sources;
    for (const auto& s : pulse)
        if (!s.monitor)
            sources.push_back(Record(s.name.c_str(), s.description.c_str(), DeviceKind::Audio));
    found.insert(found.end(), sources.begin(), sources.end());
    if (!listingLog_.empty()) {
        // Each listing replaces the previous log file's content.
        std::ofstream log(listingLog_, std::ios::binary | std::ios::trunc);
        log << ListingText(found);
    }
    out.insert(out.end(), found.begin(), found.end());
    // Without a sound server there are no microphones; cameras may still be there.
    return micResult < 0 && found.empty() ? micResult : 0;
}

int AvDeviceBackend::Probe(const std::string& name, DeviceKind kind) {
    const char* format = kind == DeviceKind::Video ? "video4linux2" : "pulse";
    const AVInputFormat* fmt = av_find_input_format(format);
    if (!fmt) return AVERROR_DEMUXER_NOT_FOUND;
    AVFormatContext* ctx = nullptr;
    // The device is opened and closed at once; the open's result alone decides, with 0 for success
    // and the negative library code otherwise.
    int rc = avformat_open_input(&ctx, name.c_str(), fmt, nullptr);
    avformat_close_input(&ctx);
    return rc < 0 ? rc : 0;
}

namespace {
// A description is free text; the listing quotes it.
std::string Unquoted(std::string s) {
    // For example, Cam "HD" becomes Cam 'HD', so the description cannot close the quoted field
    // early.
    for (char& c : s)
        if (c == '"') c = '\'';
    return s;
}
}  // namespace

std::string AvDeviceBackend::ListingText(const std::vector<DeviceRecord>& devices) {
    // Both section headers are always written, even with no devices of that kind. Each device
    // takes two lines: its quoted name, then the "@"-prefixed description as alternative name.
    std::string text =
        "[capture devices] " + std::string(DeviceListing::kVideoHeader) + " (v4l2 cameras)\n";
    for (const auto& d : devices)
        if (d.kind == DeviceKind::Video)
            text += "[capture devices]  \"" + d.name +
                    "\"\n[capture devices]     Alternative name \"@" + Unquoted(d.description) +
                    "\"\n";
    text += "[capture devices] " + std::string(DeviceListing::kAudioHeader) + " (pulse sources)\n";
    for (const auto& d : devices)
        if (d.kind == DeviceKind::Audio)
            text += "[capture devices]  \"" + d.name +
                    "\"\n[capture devices]     Alternative name \"@" + Unquoted(d.description) +
                    "\"\n";
    return text;
}

}  // namespace engine
