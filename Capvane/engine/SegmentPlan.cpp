#include "engine/SegmentPlan.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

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
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v";
}

std::string SegmentPlan::SegmentPath(int index) const {
    if (index == 0) return output_;
    return dirAndStem_ + ".capvane-part" + std::to_string(index + 1) + extension_;
}

std::string SegmentPlan::JoinedPath() const { return dirAndStem_ + ".capvane-joined" + extension_; }

std::vector<std::string> SegmentPlan::SegmentArgs(int index) const {
    std::vector<std::string> args = args_;
    if (args.empty()) return args;
    args.back() = SegmentPath(index);
    if (NeedsFragments())
        args.insert(args.end() - 1, {"-movflags", "+frag_keyframe+empty_moov+default_base_moof"});
    return args;
}

std::string SegmentPlan::ConcatList(const std::vector<std::string>& segments) {
    std::string list = "ffconcat version 1.0\n";
    for (const auto& path : segments) {
        list += "file '";
        for (char c : path) list += c == '\'' ? std::string("'\\''") : std::string(1, c);
        list += "'\n";
    }
    return list;
}

std::vector<std::string> SegmentPlan::JoinArgs(const std::string& listPath) const {
    std::vector<std::string> args = {"-y", "-nostdin", "-v",     "error", "-f", "concat", "-safe",
                                     "0",  "-i",       listPath, "-map",  "0",  "-c",     "copy"};
    if (NeedsFragments()) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(JoinedPath());
    return args;
}

}  // namespace engine
