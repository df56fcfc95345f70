/*
 * Builds two lock file names for a program home, one per hash offset basis, and takes an exclusive
 * non-blocking flock on each. PathFor canonicalises the home so that different spellings of one
 * folder give one name. Acquire opens both files and moves their descriptors into held_ only once
 * both locks are taken.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/Hash.h"
#include "platform/Paths.h"

namespace platform {
namespace {

// The offset basis the earlier builds used: the standard one with a digit lost.
constexpr std::uint64_t kLegacyBasis = 1469598103934665603ull;

std::string PathFor(const std::string& home, std::uint64_t basis) {
    std::error_code ec;
    // weakly_canonical resolves the part that exists and keeps the rest as written. On error the
    // home is hashed as given. Trailing slashes are cut so that "/a/b/" and "/a/b" name the same
    // lock, while "/" stays as it is.
    std::string canonical = std::filesystem::weakly_canonical(home, ec).string();
    if (ec || canonical.empty()) canonical = home;
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    const std::string dir = RuntimeDir();
    if (dir.empty()) return {};
    return dir + "/SCREENRECORD20191600-" + HashName(canonical, basis) + ".lock";
}

}  // namespace

std::string InstanceLock::LockPath(const std::string& home) { return PathFor(home, kFnv1a64Basis); }

std::string InstanceLock::LegacyLockPath(const std::string& home) {
    return PathFor(home, kLegacyBasis);
}

InstanceLock::Result InstanceLock::Acquire() {
    if (IsHeld()) return Result::kAcquired;
    const std::string home = ProgramHome();
    std::vector<UniqueFd> taken;
    for (const std::string& path : {LockPath(home), LegacyLockPath(home)}) {
        if (path.empty()) return Result::kFailed;
        // O_NOFOLLOW makes the open fail when a symbolic link sits at the lock name.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.Valid()) return Result::kFailed;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)  // what was taken is let go on return
            return errno == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
        taken.push_back(std::move(fd));
    }
    held_ = std::move(taken);
    return Result::kAcquired;
}

}  // namespace platform
