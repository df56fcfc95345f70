/*
 * Keeps one recorder per program home. Acquire builds a lock file name from the canonical home
 * path, opens the file and takes an exclusive flock without waiting. The descriptor is held in fd_
 * until the destructor closes it. Acquire says whether another process holds the lock or the
 * attempt failed.
 */
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/Paths.h"

namespace {

// FNV-1a: a stable name for a folder across runs and builds (std::hash promises neither).
unsigned long long Fnv1a(const std::string& text) {
    // The standard 64-bit FNV offset basis and prime; each byte is XORed in, then multiplied.
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the flock
}

std::string InstanceLock::LockPath(const std::string& home) {
    std::error_code ec;
    // Canonicalising makes different spellings of one folder hash alike. On error the raw text is
    // used. Trailing slashes are trimmed, so "/opt/app/" and "/opt/app" give the same name, but a
    // bare "/" is kept.
    std::string canonical = std::filesystem::weakly_canonical(home, ec).string();
    if (ec || canonical.empty()) canonical = home;
    while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
    char name[64];
    // %016llx writes the 64-bit hash as 16 zero-padded hex digits.
    std::snprintf(name, sizeof name, "SCREENRECORD20191600-%016llx.lock", Fnv1a(canonical));
    const std::string dir = platform::RuntimeDir();
    // Empty when there is no runtime folder, which makes Acquire return kFailed.
    return dir.empty() ? std::string() : dir + "/" + name;
}

InstanceLock::Result InstanceLock::Acquire() {
    // Calling again while the lock is held succeeds without reopening the file.
    if (fd_ >= 0) return Result::kAcquired;
    const std::string path = LockPath(platform::ProgramHome());
    if (path.empty()) return Result::kFailed;
    // O_NOFOLLOW makes open fail when the path is a symbolic link; the file is created readable
    // and writable only by its owner.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::kFailed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may change it; EWOULDBLOCK means another open file
        // description holds the lock.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::kHeldElsewhere : Result::kFailed;
    }
    fd_ = fd;
    return Result::kAcquired;
}
