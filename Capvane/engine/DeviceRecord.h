#pragma once

#include <cstddef>
#include <string>

namespace engine {

enum class DeviceKind { Video = 1, Audio = 2 };

// One capture device as the recorder names it on its command line.
struct DeviceRecord {
    std::string name;       // UTF-8, exactly as the recorder expects it after "-i"
    size_t quoteBegin = 0;  // byte offsets of the enclosing quotes in the listing text, when
    size_t quoteEnd = 0;    // the record came from a listing (0 otherwise)
    size_t nameLength = 0;  // characters (code points) in `name`
    DeviceKind kind = DeviceKind::Video;
    std::string description;  // what a person calls it ("Built-in Audio"), or empty

    bool operator==(const DeviceRecord&) const = default;
};

}  // namespace engine
