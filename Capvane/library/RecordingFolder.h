#pragma once
// The recordings of a save folder as the recording list shows them: which files count, in which
// order, and what the file system says about each. Any thread.
//
// A file counts when it is a regular file of its own (links, folders, devices and the like do
// not), is not hidden (a dot-file), is writable by its owner (a read-only file is one the user
// has set aside), is not one of the files a recording in progress writes beside its output,
// and its name ends, in any letter case, in one of the extensions of kListedExtensions.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MediaInfo.h"

struct RecordingEntry {
    std::string name;  // as on disk (UTF-8 as far as it is valid)
    std::string path;  // the folder, "/", the name
    engine::MediaInfo::MediaKind kind = engine::MediaInfo::kNoMedia;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    dev_t device = 0;
    ino_t inode = 0;

    // The same file with the same contents, as far as the file system tells.
    bool SameFileUnchanged(const RecordingEntry& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified;
    }
};

class RecordingFolder {
  public:
    struct Extension {
        const char* text;  // lower case, without the dot
        engine::MediaInfo::MediaKind kind;
    };
    // What the recorder writes: every format the mode pages offer, and the older recordings'
    // mp4, avi, wav and mp3.
    static constexpr Extension kListedExtensions[] = {
        {"mp4", engine::MediaInfo::kVideo}, {"avi", engine::MediaInfo::kVideo},
        {"mkv", engine::MediaInfo::kVideo}, {"flv", engine::MediaInfo::kVideo},
        {"mov", engine::MediaInfo::kVideo}, {"wav", engine::MediaInfo::kAudio},
        {"mp3", engine::MediaInfo::kAudio}, {"aac", engine::MediaInfo::kAudio},
        {"m4a", engine::MediaInfo::kAudio}};

    // The kind of a file name by the extension it ends in (after its last dot, any letter
    // case); kNoMedia when it is not listed.
    static engine::MediaInfo::MediaKind KindOfName(std::string_view name);

    // The recordings in `folder`, newest first (descending by name: the recorder names its
    // files by their start time). False when the folder cannot be read; `entries` is then empty.
    static bool Scan(const std::string& folder, std::vector<RecordingEntry>* entries);
};
