/*
 * Makes a FIFO in a private folder, checking owner, type and mode at each step, then opens one end
 * without ever blocking. OpenWriter polls until a reader appears, and OpenReader opens at once.
 * Put writes with poll-based waits up to a deadline. Read uses writerSeen_ to tell a writer that
 * has not come yet from one that has left. Remove or the destructor closes the descriptor before
 * Entry unlinks the FIFO and its folder. SweepLeftovers separately clears folders that exited
 * processes left behind.
 */
#include "platform/Fifo.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {
namespace {

// 1 MiB holds about 5 s of 48 kHz stereo s16le; the system caps it at
// /proc/sys/fs/pipe-max-size (1 MiB by default) and we keep the default when refused.
constexpr int kPipeBufferBytes = 1 << 20;

// Ownership goes by the real user id, so a node of another user is never used or removed.
bool IsOurs(const struct stat& st) { return st.st_uid == ::getuid(); }

}  // namespace

// The FIFO is unlinked first so that rmdir can succeed once nothing else is left in the folder.
Fifo::Entry::~Entry() {
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());  // fails while other FIFOs are in it
}

int Fifo::SweepLeftovers(const std::string& runtimeDir) {
    // When RuntimeDir() is also empty, nothing is swept and 0 is returned.
    const std::string root = runtimeDir.empty() ? RuntimeDir() : runtimeDir;
    DIR* dir = root.empty() ? nullptr : ::opendir(root.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        // "capvane-<pid>" with an optional "-camera"; the pid in decimal, nothing else.
        std::string_view name(e->d_name);
        if (name.rfind("capvane-", 0) != 0) continue;
        std::string_view rest = name.substr(8);
        // For "prefix-1234-camera", rest becomes "1234". More than nine digits is skipped, so the
        // number always fits a pid_t.
        if (rest.size() > 7 && rest.substr(rest.size() - 7) == "-camera") rest.remove_suffix(7);
        if (rest.empty() || rest.size() > 9 ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest)));
        // Signal 0 only probes. A folder is swept only when the pid is gone (ESRCH); a live
        // process, or one we may not signal (EPERM), keeps its folder.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string folder = root + "/" + std::string(name);
        struct stat st {};
        // lstat does not follow links, so a symlink named like a folder is skipped.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !IsOurs(st)) continue;
        if (DIR* inner = ::opendir(folder.c_str())) {
            while (const dirent* f = ::readdir(inner)) {
                const std::string path = folder + "/" + f->d_name;
                // Only our own FIFOs are unlinked. Any other entry stays, rmdir then fails, and
                // the folder is not counted.
                if (::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && IsOurs(st))
                    ::unlink(path.c_str());
            }
            ::closedir(inner);
        }
        if (::rmdir(folder.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

Fifo::Fifo() = default;
Fifo::~Fifo() = default;
Fifo::Fifo(Fifo&&) noexcept = default;
Fifo& Fifo::operator=(Fifo&&) noexcept = default;

const std::string& Fifo::Path() const {
    // A static empty string lets Path() return a reference even when nothing is created.
    static const std::string none;
    return entry_ ? entry_->path : none;
}

std::string Fifo::PathOf(const std::string& name) {
    std::string dir = ProcessRuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + name;
}

int Fifo::CreateNamed(const std::string& name) {
    std::string dir = ProcessRuntimeDir();
    if (dir.empty()) return ENOENT;
    return Create(dir, name);
}

int Fifo::Create(const std::string& folder, const std::string& name) {
    // Any earlier FIFO is removed first, so a failed Create leaves the object empty.
    Remove();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return ENOENT;
    bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return errno;
    struct stat st {};
    // lstat rather than stat: a symlink to another folder fails S_ISDIR.
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    // An existing folder of that name is only used when it is our own private folder, left over
    // from an earlier process with our pid.
    if (!S_ISDIR(st.st_mode) || !IsOurs(st) || (st.st_mode & 077) != 0) return EPERM;

    std::string path = folder + "/" + name;
    // A stale entry is removed so that mkfifo cannot fail with EEXIST; ENOENT only means nothing
    // was there.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    if (::mkfifo(path.c_str(), 0600) != 0) return errno;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    // The node is checked again after mkfifo, and its mode must be exactly 0600. Any other mode,
    // such as one narrowed by the umask, is rejected.
    if (!S_ISFIFO(st.st_mode) || !IsOurs(st) || (st.st_mode & 0777) != 0600) {
        ::unlink(path.c_str());
        return EPERM;
    }
    entry_.reset(new Entry{folder, std::move(path)});
    return 0;
}

int Fifo::OpenWriter(int timeoutMs, const std::function<bool()>& keepWaiting) {
    if (!entry_) return ENOENT;
    if (fd_.Valid()) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // O_NONBLOCK makes open fail with ENXIO while no reader has the FIFO open, instead of
        // blocking; O_NOFOLLOW refuses a link in its place.
        int fd = ::open(entry_->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || !IsOurs(st)) {
                ::close(fd);
                return EPERM;
            }
            ::fcntl(fd, F_SETPIPE_SZ, kPipeBufferBytes);
            fd_.Reset(fd);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != ENXIO) return errno;
        // keepWaiting is asked before the deadline, so a stop reports ECANCELED even when the time
        // is also up. Retries come every 2 ms.
        if (keepWaiting && !keepWaiting()) return ECANCELED;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

size_t Fifo::Unread() const {
    int bytes = 0;
    if (!fd_.Valid() || ::ioctl(fd_.Get(), FIONREAD, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<size_t>(bytes);
}

size_t Fifo::Capacity() const {
    const int bytes = fd_.Valid() ? ::fcntl(fd_.Get(), F_GETPIPE_SZ) : -1;
    return bytes > 0 ? static_cast<size_t>(bytes) : 0;
}

int Fifo::Write(const void* data, size_t size, int timeoutMs, size_t* written) {
    return Put(data, size, timeoutMs, written, false);
}

int Fifo::Lend(const void* data, size_t size, int timeoutMs, size_t* written) {
    return Put(data, size, timeoutMs, written, true);
}

int Fifo::Put(const void* data, size_t size, int timeoutMs, size_t* written, bool lend) {
    size_t done = 0;
    if (written) *written = 0;
    if (!fd_.Valid()) return EBADF;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    int rc = 0;
    while (done < size) {
        long n = WriteNoSigpipe(fd_.Get(), p + done, size - done, lend);
        if (n > 0) done += static_cast<size_t>(n);
        // A complete write breaks out here before errno is read, so rc stays 0.
        if (done == size) break;
        // A short or failed write leaves its reason in errno.
        const int err = errno;
        if (err != EAGAIN) {
            // An errno of 0 becomes EIO, so a write that did not finish never returns 0.
            rc = err == 0 ? EIO : err;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each round. With timeoutMs 0, the first write that does not
        // take everything returns EAGAIN.
        if (left.count() <= 0) {
            rc = EAGAIN;
            break;
        }
        struct pollfd pfd {
            fd_.Get(), POLLOUT, 0
        };
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        // EINTR only retries the write and the poll.
        if (r < 0 && errno != EINTR) {
            rc = errno;
            break;
        }
        // POLLERR or POLLHUP without POLLOUT means the reader has closed its end.
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP)) && !(pfd.revents & POLLOUT)) {
            rc = EPIPE;
            break;
        }
    }
    if (written) *written = done;
    return rc;
}

int Fifo::OpenReader() {
    if (!entry_) return ENOENT;
    if (fd_.Valid()) return 0;
    for (;;) {
        int fd = ::open(entry_->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0) return errno;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || !IsOurs(st)) {
            ::close(fd);
            return EPERM;
        }
        fd_.Reset(fd);
        // A fresh reading end has seen no writer yet, so an early empty read means "not yet"
        // rather than the end.
        writerSeen_ = false;
        return 0;
    }
}

long Fifo::Read(void* data, size_t size, int timeoutMs) {
    if (!fd_.Valid()) return kFailed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::read(fd_.Get(), data, size);
        if (n > 0) {
            writerSeen_ = true;
            return static_cast<long>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return kFailed;
        // Nothing to read: with no writer (n == 0) before any data, the writer has not come yet.
        if (n == 0 && writerSeen_) return kEnd;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kNothingYet;
        if (n == 0) {
            // poll() would report the missing writer at once; look again shortly.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
            continue;
        }
        struct pollfd pfd {
            fd_.Get(), POLLIN, 0
        };
        // A poll timeout falls through to one more read, which then finds the deadline passed and
        // returns kNothingYet.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return kFailed;
    }
}

void Fifo::Remove() {
    // The descriptor is reset before the entry, so our end is closed before the FIFO is unlinked.
    fd_.Reset();
    entry_.reset();
    writerSeen_ = false;
}

}  // namespace platform
