// The recorder's device listing ("LogDevice.txt", or what a recorder printed): every record the
// parser makes points at its own quotes, holds valid UTF-8, and its name stays one argument on
// the recorder's command line in both dialects.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "engine/DeviceListing.h"
#include "engine/RecorderCommand.h"
#include "platform/CommandLine.h"
#include "platform/Text.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<engine::DeviceRecord> devices;
    const int rc = engine::DeviceListing::Parse(text, devices);
    Check(rc == 0 || (rc == -1 && devices.empty()), "a refused listing gave devices");
    for (const engine::DeviceRecord& device : devices) {
        Check(device.quoteBegin < device.quoteEnd && device.quoteEnd < text.size(),
              "quotes outside the listing");
        Check(text[device.quoteBegin] == '"' && text[device.quoteEnd] == '"',
              "quotes not at the recorded places");
        const std::string_view raw =
            text.substr(device.quoteBegin + 1, device.quoteEnd - device.quoteBegin - 1);
        Check(device.name == engine::DeviceListing::DecodeName(raw),
              "name differs from its quotes");
        Check(platform::IsValidUtf8(device.name), "name is not UTF-8");
        Check(device.nameLength == platform::Utf8ToWide(device.name).size(), "wrong name length");
        if (device.name.find('\0') != std::string::npos) continue;  // no argv can carry it

        // Only the windows dialect names the microphone: the linux one reads it from the
        // engine's own pipe.
        const std::vector<std::string> args = platform::SplitCommandLine(
            engine::RecorderCommand(engine::Dialect::Windows).MicrophoneInput(device.name));
        Check(!args.empty() && args.back() == "audio=" + device.name, "device name split apart");
    }
    return 0;
}
