#include "engine/SegmentPlan.h"

#include <algorithm>
#include <cctype>

#include "platform/Text.h"

namespace engine {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Seconds as the recorder reads them.
std::string Seconds(double seconds) { return platform::FixedDecimals(seconds, 6); }

}  // namespace

SegmentPlan::SegmentPlan(std::vector<std::string> recorderArgs) : args_(std::move(recorderArgs)) {
    if (!args_.empty()) output_ = args_.back();
    const auto slash = output_.rfind('/');
    const auto dot = output_.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        dirAndStem_ = output_.substr(0, dot);
        extension_ = output_.substr(dot);
    } else {
        dirAndStem_ = output_;
    }
}

bool SegmentPlan::NeedsFragments() const {
    const std::string ext = Lower(extension_);
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".m4a";
}

std::string SegmentPlan::SegmentPath(int index) const {
    if (index == 0) return output_;
    return dirAndStem_ + ".capvane-part" + std::to_string(index + 1) + extension_;
}

bool SegmentPlan::IsWorkingFile(std::string_view name) {
    // "<stem>.capvane-part<N><ext>", "<stem>.capvane-cut<N><ext>", "<stem>.capvane-joined<ext>"
    // and the join's list "<stem>.capvane-joined<ext>.ffconcat": the marker ends at a dot or at
    // the end of the name.
    constexpr std::string_view kMarker = ".capvane-";
    for (size_t at = name.find(kMarker); at != std::string_view::npos;
         at = name.find(kMarker, at + 1)) {
        std::string_view rest = name.substr(at + kMarker.size());
        size_t digitsFrom = 0;
        if (rest.starts_with("part"))
            digitsFrom = 4;
        else if (rest.starts_with("cut"))
            digitsFrom = 3;
        else if (rest.starts_with("joined"))
            rest.remove_prefix(6);
        else
            continue;
        if (digitsFrom) {
            rest.remove_prefix(digitsFrom);
            size_t digits = 0;
            while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
            if (digits == 0) continue;
            rest.remove_prefix(digits);
        }
        if (rest.empty() || rest.front() == '.') return true;
    }
    return false;
}

std::string SegmentPlan::JoinedPath() const { return dirAndStem_ + ".capvane-joined" + extension_; }

std::string SegmentPlan::TrimmedPath(int index) const {
    return dirAndStem_ + ".capvane-cut" + std::to_string(index + 1) + extension_;
}

std::vector<std::string> SegmentPlan::TrimArgs(const std::string& segment, double seconds,
                                               const std::string& trimmed) {
    // As an input option the limit ends each stream at its own time, not all at the first one
    // that passes it.
    return {"-y",    "-nostdin", "-v", "error", "-t",   Seconds(seconds), "-i",
            segment, "-map",     "0",  "-c",    "copy", trimmed};
}

std::vector<std::string> SegmentPlan::SegmentArgs(int index) const {
    std::vector<std::string> args = args_;
    if (args.empty()) return args;
    args.back() = SegmentPath(index);
    if (NeedsFragments())
        // A fragment at least every second, on disk as soon as it is complete: a key frame may
        // be many seconds away, and a recording of sound alone has none.
        args.insert(args.end() - 1, {"-flush_packets", "1", "-frag_duration", "1000000",
                                     "-movflags", "+frag_keyframe+empty_moov+default_base_moof"});
    return args;
}

std::string SegmentPlan::ConcatList(const std::vector<std::string>& segments,
                                    const std::vector<double>& durations) {
    std::string list = "ffconcat version 1.0\n";
    for (size_t i = 0; i < segments.size(); ++i) {
        list += "file '";
        for (char c : segments[i]) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "'\n";
        // Without it the next file would start where this one's longest stream ends.
        if (i < durations.size()) list += "duration " + Seconds(durations[i]) + "\n";
    }
    return list;
}

std::vector<std::string> SegmentPlan::JoinArgs(const std::string& listPath, double seconds) const {
    std::vector<std::string> args = {"-y", "-nostdin", "-v",     "error", "-f", "concat", "-safe",
                                     "0",  "-i",       listPath, "-map",  "0",  "-c",     "copy"};
    // An output limit, so it ends each stream at its own time too.
    if (seconds > 0) args.insert(args.end(), {"-t", Seconds(seconds)});
    if (NeedsFragments()) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(JoinedPath());
    return args;
}

}  // namespace engine
