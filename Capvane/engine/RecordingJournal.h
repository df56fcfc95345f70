#pragma once
// Which recording files are being written, kept in the program home ("RecordingJournal.txt", a
// line "<writer>\t<path>" each) and changed under a lock, so that a file a crash left unfinished is
// found at the next start. Also what a recording may write beside its file, which a list of
// recordings leaves out.
//
// A writer is known by a lock it holds (flock) on a file of its own in "RecordingJournal.locks",
// named by the line's <writer>, not by its process id: the kernel lets the lock go exactly when
// the writer is gone (it died, the machine restarted), whereas a pid may live again after a
// restart, or be another process in another pid namespace, or this very one. Lines of earlier
// versions name a pid and are judged by it.
//
// Any thread; every change reads and rewrites the journal whole (it holds a line a recording).

#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace engine {

class RecordingJournal {
  public:
    static constexpr const char* kFileName = "RecordingJournal.txt";

    static constexpr const char* kLockFolder = "RecordingJournal.locks";

    // A line of the journal as long as this holds its lock. Letting an Entry go without Remove()
    // keeps the line and lets the lock go, as a crash does: the file is found as interrupted.
    class Entry {
      public:
        Entry() = default;
        const std::string& Path() const { return path_; }
        bool Held() const { return lock_.Valid(); }

      private:
        friend class RecordingJournal;
        std::string path_;
        std::string writer_;
        platform::UniqueFd lock_;
    };

    // This process writes `path` from now on; the entry is not held when the journal or its lock
    // cannot be written (the file is then not journalled).
    static Entry Add(const std::string& path);
    // The line goes with its lock.
    static void Remove(Entry& entry);
    // The lines whose writer is gone (a crash) and whose file still exists, each now held by the
    // caller, so that nobody else takes it up meanwhile: Remove() it once the file is finished.
    // One let go unremoved (a failed or interrupted recovery) is found again at the next start.
    // Lines whose file is gone go.
    static std::vector<Entry> TakeInterrupted();

    // A name a recording writes beside its file while it works ("<stem>.capvane-recovering.mp4",
    // and the parts, cuts and joins that recordings of earlier versions left), not a recording.
    static bool IsWorkingFile(std::string_view name);
    // Where the file at `path` is written again while it is finished: beside it, of its kind.
    static std::string RecoveringPath(const std::string& path);
};

}  // namespace engine
