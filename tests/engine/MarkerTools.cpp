/*
 * Gives the recording tests timed markers and ways to find them again in a recorded file.
 * RootColour paints the X root window and returns the Now() time once the server has applied the
 * change. TonePlayer's thread streams 5 ms chunks of silence, or a tone from the moment StartAt
 * names, and notes when the tone's first sample reached the speakers. ProbexSession runs "Probex
 * record" and collects its output lines under a mutex so WaitFor can block on them. Frames and
 * Loudness decode a file once into per-frame colours and per-window dBFS, and the other helpers
 * only scan those vectors.
 */
#include "MarkerTools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "MediaTools.h"
#include "platform/Paths.h"

// Last: its macros (None, Bool, ...) would break the test framework's headers.
#include <X11/Xlib.h>

namespace enginetest {
namespace {

// Sample rate of the played tone; the measuring side decodes at kMeasureRate instead.
constexpr int kToneRate = 44100;
// The rate a file's sound is decoded at to measure it: 48 samples a millisecond, so a window of
// whole milliseconds holds a whole number of samples and none drifts against the file's time.
constexpr int kMeasureRate = 48000;

// A frame matches when every channel is less than 40 away, e.g. (230, 20, 240) against 0xff00ff
// differs by 25, 20 and 15 and so matches.
bool Near(const Frame& f, unsigned rgb) {
    constexpr int kTolerance = 40;
    return std::abs(f.r - static_cast<int>(rgb >> 16 & 0xff)) < kTolerance &&
           std::abs(f.g - static_cast<int>(rgb >> 8 & 0xff)) < kTolerance &&
           std::abs(f.b - static_cast<int>(rgb & 0xff)) < kTolerance;
}

}  // namespace

// Seconds on the steady clock, as a double, so values from this and other processes can be
// subtracted directly.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// display_ stays null when no display can be opened; Ok() then reports false and Set() returns -1.
RootColour::RootColour() : display_(XOpenDisplay(nullptr)) {}

RootColour::~RootColour() {
    if (display_) XCloseDisplay(display_);
}

// Returns -1 without a display or when the colour cannot be allocated; otherwise the time taken
// after XSync, so the change was already processed by the server.
double RootColour::Set(unsigned rgb) {
    if (!display_) return -1;
    const Window root = DefaultRootWindow(display_);
    // The pixel value of the colour on this display, whatever its depth.
    XColor colour{};
    // Widens 8 bits to the 16 X expects by repeating the byte: 0xff becomes 0xffff, 0x20 becomes
    // 0x2020.
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
    if (!XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &colour))
        return -1;
    XSetWindowBackground(display_, root, colour.pixel);
    XClearWindow(display_, root);
    XSync(display_, False);
    return Now();
}

// Stereo 16-bit at 44100 Hz; the -1 fields leave those buffer sizes to the server. When the stream
// cannot be opened no thread starts and Ok() is false.
TonePlayer::TonePlayer(const std::string& sink) {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = kToneRate;
    sampleFormat.channels = 2;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Enough that a busy machine rarely lets it run dry, which would shift what plays when.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(40000, &sampleFormat));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    stream_ = pa_simple_new(nullptr, "Capvane test", PA_STREAM_PLAYBACK, sink.c_str(), "marker",
                            &sampleFormat, nullptr, &attr, nullptr);
    if (stream_) thread_ = std::thread(&TonePlayer::Run, this);
}

// stop_ is read once per chunk, so the join waits for at most one write; the stream is freed only
// after the thread that writes to it has ended.
TonePlayer::~TonePlayer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
}

// started_ is cleared before from_ is set: in the other order Run could record a start for the new
// tone that this reset would then erase.
void TonePlayer::StartAt(double at) {
    started_ = -1;
    from_ = at;
}

// Only from_ changes, so Started() still reports when the last tone began.
void TonePlayer::Silence() { from_ = -1; }

// plays is the estimated time at which the next chunk's first sample will sound; each sample i of
// a chunk is taken to play i/44100 s after that.
void TonePlayer::Run() {
    // Integer division: 44100 / 200 is 220 samples, just under 5 ms.
    constexpr int kChunk = kToneRate / 200;  // 5 ms
    std::vector<int16_t> samples(kChunk * 2);
    int64_t n = 0;
    // -10 dBFS: 32767 * 10^-0.5, about 10362.
    const double amplitude = 32767 * std::pow(10.0, -10.0 / 20);
    // When the next chunk plays: once what the server holds has played.
    int error = 0;
    double plays = Now() + static_cast<double>(pa_simple_get_latency(stream_, &error)) / 1e6;
    while (!stop_) {
        // Read once per chunk, so every sample of a chunk sees the same request.
        const double from = from_;
        int first = -1;
        for (int i = 0; i < kChunk; ++i, ++n) {
            // Example: plays = 10.000 and from = 10.002 turn the tone on at i = 89, the first i
            // with i/44100 >= 0.002.
            const bool on = from >= 0 && plays + static_cast<double>(i) / kToneRate >= from;
            if (on && first < 0) first = i;
            // n counts every sample written, silent ones too, so the sine's phase follows the
            // stream's sample count.
            const auto v =
                on ? static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 1000.0 * n / kToneRate))
                   : int16_t{0};
            samples[2 * i] = samples[2 * i + 1] = v;
        }
        // A failed write ends the thread; Started() then stays as it was.
        if (pa_simple_write(stream_, samples.data(), samples.size() * sizeof(int16_t), &error) < 0)
            break;
        // Measured once the chunk is with the server: its last sample plays after the latency.
        const double chunkEnd =
            Now() + static_cast<double>(pa_simple_get_latency(stream_, &error)) / 1e6;
        // Only the first chunk holding tone after a StartAt sets started_; e.g. first = 89 puts
        // the start 131 samples, about 2.97 ms, before chunkEnd.
        if (first >= 0 && started_ < 0)
            started_ = chunkEnd - static_cast<double>(kChunk - first) / kToneRate;
        // The next chunk starts where this one is estimated to end, correcting any drift from the
        // initial guess.
        plays = chunkEnd;
    }
}

// Start returning 0 counts as started; otherwise no reader runs and Started() is false.
ProbexSession::ProbexSession(std::vector<std::string> args) {
    args.insert(args.begin(), "record");
    started_ = process_.Start(std::string(CAPVANE_BIN_DIR) + "/Probex", args) == 0;
    if (!started_) return;
    // Splits the output on '\n' and publishes each complete line under the mutex, waking any
    // WaitFor; text after the last newline is never added.
    reader_ = std::thread([this] {
        std::string line;
        char buffer[4096];
        long n;
        while ((n = process_.ReadOutput(buffer, sizeof buffer)) > 0) {
            for (long i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                line.clear();
                changed_.notify_all();
            }
        }
    });
}

// Finish clears started_, so a finished session is not killed a second time; the reader is joined
// either way.
ProbexSession::~ProbexSession() {
    if (started_) process_.Kill();
    if (reader_.joinable()) reader_.join();
}

void ProbexSession::Key(char key) { process_.WriteInput(std::string(1, key)); }

// The predicate scans every line collected so far, so a line that arrived before the call still
// counts, and the first match wins. Example: "paused at 1234.5" with prefix "paused at " yields
// 1234.5. A timeout leaves -1.
double ProbexSession::WaitFor(const std::string& prefix, double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    double value = -1;
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        for (const auto& line : lines_)
            if (line.rfind(prefix, 0) == 0) {
                value = std::atof(line.c_str() + prefix.size());
                return true;
            }
        return false;
    });
    return value;
}

// Closing input before waiting lets Probex see the end of its input; clearing started_ keeps the
// destructor from killing the finished process.
int ProbexSession::Finish() {
    process_.CloseInput();
    process_.Wait(60000);
    if (reader_.joinable()) reader_.join();
    started_ = false;
    return process_.ExitCode();
}

// Each collected line followed by a newline.
std::string ProbexSession::Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line + "\n";
    return all;
}

// Scaling to 1x1 pixel yields each frame's average colour as three bytes, and passthrough keeps
// ffmpeg from adding or dropping frames. The k-th pixel is paired with the k-th time from
// PacketTimes.
std::vector<Frame> Frames(const std::string& file) {
    const std::vector<double> times = testtools::PacketTimes(file, "v:0");
    const std::string raw =
        testtools::RunTool(
            "ffmpeg", {"-nostdin", "-v", "quiet", "-i", file, "-map", "0:v:0", "-vf", "scale=1:1",
                       "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
            .output;
    std::vector<Frame> frames;
    // Stops at whichever runs out first, the complete pixel triples or the times.
    for (size_t i = 0; i + 2 < raw.size() && i / 3 < times.size(); i += 3)
        frames.push_back({times[i / 3], static_cast<unsigned char>(raw[i]),
                          static_cast<unsigned char>(raw[i + 1]),
                          static_cast<unsigned char>(raw[i + 2])});
    return frames;
}

double FirstFrame(const std::vector<Frame>& frames, unsigned rgb, double* before) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (Near(frames[i], rgb)) {
            // For a match in the very first frame there is no earlier frame, so before gets that
            // frame's own time.
            if (before) *before = i > 0 ? frames[i - 1].time : frames[i].time;
            return frames[i].time;
        }
    return -1;
}

int CountFrames(const std::vector<Frame>& frames, unsigned rgb) {
    int count = 0;
    for (const Frame& f : frames) count += Near(f, rgb) ? 1 : 0;
    return count;
}

// A flash begins where a matching frame follows a non-matching one, and only when it comes more
// than minGap after the previous flash's first frame. With minGap 0.5, a run starting at 1.3 after
// one at 1.0 is merged into it, while one at 1.6 is a new flash. before is 0 for the file's first
// frame.
std::vector<Flash> FlashStarts(const std::vector<Frame>& frames, unsigned rgb, double minGap) {
    std::vector<Flash> starts;
    bool was = false;
    double before = 0;
    for (const Frame& f : frames) {
        const bool is = Near(f, rgb);
        if (is && !was && (starts.empty() || f.time - starts.back().first > minGap))
            starts.push_back({before, f.time});
        was = is;
        before = f.time;
    }
    return starts;
}

// The audio is decoded as mono 16-bit at 48 kHz. The window is rounded to whole samples and is at
// least one, so 0.005 s gives 240 samples and 1/48000 gives 1. sound.window stores the rounded
// length, and a trailing part window is dropped. A start_time that cannot be parsed gives 0.
Sound Loudness(const std::string& file, double seconds) {
    Sound sound;
    sound.start = std::atof(testtools::Probe(file, "a:0", "stream=start_time").c_str());
    std::vector<double>& loudness = sound.loudness;
    const std::string raw =
        testtools::RunTool("ffmpeg", {"-nostdin", "-v", "quiet", "-i", file, "-map", "0:a:0", "-ac",
                                      "1", "-ar", std::to_string(kMeasureRate), "-f", "s16le", "-"})
            .output;
    const size_t window =
        std::max<size_t>(1, static_cast<size_t>(std::lround(kMeasureRate * seconds)));
    sound.window = static_cast<double>(window) / kMeasureRate;
    const size_t samples = raw.size() / 2;
    for (size_t start = 0; start + window <= samples; start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i) {
            // Little-endian: low byte first, high byte shifted into place, then read as signed.
            const int16_t v = static_cast<int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                                   static_cast<unsigned char>(raw[2 * i + 1]) << 8);
            sum += static_cast<double>(v) * v;
        }
        // RMS relative to full scale; a full-scale sine comes out near -3 dBFS, and all-zero
        // windows are set to -120 because log10(0) is undefined.
        const double rms = std::sqrt(sum / static_cast<double>(window)) / 32768;
        loudness.push_back(rms > 0 ? 20 * std::log10(rms) : -120);
    }
    return sound;
}

// Counts windows strictly above db; e.g. 80 windows of 0.005 s give 0.4.
double LoudSeconds(const Sound& sound, double db) {
    int count = 0;
    for (double l : sound.loudness) count += l > db ? 1 : 0;
    return count * sound.window;
}

// A minGap of 0 keeps every rising edge, so the front is the first loud window; -1 when there is
// none.
double FirstLoud(const Sound& sound, double db) {
    const auto starts = LoudStarts(sound, db, 0);
    return starts.empty() ? -1 : starts.front();
}

// Window i starts at start + i * window; e.g. start 0.1, window 0.005 and the first loud window at
// i = 200 give 1.1. Rising edges no more than minGap after the last kept start are skipped.
std::vector<double> LoudStarts(const Sound& sound, double db, double minGap) {
    std::vector<double> starts;
    bool was = false;
    for (size_t i = 0; i < sound.loudness.size(); ++i) {
        const bool is = sound.loudness[i] > db;
        const double at = sound.start + static_cast<double>(i) * sound.window;
        if (is && !was && (starts.empty() || at - starts.back() > minGap)) starts.push_back(at);
        was = is;
    }
    return starts;
}

}  // namespace enginetest
