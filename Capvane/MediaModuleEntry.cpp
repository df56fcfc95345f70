// The entry of libcapvane_media.so (see MediaModule.h): the engine's media part for the recorder.

#include "MediaModule.h"
#include "engine/AvDeviceBackend.h"
#include "engine/CameraRecorder.h"

namespace {

std::unique_ptr<engine::DeviceBackend> MakeDeviceBackend(const std::string& listingLog) {
    return std::make_unique<engine::AvDeviceBackend>(listingLog);
}

std::unique_ptr<engine::CameraDevice> MakeCamera() {
    return std::make_unique<engine::CameraRecorder>();
}

const MediaModule::Entry kEntry{MediaModule::kVersion, &MakeDeviceBackend, &MakeCamera};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MediaModule::Entry* capvane_media_entry() {
    return &kEntry;
}
