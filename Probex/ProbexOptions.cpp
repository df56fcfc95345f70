/*
 * Parses Probex's command line into a ProbexOptions. The first argument must be a verb; each later
 * option is looked up in a table of setters that validate and store its value. An option takes its
 * value inline as --name=value or from the next argument, and --report is the only flag.
 * Cross-option rules are checked only after every argument has been read. Numbers go through
 * std::from_chars and must use up the whole text, so "12px" or " 3" fail.
 */
#include "ProbexOptions.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

namespace probex {
namespace {

// Fails on empty text, trailing characters, leading whitespace or '+', and values outside int
// range, which from_chars reports as an error.
bool ParseInt(const std::string& s, int& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Locale-independent, unlike strtod under a locale with a decimal comma.
bool ParseDouble(const std::string& s, double& out) {
    // The same whole-string rule as ParseInt; exponent forms such as 2.5e1 are accepted.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// "A<sep>B<sep>..." into exactly `count` integers.
bool ParseInts(const std::string& s, char sep, size_t count, std::vector<int>& out) {
    // Splits at each separator and parses every piece; an empty piece, as in "1920x" or "x1080",
    // fails inside ParseInt. Example: "1920x1080" with 'x' gives 1920 and 1080, and the count 2
    // matches. Extra pieces are parsed and then rejected by the count check.
    out.clear();
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        int v;
        // With no further separator, npos as the length takes the rest of the string.
        if (!ParseInt(s.substr(start, end == std::string::npos ? end : end - start), v))
            return false;
        out.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out.size() == count;
}

// Rejects values outside 0..100; on success the optional becomes present, which is what later
// marks that sound source as wanted.
bool ParseLevel(const std::string& s, std::optional<int>& out) {
    int v;
    if (!ParseInt(s, v) || v < 0 || v > 100) return false;
    out = v;
    return true;
}

}  // namespace

const char* ProbexUsage() {
    return "usage: Probex command|record [--dialect windows|linux] [--device-listing FILE]\n"
           "              [--mode game|full|region|audio] [--mouse N] [--quality N] [--fps RATE]\n"
           "              [--size WxH] [--region X,Y,W,H] [--system LEVEL] [--mic LEVEL]\n"
           "              [--watermark-text TEXT | --watermark-image PATH] [--corner N]\n"
           "              [--report] [--seconds N] --output PATH\n"
           "       Probex devices [--device-listing FILE]\n"
           "       Probex camera [--camera NAME] [--size WxH] [--system LEVEL] [--mic LEVEL]\n"
           "              [--watermark-text TEXT | --watermark-image PATH] [--corner N]\n"
           "              [--seconds N] --output PATH\n";
}

bool ParseProbexOptions(const std::vector<std::string>& args, ProbexOptions& o,
                        std::string& error) {
    if (args.empty()) {
        error = "missing command (command, record or devices)";
        return false;
    }
    o.verb = args[0];
    if (o.verb != "command" && o.verb != "record" && o.verb != "devices" && o.verb != "camera") {
        error = "unknown command '" + o.verb + "'";
        return false;
    }
    using Setter = std::function<bool(const std::string&)>;
    // Scratch vector shared by the --size and --region setters; ParseInts clears it before each
    // use.
    std::vector<int> ints;
    // A setter returns false for a bad value, which the loop turns into the "invalid value" error.
    // The setters capture o by reference, so a repeated option overwrites the earlier value.
    const std::map<std::string, Setter> valued = {
        {"--dialect",
         [&](const std::string& v) {
             if (v != "windows" && v != "linux") return false;
             o.dialect = v == "windows" ? engine::Dialect::Windows : engine::Dialect::Linux;
             return true;
         }},
        {"--device-listing", [&](const std::string& v) { return o.deviceListing = v, !v.empty(); }},
        {"--mode",
         [&](const std::string& v) {
             // The mode is stored before it is checked; a false result ends the whole parse
             // anyway.
             o.mode = v;
             return v == "game" || v == "full" || v == "region" || v == "audio";
         }},
        {"--mouse", [&](const std::string& v) { return ParseInt(v, o.mouse); }},
        {"--quality", [&](const std::string& v) { return ParseInt(v, o.quality); }},
        {"--fps", [&](const std::string& v) { return ParseDouble(v, o.fps) && o.fps > 0; }},
        {"--size",
         [&](const std::string& v) {
             // Example: "--size 0x720" parses, but a zero side is rejected.
             if (!ParseInts(v, 'x', 2, ints) || ints[0] <= 0 || ints[1] <= 0) return false;
             o.width = ints[0], o.height = ints[1];
             return true;
         }},
        {"--region",
         [&](const std::string& v) {
             // The origin may be 0 but the width and height must be positive; e.g. 0,0,640,480 is
             // accepted.
             if (!ParseInts(v, ',', 4, ints) || ints[0] < 0 || ints[1] < 0 || ints[2] <= 0 ||
                 ints[3] <= 0)
                 return false;
             o.hasRegion = true;
             o.regionX = ints[0], o.regionY = ints[1], o.regionWidth = ints[2],
             o.regionHeight = ints[3];
             return true;
         }},
        {"--system", [&](const std::string& v) { return ParseLevel(v, o.systemLevel); }},
        {"--mic", [&](const std::string& v) { return ParseLevel(v, o.microphoneLevel); }},
        {"--watermark-text",
         [&](const std::string& v) {
             // Text and picture watermarks exclude each other: giving one after the other fails,
             // while repeating the same kind replaces its value.
             if (o.watermarkKind == 2) return false;
             o.watermarkKind = 1, o.watermark = v;
             return true;
         }},
        {"--watermark-image",
         [&](const std::string& v) {
             if (o.watermarkKind == 1) return false;
             o.watermarkKind = 2, o.watermark = v;
             return true;
         }},
        {"--corner", [&](const std::string& v) { return ParseInt(v, o.corner); }},
        {"--camera", [&](const std::string& v) { return o.camera = v, !v.empty(); }},
        {"--output", [&](const std::string& v) { return o.output = v, !v.empty(); }},
        {"--seconds",
         [&](const std::string& v) {
             double s;
             if (!ParseDouble(v, s) || s <= 0) return false;
             o.seconds = s;
             return true;
         }},
    };

    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        // Only arguments that start with -- are split, at the first '='; e.g. --size=640x480 gives
        // the name --size and the value 640x480.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // --report takes no value; --report=x goes on to the table lookup and is reported as an
        // unknown option.
        if (name == "--report" && !inlineValue) {
            o.report = true;
            continue;
        }
        auto it = valued.find(name);
        if (it == valued.end()) {
            error = "unknown option '" + name + "'";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // The next argument is taken as the value even when it starts with --.
            value = args[++i];
        }
        if (!it->second(value)) {
            error = "invalid value '" + value + "' for " + name;
            return false;
        }
    }
    // devices needs no output path; every other verb does.
    if (o.verb != "devices" && o.output.empty()) {
        error = "--output PATH is required";
        return false;
    }
    // Checked after all options, so --region may come before or after --mode.
    if (o.verb != "devices" && o.mode == "region" && !o.hasRegion) {
        error = "--mode region needs --region X,Y,W,H";
        return false;
    }
    return true;
}

}  // namespace probex
