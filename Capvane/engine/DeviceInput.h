#pragma once
// One capture input of the camera recorder, opened through libavformat, with its decoder.
//
// Names: "/dev/videoN" (and any other name of a video input) is a v4l2 camera; "lavfi:GRAPH" is
// an FFmpeg test source (e.g. "lavfi:testsrc=size=1280x720:rate=30", "lavfi:sine=440"), the test
// and demo input, paced to real time like a device; the screen-capture device name is the X
// display; any other audio name is a pulse source.
//
// Packets come back stamped with their capture time on RecordingClock's steady clock in
// microseconds (pts and dts): the device's own timestamps, anchored to the steady clock at the
// first packet and re-anchored when the two drift apart by more than a second.
//
// Threads: Open on one thread; afterwards Read may run on one thread and the decoder be used on
// another (they touch disjoint objects).

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/AvHandles.h"

namespace engine {

class DeviceInput {
  public:
    enum class Kind { Video, Audio };
    enum class Stage { Ok, OpenFailed, InfoFailed, NoStream, DecoderFailed };

    static constexpr const char* kTestSourcePrefix = "lavfi:";
    static constexpr const char* kOptionListingFile = "abcdefgxyz.txt";

    // `videoSize` ("1280x720") may be empty: the device's default. On failure `avError` holds
    // the library's result and nothing stays open. The last stream of the kind is used.
    Stage Open(const std::string& name, Kind kind, const std::string& videoSize, int& avError);

    // Fills `packet` with the next packet of the stream. 0; AVERROR(EAGAIN) when the device has
    // nothing yet (try again shortly); AVERROR_EXIT when `stop` was set while pacing; another
    // negative value when the input failed or ended.
    int Read(AVPacket* packet, const std::atomic<bool>& stop);

    AVCodecContext* Decoder() const { return decoder_.get(); }
    bool IsOpen() const { return input_ != nullptr; }
    void Close();

    // The formats and sizes a v4l2 camera offers, one line per format as the recorder prints
    // them ("... : yuyv422 : YUYV 4:2:2 : 640x480 1280x720"); empty when it cannot be asked.
    static std::string ListOptions(const std::string& node);

  private:
    av::Input input_;
    av::Codec decoder_;
    int stream_ = -1;
    bool paced_ = false;  // a synthetic source: wait for its timestamps to come due
    bool anchored_ = false;
    int64_t anchor_ = 0;  // steady micros of stream time 0
};

}  // namespace engine
