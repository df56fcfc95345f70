#include "engine/RecorderCommand.h"

#include <algorithm>
#include <cstdint>

#include "platform/CommandLine.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace engine {
namespace {

constexpr int kFontSize = 48;

// Input options of the Linux dialect, from measurements of 2 s recordings on this kind of
// machine:
// - The recorder reads each input on its own thread into a queue (default 8 packets). The screen
//   grabber blocks while the encoder starts and then takes frames in bursts, which the
//   constant-rate output answers with dropped and repeated frames (1.4 s of picture from 2 s).
//   Up to 32 raw frames ride out such a stall, as many as fit in kScreenQueueBytes (32 at
//   1920x1080, 8 at 3840x2160); sound packets are small, so their queue is generous.
// - The recorder opens its inputs one after the other and probes each; probing raw sound reads
//   about a second of it, during which no later input is open and no frame is grabbed. The sound
//   inputs declare their format, so they need no probing.
constexpr int kScreenQueueFrames = 32;
constexpr int kMinScreenQueueFrames = 4;
constexpr int64_t kScreenQueueBytes = 256ll << 20;
constexpr const char* kSoundQueue = " -thread_queue_size 1024 -probesize 32 -analyzeduration 0";

std::string Num(int v) { return std::to_string(v); }

bool HasNonAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

RecorderCommand RecorderCommand::ForThisSystem(Dialect dialect) {
    return RecorderCommand(dialect, platform::X11Display(),
                           platform::ProcessRuntimeDir() + "/Mypipe",
                           platform::ProcessRuntimeDir() + "/Mypipe-mic");
}

int RecorderCommand::ScreenQueueFrames(int width, int height) {
    const int64_t frameBytes = int64_t{std::max(width, 1)} * std::max(height, 1) * 4;
    return static_cast<int>(std::clamp<int64_t>(kScreenQueueBytes / frameBytes,
                                                kMinScreenQueueFrames, kScreenQueueFrames));
}

int RecorderCommand::Crf(int quality) {
    switch (quality) {
        case 1:
            return 36;
        case 3:
            return 18;
        default:
            return 28;
    }
}

std::string RecorderCommand::FormatRate(double frameRate) {
    const std::string text = platform::FixedDecimals(frameRate, 6);
    return text.empty() ? "30.000000" : text;
}

std::string RecorderCommand::MouseOption(int showMouse) const {
    return showMouse == 1 ? " -draw_mouse 1" : " -draw_mouse 0";
}

std::string RecorderCommand::ScreenInput(int showMouse, double frameRate, bool screenDevice,
                                         int grabWidth, int grabHeight) const {
    if (dialect_ == Dialect::Linux)
        return " -thread_queue_size " + Num(ScreenQueueFrames(grabWidth, grabHeight)) +
               " -f x11grab" + MouseOption(showMouse) + " -framerate " + FormatRate(frameRate) +
               " -i " + platform::QuoteArgumentIfNeeded(display_);
    if (screenDevice && showMouse == 0)
        return " -f dshow -framerate " + FormatRate(frameRate) +
               " -i video=\"screen-capture-recorder\"";
    return " -f gdigrab" + MouseOption(showMouse) + " -framerate " + FormatRate(frameRate) +
           " -i desktop";
}

std::string RecorderCommand::RegionInput(int showMouse, double frameRate, int x, int y, int width,
                                         int height) const {
    const std::string size = " -video_size " + Num(width) + "x" + Num(height);
    if (dialect_ == Dialect::Linux)
        return " -thread_queue_size " + Num(ScreenQueueFrames(width, height)) + " -f x11grab" +
               MouseOption(showMouse) + " -framerate " + FormatRate(frameRate) + " -grab_x " +
               Num(x) + " -grab_y " + Num(y) + size + " -i " +
               platform::QuoteArgumentIfNeeded(display_);
    return " -f gdigrab" + MouseOption(showMouse) + " -framerate " + FormatRate(frameRate) +
           " -offset_x " + Num(x) + " -offset_y " + Num(y) + size + " -i desktop";
}

std::string RecorderCommand::VideoEncoder(int quality, int width, int height) const {
    return " -crf " + Num(Crf(quality)) + " -c:v libx264 -pix_fmt yuv420p -preset ultrafast -s " +
           Num(width) + "x" + Num(height);
}

std::string RecorderCommand::SystemSoundInput(bool virtualAudioDevice) const {
    if (dialect_ == Dialect::Windows && virtualAudioDevice)
        return " -f dshow -i audio=\"virtual-audio-capturer\"";
    if (dialect_ == Dialect::Windows) return R"( -f s16le -ar 48000 -ac 2 -i \\.\pipe\Mypipe)";
    return std::string(kSoundQueue) + " -f s16le -ar 48000 -ac 2 -i " +
           platform::QuoteArgumentIfNeeded(pipe_);
}

std::string RecorderCommand::MicrophoneInput(const std::string& deviceName) const {
    // Captured by the engine like the system sound, so both start with the first frame of each
    // run; the recorder's own microphone input opens last and would start late.
    if (dialect_ == Dialect::Linux)
        return std::string(kSoundQueue) + " -f s16le -ar 48000 -ac 2 -i " +
               platform::QuoteArgumentIfNeeded(microphonePipe_);
    return " -f dshow -i audio=" + platform::QuoteArgument(deviceName);
}

std::string RecorderCommand::VolumeOption(int reductionDb) {
    return " -af \"volume=-" + Num(reductionDb) + "dB\"";
}

int RecorderCommand::TextWidth(std::string_view utf8Text) {
    int width = 0;
    for (wchar_t c : platform::Utf8ToWide(utf8Text)) width += c < 0x80 ? 24 : 48;
    return width;
}

bool RecorderCommand::WatermarkPosition(WatermarkKind kind, int position, std::string_view text,
                                        std::string& x, std::string& y) {
    if (position < 0 || position > 3) return false;
    const bool right = position == 1 || position == 3;
    const bool bottom = position >= 2;
    if (kind == WatermarkKind::Image) {
        x = right ? "(main_w-overlay_w)" : "0";
        y = bottom ? "(main_h-overlay_h)" : "0";
    } else {
        x = right ? "(main_w-" + Num(TextWidth(text)) + ")" : "0";
        y = bottom ? "(main_h-" + Num(kFontSize) + ")" : "0";
    }
    return true;
}

std::string RecorderCommand::QuoteFilterValue(std::string_view value) {
    // The filter's option parser splits on ":", unquotes "'" and "\", and drops blanks at either
    // end of a value unless they are escaped.
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = value.find_first_not_of(kBlanks), last = value.find_last_not_of(kBlanks);
    std::string option;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool edgeBlank = kBlanks.find(c) != std::string_view::npos &&
                               (first == value.npos || i < first || i > last);
        if (c == '\\' || c == '\'' || c == ':' || edgeBlank) option += '\\';
        option += c;
    }
    // The graph parser keeps everything between single quotes; a quote itself is closed,
    // escaped and reopened.
    std::string graph = "'";
    for (char c : option) {
        if (c == '\'')
            graph += "'\\''";
        else
            graph += c;
    }
    graph += "'";
    return graph;
}

std::string RecorderCommand::QuoteDrawtextText(std::string_view text) {
    // The recorder skips a byte that is not UTF-8 together with the characters after it; as
    // U+FFFD it shows where the text was damaged and keeps the rest (a settings file edited in
    // another code page).
    const std::string valid = platform::IsValidUtf8(text)
                                  ? std::string(text)
                                  : platform::WideToUtf8(platform::Utf8ToWide(text));
    // drawtext expands "%{...}" and takes "\x" as "x": make every "%" and "\" literal.
    std::string expansion;
    for (char c : valid) {
        if (c == '\\' || c == '%') expansion += '\\';
        expansion += c;
    }
    return QuoteFilterValue(expansion);
}

std::string RecorderCommand::Filter(const FilterInputs& in) const {
    const bool text = in.watermark == WatermarkKind::Text;
    const bool image = in.watermark == WatermarkKind::Image;
    const int sources = (in.system ? 1 : 0) + (in.microphone ? 1 : 0);
    const int n = (in.video ? 1 : 0) + (text || image ? 1 : 0) + sources;
    if (n <= 1 || (n == 2 && in.video && sources == 1)) return {};

    std::string graph;
    bool videoPart = false;
    if (in.video && text) {
        graph += "drawtext=x=" + in.x + ":y=" + in.y +
                 ":text=" + QuoteDrawtextText(in.watermarkText) +
                 ":fontsize=48:fontcolor=yellow:shadowy=2";
        // The default font has no CJK glyphs; ASCII text keeps the plain graph.
        if (dialect_ == Dialect::Linux && HasNonAscii(in.watermarkText))
            graph += ":font='Noto Sans CJK SC'";
        graph += "[vout]";
        videoPart = true;
    } else if (in.video && image) {
        graph += "[0:v][1:v]overlay=" + in.x + ":" + in.y + "[vout]";
        videoPart = true;
    }
    // Inputs are numbered screen, picture, system sound, microphone; text is no input.
    const int k = n - (text ? 1 : 0);
    if (sources == 2) {
        if (videoPart) graph += ";";
        graph += "[" + Num(k - 2) + ":a]volume=-" + Num(in.systemDb) + "dB[sysa];[" + Num(k - 1) +
                 ":a]volume=-" + Num(in.microphoneDb) + "dB[mkfa];[sysa][mkfa]amix=inputs=2";
        // The mix ends with the system sound, as the recording does (see Assemble).
        if (dialect_ == Dialect::Linux) graph += ":duration=first";
        graph += "[aout]";
    }

    std::string piece = " -filter_complex " + platform::QuoteArgument(graph);
    if (in.video) piece += videoPart ? " -map \"[vout]\"" : " -map 0";
    if (sources == 2) {
        piece += " -map \"[aout]\"";
    } else if (sources == 1) {
        if (!in.video) return {};
        // Beside "[vout]", "-map 0" would add the unwatermarked screen as a second video stream.
        if (!(dialect_ == Dialect::Linux && videoPart)) piece += " -map 0";
        piece += " -map " + Num(k - 1);
    }
    return piece;
}

std::string RecorderCommand::Assemble(const AssemblyInputs& in) const {
    std::string cmd = "-y";
    if (in.report) cmd += " -report";
    if (in.video) cmd += in.videoCommand;
    if (!in.imagePath.empty()) cmd += " -i " + platform::QuoteArgumentIfNeeded(in.imagePath);
    if (in.voice) cmd += in.voiceCommand;
    cmd += in.filterCommand;
    if (in.video) cmd += in.videoRateCommand;
    if (in.voice) cmd += " -ar 44100 -ac 2";
    // The engine ends a run by closing its sound FIFOs: every stream then ends where the sound
    // does, after the recorder has taken all of it ("q" alone drops what it has read but not
    // yet encoded).
    if (dialect_ == Dialect::Linux && in.voice && in.soundFromEngine) cmd += " -shortest";
    cmd += " -threads 2 " + platform::QuoteArgument(in.outputPath);
    return cmd;
}

}  // namespace engine
