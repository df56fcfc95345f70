// The entry of libcapvane_media.so (see MediaModule.h): the engine's media part for the recorder.

#include "engine/AvDeviceBackend.h"
#include "engine/CameraRecorder.h"
#include "engine/MediaInfo.h"
#include "engine/RecordingWriter.h"
#include "recording/MediaModule.h"

namespace {

// Each factory makes a fresh engine object that the caller owns.
std::unique_ptr<engine::DeviceBackend> MakeDeviceBackend(const std::string& listingLog) {
    return std::make_unique<engine::AvDeviceBackend>(listingLog);
}

std::unique_ptr<engine::CameraDevice> MakeCamera() {
    return std::make_unique<engine::CameraRecorder>();
}

int ReadMediaInfo(const std::string& path, engine::MediaInfo::MediaKind kind,
                  engine::MediaFileInfo* info) {
    return engine::MediaInfo::GetMediaInfo(path, kind, info);
}

// The table the program reads; its version must equal the program's kVersion or the module is
// refused, and its fields follow Entry's order.
const MediaModule::Entry kEntry{MediaModule::kVersion, &MakeDeviceBackend, &MakeCamera,
                                &ReadMediaInfo, &engine::RecordingWriter::Files};

}  // namespace

// C linkage and default visibility let dlsym find it by the plain name kEntry.
extern "C" __attribute__((visibility("default"))) const MediaModule::Entry* capvane_media_entry() {
    return &kEntry;
}
