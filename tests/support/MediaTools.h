#pragma once
// Helpers the media tests share: a private program home, and the outside tools they look
// through (ffmpeg, ffprobe, sox), run without a shell.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace testtools {

struct ToolResult {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs `program` (a path, or a name looked up on $PATH) to its end.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    ToolResult result;
    platform::Process p;
    const std::string path =
        program.find('/') == std::string::npos ? platform::FindInPath(program) : program;
    if (path.empty() || p.Start(path, args) != 0) return result;
    p.CloseInput();
    char buf[65536];
    long n;
    while ((n = p.ReadOutput(buf, sizeof buf, 60000)) > 0) result.output.append(buf, n);
    p.Wait(60000);
    result.exitCode = p.ExitCode();
    return result;
}

// A number after `key` in `text` (e.g. "max_volume: "), NaN when absent.
inline double NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// ffprobe's `entries` of `file` (of the streams `select`, e.g. "v:0", when given) as CSV.
inline std::string Probe(const std::string& file, const std::string& select,
                         const std::string& entries) {
    std::vector<std::string> args = {"-v", "error"};
    if (!select.empty()) args.insert(args.end(), {"-select_streams", select});
    args.insert(args.end(), {"-show_entries", entries, "-of", "csv=p=0", file});
    return RunTool("ffprobe", args).output;
}

// Seconds of the container, or of the stream `select`; -1 when unknown.
inline double Duration(const std::string& file, const std::string& select = "") {
    const std::string out = select.empty() ? Probe(file, "", "format=duration")
                                           : Probe(file, select, "stream=duration");
    return out.empty() ? -1 : std::strtod(out.c_str(), nullptr);
}

// Presentation times of the packets of `select` ("v:0"), in seconds, in file order.
inline std::vector<double> PacketTimes(const std::string& file, const std::string& select) {
    std::vector<double> times;
    const std::string out = Probe(file, select, "packet=pts_time");
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) times.push_back(std::strtod(out.c_str() + at, nullptr));
        at = end + 1;
    }
    return times;
}

// Loudest sample of stream `select` ("a:0") in dB; -inf when silent or absent.
inline double MaxVolume(const std::string& file, const std::string& select) {
    const ToolResult r = RunTool("ffmpeg", {"-nostdin", "-i", file, "-map", "0:" + select, "-af",
                                            "volumedetect", "-f", "null", "-"});
    const double db = NumberAfter(r.output, "max_volume: ");
    return std::isnan(db) ? -INFINITY : db;
}

// A 440 Hz stereo tone at half of full scale, 48 kHz s16, as a WAV file.
inline bool MakeTone(const std::string& path, double seconds) {
    return RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                           std::to_string(seconds), "sine", "440", "vol", "0.5"})
               .exitCode == 0;
}

// Switches LC_NUMERIC to a locale that writes a decimal comma (de_DE), compiled into a private
// folder once per process, since a test machine often has none installed. False when it cannot
// be made; then the caller's check would prove nothing.
inline bool UseCommaLocale() {
    static const bool made = [] {
        char tmpl[] = "/tmp/capvane-locale-XXXXXX";
        const char* dir = ::mkdtemp(tmpl);
        if (!dir) return false;
        const std::string locale = std::string(dir) + "/de_DE.UTF-8";
        if (RunTool("localedef", {"-i", "de_DE", "-f", "UTF-8", locale}).exitCode > 1) return false;
        ::setenv("LOCPATH", dir, 1);
        return true;
    }();
    return made && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
           std::localeconv()->decimal_point[0] == ',';
}

// Every test runs with CAPVANE_HOME in a fresh temporary folder (home_, File(name)).
class HomeTest : public testsupport::TempHomeTest {
  protected:
    HomeTest() : TempHomeTest({}) {}
};

}  // namespace testtools
