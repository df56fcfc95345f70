#pragma once
// One running recorder per user and program home: an flock on a lock file in the user's runtime
// folder, named after the program home, held for the life of the object. The lock goes with
// the process (a crash or kill frees it at once) and is never inherited by children (the
// descriptor is close-on-exec). The first-run guide takes the same lock by the same name.

#include <string>

class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock file for the program home `home`: <runtime dir>/SCREENRECORD20191600-<hash>.lock.
    static std::string LockPath(const std::string& home);

    enum class Result { kAcquired, kHeldElsewhere, kFailed };
    // Takes the lock for the current program home without waiting.
    Result Acquire();
    bool IsHeld() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
