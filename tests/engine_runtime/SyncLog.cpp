/*
 * Replaces fsync and fdatasync for the whole process with versions that make the system call
 * directly and, only when it succeeds, record the file's path, size and calling thread in a shared
 * list that SyncsOf filters by path under the same mutex.
 */
#include "SyncLog.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<testsync::Sync> g_syncs;

int Logged(long call, int fd) {
    const int rc = static_cast<int>(::syscall(call, fd));
    if (rc != 0) return rc;
    char path[PATH_MAX];
    // readlink does not terminate the buffer, so only its first n bytes form the path, and a
    // failure leaves it empty.
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    struct stat st {};
    ::fstat(fd, &st);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_syncs.push_back({n > 0 ? std::string(path, static_cast<size_t>(n)) : "", st.st_size,
                       std::this_thread::get_id()});
    return rc;
}

}  // namespace

namespace testsync {

std::vector<Sync> SyncsOf(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Sync> found;
    for (const Sync& s : g_syncs)
        if (s.path == path) found.push_back(s);
    return found;
}

}  // namespace testsync

// This program's own definitions stand in for the C library's, for its libraries too.
extern "C" int fsync(int fd) { return Logged(SYS_fsync, fd); }
extern "C" int fdatasync(int fd) { return Logged(SYS_fdatasync, fd); }
