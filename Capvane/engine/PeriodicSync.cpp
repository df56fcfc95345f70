/*
 * Opens the file and its folder. When the file opened and the period is positive, Run goes on a
 * thread of its own: it syncs the folder once, then fdatasyncs the file each period until stop_ is
 * set under mutex_. Stop sets the flag, wakes and joins the thread, then syncs the file once more
 * itself.
 */
#include "engine/PeriodicSync.h"

#include <fcntl.h>
#include <unistd.h>

namespace engine {

PeriodicSync::PeriodicSync(const std::string& path, std::chrono::milliseconds period)
    : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    const auto slash = path.rfind('/');
    // A name without a slash lies in "."; "/x" lies in "/"; "a/b" lies in "a".
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    folder_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file_.Valid() && period.count() > 0)
        thread_ = std::thread(&PeriodicSync::Run, this, period);
}

PeriodicSync::~PeriodicSync() { Stop(); }

bool PeriodicSync::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return file_.Valid() && ::fdatasync(file_.Get()) == 0;
}

void PeriodicSync::Run(std::chrono::milliseconds period) {
    if (folder_.Valid()) ::fsync(folder_.Get());
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
        lock.unlock();
        ::fdatasync(file_.Get());
        lock.lock();
    }
}

}  // namespace engine
