/*
 * Writes a file by way of a temporary sibling that is renamed over it, reads a file whole, and
 * writes a whole buffer to a descriptor. WriteFileAtomically relies on WriteAll for the body, then
 * fsync, rename and a folder sync, in that order.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

// The folder whose entry the rename changes: "a/b.txt" gives "a", "/b" gives "/", and a bare "b"
// gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write drops only the bytes taken, and the loop sends the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
    if (path.empty()) return false;
    std::string tmpl = path + ".tmp.XXXXXX";
    // mkostemp rewrites the six X's in place, so the template must sit in a writable,
    // NUL-terminated buffer. It lies beside the target so that rename stays within one filesystem.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
    // close runs even after an earlier failure so the descriptor never leaks, and a failing close
    // also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        // unlink may change errno, so the caller sees the error of the step that failed.
        const int saved = errno;
        ::unlink(name.data());
        errno = saved;
        return false;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace platform
