#pragma once
// Puts a file that is being written on the disk on a cadence, from a thread of its own, so that
// a power cut keeps of a recording what a crash of the program keeps (all but about its last
// fragment), while the thread that writes it never waits for the disk.
//
// Threads: made, stopped and destroyed by the owner; the syncing thread is its own and joined by
// Stop() (or the destructor). Any failure to sync is left to the next turn; nothing throws.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace engine {

class PeriodicSync {
  public:
    // Syncs the file at `path` (and once the folder it lies in, so that its name is kept too)
    // every `period` until Stop(); a `period` of 0 leaves it to Stop().
    PeriodicSync(const std::string& path, std::chrono::milliseconds period);
    ~PeriodicSync();
    PeriodicSync(const PeriodicSync&) = delete;
    PeriodicSync& operator=(const PeriodicSync&) = delete;

    // Ends the turns and syncs what was written up to now; true when that last sync worked.
    bool Stop();

  private:
    void Run(std::chrono::milliseconds period);

    platform::UniqueFd file_;
    platform::UniqueFd folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace engine
