#pragma once
// Which recording files are being written, kept in the program home ("RecordingJournal.txt", a
// line "<pid>\t<path>" each) and changed under a lock, so that a file a crash left unfinished is
// found at the next start. Also what a recording may write beside its file, which a list of
// recordings leaves out.
//
// Any thread; every change reads and rewrites the journal whole (it holds a line a recording).

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class RecordingJournal {
  public:
    static constexpr const char* kFileName = "RecordingJournal.txt";

    // This process writes `path` from now on; and no longer.
    static void Add(const std::string& path);
    static void Remove(const std::string& path);
    // The files of writers that are gone (a crash), which still exist; their lines go.
    static std::vector<std::string> TakeInterrupted();

    // A name a recording writes beside its file while it works ("<stem>.capvane-recovering.mp4",
    // and the parts, cuts and joins that recordings of earlier versions left), not a recording.
    static bool IsWorkingFile(std::string_view name);
    // Where the file at `path` is written again while it is finished: beside it, of its kind.
    static std::string RecoveringPath(const std::string& path);
};

}  // namespace engine
