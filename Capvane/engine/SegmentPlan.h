#pragma once
// How one recording is cut into runs of the recorder and joined again.
//
// Pausing ends the current run cleanly ("q"); resuming starts a new run into the next segment
// file; stopping joins the segments losslessly (concat demuxer, stream copy) into the file the
// user asked for. The first segment is that file itself, written crash-safe (fragmented MP4 for
// MP4/MOV), so a recording cut off by a crash stays playable up to its last seconds; the join
// rewrites it as an ordinary file that plays everywhere.

#include <string>
#include <vector>

namespace engine {

class SegmentPlan {
  public:
    // `recorderArgs`: the recorder's arguments without the program, the output path last.
    explicit SegmentPlan(std::vector<std::string> recorderArgs);

    const std::string& output() const { return output_; }

    // The arguments of run `index` (0 for the first): its own output, written crash-safe.
    std::vector<std::string> SegmentArgs(int index) const;
    // Where run `index` writes: the output for 0, "<stem>.capvane-part<N>.<ext>" beside it after.
    std::string SegmentPath(int index) const;
    // The temporary file the join writes before it replaces the output.
    std::string JoinedPath() const;

    // An ffconcat list of the segments, quoted for the concat demuxer.
    static std::string ConcatList(const std::vector<std::string>& segments);
    // The recorder's arguments that join the list at `listPath` into JoinedPath().
    std::vector<std::string> JoinArgs(const std::string& listPath) const;

    // True for containers that need an index at the end (MP4, MOV): they are written fragmented.
    bool NeedsFragments() const;

  private:
    std::vector<std::string> args_;
    std::string output_;
    std::string dirAndStem_;  // output without its extension
    std::string extension_;   // with its dot, or empty
};

}  // namespace engine
