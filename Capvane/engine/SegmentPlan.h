#pragma once
// How one recording is cut into runs of the recorder and joined again.
//
// Pausing ends the current run cleanly ("q"); resuming starts a new run into the next segment
// file; stopping joins the segments losslessly (concat demuxer, stream copy) into the file the
// user asked for. The first segment is that file itself, written crash-safe (fragmented MP4 for
// MP4/MOV), so a recording cut off by a crash stays playable up to its last seconds; the join
// rewrites it as an ordinary file that plays everywhere.
//
// A run's media start a moment after its request (the recorder opens its inputs first) and the run
// is ended that moment after the next request, so each segment holds a little more than its active
// span. Every segment but the last is cut to its span (TrimArgs), the list gives each its span as
// its duration, and the join cuts the whole to the sum: every stream of the file lasts as long as
// the user recorded.

#include <string>
#include <string_view>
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
    // Where segment `index` cut to its span is written before the join.
    std::string TrimmedPath(int index) const;

    // The recorder's arguments that copy the first `seconds` of every stream of `segment` to
    // `trimmed`.
    static std::vector<std::string> TrimArgs(const std::string& segment, double seconds,
                                             const std::string& trimmed);
    // An ffconcat list of the segments, quoted for the concat demuxer; `durations` (seconds, may
    // be shorter than `segments`) become each file's duration.
    static std::string ConcatList(const std::vector<std::string>& segments,
                                  const std::vector<double>& durations = {});
    // The recorder's arguments that join the list at `listPath` into JoinedPath(), every stream
    // cut at `seconds` (none when 0 or less).
    std::vector<std::string> JoinArgs(const std::string& listPath, double seconds = 0) const;

    // True for containers that need an index at the end (MP4, MOV): they are written fragmented.
    bool NeedsFragments() const;

    // True for a file name (without its folder) that a recording in progress writes beside its
    // output and removes when it is joined: a later run, a cut run, the join and its list. Such a
    // file is no recording of its own; deleting or renaming it would spoil the join.
    static bool IsWorkingFile(std::string_view name);

  private:
    std::vector<std::string> args_;
    std::string output_;
    std::string dirAndStem_;  // output without its extension
    std::string extension_;   // with its dot, or empty
};

}  // namespace engine
