#pragma once
// Tells when entries appear in or vanish from one folder: the device folder gaining or losing a
// camera node when one is plugged in or out. One thread waits; any thread may wake it.
//
// The descriptors are opened close-on-exec and closed with the object. A folder that cannot be
// watched (missing, or no inotify) leaves Valid() false; Wait then only ends by Wake or time.

#include <string>

#include "UniqueFd.h"

namespace platform {

class FolderWatch {
  public:
    // Watches `folder` for entries whose names begin with `prefix` (all entries when empty).
    FolderWatch(const std::string& folder, std::string prefix);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool Valid() const { return watch_ >= 0; }

    enum class Event { kChanged, kWoken, kTimedOut };
    // Waits up to `milliseconds` (negative: no limit) for a matching change or a Wake. Several
    // changes (a node made, then given its permissions) may come as one.
    Event Wait(int milliseconds);
    // Makes the current Wait, or the next one, return kWoken.
    void Wake();

  private:
    bool DrainChanges();

    std::string prefix_;
    UniqueFd inotify_;
    int watch_ = -1;  // the watch's number within inotify_
    UniqueFd wake_;   // an eventfd
};

}  // namespace platform
