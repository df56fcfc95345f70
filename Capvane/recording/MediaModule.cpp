/*
 * Loads the media module once, on first use from any thread, and hands out its factories; when it
 * cannot be had, each entry point answers with no devices, no camera, no media information or no
 * recording files.
 */
#include "recording/MediaModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace MediaModule {
namespace {

const Entry* Loaded() {
    // The function-local static runs the loader once even when threads race; a failed load is kept
    // as nullptr and never retried.
    static const Entry* entry = [] {
        // Never closed: objects it made may live until exit.
        void* handle = ::dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(
                stderr,
                "Capvane: no cameras, device listing, media lengths or screen recording: %s\n",
                ::dlerror());
            return static_cast<const Entry*>(nullptr);
        }
        auto get = reinterpret_cast<const Entry* (*)()>(::dlsym(handle, kEntry));
        const Entry* found = get ? get() : nullptr;
        // A module whose entry reports another version is refused, since Entry's layout is only
        // agreed for kVersion.
        if (!found || found->version != kVersion) {
            std::fprintf(stderr, "Capvane: %s is not this program's media module\n", kFileName);
            return static_cast<const Entry*>(nullptr);
        }
        return found;
    }();
    return entry;
}

}  // namespace

bool Load() { return Loaded() != nullptr; }

std::unique_ptr<engine::DeviceBackend> DeviceBackend(const std::string& listingLog) {
    if (const Entry* entry = Loaded()) return entry->deviceBackend(listingLog);
    return std::make_unique<engine::NoDeviceBackend>();
}

std::optional<int> GetMediaInfo(const std::string& path, engine::MediaInfo::MediaKind kind,
                                engine::MediaFileInfo* info) {
    if (const Entry* entry = Loaded()) return entry->mediaInfo(path, kind, info);
    return std::nullopt;
}

engine::RecordingFilesSource RecordingFiles() {
    // The module is loaded when the returned source is called, not when it is made.
    return []() -> std::shared_ptr<engine::RecordingFiles> {
        const Entry* entry = Loaded();
        return entry ? entry->recordingFiles() : nullptr;
    };
}

engine::CameraFactory Cameras() {
    return []() -> std::unique_ptr<engine::CameraDevice> {
        const Entry* entry = Loaded();
        return entry ? entry->camera() : nullptr;
    };
}

}  // namespace MediaModule
