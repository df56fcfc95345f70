#pragma once
// The engine's media part (engine_media: the camera recorder with its preview, the libavdevice
// device listing, media information, the writer of screen recordings' files) lives in a module of
// its own, libcapvane_media.so, with the FFmpeg libraries, SDL2 and fontconfig behind it. Linked
// into the program they would cost every start about 60 ms of processor time before main; loaded
// here they cost it when the engine is first made, behind the first window
// (EngineHost::Begin::kLater), on the engine's or the device presence's thread.
//
// The module is found like the program's other private libraries (its RUNPATH: build/lib in the
// build tree, lib/<multiarch>/capvane when installed) and stays loaded until exit. When it cannot
// be loaded the recorder goes on without cameras, devices and screen recordings (a start fails
// with its code), and says why on standard error. Any thread; the first use loads it.

#include <memory>
#include <optional>
#include <string>

#include "engine/CameraDevice.h"
#include "engine/DeviceBackend.h"
#include "engine/MediaInfo.h"
#include "engine/RecordingFiles.h"

namespace MediaModule {

// The devices of this machine (engine::AvDeviceBackend writing `listingLog`), or none.
std::unique_ptr<engine::DeviceBackend> DeviceBackend(const std::string& listingLog);
// The camera recorder (engine::CameraRecorder); the factory gives nullptr without the module.
engine::CameraFactory Cameras();
// engine::MediaInfo::GetMediaInfo of a file of `kind`; nothing without the module.
std::optional<int> GetMediaInfo(const std::string& path, engine::MediaInfo::MediaKind kind,
                                engine::MediaFileInfo* info);
// The files of screen recordings (engine::RecordingWriter), had when first needed; nullptr
// without the module.
engine::RecordingFilesSource RecordingFiles();
// Loads the module now: false when it cannot be loaded.
bool Load();

// What the module exports under the C name kEntry. The program and the module are built
// together from the same sources, so the C++ types may cross.
struct Entry {
    int version;
    std::unique_ptr<engine::DeviceBackend> (*deviceBackend)(const std::string& listingLog);
    std::unique_ptr<engine::CameraDevice> (*camera)();
    int (*mediaInfo)(const std::string& path, engine::MediaInfo::MediaKind kind,
                     engine::MediaFileInfo* info);
    std::shared_ptr<engine::RecordingFiles> (*recordingFiles)();
};
inline constexpr int kVersion = 3;
inline constexpr const char* kEntry = "capvane_media_entry";
inline constexpr const char* kFileName = "libcapvane_media.so";

}  // namespace MediaModule
