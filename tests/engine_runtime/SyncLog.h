#pragma once
// Every request of this test program to put a file on the disk (fsync, fdatasync), as the kernel
// is asked for it: which file, how large it was then, and from which thread.

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace testsync {

struct Sync {
    std::string path;
    off_t size = 0;
    std::thread::id thread;
};

// The syncs of `path` so far.
std::vector<Sync> SyncsOf(const std::string& path);

}  // namespace testsync
