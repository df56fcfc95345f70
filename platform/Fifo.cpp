#include "platform/Fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Paths.h"
#include "platform/Process.h"

namespace platform {
namespace {

// 1 MiB holds about 5 s of 48 kHz stereo s16le; the system caps it at
// /proc/sys/fs/pipe-max-size (1 MiB by default) and we keep the default when refused.
constexpr int kPipeBufferBytes = 1 << 20;

bool IsOurs(const struct stat& st) { return st.st_uid == ::getuid(); }

}  // namespace

Fifo::~Fifo() { Remove(); }

Fifo::Fifo(Fifo&& other) noexcept { *this = std::move(other); }

Fifo& Fifo::operator=(Fifo&& other) noexcept {
    if (this == &other) return *this;
    Remove();
    folder_ = std::move(other.folder_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.folder_.clear();
    other.path_.clear();
    other.fd_ = -1;
    return *this;
}

std::string Fifo::DefaultPath() {
    std::string dir = ProcessRuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + kName;
}

int Fifo::Create() {
    std::string dir = ProcessRuntimeDir();
    if (dir.empty()) return ENOENT;
    return Create(dir);
}

int Fifo::Create(const std::string& folder) {
    Remove();
    if (folder.empty()) return ENOENT;
    bool made = ::mkdir(folder.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    // An existing folder of that name is only used when it is our own private folder, left over
    // from an earlier process with our pid.
    if (!S_ISDIR(st.st_mode) || !IsOurs(st) || (st.st_mode & 077) != 0) return EPERM;

    std::string path = folder + "/" + kName;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    if (::mkfifo(path.c_str(), 0600) != 0) return errno;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISFIFO(st.st_mode) || !IsOurs(st) || (st.st_mode & 0777) != 0600) {
        ::unlink(path.c_str());
        return EPERM;
    }
    folder_ = folder;
    path_ = std::move(path);
    return 0;
}

int Fifo::OpenWriter(int timeoutMs, const std::function<bool()>& keepWaiting) {
    if (path_.empty()) return ENOENT;
    if (fd_ >= 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || !IsOurs(st)) {
                ::close(fd);
                return EPERM;
            }
            ::fcntl(fd, F_SETPIPE_SZ, kPipeBufferBytes);
            fd_ = fd;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != ENXIO) return errno;
        if (keepWaiting && !keepWaiting()) return ECANCELED;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

size_t Fifo::Unread() const {
    int bytes = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<size_t>(bytes);
}

int Fifo::Write(const void* data, size_t size, int timeoutMs, size_t* written) {
    size_t done = 0;
    if (written) *written = 0;
    if (fd_ < 0) return EBADF;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    int rc = 0;
    while (done < size) {
        long n = WriteNoSigpipe(fd_, p + done, size - done);
        if (n > 0) done += static_cast<size_t>(n);
        if (done == size) break;
        // A short or failed write leaves its reason in errno.
        const int err = errno;
        if (err != EAGAIN) {
            rc = err == 0 ? EIO : err;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            rc = EAGAIN;
            break;
        }
        struct pollfd pfd {
            fd_, POLLOUT, 0
        };
        int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            rc = errno;
            break;
        }
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP)) && !(pfd.revents & POLLOUT)) {
            rc = EPIPE;
            break;
        }
    }
    if (written) *written = done;
    return rc;
}

void Fifo::Remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

}  // namespace platform
