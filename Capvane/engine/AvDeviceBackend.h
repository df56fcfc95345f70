#pragma once
// The capture devices of this machine, through libavdevice: microphones are the pulse sources that
// are not monitors of an output (the default one first), cameras the v4l2 nodes that can capture
// video. Names are what the recorder takes after "-i"; descriptions are for people.

#include <string>
#include <vector>

#include "engine/DeviceBackend.h"

namespace engine {

class AvDeviceBackend final : public DeviceBackend {
  public:
    // `listingLog`: where the listing is written in the recorder's listing layout (so that
    // DeviceListing reads back the same devices); empty for none.
    explicit AvDeviceBackend(std::string listingLog = "");
    int List(std::vector<DeviceRecord>& out) override;
    int Probe(const std::string& name, DeviceKind kind) override;

    // The listing text for `devices` in the recorder's layout.
    static std::string ListingText(const std::vector<DeviceRecord>& devices);

  private:
    std::string listingLog_;
};

}  // namespace engine
