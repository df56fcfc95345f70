#pragma once
// The recorder command string, piece by piece, in one of two dialects.
//
// `Windows` writes the strings of the original desktop program byte for byte (gdigrab, dshow,
// the named pipe); `Linux` is what runs here: x11grab on the X display and the sounds through
// FIFOs the engine feeds (the system sound's and the microphone's), with the same pieces, order,
// numbers and stream maps. Every piece that
// carries outside text (a path, a device name, watermark text) is quoted or escaped so that it
// stays one argument and, inside a filter graph, literal text; for ordinary text both give the
// plain form.
//
// Pieces begin with a blank; the assembled string has no program path. Numbers are written
// locale-independently.

#include <string>
#include <string_view>

namespace engine {

enum class Dialect { Windows, Linux };

enum class WatermarkKind { None = 0, Text = 1, Image = 2 };

// What the filter graph and the stream maps are built from.
struct FilterInputs {
    bool video = false;
    WatermarkKind watermark = WatermarkKind::None;
    bool system = false;      // system sound takes part
    bool microphone = false;  // a microphone takes part
    int systemDb = 0;         // volume reductions in dB, used only when both sources take part
    int microphoneDb = 0;
    std::string watermarkText;  // as the user typed it (UTF-8); kind Text only
    std::string x, y;           // position expressions from WatermarkX/WatermarkY
};

struct AssemblyInputs {
    bool video = false;
    bool voice = false;
    bool report = false;           // "-report": the recorder writes its own log
    bool soundFromEngine = false;  // the sound comes through the engine's FIFOs
    std::string videoCommand;
    std::string imagePath;  // non-empty when the watermark is a picture
    std::string voiceCommand;
    std::string filterCommand;
    std::string videoRateCommand;
    std::string outputPath;
};

class RecorderCommand {
  public:
    explicit RecorderCommand(Dialect dialect, std::string display = ":0",
                             std::string systemSoundPipe = "", std::string microphonePipe = "")
        : dialect_(dialect),
          display_(std::move(display)),
          pipe_(std::move(systemSoundPipe)),
          microphonePipe_(std::move(microphonePipe)) {}

    // The recorder as it runs on this machine: the X display of $DISPLAY and this process's
    // sound FIFOs.
    static RecorderCommand ForThisSystem(Dialect dialect);

    Dialect dialect() const { return dialect_; }
    const std::string& display() const { return display_; }
    const std::string& SystemSoundPipe() const { return pipe_; }
    const std::string& MicrophonePipe() const { return microphonePipe_; }
    // Whether the DirectShow screen and system-sound devices can take part at all.
    bool UsesDshowDevices() const { return dialect_ == Dialect::Windows; }
    // Whether the engine captures the microphone itself and feeds it through its FIFO.
    bool FeedsMicrophone() const { return dialect_ == Dialect::Linux; }

    // Full screen and game mode. `screenDevice`: record through the DirectShow screen device
    // (only meaningful in the Windows dialect, and only with the cursor hidden). `grabWidth` x
    // `grabHeight`: the pixels each frame grabs, which bound the frames the recorder may queue.
    std::string ScreenInput(int showMouse, double frameRate, bool screenDevice, int grabWidth,
                            int grabHeight) const;
    std::string RegionInput(int showMouse, double frameRate, int x, int y, int width,
                            int height) const;
    // How many grabbed frames the recorder may hold while its encoder is busy: as many as fit in
    // a fixed amount of memory, so a large screen queues fewer.
    static int ScreenQueueFrames(int width, int height);
    std::string VideoEncoder(int quality, int width, int height) const;

    std::string SystemSoundInput(bool virtualAudioDevice) const;
    // The Windows dialect names the device; the Linux one reads the engine's microphone FIFO.
    std::string MicrophoneInput(const std::string& deviceName) const;
    static std::string VolumeOption(int reductionDb);

    // Position expressions of a watermark; false for a position outside 0-3.
    static bool WatermarkPosition(WatermarkKind kind, int position, std::string_view text,
                                  std::string& x, std::string& y);
    // Estimated rendered width of a text watermark at font size 48: a character outside ASCII
    // (a double-byte character in the original code page) counts 48, any other 24.
    static int TextWidth(std::string_view utf8Text);

    std::string Filter(const FilterInputs& in) const;
    std::string Assemble(const AssemblyInputs& in) const;

    static int Crf(int quality);
    static std::string FormatRate(double frameRate);
    // A filter option value (a path, a font) kept literal inside a filter graph: the option
    // level (":" "'" "\" and blanks at either end) and the graph level, wrapped in single
    // quotes.
    static std::string QuoteFilterValue(std::string_view value);
    // Text made literal for drawtext: its own expansion ("%") and then QuoteFilterValue. Bytes
    // that are not UTF-8 become U+FFFD.
    static std::string QuoteDrawtextText(std::string_view text);

  private:
    std::string MouseOption(int showMouse) const;

    Dialect dialect_;
    std::string display_;
    std::string pipe_;
    std::string microphonePipe_;
};

}  // namespace engine
