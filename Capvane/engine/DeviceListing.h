#pragma once
// Reading a recorder device listing ("-list_devices true"): the text the recorder prints, kept in
// "LogDevice.txt", turned into the device list. Names are quoted; headers tell video from audio;
// alternative names (starting with "@") are not devices.

#include <string>
#include <string_view>
#include <vector>

#include "engine/DeviceRecord.h"

namespace engine {

class DeviceListing {
  public:
    // Appends the devices of `text` to `out`. 0, or -1 when the text holds neither the video nor
    // the audio header (then nothing is appended). A quote without its partner ends the scan.
    static int Parse(std::string_view text, std::vector<DeviceRecord>& out);

    // Parse() on the contents of `path`; a file that cannot be read gives -errno and no devices.
    static int ParseFile(const std::string& path, std::vector<DeviceRecord>& out);

    // A quoted name from the listing as UTF-8. The recorder prints UTF-8; a byte that is not part
    // of a valid sequence (a name printed in a legacy code page) stands for the Latin-1 character
    // of the same value, so nothing is lost or turned into an invalid argument.
    static std::string DecodeName(std::string_view raw);

    static constexpr std::string_view kVideoHeader = "DirectShow video devices";
    static constexpr std::string_view kAudioHeader = "DirectShow audio devices";
};

}  // namespace engine
