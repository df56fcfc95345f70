#include "FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

FolderWatch::FolderWatch(const std::string& folder, std::string prefix)
    : prefix_(std::move(prefix)) {
    wake_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    inotify_.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (inotify_.Valid())
        // A node made by the kernel gets its owner and mode from udev a moment later (IN_ATTRIB),
        // and only then can the user open it.
        watch_ = ::inotify_add_watch(
            inotify_.Get(), folder.c_str(),
            IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR);
}

bool FolderWatch::DrainChanges() {
    bool matched = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len ? event->name : "";
            if (event->mask & IN_Q_OVERFLOW) matched = true;
            if (name.compare(0, prefix_.size(), prefix_) == 0 && !name.empty()) matched = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return matched;
}

FolderWatch::Event FolderWatch::Wait(int milliseconds) {
    pollfd fds[2] = {{wake_.Get(), POLLIN, 0}, {Valid() ? inotify_.Get() : -1, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, milliseconds < 0 ? -1 : milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Event::kTimedOut;
        if (fds[0].revents) {
            std::uint64_t count = 0;
            (void)!::read(wake_.Get(), &count, sizeof count);
            return Event::kWoken;
        }
        if (fds[1].revents && DrainChanges()) return Event::kChanged;
        // Changes of other entries: keep waiting (the time limit starts again, which only ever
        // lengthens a wait nobody times precisely).
    }
}

void FolderWatch::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

}  // namespace platform
