#pragma once
// One running recorder per user and program home: an flock on a lock file in the user's runtime
// folder, named after the program home, held for the life of the object. Both programs take it,
// the recorder and the first-run guide, each before its first window. The lock goes with
// the process (a crash or kill frees it at once) and is never inherited by children (the
// descriptor is close-on-exec). The first-run guide takes the same locks by the same names.
//
// The name's hash is the standard FNV-1a (platform/Hash.h). Earlier builds named the file with a
// mistyped offset basis; a recorder of such a build may still run during an upgrade, so the
// lock of that name is taken as well: either one held elsewhere means another recorder runs.

#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {

class InstanceLock {
  public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file for the program home `home`: <runtime dir>/SCREENRECORD20191600-<hash>.lock.
    static std::string LockPath(const std::string& home);
    // The same with the earlier builds' hash.
    static std::string LegacyLockPath(const std::string& home);

    enum class Result { kAcquired, kHeldElsewhere, kFailed };
    // Takes both locks for the current program home without waiting; all or none.
    Result Acquire();
    bool IsHeld() const { return !held_.empty(); }

  private:
    std::vector<UniqueFd> held_;
};

}  // namespace platform
